/*
 * Compares spline surface evaluation with results obtained independently: a recursive basis, a
 * plane, a circle and finite differences. Each test sets counts and orders, passes knots to setup,
 * fills rows with points whose coordinates are already multiplied by w, and then samples or
 * evaluates. Sampling yields a 21 by 21 grid with u running fastest, and triangulation walks its
 * 400 cells. The last test covers the double vector helpers by themselves.
 */
#include "toolkit/nurbs_surface.h"

#include "tests/toolkit/maths_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Knots for count points of an order, clamped at both ends.
double* clampedKnots(int count, int order, std::vector<double> interior = {})
{
    const int n = count + order;
    double* k = static_cast<double*>(std::malloc(sizeof(double) * n));
    for (int i = 0; i < order; ++i)
        k[i] = 0, k[n - 1 - i] = 1;
    // Without given values the interior knots are evenly spaced: 5 points of order 3 get 1/3 and
    // 2/3. A given list must hold at least count - order values, because its length is not
    // checked.
    for (int i = order; i < count; ++i)
        k[i] = interior.empty() ? double(i - order + 1) / (count - order + 1) : interior[i - order];
    return k;
}

void shape(KtNurbsSurface& s, int cu, int cv, int ou, int ov)
{
    // Setup receives only the knots, so the counts and orders have to be in place before the call.
    s.countU = cu, s.countV = cv, s.orderU = ou, s.orderV = ov;
    s.setup(clampedKnots(cu, ou), clampedKnots(cv, ov));
}

double pointDistance(const KtSurfSample& s, const Point4& p)
{
    // Surface points are homogeneous, so they are divided by w before being compared with a
    // sample.
    return std::hypot(s.x - p.x / p.w, s.y - p.y / p.w, s.z - p.z / p.w);
}

// The textbook recursion, the oracle of the basis routines.
double coxDeBoor(const double* t, int j, int r, double u, int last)
{
    if (r == 1) {
        if (t[j] <= u && u < t[j + 1])
            return 1;
        // Half-open intervals would leave every function at 0 at the very end of the range, so the
        // last non-empty interval also includes its right end.
        return u == t[last] && t[j] < u && u == t[j + 1] ? 1 : 0;
    }
    double v = 0;
    // Repeated knots make the denominator 0; such a term counts as 0 and is skipped.
    if (t[j + r - 1] != t[j])
        v += (u - t[j]) / (t[j + r - 1] - t[j]) * coxDeBoor(t, j, r - 1, u, last);
    if (t[j + r] != t[j + 1])
        v += (t[j + r] - u) / (t[j + r] - t[j + 1]) * coxDeBoor(t, j + 1, r - 1, u, last);
    return v;
}

TEST(NurbsSurface, BasisMatchesTheRecursionAndSumsToOne)
{
    const int count = 7, order = 4;
    double* knots = clampedKnots(count, order, {0.1, 0.45, 0.5});
    // A step of 1/64 is exact in binary, so the loop really reaches 1.0 and tests the closed end.
    for (double u = 0; u <= 1.0; u += 1.0 / 64) {
        const int64_t span = KtNurbsFindSpan(knots, count - 1, order, u);
        ASSERT_GE(span, order - 1);
        ASSERT_LE(span, count - 1);
        double N[order], dN[order], sum = 0, dsum = 0;
        KtBSplineBasis(span, knots, order, N, u);
        KtBSplineBasisDerivatives(span, knots, order, dN, u);
        for (int m = 0; m < order; ++m) {
            // Only order functions are non-zero on a span, and N[0] belongs to the first of them.
            // For u = 0.47 the span is 5, so N holds functions 2 to 5.
            const int j = int(span) - order + 1 + m;
            EXPECT_NEAR(N[m], coxDeBoor(knots, j, order, u, count), 1e-12) << u << " " << j;
            sum += N[m], dsum += dN[m];
        }
        EXPECT_NEAR(sum, 1, 1e-12);
        // The functions add up to the constant 1, so their derivatives must cancel.
        EXPECT_NEAR(dsum, 0, 1e-9);
    }
    // At the end of the range the span is the last non-empty one, 6, not one of the empty spans
    // between the repeated end knots.
    EXPECT_EQ(KtNurbsFindSpan(knots, count - 1, order, 1.0), count - 1);
    EXPECT_EQ(KtNurbsFindSpan(knots, count - 1, order, 0.47), 5);
    std::free(knots);
}

