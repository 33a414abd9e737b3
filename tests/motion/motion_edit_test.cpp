/*
 * Runs edits on small motions and checks which frames are left, under which ids and in which
 * order. Traced and Span build motions with given ids, where the first variable of a frame starts
 * out equal to its id. Ids then reads the present numbering while Origins reads that variable, so
 * a frame can be recognised after it was moved or renumbered. Deletions and renumberings are
 * tables of cases run by a loop; copying, merging, analyzed frames and queries are written out
 * step by step.
 */
#include "motion/motion_edit.h"

#include "tests/motion/traced_helpers.h"
#include "toolkit/message_list.h"
#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

KtArray<int> List(std::initializer_list<int> ids)
{
    KtArray<int> list;
    for (int id : ids)
        list.append(id);
    return list;
}

TEST(MotionEditTest, DeletionsWithAndWithoutRenumbering)
{
    struct Case {
        const char* what;
        KaMotion motion;
        int (*edit)(KaMotion&, bool);
        // When true, an id that remains drops by the number of ids deleted below it, whether or
        // not frames had them: taking id 3 out of 1, 2, 5, 6 gives 1, 2, 4, 5.
        bool renumber;
        // Counts the ids reached, not the frames found, so an absent id adds 1 as well. Over the
        // whole int range the odd ids are counted from INT_MIN + 1 up to 5, as the last frame is
        // 6: (5 + 2147483647) / 2 + 1 = 1073741827.
        int result;
        std::vector<int> ids, origins;
    } cases[] = {
        {"list [2,4] renumbered", Span(1, 6),
            [](KaMotion& m, bool r) {
                return m.deleteFrames(List({2, 4}), r);
            },
            true, 2, {1, 2, 3, 4}, {1, 3, 5, 6}},
        {"list [2,4] kept", Span(1, 6),
            [](KaMotion& m, bool r) {
                return m.deleteFrames(List({2, 4}), r);
            },
            false, 2, {1, 3, 5, 6}, {1, 3, 5, 6}},
        {"absent id still leaves the numbering", Traced({1, 2, 5, 6}),
            [](KaMotion& m, bool r) { return m.deleteFrames(List({3}), r); }, true, 1, {1, 2, 4, 5}, {1, 2, 5, 6}},
        {"empty list", Span(1, 3), [](KaMotion& m, bool r) { return m.deleteFrames(KtArray<int>(), r); }, true, 0,
            {1, 2, 3}, {1, 2, 3}},
        {"single frame", Span(1, 4), [](KaMotion& m, bool r) { return m.deleteFrame(2, r); }, true, 1, {1, 2, 3},
            {1, 3, 4}},
        {"odd 2..7", Span(1, 8), [](KaMotion& m, bool r) { return m.deleteOddFrames(2, 7, r); }, false, 3,
            {1, 2, 4, 6, 8}, {1, 2, 4, 6, 8}},
        {"even 2..7", Span(1, 8), [](KaMotion& m, bool r) { return m.deleteEvenFrames(2, 7, r); }, false, 3,
            {1, 3, 5, 7, 8}, {1, 3, 5, 7, 8}},
        {"every third of 10..1", Span(1, 11), [](KaMotion& m, bool r) { return m.deleteEveryNthFrame(10, 1, 3, r); },
            false, 4, {2, 3, 5, 6, 8, 9, 11}, {2, 3, 5, 6, 8, 9, 11}},
        {"step 0 counts as 1", Span(1, 4), [](KaMotion& m, bool r) { return m.deleteEveryNthFrame(2, 3, 0, r); }, true,
            2, {1, 2}, {1, 4}},
        {"crop (5,3) renumbered", Span(1, 8), [](KaMotion& m, bool r) { return m.cropFrames(5, 3, r); }, true, 5,
            {1, 2, 3}, {3, 4, 5}},
        {"crop kept", Span(1, 8), [](KaMotion& m, bool r) { return m.cropFrames(3, 5, r); }, false, 5, {3, 4, 5},
            {3, 4, 5}},
        {"crop of no frames", KaMotion(), [](KaMotion& m, bool r) { return m.cropFrames(3, 5, r); }, true, 0, {}, {}},
        // Ranges as wide as the int type cost neither memory nor time; the
        // listed ids below the first frame count as reached.
        {"odd over the whole int range", Span(1, 6),
            [](KaMotion& m, bool r) { return m.deleteOddFrames(INT_MIN, INT_MAX, r); }, false, 1073741827, {2, 4, 6},
            {2, 4, 6}},
        {"every id below 4 renumbered", Span(3, 6),
            [](KaMotion& m, bool r) { return m.deleteEveryNthFrame(-2000000000, 3, 1, r); }, true, 2000000004,
            {-2000000000, -1999999999, -1999999998}, {4, 5, 6}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.edit(c.motion, c.renumber), c.result) << c.what;
        EXPECT_EQ(Ids(c.motion), c.ids) << c.what;
        EXPECT_EQ(Origins(c.motion), c.origins) << c.what;
    }
}

