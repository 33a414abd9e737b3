/*
 * Checks clipping of a polygon to an axis-aligned rectangle, given as an x range and a y range,
 * with z carried along but not clipped. Fixed cases pin down vertex order, rejection and empty
 * input. Random polygons are then compared with a point-membership test that uses
 * KtPointInPolygon2D on both the input and the result.
 */
#include "toolkit/polygon_clip.h"

#include "tests/toolkit/maths_helpers.h"
#include "toolkit/polygon_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PolygonClip, SquareAgainstARectangleStartsWithTheEntryPoint)
{
    KtArray<KtPoint> out;
    KtClipPolygonToRect(out, Points({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}), 1, 3, -1, 1);
    // The overlap is x from 1 to 2 and y from 0 to 1; comparing by index fixes the start vertex
    // and the direction too.
    const KtPoint want[4] = {{1, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}};
    ASSERT_EQ(out.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
}

TEST(PolygonClip, RejectionTouchingAndEmptyInput)
{
    // The old point shows that a rejected polygon clears the output, whereas the empty input
    // further down leaves it alone.
    KtArray<KtPoint> out = Points({{9, 9, 9}});
    KtClipPolygonToRect(out, Points({{-3, 0, 0}, {-2, 1, 0}, {-3, 1, 0}}), 0, 1, 0, 1);
    EXPECT_EQ(out.count(), 0);
    // The touching vertex stays (as entry, vertex and exit point).
    KtClipPolygonToRect(out, Points({{-3, 0, 0}, {0, 0.5f, 0}, {-3, 1, 0}}), 0, 1, 0, 1);
    ASSERT_GE(out.count(), 1);
    for (const KtPoint& p : out)
        EXPECT_EQ(p, KtPoint(0, 0.5f, 0));
    out = Points({{9, 9, 9}});
    KtClipPolygonToRect(out, KtArray<KtPoint>(), 0, 1, 0, 1);
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out[0], KtPoint(9, 9, 9));
}

TEST(PolygonClip, BoundaryIntersectionCarriesZ)
{
    KtPoint out;
    // The crossing at 2 lies half way along the segment, so z is 8 / 2 = 4.
    KtBoundaryIntersection(out, KtClipBoundary {1, 2, true}, {0, 0, 0}, {4, 4, 8});
    EXPECT_EQ(out, KtPoint(2, 2, 4));
}

// Random convex polygons: every clipped vertex lies in the rectangle, and a
// point is in the result exactly when it is in both the polygon and the
// rectangle.
TEST(PolygonClip, MatchesPointMembershipOnRandomPolygons)
{
    MathsRandom rnd(81);
    const float x0 = -0.5f, x1 = 0.7f, y0 = -0.3f, y1 = 0.9f;
    auto flat = [](const KtArray<KtPoint>& poly) {
        KtDArray<KtPoint2D> f;
        for (const KtPoint& p : poly)
            f.append(KtPoint2D(p.x, p.y));
        return f;
    };
    for (int n = 0; n < 100; ++n) {
        const int count = 3 + n % 6;
        const KtPoint centre(rnd.uniform(-1, 1), rnd.uniform(-1, 1), 0);
        KtArray<KtPoint> poly;
        for (int k = 0; k < count; ++k) {
            const float a = k * 6.2831853f / count;
            poly.append(centre + KtPoint(std::cos(a), std::sin(a), rnd.uniform(-1, 1)) * rnd.uniform(0.5f, 1.0f));
        }
        KtArray<KtPoint> out;
        KtClipPolygonToRect(out, poly, x0, x1, y0, y1);
        for (const KtPoint& p : out) {
            EXPECT_GE(p.x, x0 - 1e-5f);
            EXPECT_LE(p.x, x1 + 1e-5f);
            EXPECT_GE(p.y, y0 - 1e-5f);
            EXPECT_LE(p.y, y1 + 1e-5f);
        }
        // Membership is a matter of x and y, so z is dropped. If nothing was left, clipped is
        // empty and contains no point.
        const KtDArray<KtPoint2D> in = flat(poly), clipped = flat(out);
        for (int s = 0; s < 200; ++s) {
            const KtPoint2D p(rnd.uniform(-2, 2), rnd.uniform(-2, 2));
            const bool want = KtPointInPolygon2D(in, p) && p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1;
            const float margin = std::fmin(std::fmin(std::fabs(p.x - x0), std::fabs(p.x - x1)),
                std::fmin(std::fabs(p.y - y0), std::fabs(p.y - y1)));
            // Close to a side of the rectangle rounding decides the answer, so such samples are
            // not compared.
            if (margin > 1e-4f) {
                EXPECT_EQ(KtPointInPolygon2D(clipped, p), want) << n << " " << p.x << " " << p.y;
            }
        }
    }
}

} // namespace
