/*
 * Checks the rotation code against a slow, simple oracle: single-axis matrices multiplied with
 * ReferenceProduct. Euler triples are stored by axis, so the angle about axis n is angles[n - 1],
 * while a separate axes array gives the order of the factors; mixing the two up is the easiest
 * mistake to make here. Round trips compare rebuilt matrices rather than angles, because different
 * triples can describe one rotation. The nearest-angle method is global state, so tests that
 * change it run in the MethodRestore fixture.
 */
#include "toolkit/rotation.h"

#include "tests/toolkit/maths_helpers.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Row o holds the axes of the order with code o, which OrderCodesTextsAndAxes checks, so rows
// can't be rearranged freely. Axis numbers start at 1. The first three rows are cyclic shifts of
// 1, 2, 3 and the last three are the odd permutations, so both signs of order are covered.
const int kOrders[6][3] = {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {1, 3, 2}, {2, 1, 3}, {3, 2, 1}};
const float kPi = 3.1415927f;

// Turns a default-constructed matrix, which has to be the identity for the result to be the bare
// rotation. An axis other than 1 or 2 gives the Z rotation.
KtMatrix3 elementary(int axis, float a)
{
    KtMatrix3 r;
    if (axis == 1)
        r.rotateX(a);
    else if (axis == 2)
        r.rotateY(a);
    else
        r.rotateZ(a);
    return r;
}

// R(C)·R(B)·R(A) from the elementary rotations, the oracle of the Euler forms.
KtMatrix3 eulerOracle(const float* angles, const int* axes)
{
    // The first axis listed becomes the rightmost factor. With axes {2, 3, 1} and angles {a, b,
    // c}, m starts as Y(b), becomes Z(c)·Y(b) and ends as X(a)·Z(c)·Y(b).
    KtMatrix3 m = elementary(axes[0], angles[axes[0] - 1]);
    m = ReferenceProduct(elementary(axes[1], angles[axes[1] - 1]), m);
    return ReferenceProduct(elementary(axes[2], angles[axes[2] - 1]), m);
}

// Puts method 1 back after each test. TearDown also runs when an ASSERT has left the test body
// early, so a failure can't pass method 0 on to later tests.
class MethodRestore : public testing::Test {
protected:
    void TearDown() override { KtSetNearestEulerMethod(1); }
};

// A positive turn about X carries Y towards Z, one about Y carries Z towards X, and one about Z
// carries X towards Y. The sines settle the direction: a transposed matrix would give the same
// cosine but the opposite sine.
TEST(Rotation, ElementaryRotationsTurnTheAxesRightHanded)
{
    KtPoint out;
    elementary(1, 0.3f).transformVector(out, KtPoint(0, 1, 0));
    EXPECT_NEAR(out.y, std::cos(0.3), 1e-6);
    EXPECT_NEAR(out.z, std::sin(0.3), 1e-6);
    elementary(2, 0.3f).transformVector(out, KtPoint(0, 0, 1));
    EXPECT_NEAR(out.x, std::sin(0.3), 1e-6);
    elementary(3, 0.3f).transformVector(out, KtPoint(1, 0, 0));
    EXPECT_NEAR(out.y, std::sin(0.3), 1e-6);

    // With two angles zero, the Euler form has to reduce to the single X rotation.
    const float angles[3] = {0.3f, 0, 0};
    const int xyz[3] = {1, 2, 3};
    KtMatrix3 m;
    m.setFromEuler(angles, xyz);
    EXPECT_TRUE(m.isEqual(elementary(1, 0.3f)));
}

