#include "motion/frame_blend.h"

#include "motion/motion.h"
#include "motion/error_mark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

// Each frame's single value is its original id.
KaMotion Traced(std::initializer_list<int> ids)
{
    KaMotion m;
    for (int id : ids) {
        KaFrame f(id, 1);
        f.values[0].value = float(id);
        m.appendFrame(f);
    }
    return m;
}

std::vector<int> Ids(const KaMotion& m)
{
    std::vector<int> ids;
    for (int i = 0; i < m.frameCount(); ++i)
        ids.push_back(m.frame(i)->id);
    return ids;
}

std::vector<int> Origins(const KaMotion& m)
{
    std::vector<int> ids;
    for (int i = 0; i < m.frameCount(); ++i)
        ids.push_back(int(m.frame(i)->values[0].value));
    return ids;
}

TEST(FrameBlendTest, AppendingRangesAndRenumberedTails)
{
    KaMotion source = Traced({1, 2, 4, 4, 7, 9});
    KaMotion dest;
    EXPECT_EQ(dest.appendFrameRange(source, 2, 6), 7);
    EXPECT_EQ(Ids(dest), (std::vector<int>{2, 4, 4})) << "frames sharing an id each once";
    EXPECT_EQ(dest.appendFrameRange(source, 8, 100), -1);
    EXPECT_EQ(Ids(dest), (std::vector<int>{2, 4, 4, 9}));

    KaMotion tail;
    int srcId = 4, dstId = 20;
    KaAppendRenumberedFrames(srcId, source, dstId, tail);
    EXPECT_EQ(Ids(tail), (std::vector<int>{20, 20, 23, 25})) << "gaps kept";
    EXPECT_EQ(Origins(tail), (std::vector<int>{4, 4, 7, 9}));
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
    EXPECT_EQ(Ids(gaps), (std::vector<int>{2, 4})) << "ids without a source frame stay empty";

    // Ratios that would loop for ever or divide by zero are refused.
    const float nan = std::numeric_limits<float>::quiet_NaN();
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
        {0, 10, 1.0f, 1.0f, 11}, {0, 10, 2.0f, 2.0f, 6}, {10, 20, 1.0f, 1.0f, 11},
        {0, 10, 0.5f, 1.5f, 11}, {0, 0, 1.0f, 1.0f, 1},  {0, 10, 3.0f, 3.0f, 4},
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
    EXPECT_NEAR(slowStart.value(0.5f), 0.25f, 0.01f) << "a quarter of the way at half time";

    // Equal keys would divide by zero: refused.
    for (int count : {11, 1}) {
        KtInterpFloatArrayCurve curve;
        KaErrorMark mark;
        EXPECT_FALSE(KaMakeEaseCurve(curve, 10, count == 1 ? 20 : 10, count, 1.0f, 1.0f));
        EXPECT_TRUE(mark.errorSince());
        mark.popSince();
    }
}

} // namespace