TEST(MotionEditTest, RenumberingReversingAndMovingIds)
{
    struct Case {
        const char* what;
        KaMotion motion;
        void (*edit)(KaMotion&);
        std::vector<int> ids, origins;
    } cases[] = {
        {"reverse 2..4", Span(1, 5), [](KaMotion& m) { m.reverseFrames(2, 4); }, {1, 2, 3, 4, 5}, {1, 4, 3, 2, 5}},
        {"reverse an even range", Span(1, 4), [](KaMotion& m) { m.reverseFrames(1, 4); }, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"reverse wider than the frames", Traced({3}), [](KaMotion& m) { m.reverseFrames(1, 10); }, {8}, {3}},
        {"reverse between frames", Traced({1, 20}), [](KaMotion& m) { m.reverseFrames(5, 10); }, {1, 20}, {1, 20}},
        {"change 2 to 7", Traced({1, 2, 5, 9}), [](KaMotion& m) { m.changeFrameId(2, 7); }, {1, 5, 7, 9}, {1, 5, 2, 9}},
        {"change an absent id", Traced({1, 2}), [](KaMotion& m) { m.changeFrameId(3, 7); }, {1, 2}, {1, 2}},
        {"renumber by position", Traced({1, 2, 5, 9}),
            [](KaMotion& m) {
                // By position, the list is handed out to the frames found from 2 to 5: 2 becomes 3
                // and 5 becomes 4, with no entries spent on the absent 3 and 4.
                m.renumberFrames(2, 5, List({3, 4}), true);
            },
            {1, 3, 4, 9}, {1, 2, 5, 9}},
        {"renumber by position, bound absent", Traced({1, 2, 5}),
            [](KaMotion& m) {
                // By position, both bounds must be ids of frames; 4 is not, so nothing changes.
                m.renumberFrames(2, 4, List({7, 8}), true);
            },
            {1, 2, 5}, {1, 2, 5}},
        {"renumber by id", Traced({1, 3, 4, 9}),
            [](KaMotion& m) {
                // By id, the entry is picked by the distance from the first bound: 3 takes entry
                // 1, which is 11, and 4 takes entry 2, which is 12. The frames keep their places,
                // so the ids need not ascend afterwards.
                m.renumberFrames(2, 5, List({10, 11, 12, 13}), false);
            },
            {1, 11, 12, 9}, {1, 3, 4, 9}},
        // A table shorter than the range leaves the ids it lacks alone.
        {"renumber by id, short table", Traced({2, 3, 4}),
            [](KaMotion& m) {
                m.renumberFrames(2, 4, List({5, 6}), false);
            },
            {5, 6, 4}, {2, 3, 4}},
    };
    for (Case& c : cases) {
        c.edit(c.motion);
        EXPECT_EQ(Ids(c.motion), c.ids) << c.what;
        EXPECT_EQ(Origins(c.motion), c.origins) << c.what;
    }
}

