/*
 * Builds, combines, applies and inverts 4x4 transforms held as sixteen floats in row order, with
 * points as rows multiplied from the left. Most steps act on the array in place; where a result
 * would overwrite elements still to be read, it is gathered in a local first, which lets source
 * and destination be one object. The inverses range from general cofactor forms to shortcuts that
 * assume an affine, rigid or orthogonal matrix, so the caller picks one by what is known of the
 * matrix. 3x3 work is handed to KtMatrix3 and copied back.
 */
#include "toolkit/coord_system.h"

#include "toolkit/matrix3.h"

#include <cmath>
#include <iomanip>
#include <ostream>

// The constexpr constructor makes this constant-initialised, so constructors of other static
// objects can already use it.
const KtCoordSystem gIdentityCoordSystem(1.0f);
KtMultiplyCoordSystemsFunc gMultiplyCoordSystems = KtMultiplyCoordSystems;

void KtMultiplyCoordSystems(KtCoordSystem& result, const KtCoordSystem& left, const KtCoordSystem& right)
{
    // The product is gathered here because result may be left or right, whose elements are read
    // until the last sum.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += left.m[4 * i + k] * right.m[4 * k + j];
            r[4 * i + j] = s;
        }
    for (int i = 0; i < 16; ++i)
        result.m[i] = r[i];
}

KtCoordSystem::KtCoordSystem(const KtMatrix3& rotation, const KtPoint& translation)
    : KtCoordSystem(1.0f)
{
    // The delegated constructor has already set column 3 to 0, 0, 0, 1, which neither setter
    // touches.
    setRotation(rotation);
    setTranslation(translation);
}

KtCoordSystem& KtCoordSystem::setDiagonal(float d)
{
    for (float& e : m)
        e = 0.0f;
    fillDiagonal(d);
    return *this;
}

// Writes the four diagonal elements only; setDiagonal clears the others first.
void KtCoordSystem::fillDiagonal(float d) { m[0] = m[5] = m[10] = m[15] = d; }

void KtCoordSystem::copy(const KtCoordSystem& o) { *this = o; }

void KtCoordSystem::setSum(const KtCoordSystem& a, const KtCoordSystem& b)
{
    for (int i = 0; i < 16; ++i)
        m[i] = a.m[i] + b.m[i];
}

void KtCoordSystem::setDifference(const KtCoordSystem& a, const KtCoordSystem& b)
{
    for (int i = 0; i < 16; ++i)
        m[i] = a.m[i] - b.m[i];
}

// Adds s to all sixteen elements, not just to the diagonal.
void KtCoordSystem::setSum(const KtCoordSystem& src, float s)
{
    for (int i = 0; i < 16; ++i)
        m[i] = src.m[i] + s;
}

// Element 15 is scaled too, so transformPoint, which divides by w, still gives the same points
// after a nonzero scale.
KtCoordSystem& KtCoordSystem::operator*=(float s)
{
    for (float& e : m)
        e *= s;
    return *this;
}

void KtCoordSystem::multiply(const KtCoordSystem& o)
{
    // Holds columns 0-2 of the four rows, so that o may be this object.
    float r[12];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = m[4 * i] * o.m[j] + m[4 * i + 1] * o.m[4 + j] + m[4 * i + 2] * o.m[8 + j];
    // The translation row takes o's translation as well, since element 15 counts as 1. With a
    // translation of 1 in x and an o that scales by 2 and moves by 5, the new x is 1 * 2 + 5 = 7.
    for (int j = 0; j < 3; ++j)
        r[9 + j] = m[12] * o.m[j] + m[13] * o.m[4 + j] + m[14] * o.m[8 + j] + o.m[12 + j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            m[4 * i + j] = r[3 * i + j];
}

// out is assigned after all four sums, so it may be p; KtPoint::transform relies on this. For an
// affine matrix w is 1 and the divide changes nothing.
void KtCoordSystem::transformPoint(KtPoint& out, const KtPoint& p) const
{
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    const float x = (p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]) / w;
    const float y = (p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]) / w;
    const float z = (p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]) / w;
    out = KtPoint(x, y, z);
}

// Here the translation elements enter w instead of the sums: an identity with translation (1, 0,
// 0) takes (1, 0, 0) to x = 1 / 2.
void KtCoordSystem::transformPointTransposed(KtPoint& out, const KtPoint& p) const
{
    const float w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
    const float x = (m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3]) / w;
    const float y = (m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7]) / w;
    const float z = (m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]) / w;
    out = KtPoint(x, y, z);
}

