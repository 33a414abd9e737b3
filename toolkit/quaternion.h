#pragma once

struct KtPoint;

// w is the scalar part; a rotation by a about the unit axis n is
// (cos(a/2), n·sin(a/2)).
struct KtQuaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    KtQuaternion() = default;
    KtQuaternion(float qw, float qx, float qy, float qz)
        : w(qw)
        , x(qx)
        , y(qy)
        , z(qz)
    {
    }
};

// out := a·b; out may be a or b.
void KtMultiplyQuaternions(KtQuaternion& out, const KtQuaternion& a, const KtQuaternion& b);
float KtQuaternionDot(const KtQuaternion& a, const KtQuaternion& b);
// Rotates v by the unit quaternion q, as v·M does for the matrix of q.
void KtRotateVectorByQuaternion(KtPoint& out, const KtPoint& v, const KtQuaternion& q);
// Spherical interpolation from a (t = 0) to b (t = 1); no sign correction,
// so a negative dot product follows the longer arc.
void KtSlerpQuaternions(KtQuaternion& out, const KtQuaternion& a, const KtQuaternion& b, float t);
