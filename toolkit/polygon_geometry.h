#pragma once

#include "toolkit/array.h"
#include "toolkit/point.h"

// Geometry on points, triangles and polygons. A polygon is its vertices in
// order, closed from the last back to the first; a triangle (a, b, c) is
// counter-clockwise seen from the side its right-handed normal points to.

// (c - b) × (a - b), normalised unless its length is 0.
void KtTriangleNormal(KtPoint& out, const KtPoint& a, const KtPoint& b, const KtPoint& c);
// Unit normal by Newell's method; (0, 0, 0) when it has no length.
void KtPolygonNormal(KtPoint& out, const KtArray<KtPoint>& polygon);
// Whether the first three points span an area (false for fewer points).
bool KtTriangleHasArea(const KtArray<KtPoint>& points);
// Bounding box of the points; all six values are 0 for an empty array.
void KtPointsBounds(
    float& xmin, float& xmax, float& ymin, float& ymax, float& zmin, float& zmax, const KtArray<KtPoint>& points);
// Corner k takes x1 when bit 0 of k is set, y1 for bit 1, z1 for bit 2;
// the array is grown to eight points when it is shorter.
void KtBoxCorners(KtArray<KtPoint>& corners, float x0, float y0, float z0, float x1, float y1, float z1);
// Even-odd test; a vertex on the horizontal line through p counts as below.
bool KtPointInPolygon2D(const KtDArray<KtPoint2D>& polygon, const KtPoint2D& p);
void KtNearestPointOnSegment(KtPoint& out, const KtPoint& a, const KtPoint& b, const KtPoint& p);
KtPoint2D KtNearestPointOnSegment2D(const KtPoint2D& a, const KtPoint2D& b, const KtPoint2D& p);
// t with origin + t·direction on the plane; false (t untouched) when the
// line is parallel to it.
bool KtIntersectLinePlane(
    float& t, const KtPoint& origin, const KtPoint& direction, const KtPoint& planePoint, const KtPoint& planeNormal);
// First hit of a ray on the side wall of a finite cylinder; tangent rays,
// rays along the axis and hits beyond either end are misses.
bool KtIntersectRayCylinder(float& t, const KtPoint& origin, const KtPoint& direction, const KtPoint& axisStart,
    const KtPoint& axisEnd, float radius);
// Weights of the three corners for p, projected along the normal's largest
// axis; not finite for a degenerate triangle.
void KtTriangleBarycentric(KtPoint& weights, const KtPoint& p, const KtPoint triangle[3]);
// Nearest point to p on the fan (v0, v[i-1], v[i]) of the polygon. triangle
// receives the polygon indices of the chosen triangle ({0, -2, -1} when no
// triangle has area), planeDistance the signed distance of p from its
// plane; either may be null. With fewer than three vertices the nearest
// vertex or edge point is returned (the origin for none).
KtPoint& KtNearestPointOnTriangles(
    KtPoint& out, const KtArray<KtPoint>& polygon, const KtPoint& p, float* planeDistance, int* triangle);
// Triangulation by clipping the convex corner with the shortest diagonal.
// It stops when no corner is convex any more (collinear or coincident
// vertices), so the result may hold fewer than n - 2 triangles.
void KtTriangulatePolygon(const KtArray<KtPoint>& polygon, KtArray<KtArray<int>>& triangles);