// No divide by w is made; the caller gets all four components. The local array allows out and v to
// be the same.
void KtCoordSystem::transformHomogen(float out[4], const float v[4]) const
{
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = v[0] * m[i] + v[1] * m[4 + i] + v[2] * m[8 + i] + v[3] * m[12 + i];
    KtCopyVector4(out, r);
}

void KtCoordSystem::transformHomogenTransposed(float out[4], const float v[4]) const
{
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = m[4 * i] * v[0] + m[4 * i + 1] * v[1] + m[4 * i + 2] * v[2] + m[4 * i + 3] * v[3];
    KtCopyVector4(out, r);
}

void KtCopyVector4(float* dst, const float* src)
{
    for (int i = 0; i < 4; ++i)
        dst[i] = src[i];
}

void KtPoint::transform(const KtCoordSystem& c) { c.transformPoint(*this, *this); }

void KtPoint::transform(const KtMatrix3& r) { r.transformVector(*this, *this); }

void KtPoint::transformTransposed(const KtCoordSystem& c) { c.transformPointTransposed(*this, *this); }

void KtPoint::transformTransposed(const KtMatrix3& r) { r.transformVectorTransposed(*this, *this); }

void KtCoordSystem::getRotation(KtMatrix3& r) const
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[3 * i + j] = m[4 * i + j];
}

void KtCoordSystem::setRotation(const KtMatrix3& r)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[4 * i + j] = r.m[3 * i + j];
}

void KtGetRotation(const KtCoordSystem& c, KtMatrix3& r) { c.getRotation(r); }

void KtSetRotation(KtCoordSystem& c, const KtMatrix3& r) { c.setRotation(r); }

void KtCoordSystem::getTranslation(KtPoint& t) const { t = translation(); }

void KtCoordSystem::setTranslation(const KtPoint& t)
{
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
}

void KtCoordSystem::translateX(float d) { translate(d, 0.0f, 0.0f); }

void KtCoordSystem::translateY(float d) { translate(0.0f, d, 0.0f); }

void KtCoordSystem::translateZ(float d) { translate(0.0f, 0.0f, d); }

// Multiplying by a translation from the left changes row 3 alone, by x, y and z times rows 0-2. If
// row 0 is (2, 0, 0, 0), a step of 1 in x moves the translation by 2.
void KtCoordSystem::translate(float x, float y, float z)
{
    for (int j = 0; j < 4; ++j)
        m[12 + j] += x * m[j] + y * m[4 + j] + z * m[8 + j];
}

void KtCoordSystem::postTranslateX(float d) { postTranslate(d, 0.0f, 0.0f); }

void KtCoordSystem::postTranslateY(float d) { postTranslate(0.0f, d, 0.0f); }

void KtCoordSystem::postTranslateZ(float d) { postTranslate(0.0f, 0.0f, d); }

void KtCoordSystem::postTranslate(float x, float y, float z)
{
    for (int i = 0; i < 4; ++i) {
        // In an affine matrix w is 0 for rows 0-2 and 1 for row 3, so the step is simply added to
        // the translation; other values of column 3 spread it over the rows.
        const float w = m[4 * i + 3];
        m[4 * i] += w * x;
        m[4 * i + 1] += w * y;
        m[4 * i + 2] += w * z;
    }
}

// Row 3 is left alone, so the translation keeps its size; scaleColumns scales it too. With sx = 2
// a translation of 3 in x stays 3 here and becomes 6 there.
void KtCoordSystem::scaleRows(float sx, float sy, float sz)
{
    const float s[3] = {sx, sy, sz};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m[4 * i + j] *= s[i];
}

void KtCoordSystem::scaleColumns(float sx, float sy, float sz)
{
    for (int i = 0; i < 4; ++i) {
        m[4 * i] *= sx;
        m[4 * i + 1] *= sy;
        m[4 * i + 2] *= sz;
    }
}

// A point q goes to (q - p)·M + p, so p itself stays fixed when M has no translation.
void KtCoordSystem::centerAt(const KtPoint& p)
{
    translate(-p);
    postTranslate(p);
}

void KtCoordSystem::transpose() { setTranspose(*this); }

void KtCoordSystem::setTranspose(const KtCoordSystem& src)
{
    // The copy is needed because transpose() passes this object as its own source.
    const KtCoordSystem s = src;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[4 * r + c] = s.m[4 * c + r];
}

// A NaN element makes the matrix unequal even to itself.
bool KtCoordSystem::operator==(const KtCoordSystem& o) const
{
    for (int i = 0; i < 16; ++i)
        if (!(m[i] == o.m[i]))
            return false;
    return true;
}

