/*
 * Checks the 3x3 and 4x4 matrix types and their point transforms against a reference product and
 * against cases worked by hand. Points are row vectors multiplied from the left, so the
 * translation sits in m[12] to m[14], and m[3], m[7], m[11] and m[15] form column 3, which is (0,
 * 0, 0, 1) in an affine matrix. Results are compared exactly where both sides do the same
 * arithmetic or small exact values are used, and within a tolerance where the steps differ and
 * round differently.
 */
#include "toolkit/coord_system.h"

#include "tests/toolkit/maths_helpers.h"
#include "toolkit/homogen_matrix.h"
#include "toolkit/matrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

namespace {

KtCoordSystem translation(float x, float y, float z)
{
    // Relies on the default constructor giving the identity, so the result is the elementary
    // translation matrix.
    KtCoordSystem t;
    t.setTranslation(KtPoint(x, y, z));
    return t;
}

TEST(CoordSystem, ProductMatchesReferenceAlsoWhenResultIsAnOperand)
{
    MathsRandom rnd(1);
    for (int n = 0; n < 100; ++n) {
        const KtCoordSystem a = rnd.general(), b = rnd.general();
        const KtCoordSystem want = ReferenceProduct(a, b);
        KtCoordSystem r;
        gMultiplyCoordSystems(r, a, b);
        EXPECT_LT(MaxDifference(r, want), 1e-5f);
        KtCoordSystem left = a, right = b;
        // The result is also an operand here and in the next call. A product written straight into
        // it would read elements it had already replaced; exact equality with r rules that out.
        KtMultiplyCoordSystems(left, left, b);
        KtMultiplyCoordSystems(right, a, right);
        EXPECT_EQ(left, r);
        EXPECT_EQ(right, r);
    }
}

TEST(CoordSystem, AffineMultiplyLeavesColumnThreeAndChainsInOrder)
{
    MathsRandom rnd(2);
    KtCoordSystem a = rnd.rigid();
    // Column 3 gets values no affine matrix has, in both operands, so a full 4x4 product would
    // visibly change it. multiply() takes such operands but computes only the other three columns.
    a.m[3] = 7, a.m[7] = 8, a.m[11] = 9, a.m[15] = 10;
    KtCoordSystem other = rnd.rigid();
    other.m[3] = 0.5f, other.m[7] = 0.25f, other.m[15] = 3;
    KtCoordSystem r = a;
    r.multiply(other);
    EXPECT_EQ(r.m[3], 7);
    EXPECT_EQ(r.m[7], 8);
    EXPECT_EQ(r.m[11], 9);
    EXPECT_EQ(r.m[15], 10);

    // For affine operands it is the full product: p·(A·B) = (p·A)·B.
    const KtCoordSystem A = rnd.rigid(), B = rnd.rigid();
    KtCoordSystem AB = A;
    AB.multiply(B);
    EXPECT_LT(MaxDifference(AB, ReferenceProduct(A, B)), 1e-5f);
    const KtPoint p(1.5f, -2, 0.25f);
    KtPoint viaProduct, viaSteps;
    AB.transformPoint(viaProduct, p);
    A.transformPoint(viaSteps, p);
    // The point is transformed in place, first by A and then by B, which matches A on the left in
    // the product.
    viaSteps.transform(B);
    EXPECT_NEAR(viaProduct.x, viaSteps.x, 1e-4);
    EXPECT_NEAR(viaProduct.y, viaSteps.y, 1e-4);
    EXPECT_NEAR(viaProduct.z, viaSteps.z, 1e-4);
}

TEST(CoordSystem, TransformPointUsesRowVectorsAndDividesByW)
{
    // Rotation of x onto y, then translation by (10, 20, 30).
    KtCoordSystem c;
    c.rotateZ(float(M_PI / 2));
    c.setTranslation(KtPoint(10, 20, 30));
    KtPoint out;
    // The quarter turn sends (1, 0, 0) to (0, 1, 0), and adding (10, 20, 30) gives (10, 21, 30).
    // Translating before turning would give another point.
    c.transformPoint(out, KtPoint(1, 0, 0));
    EXPECT_NEAR(out.x, 10, 1e-5);
    EXPECT_NEAR(out.y, 21, 1e-5);
    EXPECT_NEAR(out.z, 30, 1e-5);

    KtCoordSystem half;
    half.m[12] = 4;
    half.m[15] = 2;
    // x becomes 2 + 4 = 6 and w becomes 2, so the result is (6, 4, 6) / 2 = (3, 2, 3). Halving is
    // exact in binary, which allows the exact comparison.
    half.transformPoint(out, KtPoint(2, 4, 6));
    EXPECT_EQ(out, KtPoint(3, 2, 3));

    // The transposed forms are the row forms of the transpose.
    MathsRandom rnd(3);
    const KtCoordSystem g = rnd.general();
    KtCoordSystem gt;
    gt.setTranspose(g);
    const KtPoint p(0.3f, -0.7f, 1.1f);
    KtPoint a, b;
    g.transformPointTransposed(a, p);
    gt.transformPoint(b, p);
    EXPECT_EQ(a, b);
    const float v[4] = {0.3f, -0.7f, 1.1f, 2.0f};
    float h1[4], h2[4];
    g.transformHomogenTransposed(h1, v);
    gt.transformHomogen(h2, v);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h1[i], h2[i]);
    float inPlace[4] = {0.3f, -0.7f, 1.1f, 2.0f};
    // Source and destination are the same array, so the four inputs must be read before the first
    // output is stored.
    gt.transformHomogen(inPlace, inPlace);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(inPlace[i], h2[i]);
}

