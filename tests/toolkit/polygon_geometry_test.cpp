/*
 * Checks polygon, segment, triangle and cylinder geometry on worked examples and, for several
 * functions, on random input against a slower or simpler calculation. These oracles are written
 * out in the tests: half-plane tests, a quadratic, dense sampling and the shoelace sum. Where an
 * oracle cannot decide, because a sample lies too close to a diagonal, a tangent or the end of a
 * cylinder, the case is left out.
 */
#include "toolkit/polygon_geometry.h"

#include "tests/toolkit/maths_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Counter-clockwise seen from +z, so its normal is (0, 0, 1); several tests rely on that and on
// the vertex order.
const KtArray<KtPoint> kSquare = Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});

void expectPointNear(const KtPoint& a, const KtPoint& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(PolygonGeometry, Normals)
{
    KtPoint n;
    KtTriangleNormal(n, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(n, KtPoint(0, 0, 1));
    // Without area there is no direction, and the result is the zero vector, so a caller cannot
    // count on unit length.
    KtTriangleNormal(n, {2, 2, 2}, {2, 2, 2}, {2, 2, 2});
    EXPECT_EQ(n, KtPoint(0, 0, 0));
    KtPolygonNormal(n, kSquare);
    EXPECT_EQ(n, KtPoint(0, 0, 1));
    KtPolygonNormal(n, Points({{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(n, KtPoint(0, 0, -1));
    KtPolygonNormal(n, Points({{3, 4, 5}}));
    EXPECT_EQ(n, KtPoint(0, 0, 0));
    EXPECT_TRUE(KtTriangleHasArea(kSquare));
    EXPECT_FALSE(KtTriangleHasArea(Points({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}})));
    EXPECT_FALSE(KtTriangleHasArea(Points({{0, 0, 0}, {1, 1, 1}})));

    // A tilted planar polygon: Newell agrees with the triangle normal.
    MathsRandom rnd(41);
    const KtMatrix3 r = rnd.rotation();
    KtArray<KtPoint> hexagon;
    for (int k = 0; k < 6; ++k) {
        KtPoint p(std::cos(k * 1.0472f), std::sin(k * 1.0472f), 0);
        r.transformVector(p, p);
        hexagon.append(p);
    }
    KtPoint t;
    KtPolygonNormal(n, hexagon);
    KtTriangleNormal(t, hexagon[0], hexagon[1], hexagon[2]);
    expectPointNear(n, t, 1e-5f);
}

TEST(PolygonGeometry, BoundsAndCorners)
{
    float x0, x1, y0, y1, z0, z1;
    KtPointsBounds(x0, x1, y0, y1, z0, z1, Points({{1, 5, -1}, {-2, 3, 4}, {0, 9, 0}}));
    EXPECT_EQ(x0, -2);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y0, 3);
    EXPECT_EQ(y1, 9);
    EXPECT_EQ(z0, -1);
    EXPECT_EQ(z1, 4);
    KtPointsBounds(x0, x1, y0, y1, z0, z1, KtArray<KtPoint>());
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(z1, 0);

    KtArray<KtPoint> corners;
    // The corner index works as three bits, x lowest and z highest, with a set bit choosing the
    // maximum: 4 is (-1, -1, 1).
    KtBoxCorners(corners, -1, -1, -1, 1, 1, 1);
    ASSERT_EQ(corners.count(), 8);
    EXPECT_EQ(corners[0], KtPoint(-1, -1, -1));
    EXPECT_EQ(corners[1], KtPoint(1, -1, -1));
    EXPECT_EQ(corners[2], KtPoint(-1, 1, -1));
    EXPECT_EQ(corners[4], KtPoint(-1, -1, 1));
    EXPECT_EQ(corners[7], KtPoint(1, 1, 1));
}

TEST(PolygonGeometry, PointInPolygonMatchesHalfPlanesAndEdges)
{
    KtDArray<KtPoint2D> square;
    for (const KtPoint& p : kSquare)
        square.append(KtPoint2D(p.x, p.y));
    // The edge at y = 0 counts as inside and the one at y = 1 as outside, so boundary points are
    // not all treated alike.
    const struct {
        KtPoint2D p;
        bool inside;
    } cases[]
        = {{{0.5f, 0.5f}, true}, {{1.5f, 0.5f}, false}, {{0.5f, 0}, true}, {{0.5f, 1}, false}, {{-0.1f, 0.5f}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(KtPointInPolygon2D(square, c.p), c.inside) << c.p.x << " " << c.p.y;
    EXPECT_FALSE(KtPointInPolygon2D(KtDArray<KtPoint2D>(), KtPoint2D()));

    // A concave arrow against a direct test of its two convex halves.
    KtDArray<KtPoint2D> arrow;
    // The notch is at (1, 2), and the diagonal from there to (4, 2) splits the arrow into two
    // counter-clockwise triangles, the order that the positive side tests need.
    for (KtPoint2D p : {KtPoint2D(0, 0), KtPoint2D(4, 2), KtPoint2D(0, 4), KtPoint2D(1, 2)})
        arrow.append(p);
    auto insideTriangle = [](KtPoint2D p, KtPoint2D a, KtPoint2D b, KtPoint2D c) {
        auto side = [](KtPoint2D p, KtPoint2D a, KtPoint2D b) {
            return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        };
        return side(p, a, b) > 0 && side(p, b, c) > 0 && side(p, c, a) > 0;
    };
    MathsRandom rnd(42);
    for (int n = 0; n < 2000; ++n) {
        const KtPoint2D p(rnd.uniform(-1, 5), rnd.uniform(-1, 5));
        const bool want
            = insideTriangle(p, arrow[0], arrow[1], arrow[3]) || insideTriangle(p, arrow[3], arrow[1], arrow[2]);
        // Points on the diagonal belong to the arrow but lie on an edge of both halves, where the
        // strict tests say no.
        const bool onDiagonal = std::fabs(p.y - 2) < 1e-4f;
        if (!onDiagonal) {
            EXPECT_EQ(KtPointInPolygon2D(arrow, p), want) << p.x << " " << p.y;
        }
    }
}

TEST(PolygonGeometry, NearestPointsOnSegments)
{
    KtPoint out;
    KtNearestPointOnSegment(out, {1, 1, 1}, {1, 1, 1}, {5, 5, 5});
    EXPECT_EQ(out, KtPoint(1, 1, 1));
    // The position along the segment is clamped to its ends: 3 / 2 = 1.5 becomes 1, and -1 / 2
    // below becomes 0.
    KtNearestPointOnSegment(out, {0, 0, 0}, {2, 0, 0}, {3, 1, 0});
    EXPECT_EQ(out, KtPoint(2, 0, 0));
    KtNearestPointOnSegment(out, {0, 0, 0}, {2, 0, 0}, {-1, 1, 0});
    EXPECT_EQ(out, KtPoint(0, 0, 0));
    KtNearestPointOnSegment(out, {0, 0, 0}, {2, 0, 0}, {0.5f, 3, -1});
    EXPECT_EQ(out, KtPoint(0.5f, 0, 0));
    const KtPoint2D q = KtNearestPointOnSegment2D({0, 0}, {0, 4}, {-2, 1});
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 1);
    EXPECT_EQ(KtNearestPointOnSegment2D({0, 0}, {0, 4}, {0, 9}).y, 4);
}

TEST(PolygonGeometry, LinePlane)
{
    // A line parallel to the plane returns false and leaves t as it was.
    float t = 42;
    EXPECT_FALSE(KtIntersectLinePlane(t, {0, 0, 5}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}));
    EXPECT_EQ(t, 42);
    // t counts multiples of the direction, not distance: from z = 5 to z = 1 in steps of 2 gives
    // 2. The length of the plane normal, 3, has no effect.
    EXPECT_TRUE(KtIntersectLinePlane(t, {1, 2, 5}, {0, 0, -2}, {0, 0, 1}, {0, 0, 3}));
    EXPECT_FLOAT_EQ(t, 2);
}

TEST(PolygonGeometry, RayCylinderWorkedExamples)
{
    float t = -1;
    EXPECT_TRUE(KtIntersectRayCylinder(t, {5, 0, 5}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 10}, 1));
    EXPECT_FLOAT_EQ(t, 4);
    EXPECT_FALSE(KtIntersectRayCylinder(t, {5, 0, 12}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 10}, 1));
    EXPECT_FALSE(KtIntersectRayCylinder(t, {5, 1, 5}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 10}, 1)); // tangent
    EXPECT_FALSE(KtIntersectRayCylinder(t, {0.5f, 0, -5}, {0, 0, 1}, {0, 0, 0}, {0, 0, 10}, 1)); // along
    EXPECT_FALSE(KtIntersectRayCylinder(t, {5, 0, 5}, {1, 0, 0}, {0, 0, 0}, {0, 0, 10}, 1)); // away
    // From inside, the wall ahead is hit.
    EXPECT_TRUE(KtIntersectRayCylinder(t, {0, 0, 5}, {0, 1, 0}, {0, 0, 0}, {0, 0, 10}, 1));
    EXPECT_FLOAT_EQ(t, 1);
}

// A hit exactly 2 along the ray is a hit like any other.
TEST(PolygonGeometry, RayCylinderHitAtTwoIsReported)
{
    float t = -1;
    EXPECT_TRUE(KtIntersectRayCylinder(t, {3, 0, 5}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 10}, 1));
    EXPECT_EQ(t, 2);
}

