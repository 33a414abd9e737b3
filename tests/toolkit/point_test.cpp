#include "toolkit/point.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Point, PerpendicularVectorCrossesWithTheFarthestAxis)
{
    const struct {
        KtPoint v, want;
    } cases[] = {
        {{1, 0, 0}, {0, -1, 0}},   // largest x: crossed with z
        {{0, 1, 0}, {0, 0, -1}},   // largest y: crossed with x
        {{0, 0, 1}, {-1, 0, 0}},   // largest z: crossed with y
        {{1, 1, 0}, {1, -1, 0}},   // tie goes to x, so z
        {{0, 2, 2}, {0, 2, -2}},   // tie of y and z goes to y, so x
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

} // namespace
