/*
 * Clips polygons one at a time against a plane and gathers the kept parts, the shared vertices and
 * the segment a cut leaves in the plane. addPolygon turns points into indices through addVertex,
 * gets crossing points from intersectionVertex and records a cut as a pair of indices. Because
 * equal coordinates give equal indices, capContour can chain cuts by comparing integers alone. The
 * collecting methods only read this state, so they are called once the polygons have been added.
 */
#include "toolkit/plane_clipper.h"

#include <cmath>

KtPlaneClipper::KtPlaneClipper(const KtPoint& planePoint, const KtPoint& normal)
    : mPlanePoint(planePoint)
    , mNormal(normal)
{
}

KtPoint KtPlaneClipper::point(int index) const
{
    const Vertex& v = mVertices[size_t(index)];
    return KtPoint(v.x, v.y, v.z);
}

int KtPlaneClipper::addVertex(const KtPoint& p)
{
    // A NaN coordinate equals nothing, so such a point is always new (and
    // is kept out of the ordered index).
    const bool comparable = !std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z);
    const auto key = std::make_tuple(p.x, p.y, p.z);
    if (comparable) {
        const auto found = mVertexIndex.find(key);
        if (found != mVertexIndex.end())
            return found->second;
    }
    const int index = int(mVertices.size());
    // A point on the plane gets 0, like one behind it, so a polygon that touches the plane from
    // behind is not cut.
    const int positive = (p - mPlanePoint).dot(mNormal) > 0.0f ? 1 : 0;
    mVertices.push_back(Vertex {p.x, p.y, p.z, positive});
    if (comparable)
        mVertexIndex.emplace(key, index);
    return index;
}

int KtPlaneClipper::intersectionVertex(int a, int b)
{
    // The pair is ordered so that edge 7-3 of one polygon and edge 3-7 of its neighbour find the
    // same cache entry.
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    const auto cached = mEdgeCache.find({lo, hi});
    if (cached != mEdgeCache.end())
        return cached->second;
    // Always from the lower index, so both polygons of an edge get one point.
    const KtPoint from = point(lo), edge = point(hi) - from;
    // The ends must lie at different distances from the plane, or this divides by zero; addPolygon
    // asks only for edges whose ends differ in their positive flag. With distances -1 and 3 along
    // the normal, t is 1 / 4.
    const float t = (mPlanePoint - from).dot(mNormal) / edge.dot(mNormal);
    const int index = addVertex(from + edge * t);
    mEdgeCache.emplace(std::make_pair(lo, hi), index);
    return index;
}

void KtPlaneClipper::addPolygon(const KtArray<KtPoint>& polygon, Tag tag)
{
    addPolygon(polygon.items(), polygon.count(), tag);
}

void KtPlaneClipper::addPolygon(const std::vector<KtPoint>& polygon, Tag tag)
{
    addPolygon(polygon.data(), int(polygon.size()), tag);
}

