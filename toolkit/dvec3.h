#pragma once

// Double-precision three-vectors of the surface code. An out argument may
// be one of the inputs.
struct KtDVec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

double KtDVec3SquaredLength(const KtDVec3& a);
double KtDVec3Length(const KtDVec3& a);
double KtDVec3Distance(const KtDVec3& a, const KtDVec3& b);
KtDVec3& KtDVec3Negate(KtDVec3& a);
KtDVec3& KtDVec3Add(const KtDVec3& a, const KtDVec3& b, KtDVec3& out);
KtDVec3& KtDVec3Sub(const KtDVec3& a, const KtDVec3& b, KtDVec3& out);
// Component by component.
KtDVec3& KtDVec3Mul(const KtDVec3& a, const KtDVec3& b, KtDVec3& out);
double KtDVec3Dot(const KtDVec3& a, const KtDVec3& b);
// a + (b - a)·t.
KtDVec3& KtDVec3Lerp(const KtDVec3& a, const KtDVec3& b, KtDVec3& out, double t);
KtDVec3& KtDVec3Cross(const KtDVec3& a, const KtDVec3& b, KtDVec3& out);
// Both leave a vector of length 0 alone.
KtDVec3& KtDVec3Normalize(KtDVec3& a);
KtDVec3& KtDVec3SetLength(KtDVec3& a, double length);
// New vectors from the C allocator, released with free.
KtDVec3* KtDVec3New(double x, double y, double z);
KtDVec3* KtDVec3Duplicate(const KtDVec3& a);
// sa·a + sb·b, component by component.
KtDVec3& KtDVec3Combine(const KtDVec3& a, const KtDVec3& b, KtDVec3& out, double sa, double sb);
