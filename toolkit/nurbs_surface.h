#pragma once

#include "toolkit/array.h"
#include "toolkit/dvec3.h"

#include <cstdint>
#include <functional>

// A homogeneous control point: x, y, z already multiplied by the weight w.
struct Point4 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;
};

// A surface sample: point, unit normal, the normal's length before
// normalising, and the parameters it was taken at.
struct KtSurfSample {
    double x = 0.0, y = 0.0, z = 0.0;
    double nx = 0.0, ny = 0.0, nz = 0.0;
    double normalLength = 0.0;
    double u = 0.0, v = 0.0;
};

// A rational B-spline surface. The surface owns its knot vectors (C
// allocator); copies are made with copyTo.
class KtNurbsSurface {
public:
    int64_t countU = 0;
    int64_t countV = 0;
    int64_t orderU = 0;
    int64_t orderV = 0;
    double* uKnots = nullptr;
    double* vKnots = nullptr;
    // countV rows of countU control points.
    KtDArray<KtDArray<Point4>> rows;

    KtNurbsSurface() = default;
    KtNurbsSurface(const KtNurbsSurface&) = delete;
    KtNurbsSurface& operator=(const KtNurbsSurface&) = delete;
    ~KtNurbsSurface() { freeKnots(); }

    // Takes over non-null knot vectors and allocates the missing ones, then
    // sizes the rows; counts and orders must be set first.
    void setup(double* u, double* v);
    void freeKnots();
    void copyTo(KtNurbsSurface& other) const;
    // The point at (u, v) into the first three values of out, and the
    // partial derivatives where du or dv is not null.
    void evaluate(KtSurfSample& out, KtDVec3* du, KtDVec3* dv, double u, double v) const;
};

// The span of u for a knot vector with last control index n and order k.
int64_t KtNurbsFindSpan(const double* knots, int64_t n, int64_t k, double u);
// The k basis values non-zero at u on span i (for control points i-k+1..i).
void KtBSplineBasis(int64_t i, const double* knots, int64_t k, double* N, double u);
// Their derivatives with respect to the parameter normalised to the span.
void KtBSplineBasisDerivatives(int64_t i, const double* knots, int64_t k, double* dN, double u);

// 21 x 21 samples over the whole parameter domain, row by row along v.
KtDArray<KtSurfSample> KtSampleSurface(const KtNurbsSurface& surface);
// Two triangles per cell of the sample grid, 800 calls in all.
void KtTriangulateSurface(const KtNurbsSurface& surface,
    const std::function<void(const KtSurfSample&, const KtSurfSample&, const KtSurfSample&)>& triangle);