// Pre rotations are R·this, post rotations this·R, for both matrix sizes.
TEST(Rotation, PreAndPostRotationsEqualProducts)
{
    MathsRandom rnd(11);
    const float a = 0.7f;
    // (1, 2, -2) has length 3, so a third of it is a unit axis.
    const KtPoint axis = KtPoint(1, 2, -2) * (1.0f / 3.0f);
    for (int axisNo = 1; axisNo <= 3; ++axisNo) {
        const KtMatrix3 R = elementary(axisNo, a);
        // The zero translation keeps R4 a pure rotation, so the products below bring in no offset
        // of their own.
        const KtCoordSystem R4(R, KtPoint());
        const KtCoordSystem g = rnd.general();
        KtMatrix3 m3(g);
        KtCoordSystem pre = g, post = g;
        KtMatrix3 pre3 = m3, post3 = m3;
        // Each branch applies one turn to four separate copies, before and after, in both sizes,
        // so no result builds on another.
        if (axisNo == 1)
            pre.rotateX(a), post.postRotateX(a), pre3.rotateX(a), post3.postRotateX(a);
        else if (axisNo == 2)
            pre.rotateY(a), post.postRotateY(a), pre3.rotateY(a), post3.postRotateY(a);
        else
            pre.rotateZ(a), post.postRotateZ(a), pre3.rotateZ(a), post3.postRotateZ(a);
        KtCoordSystem wantPre = ReferenceProduct(R4, g);
        for (int c = 0; c < 4; ++c) // the translation row is left alone
            wantPre.m[12 + c] = g.m[12 + c];
        for (int r = 0; r < 3; ++r) // and so is column 3 of the rotation rows
            wantPre.m[4 * r + 3] = g.m[4 * r + 3];
        EXPECT_LT(MaxDifference(pre, wantPre), 1e-5f) << axisNo;
        EXPECT_LT(MaxDifference(post, ReferenceProduct(g, R4)), 1e-5f) << axisNo;
        EXPECT_LT(MaxDifference(pre3, ReferenceProduct(R, m3)), 1e-5f) << axisNo;
        EXPECT_LT(MaxDifference(post3, ReferenceProduct(m3, R)), 1e-5f) << axisNo;

        // The axis and matrix forms agree with the elementary ones.
        const KtPoint unit(axisNo == 1, axisNo == 2, axisNo == 3);
        KtCoordSystem byAxis = g, byMatrix = g, byPostAxis = g, byPostMatrix = g;
        byAxis.rotate(unit, a);
        byMatrix.rotate(R);
        byPostAxis.postRotate(unit, a);
        byPostMatrix.postRotate(R);
        // Column 3 is not put back here. The axis form of rotate is held to the full product in
        // that column, while rotateX and its siblings and the matrix form must keep g's values, as
        // wantPre demands.
        KtCoordSystem wantAxisPre = ReferenceProduct(R4, g);
        for (int c = 0; c < 4; ++c)
            wantAxisPre.m[12 + c] = g.m[12 + c];
        EXPECT_LT(MaxDifference(byAxis, wantAxisPre), 1e-5f);
        EXPECT_LT(MaxDifference(byMatrix, wantPre), 1e-5f);
        EXPECT_LT(MaxDifference(byPostAxis, ReferenceProduct(g, R4)), 1e-5f);
        KtCoordSystem wantPostMatrix = ReferenceProduct(g, R4);
        for (int r = 0; r < 4; ++r)
            wantPostMatrix.m[4 * r + 3] = g.m[4 * r + 3];
        EXPECT_LT(MaxDifference(byPostMatrix, wantPostMatrix), 1e-5f);
    }
    // An arbitrary axis: a point on the axis stays.
    KtCoordSystem c;
    // A turn about an axis through the origin fixes the points on that axis whatever the angle, so
    // this needs no reference matrix.
    c.rotate(axis, 1.1f);
    KtPoint out;
    c.transformPoint(out, axis);
    EXPECT_LT((out - axis).length(), 1e-6f);
}

// The angles run to 4 in both directions, past half a turn, so values outside the principal range
// are covered too.
TEST(Rotation, SetFromEulerMatchesTheElementaryProduct)
{
    MathsRandom rnd(12);
    for (const int* axes : kOrders)
        for (int n = 0; n < 50; ++n) {
            const float angles[3] = {rnd.uniform(-4, 4), rnd.uniform(-4, 4), rnd.uniform(-4, 4)};
            KtMatrix3 m;
            m.setFromEuler(angles, axes);
            EXPECT_LT(MaxDifference(m, eulerOracle(angles, axes)), 1e-6f);
        }
}

