#pragma once

#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"

#include <initializer_list>
#include <random>

// Seeded random matrices for the maths tests.
class MathsRandom {
public:
    explicit MathsRandom(unsigned seed)
        : engine_(seed)
    {
    }

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
    KtPoint point(float range) { return {uniform(-range, range), uniform(-range, range), uniform(-range, range)}; }
    KtMatrix3 rotation();
    // Every element in [-1, 1], resampled until reasonably conditioned.
    KtCoordSystem general();
    KtCoordSystem rigid() { return KtCoordSystem(rotation(), point(3.0f)); }
    // U·diag(1, ., ., smallest)·V with random orthogonal U and V: the
    // condition number is 1/smallest.
    KtCoordSystem illConditioned(float smallest);
    // R·diag(1, ., smallest)·R' with a translation.
    KtCoordSystem illConditionedAffine(float smallest);

private:
    std::mt19937 engine_;
};

// The 4x4 product computed in double, the oracle for the float routines.
KtCoordSystem ReferenceProduct(const KtCoordSystem& a, const KtCoordSystem& b);
KtMatrix3 ReferenceProduct(const KtMatrix3& a, const KtMatrix3& b);
// Largest element difference.
float MaxDifference(const KtCoordSystem& a, const KtCoordSystem& b);
float MaxDifference(const KtMatrix3& a, const KtMatrix3& b);

// A point array (or a KtDArray) holding the points in order.
template <class Array = KtArray<KtPoint>> Array Points(std::initializer_list<KtPoint> list)
{
    Array a;
    for (const KtPoint& p : list)
        a.append(p);
    return a;
}