TEST(MotionEditTest, CopyingAppendingAndMerging)
{
    KaMotion dest = Traced({7});
    Traced({1, 2, 5}).copyFrames(dest, 3, 4);
    EXPECT_EQ(Ids(dest), (std::vector<int> {7})) << "no frame between the bounds";
    KaMotion wide(3, 1);
    // The destination is replaced as a whole, its three variables included.
    Traced({1, 2, 5}).copyFrames(wide, 2, 5);
    EXPECT_EQ(Ids(wide), (std::vector<int> {2, 5}));
    EXPECT_EQ(wide.sysVarCount(), 1);

    KaMotion self = Traced({1, 2, 5});
    // Source and destination are the same object, so the chosen frames must survive the
    // replacement. The upper bound 9 needs no frame of its own.
    self.copyFrames(self, 2, 9);
    EXPECT_EQ(Origins(self), (std::vector<int> {2, 5})) << "into itself";

    KaMotion into = Traced({2, 8});
    into.frame(0)->values[0].value = 99.0f;
    Traced({1, 2, 5, 9}).copyFramesInto(into, 2, 5);
    EXPECT_EQ(Ids(into), (std::vector<int> {2, 5, 8}));
    EXPECT_EQ(Origins(into), (std::vector<int> {2, 5, 8})) << "frame 2 assigned, 5 inserted";
    // Unlike copyFrames, this needs a frame at the last bound: 3 is absent, so not even frame 1 is
    // copied.
    Traced({1, 2}).copyFramesInto(into, 1, 3);
    EXPECT_EQ(Ids(into), (std::vector<int> {2, 5, 8})) << "last bound absent";

    KaMotion base = Span(1, 3);
    // The result is the id given to the first appended frame: one past the last id 3, so 10 and 11
    // become 4 and 5.
    EXPECT_EQ(base.appendMotion(Traced({10, 11})), 4);
    EXPECT_EQ(Ids(base), (std::vector<int> {1, 2, 3, 4, 5}));
    EXPECT_EQ(Origins(base), (std::vector<int> {1, 2, 3, 10, 11}));
    KaMotion empty;
    KaMotion wideValues(4, 2);
    EXPECT_EQ(empty.appendMotion(wideValues), 1);
    EXPECT_EQ(empty.sysVarCount(), 4);
    KaMotion twice = Traced({1, 3});
    // The appended ids are shifted, not packed: 1 and 3 become 10 and 12. Only the two original
    // frames are copied, though the motion grows meanwhile.
    twice.appendMotion(twice, 10);
    EXPECT_EQ(Ids(twice), (std::vector<int> {1, 3, 10, 12}));

    KaMotion mine = Traced({1, 3});
    KaMotion theirs = Traced({2, 3});
    // Tells the two frames with id 3 apart. Both are kept, and the merge leaves its argument
    // empty.
    theirs.frame(1)->values[0].value = 33.0f;
    mine.mergeMotion(theirs);
    EXPECT_EQ(Ids(mine), (std::vector<int> {1, 2, 3, 3}));
    EXPECT_EQ(Origins(mine), (std::vector<int> {1, 2, 33, 3})) << "the other's first on equal ids";
    EXPECT_EQ(theirs.frameCount(), 0);
    mine.mergeMotion(mine);
    EXPECT_EQ(mine.frameCount(), 4) << "with itself";
}

TEST(MotionEditTest, AnalyzedFrames)
{
    KaAnalyzedFrame analyzed;
    analyzed.id = 4;
    analyzed.values.append(1.5f);
    analyzed.values.append(2.5f);
    KaMotion m(analyzed);
    ASSERT_EQ(m.frameCount(), 1);
    EXPECT_EQ(m.sysVarCount(), 2);
    EXPECT_EQ(m.frame(0)->id, 4);

    analyzed.id = 2;
    m.putAnalyzedFrame(analyzed);
    analyzed.id = 4;
    analyzed.values[0] = 7.0f;
    // Frame 4 moved to index 1 when 2 was put before it. The tag shows that putting id 4 again
    // replaces the values and leaves the tags alone.
    m.frame(1)->tags.set(KtStr("keep"), KtStr("yes"));
    m.putAnalyzedFrame(analyzed);
    EXPECT_EQ(Ids(m), (std::vector<int> {2, 4}));
    EXPECT_EQ(m.frame(1)->values[0].value, 7.0f);
    EXPECT_EQ(m.frame(1)->tags.get(KtStr("keep")), "yes");

    analyzed.values.append(3.0f);
    // The global list may already hold messages, so the new top is compared with the earlier one
    // instead of expecting an empty list.
    const KtMessage* before = gMessageList.top();
    m.putAnalyzedFrame(analyzed);
    ASSERT_NE(gMessageList.top(), before);
    EXPECT_STREQ(gMessageList.top()->text().c_str(),
        "The shipped analyzed frame's number of system variables (3) does not match the current motion's "
        "number of system variables (2).");
    gMessageList.pop();
    EXPECT_EQ(m.frame(1)->values[0].value, 7.0f);
    EXPECT_EQ(m.frameCount(), 2);
}