TEST(NurbsSurface, BilinearPatchSamplesToItsPlane)
{
    KtNurbsSurface s;
    shape(s, 2, 2, 2, 2);
    // The edges are directions and so have w = 0; add sets w to 1 again to give a point.
    const Point4 p00 {1, 2, 3, 1}, eu {2, 0, 1, 0}, ev {0, 3, -1, 0};
    auto add = [](Point4 a, Point4 b, double k) { return Point4 {a.x + k * b.x, a.y + k * b.y, a.z + k * b.z, 1}; };
    s.rows[0][0] = p00, s.rows[0][1] = add(p00, eu, 1);
    s.rows[1][0] = add(p00, ev, 1), s.rows[1][1] = add(add(p00, eu, 1), ev, 1);

    const KtDArray<KtSurfSample> samples = KtSampleSurface(s);
    ASSERT_EQ(samples.count(), 441);
    const KtDVec3 u {eu.x, eu.y, eu.z}, v {ev.x, ev.y, ev.z};
    KtDVec3 n;
    // The cross product is (-3, 2, 6), of length 7. The patch is flat, so every sample must report
    // that length and direction.
    KtDVec3Cross(u, v, n);
    const double length = KtDVec3Length(n);
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const KtSurfSample& x = samples[i * 21 + j];
            EXPECT_LT(pointDistance(x, add(add(p00, eu, j / 20.0), ev, i / 20.0)), 1e-12);
            EXPECT_NEAR(x.normalLength, length, 1e-12);
            EXPECT_NEAR(x.nx, n.x / length, 1e-12);
            EXPECT_NEAR(x.ny, n.y / length, 1e-12);
            EXPECT_NEAR(x.nz, n.z / length, 1e-12);
            EXPECT_DOUBLE_EQ(x.u, j / 20.0);
            EXPECT_DOUBLE_EQ(x.v, i / 20.0);
        }
    EXPECT_LT(pointDistance(samples[0], s.rows[0][0]), 1e-12);
    EXPECT_LT(pointDistance(samples[440], s.rows[1][1]), 1e-12);
}

// A rational quadratic quarter circle, extruded along z.
TEST(NurbsSurface, RationalQuarterCircleSamplesOntoTheRadius)
{
    KtNurbsSurface s;
    shape(s, 3, 2, 3, 2);
    // The middle weight is the cosine of 45 degrees, which makes the quadratic an exact arc. Its
    // control point divides out to (r, r), where the end tangents meet.
    const double r = 2.5, h = std::sqrt(0.5);
    const Point4 arc[3] = {{r, 0, 0, 1}, {r * h, r * h, 0, h}, {0, r, 0, 1}};
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 3; ++k) {
            Point4 p = arc[k];
            // Multiplying by w here makes the height come out as exactly 4 * row after the
            // division.
            p.z = 4.0 * row * p.w;
            s.rows[row][k] = p;
        }
    int onArc = 0;
    for (const KtSurfSample& x : KtSampleSurface(s)) {
        EXPECT_NEAR(std::hypot(x.x, x.y), r, 1e-12);
        EXPECT_NEAR(x.z, 4 * x.v, 1e-12);
        EXPECT_GE(x.x, -1e-12);
        EXPECT_GE(x.y, -1e-12);
        // The normal is horizontal and radial.
        EXPECT_NEAR(x.nz, 0, 1e-12);
        // The absolute value accepts a normal pointing inwards or outwards.
        EXPECT_NEAR(std::fabs(x.nx * x.x + x.ny * x.y) / r, 1, 1e-9);
        ++onArc;
    }
    EXPECT_EQ(onArc, 441);
}

// Derivatives against central differences on a non-uniform rational patch,
// scaled to the span as the surface code reports them.
TEST(NurbsSurface, DerivativesMatchFiniteDifferences)
{
    KtNurbsSurface s;
    s.countU = 5, s.countV = 4, s.orderU = 3, s.orderV = 4;
    // The v knots are left to setup to allocate and are filled in below as one span from 0 to 1.
    s.setup(clampedKnots(5, 3, {0.3, 0.4}), nullptr);
    for (int i = 0; i < 8; ++i)
        s.vKnots[i] = i < 4 ? 0 : 1;
    MathsRandom rnd(71);
    for (KtDArray<Point4>& row : s.rows)
        for (Point4& p : row) {
            const double w = rnd.uniform(0.5f, 2);
            p = Point4 {w * rnd.uniform(-1, 1), w * rnd.uniform(-1, 1), w * rnd.uniform(-1, 1), w};
        }
    for (double u : {0.1, 0.35, 0.7})
        for (double v : {0.2, 0.55}) {
            KtSurfSample x, a, b;
            KtDVec3 du, dv;
            s.evaluate(x, &du, &dv, u, v);
            const double e = 1e-6;
            const int64_t span = KtNurbsFindSpan(s.uKnots, 4, 3, u);
            // du is reported per span, not per unit of u. At u = 0.35 the span runs from 0.3 to
            // 0.4, so the difference quotient is multiplied by 0.1.
            const double spanU = s.uKnots[span + 1] - s.uKnots[span];
            s.evaluate(a, nullptr, nullptr, u - e, v);
            s.evaluate(b, nullptr, nullptr, u + e, v);
            EXPECT_NEAR(du.x, (b.x - a.x) / (2 * e) * spanU, 1e-5);
            EXPECT_NEAR(du.y, (b.y - a.y) / (2 * e) * spanU, 1e-5);
            EXPECT_NEAR(du.z, (b.z - a.z) / (2 * e) * spanU, 1e-5);
            s.evaluate(a, nullptr, nullptr, u, v - e);
            s.evaluate(b, nullptr, nullptr, u, v + e);
            // The only v span has length 1, so no scaling is needed.
            EXPECT_NEAR(dv.x, (b.x - a.x) / (2 * e), 1e-5);
            EXPECT_NEAR(dv.z, (b.z - a.z) / (2 * e), 1e-5);
        }
}