// Angles back from a matrix rebuild it, for every order, on random angles
// and with the middle angle near and at +-90 degrees.
TEST(Rotation, EulerAnglesRoundTripInEveryOrder)
{
    MathsRandom rnd(13);
    // Holds both poles, values closing in on them, and values on either side of 45 degrees
    // (0.7854), where sine and cosine change places as the larger one.
    const float nearGimbal[]
        = {1.5707964f, -1.5707964f, 1.5707f, -1.5707f, 1.5f, -1.5f, 1.56f, -1.56f, 0.80f, -0.80f, 0.78f, -0.78f};
    for (const int* axes : kOrders)
        for (int n = 0; n < 400; ++n) {
            float angles[3];
            for (float& a : angles)
                a = rnd.uniform(-kPi, kPi);
            // The second half of the runs overwrites the middle angle. The comparison counts as 0
            // or 1, so the jitter is added when n is a multiple of 3: n = 204 takes entry 0 with
            // jitter, n = 205 takes entry 1 exactly.
            if (n >= 200)
                angles[axes[1] - 1] = nearGimbal[n % 12] + rnd.uniform(-1e-3f, 1e-3f) * (n % 3 == 0);
            KtMatrix3 m;
            m.setFromEuler(angles, axes);
            float back[3];
            KtRotationToEuler(back, axes, m);
            KtMatrix3 rebuilt;
            rebuilt.setFromEuler(back, axes);
            ASSERT_TRUE(rebuilt.isEqual(m))
                << axes[0] << axes[1] << axes[2] << " " << angles[0] << " " << angles[1] << " " << angles[2];
            // Of the two solutions for a matrix, the one with the middle angle within a quarter
            // turn must come back.
            EXPECT_LE(std::fabs(back[axes[1] - 1]), kPi / 2 + 1e-6f);
        }
}

TEST(Rotation, ExactGimbalLockSplitsTheOuterAngle)
{
    KtMatrix3 m(0.0f);
    m.m[6] = 1; // last row (1, 0, 0)
    // The rows are now (0, 1, 0), (0, 0, 1), (1, 0, 0), an even permutation. Setting m[2] and m[4]
    // instead would give determinant -1, a reflection that no Euler angles can rebuild.
    m.m[1] = 1, m.m[5] = 1; // a rotation with that row
    ASSERT_NEAR(m.determinant(), 1, 1e-6);
    const int xyz[3] = {1, 2, 3};
    float a[3];
    KtRotationToEuler(a, xyz, m);
    EXPECT_FLOAT_EQ(a[1], kPi / 2);
    // With the middle angle at 90 degrees the two outer turns act about the same line, so the
    // matrix fixes just their sum. The expected answer gives each of them half.
    EXPECT_FLOAT_EQ(a[0], a[2]);
    KtMatrix3 rebuilt;
    rebuilt.setFromEuler(a, xyz);
    EXPECT_TRUE(rebuilt.isEqual(m));
}

TEST_F(MethodRestore, NearestEulerWorkedExamples)
{
    const int xyz[3] = {1, 2, 3};
    // In the first two rows the other solution, (a + pi, pi - b, c + pi), turns (0, 0.2, 0) into
    // (pi, 2.94, pi). Method 1 must take it because 2.94 lies next to the reference 3, although
    // both outer angles move about 3.04 away; method 0 must stay. In the last two rows both
    // methods add one turn: 0.1 becomes 6.38, close to 6.2.
    struct Case {
        int method;
        float reference[3], angles[3], want[3];
    } cases[] = {
        {1, {0.1f, 3, 0.1f}, {0, 0.2f, 0}, {kPi, kPi - 0.2f, kPi}},
        {0, {0.1f, 3, 0.1f}, {0, 0.2f, 0}, {0, 0.2f, 0}},
        {1, {6.2f, 0, 0}, {0.1f, 0, 0}, {0.1f + 2 * kPi, 0, 0}},
        {0, {6.2f, 0, 0}, {0.1f, 0, 0}, {0.1f + 2 * kPi, 0, 0}},
    };
    for (const Case& c : cases) {
        KtSetNearestEulerMethod(c.method);
        EXPECT_EQ(KtGetNearestEulerMethod(), c.method);
        float out[3];
        KtNearestEulerAngles(out, c.reference, c.angles, xyz);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.want[k], 1e-5) << c.method << " " << k;
    }
}

