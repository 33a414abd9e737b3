#pragma once

#include <iosfwd>

class KtCoordSystem;
struct KtPoint;
struct KtQuaternion;
template <class T> class KtArray;

// A 3x3 rotation or linear map stored row by row; vectors are rows that
// multiply from the left (v' = v·M), so the rows are the images of the axes.
class KtMatrix3 {
public:
    float m[9];

    constexpr KtMatrix3()
        : KtMatrix3(1.0f)
    {
    }
    constexpr explicit KtMatrix3(float d)
        : m {d, 0, 0, 0, d, 0, 0, 0, d}
    {
    }
    explicit KtMatrix3(const KtCoordSystem& c);

    float& operator()(int r, int c) { return m[3 * r + c]; }
    float operator()(int r, int c) const { return m[3 * r + c]; }

    KtMatrix3& setDiagonal(float d);
    void fillDiagonal(float d);
    void copy(const KtMatrix3& o);
    void setSum(const KtMatrix3& a, const KtMatrix3& b);
    void setDifference(const KtMatrix3& a, const KtMatrix3& b);
    void setSum(const KtMatrix3& src, float s);
    void setDifference(const KtMatrix3& src, float s);
    void setScaled(const KtMatrix3& src, float s);
    KtMatrix3& operator*=(float s);
    KtMatrix3& operator+=(const KtMatrix3& o);

    // this := a·b (a applies first); a or b may be this.
    void setProduct(const KtMatrix3& a, const KtMatrix3& b);
    void transformVector(KtPoint& out, const KtPoint& v) const;
    void transformVectorTransposed(KtPoint& out, const KtPoint& v) const;
    void scaleColumns(float sx, float sy, float sz);

    void transpose();
    void setTranspose(const KtMatrix3& src);

    bool operator==(const KtMatrix3& o) const;
    bool operator!=(const KtMatrix3& o) const { return !(*this == o); }
    bool isEqual(const KtMatrix3& o) const;
    bool isValid() const;
    bool hasUnitRows() const;
    bool hasOrthogonalRows() const;
    bool isRightHanded() const;
    void print(std::ostream& os) const;

    // Rotations: the plain forms act before the matrix (this := R·this, own
    // axes), the post forms after it (this := this·R, parent axes).
    void rotateX(float a);
    void rotateY(float a);
    void rotateZ(float a);
    void postRotateX(float a);
    void postRotateY(float a);
    void postRotateZ(float a);

    // Angles are indexed by axis (x, y, z); axes is a sequence of three axis
    // numbers 1..3, and the result is R(axes[2])·R(axes[1])·R(axes[0]).
    void setFromEuler(const float* angles, const int* axes);
    void setFromEuler(const KtArray<float>& angles, const KtArray<int>& axes);
    void getEulerAngles(float* angles, const int* axes) const;
    // Keeps only the rotation about one coordinate axis (0, 1 or 2).
    void restrictToAxis(int axis);

    void getQuaternion(KtQuaternion& q) const;
    void setFromQuaternion(const KtQuaternion& q);
    // Axis times angle, the angle in (-pi, pi].
    void getRotationVector(KtPoint& v) const;
    void setFromRotationVector(const KtPoint& v);

    float determinant() const;
    void setOrthogonalInverse(const KtMatrix3& src);
    void invertOrthogonal();
    // Nearest rotation by a series; only for matrices close to a rotation.
    void polarOrthonormalize();
    // Nearest rotation by averaging with the cofactor matrix.
    void orthonormalize();

    // Rotation at t along the constant-speed path from r0 (t = 0) to r1.
    KtMatrix3& setInterpolated(const KtMatrix3& r0, const KtMatrix3& r1, float t);
    // Rotation at t through three keys at times t0, t1, t2.
    KtMatrix3& setInterpolated(
        const KtMatrix3& r0, const KtMatrix3& r1, const KtMatrix3& r2, float t0, float t1, float t2, float t);
};

extern const KtMatrix3 gIdentityMatrix3;

void KtTransposeMatrix3(KtMatrix3& dst, const KtMatrix3& src);
// General inverse by the adjugate; a singular matrix gives non-finite values.
void KtInvertMatrix3(float out[9], const KtMatrix3& m);

std::ostream& operator<<(std::ostream& os, const KtMatrix3& m);
