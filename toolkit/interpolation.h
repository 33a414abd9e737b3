#pragma once

#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"

// Interpolation through two or three keys: values on a parabola, rotations
// along rotation vectors, and whole transforms.

// The value at t of the parabola through (t0, y0), (t1, y1), (t2, y2); the
// three times must differ.
float KtQuadraticInterp(float t0, float y0, float t1, float y1, float t2, float y2, float t);

// exp(t·log(r1·r0ᵀ))·r0: r0 at t = 0, r1 at t = 1, turning about one fixed
// axis at constant speed.
void KtInterpRotation(KtMatrix3& out, const KtMatrix3& r0, const KtMatrix3& r1, float t);
// exp(L0(t)·log(r0·r1ᵀ) + L2(t)·log(r2·r1ᵀ))·r1 with the quadratic Lagrange
// weights of the keys at t0 and t2.
void KtInterpRotation3(KtMatrix3& out, const KtMatrix3& r0, const KtMatrix3& r1, const KtMatrix3& r2, float t0,
    float t1, float t2, float t);

// Rotation by KtInterpRotation, translation linearly; the rest identity.
void KtInterpCoordSystem(KtCoordSystem& out, const KtCoordSystem& a, const KtCoordSystem& b, float t);
// Rotation by KtInterpRotation3, each translation element on a parabola.
void KtInterpCoordSystem3(KtCoordSystem& out, const KtCoordSystem& m0, const KtCoordSystem& m1, const KtCoordSystem& m2,
    float t0, float t1, float t2, float t);
