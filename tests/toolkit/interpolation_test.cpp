/*
 * Compares the interpolation routines with results known in closed form: a table curve, a
 * parabola, turns about one axis, and keys that must be met at their own times. Rotations are
 * compared through isEqual or the largest element difference. The random input comes from
 * MathsRandom with fixed seeds, so a failure repeats.
 */
#include "toolkit/interpolation.h"

#include "tests/toolkit/maths_helpers.h"
#include "toolkit/interp_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

KtMatrix3 aboutZ(float a)
{
    KtMatrix3 m;
    m.rotateZ(a);
    return m;
}

TEST(InterpCurve, FloatTableHoldsOneMinusTheCurve)
{
    KtInterpFloatArrayCurve curve;
    EXPECT_TRUE(curve.isEmpty());
    for (float v : {1.0f, 0.5f, 0.0f})
        curve.table.append(v);
    EXPECT_FALSE(curve.isEmpty());
    // With the table 1, 0.5, 0, the time 0.25 falls halfway between the first two entries, so the
    // value is 1 - 0.75 = 0.25. Times outside 0 to 1 take the value of the nearer end.
    const struct {
        float t, want;
    } cases[] = {{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}, {-3, 0}, {7, 1}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(curve.value(c.t), c.want) << c.t;

    // The clone must own its table: changing the middle entry afterwards may alter the original
    // alone.
    std::unique_ptr<KtInterpCurve> copy(curve.clone());
    curve.table[1] = 0.9f;
    EXPECT_FLOAT_EQ(copy->value(0.5f), 0.5f);
    EXPECT_NE(curve.value(0.5f), 0.5f);
    EXPECT_EQ(KtLookupFloatTable(KtArray<float>(), 0.5f), 0.0f);
}

TEST(Interpolation, QuadraticThroughThreePoints)
{
    // The three points lie on y = t², so 1.5 must give 2.25.
    EXPECT_FLOAT_EQ(KtQuadraticInterp(0, 0, 1, 1, 2, 4, 1.5f), 2.25f);
    MathsRandom rnd(61);
    for (int n = 0; n < 50; ++n) {
        // The ranges keep the times ascending and at least 1 apart, so the parabola is always well
        // defined.
        const float t0 = rnd.uniform(-2, -1), t1 = rnd.uniform(0, 1), t2 = rnd.uniform(2, 3);
        const float y0 = rnd.uniform(-5, 5), y1 = rnd.uniform(-5, 5), y2 = rnd.uniform(-5, 5);
        EXPECT_NEAR(KtQuadraticInterp(t0, y0, t1, y1, t2, y2, t0), y0, 1e-4);
        EXPECT_NEAR(KtQuadraticInterp(t0, y0, t1, y1, t2, y2, t1), y1, 1e-4);
        EXPECT_NEAR(KtQuadraticInterp(t0, y0, t1, y1, t2, y2, t2), y2, 1e-4);
    }
}

TEST(Interpolation, RotationFollowsOneAxisAtConstantSpeed)
{
    KtMatrix3 out;
    KtInterpRotation(out, gIdentityMatrix3, aboutZ(float(M_PI / 2)), 0.5f);
    EXPECT_TRUE(out.isEqual(aboutZ(float(M_PI / 4))));
    MathsRandom rnd(62);
    for (int n = 0; n < 50; ++n) {
        const KtMatrix3 a = rnd.rotation(), b = rnd.rotation();
        // Two equal rotations leave no axis to turn about, yet the result must still be that
        // rotation.
        for (float t : {0.0f, 0.4f, 1.0f}) {
            out.setInterpolated(a, a, t);
            EXPECT_TRUE(out.isEqual(a));
        }
        KtInterpRotation(out, a, b, 0);
        EXPECT_TRUE(out.isEqual(a));
        KtInterpRotation(out, a, b, 1);
        EXPECT_LT(MaxDifference(out, b), 1e-4f);
        // Halfway twice is the whole way.
        KtMatrix3 half, at;
        KtInterpRotation(half, a, b, 0.5f);
        KtInterpRotation(at, half, b, 1.0f);
        // The transpose of a rotation is its inverse, so step1 is the turn that leads from a to
        // half. Applied twice to a it must reach b.
        KtMatrix3 aT, step1, step2;
        aT.setTranspose(a);
        step1.setProduct(half, aT);
        step2.setProduct(step1, step1);
        out.setProduct(step2, a);
        EXPECT_LT(MaxDifference(out, b), 2e-4f);
    }
}

TEST(Interpolation, ThreeKeyRotationsPassThroughTheKeys)
{
    MathsRandom rnd(63);
    for (int n = 0; n < 50; ++n) {
        KtMatrix3 r1 = rnd.rotation(), r0 = r1, r2 = r1;
        r0.rotateX(0.4f), r0.rotateY(-0.3f);
        r2.postRotateZ(0.7f);
        KtMatrix3 out;
        for (const auto& [t, key] : {std::pair<float, const KtMatrix3*> {0, &r0}, {1.5f, &r1}, {3, &r2}}) {
            out.setInterpolated(r0, r1, r2, 0, 1.5f, 3, t);
            EXPECT_LT(MaxDifference(out, *key), 1e-4f) << t;
        }
    }
}

TEST(Interpolation, CoordSystems)
{
    KtCoordSystem a, b, out;
    a.rotateY(0.3f);
    b = a;
    a.setTranslation(KtPoint(0, 0, 0));
    b.setTranslation(KtPoint(2, 4, 6));
    b.m[3] = 5; // not carried over: the rest is identity
    out.setInterpolated(a, b, 0.5f);
    EXPECT_EQ(out.translation(), KtPoint(1, 2, 3));
    EXPECT_TRUE(KtMatrix3(out).isEqual(KtMatrix3(a)));
    EXPECT_EQ(out.m[3], 0);
    EXPECT_EQ(out.m[15], 1);

    KtCoordSystem m0, m1, m2;
    m0.setTranslation(KtPoint(0, 1, 2));
    m1.setTranslation(KtPoint(1, 2, 3));
    m2.setTranslation(KtPoint(4, 5, 6));
    m1.rotateX(0.2f);
    // The x translations 0, 1, 4 at the times 0, 1, 2 are squares again, so 1.5 gives 2.25, where
    // a linear blend of the last two would give 2.5.
    KtInterpCoordSystem3(out, m0, m1, m2, 0, 1, 2, 1.5f);
    EXPECT_FLOAT_EQ(out.m[12], 2.25f);
    KtInterpCoordSystem3(out, m0, m1, m2, 0, 1, 2, 1);
    EXPECT_TRUE(out.isEqual(m1));
}

} // namespace