TEST(CoordSystem, TranslateAndPostTranslateWorkedExamples)
{
    KtCoordSystem c;
    // Swaps the first two rows. translateX(2) adds twice row 0, now (0, 1, 0, 0), to row 3 and so
    // moves along y: the shift happens before the matrix's own mapping.
    c.m[0] = 0, c.m[1] = 1, c.m[5] = 0, c.m[4] = 1;
    c.translateX(2);
    EXPECT_EQ(c.translation(), KtPoint(0, 2, 0));
    EXPECT_EQ(c.m[15], 1);

    MathsRandom rnd(4);
    KtCoordSystem affine = rnd.rigid();
    const KtCoordSystem before = affine;
    // The shift comes after the mapping and adds twice column 3 to column 0. In an affine matrix
    // that column is (0, 0, 0, 1), so m[12] alone changes.
    affine.postTranslateX(2);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(affine.m[i], before.m[i] + (i == 12 ? 2.0f : 0.0f)) << i;
}

// Each edit against the product with its elementary matrix, on general
// matrices so that column 3 takes part.
TEST(CoordSystem, EditsEqualProductsWithElementaryMatrices)
{
    MathsRandom rnd(5);
    const KtPoint t(0.5f, -1.25f, 2.0f), s(2.0f, -0.5f, 3.0f), p(1, 2, 3);
    const KtCoordSystem T = translation(t.x, t.y, t.z), Tneg = translation(-p.x, -p.y, -p.z),
                        Tpos = translation(p.x, p.y, p.z);
    KtCoordSystem S;
    S.m[0] = s.x, S.m[5] = s.y, S.m[10] = s.z;
    for (int n = 0; n < 20; ++n) {
        const KtCoordSystem m = rnd.general();
        struct Case {
            const char* name;
            std::function<void(KtCoordSystem&)> edit;
            KtCoordSystem want;
        };
        // What acts before the matrix stands on its left, what acts after it on its right. Hence
        // translate is T·m and postTranslate m·T, and centerAt is Tneg·m·Tpos: move p to the
        // origin, apply m, move back.
        const Case cases[] = {
            {"translate", [&](KtCoordSystem& c) { c.translate(t); }, ReferenceProduct(T, m)},
            {"translateXYZ", [&](KtCoordSystem& c) { c.translateX(t.x), c.translateY(t.y), c.translateZ(t.z); },
                ReferenceProduct(T, m)},
            {"postTranslate", [&](KtCoordSystem& c) { c.postTranslate(t); }, ReferenceProduct(m, T)},
            {"postTranslateXYZ",
                [&](KtCoordSystem& c) { c.postTranslateX(t.x), c.postTranslateY(t.y), c.postTranslateZ(t.z); },
                ReferenceProduct(m, T)},
            {"scaleRows", [&](KtCoordSystem& c) { c.scaleRows(s); }, ReferenceProduct(S, m)},
            {"scaleColumns", [&](KtCoordSystem& c) { c.scaleColumns(s); }, ReferenceProduct(m, S)},
            {"centerAt", [&](KtCoordSystem& c) { c.centerAt(p); }, ReferenceProduct(ReferenceProduct(Tneg, m), Tpos)},
        };
        for (const Case& k : cases) {
            // Each edit works in place, so it gets its own copy of m.
            KtCoordSystem c = m;
            k.edit(c);
            EXPECT_LT(MaxDifference(c, k.want), 1e-5f) << k.name;
        }
    }
}

TEST(CoordSystem, CenterAtKeepsTheCentreFixed)
{
    KtCoordSystem r;
    r.rotateY(0.8f);
    r.rotateX(-0.3f);
    const KtPoint p(3, -2, 5);
    // p goes to the origin, which a rotation leaves alone, and then back to p.
    r.centerAt(p);
    KtPoint out;
    r.transformPoint(out, p);
    EXPECT_NEAR(out.x, p.x, 1e-5);
    EXPECT_NEAR(out.y, p.y, 1e-5);
    EXPECT_NEAR(out.z, p.z, 1e-5);
}

