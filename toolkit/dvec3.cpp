/*
 * Arithmetic on double-precision triples that the caller owns. Each function with an out argument
 * builds a complete temporary before assigning it, which is what lets out be one of the inputs,
 * and returns out so that calls can nest. Distance comes down to length, length to the squared
 * length, and normalizing is setting the length to 1.
 */
#include "toolkit/dvec3.h"

#include <cmath>
#include <cstdlib>
#include <new>

double KtDVec3SquaredLength(const KtDVec3& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

double KtDVec3Length(const KtDVec3& a) { return std::sqrt(KtDVec3SquaredLength(a)); }

double KtDVec3Distance(const KtDVec3& a, const KtDVec3& b)
{
    KtDVec3 d;
    return KtDVec3Length(KtDVec3Sub(a, b, d));
}

KtDVec3& KtDVec3Negate(KtDVec3& a)
{
    a = KtDVec3 {-a.x, -a.y, -a.z};
    return a;
}

KtDVec3& KtDVec3Add(const KtDVec3& a, const KtDVec3& b, KtDVec3& out)
{
    return out = KtDVec3 {a.x + b.x, a.y + b.y, a.z + b.z};
}

KtDVec3& KtDVec3Sub(const KtDVec3& a, const KtDVec3& b, KtDVec3& out)
{
    return out = KtDVec3 {a.x - b.x, a.y - b.y, a.z - b.z};
}

KtDVec3& KtDVec3Mul(const KtDVec3& a, const KtDVec3& b, KtDVec3& out)
{
    return out = KtDVec3 {a.x * b.x, a.y * b.y, a.z * b.z};
}

double KtDVec3Dot(const KtDVec3& a, const KtDVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

KtDVec3& KtDVec3Lerp(const KtDVec3& a, const KtDVec3& b, KtDVec3& out, double t)
{
    return out = KtDVec3 {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

KtDVec3& KtDVec3Cross(const KtDVec3& a, const KtDVec3& b, KtDVec3& out)
{
    return out = KtDVec3 {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

KtDVec3& KtDVec3Normalize(KtDVec3& a) { return KtDVec3SetLength(a, 1.0); }

KtDVec3& KtDVec3SetLength(KtDVec3& a, double length)
{
    const double l = KtDVec3Length(a);
    // Dividing by a zero length would give infinities or NaN. Otherwise (3, 0, 4) set to length 10
    // is scaled by 10 / 5 = 2 to (6, 0, 8).
    if (l != 0.0) {
        const double s = length / l;
        a = KtDVec3 {a.x * s, a.y * s, a.z * s};
    }
    return a;
}

KtDVec3* KtDVec3New(double x, double y, double z)
{
    void* block = std::malloc(sizeof(KtDVec3));
    if (!block)
        return nullptr;
    // Placement new builds the vector in malloc's memory, so free, not delete, must release it.
    return new (block) KtDVec3 {x, y, z};
}

KtDVec3* KtDVec3Duplicate(const KtDVec3& a) { return KtDVec3New(a.x, a.y, a.z); }

KtDVec3& KtDVec3Combine(const KtDVec3& a, const KtDVec3& b, KtDVec3& out, double sa, double sb)
{
    return out = KtDVec3 {sa * a.x + sb * b.x, sa * a.y + sb * b.y, sa * a.z + sb * b.z};
}
