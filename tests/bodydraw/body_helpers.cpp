/*
 * Builds small bodies by hand: each shape gets new vertices, which are also listed in the body,
 * then its material, and is added last. Shapes therefore share no vertices unless a test makes
 * them.
 */
#include "tests/bodydraw/body_helpers.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"
#include "tests/bodydraw/draw_helpers.h"

namespace {
KtArray<KagVertex*> newVertices(KagBody& body, const std::vector<KtPoint>& points)
{
    KtArray<KagVertex*> v(int(points.size()), nullptr);
    for (size_t i = 0; i < points.size(); ++i) {
        v[int(i)] = vertexAt(points[i].x, points[i].y, points[i].z);
        body.vertices.append(v[int(i)]);
    }
    return v;
}
} // namespace

KagPolygon* addPolygon(KagBody& body, const std::vector<KtPoint>& corners, KagMaterial* m)
{
    auto* p = new KagPolygon;
    p->setVertices(newVertices(body, corners));
    p->material = m;
    body.addElement(p);
    return p;
}

KagPolygon* addSquare(KagBody& body, float x0, float y0, float x1, float y1, float z, KagMaterial* m)
{
    // Counter-clockwise seen from +z: the edges (1, 0, 0) and (0, 1, 0) have the cross product (0,
    // 0, 1).
    return addPolygon(body, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, m);
}

KagTMesh* addStrip(KagBody& body, const std::vector<KtPoint>& points, KagMaterial* m)
{
    auto* s = new KagTMesh;
    KtArray<KagVertex*> v = newVertices(body, points);
    // One zero per vertex, meaning no swap at any of them.
    s->setVertices(v, KtArray<int>(v.count(), 0));
    s->material = m;
    body.addElement(s);
    return s;
}
