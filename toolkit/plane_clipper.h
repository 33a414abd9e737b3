#pragma once

#include "toolkit/array.h"
#include "toolkit/point.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

// Clips many polygons against one plane, keeping the part on the side the
// normal points to. Vertices and cut vertices are shared between the
// polygons, and the cuts can be chained into the outline of the cut (the
// cap).
class KtPlaneClipper {
public:
    using Tag = std::intptr_t;

    struct Vertex {
        float x, y, z;
        int positive; // 1 when strictly on the kept side
    };
    struct ClippedPolygon {
        Tag tag;
        std::vector<int> vertices;
    };

    // The normal need not have unit length, but must not be zero.
    KtPlaneClipper(const KtPoint& planePoint, const KtPoint& normal);

    // The index of the vertex with exactly these coordinates, added when new.
    int addVertex(const KtPoint& p);
    // The vertex where the edge between vertices a and b crosses the plane.
    int intersectionVertex(int a, int b);
    // Clips one closed polygon and records the part kept and its cut.
    void addPolygon(const KtArray<KtPoint>& polygon, Tag tag);
    void addPolygon(const std::vector<KtPoint>& polygon, Tag tag);
    // Appends the vertex indices of the closed outline through the first
    // cut, or nothing when the cuts do not chain.
    void capContour(std::vector<int>& out) const;
    // The clipped polygons in the order added, then the cap (when it has at
    // least three vertices) with the cap tag.
    void collectPolygons(std::vector<std::vector<KtPoint>>& out, Tag capTag, std::vector<Tag>& tags) const;
    void getPolygons(KtArray<KtArray<KtPoint>>& out, Tag capTag, KtArray<Tag>& tags) const;

    const std::vector<Vertex>& vertices() const { return mVertices; }
    const std::vector<std::pair<int, int>>& cutSegments() const { return mCuts; }
    const std::vector<ClippedPolygon>& clippedPolygons() const { return mPolygons; }

private:
    void addPolygon(const KtPoint* points, int count, Tag tag);
    KtPoint point(int index) const;

    KtPoint mPlanePoint;
    KtPoint mNormal;
    std::vector<Vertex> mVertices;
    std::map<std::tuple<float, float, float>, int> mVertexIndex;
    std::map<std::pair<int, int>, int> mEdgeCache;
    std::vector<std::pair<int, int>> mCuts; // (entry, exit)
    std::vector<ClippedPolygon> mPolygons;
};
