/*
 * Multiplies matrices by their computed inverses and expects the identity. The four by four
 * routines are wrapped as Form entries and grouped by what their input must satisfy: merely
 * invertible, affine, with orthogonal rows, or rigid. Each group gets random input that meets its
 * condition, and expectInverse checks the product from both sides. Further tests cover three by
 * three matrices, results worked out by hand, and turning slightly disturbed rotations back into
 * proper ones.
 */
#include "toolkit/coord_system.h"

#include "tests/toolkit/maths_helpers.h"
#include "toolkit/matrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// The input is const and the result is returned by value, so forms that work in place do so on a
// copy and the caller can still multiply by the original. The name goes into the failure message.
struct Form {
    std::string name;
    std::function<KtCoordSystem(const KtCoordSystem&)> inverse;
};

const std::vector<Form>& generalForms()
{
    static const std::vector<Form> forms = {
        {"setInverse",
            [](const KtCoordSystem& m) {
                KtCoordSystem r;
                r.setInverse(m);
                return r;
            }},
        {"setInverse in place",
            [](const KtCoordSystem& m) {
                KtCoordSystem r = m;
                // Source and target are the same object, so writing an element before all reads of
                // it are done would spoil the result.
                r.setInverse(r);
                return r;
            }},
        {"invert",
            [](const KtCoordSystem& m) {
                KtCoordSystem r = m;
                r.invert();
                return r;
            }},
        {"setAdjoint / determinant",
            [](const KtCoordSystem& m) {
                KtCoordSystem r = m;
                r.setAdjoint();
                // The inverse is the adjoint divided by the determinant, which must come from m
                // because r already holds the adjoint.
                r *= 1.0f / m.determinant();
                return r;
            }},
        {"cofactors",
            [](const KtCoordSystem& m) {
                KtCoordSystem r;
                const float det = KtDeterminant4(m.m);
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        r.m[4 * i + j] = KtCofactor4(m.m, j, i) / det;
                return r;
            }},
    };
    return forms;
}

// These forms rely on the last column being 0, 0, 0, 1, so only the upper three by three block
// needs a true inversion.
const std::vector<Form>& affineForms()
{
    static const std::vector<Form> forms = {
        {"setAffineInverse",
            [](const KtCoordSystem& m) {
                KtCoordSystem r;
                r.setAffineInverse(m);
                return r;
            }},
        {"setAffineInverse in place",
            [](const KtCoordSystem& m) {
                KtCoordSystem r = m;
                r.setAffineInverse(r);
                return r;
            }},
    };
    return forms;
}

// The rows of the upper block must be at right angles but may have any length other than zero. The
// same forms therefore take rigid matrices too.
const std::vector<Form>& orthogonalForms()
{
    static const std::vector<Form> forms = {
        {"setOrthogonalInverse",
            [](const KtCoordSystem& m) {
                KtCoordSystem r;
                r.setOrthogonalInverse(m);
                return r;
            }},
        {"invertOrthogonal",
            [](const KtCoordSystem& m) {
                KtCoordSystem r = m;
                r.invertOrthogonal();
                return r;
            }},
    };
    return forms;
}

// These forms need unit rows as well as right angles, so that the transpose of the rotation block
// is its inverse; scaled input does not belong here.
const std::vector<Form>& rigidForms()
{
    static const std::vector<Form> forms = {
        {"setRigidInverse",
            [](const KtCoordSystem& m) {
                KtCoordSystem r;
                r.setRigidInverse(m);
                return r;
            }},
        {"invertRigid",
            [](const KtCoordSystem& m) {
                KtCoordSystem r = m;
                r.invertRigid();
                return r;
            }},
        {"setRigidInverse in place",
            [](const KtCoordSystem& m) {
                KtCoordSystem r = m;
                r.setRigidInverse(r);
                return r;
            }},
    };
    return forms;
}

// M·M⁻¹ = I within the matrix tolerance, and M⁻¹·M as well.
void expectInverse(const Form& form, const KtCoordSystem& m, const char* kind)
{
    const KtCoordSystem inv = form.inverse(m);
    KtCoordSystem p;
    gMultiplyCoordSystems(p, m, inv);
    EXPECT_TRUE(p.isEqual(gIdentityCoordSystem))
        << form.name << " on " << kind << ", error " << MaxDifference(p, gIdentityCoordSystem);
    // In exact arithmetic one side implies the other, but rounding errors differ between them,
    // most of all for nearly singular input.
    gMultiplyCoordSystems(p, inv, m);
    EXPECT_TRUE(p.isEqual(gIdentityCoordSystem))
        << form.name << " on " << kind << " (left), error " << MaxDifference(p, gIdentityCoordSystem);
}

