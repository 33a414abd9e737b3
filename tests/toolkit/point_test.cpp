/*
 * Checks the vector helpers on small cases with known answers: perpendicular and cross products,
 * text output, smoothing, comparison, extents and weighted centroids. Many of them return through
 * an output argument, so some tests preset it or pass an operand as the output. Each test stands
 * alone.
 */
#include "toolkit/point.h"

#include "tests/toolkit/maths_helpers.h"
#include "toolkit/array.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <sstream>

namespace {

TEST(Point, PerpendicularVectorCrossesWithTheFarthestAxis)
{
    // Each wanted vector is v crossed with a unit axis: (1, 1, 0) x (0, 0, 1) = (1, -1, 0). The
    // zero vector must give zero, which is why out starts at 9.
    const struct {
        KtPoint v, want;
    } cases[] = {
        {{1, 0, 0}, {0, -1, 0}}, // largest x: crossed with z
        {{0, 1, 0}, {0, 0, -1}}, // largest y: crossed with x
        {{0, 0, 1}, {-1, 0, 0}}, // largest z: crossed with y
        {{1, 1, 0}, {1, -1, 0}}, // tie goes to x, so z
        {{0, 2, 2}, {0, 2, -2}}, // tie of y and z goes to y, so x
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        KtPoint out(9, 9, 9);
        KtPerpendicularVector(out, c.v);
        EXPECT_EQ(out, c.want) << c.v;
        EXPECT_EQ(out.dot(c.v), 0.0f);
    }
}

TEST(Point, CrossProductMayWriteAnOperand)
{
    const KtPoint a(1, 2, 3), b(-4, 5, 0.5f);
    const KtPoint want = a.cross(b);
    EXPECT_EQ(want, KtPoint(2 * 0.5f - 5 * 3, 3 * -4 - 0.5f * 1, 1 * 5 - 2 * -4));
    KtPoint x = a, y = b;
    // The output is the first operand here and the second below; writing one component before all
    // have been read would spoil the later ones.
    KtCrossProduct(x, x, b);
    KtCrossProduct(y, a, y);
    EXPECT_EQ(x, want);
    EXPECT_EQ(y, want);
    EXPECT_FLOAT_EQ(KtPoint(3, 4, 12).length(), 13);
}

TEST(Point, TextFormsAndHomogenCoord)
{
    std::ostringstream p;
    p << KtPoint(1, -2.5f, 3);
    EXPECT_EQ(p.str(), "[ 1  -2.5  3 ]");
    std::ostringstream h;
    h << KtHomogenCoord();
    EXPECT_EQ(h.str(), "[ 0  0  0  0 ]");

    KtHomogenCoord c(1, 2, 3, 4), d;
    d = c;
    float v[4];
    d.get(v);
    EXPECT_EQ(v[0] + v[1] * 10 + v[2] * 100 + v[3] * 1000, 4321);
    const float w[4] = {5, 6, 7, 8};
    d.set(w);
    EXPECT_EQ(d.w, 8);
}

TEST(Point, SmoothPolylineMovesOnlyTheInterior)
{
    // A point moves only if it has two neighbours on each side, so four points stay as they are
    // and of five only the middle one moves.
    KtArray<KtPoint> four = Points({{0, 0, 0}, {1, 5, 0}, {2, -3, 1}, {3, 0, 0}});
    const KtArray<KtPoint> fourBefore = four;
    KtSmoothPolyline(four);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(four[i], fourBefore[i]);

    KtArray<KtPoint> five = Points({{0, 0, 0}, {1, 8, 0}, {2, 0, 16}, {3, 8, 0}, {4, 0, 0}});
    const KtArray<KtPoint> fiveBefore = five;
    KtSmoothPolyline(five);
    for (int i : {0, 1, 3, 4})
        EXPECT_EQ(five[i], fiveBefore[i]);
    // -p0/8 + p1/2 + p2/4 + p3/2 - p4/8
    EXPECT_FLOAT_EQ(five[2].x, -0.0f / 8 + 0.5f + 0.5f + 1.5f - 0.5f);
    EXPECT_FLOAT_EQ(five[2].y, 4 + 4);
    EXPECT_FLOAT_EQ(five[2].z, 4);

    // The smoothing weights add up to 1 and are symmetric, so evenly spaced points on a line stay
    // where they are.
    KtArray<KtPoint> line;
    for (int i = 0; i < 12; ++i)
        line.append(KtPoint(0.5f * i, -0.25f * i, 2.0f * i));
    const KtArray<KtPoint> lineBefore = line;
    KtSmoothPolyline(line);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(KtPointsNearlyEqual(line[i], lineBefore[i])) << i;
}

TEST(Point, ArrayHelpers)
{
    EXPECT_TRUE(KtPointsNearlyEqual(KtPoint(1, 2, 3), KtPoint(1.00005f, 1.99995f, 3.00005f)));
    EXPECT_FALSE(KtPointsNearlyEqual(KtPoint(1, 2, 3), KtPoint(1, 2.0002f, 3)));

    float x0, x1, y0, y1, z0, z1;
    // Without points the range comes back inverted, with the minimum above the maximum.
    KtPointArrayExtent(x0, x1, y0, y1, z0, z1, KtArray<KtPoint>());
    EXPECT_EQ(x0, FLT_MAX);
    EXPECT_EQ(z1, -FLT_MAX);
    KtPointArrayExtent(x0, x1, y0, y1, z0, z1, Points({{1, -2, 3}, {-1, 5, 0}, {0, 0, 7}}));
    EXPECT_EQ(x0, -1);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y0, -2);
    EXPECT_EQ(y1, 5);
    EXPECT_EQ(z0, 0);
    EXPECT_EQ(z1, 7);

    KtArray<float> weights(3);
    weights[0] = 1, weights[1] = 3, weights[2] = 0;
    KtPoint c;
    // The total weight is 4, so x is 4 * 3 / 4 = 3, and the zero weight removes the third point.
    // No weights at all give the origin.
    KtWeightedCentroid(c, Points({{0, 0, 0}, {4, 8, -4}, {100, 100, 100}}), weights);
    EXPECT_EQ(c, KtPoint(3, 6, -3));
    KtWeightedCentroid(c, KtArray<KtPoint>(), KtArray<float>());
    EXPECT_EQ(c, KtPoint(0, 0, 0));
}

} // namespace
