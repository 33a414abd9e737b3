#pragma once

#include "toolkit/array.h"
#include "toolkit/point.h"

// One side of a clipping rectangle: a point is inside when its coordinate
// on the axis (0 for x, 1 for y) is at most the value (keepBelow) or at
// least the value; points on the boundary are inside.
struct KtClipBoundary {
    int axis = 0;
    float value = 0.0f;
    bool keepBelow = false;

    bool inside(const KtPoint& p) const;
};

// The part of the polygon with xmin <= x <= xmax and ymin <= y <= ymax (z
// carried along). An empty input leaves out as it was.
void KtClipPolygonToRect(
    KtArray<KtPoint>& out, const KtArray<KtPoint>& in, float xmin, float xmax, float ymin, float ymax);
// The part of the polygon inside one boundary.
void KtClipPolygonToBoundary(KtArray<KtPoint>& out, const KtArray<KtPoint>& in, const KtClipBoundary& boundary);
// The point of the segment p-q on the boundary.
void KtBoundaryIntersection(KtPoint& out, const KtClipBoundary& boundary, const KtPoint& p, const KtPoint& q);
