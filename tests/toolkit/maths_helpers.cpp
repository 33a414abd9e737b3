#include "tests/toolkit/maths_helpers.h"

#include "toolkit/quaternion.h"

#include <algorithm>
#include <cmath>

KtMatrix3 MathsRandom::rotation()
{
    KtQuaternion q(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
    const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    q = KtQuaternion(q.w / n, q.x / n, q.y / n, q.z / n);
    KtMatrix3 r;
    r.setFromQuaternion(q);
    return r;
}

KtCoordSystem MathsRandom::general()
{
    for (;;) {
        KtCoordSystem c;
        for (float& e : c.m)
            e = uniform(-1.0f, 1.0f);
        if (std::fabs(c.determinant()) > 0.05f)
            return c;
    }
}

namespace {

// I - 2·v·vᵀ/|v|², an orthogonal reflection.
KtCoordSystem householder(MathsRandom& rnd)
{
    float v[4], n = 0;
    for (float& e : v)
        e = rnd.uniform(-1, 1), n += e * e;
    KtCoordSystem h;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            h.m[4 * i + j] -= 2 * v[i] * v[j] / n;
    return h;
}

} // namespace

KtCoordSystem MathsRandom::illConditioned(float smallest)
{
    KtCoordSystem d;
    d.m[5] = uniform(smallest, 1), d.m[10] = uniform(smallest, 1), d.m[15] = smallest;
    const KtCoordSystem u = ReferenceProduct(householder(*this), householder(*this));
    const KtCoordSystem v = ReferenceProduct(householder(*this), householder(*this));
    return ReferenceProduct(ReferenceProduct(u, d), v);
}

KtCoordSystem MathsRandom::illConditionedAffine(float smallest)
{
    KtCoordSystem d;
    d.m[5] = uniform(smallest, 1), d.m[10] = smallest;
    KtCoordSystem m = ReferenceProduct(ReferenceProduct(KtCoordSystem(rotation(), KtPoint()), d),
                                       KtCoordSystem(rotation(), KtPoint()));
    m.setTranslation(point(1.0f));
    return m;
}

KtCoordSystem ReferenceProduct(const KtCoordSystem& a, const KtCoordSystem& b)
{
    KtCoordSystem r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += double(a.m[4 * i + k]) * b.m[4 * k + j];
            r.m[4 * i + j] = float(s);
        }
    return r;
}

KtMatrix3 ReferenceProduct(const KtMatrix3& a, const KtMatrix3& b)
{
    KtMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += double(a.m[3 * i + k]) * b.m[3 * k + j];
            r.m[3 * i + j] = float(s);
        }
    return r;
}

float MaxDifference(const KtCoordSystem& a, const KtCoordSystem& b)
{
    float d = 0;
    for (int i = 0; i < 16; ++i)
        d = std::max(d, std::fabs(a.m[i] - b.m[i]));
    return d;
}

float MaxDifference(const KtMatrix3& a, const KtMatrix3& b)
{
    float d = 0;
    for (int i = 0; i < 9; ++i)
        d = std::max(d, std::fabs(a.m[i] - b.m[i]));
    return d;
}
