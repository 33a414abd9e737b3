/*
 * Does the arithmetic, products, tests, printing and inversion of 3x3 matrices, and offers two
 * ways to bring a drifted matrix back to a rotation. Where a result element depends on several
 * source elements, the results are built in locals first, so a source may also be the destination.
 * Other operations rely on this: the orthogonal inverse transposes in place, and the series method
 * multiplies a matrix into itself. The steps that normalise rows need rows of nonzero length.
 */
#include "toolkit/matrix3.h"

#include "toolkit/coord_system.h"
#include "toolkit/point.h"

#include <cmath>
#include <iomanip>
#include <ostream>

const KtMatrix3 gIdentityMatrix3(1.0f);

namespace {

// The tolerance is absolute, whatever the size of the values. A NaN on either side gives false,
// and so do two equal infinities, whose difference is NaN.
bool nearlyEqual(float a, float b) { return static_cast<double>(std::fabs(a - b)) <= 0.0001; }

float rowLength(const float* row) { return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]); }

} // namespace

KtMatrix3::KtMatrix3(const KtCoordSystem& c) { c.getRotation(*this); }

KtMatrix3& KtMatrix3::setDiagonal(float d)
{
    for (float& e : m)
        e = 0.0f;
    fillDiagonal(d);
    return *this;
}

void KtMatrix3::fillDiagonal(float d) { m[0] = m[4] = m[8] = d; }

void KtMatrix3::copy(const KtMatrix3& o) { *this = o; }

void KtMatrix3::setSum(const KtMatrix3& a, const KtMatrix3& b)
{
    for (int i = 0; i < 9; ++i)
        m[i] = a.m[i] + b.m[i];
}

void KtMatrix3::setDifference(const KtMatrix3& a, const KtMatrix3& b)
{
    for (int i = 0; i < 9; ++i)
        m[i] = a.m[i] - b.m[i];
}

void KtMatrix3::setSum(const KtMatrix3& src, float s)
{
    for (int i = 0; i < 9; ++i)
        m[i] = src.m[i] + s;
}

void KtMatrix3::setDifference(const KtMatrix3& src, float s)
{
    for (int i = 0; i < 9; ++i)
        m[i] = src.m[i] - s;
}

void KtMatrix3::setScaled(const KtMatrix3& src, float s)
{
    for (int i = 0; i < 9; ++i)
        m[i] = src.m[i] * s;
}

KtMatrix3& KtMatrix3::operator*=(float s)
{
    for (float& e : m)
        e *= s;
    return *this;
}

KtMatrix3& KtMatrix3::operator+=(const KtMatrix3& o)
{
    for (int i = 0; i < 9; ++i)
        m[i] += o.m[i];
    return *this;
}

void KtMatrix3::setProduct(const KtMatrix3& a, const KtMatrix3& b)
{
    // Each source element feeds three results, so writing straight into m would spoil the sums
    // still to come when a or b is this matrix.
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k)
                s += a.m[3 * i + k] * b.m[3 * k + j];
            r[3 * i + j] = s;
        }
    for (int i = 0; i < 9; ++i)
        m[i] = r[i];
}

void KtMatrix3::transformVector(KtPoint& out, const KtPoint& v) const
{
    // Row vector times matrix: (1, 0, 0) gives row 0. All three sums are finished before out is
    // written, so out may be v.
    const float x = v.x * m[0] + v.y * m[3] + v.z * m[6];
    const float y = v.x * m[1] + v.y * m[4] + v.z * m[7];
    const float z = v.x * m[2] + v.y * m[5] + v.z * m[8];
    out = KtPoint(x, y, z);
}

void KtMatrix3::transformVectorTransposed(KtPoint& out, const KtPoint& v) const
{
    // Dots v with each row, which is v times the transpose. For a pure rotation this undoes
    // transformVector.
    const float x = m[0] * v.x + m[1] * v.y + m[2] * v.z;
    const float y = m[3] * v.x + m[4] * v.y + m[5] * v.z;
    const float z = m[6] * v.x + m[7] * v.y + m[8] * v.z;
    out = KtPoint(x, y, z);
}

void KtMatrix3::scaleColumns(float sx, float sy, float sz)
{
    // Same as multiplying by a diagonal matrix on the right, so the scales act after this matrix.
    for (int r = 0; r < 3; ++r) {
        m[3 * r] *= sx;
        m[3 * r + 1] *= sy;
        m[3 * r + 2] *= sz;
    }
}