// Both methods recover angles that were shifted by whole turns or replaced
// by the other solution, and whatever they return rebuilds the matrix.
TEST_F(MethodRestore, NearestEulerRecoversTheReferenceSolution)
{
    MathsRandom rnd(14);
    for (int method : {1, 0}) {
        KtSetNearestEulerMethod(method);
        for (const int* axes : kOrders)
            for (int n = 0; n < 300; ++n) {
                float truth[3];
                for (float& a : truth)
                    a = rnd.uniform(-kPi, kPi);
                // The second half puts the middle angle between 1.45 and just short of 90 degrees,
                // with the sign alternating.
                const bool nearGimbal = n >= 150;
                if (nearGimbal)
                    truth[axes[1] - 1] = (n % 2 ? 1 : -1) * rnd.uniform(1.45f, 1.5707f);
                else
                    truth[axes[1] - 1] = rnd.uniform(-1.4f, 1.4f);
                float reference[3];
                // The reference is the truth with a little noise and -1, 0 or 1 whole turns, by n
                // % 3. For n = 2 each angle is shifted up by 2 pi, and the result must follow it
                // there.
                for (int k = 0; k < 3; ++k)
                    reference[k] = truth[k] + rnd.uniform(-0.05f, 0.05f) + 2 * kPi * float(n % 3 - 1);
                KtMatrix3 m;
                m.setFromEuler(truth, axes);
                float angles[3], out[3];
                KtRotationToEuler(angles, axes, m);
                KtNearestEulerAngles(out, reference, angles, axes);
                KtMatrix3 rebuilt;
                rebuilt.setFromEuler(out, axes);
                ASSERT_TRUE(rebuilt.isEqual(m)) << method;
                // Near the pole the outer angles can trade against each other with hardly a change
                // in the matrix, so single angles are compared just for the first half.
                if (!nearGimbal) {
                    for (int k = 0; k < 3; ++k)
                        ASSERT_NEAR(out[k], truth[k] + 2 * kPi * float(n % 3 - 1), 2e-3)
                            << method << " " << axes[0] << axes[1] << axes[2] << " k=" << k;
                }
            }
    }
}

TEST(Rotation, AngleHelpers)
{
    // KtUnwrapAngle takes the reference first and the angle second: 7 becomes 0.72 near 0, and 0
    // becomes 12.57 near 10, since 6.28 would be further away.
    EXPECT_FLOAT_EQ(KtUnwrapAngle(0, 7), 7 - 2 * kPi);
    EXPECT_FLOAT_EQ(KtUnwrapAngle(10, 0), 4 * kPi);
    EXPECT_FLOAT_EQ(KtUnwrapAngle(0, 1), 1);
    // Here the angle comes first and the reference second, the reverse of KtUnwrapAngle.
    EXPECT_NEAR(KtNearestEquivalentAngle(0.1f, 6.2f), 0.1f + 2 * kPi, 1e-6);
    EXPECT_NEAR(KtNearestEquivalentAngle(-20, 0), -20 + 6 * kPi, 1e-5);
    // A sine of 2 is clamped to 1. The second argument gives the side of the cosine: a negative
    // one selects pi - asin, so 0.5 gives 2.62 instead of 0.52.
    EXPECT_FLOAT_EQ(KtAngleFromSine(2, 1), kPi / 2);
    EXPECT_FLOAT_EQ(KtAngleFromSine(0.5f, -1), kPi - std::asin(0.5f));
    EXPECT_FLOAT_EQ(KtAngleFromSine(-0.5f, 1), -std::asin(0.5f));
    // The option outlives the test, so it must not be left at 7.
    KtSetRotationUnitOption(7);
    EXPECT_EQ(KtGetRotationUnitOption(), 7);
    KtSetRotationUnitOption(438);
}

// Angles from a motion file can be huge or infinite; unwrapping one must end.
TEST(Rotation, UnwrapOfHugeOrInfiniteAnglesFinishes)
{
    // At 1e30 one turn is far smaller than the gap between neighbouring floats, so subtracting
    // turns one by one would leave the value unchanged and loop forever.
    const float r = KtUnwrapAngle(0.5f, 1e30f);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_EQ(KtUnwrapAngle(0.5f, INFINITY), INFINITY);
    EXPECT_TRUE(std::isnan(KtUnwrapAngle(0.5f, NAN)));
    const float far = KtUnwrapAngle(0, 1000.0f);
    EXPECT_LE(std::fabs(far), kPi);
    // The result must also differ from 1000 by whole turns: 159 of them leave about 0.97.
    EXPECT_NEAR(std::remainder(double(far) - 1000.0, 2 * M_PI), 0, 1e-3);
}

