/*
 * Turns body elements into shadow faces, pairs their edges, groups connected faces into pieces and
 * draws each piece's shadow volume. The build runs in one order, addBodyElements, linkEdgeTwins,
 * buildPieces, because edges and pieces keep pointers into the faces vector, which must not grow
 * or move afterwards. Then update brings the light into object space, refreshes lit flags and
 * silhouettes and decides per piece whether caps are needed. The drawing reads that stored result
 * and the cached light, so it has to follow update. The near-plane test runs the same face and
 * edge code on a bounding box.
 */
#include "scene/shadow_mesh.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "graphics/gl_wrapper.h"
#include "toolkit/color.h"
#include "toolkit/plane_clipper.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace {
float dot(const KtPoint& a, const KtPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

KtPoint cross(const KtPoint& a, const KtPoint& b)
{
    return KtPoint(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

KtPoint minus(const KtPoint& a, const KtPoint& b) { return KtPoint(a.x - b.x, a.y - b.y, a.z - b.z); }

// The plane test shared by faces and the caps test's box quads.
bool facesLight(const KtPoint& n, const KtPoint& p, const KagShadowLight& l)
{
    // With w = 1 this is n·(l - p); with w = 0 the point drops out and only the direction counts.
    // Just the sign matters, so n need not have unit length. For n (0, 0, 1), p (0, 0, 2) and
    // light (0, 0, 5, 1) it gives 5 - 2 = 3, lit; an edge-on plane gives 0 and also counts as lit.
    return dot(n, KtPoint(l.x, l.y, l.z)) - dot(n, p) * l.w >= 0;
}

// Edges made afresh for every face and paired with the first opposite edge
// of another face; shared by the mesh and the caps test's box.
void linkEdges(std::vector<KagShadowFace>& faces)
{
    // Keyed by vertex address: vertices at the same position but held as separate objects do not
    // join their faces.
    std::unordered_map<const KagVertex*, std::vector<KagShadowEdge*>> byStart;
    for (KagShadowFace& f : faces) {
        size_t n = f.vertices.size();
        f.edges.assign(n, KagShadowEdge());
        for (size_t i = 0; i < n; ++i) {
            KagShadowEdge& e = f.edges[i];
            e.face = &f;
            e.start = f.vertices[i];
            e.end = f.vertices[(i + 1) % n];
        }
    }
    // The map is filled completely before pairing, so a face also finds partners that come later
    // in the vector.
    for (KagShadowFace& f : faces)
        for (KagShadowEdge& e : f.edges)
            byStart[e.start].push_back(&e);
    for (KagShadowFace& f : faces) {
        for (KagShadowEdge& e : f.edges) {
            auto it = byStart.find(e.end);
            if (it == byStart.end())
                continue;
            for (KagShadowEdge* d : it->second) {
                if (e.twin)
                    break;
                // An edge 1→2 pairs only with 2→1, which neighbours of the same winding have.
                // Requiring a free partner keeps twins one to one: where three faces meet at an
                // edge, the third keeps a null twin.
                if (d->end == e.start && d->face != &f && !d->twin) {
                    e.twin = d->face;
                    d->twin = &f;
                    e.silhouette = false;
                    d->silhouette = false;
                }
            }
        }
    }
}

// The homogeneous point of p pushed away from the light to infinity.
void vertexAtInfinity(const KagVertex* p, const KagShadowLight& l)
{
    // For a light (1, 5, 0) with w = 1 and p (1, 2, 0) this gives (0, -3, 0, 0): a direction,
    // since w is 0.
    glVertex4f(p->x - l.x, p->y - l.y, p->z - l.z, 0.0f);
}

// Cuts the polygon in place. Callers pass normals pointing into the region they want to keep;
// false means nothing is left and further cuts are pointless.
bool clipKeep(std::vector<KtPoint>& polygon, const KtPoint& point, const KtPoint& normal)
{
    KtPlaneClipper clipper(point, normal);
    clipper.addPolygon(polygon, 0);
    const auto& clipped = clipper.clippedPolygons();
    if (clipped.empty()) {
        polygon.clear();
        return false;
    }
    const auto& verts = clipper.vertices();
    std::vector<KtPoint> out;
    for (int i : clipped.front().vertices)
        out.emplace_back(verts[size_t(i)].x, verts[size_t(i)].y, verts[size_t(i)].z);
    polygon.swap(out);
    return true;
}

KagShadowMesh* newSceneShadowMesh() { return new KagSceneShadowMesh; }
} // namespace

void KagInstallShadowMeshFactory() { gKagShadowMeshFactory = newSceneShadowMesh; }

bool KagShadowFace::isLit(const KagShadowLight& light) const
{
    if (vertices.empty())
        return false;
    // A stored normal is read through its pointer on each test; without one, the normal is summed
    // from the current vertex positions. The triangle (0,0,0), (1,0,0), (0,1,0) sums to (0, 0, 1),
    // whose length is twice the area.
    if (normal)
        return facesLight(*normal, *vertices.front(), light);
    KtPoint n(0, 0, 0);
    const KagVertex* prev = vertices.back();
    for (const KagVertex* cur : vertices) {
        n.x += (prev->y - cur->y) * (prev->z + cur->z);
        n.y += (prev->z - cur->z) * (prev->x + cur->x);
        n.z += (prev->x - cur->x) * (prev->y + cur->y);
        prev = cur;
    }
    return facesLight(n, *vertices.back(), light);
}

void KagShadowFace::updateSilhouette()
{
    // Needs the lit flags of this face and its twins to be up to date. An edge without a twin is
    // always on the silhouette.
    for (KagShadowEdge& e : edges)
        e.silhouette = !e.twin || e.twin->lit != lit;
}

// One vertex with effects is enough to keep a face from borrowing its element's normal.
bool KagShadowFace::hasDeformableVertex() const
{
    return std::any_of(vertices.begin(), vertices.end(), [](const KagVertex* v) { return v->hasEffects(); });
}

// Vertices and normals are borrowed by pointer, so the elements must keep them in place while the
// mesh is in use.
void KagSceneShadowMesh::addBodyElements(KagBody* body)
{
    for (int i = 0; i < body->elementCount; ++i) {
        Kag_BodyElement* e = body->elements[i];
        if (!e)
            continue;
        if (e->type == Kag_BodyElement::POLYGON || e->type == Kag_BodyElement::TEXTURED_POLYGON) {
            auto* p = static_cast<KagPolygon*>(e);
            KagShadowFace f;
            f.vertices = p->vertices;
            if (!f.hasDeformableVertex())
                f.normal = &p->normal;
            faces.push_back(std::move(f));
        } else if (e->type == Kag_BodyElement::TMESH || e->type == Kag_BodyElement::TEXTURED_TMESH) {
            auto* s = static_cast<KagTMesh*>(e);
            size_t n = s->vertices.size();
            if (n < 3)
                continue;
            // The window holds the two vertices the next triangle shares, and r is the slot to
            // replace. With zero flags the slots alternate and give the strip (0,1,2), (2,1,3),
            // (2,3,4), all of one winding. A nonzero flag at 2 keeps r at 0, so the triangles turn
            // around vertex 1: (0,1,2), (2,1,3), (3,1,4).
            KagVertex* window[2] = {s->vertices[0], s->vertices[1]};
            int r = 0;
            for (size_t k = 2; k < n; ++k) {
                KagShadowFace f;
                f.vertices = {window[0], window[1], s->vertices[k]};
                // Flat normals are indexed by the vertex that completes the triangle; where the
                // array is too short, isLit computes the normal.
                if (!f.hasDeformableVertex() && k < s->flatNormals.size())
                    f.normal = &s->flatNormals[k];
                faces.push_back(std::move(f));
                window[r] = s->vertices[k];
                if ((k < s->swapFlags.size() ? s->swapFlags[k] : 0) == 0)
                    r = 1 - r;
            }
        }
    }
}

void KagSceneShadowMesh::linkEdgeTwins() { linkEdges(faces); }

void KagSceneShadowMesh::buildPieces()
{
    // Judged over the whole mesh: one face without a stored normal makes every piece non-rigid.
    bool allFixed = std::all_of(faces.begin(), faces.end(), [](const KagShadowFace& f) { return f.normal; });
    std::unordered_set<const KagShadowFace*> visited;
    for (KagShadowFace& start : faces) {
        if (visited.count(&start))
            continue;
        KagShadowPiece piece;
        visited.insert(&start);
        piece.faces.push_back(&start);
        // Depth-first walk over the twins with an explicit stack; each entry is a face and the
        // edge at which to resume it.
        std::vector<std::pair<KagShadowFace*, size_t>> stack {{&start, 0}};
        while (!stack.empty()) {
            auto [face, next] = stack.back();
            stack.pop_back();
            for (size_t i = next; i < face->edges.size(); ++i) {
                KagShadowFace* twin = face->edges[i].twin;
                if (!twin) {
                    // One unpaired edge leaves the whole piece open, which forces caps in
                    // testNearPlane.
                    piece.closed = false;
                    continue;
                }
                if (visited.count(twin))
                    continue;
                stack.emplace_back(face, i + 1);
                visited.insert(twin);
                piece.faces.push_back(twin);
                face = twin;
                // The loop's ++i wraps this to 0, and its bound is then read from the new face.
                i = size_t(-1); // the twin's edges from 0
            }
        }
        piece.rigid = allFixed;
        pieces.push_back(std::move(piece));
    }
}

void KagSceneShadowMesh::update(KagShadowVolumeState& state)
{
    // The GL modelview must be this mesh's own at the time of the call, as its inverse carries
    // both the light and the near rectangle into object space.
    KtCoordSystem modelview;
    KgGetModelviewMatrix(modelview.m);
    state.toObject.setOrthogonalInverse(modelview);
    const KagShadowLight& e = *state.eyeLight;
    float eye[4] = {e.x, e.y, e.z, e.w}, obj[4];
    state.toObject.transformHomogen(obj, eye);
    KagShadowLight l {obj[0], obj[1], obj[2], obj[3]};
    // Compared with the cached light, not the previous frame's, so slow drift adds up: steps of
    // 0.0004 refresh the cache on the third, at 0.0012.
    bool changed = std::fabs(l.x - lightCache.x) >= 0.001f || std::fabs(l.y - lightCache.y) >= 0.001f
        || std::fabs(l.z - lightCache.z) >= 0.001f || std::fabs(l.w - lightCache.w) >= 0.001f;
    if (changed)
        lightCache = l;
    state.meshLight = &lightCache;
    for (KagShadowPiece& p : pieces) {
        p.update(changed, lightCache);
        // Repeated even for an unchanged light, because the near rectangle moves with the view.
        p.needsCaps = p.testNearPlane(state, lightCache);
    }
}

void KagShadowPiece::update(bool changed, const KagShadowLight& light)
{
    if (!changed && rigid)
        return;
    bool flipped = false;
    for (KagShadowFace* f : faces) {
        // Under an unchanged light, only faces with a computed normal can flip.
        if (!changed && f->normal)
            continue;
        bool lit = f->isLit(light);
        flipped = flipped || lit != f->lit;
        f->lit = lit;
    }
    // A second loop, since a silhouette compares both sides of an edge and needs every lit flag of
    // the piece settled first.
    if (flipped)
        for (KagShadowFace* f : faces)
            f->updateSilhouette();
}

// Tells whether the near rectangle may touch the piece's shadow. It tests the shadow of the
// bounding box, which encloses the piece's, so the answer can be true needlessly.
bool KagShadowPiece::testNearPlane(const KagShadowVolumeState& state, const KagShadowLight& light) const
{
    if (!closed)
        return true;
    std::vector<KtPoint> polygon;
    for (const KtPoint& eye :
        {KtPoint(state.left, state.top, -state.near), KtPoint(state.left, state.bottom, -state.near),
            KtPoint(state.right, state.bottom, -state.near), KtPoint(state.right, state.top, -state.near)}) {
        KtPoint p;
        state.toObject.transformPoint(p, eye);
        polygon.push_back(p);
    }
    float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    // Each vertex of a face starts one of its edges, so the starts alone cover all corners.
    for (const KagShadowFace* f : faces)
        for (const KagShadowEdge& e : f->edges) {
            const float c[3] = {e.start->x, e.start->y, e.start->z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
    // The box as a closed mesh of six outward quads.
    KagVertex corners[8];
    const float xs[8] = {lo[0], lo[0], hi[0], hi[0], lo[0], lo[0], hi[0], hi[0]};
    const float ys[8] = {hi[1], lo[1], lo[1], hi[1], hi[1], lo[1], lo[1], hi[1]};
    const float zs[8] = {hi[2], hi[2], hi[2], hi[2], lo[2], lo[2], lo[2], lo[2]};
    for (int i = 0; i < 8; ++i) {
        corners[i].x = xs[i];
        corners[i].y = ys[i];
        corners[i].z = zs[i];
    }
    // Wound counterclockwise seen from outside, so shared edges run in opposite directions and
    // linkEdges pairs all of them.
    static const int quads[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {4, 5, 1, 0}, {3, 2, 6, 7}, {4, 0, 3, 7}, {2, 1, 5, 6}};
    static const KtPoint normals[6] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    std::vector<KagShadowFace> box(6);
    for (int q = 0; q < 6; ++q) {
        for (int k = 0; k < 4; ++k)
            box[size_t(q)].vertices.push_back(&corners[quads[q][k]]);
        box[size_t(q)].normal = &normals[q];
        box[size_t(q)].lit = box[size_t(q)].isLit(light);
    }
    // The box's shadow lies behind every lit quad, hence the negated normals. A light inside the
    // box lights no quad, nothing is cut and the result is true.
    for (const KagShadowFace& q : box)
        if (q.lit && !clipKeep(polygon, *q.vertices.front(), KtPoint(-q.normal->x, -q.normal->y, -q.normal->z)))
            return false;
    linkEdges(box);
    for (KagShadowFace& q : box)
        q.updateSilhouette();
    const KtPoint lightPoint(light.x, light.y, light.z);
    for (const KagShadowFace& q : box) {
        if (!q.lit)
            continue;
        // Only lit quads are walked: their edge direction makes the cross product below point into
        // the shadow.
        for (const KagShadowEdge& e : q.edges) {
            if (!e.silhouette)
                continue;
            const KtPoint& a = *e.start;
            // One formula for both light kinds: a - light for w = 1, and -light, the direction the
            // light travels, for w = 0.
            KtPoint toA = minus(KtPoint(a.x * light.w, a.y * light.w, a.z * light.w), lightPoint);
            KtPoint n = cross(minus(*e.end, a), toA);
            float len = std::sqrt(dot(n, n));
            if (len > 0)
                n = KtPoint(n.x / len, n.y / len, n.z / len);
            else
                continue; // the light lies on the edge's line: no plane
            if (!clipKeep(polygon, a, n))
                return false;
        }
    }
    return !polygon.empty();
}

void KagSceneShadowMesh::draw(KagShadowVolumeState& state) const
{
    state.meshLight = &lightCache;
    for (const KagShadowPiece& p : pieces) {
        // Splits the pieces between two passes: with zpassPieces set, closed pieces needing no
        // caps are drawn, otherwise the rest.
        if ((p.closed && !p.needsCaps) != state.zpassPieces)
            continue;
        if (!state.showVolume) {
            p.draw(state, lightCache);
            continue;
        }
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // The visible volume needs colour writes, whatever mask the caller has set; the attribute
        // pop brings that mask back.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const Ka_LightRGBAttr* d = state.lightDiffuse;
        KagSetFlatColor(unsigned(d ? KtPackColor(d->r, d->g, d->b) : 0xffffff), 255u);
        KgSetColorOverride(0xFF000000u, 0x3F000000u);
        KgBlendFunc(6, 7);
        p.draw(state, lightCache);
        KgSetColorOverride(0, 0);
        glPopAttrib();
    }
}

// Treats each face as the near end of its own shadow prism. Sides between equally lit neighbours
// would cancel, so only silhouette edges get one.
void KagShadowPiece::draw(const KagShadowVolumeState& state, const KagShadowLight& l) const
{
    const bool directional = l.w == 0;
    for (const KagShadowFace* f : faces) {
        const std::vector<KagVertex*>& v = f->vertices;
        if (f->lit) {
            // In a closed piece the unlit faces' prisms alone still bound the shadow, as each
            // silhouette edge also belongs to an unlit face.
            if (state.skipLitFaces)
                continue;
            if (state.drawNearCaps) {
                glBegin(GL_POLYGON);
                for (const KagVertex* p : v)
                    glVertex3fv(&p->x);
                glEnd();
            }
            if (state.drawFarCaps) {
                if (directional)
                    continue;
                glBegin(GL_POLYGON);
                // Reversed so that the cap at infinity faces away from the light, out of the
                // volume.
                for (auto it = v.rbegin(); it != v.rend(); ++it)
                    vertexAtInfinity(*it, l);
                glEnd();
            }
        } else {
            if (state.drawFarCaps) {
                if (directional)
                    continue;
                glBegin(GL_POLYGON);
                for (const KagVertex* p : v)
                    vertexAtInfinity(p, l);
                glEnd();
            }
            if (state.drawNearCaps) {
                glBegin(GL_POLYGON);
                for (auto it = v.rbegin(); it != v.rend(); ++it)
                    glVertex3fv(&(*it)->x);
                glEnd();
            }
        }
        if (!state.drawSides)
            continue;
        for (const KagShadowEdge& e : f->edges) {
            if (!e.silhouette)
                continue;
            // Swapped by the lit flag so the side faces outward; a lit face and its unlit twin
            // yield the same a and b.
            const KagVertex* a = f->lit ? e.end : e.start;
            const KagVertex* b = f->lit ? e.start : e.end;
            if (!directional) {
                glBegin(GL_POLYGON);
                glVertex3fv(&a->x);
                glVertex3fv(&b->x);
                vertexAtInfinity(b, l);
                vertexAtInfinity(a, l);
                glEnd();
            } else {
                // All points at infinity coincide under a directional light, so the side narrows
                // to a triangle: light (0, 0, 1, 0) puts its tip at (0, 0, -1, 0).
                glBegin(GL_TRIANGLES);
                glVertex3fv(&a->x);
                glVertex3fv(&b->x);
                glVertex4f(-l.x, -l.y, -l.z, 0.0f);
                glEnd();
            }
        }
    }
}
