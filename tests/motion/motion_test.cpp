/*
 * Checks a motion as a list of frames looked up by id, where ids may have gaps or repeat. The
 * tests build small motions by appending frames, then check searching, inserting, replacing,
 * shifting and copying through the ids and values that result. The later tests cover the
 * sub-frames worked out from timecodes and the rates, which are kept as text properties. Appending
 * does not sort, so the search and insert tests pass their ids in ascending order.
 */
#include "motion/motion.h"

#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

KaMotion MotionWithIds(std::initializer_list<int> ids, int sysVarCount = 1)
{
    KaMotion m;
    for (int id : ids)
        m.appendFrame(KaFrame(id, sysVarCount));
    return m;
}

// Goes by position and not by id, so repeated and unsorted ids show up as they are stored.
std::vector<int> Ids(const KaMotion& m)
{
    std::vector<int> ids;
    for (int i = 0; i < m.frameCount(); ++i)
        ids.push_back(m.frame(i)->id);
    return ids;
}

TEST(MotionTest, SearchesOnIdsWithGaps)
{
    KaMotion m = MotionWithIds({1, 2, 5});
    int index = -1;
    EXPECT_EQ(m.findFrame(3), nullptr);
    EXPECT_EQ(m.findFrame(5), m.frame(2));
    EXPECT_EQ(m.searchFrame(3, index), nullptr);
    // A miss reports where the id would be inserted: 3 belongs before the 5 at index 2, and 9
    // belongs at the end, index 3.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(m.searchFrame(9, index), nullptr);
    EXPECT_EQ(index, 3);

    // A step count of 0 returns the id itself even if no such frame exists, as next(3,0) shows. Id
    // ranges include both ends. nextFree looks strictly after its argument: 4 is unused, yet
    // nextFree(4) is 6 because 5 is taken.
    struct Case {
        const char* what;
        int got, want;
    } cases[] = {
        {"next(3,1)", m.nextFrameId(3, 1), 5},
        {"next(1,2)", m.nextFrameId(1, 2), 5},
        {"next(5,1)", m.nextFrameId(5, 1), -1},
        {"next(3,0)", m.nextFrameId(3, 0), 3},
        {"next(9,1)", m.nextFrameId(9, 1), -1},
        {"prev(3,1)", m.previousFrameId(3, 1), 2},
        {"prev(5,2)", m.previousFrameId(5, 2), 1},
        {"prev(1,1)", m.previousFrameId(1, 1), -1},
        {"near(4,0)", m.nearestFrameId(4, 0), 5},
        {"near(3,0)", m.nearestFrameId(3, 0), 2},
        {"near(2,1)", m.nearestFrameId(2, 1), 2},
        {"near(0,1)", m.nearestFrameId(0, 1), 1},
        {"near(99,0)", m.nearestFrameId(99, 0), 5},
        {"count(2,4)", m.countFrames(2, 4), 1},
        {"count(6,9)", m.countFrames(6, 9), 0},
        {"count(1,5)", m.countFrames(1, 5), 3},
        {"index(3)", m.frameIndex(3), 2},
        {"lastOfRun(1)", m.lastIdOfRun(1), 2},
        {"nextFree(1)", m.nextFreeId(1), 3},
        {"nextFree(2)", m.nextFreeId(2), 3},
        {"nextFree(4)", m.nextFreeId(4), 6},
        {"nextFree(5)", m.nextFreeId(5), 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    KaMotion tie = MotionWithIds({1, 3});
    // Id 2 is equally far from both frames, so the second argument decides: 0 takes the later
    // frame, 1 the earlier.
    EXPECT_EQ(tie.nearestFrameId(2, 0), 3);
    EXPECT_EQ(tie.nearestFrameId(2, 1), 1);
    EXPECT_EQ(KaMotion().nearestFrameId(2, 0), -1);
}

TEST(MotionTestDeathTest, InvalidTieDirectionAborts)
{
    KaMotion tie = MotionWithIds({1, 3});
    // The statement runs in a child process, so the abort does not end the test run, and the text
    // is matched against what that process wrote to stderr.
    EXPECT_DEATH(tie.nearestFrameId(2, 2), "Invalid search direction.");
}

TEST(MotionTest, InsertKeepsOrderAndPlacesDuplicates)
{
    KaMotion m = MotionWithIds({1, 2, 5});
    KaFrame two(2, 1);
    two.values[0].value = 9.0f;
    m.insertFrame(two);
    EXPECT_EQ(Ids(m), (std::vector<int> {1, 2, 2, 5}));
    EXPECT_EQ(m.frame(2)->values[0].value, 9.0f) << "after the existing 2";
    EXPECT_EQ(m.findFrame(2), m.frame(1)) << "searches meet the first";

    KaFrame again(2, 1);
    again.values[0].value = 7.0f;
    m.insertFrame(again);
    // Where a new frame goes depends on how many share its id. With one it goes behind, with two
    // in front of both, so the order by value is now 7, 0, 9.
    EXPECT_EQ(m.frame(1)->values[0].value, 7.0f) << "in front of an id present twice";

    m.insertFrame(KaFrame(4, 1));
    m.insertFrame(KaFrame(9, 1));
    EXPECT_EQ(Ids(m), (std::vector<int> {1, 2, 2, 2, 4, 5, 9}));
}

TEST(MotionTest, AppendReplaceAndShift)
{
    KaMotion m;
    m.appendFrame(KaFrame(5, 3));
    EXPECT_EQ(m.sysVarCount(), 3);
    // The first frame fixed the motion's variable count at 3. A later frame with another count is
    // accepted, and its lower id does not move it forward.
    m.appendFrame(KaFrame(2, 1));
    EXPECT_EQ(Ids(m), (std::vector<int> {5, 2}));
    EXPECT_EQ(m.sysVarCount(), 3);

    KaMotion r = MotionWithIds({1, 5}, 3);
    KaFrame stranger(8, 3);
    EXPECT_EQ(r.replaceFrame(stranger), nullptr);
    KaFrame five(5, 2);
    EXPECT_EQ(r.replaceFrame(five), r.frame(1));
    // The replacement brings its own variable count and is not stretched to the motion's 3.
    EXPECT_EQ(r.frame(1)->sysVarCount(), 2);

    KaMotion s = MotionWithIds({1, 2, 3});
    s.shiftFrameIds(1, 3, 10);
    EXPECT_EQ(Ids(s), (std::vector<int> {11, 12, 13}));
    // The ids are now 11 to 13. No frame has id 4, so nothing moves although 13 exists, and a
    // range given backwards is ignored too.
    s.shiftFrameIds(4, 13, 10);
    s.shiftFrameIds(13, 11, 10);
    EXPECT_EQ(Ids(s), (std::vector<int> {11, 12, 13}));

    s.setSysVarCount(4);
    EXPECT_EQ(s.frame(2)->sysVarCount(), 4);

    // The arguments are variables first, then frames, whose ids start at 1.
    KaMotion zeros(2, 3);
    EXPECT_EQ(Ids(zeros), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(zeros.sysVarCount(), 2);
    EXPECT_EQ(zeros.frame(2)->sysVarCount(), 2);
}

TEST(MotionTest, CopyAndSelfAssignment)
{
    KaMotion m = MotionWithIds({1, 4}, 2);
    m.setFormat(KaMotion::BinaryFormat);
    m.setFrameRate(30);
    KaMotion copy(m);
    EXPECT_TRUE(copy == m);
    // The copy owns frames of its own, which is why the change at the end reaches only one of the
    // two motions.
    EXPECT_NE(copy.frame(0), m.frame(0));
    EXPECT_EQ(copy.format(), KaMotion::BinaryFormat);
    EXPECT_STREQ(copy.getProperty("FRAME_RATE").c_str(), "30.000000");
    KaMotion& self = m;
    m = self;
    EXPECT_TRUE(copy == m);
    copy.frame(1)->values[1].value = 1.0f;
    EXPECT_FALSE(copy == m);
}

TEST(MotionTest, SubFramesSpreadFramesOverTheirTimecode)
{
    // The n motion frames sharing a timecode frame sit at the middle of equal parts, (k + 0.5) /
    // n: two give 0.25 and 0.75, one gives 0.5. The -1 is what the timecodes are set with below,
    // so in the last two cases nothing was assigned.
    struct Case {
        std::vector<int> frames; // timecode frame number per motion frame
        std::vector<float> subFrames;
    } cases[] = {
        {{0, 0, 1, 1, 2, 2}, {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f}},
        {{0, 1, 2}, {0.5f, 0.5f, 0.5f}},
        {{0, 1}, {-1, -1}},
        {{3, 3, 3}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        KaMotion m;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            KaFrame f(int(i) + 1, 1);
            f.setTimecode("master", KtPackTimecodeParts(1, 0, 0, c.frames[i], 0), -1.0f);
            f.setTimecode("take", KtPackTimecodeParts(2, 0, 0, c.frames[i], 0), -1.0f);
            m.appendFrame(f);
        }
        m.assignAllSubFrames();
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(m.frame(int(i))->subFrame, c.subFrames[i]);
            EXPECT_FLOAT_EQ(m.frame(int(i))->getSubFrame("take"), c.subFrames[i]);
        }
    }
}

TEST(MotionTest, FrameRateProperties)
{
    KaMotion m;
    float rate = 0;
    EXPECT_FALSE(m.getFrameRate(rate));
    m.setFrameRate(24);
    EXPECT_TRUE(m.getFrameRate(rate));
    EXPECT_EQ(rate, 24.0f);
    m.setFrameRate(0);
    EXPECT_TRUE(m.getProperty("FRAME_RATE") == "");
    const char* refused[] = {"0.0005", "abc", "30fps", "inf", ""};
    for (const char* text : refused) {
        m.setProperty("FRAME_RATE", text);
        EXPECT_FALSE(m.getFrameRate(rate)) << text;
    }
    // A rate is checked when it is read, not when it is set: -2 is stored as text, but the getter
    // refuses it.
    m.setTimecodeRate(-2);
    EXPECT_STREQ(m.getProperty("TIMECODE_RATE").c_str(), "-2.000000");
    EXPECT_FALSE(m.getTimecodeRate(rate));
    m.removeTimecodeRate();
    // Removing takes the key out of the properties instead of leaving a blank value.
    EXPECT_TRUE(m.properties().count("TIMECODE_RATE") == 0);
}

} // namespace
