/*
 * Interpolates rotations and rigid transforms between keys. A rotation is expressed relative to
 * one key, turned into a rotation vector, scaled or blended in that form, and applied to the key
 * again; translations are handled element by element. The setInterpolated members only forward to
 * the free functions, with their own object as the output.
 */
#include "toolkit/interpolation.h"

#include "toolkit/point.h"

float KtQuadraticInterp(float t0, float y0, float t1, float y1, float t2, float y2, float t)
{
    // The Lagrange form over one common denominator, which is 0 when two times are equal. Through
    // (0, 0), (1, 1), (2, 4): d = -2, k0 = 0, k1 = 2, k2 = 4, so A = 1 and B = C = 0, which is t².
    const float d = (t1 - t0) * (t2 - t0) * (t1 - t2);
    const float k0 = y0 * (t1 - t2), k1 = y1 * (t2 - t0), k2 = y2 * (t1 - t0);
    const float A = (k0 + k1 - k2) / d;
    const float B = (-k0 * (t1 + t2) - k1 * (t0 + t2) + k2 * (t0 + t1)) / d;
    const float C = (k0 * t1 * t2 + k1 * t0 * t2 - k2 * t0 * t1) / d;
    return A * t * t + B * t + C;
}

void KtInterpRotation(KtMatrix3& out, const KtMatrix3& r0, const KtMatrix3& r1, float t)
{
    KtMatrix3 r0t, relative;
    // The transpose of a rotation is its inverse, so relative is the turn that leads from r0 to
    // r1.
    r0t.setTranspose(r0);
    relative.setProduct(r1, r0t);
    KtPoint v;
    relative.getRotationVector(v);
    KtMatrix3 step;
    step.setFromRotationVector(v * t);
    out.setProduct(step, r0);
}

void KtInterpRotation3(KtMatrix3& out, const KtMatrix3& r0, const KtMatrix3& r1, const KtMatrix3& r2, float t0,
    float t1, float t2, float t)
{
    KtMatrix3 r1t, rel0, rel2;
    r1t.setTranspose(r1);
    rel0.setProduct(r0, r1t);
    rel2.setProduct(r2, r1t);
    KtPoint a, b;
    rel0.getRotationVector(a);
    rel2.getRotationVector(b);
    // Each weight is 1 at its own key and 0 at the other two. r1 needs none, as its turn relative
    // to itself is zero; at t1 both weights vanish and r1 comes out. For keys at 0, 1, 2 and t =
    // 0.5, l0 is 0.375 and l2 is -0.125.
    const float l0 = (t - t1) * (t - t2) / ((t0 - t1) * (t0 - t2));
    const float l2 = (t - t0) * (t - t1) / ((t2 - t0) * (t2 - t1));
    KtMatrix3 step;
    step.setFromRotationVector(a * l0 + b * l2);
    out.setProduct(step, r1);
}

void KtInterpCoordSystem(KtCoordSystem& out, const KtCoordSystem& a, const KtCoordSystem& b, float t)
{
    KtMatrix3 r;
    KtInterpRotation(r, KtMatrix3(a), KtMatrix3(b), t);
    // Built apart from out and copied last, so that out may be a or b, whose translations in
    // elements 12 to 14 are still read in the loop.
    KtCoordSystem result;
    result.setRotation(r);
    for (int i = 12; i < 15; ++i)
        result.m[i] = a.m[i] + (b.m[i] - a.m[i]) * t;
    out = result;
}

void KtInterpCoordSystem3(KtCoordSystem& out, const KtCoordSystem& m0, const KtCoordSystem& m1, const KtCoordSystem& m2,
    float t0, float t1, float t2, float t)
{
    KtMatrix3 r;
    KtInterpRotation3(r, KtMatrix3(m0), KtMatrix3(m1), KtMatrix3(m2), t0, t1, t2, t);
    KtCoordSystem result;
    result.setRotation(r);
    for (int i = 12; i < 15; ++i)
        result.m[i] = KtQuadraticInterp(t0, m0.m[i], t1, m1.m[i], t2, m2.m[i], t);
    out = result;
}

KtMatrix3& KtMatrix3::setInterpolated(const KtMatrix3& r0, const KtMatrix3& r1, float t)
{
    KtInterpRotation(*this, r0, r1, t);
    return *this;
}

KtMatrix3& KtMatrix3::setInterpolated(
    const KtMatrix3& r0, const KtMatrix3& r1, const KtMatrix3& r2, float t0, float t1, float t2, float t)
{
    KtInterpRotation3(*this, r0, r1, r2, t0, t1, t2, t);
    return *this;
}

KtCoordSystem& KtCoordSystem::setInterpolated(const KtCoordSystem& a, const KtCoordSystem& b, float t)
{
    KtInterpCoordSystem(*this, a, b, t);
    return *this;
}

KtCoordSystem& KtCoordSystem::setInterpolated(
    const KtCoordSystem& m0, const KtCoordSystem& m1, const KtCoordSystem& m2, float t0, float t1, float t2, float t)
{
    KtInterpCoordSystem3(*this, m0, m1, m2, t0, t1, t2, t);
    return *this;
}