// Against the analytic hit of oblique cylinders (where the cross-axis
// frame is not unit length unless normalised).
TEST(PolygonGeometry, RayCylinderMatchesAnalyticHitsOnObliqueAxes)
{
    MathsRandom rnd(43);
    int hits = 0;
    for (int n = 0; n < 500; ++n) {
        const KtPoint a = rnd.point(2), b = a + rnd.point(5);
        const float radius = rnd.uniform(0.2f, 2);
        // Most rays aim near the middle of the axis, so that many hit.
        const KtPoint origin = rnd.point(6), direction = (a + b) * 0.5f + rnd.point(2) - origin;
        // Oracle: the smallest positive t where the distance to the axis
        // line equals the radius and the foot lies between the ends.
        const KtPoint u = (b - a) * (1.0f / (b - a).length());
        const KtPoint w = origin - a;
        // Taking out the parts along the axis turns this into a line against a circle, |wPerp + t
        // * dPerp| = radius, which squares to qa * t^2 + qb * t + qc = 0. direction keeps its own
        // length, so t is in multiples of it.
        const KtPoint dPerp = direction - u * direction.dot(u), wPerp = w - u * w.dot(u);
        const double qa = dPerp.dot(dPerp), qb = 2.0 * dPerp.dot(wPerp),
                     qc = wPerp.dot(wPerp) - double(radius) * radius;
        const double disc = qb * qb - 4 * qa * qc;
        float t = -1;
        const bool got = KtIntersectRayCylinder(t, origin, direction, a, b, radius);
        if (disc < -1e-3) {
            EXPECT_FALSE(got) << n;
            continue;
        }
        if (disc < 1e-3)
            continue; // too close to tangent to call
        // The smaller root is where the line enters the endless cylinder. If that is behind the
        // origin, the ray may start inside, and the larger root is the way out; should that be
        // negative too, the wall lies wholly behind.
        double root = (-qb - std::sqrt(disc)) / (2 * qa);
        if (root <= 1e-4)
            root = (-qb + std::sqrt(disc)) / (2 * qa);
        if (std::fabs(root) < 1e-3)
            continue;
        // along is the distance of the foot from a. If the first wall ahead is met beyond an end,
        // no hit is expected, even if the ray would later reach the far wall between the ends. The
        // narrow bands around both ends are not judged.
        const double along = (w + direction * float(root)).dot(u), length = (b - a).length();
        if (root < 0 || along < -1e-3 || along > length + 1e-3) {
            EXPECT_FALSE(got) << n;
        } else if (along > 1e-3 && along < length - 1e-3) {
            ASSERT_TRUE(got) << n;
            EXPECT_NEAR(t, root, 1e-3 * (1 + root)) << n;
            ++hits;
        }
    }
    EXPECT_GT(hits, 150);
}