void KtMatrix3::transpose() { setTranspose(*this); }

void KtMatrix3::setTranspose(const KtMatrix3& src) { KtTransposeMatrix3(*this, src); }

void KtTransposeMatrix3(KtMatrix3& dst, const KtMatrix3& src)
{
    // The copy lets dst and src be the same matrix, which transpose() depends on.
    const KtMatrix3 s = src;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            dst.m[3 * r + c] = s.m[3 * c + r];
}

bool KtMatrix3::operator==(const KtMatrix3& o) const
{
    // Exact comparison, so a matrix holding a NaN differs even from itself; isEqual() is the one
    // with a tolerance.
    for (int i = 0; i < 9; ++i)
        if (!(m[i] == o.m[i]))
            return false;
    return true;
}

bool KtMatrix3::isEqual(const KtMatrix3& o) const
{
    for (int i = 0; i < 9; ++i)
        if (!nearlyEqual(m[i], o.m[i]))
            return false;
    return true;
}

bool KtMatrix3::isValid() const
{
    // Rejects NaN alone; an infinite element passes.
    for (float e : m)
        if (std::isnan(e))
            return false;
    return true;
}

bool KtMatrix3::hasUnitRows() const
{
    for (int r = 0; r < 3; ++r)
        if (!(std::fabs(rowLength(m + 3 * r) - 1.0f) < 0.0001f))
            return false;
    return true;
}

bool KtMatrix3::hasOrthogonalRows() const
{
    KtPoint rows[3];
    for (int r = 0; r < 3; ++r) {
        // Dividing by the length makes the dot products below cosines, so the limit bounds the
        // angle error whatever the scale of the rows. A zero row turns into NaN and the result is
        // false.
        const float l = rowLength(m + 3 * r);
        rows[r] = KtPoint(m[3 * r] / l, m[3 * r + 1] / l, m[3 * r + 2] / l);
    }
    return std::fabs(rows[0].dot(rows[1])) <= 0.0001f && std::fabs(rows[0].dot(rows[2])) <= 0.0001f
        && std::fabs(rows[1].dot(rows[2])) <= 0.0001f;
}

bool KtMatrix3::isRightHanded() const
{
    const KtPoint r0(m[0], m[1], m[2]), r1(m[3], m[4], m[5]), r2(m[6], m[7], m[8]);
    // This triple product has the sign of the determinant; a mirroring or a singular matrix gives
    // false.
    return r0.cross(r1).dot(r2) > 0.0f;
}

void KtMatrix3::print(std::ostream& os) const
{
    os << "[\n";
    for (int r = 0; r < 3; ++r) {
        if (r > 0)
            os << "\n ";
        os << "[";
        // The field width holds for one output item, so it is set again for each number.
        for (int c = 0; c < 3; ++c)
            os << std::setw(14) << m[3 * r + c] << "  ";
        os << "]" << std::flush;
    }
    os << "\n]" << std::flush;
}

std::ostream& operator<<(std::ostream& os, const KtMatrix3& mat)
{
    os << "[\n";
    for (int r = 0; r < 3; ++r) {
        os << "  [ ";
        for (int c = 0; c < 3; ++c)
            os << mat.m[3 * r + c] << " ";
        os << "]\n";
    }
    return os << "\n]";
}

float KtMatrix3::determinant() const
{
    // Expansion along the first row; the minus sign of the middle term is already folded into its
    // bracket.
    return (m[4] * m[8] - m[5] * m[7]) * m[0] + (m[5] * m[6] - m[8] * m[3]) * m[1] + (m[3] * m[7] - m[6] * m[4]) * m[2];
}

void KtInvertMatrix3(float out[9], const KtMatrix3& mat)
{
    const float* a = mat.m;
    const float det = mat.determinant();
    // Adjugate: element (i, j) is the cofactor of element (j, i).
    const float adj[9] = {
        a[4] * a[8] - a[5] * a[7],
        a[2] * a[7] - a[1] * a[8],
        a[1] * a[5] - a[2] * a[4],
        a[5] * a[6] - a[3] * a[8],
        a[0] * a[8] - a[2] * a[6],
        a[2] * a[3] - a[0] * a[5],
        a[3] * a[7] - a[4] * a[6],
        a[1] * a[6] - a[0] * a[7],
        a[0] * a[4] - a[1] * a[3],
    };
    // The determinant and the adjugate are complete by now, so out may be the matrix's own array.
    for (int i = 0; i < 9; ++i)
        out[i] = adj[i] / det;
}