TEST(MotionEditTest, QueriesAndWholeMotionEdits)
{
    KtArray<int> missing;
    KaMotion gaps = Traced({1, 2, 5, 9});
    gaps.collectMissingIds(missing, 2, 9);
    EXPECT_EQ(std::vector<int>(missing.begin(), missing.end()), (std::vector<int> {3, 4, 6, 7, 8}));
    // Reversed bounds, a single id and a bound without a frame give an empty result.
    for (std::pair<int, int> bounds : {std::make_pair(9, 2), std::make_pair(2, 2), std::make_pair(3, 9)}) {
        KtArray<int> none;
        gaps.collectMissingIds(none, bounds.first, bounds.second);
        EXPECT_EQ(none.count(), 0) << bounds.first << ".." << bounds.second;
    }

    auto tc = [](int seconds) { return KtPackTimecodeParts(1, 0, seconds, 0, 5); };
    KaMotion timed = Traced({1, 2, 3, 4, 5});
    for (int i = 0; i < 5; ++i)
        if (i != 2)
            timed.frame(i)->masterTimecode = tc(10 * (i + 1));
    // The frames carry 10, 20, none, 40 and 50 seconds, so 15 to 45 spans ids 2 to 4. The frame
    // without a timecode does not break the range, and the result holds ids, not indexes.
    auto range = timed.findTimecodeRange(tc(15), tc(45));
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(*range, std::make_pair(2, 4));
    EXPECT_FALSE(timed.findTimecodeRange(tc(60), tc(70)).has_value());
    EXPECT_FALSE(KaMotion().findTimecodeRange(tc(0), tc(70)).has_value());

    KaMotion tagged = Traced({1, 2});
    tagged.frame(0)->tags.set(KtStr("a"), KtStr("1"));
    tagged.frame(1)->tags.set(KtStr("a"), KtStr("2"));
    tagged.frame(1)->tags.set(KtStr("b"), KtStr("3"));
    tagged.removeTag(KtStr("a"));
    EXPECT_FALSE(tagged.frame(0)->tags.hasTags());
    EXPECT_TRUE(tagged.frame(1)->tags.get(KtStr("a")).isNull());
    EXPECT_EQ(tagged.frame(1)->tags.get(KtStr("b")), "3");

    KaMotion wide(3, 2);
    wide.frame(0)->values[2].value = 5.0f;
    // Entry i names the old variable that becomes variable i + 1: old 3, at index 2, moves to
    // index 0, and old 2 is dropped.
    wide.remapSysVars(List({3, 1}));
    EXPECT_EQ(wide.sysVarCount(), 2);
    EXPECT_EQ(wide.frame(0)->values.count(), 2);
    EXPECT_EQ(wide.frame(0)->values[0].value, 5.0f);

    KaMotion sized(10, 3);
    // One frame of ten variables takes 68, so three take 204. KaMotionMemorySize gives the same
    // figure from the counts alone.
    EXPECT_EQ(sized.frameMemorySize(), 68);
    EXPECT_EQ(sized.memorySize(), 4 * 3 * 17);
    EXPECT_EQ(KaMotionMemorySize(10, 3), 204);
    EXPECT_EQ(KaMotionMemorySize(INT_MAX, INT_MAX), INT_MAX) << "held to the int range";
}

} // namespace