TEST(PolygonGeometry, BarycentricWeightsRebuildThePoint)
{
    MathsRandom rnd(44);
    for (int n = 0; n < 200; ++n) {
        const KtPoint tri[3] = {rnd.point(3), rnd.point(3), rnd.point(3)};
        // Weights down to -0.5 place points outside the triangle as well; the third is whatever
        // brings the sum to 1, which keeps p in the plane.
        const float w0 = rnd.uniform(-0.5f, 1), w1 = rnd.uniform(-0.5f, 1);
        const KtPoint p = tri[0] * w0 + tri[1] * w1 + tri[2] * (1 - w0 - w1);
        KtPoint w;
        KtTriangleBarycentric(w, p, tri);
        EXPECT_NEAR(w.x, w0, 2e-3);
        EXPECT_NEAR(w.y, w1, 2e-3);
        EXPECT_NEAR(w.z, 1 - w0 - w1, 2e-3);
    }
    const KtPoint flat[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    KtPoint w;
    // A flat triangle has no unique weights and yields values that are not both finite, so a
    // caller has to rule it out first.
    KtTriangleBarycentric(w, {1, 0, 0}, flat);
    EXPECT_FALSE(std::isfinite(w.x) && std::isfinite(w.y));
}

TEST(PolygonGeometry, NearestPointOnTrianglesWorkedExamples)
{
    KtPoint out;
    float h = 0;
    int tri[3] = {9, 9, 9};
    // The square is split into (0, 1, 2) and (0, 2, 3); with y above x the foot falls into the
    // second, 2 below the point.
    KtNearestPointOnTriangles(out, kSquare, {0.25f, 0.75f, 2}, &h, tri);
    EXPECT_EQ(out, KtPoint(0.25f, 0.75f, 0));
    EXPECT_EQ(tri[0], 0);
    EXPECT_EQ(tri[1], 2);
    EXPECT_EQ(tri[2], 3);
    EXPECT_FLOAT_EQ(h, 2);
    EXPECT_EQ(KtNearestPointOnTriangles(out, kSquare, {2, 0.5f, 0}, nullptr, nullptr), KtPoint(1, 0.5f, 0));
    // For a triangle without area the last two entries are negative, so they must be checked
    // before use as vertex indices.
    KtNearestPointOnTriangles(out, Points({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}), {0, 1, 0}, &h, tri);
    EXPECT_EQ(tri[1], -2);
    EXPECT_EQ(tri[2], -1);
    KtNearestPointOnTriangles(out, Points({{0, 0, 0}, {2, 0, 0}}), {1, 3, 0}, nullptr, nullptr);
    EXPECT_EQ(out, KtPoint(1, 0, 0));
}

// Against dense sampling of a random convex fan in a tilted plane.
TEST(PolygonGeometry, NearestPointOnTrianglesMatchesSampling)
{
    MathsRandom rnd(45);
    for (int n = 0; n < 20; ++n) {
        const KtMatrix3 r = rnd.rotation();
        KtArray<KtPoint> poly;
        for (int k = 0; k < 5; ++k) {
            // Steps of a fifth of a turn with at most 0.3 of jitter keep the corners in angular
            // order.
            const float a = k * 1.2566f + rnd.uniform(-0.3f, 0.3f), rad = rnd.uniform(0.5f, 2);
            KtPoint p(rad * std::cos(a), rad * std::sin(a), 0);
            r.transformVector(p, p);
            poly.append(p);
        }
        const KtPoint p = rnd.point(3);
        KtPoint out;
        KtNearestPointOnTriangles(out, poly, p, nullptr, nullptr);
        float sampled = 1e30f;
        for (int i = 2; i < 5; ++i)
            for (int s = 0; s <= 60; ++s)
                for (int q = 0; q <= 60 - s; ++q) {
                    const float u = s / 60.0f, v = q / 60.0f;
                    const KtPoint x = poly[0] * (1 - u - v) + poly[i - 1] * u + poly[i] * v;
                    sampled = std::fmin(sampled, (x - p).length());
                }
        const float got = (out - p).length();
        EXPECT_LE(got, sampled + 1e-4f) << n;
        // Samples can only be too far away. Edges are at most 4 long, twice the largest radius, so
        // a grid step is at most 4 / 60, about 0.067, which the 0.1 covers.
        EXPECT_GE(got, sampled - 0.1f) << n;
    }
}

float triangleArea(const KtArray<KtPoint>& poly, const KtArray<int>& t)
{
    return 0.5f * (poly[t[1]] - poly[t[0]]).cross(poly[t[2]] - poly[t[0]]).length();
}

TEST(PolygonGeometry, TriangulateConvexAndWorkedExamples)
{
    KtArray<KtArray<int>> tris;
    KtTriangulatePolygon(kSquare, tris);
    ASSERT_EQ(tris.count(), 2);
    const int want[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tris[k][i], want[k][i]);
    KtTriangulatePolygon(Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), tris);
    ASSERT_EQ(tris.count(), 1);
    EXPECT_EQ(tris[0][0] + tris[0][1] * 10 + tris[0][2] * 100, 210);
    // Too few points for a triangle also clear the result of the previous call.
    KtTriangulatePolygon(Points({{0, 0, 0}, {1, 0, 0}}), tris);
    EXPECT_EQ(tris.count(), 0);

    // Random convex polygons are covered completely and keep orientation.
    MathsRandom rnd(46);
    for (int n = 0; n < 50; ++n) {
        const int count = 3 + n % 10;
        KtArray<KtPoint> poly;
        for (int k = 0; k < count; ++k) {
            const float a = k * 6.2831853f / count;
            poly.append(KtPoint(std::cos(a), std::sin(a), 0) * rnd.uniform(1, 1.2f));
        }
        KtTriangulatePolygon(poly, tris);
        // The count of n - 2, the upward normals and the area sum work together: a flipped
        // triangle fails the normal check, and a gap or an overlap alone changes the sum.
        ASSERT_EQ(tris.count(), count - 2);
        float area = 0;
        for (const KtArray<int>& t : tris) {
            KtPoint normal;
            KtTriangleNormal(normal, poly[t[0]], poly[t[1]], poly[t[2]]);
            EXPECT_GT(normal.z, 0);
            area += triangleArea(poly, t);
        }
        float want = 0; // shoelace
        for (int k = 0; k < count; ++k)
            want += 0.5f * poly[k].cross(poly[(k + 1) % count]).z;
        EXPECT_NEAR(area, want, 1e-4);
    }
}