TEST(NurbsSurface, DegeneratePatchHasNoNormal)
{
    KtNurbsSurface s;
    shape(s, 2, 2, 2, 2);
    // All corners lie on one line, so the u and v derivatives are parallel and their cross product
    // is 0. The normal must then be zero, not the result of dividing by that length.
    s.rows[0][0] = {0, 0, 0, 1}, s.rows[0][1] = {1, 1, 1, 1};
    s.rows[1][0] = {2, 2, 2, 1}, s.rows[1][1] = {3, 3, 3, 1};
    for (const KtSurfSample& x : KtSampleSurface(s)) {
        EXPECT_EQ(x.normalLength, 0);
        EXPECT_EQ(x.nx, 0);
        EXPECT_EQ(x.nz, 0);
    }
}

TEST(NurbsSurface, TriangulationAndCopies)
{
    KtNurbsSurface s;
    shape(s, 2, 2, 2, 2);
    s.rows[0][0] = {0, 0, 0, 1}, s.rows[0][1] = {1, 0, 0, 1};
    s.rows[1][0] = {0, 1, 0, 1}, s.rows[1][1] = {1, 1, 0, 1};
    int calls = 0;
    KtTriangulateSurface(s, [&](const KtSurfSample& a, const KtSurfSample& b, const KtSurfSample& c) {
        if (calls == 0) {
            EXPECT_EQ(a.u + a.v, 0);
            EXPECT_DOUBLE_EQ(b.u, 0.05);
            EXPECT_DOUBLE_EQ(b.v, 0.05);
            EXPECT_DOUBLE_EQ(c.u, 0);
            EXPECT_DOUBLE_EQ(c.v, 0.05);
        }
        // Every triangle faces the way of the surface normal.
        const double nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // The first triangle gives nz = 0.05 * 0.05 - 0.05 * 0 = 0.0025, the same sign as the
        // surface normal along +z.
        EXPECT_GT(nz * a.nz, 0) << calls;
        ++calls;
    });
    // Each of the 20 by 20 cells gives two triangles.
    EXPECT_EQ(calls, 800);

    KtNurbsSurface copy;
    s.copyTo(copy);
    // Changing the source must not reach the copy, so knots and rows have to be duplicated rather
    // than shared.
    s.uKnots[3] = 7;
    s.rows[1][1].z = 9;
    EXPECT_EQ(copy.uKnots[3], 1);
    EXPECT_EQ(copy.rows[1][1].z, 0);
    EXPECT_EQ(copy.countU, 2);
    copy.freeKnots();
    EXPECT_EQ(copy.uKnots, nullptr);
}

TEST(DVec3, Operations)
{
    const KtDVec3 a {1, 2, 3}, b {4, 5, 6};
    KtDVec3 out;
    KtDVec3Combine(a, b, out, 2, -1);
    EXPECT_EQ(out.x, -2);
    EXPECT_EQ(out.y, -1);
    EXPECT_EQ(out.z, 0);
    KtDVec3 c = a;
    // The output is also an input here, so no component may be overwritten before the others are
    // computed.
    KtDVec3Cross(c, b, c);
    EXPECT_EQ(c.x, -3);
    EXPECT_EQ(c.y, 6);
    EXPECT_EQ(c.z, -3);
    EXPECT_EQ(KtDVec3Dot(a, b), 32);
    EXPECT_DOUBLE_EQ(KtDVec3Distance(a, b), std::sqrt(27.0));
    KtDVec3Lerp(a, b, out, 0.5);
    EXPECT_EQ(out.y, 3.5);
    KtDVec3 z {};
    // A zero vector has no direction and stays zero.
    EXPECT_EQ(KtDVec3Normalize(z).x, 0);
    KtDVec3 s {3, 0, 4};
    EXPECT_DOUBLE_EQ(KtDVec3SetLength(s, 10).z, 8);
    // SetLength and Negate change s in place: 3 became 6 and is now -6. The duplicate is on the
    // heap, and the caller frees it.
    KtDVec3* d = KtDVec3Duplicate(KtDVec3Negate(s));
    EXPECT_DOUBLE_EQ(d->x, -6);
    std::free(d);
}

} // namespace
