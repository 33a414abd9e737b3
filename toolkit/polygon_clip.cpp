/*
 * Clips a polygon to a rectangle in x and y by cutting it against the four sides in turn, each
 * pass taking the output of the one before. KtClipPolygonToBoundary walks the closed outline,
 * copies inside vertices and replaces a run of outside ones by the points where the outline leaves
 * and re-enters. KtBoundaryIntersection supplies those points.
 */
#include "toolkit/polygon_clip.h"

namespace {

float along(const KtPoint& p, int axis) { return axis == 0 ? p.x : p.y; }

} // namespace

bool KtClipBoundary::inside(const KtPoint& p) const
{
    const float c = along(p, axis);
    return keepBelow ? c <= value : c >= value;
}

void KtBoundaryIntersection(KtPoint& out, const KtClipBoundary& b, const KtPoint& p, const KtPoint& q)
{
    const float pa = along(p, b.axis);
    const float f = (b.value - pa) / (along(q, b.axis) - pa);
    KtPoint r = p + (q - p) * f;
    // Set exactly, since rounding in the interpolation could put the point just outside the side
    // it was cut to.
    if (b.axis == 0)
        r.x = b.value;
    else
        r.y = b.value;
    out = r;
}

void KtClipPolygonToBoundary(KtArray<KtPoint>& out, const KtArray<KtPoint>& in, const KtClipBoundary& boundary)
{
    const int n = in.count();
    KtArray<KtPoint> result(2 * n);
    int written = 0;
    int i = 0;
    KtPoint prev = n > 0 ? in[n - 1] : KtPoint();
    // When the outline ends outside, the leading outside vertices belong to that same run: its
    // re-entry point is written first, its exit point last.
    if (n > 0 && !boundary.inside(in[n - 1])) {
        while (i < n && !boundary.inside(in[i]))
            ++i;
        if (i < n)
            KtBoundaryIntersection(result[written++], boundary, in[i > 0 ? i - 1 : n - 1], in[i]);
    }
    while (i < n) {
        if (boundary.inside(in[i])) {
            prev = in[i];
            result[written++] = in[i++];
            continue;
        }
        KtBoundaryIntersection(result[written++], boundary, prev, in[i]);
        KtPoint lastOutside = in[i++];
        while (i < n && !boundary.inside(in[i]))
            lastOutside = in[i++];
        if (i < n)
            KtBoundaryIntersection(result[written++], boundary, lastOutside, in[i]);
    }
    result.setSize(written);
    out = result;
}

void KtClipPolygonToRect(
    KtArray<KtPoint>& out, const KtArray<KtPoint>& in, float xmin, float xmax, float ymin, float ymax)
{
    if (in.count() == 0)
        return;
    bool right = false, left = false, above = false, below = false;
    for (const KtPoint& p : in) {
        right = right || p.x >= xmin;
        left = left || p.x <= xmax;
        above = above || p.y >= ymin;
        below = below || p.y <= ymax;
    }
    // Passing this test does not prove an overlap: an outline can pass by a corner and still be
    // clipped to nothing.
    if (!(right && left && above && below)) {
        out.clear();
        return;
    }
    const KtClipBoundary sides[4] = {{0, xmin, false}, {0, xmax, true}, {1, ymin, false}, {1, ymax, true}};
    KtArray<KtPoint> current(in);
    for (const KtClipBoundary& side : sides) {
        KtClipPolygonToBoundary(current, current, side);
        if (current.count() == 0)
            break;
    }
    out = current;
}