// A degenerate polygon from a model file must not hang the program: the
// triangulation ends, and the result holds only the triangles written.
TEST(PolygonGeometry, TriangulateFinishesOnCollinearAndCoincidentVertices)
{
    // triangles is the least number expected, not the exact one; the upper limit is n - 2. The
    // square with five points must therefore give exactly 3, while the doubled vertex may give 1
    // or 2.
    const struct {
        const char* name;
        KtArray<KtPoint> poly;
        int triangles;
    } cases[] = {
        {"collinear", Points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), 0},
        {"coincident", Points({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), 0},
        {"square with a collinear edge point", Points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}), 3},
        {"triangle with a doubled vertex", Points({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 1},
        {"spike back along an edge", Points({{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}}), 1},
    };
    for (const auto& c : cases) {
        KtArray<KtArray<int>> tris;
        KtTriangulatePolygon(c.poly, tris);
        EXPECT_LE(tris.count(), c.poly.count() - 2) << c.name;
        EXPECT_GE(tris.count(), c.triangles) << c.name;
        for (const KtArray<int>& t : tris) {
            ASSERT_EQ(t.count(), 3) << c.name;
            for (int i : {t[0], t[1], t[2]})
                EXPECT_TRUE(i >= 0 && i < c.poly.count()) << c.name;
        }
    }
}

} // namespace
