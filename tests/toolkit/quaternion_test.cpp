/*
 * Checks quaternions against rotation matrices: products, conversion both ways, vector rotation,
 * slerp and rotation vectors. A quaternion and its negative stand for the same rotation, so the
 * round trip compares matrices and not quaternions. Small helpers wrap the calls that write to an
 * output argument, so that their results can be used inside expressions.
 */
#include "toolkit/quaternion.h"

#include "tests/toolkit/maths_helpers.h"
#include "toolkit/matrix3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kPi = 3.1415927f;

// w comes first, and both terms take half the angle, so a quarter turn is about (0.707, 0, 0,
// 0.707).
KtQuaternion aboutZ(float a) { return KtQuaternion(std::cos(a / 2), 0, 0, std::sin(a / 2)); }

KtMatrix3 matrixOf(const KtQuaternion& q)
{
    KtMatrix3 m;
    m.setFromQuaternion(q);
    return m;
}

void expectQuaternionNear(const KtQuaternion& a, const KtQuaternion& b, float tol)
{
    EXPECT_NEAR(a.w, b.w, tol);
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

KtQuaternion quaternionOf(const KtMatrix3& m)
{
    KtQuaternion q;
    m.getQuaternion(q);
    return q;
}

// The matrix of a·b applies b first: M(a·b) = M(b)·M(a) for row vectors.
TEST(Quaternion, ProductComposesRotationsAndMayAlias)
{
    MathsRandom rnd(21);
    for (int n = 0; n < 50; ++n) {
        const KtMatrix3 ra = rnd.rotation(), rb = rnd.rotation();
        const KtQuaternion a = quaternionOf(ra), b = quaternionOf(rb);
        KtQuaternion ab;
        KtMultiplyQuaternions(ab, a, b);
        EXPECT_LT(MaxDifference(matrixOf(ab), ReferenceProduct(rb, ra)), 1e-5f);
        // The copies are overwritten in place, one as the left and one as the right operand; the
        // zero tolerance demands exactly the result of the separate output.
        KtQuaternion left = a, right = b;
        KtMultiplyQuaternions(left, left, b);
        KtMultiplyQuaternions(right, a, right);
        expectQuaternionNear(left, ab, 0);
        expectQuaternionNear(right, ab, 0);
        EXPECT_NEAR(KtQuaternionDot(a, a), 1, 1e-5);
    }
}

TEST(Quaternion, MatrixRoundTripAndVectorRotationAgree)
{
    MathsRandom rnd(22);
    for (int n = 0; n < 200; ++n) {
        const KtMatrix3 r = rnd.rotation();
        const KtQuaternion q = quaternionOf(r);
        EXPECT_LT(MaxDifference(matrixOf(q), r), 1e-5f);
        const KtPoint v = rnd.point(3);
        KtPoint byMatrix, byQuaternion;
        r.transformVector(byMatrix, v);
        KtRotateVectorByQuaternion(byQuaternion, v, q);
        EXPECT_LT((byMatrix - byQuaternion).length(), 1e-5f);
    }
}

TEST(Quaternion, Slerp)
{
    MathsRandom rnd(23);
    // The squared components of exact add up to 1 without rounding, so its slerp with itself can
    // be compared with no tolerance.
    const KtQuaternion exact(0.5f, 0.5f, -0.5f, 0.5f), a = quaternionOf(rnd.rotation());
    for (float t : {0.0f, 0.3f, 1.0f}) {
        KtQuaternion out;
        KtSlerpQuaternions(out, exact, exact, t);
        expectQuaternionNear(out, exact, 0);
        // The negative is the same rotation, so the result has to stay at the first operand for
        // each t.
        KtSlerpQuaternions(out, exact, KtQuaternion(-0.5f, -0.5f, 0.5f, -0.5f), t);
        expectQuaternionNear(out, exact, 0);
        KtSlerpQuaternions(out, a, a, t);
        expectQuaternionNear(out, a, 1e-6f);
    }
    KtQuaternion out;
    KtSlerpQuaternions(out, KtQuaternion(), aboutZ(kPi / 2), 0.5f);
    expectQuaternionNear(out, aboutZ(kPi / 4), 1e-6f);
    const KtQuaternion b = quaternionOf(rnd.rotation());
    KtSlerpQuaternions(out, a, b, 0);
    expectQuaternionNear(out, a, 1e-6f);
    KtSlerpQuaternions(out, a, b, 1);
    expectQuaternionNear(out, b, 1e-5f);
    // Constant speed: the angle from a grows linearly with t.
    const float total = std::acos(KtQuaternionDot(a, b));
    for (float t : {0.25f, 0.5f, 0.75f}) {
        KtSlerpQuaternions(out, a, b, t);
        // fmin keeps a dot product that rounds to just over 1 out of acos, which would return NaN.
        EXPECT_NEAR(std::acos(std::fmin(1.0f, KtQuaternionDot(a, out))), t * total, 1e-3) << t;
        EXPECT_NEAR(KtQuaternionDot(out, out), 1, 1e-5);
    }
}

TEST(Quaternion, RotationVectors)
{
    KtMatrix3 z3;
    // 3 radians is just under pi, so the vector keeps this length and does not turn into the
    // shorter way round.
    z3.rotateZ(3);
    KtPoint v;
    z3.getRotationVector(v);
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.y, 0, 1e-6);
    EXPECT_NEAR(v.z, 3, 1e-5);
    gIdentityMatrix3.getRotationVector(v);
    EXPECT_EQ(v, KtPoint(0, 0, 0));
    KtMatrix3 m(5.0f);
    // A zero vector has no axis to normalise, yet the result must be exactly the identity.
    m.setFromRotationVector(KtPoint());
    EXPECT_EQ(m, gIdentityMatrix3);

    MathsRandom rnd(24);
    for (int n = 0; n < 200; ++n) {
        const KtMatrix3 r = rnd.rotation();
        r.getRotationVector(v);
        EXPECT_LE(v.length(), kPi + 1e-5f);
        m.setFromRotationVector(v);
        EXPECT_LT(MaxDifference(m, r), 2e-5f);
    }
}

} // namespace