TEST(Rotation, RestrictToAxisKeepsOneAxisRotation)
{
    // restrictToAxis counts axes from 0 but elementary from 1, hence the axis + 1.
    for (int axis = 0; axis < 3; ++axis)
        for (float a : {0.7f, -2.5f, 3.0f}) {
            const KtMatrix3 pure = elementary(axis + 1, a);
            KtMatrix3 m = pure;
            m.restrictToAxis(axis);
            EXPECT_TRUE(m.isEqual(pure)) << axis << " " << a;
            // A small extra tilt about another axis is removed.
            m = ReferenceProduct(pure, elementary((axis + 1) % 3 + 1, 0.05f));
            m.restrictToAxis(axis);
            // The tilt changes an entry by about 0.05, so a matrix left as it was would fail the
            // 0.01 limit.
            EXPECT_LT(MaxDifference(m, pure), 0.01f) << axis << " " << a;
            KtMatrix3 check = m;
            // The row and column of the kept axis must be exactly those of the identity, not
            // merely close.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    if (r == axis || c == axis) {
                        EXPECT_EQ(check(r, c), float(r == c)) << axis;
                    }
        }
}

TEST(Rotation, OrderCodesTextsAndAxes)
{
    const char* texts[6] = {"xyz", "yzx", "zxy", "xzy", "yxz", "zyx"};
    for (int o = 0; o < 6; ++o) {
        const KtArray<int> axes = KtRotationOrderAxes(KtEulerOrder(o));
        ASSERT_EQ(axes.count(), 3);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(axes[p], kOrders[o][p]);
        EXPECT_EQ(KtEulerOrderFromAxes(axes), o);
        EXPECT_STREQ(KtEulerOrderText(KtEulerOrder(o)).c_str(), texts[o]);
        KtEulerOrder parsed = KtEulerXYZ;
        EXPECT_TRUE(KtEulerOrderFromText(parsed, KtStr(texts[o])));
        EXPECT_EQ(parsed, o);
    }
    KtEulerOrder parsed = KtEulerXYZ;
    EXPECT_TRUE(KtEulerOrderFromText(parsed, KtStr("ZYX")));
    EXPECT_EQ(parsed, KtEulerZYX);
    for (const char* bad : {"xy", "xyzx", "", "abc"}) {
        // Starting from an order other than the first shows that a rejected text leaves the output
        // alone.
        parsed = KtEulerYXZ;
        EXPECT_FALSE(KtEulerOrderFromText(parsed, KtStr(bad))) << bad;
        EXPECT_EQ(parsed, KtEulerYXZ);
    }
    EXPECT_EQ(KtEulerOrderFromAxes(KtArray<int>(3, 1)), KtEulerZYX);
    // Code 6 is one past the last order and gives the null string.
    EXPECT_TRUE(KtEulerOrderText(KtEulerOrder(6)).isNull());
}

// Results are compared exactly, since the array and pointer forms must do the same arithmetic.
TEST_F(MethodRestore, ArrayFormsMatchPointerForms)
{
    MathsRandom rnd(15);
    for (int o = 0; o < 6; ++o) {
        const KtArray<int> axes = KtRotationOrderAxes(KtEulerOrder(o));
        KtArray<float> angles(3), reference(3);
        for (int k = 0; k < 3; ++k)
            angles[k] = rnd.uniform(-3, 3), reference[k] = rnd.uniform(-6, 6);
        KtMatrix3 a, b, c;
        a.setFromEuler(angles, axes);
        b.setFromEuler(angles.items(), axes.items());
        KtEulerToMatrix(c, angles.items(), axes);
        EXPECT_EQ(a, b);
        EXPECT_EQ(c, b);
        for (int method : {1, 0}) {
            KtSetNearestEulerMethod(method);
            KtArray<float> out;
            KtNearestEulerAngles(out, reference, angles, axes);
            float want[3];
            KtNearestEulerAngles(want, reference.items(), angles.items(), axes.items());
            // The array starts empty, so the call itself has to size it; this check must come
            // before the elements are read.
            ASSERT_EQ(out.count(), 3);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out[k], want[k]);
            KtNearestEulerSolution(out, reference, angles);
            KtNearestEulerSolution(want, reference.items(), angles.items());
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out[k], want[k]);
        }
    }
}

// Index 3 is one past the last axis. The death test runs in a child process, and the empty pattern
// accepts any output.
TEST(RotationDeathTest, RestrictToAxisRejectsOtherAxes)
{
    KtMatrix3 m;
    EXPECT_DEATH(m.restrictToAxis(3), "");
}

} // namespace
