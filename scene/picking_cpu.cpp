#include "scene/picking.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"
#include "toolkit/plane_clipper.h"
#include "toolkit/polygon_clip.h"
#include "toolkit/polygon_geometry.h"

namespace {

// p·m divided by w; false, with (0, 0, -2), for a point at or behind the eye.
bool project(KtPoint& out, const KtCoordSystem& m, const KtPoint& p)
{
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    float h[4];
    m.transformHomogen(h, v);
    if (!(h[3] > 0.0f)) {
        out = KtPoint(0, 0, -2);
        return false;
    }
    out = KtPoint(h[0] / h[3], h[1] / h[3], h[2] / h[3]);
    return true;
}

void projectAll(KtArray<KtPoint>& out, const KtArray<KtPoint>& in, const KtCoordSystem& m)
{
    out.resize(in.count());
    for (int i = 0; i < in.count(); ++i)
        project(out[i], m, in[i]);
}

bool inRect(const KtPoint& p, const KagPickWindow& w)
{
    return p.x >= w.x0 && p.x <= w.x1 && p.y >= w.y0 && p.y <= w.y1;
}

} // namespace

void KagSetPickWindow(KagPickWindow& window, const KtCoordSystem& matrix, float x0, float y0, float x1, float y1,
                      bool cullBackFaces)
{
    window.x0 = x0;
    window.y0 = y0;
    window.x1 = x1;
    window.y1 = y1;
    window.cullBackFaces = cullBackFaces;
    window.matrix = matrix;
    KtCoordSystem inverse;
    inverse.setInverse(matrix);
    const KtPoint corners[4] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    KtArray<KtPoint> plane(4, KtPoint());
    for (int i = 0; i < 4; ++i)
        project(plane[i], inverse, corners[i]);
    window.nearPoint = plane[0];
    KtPolygonNormal(window.nearNormal, plane);
}

bool KagClipPolygonToPlane(KtArray<KtPoint>& out, const KtArray<KtPoint>& polygon, const KtPoint& planePoint,
                           const KtPoint& planeNormal)
{
    if (polygon.count() == 0 || (planeNormal.x == 0 && planeNormal.y == 0 && planeNormal.z == 0))
        return false;
    KtPlaneClipper clipper(planePoint, planeNormal);
    clipper.addPolygon(polygon, 0);
    if (clipper.clippedPolygons().empty())
        return false;
    const std::vector<int>& kept = clipper.clippedPolygons().front().vertices;
    out.resize(int(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        const KtPlaneClipper::Vertex& v = clipper.vertices()[size_t(kept[i])];
        out[int(i)] = KtPoint(v.x, v.y, v.z);
    }
    return true;
}

void KagProjectPolygonToWindow(KtArray<KtPoint>& out, const KtArray<KtPoint>& polygon, const KagPickWindow& w)
{
    out.clear();
    KtArray<KtPoint> projected;
    projectAll(projected, polygon, w.matrix);
    int inFront = 0;
    for (const KtPoint& p : projected)
        inFront += p.z > -1.0f;
    if (inFront == 0)
        return;
    if (inFront < projected.count()) {
        KtArray<KtPoint> cut;
        if (!KagClipPolygonToPlane(cut, polygon, w.nearPoint, w.nearNormal))
            return;
        projectAll(projected, cut, w.matrix);
    }
    KtClipPolygonToRect(out, projected, w.x0, w.x1, w.y0, w.y1);
}

bool KagPickPolygon(KtPoint& out, KagVertex* const* vertices, int count, const KagPickWindow& w)
{
    if (count <= 0)
        return false;
    KtArray<KtPoint> polygon(count, KtPoint());
    for (int i = 0; i < count; ++i)
        polygon[i] = *vertices[i];
    KtArray<KtPoint> projected;
    projectAll(projected, polygon, w.matrix);
    bool anyInFront = false, anyBefore = false;
    for (const KtPoint& p : projected) {
        if (p.z >= 1.0f)
            return false; // reaches the far plane
        anyInFront |= p.z > -1.0f;
        anyBefore |= p.z <= -1.0f;
    }
    if (!anyInFront)
        return false;
    if (anyBefore) {
        KtArray<KtPoint> cut;
        if (!KagClipPolygonToPlane(cut, polygon, w.nearPoint, w.nearNormal))
            return false;
        projectAll(projected, cut, w.matrix);
    }
    if (w.cullBackFaces) {
        if (projected.count() < 3)
            return false;
        float s = 0;
        for (int k = 0; k + 2 < projected.count(); ++k) {
            const KtPoint &a = projected[k], &b = projected[k + 1], &c = projected[k + 2];
            s += (a.x - b.x) * (c.y - b.y) - (a.y - b.y) * (c.x - b.x);
        }
        if (s > 0)
            return false; // clockwise in the window
    }
    KtArray<KtPoint> inside;
    KtClipPolygonToRect(inside, projected, w.x0, w.x1, w.y0, w.y1);
    if (inside.count() == 0)
        return false;
    KtPoint sum(0, 0, 0);
    for (const KtPoint& p : inside)
        sum = KtPoint(sum.x + p.x, sum.y + p.y, sum.z + p.z);
    float n = float(inside.count());
    out = KtPoint(sum.x / n, sum.y / n, sum.z / n);
    return true;
}

void KagPickBodyElements(KtDArray<BodyElementHit_t>* elementHits, KtDArray<BodyVertHit_t>* vertexHits, KagBody& body,
                         const KagPickWindow& w)
{
    for (int i = 0; elementHits && i < body.elementCount && i < body.elements.count(); ++i) {
        Kag_BodyElement* e = body.elements[i];
        KtPoint hit;
        if (e->type == Kag_BodyElement::POLYGON || e->type == Kag_BodyElement::TEXTURED_POLYGON) {
            auto* polygon = static_cast<KagPolygon*>(e);
            if (KagPickPolygon(hit, polygon->vertices.data(), int(polygon->vertices.size()), w))
                elementHits->append(BodyElementHit_t{e, i, hit, polygon->normal});
        } else if (e->type == Kag_BodyElement::TMESH || e->type == Kag_BodyElement::TEXTURED_TMESH) {
            auto* strip = static_cast<KagTMesh*>(e);
            for (const std::array<int, 3>& t : strip->triangles()) {
                KagVertex* corners[3] = {strip->vertices[size_t(t[0])], strip->vertices[size_t(t[1])],
                                         strip->vertices[size_t(t[2])]};
                if (!KagPickPolygon(hit, corners, 3, w))
                    continue;
                size_t at = size_t(t[2]);
                KtPoint normal = at < strip->flatNormals.size() ? strip->flatNormals[at] : KtPoint(0, 0, 0);
                elementHits->append(BodyElementHit_t{e, i, hit, normal});
            }
        }
    }
    for (int i = 0; vertexHits && i < body.vertices.count(); ++i) {
        KtPoint p;
        if (project(p, w.matrix, *body.vertices[i]) && inRect(p, w))
            vertexHits->append(BodyVertHit_t{body.vertices[i], p.z});
    }
}
