/*
 * Computes normals, bounds, nearest points, intersections and triangulations for polygons and
 * triangles given as point arrays. The functions build on each other: the nearest point on a
 * polygon comes from a fan of triangles, each tested with KtPolygonNormal, KtPointInPolygon2D and
 * KtNearestPointOnSegment, and the triangulation compares corner normals with the normal of the
 * whole outline. That comparison needs KtTriangleNormal and KtPolygonNormal to agree on direction:
 * both point towards a viewer who sees the vertices run counterclockwise.
 */
#include "toolkit/polygon_geometry.h"

#include "toolkit/matrix3.h"

#include <cfloat>
#include <cmath>

namespace {

float coordinate(const KtPoint& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// The two coordinates left when one axis is dropped, in x, y, z order.
KtPoint2D dropAxis(const KtPoint& p, int dropped)
{
    return dropped == 0 ? KtPoint2D(p.y, p.z) : dropped == 1 ? KtPoint2D(p.x, p.z) : KtPoint2D(p.x, p.y);
}

} // namespace

void KtTriangleNormal(KtPoint& out, const KtPoint& a, const KtPoint& b, const KtPoint& c)
{
    KtCrossProduct(out, c - b, a - b);
    const float l = out.length();
    // Without area the vector is left unnormalised instead of being divided by zero, and a caller
    // testing for a positive dot product then rejects it.
    if (l > 0.0f)
        out = KtPoint(out.x / l, out.y / l, out.z / l);
}

void KtPolygonNormal(KtPoint& out, const KtArray<KtPoint>& polygon)
{
    // Sums one term per edge, so no single corner decides the direction and concave or slightly
    // bent outlines work too. The sum is zero for fewer than three points, where the terms cancel.
    KtPoint n;
    const int count = polygon.count();
    for (int i = 0; i < count; ++i) {
        const KtPoint& a = polygon[i];
        const KtPoint& b = polygon[i + 1 < count ? i + 1 : 0];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    const float l = n.length();
    out = l == 0.0f ? KtPoint() : KtPoint(n.x / l, n.y / l, n.z / l);
}

bool KtTriangleHasArea(const KtArray<KtPoint>& points)
{
    if (points.count() < 3)
        return false;
    return (points[1] - points[0]).cross(points[2] - points[0]).length() > 0.0f;
}

void KtPointsBounds(
    float& xmin, float& xmax, float& ymin, float& ymax, float& zmin, float& zmax, const KtArray<KtPoint>& points)
{
    if (points.count() == 0) {
        xmin = xmax = ymin = ymax = zmin = zmax = 0.0f;
        return;
    }
    xmin = xmax = points[0].x;
    ymin = ymax = points[0].y;
    zmin = zmax = points[0].z;
    for (const KtPoint& p : points) {
        if (p.x < xmin)
            xmin = p.x;
        if (p.x > xmax)
            xmax = p.x;
        if (p.y < ymin)
            ymin = p.y;
        if (p.y > ymax)
            ymax = p.y;
        if (p.z < zmin)
            zmin = p.z;
        if (p.z > zmax)
            zmax = p.z;
    }
}

void KtBoxCorners(KtArray<KtPoint>& corners, float x0, float y0, float z0, float x1, float y1, float z1)
{
    if (corners.count() < 8)
        corners.resize(8);
    // The bits of k choose the far side in x, y and z: corner 5 is (x1, y0, z1).
    for (int k = 0; k < 8; ++k)
        corners[k] = KtPoint(k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0);
}

bool KtPointInPolygon2D(const KtDArray<KtPoint2D>& polygon, const KtPoint2D& p)
{
    const int n = polygon.count();
    if (n == 0)
        return false;
    int count = 0;
    const KtPoint2D* prev = &polygon[n - 1];
    for (int i = 0; i < n; ++i) {
        const KtPoint2D& v = polygon[i];
        // Counts the edges crossed by a ray towards larger x; an odd count means inside. A vertex
        // level with p counts as not above it, so a ray through a vertex is not counted twice
        // where the outline passes on upwards. Horizontal edges fail the test, which keeps the
        // division below from being by zero.
        if ((v.y > p.y) != (prev->y > p.y)) {
            const float x = (v.x - prev->x) * (p.y - prev->y) / (v.y - prev->y) + prev->x;
            if (x > p.x)
                ++count;
        }
        prev = &v;
    }
    return count % 2 == 1;
}

void KtNearestPointOnSegment(KtPoint& out, const KtPoint& a, const KtPoint& b, const KtPoint& p)
{
    const KtPoint d = b - a;
    const float L = d.dot(d);
    if (L == 0.0f) {
        out = a;
        return;
    }
    // u is the position of the foot of the perpendicular, 0 at a and 1 at b; beyond either end
    // that end is nearest.
    const float u = (p - a).dot(d) / L;
    out = u < 0.0f ? a : u > 1.0f ? b : a + d * u;
}

KtPoint2D KtNearestPointOnSegment2D(const KtPoint2D& a, const KtPoint2D& b, const KtPoint2D& p)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float L = dx * dx + dy * dy;
    if (L == 0.0f)
        return a;
    const float u = ((p.x - a.x) * dx + (p.y - a.y) * dy) / L;
    if (u < 0.0f)
        return a;
    if (u > 1.0f)
        return b;
    return KtPoint2D(a.x + u * dx, a.y + u * dy);
}

bool KtIntersectLinePlane(
    float& t, const KtPoint& origin, const KtPoint& direction, const KtPoint& planePoint, const KtPoint& planeNormal)
{
    // Zero means the line runs parallel to the plane or within it, and t is then not set.
    // Otherwise t counts lengths of direction and may be negative, as this is a line and not a
    // ray.
    const float d = planeNormal.dot(direction);
    if (d == 0.0f)
        return false;
    t = -(planeNormal.dot(origin) - planeNormal.dot(planePoint)) / d;
    return true;
}

bool KtIntersectRayCylinder(float& t, const KtPoint& origin, const KtPoint& direction, const KtPoint& axisStart,
    const KtPoint& axisEnd, float radius)
{
    const KtPoint axis = axisEnd - axisStart;
    const float L = axis.length();
    const KtPoint u = axis * (1.0f / L);
    // The frame must be orthonormal for the radius to mean a distance, so
    // the perpendicular is normalised (it is not for oblique axes).
    KtPoint p1;
    KtPerpendicularVector(p1, u);
    p1 *= 1.0f / p1.length();
    const KtPoint p2 = u.cross(p1);
    KtMatrix3 F;
    // The first axis of the frame runs along the cylinder, so below x measures the way along it,
    // and y and z the offset across it.
    F.m[0] = u.x, F.m[1] = u.y, F.m[2] = u.z;
    F.m[3] = p1.x, F.m[4] = p1.y, F.m[5] = p1.z;
    F.m[6] = p2.x, F.m[7] = p2.y, F.m[8] = p2.z;
    KtPoint D, O;
    F.transformVectorTransposed(D, direction);
    F.transformVectorTransposed(O, origin - axisStart);

    // Points at parameter t lie on the wall where a*t*t + b*t + c = 0. With radius 1, a start 3
    // away across the axis and a unit direction straight at it, a = 1, b = -6, c = 8 and the
    // nearer root is 2.
    const double a = double(D.y) * D.y + double(D.z) * D.z;
    const double b = 2.0 * (double(D.y) * O.y + double(D.z) * O.z);
    const double c = double(O.y) * O.y + double(O.z) * O.z - double(radius * radius);
    const float disc = float(b * b - 4.0 * a * c);
    // Also rejects a ray that only grazes the wall or runs parallel to the axis, where a is zero
    // and the divisions below would fail.
    if (!(disc > 0.0f))
        return false;
    const double s = std::sqrt(double(disc));
    float candidate = float((-b - s) / (2.0 * a));
    // The nearer root lies behind the origin when the ray starts inside the cylinder; the farther
    // one is then the way out.
    if (!(candidate > 0.0f)) {
        candidate = float((s - b) / (2.0 * a));
        if (!(candidate > 0.0f))
            return false;
    }
    const float along = D.x * candidate + O.x;
    if (!(along > 0.0f && along < L))
        return false;
    t = candidate;
    return true;
}

void KtTriangleBarycentric(KtPoint& weights, const KtPoint& p, const KtPoint triangle[3])
{
    KtPoint n;
    KtTriangleNormal(n, triangle[0], triangle[1], triangle[2]);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Dropping the axis with the largest normal component projects the triangle at its largest,
    // which keeps det away from zero. A triangle without area still gives a zero det, so the
    // caller must not pass one.
    const int k = az > ay && az > ax ? 2 : ay > ax ? 1 : 0;
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const KtPoint e0 = triangle[0] - triangle[2], e1 = triangle[1] - triangle[2], q = p - triangle[2];
    const float det = coordinate(e0, i) * coordinate(e1, j) - coordinate(e0, j) * coordinate(e1, i);
    const float w0 = (coordinate(q, i) * coordinate(e1, j) - coordinate(q, j) * coordinate(e1, i)) / det;
    const float w1 = (coordinate(e0, i) * coordinate(q, j) - coordinate(e0, j) * coordinate(q, i)) / det;
    // The third weight is derived from the other two, so the weights add up to 1. A point outside
    // the triangle gets a negative weight.
    weights = KtPoint(w0, w1, 1.0f - (w0 + w1));
}

KtPoint& KtNearestPointOnTriangles(
    KtPoint& out, const KtArray<KtPoint>& polygon, const KtPoint& p, float* planeDistance, int* triangle)
{
    const int n = polygon.count();
    float best = FLT_MAX;
    KtPoint result;
    // Stays -1 when no triangle with area is found, as with one or two points; triangle[2] then
    // reports -1.
    int chosen = -1;
    float distance = 0.0f;
    if (n == 1)
        result = polygon[0];
    else if (n == 2)
        KtNearestPointOnSegment(result, polygon[0], polygon[1], p);
    KtArray<KtPoint> tri(3);
    KtDArray<KtPoint2D> flat(3);
    for (int i = 2; i < n; ++i) {
        tri[0] = polygon[0], tri[1] = polygon[i - 1], tri[2] = polygon[i];
        if (!KtTriangleHasArea(tri))
            continue;
        KtPoint N;
        KtPolygonNormal(N, tri);
        const float h = (p - tri[0]).dot(N);
        // P is p dropped onto the plane of the triangle; if it falls inside, it is the nearest
        // point, otherwise that lies on an edge.
        const KtPoint P = p - N * h;
        const float ax = std::fabs(N.x), ay = std::fabs(N.y), az = std::fabs(N.z);
        const int dropped = ax > ay && ax > az ? 0 : ay > az ? 1 : 2;
        for (int k = 0; k < 3; ++k)
            flat[k] = dropAxis(tri[k], dropped);
        KtPoint C;
        if (KtPointInPolygon2D(flat, dropAxis(P, dropped))) {
            C = P;
        } else {
            C = tri[2];
            float nearest = (C - p).length();
            const int edges[3][2] = {{2, 0}, {0, 1}, {1, 2}};
            for (const auto& e : edges) {
                KtPoint q;
                KtNearestPointOnSegment(q, tri[e[0]], tri[e[1]], p);
                const float d = (q - p).length();
                if (d < nearest)
                    nearest = d, C = q;
            }
        }
        const float dist = (C - p).length();
        if (dist < best) {
            result = C;
            best = dist;
            chosen = i;
            // C lies in the plane of the triangle, so this is the height of p above that plane
            // even when C is on an edge; it is negative on the side away from the normal.
            distance = N.dot(p - C);
        }
    }
    out = result;
    if (triangle) {
        triangle[0] = 0;
        triangle[1] = chosen - 1;
        triangle[2] = chosen;
    }
    if (planeDistance)
        *planeDistance = distance;
    return out;
}

void KtTriangulatePolygon(const KtArray<KtPoint>& polygon, KtArray<KtArray<int>>& triangles)
{
    const int n = polygon.count();
    triangles.clear();
    if (n < 3)
        return;
    // Each triangle cuts one vertex off, and the last three vertices make the final one, hence at
    // most n - 2.
    triangles.resize(n - 2);
    KtArray<int> next(n);
    for (int k = 0; k < n; ++k)
        next[k] = k + 1 < n ? k + 1 : 0;

    // Cuts off one corner at a time. next links the vertices still in the outline, and N tells
    // convex corners from reflex ones.
    KtPoint N;
    KtPolygonNormal(N, polygon);
    int start = 0, remaining = n, written = 0;
    bool recomputed = false;
    while (remaining > 2) {
        int bestV = -1;
        float bestDiagonal = 0.0f;
        for (int k = 0, v = start; k < remaining; ++k, v = next[v]) {
            const int w = next[v], x = next[w];
            KtPoint corner;
            KtTriangleNormal(corner, polygon[v], polygon[w], polygon[x]);
            if (!(corner.dot(N) > 0.0f))
                continue;
            const float diagonal = (polygon[v] - polygon[x]).length();
            // The shortest diagonal wins and the first one on a tie: a unit square gives (0, 1,
            // 2), then (0, 2, 3).
            if (bestV < 0 || diagonal < bestDiagonal)
                bestV = v, bestDiagonal = diagonal;
        }
        if (bestV < 0) {
            // The rest is collinear or coincident when even the normal of
            // the remaining vertices shows no convex corner: stop there.
            if (recomputed)
                break;
            // What is left may face another way than the whole outline did, so its own normal gets
            // one try before giving up.
            KtArray<KtPoint> rest(remaining);
            for (int k = 0, v = start; k < remaining; ++k, v = next[v])
                rest[k] = polygon[v];
            KtPolygonNormal(N, rest);
            recomputed = true;
            continue;
        }
        recomputed = false;
        const int w = next[bestV], x = next[w];
        KtArray<int>& t = triangles[written++];
        t.resize(3);
        t[0] = bestV, t[1] = w, t[2] = x;
        next[bestV] = x;
        // start must stay on a vertex that is still linked, or the next walk would begin at the
        // one just removed.
        if (w == start)
            start = x;
        --remaining;
    }
    // Fewer than n - 2 were written if the loop stopped early.
    triangles.setSize(written);
}
