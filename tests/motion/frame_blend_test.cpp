/*
 * Covers the steps that make new frames out of existing ones: copying ranges, resampling, counting
 * and easing in-betweens, blending two frames, and replacing a span of a motion. The early tests
 * work on bare motions and frames, with Traced motions whose Origins tell which source frame was
 * used. InBetweenTest then runs the span functions on a loaded animation whose single value equals
 * the frame id, so a result can be read as a source position. Refusals are checked through a
 * KaErrorMark, whose popSince takes the expected error off the shared message list again.
 */
#include "motion/frame_blend.h"

#include "motion/body_map.h"
#include "motion/error_mark.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"
#include "tests/motion/motion_helpers.h"
#include "tests/motion/traced_helpers.h"
#include "toolkit/interpolation.h"
#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace {

TEST(FrameBlendTest, AppendingRangesAndRenumberedTails)
{
    KaMotion source = Traced({1, 2, 4, 4, 7, 9});
    KaMotion dest;
    // The return value is the id of the first source frame after the range, here 7, or -1 when the
    // source has no more.
    EXPECT_EQ(dest.appendFrameRange(source, 2, 6), 7);
    EXPECT_EQ(Ids(dest), (std::vector<int> {2, 4, 4})) << "frames sharing an id each once";
    EXPECT_EQ(dest.appendFrameRange(source, 8, 100), -1);
    EXPECT_EQ(Ids(dest), (std::vector<int> {2, 4, 4, 9}));

    KaMotion tail;
    int srcId = 4, dstId = 20;
    // Source id 4 becomes 20, a shift of 16, so 7 becomes 23 and 9 becomes 25. Both ids are
    // updated by the call: the source id to -1 at the end, the other to the last id written.
    KaAppendRenumberedFrames(srcId, source, dstId, tail);
    EXPECT_EQ(Ids(tail), (std::vector<int> {20, 20, 23, 25})) << "gaps kept";
    EXPECT_EQ(Origins(tail), (std::vector<int> {4, 4, 7, 9}));
    EXPECT_EQ(srcId, -1);
    EXPECT_EQ(dstId, 25);
    KaAppendRenumberedFrames(srcId, source, dstId, tail);
    EXPECT_EQ(tail.frameCount(), 4) << "nothing past the end";
}