KtCoordSystem scaledRigid(MathsRandom& rnd, float smallest)
{
    KtCoordSystem m = rnd.rigid();
    // Scaling rows changes their lengths but keeps them at right angles, which is what the
    // orthogonal forms require. The caller sets the middle factor, so that 0.01 makes the matrix
    // nearly singular.
    m.scaleRows(rnd.uniform(0.5f, 4), smallest, rnd.uniform(0.5f, 4));
    return m;
}

TEST(MatrixInverse, GeneralFormsOnRandomAndNearlySingularMatrices)
{
    MathsRandom rnd(31);
    for (int n = 0; n < 200; ++n) {
        // A smallest value of 0.01 beside a largest of 1 gives a condition number of 100, so
        // rounding errors may grow about a hundredfold and must still stay within the tolerance.
        const KtCoordSystem random = rnd.general(), singular = rnd.illConditioned(0.01f);
        for (const Form& f : generalForms()) {
            expectInverse(f, random, "random");
            expectInverse(f, singular, "nearly singular");
        }
    }
}

TEST(MatrixInverse, AffineFormsOnRandomAndNearlySingularMatrices)
{
    MathsRandom rnd(32);
    for (int n = 0; n < 200; ++n) {
        KtCoordSystem random;
        // general bounds only the four by four determinant. Once the last column is overwritten
        // below, the determinant is that of the upper block, so the block needs a bound of its
        // own.
        do
            random = rnd.general();
        while (std::fabs(KtMatrix3(random).determinant()) < 0.05f);
        random.m[3] = random.m[7] = random.m[11] = 0, random.m[15] = 1;
        const KtCoordSystem singular = rnd.illConditionedAffine(0.01f);
        for (const Form& f : affineForms()) {
            expectInverse(f, random, "random");
            expectInverse(f, singular, "nearly singular");
        }
    }
}

TEST(MatrixInverse, OrthogonalAndRigidForms)
{
    MathsRandom rnd(33);
    for (int n = 0; n < 200; ++n) {
        const KtCoordSystem rigid = rnd.rigid();
        for (const Form& f : rigidForms())
            expectInverse(f, rigid, "rigid");
        for (const Form& f : orthogonalForms()) {
            expectInverse(f, rigid, "rigid");
            expectInverse(f, scaledRigid(rnd, rnd.uniform(0.5f, 4)), "scaled");
            expectInverse(f, scaledRigid(rnd, 0.01f), "nearly singular");
        }
    }
}

TEST(MatrixInverse, ThreeByThreeForms)
{
    MathsRandom rnd(34);
    for (int n = 0; n < 200; ++n) {
        // Odd rounds take the upper block of a nearly singular matrix, even rounds that of an
        // ordinary random one.
        const KtMatrix3 general(n % 2 ? rnd.illConditionedAffine(0.01f) : rnd.general());
        KtMatrix3 inv;
        KtInvertMatrix3(inv.m, general);
        EXPECT_TRUE(ReferenceProduct(general, inv).isEqual(gIdentityMatrix3)) << n;
        // Adding a zero translation and a final 1 leaves the determinant unchanged, so the two
        // sizes can be compared.
        EXPECT_NEAR(general.determinant(), KtCoordSystem(general, KtPoint()).determinant(), 1e-5);

        KtMatrix3 scaled = rnd.rotation();
        KtMatrix3 diag(1.0f);
        diag.m[0] = rnd.uniform(0.01f, 4), diag.m[4] = rnd.uniform(0.01f, 4), diag.m[8] = rnd.uniform(0.01f, 4);
        // With the diagonal matrix on the left the rows are scaled and stay at right angles; on
        // the right it would scale the columns and break that.
        scaled = ReferenceProduct(diag, scaled);
        KtMatrix3 o, inPlace = scaled;
        o.setOrthogonalInverse(scaled);
        inPlace.invertOrthogonal();
        EXPECT_TRUE(ReferenceProduct(scaled, o).isEqual(gIdentityMatrix3)) << n;
        EXPECT_EQ(o, inPlace);
    }
    KtMatrix3 zeros(0.0f), out;
    // The determinant is zero, and the test expects this to show in the result itself, which
    // isValid rejects.
    KtInvertMatrix3(out.m, zeros);
    EXPECT_FALSE(out.isValid());
}

