/*
 * Produces the random matrices for the maths tests, and the double precision product and largest
 * difference used to judge results. Matrices of a chosen condition are a diagonal matrix between
 * orthogonal factors, multiplied by ReferenceProduct and not by the float product routines. The
 * draws share one engine, so adding a call changes the values that follow.
 */
#include "tests/toolkit/maths_helpers.h"

#include "toolkit/quaternion.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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
        // A determinant close to zero would magnify rounding in an inverse, so such a matrix is
        // drawn again.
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
    // This starts as the identity, so the loop only has to subtract. With v = (1, 0, 0, 0) just
    // m[0] changes, from 1 to 1 - 2 = -1.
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
    KtCoordSystem m = ReferenceProduct(
        ReferenceProduct(KtCoordSystem(rotation(), KtPoint()), d), KtCoordSystem(rotation(), KtPoint()));
    // Set after the products, so that the second rotation does not turn the translation.
    m.setTranslation(point(1.0f));
    return m;
}

namespace {

// The product of two row-major n x n matrices, summed in double precision.
template <class M> M referenceProduct(const M& a, const M& b, int n)
{
    M r;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            // Widening one factor makes the multiplication and the sum run in double; the result
            // is rounded to float once, at the end.
            for (int k = 0; k < n; ++k)
                s += double(a.m[n * i + k]) * b.m[n * k + j];
            r.m[n * i + j] = float(s);
        }
    return r;
}

template <class M> float maxDifference(const M& a, const M& b)
{
    float d = 0;
    for (size_t i = 0; i < std::size(a.m); ++i)
        d = std::max(d, std::fabs(a.m[i] - b.m[i]));
    return d;
}

} // namespace

KtCoordSystem ReferenceProduct(const KtCoordSystem& a, const KtCoordSystem& b) { return referenceProduct(a, b, 4); }

KtMatrix3 ReferenceProduct(const KtMatrix3& a, const KtMatrix3& b) { return referenceProduct(a, b, 3); }

float MaxDifference(const KtCoordSystem& a, const KtCoordSystem& b) { return maxDifference(a, b); }

float MaxDifference(const KtMatrix3& a, const KtMatrix3& b) { return maxDifference(a, b); }