void KtPlaneClipper::addPolygon(const KtPoint* points, int count, Tag tag)
{
    if (count <= 0)
        return;
    std::vector<int> indices(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        indices[size_t(i)] = addVertex(points[i]);
    std::vector<int> result;
    int entry = -1, exit = -1;
    // Starting from the last vertex makes the closing edge the first one examined.
    int prev = indices.back();
    for (int cur : indices) {
        const bool curPositive = mVertices[size_t(cur)].positive != 0;
        if (curPositive != (mVertices[size_t(prev)].positive != 0)) {
            const int x = intersectionVertex(prev, cur);
            result.push_back(x);
            (curPositive ? entry : exit) = x;
        }
        if (curPositive)
            result.push_back(cur);
        prev = cur;
    }
    // A polygon that meets the plane in a single vertex has the same entry and exit and leaves no
    // segment to chain.
    if (entry >= 0 && entry != exit)
        mCuts.emplace_back(entry, exit);
    if (result.size() >= 3)
        mPolygons.push_back(ClippedPolygon {tag, std::move(result)});
}

// Labels each segment with the loop being traced and links it to one that starts where it ends, so
// cuts (4,5), (5,6), (6,4) give 4, 5, 6. The early returns leave out as it was, since it is
// appended to only at the end.
void KtPlaneClipper::capContour(std::vector<int>& out) const
{
    const int n = int(mCuts.size());
    if (n == 0)
        return;
    auto entryOf = [this](int s) { return mCuts[size_t(s)].first; };
    auto exitOf = [this](int s) { return mCuts[size_t(s)].second; };
    std::vector<int> loopOf(size_t(n), -1), successor(size_t(n), -1);
    int loop = 0, links = 0;
    // Each step links or relabels a segment; a chaining that has not ended
    // within this many steps never will.
    long budget = 8L * n * n + 64;
    bool closed = false;
    while (!closed) {
        int s = 0;
        while (s < n && loopOf[size_t(s)] >= 0)
            ++s;
        if (s == n)
            return;
        int cur = s;
        loopOf[size_t(cur)] = loop;
        for (;;) {
            if (--budget < 0)
                return;
            int k = 0;
            while (k < n && !(loopOf[size_t(k)] >= 0 && loopOf[size_t(k)] < loop && entryOf(k) == exitOf(cur)))
                ++k;
            if (k < n) {
                // Splice the earlier loop that meets this one into it.
                successor[size_t(cur)] = k;
                if (successor[size_t(k)] == k) {
                    cur = k;
                    continue;
                }
                // Walk the earlier loop round to the segment that used to lead back to k; tracing
                // goes on from there, since that segment ends at the vertex where the detour
                // began.
                int x = k;
                while (successor[size_t(x)] != k) {
                    if (successor[size_t(x)] < 0 || --budget < 0)
                        return;
                    loopOf[size_t(x)] = loop;
                    x = successor[size_t(x)];
                }
                cur = x;
                continue;
            }
            int m = 0;
            while (m < n && !(entryOf(m) == exitOf(cur) && (m == s || loopOf[size_t(m)] < 0)))
                ++m;
            if (m == n)
                return;
            successor[size_t(cur)] = m;
            // A splice is not counted, but the last segment of the spliced loop is linked a second
            // time, which makes up for it.
            ++links;
            if (m == s) {
                if (links >= n)
                    closed = true;
                else
                    ++loop;
                break;
            }
            loopOf[size_t(m)] = loop;
            cur = m;
        }
    }
    std::vector<int> contour;
    int seg = 0;
    // Only the loop through segment 0 is output; loops that stayed separate from it are left out.
    do {
        contour.push_back(entryOf(seg));
        seg = successor[size_t(seg)];
        if (seg < 0 || int(contour.size()) > n)
            return;
    } while (seg != 0);
    out.insert(out.end(), contour.begin(), contour.end());
}

void KtPlaneClipper::collectPolygons(std::vector<std::vector<KtPoint>>& out, Tag capTag, std::vector<Tag>& tags) const
{
    out.clear();
    tags.clear();
    for (const ClippedPolygon& p : mPolygons) {
        std::vector<KtPoint> points;
        for (int v : p.vertices)
            points.push_back(point(v));
        out.push_back(std::move(points));
        tags.push_back(p.tag);
    }
    std::vector<int> cap;
    capContour(cap);
    if (cap.size() >= 3) {
        std::vector<KtPoint> points;
        for (int v : cap)
            points.push_back(point(v));
        out.push_back(std::move(points));
        tags.push_back(capTag);
    }
}

void KtPlaneClipper::getPolygons(KtArray<KtArray<KtPoint>>& out, Tag capTag, KtArray<Tag>& tags) const
{
    std::vector<std::vector<KtPoint>> polygons;
    std::vector<Tag> polygonTags;
    collectPolygons(polygons, capTag, polygonTags);
    const int n = int(polygons.size());
    out.resize(n);
    tags.setSize(n);
    for (int i = 0; i < n; ++i) {
        KtArray<KtPoint>& poly = out[i];
        poly.setSize(int(polygons[size_t(i)].size()));
        for (int k = 0; k < poly.count(); ++k)
            poly[k] = polygons[size_t(i)][size_t(k)];
        tags[i] = polygonTags[size_t(i)];
    }
}
