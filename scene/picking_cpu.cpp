/*
 * Finds what lies under a pixel window by projecting geometry on the CPU. KagScenePickCpu turns
 * the pixels into device coordinates and joins the current modelview and projection;
 * KagPickAnimCpu and KagPickBodyCpu then walk the tree, multiplying each transform in front of the
 * matrix handed down. Each body sets up its own KagPickWindow, because the near plane is kept in
 * that body's coordinates, and its polygons are cut, projected and clipped against it. Hits go to
 * the callbacks as the walk finds them, unsorted, with depths in device coordinates.
 */
#include "scene/picking.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_bone.h"
#include "bodydraw/drawable_model.h"
#include "bodydraw/drawable_vertex.h"
#include "graphics/gl_wrapper.h"
#include "motion/frame.h"
#include "scene/anim.h"
#include "scene/scene.h"
#include "toolkit/plane_clipper.h"
#include "toolkit/polygon_clip.h"
#include "toolkit/polygon_geometry.h"

#include <utility>
#include <vector>

namespace {

// p·m divided by w; false, with (0, 0, -2), for a point at or behind the eye.
bool project(KtPoint& out, const KtCoordSystem& m, const KtPoint& p)
{
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    float h[4];
    m.transformHomogen(h, v);
    // Written as a negation so that a NaN w is refused too. A z of -2 lies before the near plane
    // at -1, so the z > -1 tests below count such a point as not in front.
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

void KagSetPickWindow(
    KagPickWindow& window, const KtCoordSystem& matrix, float x0, float y0, float x1, float y1, bool cullBackFaces)
{
    window.x0 = x0;
    window.y0 = y0;
    window.x1 = x1;
    window.y1 = y1;
    window.cullBackFaces = cullBackFaces;
    window.matrix = matrix;
    KtCoordSystem inverse;
    inverse.setInverse(matrix);
    // The near plane's corners, taken back through the inverse, give that plane in the coordinates
    // the matrix starts from. Cutting has to happen there, since a point at or behind the eye has
    // no usable projection. The corner order decides which way the normal points.
    const KtPoint corners[4] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    KtArray<KtPoint> plane(4, KtPoint());
    for (int i = 0; i < 4; ++i)
        project(plane[i], inverse, corners[i]);
    window.nearPoint = plane[0];
    KtPolygonNormal(window.nearNormal, plane);
}

// Leaves out untouched when it returns false. The clipper hands back indexes into its own vertex
// list, so the kept corners are looked up there; only its first polygon is used.
bool KagClipPolygonToPlane(
    KtArray<KtPoint>& out, const KtArray<KtPoint>& polygon, const KtPoint& planePoint, const KtPoint& planeNormal)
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
    // Only a polygon that straddles the near plane is cut. With depths -2, 0.3 and 0.5, inFront is
    // 2 of 3, so the first projection is dropped and the cut polygon is projected afresh.
    if (inFront < projected.count()) {
        KtArray<KtPoint> cut;
        if (!KagClipPolygonToPlane(cut, polygon, w.nearPoint, w.nearNormal))
            return;
        projectAll(projected, cut, w.matrix);
    }
    KtClipPolygonToRect(out, projected, w.x0, w.x1, w.y0, w.y1);
}

// Unlike KagProjectPolygonToWindow, this refuses a polygon with a corner at the far plane and can
// drop back faces. On success out is the mean corner of the part inside the window, so its z
// serves as the depth; on failure out is left alone.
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
        // Sums cross products at successive corners; a counterclockwise turn is negative. The
        // corners (0,0), (1,0), (0,1) give (0-1)*(1-0) - (0-0)*(0-1) = -1 and stay; in reverse
        // order they give 1 and are dropped. A sum of 0 stays.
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

// A null list skips that half of the work. Strip triangles are tested one by one, so a strip can
// add several hits with the same element index.
void KagPickBodyElements(
    KtDArray<BodyElementHit_t>* elementHits, KtDArray<BodyVertHit_t>* vertexHits, KagBody& body, const KagPickWindow& w)
{
    for (int i = 0; elementHits && i < body.elementCount && i < body.elements.count(); ++i) {
        Kag_BodyElement* e = body.elements[i];
        KtPoint hit;
        if (e->type == Kag_BodyElement::POLYGON || e->type == Kag_BodyElement::TEXTURED_POLYGON) {
            auto* polygon = static_cast<KagPolygon*>(e);
            if (KagPickPolygon(hit, polygon->vertices.data(), int(polygon->vertices.size()), w))
                elementHits->append(BodyElementHit_t {e, i, hit, polygon->normal});
        } else if (e->type == Kag_BodyElement::TMESH || e->type == Kag_BodyElement::TEXTURED_TMESH) {
            auto* strip = static_cast<KagTMesh*>(e);
            for (const std::array<int, 3>& t : strip->triangles()) {
                KagVertex* corners[3]
                    = {strip->vertices[size_t(t[0])], strip->vertices[size_t(t[1])], strip->vertices[size_t(t[2])]};
                if (!KagPickPolygon(hit, corners, 3, w))
                    continue;
                // A triangle's flat normal is stored under the index of its last corner; where the
                // strip has none there, the hit carries a zero normal.
                size_t at = size_t(t[2]);
                KtPoint normal = at < strip->flatNormals.size() ? strip->flatNormals[at] : KtPoint(0, 0, 0);
                elementHits->append(BodyElementHit_t {e, i, hit, normal});
            }
        }
    }
    for (int i = 0; vertexHits && i < body.vertices.count(); ++i) {
        KtPoint p;
        if (project(p, w.matrix, *body.vertices[i]) && inRect(p, w))
            vertexHits->append(BodyVertHit_t {body.vertices[i], p.z});
    }
}

namespace {

// Calls pick.elementCallback without a test, so callers check it first. The reported point is the
// first corner of the clipped outline, not its middle, and no element is filled in.
void reportPolyHits(const KtDArray<BoundingPolyHit_t>& hits, KagAnim& anim, KagBody& body, const KtCoordSystem& inverse,
    const KagCpuPick& pick)
{
    for (int i = 0; i < hits.count(); ++i) {
        const BoundingPolyHit_t& h = hits[i];
        if (h.polygon.count() == 0)
            continue;
        KagPickHit hit;
        hit.anim = &anim;
        hit.body = &body;
        hit.normal = h.normal;
        project(hit.point, inverse, h.polygon[0]);
        hit.depth = h.polygon[0].z;
        pick.elementCallback(&hit, pick.data);
    }
}

// The six faces of the body's box, as far as they show in the window.
void boxHits(KtDArray<BoundingPolyHit_t>& out, KagBody& body, const KagPickWindow& w)
{
    if (!body.boundsValid)
        body.computeBounds();
    const float x0 = body.minX, x1 = body.maxX, y0 = body.minY, y1 = body.maxY, z0 = body.minZ, z1 = body.maxZ;
    const KtPoint c[8] = {
        {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, {x1, y0, z1}};
    struct Face {
        int corners[4];
        KtPoint normal;
    };
    const Face faces[6] = {{{0, 1, 2, 3}, {0, 0, -1}}, {{4, 5, 6, 7}, {0, 0, 1}}, {{0, 6, 5, 1}, {-1, 0, 0}},
        {{2, 4, 7, 3}, {1, 0, 0}}, {{5, 4, 2, 1}, {0, 1, 0}}, {{6, 0, 3, 7}, {0, -1, 0}}};
    // Nothing is culled here, so a window over the middle of a box gets both the near and the far
    // face.
    for (const Face& f : faces) {
        KtArray<KtPoint> polygon(4, KtPoint());
        for (int k = 0; k < 4; ++k)
            polygon[k] = c[f.corners[k]];
        BoundingPolyHit_t hit;
        KagProjectPolygonToWindow(hit.polygon, polygon, w);
        if (hit.polygon.count() > 0) {
            hit.normal = f.normal;
            out.append(hit);
        }
    }
}

void boneHits(
    KagAnim& anim, KagBody& body, const KtCoordSystem& inverse, const KagPickWindow& w, const KagCpuPick& pick)
{
    for (int b = 0; b < body.bones.count(); ++b) {
        KtDArray<BoundingPolyHit_t> hits;
        const KagBone& bone = body.bones[b];
        for (int p = 0; p < bone.shapePolygons.count(); ++p) {
            const KagPolygon* polygon = bone.shapePolygons[p];
            KtArray<KtPoint> points(int(polygon->vertices.size()), KtPoint());
            for (size_t k = 0; k < polygon->vertices.size(); ++k)
                points[int(k)] = *polygon->vertices[k];
            BoundingPolyHit_t hit;
            KagProjectPolygonToWindow(hit.polygon, points, w);
            if (hit.polygon.count() > 0) {
                hit.normal = polygon->normal;
                hits.append(hit);
            }
        }
        reportPolyHits(hits, anim, body, inverse, pick);
    }
}

} // namespace

void KagPickBodyCpu(KagAnim& anim, KagBody& body, const KtCoordSystem& parent, const KagCpuPick& pick)
{
    KtCoordSystem local;
    body.getTransform(local);
    // Matrices apply from left to right: a vertex is scaled, posed by the motion, placed by the
    // body's transform and then taken on by parent. Without a current frame, or when
    // bodyMotionMatrix fails, the pose is left out.
    KtCoordSystem pose;
    KaFrame* frame = anim.currentMotionFrame(false);
    if (frame && anim.bodyMotionMatrix(pose, &body, frame))
        KtMultiplyCoordSystems(local, pose, local);
    local.scaleRows(body.scaleFactor, body.scaleFactor, body.scaleFactor);
    KtCoordSystem toClip;
    KtMultiplyCoordSystems(toClip, local, parent);

    KagPickWindow w;
    KagSetPickWindow(w, toClip, pick.x0, pick.y0, pick.x1, pick.y1, pick.cullBackFaces);
    KtCoordSystem inverse;
    inverse.setInverse(toClip);
    const int style = anim.drawAttributes.drawStyle;

    if (pick.includeHidden || !anim.isBodyHidden(body.id())) {
        bool inBox = true;
        KtDArray<BoundingPolyHit_t> faces;
        // The box is a quick test that can spare the element tests. A body with moving vertices
        // goes without it, unless style 2 needs the box faces as the hits themselves. Bones
        // further down do not depend on it.
        if (!body.hasMovingVertices || style == 2) {
            boxHits(faces, body, w);
            inBox = faces.count() > 0;
        }
        if (inBox && anim.drawElements) {
            if (style == 2) {
                if (pick.elementCallback)
                    reportPolyHits(faces, anim, body, inverse, pick);
            } else {
                KtDArray<BodyElementHit_t> elementHits;
                KtDArray<BodyVertHit_t> vertexHits;
                KagPickBodyElements(pick.elementCallback ? &elementHits : nullptr,
                    pick.vertexCallback ? &vertexHits : nullptr, body, w);
                for (int i = 0; i < elementHits.count(); ++i) {
                    const BodyElementHit_t& h = elementHits[i];
                    KagPickHit hit {&anim, &body, h.element, h.index, h.normal, KtPoint(), h.point.z};
                    inverse.transformPoint(hit.point, h.point);
                    pick.elementCallback(&hit, pick.data);
                }
                for (int i = 0; i < vertexHits.count(); ++i) {
                    KagPickVertexHit hit {&anim, &body, vertexHits[i].vertex, vertexHits[i].depth};
                    pick.vertexCallback(&hit, pick.data, hit.vertex);
                }
            }
        }
        if (pick.elementCallback && anim.drawBones)
            boneHits(anim, body, inverse, w, pick);
    }

    // Outside the hidden test, so a hidden body still passes the walk on to its children, which
    // take over its pose and scale through toClip.
    for (int i = 0; i < body.numChildren(); ++i)
        KagPickBodyCpu(anim, *body.child(i), toClip, pick);
    KtList<KagAnim*> hung;
    anim.childAnimsOfBody(hung, body.id());
    for (KagAnim* child : KtListRange<KagAnim*>(hung))
        KagPickAnimCpu(*child, true, toClip, pick);
}

void KagPickAnimCpu(KagAnim& anim, bool checkPickable, const KtCoordSystem& parent, const KagCpuPick& pick)
{
    // A hidden anim ends the walk for its whole subtree. An unpickable one leaves out only its own
    // bodies, with what hangs on them, and goes on to its other children.
    if (anim.hidden)
        return;
    KtCoordSystem toClip;
    KtMultiplyCoordSystems(toClip, anim.transform, parent);
    KagModel* model = anim.model();
    if (!(checkPickable && !anim.isPickable()) && (anim.drawElements || anim.drawBones) && model
        && (!anim.motion() || anim.currentMotionFrame(false))) {
        if (KagBody* root = model->getBody(0))
            for (int i = 0; i < root->numChildren(); ++i)
                KagPickBodyCpu(anim, *root->child(i), toClip, pick);
    }
    // Walked on a copy, since callbacks run during the recursion and could change the list.
    // Children with a parentBody are reached from KagPickBodyCpu, which gives them that body's
    // matrix.
    std::vector<KagAnim*> children = anim.children;
    for (KagAnim* child : children)
        if (!child->parentBody)
            KagPickAnimCpu(*child, checkPickable, toClip, pick);
}

void KagScenePickCpu(KagScene& scene, int viewportX0, int viewportX1, int viewportY0, int viewportY1, int x0, int y0,
    int x1, int y1, bool cullBackFaces, bool pickHidden, KagPickElementCallback elementCallback,
    KagPickVertexCallback vertexCallback, void* data)
{
    KtCoordSystem projection, modelview, toClip;
    // The matrices come from the current GL state, so the view must be set up before the call. The
    // matrix mode is left at 0, the modelview.
    KgMatrixMode(1);
    KgGetCurrentMatrix(projection.m);
    KgMatrixMode(0);
    KgGetCurrentMatrix(modelview.m);
    KtMultiplyCoordSystems(toClip, modelview, projection);

    // Maps the centre of a pixel, with both viewport ends inclusive. For a viewport from 0 to 799,
    // pixel 0 gives 0.5 * 2 / 800 - 1 = -0.99875 and pixel 799 gives 0.99875.
    auto device = [](int v, int v0, int v1) {
        return ((float(v) - float(v0)) + 0.5f) * 2.0f / (float(v1) - float(v0) + 1.0f) - 1.0f;
    };
    KagCpuPick pick;
    pick.x0 = device(x0, viewportX0, viewportX1);
    pick.x1 = device(x1, viewportX0, viewportX1);
    pick.y0 = device(y0, viewportY0, viewportY1);
    pick.y1 = device(y1, viewportY0, viewportY1);
    if (pick.x0 > pick.x1)
        std::swap(pick.x0, pick.x1);
    if (pick.y0 > pick.y1)
        std::swap(pick.y0, pick.y1);
    pick.cullBackFaces = cullBackFaces;
    // Hidden bodies can be picked only while the scene also draws them as ghosts.
    pick.includeHidden = pickHidden && scene.ghostHiddenBodies;
    pick.elementCallback = elementCallback;
    pick.vertexCallback = vertexCallback;
    pick.data = data;
    KagPickAnimCpu(scene, true, toClip, pick);
}