TEST(FrameBlendTest, ResamplingTakesTheNearestFrame)
{
    struct Case {
        float a, b;
        std::vector<int> ids, origins;
    } cases[] = {
        {1.0f, 2.0f, {1, 2, 3}, {2, 4, 6}}, // twice as fast: every other frame
        // Half as fast: d = 1 reads 0.5 + 0.5, frame 1, and d = 12 frame 6.
        {2.0f, 1.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
        {1.0f, 1.0f, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        KaMotion dest;
        KaResampleMotion(dest, Traced({1, 2, 3, 4, 5, 6}), c.a, c.b);
        EXPECT_EQ(Ids(dest), c.ids) << c.a << "/" << c.b;
        EXPECT_EQ(Origins(dest), c.origins) << c.a << "/" << c.b;
    }

    KaMotion gaps;
    KaResampleMotion(gaps, Traced({2, 4}), 1.0f, 1.0f);
    EXPECT_EQ(Ids(gaps), (std::vector<int> {2, 4})) << "ids without a source frame stay empty";

    // Ratios that would loop for ever or divide by zero are refused.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With 1 and 1e-30 the source position would advance by only 1e-30 per new frame and
    // practically never reach the end.
    for (auto ab : {std::make_pair(0.0f, 1.0f), std::make_pair(1.0f, 0.0f), std::make_pair(1.0f, -1.0f),
             std::make_pair(nan, 1.0f), std::make_pair(1.0f, 1e-30f)}) {
        KaMotion dest;
        KaErrorMark mark;
        KaResampleMotion(dest, Traced({1, 2}), ab.first, ab.second);
        EXPECT_TRUE(mark.errorSince()) << ab.first << "/" << ab.second;
        EXPECT_EQ(dest.frameCount(), 0);
        mark.popSince();
    }
}

TEST(FrameBlendTest, InBetweenCounts)
{
    struct Case {
        int from, to;
        float vs, ve;
        int count;
    } cases[] = {
        {0, 10, 1.0f, 1.0f, 11},
        {0, 10, 2.0f, 2.0f, 6},
        {10, 20, 1.0f, 1.0f, 11},
        {0, 10, 0.5f, 1.5f, 11},
        {0, 0, 1.0f, 1.0f, 1},
        {0, 10, 3.0f, 3.0f, 4},
    };
    for (const Case& c : cases) {
        KaErrorMark mark;
        EXPECT_EQ(KaCountInBetweenFrames(c.from, c.to, c.vs, c.ve), c.count) << c.from << ".." << c.to;
        EXPECT_FALSE(mark.errorSince());
    }
    // Speeds that sum to 0 would divide by zero: refused, with equal keys too.
    for (int to : {10, 0}) {
        KaErrorMark mark;
        EXPECT_EQ(KaCountInBetweenFrames(0, to, 1.0f, -1.0f), 0);
        EXPECT_TRUE(mark.errorSince()) << to;
        mark.popSince();
    }
}

TEST(FrameBlendTest, EaseCurves)
{
    KtInterpFloatArrayCurve linear;
    ASSERT_TRUE(KaMakeEaseCurve(linear, 10, 20, 11, 1.0f, 1.0f));
    ASSERT_EQ(linear.table.count(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(linear.table[i], 1.0f - float(i) / 99.0f, 1e-6f) << i;

    // Starting at rest: the curve trails the line early and catches up.
    KtInterpFloatArrayCurve slowStart;
    ASSERT_TRUE(KaMakeEaseCurve(slowStart, 0, 10, 11, 0.0f, 2.0f));
    EXPECT_EQ(slowStart.table[0], 1.0f);
    EXPECT_EQ(slowStart.table[99], 0.0f);
    EXPECT_LT(slowStart.value(0.25f), 0.25f);
    // The speed rises evenly from 0 to 2, so the distance covered is t * t, which is 0.25 at t =
    // 0.5.
    EXPECT_NEAR(slowStart.value(0.5f), 0.25f, 0.01f) << "a quarter of the way at half time";

    // Equal keys would divide by zero: refused.
    for (int count : {11, 1}) {
        KtInterpFloatArrayCurve curve;
        KaErrorMark mark;
        // The first pass has equal keys and a count of 11; the second has distinct keys but a
        // count of 1, which leaves no step between frames and is refused too.
        EXPECT_FALSE(KaMakeEaseCurve(curve, 10, count == 1 ? 20 : 10, count, 1.0f, 1.0f));
        EXPECT_TRUE(mark.errorSince());
        mark.popSince();
    }
}

// The pairs are the dof code and the variable that drives it, with variables counted from 1.
KaUnlockedBodyMap MapOf(int bodyId, const std::vector<std::pair<int, int>>& dofs)
{
    KaUnlockedBodyMap map;
    map.bodyId = bodyId;
    for (auto [dof, var] : dofs)
        map.appendSimple(dof, var);
    return map;
}

// Variable n of the body maps reads index n - 1 of these values.
KaFrame Values(int id, const std::vector<float>& values)
{
    KaFrame f(id, int(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        f.values[int(i)].value = values[i];
    return f;
}

TEST(FrameBlendTest, TagsAndTimecodesOfTheNearerFrame)
{
    KaLockableMapping mapping;
    KaFrame a = Values(1, {0, 0}), b = Values(2, {2, 4});
    a.tags.set(KtStr("who"), KtStr("a"));
    b.tags.set(KtStr("who"), KtStr("b"));
    b.tags.set(KtStr("only"), KtStr("b"));
    a.masterTimecode = KtPackTimecodeParts(1, 0, 0, 5, 5);
    a.subFrame = 0.25f;
    struct Case {
        float t;
        const char* who;
        bool timecode;
    } cases[] = {{0.5f, "b", false}, {0.49f, "a", true}, {std::nanf(""), "b", false}};
    for (const Case& c : cases) {
        KaFrame out(0, 2);
        KaBlendFrames(out, a, b, mapping, false, c.t);
        EXPECT_EQ(out.tags.get(KtStr("who")), c.who) << c.t;
        EXPECT_EQ(!out.masterTimecode.isNull(), c.timecode) << c.t;
        EXPECT_EQ(out.subFrame, c.timecode ? 0.25f : 0.0f) << c.t;
    }
    KaFrame out(0, 2);
    KaBlendFrames(out, a, b, mapping, false, 0.25f);
    EXPECT_EQ(ValuesOf(out), (std::vector<float> {0.5f, 1.0f})) << "variables no body map sets";

    // Merged: both frames' tags, under free names.
    KaFrame merged(0, 2);
    KaBlendFrames(merged, a, b, mapping, true, 0.9f);
    // At 0.9 the second frame is nearer, yet the first keeps the plain name and the second's
    // clashing tag becomes "who2". The tag "only" has no clash and keeps its name.
    EXPECT_EQ(merged.tags.get(KtStr("who")), "a");
    EXPECT_EQ(merged.tags.get(KtStr("who2")), "b");
    EXPECT_EQ(merged.tags.get(KtStr("only")), "b");

    // Both with master timecodes: the timecode between them.
    b.masterTimecode = KtPackTimecodeParts(1, 0, 0, 6, 5);
    b.subFrame = 0.25f;
    KaFrame between(0, 2);
    KaBlendFrames(between, a, b, mapping, false, 0.5f);
    // Halfway between 5.25 and 6.25 lies 5.75, which is the first timecode with a subframe of
    // 0.75.
    EXPECT_EQ(between.masterTimecode.value(), a.masterTimecode.value());
    EXPECT_FLOAT_EQ(between.subFrame, 0.75f);

    // The output may be one of the inputs.
    KaBlendFrames(a, a, b, mapping, false, 0.5f);
    EXPECT_EQ(ValuesOf(a), (std::vector<float> {1.0f, 2.0f}));
}

TEST(FrameBlendTest, RotationsScalesAndAttributesOfABodyMap)
{
    // Three bound rotations (one a combination) turn along one rotation.
    KaUnlockedBodyMap three = MapOf(1, {{6, 1}, {4, 2}});
    KtArray<int> ids;
    ids.append(3);
    KtArray<float> coefficients;
    coefficients.append(1.0f);
    // With one variable, coefficient 1 and offset 0, the combination gives the plain value of
    // variable 3, but is still stored as a combination that the blend has to write back through.
    three.appendComb(5, ids, coefficients, 0.0f);
    KaFrame a = Values(1, {0.2f, -0.3f, 0.1f}), b = Values(2, {1.4f, 0.9f, -0.8f});
    KaFrame out(0, 3);
    KaBlendBodyMap(out, a, b, {&three, nullptr}, 0.3f);
    KtMatrix3 ra, rb, want, got;
    KaGetBodyRotationMatrix(ra, a, &three);
    KaGetBodyRotationMatrix(rb, b, &three);
    KtInterpRotation(want, ra, rb, 0.3f);
    KaGetBodyRotationMatrix(got, out, &three);
    // Matrices are compared because different angles can describe the same rotation.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(got.m[i], want.m[i], 1e-5f) << i;
    // Blending the first angle by itself would give 0.2 + 0.3 * 1.2 = 0.56, and the result must
    // stay clear of that.
    EXPECT_GT(std::fabs(out.values[0].value - (0.2f + 0.3f * 1.2f)), 1e-3f) << "not angle by angle";

    // A single rotation blends linearly; a locked variable keeps its value.
    KaUnlockedBodyMap single = MapOf(1, {{6, 1}, {1, 2}});
    KaSysVarLocks locks;
    locks.ids.insert(2);
    KaFrame linear = Values(0, {0, 7});
    KaBlendBodyMap(linear, Values(1, {0, 0}), Values(2, {1, 1}), {&single, &locks}, 0.25f);
    // Variable 1 goes a quarter of the way from 0 to 1. Variable 2 is locked, so it keeps the 7
    // already in the output and takes nothing from the inputs.
    EXPECT_EQ(ValuesOf(linear), (std::vector<float> {0.25f, 7.0f}));

    // Scale 1 to scale 2 is 1.5 halfway; an attribute only in b is b's.
    KaUnlockedBodyMap scaled = MapOf(4, {});
    // The variable holds the scale minus 1, so the values 0 and 1 stand for scales 1 and 2, and
    // 0.5 for 1.5.
    scaled.xScaleSysVar = 1;
    KaBodyMapAttribute focus;
    focus.name = "focus";
    focus.type = KaBodyMapAttribute::Double;
    scaled.attributes.append(focus);
    KaFrame sa = Values(1, {0}), sb = Values(2, {1});
    sb.tags.set(KtStr("body4.focus"), KtStr("12.5"));
    // At 0 the first frame is the nearer one but has no focus tag, so the second frame's 12.5 must
    // be used all the same.
    for (float t : {0.0f, 0.5f}) {
        KaFrame s = Values(0, {9});
        KaBlendBodyMap(s, sa, sb, {&scaled, nullptr}, t);
        EXPECT_FLOAT_EQ(s.values[0].value, t) << t;
        double v = 0;
        ASSERT_TRUE(focus.getValue(v, 4, s)) << t;
        EXPECT_EQ(v, 12.5) << t;
    }
}

// Frames 1..30 whose single variable is their id, driving tx of body 1.
class InBetweenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int id = 1; id <= 30; ++id)
            source.appendFrame(Values(id, {float(id)}));
        mapping.addBodyMap(MapOf(1, {{1, 1}}));
        anim.motion = &source;
        anim.mapping = &mapping;
    }
    // The motion and the mapping are members of the fixture, so anim lets go of its pointers to
    // them before it is destroyed.
    void TearDown() override
    {
        anim.motion = nullptr;
        anim.mapping = nullptr;
    }
    // The ids and values of dest's frames from id 9 to 16.
    std::vector<std::pair<int, float>> Around(const KaMotion& m)
    {
        std::vector<std::pair<int, float>> v;
        for (int i = 0; i < m.frameCount(); ++i)
            if (m.frame(i)->id >= 9 && m.frame(i)->id <= 16)
                v.emplace_back(m.frame(i)->id, m.frame(i)->values[0].value);
        return v;
    }

    KaMotion source;
    KaLockableMapping mapping;
    KaLoadedAnim anim;
};

TEST_F(InBetweenTest, ResamplingAndStretchingASpan)
{
    using Frames = std::vector<std::pair<int, float>>;
    struct Case {
        int count;
        Frames frames;
        int lastId;
    } cases[] = {
        {3, {{9, 9}, {10, 10}, {11, 15}, {12, 20}, {13, 21}, {14, 22}, {15, 23}, {16, 24}}, 22},
        {0, {{9, 9}, {10, 21}, {11, 22}, {12, 23}, {13, 24}, {14, 25}, {15, 26}, {16, 27}}, 19},
        {1, {{9, 9}, {10, 15}, {11, 21}, {12, 22}, {13, 23}, {14, 24}, {15, 25}, {16, 26}}, 20},
    };
    for (const Case& c : cases) {
        KaMotion dest;
        EXPECT_TRUE(anim.resampleSpan(10, 20, c.count, dest, nullptr, nullptr, nullptr));
        EXPECT_EQ(Around(dest), c.frames) << c.count;
        EXPECT_EQ(dest.frame(dest.frameCount() - 1)->id, c.lastId) << c.count;
    }

    KaMotion stretched;
    // Six frames cover the span from 10 to 20, so the step is 10 / 5 = 2.
    EXPECT_TRUE(anim.stretchSpan(10, 20, stretched, nullptr, nullptr, 6.0f, nullptr));
    EXPECT_EQ(
        Around(stretched), (Frames {{9, 9}, {10, 10}, {11, 12}, {12, 14}, {13, 16}, {14, 18}, {15, 20}, {16, 21}}));

    // The callback sees each new frame and can stop the work.
    struct Stop {
        // A static member converts to the plain function pointer that is asked for, and the list
        // of seen ids travels through the data pointer.
        static bool at13(KaLoadedAnim*, KaMotion*, void* data, int id)
        {
            static_cast<std::vector<int>*>(data)->push_back(id);
            return id < 13;
        }
    };
    std::vector<int> seen;
    KaMotion stopped;
    EXPECT_FALSE(anim.resampleSpan(10, 20, 6, stopped, nullptr, Stop::at13, &seen));
    // The start key 10 is not reported, and the frame refused at 13 is not kept in the result.
    EXPECT_EQ(seen, (std::vector<int> {11, 12, 13}));
    EXPECT_EQ(stopped.frame(stopped.frameCount() - 1)->id, 12) << "what was made stays";
}

TEST_F(InBetweenTest, EasedSpansAndTheirRefusals)
{
    KaMotion even;
    EXPECT_TRUE(KaInBetweenWithSpeeds(anim, 10, 20, even, nullptr, nullptr, 1.0f, 1.0f));
    EXPECT_EQ(even, source) << "speeds of one frame per frame change nothing";

    KaMotion eased;
    EXPECT_TRUE(KaInBetweenWithEase(anim, 10, 20, 11, eased, nullptr, 0.0f, 2.0f, nullptr));
    // At even speed frame 12 would hold 12; starting from rest it has to lag behind.
    EXPECT_LT(eased.findFrame(12)->values[0].value, 12.0f) << "slow at the start";
    EXPECT_FLOAT_EQ(eased.findFrame(20)->values[0].value, 20.0f);

    // Frames missing between the keys stand in by the nearest.
    KaMotion gappy = source;
    gappy.deleteFrame(15, false);
    anim.motion = &gappy;
    KaMotion filled;
    EXPECT_TRUE(anim.resampleSpan(10, 20, 3, filled, nullptr, nullptr, nullptr));
    // The middle of the span is 15, which was deleted. Frames 14 and 16 are equally near, and the
    // later one is expected.
    EXPECT_FLOAT_EQ(filled.findFrame(11)->values[0].value, 16.0f);
    // The refusals below run on the full source again.
    anim.motion = &source;

    struct Refused {
        const char* what;
        bool (*run)(KaLoadedAnim&, KaMotion&);
    } refusals[] = {
        {"speeds summing to zero",
            [](KaLoadedAnim& a, KaMotion& d) { return KaInBetweenWithSpeeds(a, 10, 20, d, nullptr, nullptr, 1, -1); }},
        {"equal keys with zero speeds",
            [](KaLoadedAnim& a, KaMotion& d) { return KaInBetweenWithSpeeds(a, 10, 10, d, nullptr, nullptr, 0, 0); }},
        {"equal keys eased",
            [](KaLoadedAnim& a, KaMotion& d) { return KaInBetweenWithEase(a, 10, 10, 5, d, nullptr, 1, 1, nullptr); }},
        {"a span beyond the frame ids",
            [](KaLoadedAnim& a, KaMotion& d) { return a.stretchSpan(10, 20, d, nullptr, nullptr, 1e9f, nullptr); }},
    };
    for (const Refused& r : refusals) {
        KaMotion dest;
        KaErrorMark mark;
        EXPECT_FALSE(r.run(anim, dest)) << r.what;
        EXPECT_TRUE(mark.errorSince()) << r.what;
        // A refusal comes before anything is copied, unlike a stop by the callback, which leaves
        // the frames made so far.
        EXPECT_EQ(dest.frameCount(), 0) << r.what;
        mark.popSince();
    }
}

} // namespace
