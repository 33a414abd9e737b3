/*
 * Quaternion product, dot product, vector rotation and interpolation on plain floats. Nothing here
 * normalises its input: rotation and interpolation need unit quaternions, so callers must remove
 * the drift of repeated products.
 */
#include "toolkit/quaternion.h"

#include "toolkit/point.h"

#include <cmath>

void KtMultiplyQuaternions(KtQuaternion& out, const KtQuaternion& a, const KtQuaternion& b)
{
    const KtPoint va(a.x, a.y, a.z), vb(b.x, b.y, b.z);
    const KtPoint c = va.cross(vb);
    const float w = a.w * b.w - va.dot(vb);
    const float x = b.x * a.w + c.x + a.x * b.w;
    const float y = b.y * a.w + c.y + a.y * b.w;
    const float z = b.z * a.w + c.z + a.z * b.w;
    out = KtQuaternion(w, x, y, z);
}

float KtQuaternionDot(const KtQuaternion& a, const KtQuaternion& b)
{
    return (a.x * b.x + a.y * b.y + a.z * b.z) + a.w * b.w;
}

void KtRotateVectorByQuaternion(KtPoint& out, const KtPoint& v, const KtQuaternion& q)
{
    const KtPoint qv(q.x, q.y, q.z);
    // Expands q·v·q⁻¹ into two cross products, which is valid for a unit q only.
    const KtPoint t = qv.cross(v) * 2.0f;
    out = v + t * q.w + qv.cross(t);
}

void KtSlerpQuaternions(KtQuaternion& out, const KtQuaternion& a, const KtQuaternion& b, float t)
{
    const float d = KtQuaternionDot(a, b);
    const float s = std::sqrt(1.0f - d * d);
    const float w = std::acos(d);
    // The negated test also catches NaN, which sqrt gives when rounding pushes |d| above 1. Equal
    // or opposite inputs thus give a, without a division by 0.
    if (!(s > 0.0f)) {
        out = a;
        return;
    }
    const float ka = static_cast<float>(std::sin(static_cast<double>((1.0f - t) * w)) / s);
    const float kb = static_cast<float>(std::sin(static_cast<double>(t * w)) / s);
    out = KtQuaternion(ka * a.w + kb * b.w, ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z);
}