void KtMatrix3::setOrthogonalInverse(const KtMatrix3& src)
{
    float l[3];
    // Needs rows at right angles, but each may have its own length. The matrix is then lengths
    // times rotation, and its inverse is the transposed rotation with column r divided by length
    // r: diag(2, 4, 5) is normalised to the identity and ends as diag(0.5, 0.25, 0.2).
    KtMatrix3 n = src;
    for (int r = 0; r < 3; ++r) {
        l[r] = rowLength(n.m + 3 * r);
        for (int c = 0; c < 3; ++c)
            n.m[3 * r + c] /= l[r];
    }
    n.transpose();
    n.scaleColumns(1.0f / l[0], 1.0f / l[1], 1.0f / l[2]);
    *this = n;
}

void KtMatrix3::invertOrthogonal() { setOrthogonalInverse(*this); }

void KtMatrix3::polarOrthonormalize()
{
    // Series of (1 + x)^(-1/2) after its leading 1; each term is the one before times
    // -(2k-1)/(2k), as in -0.5 * -3/4 = 0.375.
    static const float coefficients[9] = {
        -0.5f,
        0.375f,
        -0.3125f,
        0.2734375f,
        -0.24609375f,
        0.2255859375f,
        -0.20947265625f,
        0.196380615234375f,
        -0.1854705810546875f,
    };
    KtMatrix3 t;
    t.setTranspose(*this);
    KtMatrix3 x;
    x.setProduct(t, *this);
    // x is the transpose times the matrix, less the identity, so it is zero for an exact rotation.
    // The series needs it small: at a uniform stretch of 1.1, x is 0.21 on the diagonal and s
    // tends to 1/1.1, about 0.909, which cancels the stretch.
    x.setDifference(x, gIdentityMatrix3);
    // s starts at the identity as the constant term, and p holds the running power of x.
    KtMatrix3 s(1.0f), p(1.0f), term;
    for (float c : coefficients) {
        p.setProduct(p, x);
        term.setScaled(p, c);
        s += term;
    }
    setProduct(*this, s);
}

void KtMatrix3::orthonormalize()
{
    KtMatrix3 n = *this;
    for (int r = 0; r < 3; ++r) {
        const float l = rowLength(n.m + 3 * r);
        for (int c = 0; c < 3; ++c)
            n.m[3 * r + c] /= l;
    }
    // Scaling the columns disturbs the unit rows slightly again, so n is close to a rotation here
    // but not exact.
    for (int c = 0; c < 3; ++c) {
        const float l = std::sqrt(n.m[c] * n.m[c] + n.m[3 + c] * n.m[3 + c] + n.m[6 + c] * n.m[6 + c]);
        for (int r = 0; r < 3; ++r)
            n.m[3 * r + c] /= l;
    }
    // Average with the cofactor matrix, which equals a rotation itself.
    const KtMatrix3& N = n;
    // First-order skew cancels and a second-order error stays. If n is the identity with 0.02 at
    // (0,1) and (1,0), m[1] becomes (-0.02 + 0.02) / 2 = 0, and m[8] becomes (1 - 0.0004 + 1) / 2
    // = 0.9998.
    m[0] = (N(2, 2) * N(1, 1) - N(1, 2) * N(2, 1) + N(0, 0)) * 0.5f;
    m[1] = (N(1, 2) * N(2, 0) - N(1, 0) * N(2, 2) + N(0, 1)) * 0.5f;
    m[2] = (N(1, 0) * N(2, 1) - N(1, 1) * N(2, 0) + N(0, 2)) * 0.5f;
    m[3] = (N(2, 1) * N(0, 2) - N(2, 2) * N(0, 1) + N(1, 0)) * 0.5f;
    m[4] = (N(2, 2) * N(0, 0) - N(2, 0) * N(0, 2) + N(1, 1)) * 0.5f;
    m[5] = (N(2, 0) * N(0, 1) - N(2, 1) * N(0, 0) + N(1, 2)) * 0.5f;
    m[6] = (N(0, 1) * N(1, 2) - N(0, 2) * N(1, 1) + N(2, 0)) * 0.5f;
    m[7] = (N(0, 2) * N(1, 0) - N(1, 2) * N(0, 0) + N(2, 1)) * 0.5f;
    m[8] = (N(0, 0) * N(1, 1) - N(0, 1) * N(1, 0) + N(2, 2)) * 0.5f;
}