TEST(MatrixInverse, WorkedExamples)
{
    KtCoordSystem t;
    t.setTranslation(KtPoint(1, -2, 3));
    KtCoordSystem r;
    r.setRigidInverse(t);
    KtCoordSystem want;
    want.setTranslation(KtPoint(-1, 2, -3));
    EXPECT_EQ(r, want);

    KtCoordSystem s;
    s.m[0] = 2, s.m[5] = 4, s.m[10] = 8;
    s.setTranslation(KtPoint(1, 1, 1));
    // The inverse scales by 1/2, 1/4 and 1/8, and its translation is the old one scaled likewise
    // and negated: (1, 1, 1) becomes (-0.5, -0.25, -0.125).
    r.setOrthogonalInverse(s);
    want = KtCoordSystem();
    want.m[0] = 0.5f, want.m[5] = 0.25f, want.m[10] = 0.125f;
    want.setTranslation(KtPoint(-0.5f, -0.25f, -0.125f));
    EXPECT_TRUE(r.isEqual(want));

    KtCoordSystem d;
    d.m[0] = 2, d.m[5] = 3, d.m[10] = 4, d.m[15] = 5;
    // For a diagonal matrix each adjoint entry is the product of the other three: 3·4·5 = 60,
    // 2·4·5 = 40, 2·3·5 = 30 and 2·3·4 = 24.
    d.setAdjoint();
    want = KtCoordSystem();
    want.m[0] = 60, want.m[5] = 40, want.m[10] = 30, want.m[15] = 24;
    EXPECT_EQ(d, want);
    // The product is 1728000, below 2^24, so a float holds it exactly.
    EXPECT_EQ(KtDeterminant4(want.m), 60.0f * 40 * 30 * 24);
}

TEST(MatrixInverse, OrthonormalisationRestoresRotations)
{
    MathsRandom rnd(35);
    for (int n = 0; n < 100; ++n) {
        const KtMatrix3 rot = rnd.rotation();
        KtMatrix3 m = rot;
        // A uniform scale leaves the directions of the rows alone, so the nearest rotation is
        // still rot and must come back.
        m *= 1.0001f;
        m.polarOrthonormalize();
        for (int row = 0; row < 3; ++row) {
            const float len = KtPoint(m(row, 0), m(row, 1), m(row, 2)).length();
            EXPECT_NEAR(len, 1, 1e-6);
        }
        EXPECT_TRUE(m.isEqual(rot));

        // Small noise in every element: both methods give a rotation near it.
        KtMatrix3 noisy = rot;
        for (float& e : noisy.m)
            e += rnd.uniform(-0.01f, 0.01f);
        KtMatrix3 polar = noisy, averaged = noisy;
        polar.polarOrthonormalize();
        averaged.orthonormalize();
        for (const KtMatrix3* q : {&polar, &averaged}) {
            KtMatrix3 qt;
            qt.setTranspose(*q);
            // A product with the transpose equal to the identity means orthonormal rows. The polar
            // method is held to a tolerance a hundred times tighter than the other.
            EXPECT_LT(MaxDifference(ReferenceProduct(*q, qt), gIdentityMatrix3), q == &polar ? 1e-5f : 1e-3f);
            EXPECT_LT(MaxDifference(*q, rot), 0.03f);
            // A reflection would pass the orthogonality check as well, so handedness is tested
            // separately.
            EXPECT_TRUE(q->isRightHanded());
        }
    }
    KtCoordSystem c = rnd.rigid();
    const KtPoint t = c.translation();
    // These are the diagonal elements of the rotation part. Scaling them alone disturbs the rows,
    // while the translation must come through unchanged.
    for (int i : {0, 5, 10})
        c.m[i] *= 1.0001f;
    c.polarOrthonormalize();
    EXPECT_TRUE(c.hasUnitRows());
    EXPECT_EQ(c.translation(), t);
}

} // namespace