bool KtCoordSystem::isEqual(const KtCoordSystem& o) const
{
    // The negated test counts a NaN difference as unequal. The tolerance is absolute and the same
    // for axes and translation, however large the elements are.
    for (int i = 0; i < 16; ++i)
        if (!(static_cast<double>(std::fabs(m[i] - o.m[i])) <= 0.0001))
            return false;
    return true;
}

// Rejects NaN only; infinite elements pass.
bool KtCoordSystem::isValid() const
{
    for (float e : m)
        if (std::isnan(e))
            return false;
    return true;
}

bool KtCoordSystem::isAffine() const
{
    return isValid() && m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
}

bool KtCoordSystem::hasUnitRows() const
{
    // Column 3 is compared exactly, without a tolerance, before the row lengths are looked at.
    if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f)
        return false;
    return KtMatrix3(*this).hasUnitRows();
}

bool KtCoordSystem::hasOrthogonalRows() const { return KtMatrix3(*this).hasOrthogonalRows(); }

void KtCoordSystem::print(std::ostream& os) const
{
    os << "[\n";
    for (int r = 0; r < 4; ++r) {
        if (r > 0)
            os << "\n ";
        os << "[";
        // A width holds for one number only, so it is set again for each element.
        for (int c = 0; c < 4; ++c)
            os << std::setw(14) << m[4 * r + c] << "  ";
        os << "]" << std::flush;
    }
    os << "\n]" << std::flush;
}

std::ostream& operator<<(std::ostream& os, const KtCoordSystem& c)
{
    os << "[\n";
    for (int r = 0; r < 4; ++r) {
        os << "  [ ";
        for (int k = 0; k < 4; ++k)
            os << c.m[4 * r + k] << " ";
        os << "]\n";
    }
    return os << "\n]";
}

// ---- Determinants, cofactors and inverses ----

namespace {

// Declared ahead because the determinant and the cofactor call each other, with n one smaller on
// each round until it is 1.
float expansionDeterminant(const float* a, const int* rows, const int* cols, int n);

// r and c are positions in the lists rows and cols, not indices into a. For r = 0, c = 1 and n = 4
// with full lists, the minor uses rows 1, 2, 3 and columns 0, 2, 3, and the odd sum flips its
// sign.
float expansionCofactor(const float* a, const int* rows, const int* cols, int r, int c, int n)
{
    int minorRows[4], minorCols[4];
    for (int i = 0, k = 0; i < n; ++i)
        if (i != r)
            minorRows[k++] = rows[i];
    for (int i = 0, k = 0; i < n; ++i)
        if (i != c)
            minorCols[k++] = cols[i];
    const float d = expansionDeterminant(a, minorRows, minorCols, n - 1);
    return (r + c) % 2 ? -d : d;
}

// Expands along the first listed row. A 4x4 matrix takes 4 * 3 * 2 = 24 calls at n = 1, with no
// minor kept for reuse.
float expansionDeterminant(const float* a, const int* rows, const int* cols, int n)
{
    if (n == 1)
        return a[4 * rows[0] + cols[0]];
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += a[4 * rows[0] + cols[i]] * expansionCofactor(a, rows, cols, 0, i, n);
    return sum;
}

const int kAll[4] = {0, 1, 2, 3};

} // namespace

float KtDeterminant4(const float m[16]) { return expansionDeterminant(m, kAll, kAll, 4); }

float KtCofactor4(const float m[16], int row, int column) { return expansionCofactor(m, kAll, kAll, row, column, 4); }

float KtCoordSystem::determinant() const { return KtDeterminant4(m); }

float KtCoordSystem::cofactor(int row, int column) const { return KtCofactor4(m, row, column); }

void KtCoordSystem::invert()
{
    const float det = determinant();
    // Cofactors of the transpose, divided by the determinant, are the inverse. They are gathered
    // in r because each cofactor reads m, which must stay unchanged until the last one. A zero
    // determinant gives infinities or NaN.
    transpose();
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = cofactor(i, j) / det;
    for (int i = 0; i < 16; ++i)
        m[i] = r[i];
}

// The same steps as invert() without the division, so it also works for a singular matrix. A
// diagonal of 2 gives a diagonal of 8, which is the determinant 16 times 1/2.
void KtCoordSystem::setAdjoint()
{
    transpose();
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = cofactor(i, j);
    for (int i = 0; i < 16; ++i)
        m[i] = r[i];
}

