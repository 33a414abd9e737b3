#pragma once

#include "toolkit/point.h"

#include <iosfwd>

class KtMatrix3;

// A 4x4 transform stored row by row. Points are rows that multiply from the
// left (p' = p·M): rows 0-2 are the images of the axes, elements 12-14 the
// translation, and the sixteen floats are the matrix OpenGL loads as is.
// A·B applies A first.
class KtCoordSystem {
public:
    float m[16];

    constexpr KtCoordSystem()
        : KtCoordSystem(1.0f)
    {
    }
    constexpr explicit KtCoordSystem(float d)
        : m {d, 0, 0, 0, 0, d, 0, 0, 0, 0, d, 0, 0, 0, 0, d}
    {
    }
    KtCoordSystem(const KtMatrix3& rotation, const KtPoint& translation);

    float& operator()(int r, int c) { return m[4 * r + c]; }
    float operator()(int r, int c) const { return m[4 * r + c]; }

    KtCoordSystem& setDiagonal(float d);
    void fillDiagonal(float d);
    void copy(const KtCoordSystem& o);
    void setSum(const KtCoordSystem& a, const KtCoordSystem& b);
    void setDifference(const KtCoordSystem& a, const KtCoordSystem& b);
    void setSum(const KtCoordSystem& src, float s);
    KtCoordSystem& operator*=(float s);

    // this := this·other for affine transforms; elements 3, 7, 11 and 15
    // are neither read nor written.
    void multiply(const KtCoordSystem& other);
    // out := p·M with the homogeneous divide (no test for w = 0).
    void transformPoint(KtPoint& out, const KtPoint& p) const;
    // out := M·(p, 1), the column-vector form.
    void transformPointTransposed(KtPoint& out, const KtPoint& p) const;
    // A direction through the upper 3x3 only: v·R, and v against its rows
    // (v·Rᵀ, the inverse of a pure rotation).
    KtPoint rotateVector(const KtPoint& v) const
    {
        return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
    }
    KtPoint rotateVectorTransposed(const KtPoint& v) const
    {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
    }
    void transformHomogen(float out[4], const float v[4]) const;
    void transformHomogenTransposed(float out[4], const float v[4]) const;

    void getRotation(KtMatrix3& r) const;
    void setRotation(const KtMatrix3& r);
    void getTranslation(KtPoint& t) const;
    KtPoint translation() const { return KtPoint(m[12], m[13], m[14]); }
    void setTranslation(const KtPoint& t);

    // Plain forms step before the transform (own axes): this := S·this.
    void translateX(float d);
    void translateY(float d);
    void translateZ(float d);
    void translate(float x, float y, float z);
    void translate(const KtPoint& t) { translate(t.x, t.y, t.z); }
    void scaleRows(float sx, float sy, float sz);
    void scaleRows(const KtPoint& s) { scaleRows(s.x, s.y, s.z); }
    // Post forms step after it (parent axes): this := this·S.
    void postTranslateX(float d);
    void postTranslateY(float d);
    void postTranslateZ(float d);
    void postTranslate(float x, float y, float z);
    void postTranslate(const KtPoint& t) { postTranslate(t.x, t.y, t.z); }
    void scaleColumns(float sx, float sy, float sz);
    void scaleColumns(const KtPoint& s) { scaleColumns(s.x, s.y, s.z); }
    // this := T(-p)·this·T(p): the same transform acting about p.
    void centerAt(const KtPoint& p);

    void transpose();
    void setTranspose(const KtCoordSystem& src);

    bool operator==(const KtCoordSystem& o) const;
    bool operator!=(const KtCoordSystem& o) const { return !(*this == o); }
    bool isEqual(const KtCoordSystem& o) const;
    bool isValid() const;
    bool isAffine() const;
    bool hasUnitRows() const;
    bool hasOrthogonalRows() const;
    void print(std::ostream& os) const;

    // Rotations before (own axes) and after (parent axes) the transform.
    void rotateX(float a);
    void rotateY(float a);
    void rotateZ(float a);
    void postRotateX(float a);
    void postRotateY(float a);
    void postRotateZ(float a);
    // About an axis that is used as given (not normalised).
    void rotate(const KtPoint& axis, float a);
    void postRotate(const KtPoint& axis, float a);
    void rotate(const KtMatrix3& r);
    void postRotate(const KtMatrix3& r);
    void getEulerAngles(float* angles, const int* axes) const;

    // Inverses; none tests for a singular matrix. Each source may be this.
    void setInverse(const KtCoordSystem& src);
    void invert();
    void setAdjoint();
    void setAffineInverse(const KtCoordSystem& src);
    void setRigidInverse(const KtCoordSystem& src);
    void invertRigid() { setRigidInverse(*this); }
    void setOrthogonalInverse(const KtCoordSystem& src);
    void invertOrthogonal() { setOrthogonalInverse(*this); }
    float determinant() const;
    float cofactor(int row, int column) const;
    void polarOrthonormalize();

    KtCoordSystem& setInterpolated(const KtCoordSystem& a, const KtCoordSystem& b, float t);
    KtCoordSystem& setInterpolated(const KtCoordSystem& m0, const KtCoordSystem& m1, const KtCoordSystem& m2, float t0,
        float t1, float t2, float t);
};

using KtMultiplyCoordSystemsFunc
    = void (*)(KtCoordSystem& result, const KtCoordSystem& left, const KtCoordSystem& right);

// result := left·right over all sixteen elements; result may be an operand.
void KtMultiplyCoordSystems(KtCoordSystem& result, const KtCoordSystem& left, const KtCoordSystem& right);

// Every general 4x4 product goes through this pointer.
extern KtMultiplyCoordSystemsFunc gMultiplyCoordSystems;
extern const KtCoordSystem gIdentityCoordSystem;

void KtGetRotation(const KtCoordSystem& c, KtMatrix3& r);
void KtSetRotation(KtCoordSystem& c, const KtMatrix3& r);
void KtCopyVector4(float* dst, const float* src);

// Determinant and signed cofactor of a 4x4 array, by expansion.
float KtDeterminant4(const float m[16]);
float KtCofactor4(const float m[16], int row, int column);

std::ostream& operator<<(std::ostream& os, const KtCoordSystem& c);