TEST(CoordSystem, Tests)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KtMatrix3 a, b;
    // A difference of 0.0001 still counts as equal and 0.0002 does not, so the tolerance of
    // isEqual lies between them.
    b.m[1] = 0.0001f;
    EXPECT_TRUE(a.isEqual(b));
    b.m[1] = 0.0002f;
    EXPECT_FALSE(a.isEqual(b));
    b = a;
    // NaN compares unequal even to itself, so a matrix holding one equals nothing, itself
    // included.
    b.m[8] = nan;
    EXPECT_FALSE(b.isEqual(b));
    EXPECT_FALSE(b == b);
    EXPECT_FALSE(b.isValid());

    KtCoordSystem c;
    EXPECT_TRUE(c.isAffine());
    EXPECT_TRUE(c.hasUnitRows());
    // About 1e-7 below one, far inside the tolerance of isEqual, yet isAffine refuses it.
    c.m[15] = 0.9999999f;
    EXPECT_FALSE(c.isAffine());
    c.m[15] = 1;
    // m[1] lies outside column 3, so isAffine also rejects a NaN in the elements it does not
    // compare with fixed values.
    c.m[1] = nan;
    EXPECT_FALSE(c.isAffine());

    KtMatrix3 skew;
    // Row 0 becomes (1, 0.5, 0). Its dot product with row 1 is 0.5 and its length is above one, so
    // both row tests fail.
    skew.m[1] = 0.5f;
    EXPECT_FALSE(skew.hasOrthogonalRows());
    EXPECT_FALSE(skew.hasUnitRows());
    KtMatrix3 scaled(3.0f);
    EXPECT_TRUE(scaled.hasOrthogonalRows());
    EXPECT_TRUE(scaled.isRightHanded());
    // Flipping one axis turns the determinant from 27 to -27, which makes the rows left-handed.
    scaled.m[8] = -3;
    EXPECT_FALSE(scaled.isRightHanded());
}

TEST(CoordSystem, PartsAndConstruction)
{
    MathsRandom rnd(6);
    const KtMatrix3 r = rnd.rotation();
    const KtCoordSystem c(r, KtPoint(1, 2, 3));
    EXPECT_EQ(KtMatrix3(c), r);
    EXPECT_EQ(c.translation(), KtPoint(1, 2, 3));
    EXPECT_TRUE(c.isAffine());
    KtCoordSystem d = rnd.general();
    const KtCoordSystem before = d;
    KtSetRotation(d, r);
    KtMatrix3 back;
    KtGetRotation(d, back);
    EXPECT_EQ(back, r);
    // Column 3 and row 3, the elements outside the 3x3 part, must keep their values exactly.
    for (int i : {3, 7, 11, 12, 13, 14, 15})
        EXPECT_EQ(d.m[i], before.m[i]);
    EXPECT_EQ(gIdentityCoordSystem, KtCoordSystem(1.0f));
    EXPECT_EQ(gIdentityMatrix3, KtMatrix3(1.0f));
}

TEST(CoordSystem, TextForms)
{
    KtMatrix3 m(2.0f);
    std::ostringstream a;
    a << m;
    // The stream operator and print() have separate layouts. This one has an empty line before the
    // closing bracket and no newline after it, while the 4x4 form below ends in a newline.
    EXPECT_EQ(a.str(), "[\n  [ 2 0 0 ]\n  [ 0 2 0 ]\n  [ 0 0 2 ]\n\n]");
    std::ostringstream b;
    m.print(b);
    EXPECT_EQ(b.str(),
        "[\n[             2               0               0  ]\n [             0               2  "
        "             0  ]\n [             0               0               2  ]\n]");
    std::ostringstream h;
    h << KtHomogenMatrix(1);
    EXPECT_EQ(h.str(), "[\n  [ 0  0  0  0 ]\n  [ 0  0  0  0 ]\n  [ 0  0  0  0 ]\n  [ 0  0  0  0 ]\n]\n");
}

TEST(HomogenMatrix, KindsTransposeAndTransform)
{
    float v[16];
    // The argument selects a kind and is not a diagonal value as in KtMatrix3: 5 gives the
    // identity and 1 gives zeros. Indices divisible by 5 are the diagonal of a 4x4 matrix.
    KtHomogenMatrix(5).get(v);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(v[i], i % 5 == 0 ? 1.0f : 0.0f);
    KtHomogenMatrix(1).get(v);
    for (float e : v)
        EXPECT_EQ(e, 0.0f);

    float src[16];
    // Sixteen different values make a misplaced element show.
    for (int i = 0; i < 16; ++i)
        src[i] = float(i + 1);
    KtHomogenMatrix m;
    m.set(src);
    m.transposed().get(v);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(v[4 * r + c], src[4 * c + r]);

    // Row vector times matrix, as the 4x4 transform does.
    KtCoordSystem c;
    for (int i = 0; i < 16; ++i)
        c.m[i] = src[i];
    KtHomogenCoord p(1, -2, 3, 0.5f);
    const float pv[4] = {1, -2, 3, 0.5f};
    float want[4];
    c.transformHomogen(want, pv);
    // With this matrix x becomes 1 - 10 + 27 + 6.5 = 24.5. The result keeps its w, with no
    // division by it.
    p.transform(m);
    EXPECT_EQ(p.x, want[0]);
    EXPECT_EQ(p.y, want[1]);
    EXPECT_EQ(p.z, want[2]);
    EXPECT_EQ(p.w, want[3]);
}

} // namespace