void KtCoordSystem::setInverse(const KtCoordSystem& src)
{
    // All elements are read into locals before m is written, since src may be this object.
    const float s00 = src.m[0], s01 = src.m[1], s02 = src.m[2], s03 = src.m[3];
    const float s10 = src.m[4], s11 = src.m[5], s12 = src.m[6], s13 = src.m[7];
    const float s20 = src.m[8], s21 = src.m[9], s22 = src.m[10], s23 = src.m[11];
    const float s30 = src.m[12], s31 = src.m[13], s32 = src.m[14], s33 = src.m[15];

    const float A = s22 * s33 - s23 * s32, B = s21 * s33 - s23 * s31, C = s21 * s32 - s22 * s31;
    const float D = s00 * s11 - s01 * s10, E = s00 * s12 - s02 * s10, F = s00 * s13 - s03 * s10;
    const float G = s01 * s12 - s02 * s11, H = s20 * s33 - s23 * s30, I = s01 * s13 - s03 * s11;
    const float J = s20 * s32 - s22 * s30, K = s02 * s13 - s03 * s12, L = s20 * s31 - s21 * s30;
    const float det = D * A - E * B + F * C + G * H - I * J + K * L;

    m[0] = (s11 * A - s12 * B + s13 * C) / det;
    m[1] = (s02 * B - s01 * A - s03 * C) / det;
    m[2] = (s31 * K - s32 * I + s33 * G) / det;
    m[3] = (s22 * I - s21 * K - s23 * G) / det;
    m[4] = (-s10 * A + s12 * H - s13 * J) / det;
    m[5] = (s00 * A - s02 * H + s03 * J) / det;
    m[6] = (-s30 * K + s32 * F - s33 * E) / det;
    m[7] = (s20 * K - s22 * F + s23 * E) / det;
    m[8] = (s10 * B - s11 * H + s13 * L) / det;
    m[9] = (s01 * H - s00 * B - s03 * L) / det;
    m[10] = (s30 * I - s31 * F + s33 * D) / det;
    m[11] = (s21 * F - s20 * I - s23 * D) / det;
    m[12] = (-s10 * C + s11 * J - s12 * L) / det;
    m[13] = (s00 * C - s01 * J + s02 * L) / det;
    m[14] = (-s30 * G + s31 * E - s32 * D) / det;
    m[15] = (s20 * G - s21 * E + s22 * D) / det;
}

// From p' = p·R + t follows p = p'·R⁻¹ - t·R⁻¹, hence the negated translation. Column 3 of the
// result is always 0, 0, 0, 1.
void KtCoordSystem::setAffineInverse(const KtCoordSystem& src)
{
    const KtMatrix3 r(src);
    const KtPoint t = src.translation();
    KtMatrix3 inv;
    KtInvertMatrix3(inv.m, r);
    KtPoint it;
    inv.transformVector(it, t);
    *this = KtCoordSystem(inv, -it);
}

// Transposing inverts the 3x3 part only if its rows are orthogonal and of unit length; a scale of
// 2 would stay 2.
void KtCoordSystem::setRigidInverse(const KtCoordSystem& src)
{
    const KtCoordSystem s = src;
    const KtPoint t = s.translation();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[4 * r + c] = s.m[4 * c + r];
    for (int i = 0; i < 3; ++i)
        m[12 + i] = -(t.x * s.m[4 * i] + t.y * s.m[4 * i + 1] + t.z * s.m[4 * i + 2]);
    m[3] = m[7] = m[11] = 0.0f;
    m[15] = 1.0f;
}

// Takes orthogonal rows of any nonzero length. The lengths are divided out, the rigid rest is
// inverted, and the reciprocal lengths then scale the columns, translation included. A scale of 2
// with a translation of 6 in x becomes a scale of 0.5 with -6 * 0.5 = -3.
void KtCoordSystem::setOrthogonalInverse(const KtCoordSystem& src)
{
    float l[3];
    KtCoordSystem n = src;
    for (int r = 0; r < 3; ++r) {
        float* row = n.m + 4 * r;
        l[r] = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        for (int c = 0; c < 3; ++c)
            row[c] /= l[r];
    }
    n.invertRigid();
    n.scaleColumns(1.0f / l[0], 1.0f / l[1], 1.0f / l[2]);
    *this = n;
}

// Replaces the 3x3 part only; the translation and column 3 stay as they are.
void KtCoordSystem::polarOrthonormalize()
{
    KtMatrix3 r(*this);
    r.polarOrthonormalize();
    setRotation(r);
}
