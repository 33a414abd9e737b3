/*
 * Builds polygons and triangle strips from arrays, model records or text, and sends them to
 * OpenGL. Both kinds hold only pointers to vertices; the record and text paths pass new vertices
 * through KagShareVertex, so corners at one position become one object. An element's vertices and
 * count are set before its face normals are worked out, and setTexCoords has to follow them
 * because it sizes its list from count. Flat drawing uses the stored face normals, smooth drawing
 * those kept in the vertices. A strip's normals and its conversion to polygons both rest on the
 * walk in triangles().
 */
#include "bodydraw/body_element.h"

#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/record_line.h"
#include "graphics/gl_wrapper.h"
#include "model/flexible_polygon.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "toolkit/message_list.h"
#include "toolkit/polygon_geometry.h"
#include "toolkit/tree_set.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {
// More corners than any polygon of a model has; a larger count is a broken
// record.
constexpr int kMaxPolygonVertices = 1000000;

// Looks at the first n vertices, or fewer when the list is shorter. The start value is the worst
// possible one, so the first vertex replaces it. An empty list returns that start value, -FLT_MAX
// for upper and FLT_MAX for lower, which changes nothing when it is merged into a larger box.
float bound(const std::vector<KagVertex*>& v, int n, int axis, bool upper)
{
    float b = upper ? -FLT_MAX : FLT_MAX;
    for (int i = 0; i < n && i < int(v.size()); ++i) {
        float c = axis == 0 ? v[i]->x : axis == 1 ? v[i]->y : v[i]->z;
        b = upper ? (c > b ? c : b) : (c < b ? c : b);
    }
    return b;
}

bool anyEffects(const std::vector<KagVertex*>& v)
{
    for (const KagVertex* p : v)
        if (p->hasEffects())
            return true;
    return false;
}

// The change goes through the pointers into shared vertices, so other elements that use them see
// the new id too.
void renameFlex2(const std::vector<KagVertex*>& v, int oldId, int newId)
{
    for (KagVertex* p : v)
        p->renameFlex2Body(oldId, newId);
}

// Keeps the order and number of src: two corners at one position put the same pointer into the
// list twice.
template <class Source>
std::vector<KagVertex*> shareAll(const KtArray<Source>& src, KtTreeSet& set, const KtArray<KagSliderGroup*>& groups)
{
    std::vector<KagVertex*> out;
    out.reserve(size_t(src.count()));
    for (const Source& s : src)
        out.push_back(KagShareVertex(set, new KagVertex(s, groups)));
    return out;
}

// The result has exactly count entries: a shorter tc is filled up with default coordinates, a
// longer one is cut. With count 4 and three coordinates given, the fourth stays default. This
// keeps the list as long as the vertices, which the drawing methods test before they use it.
std::vector<KaTextureCoords> copyCoords(const KtArray<KaTextureCoords>& tc, int count)
{
    std::vector<KaTextureCoords> out(size_t(count > 0 ? count : 0));
    for (int i = 0; i < count && i < tc.count(); ++i)
        out[size_t(i)] = KaTextureCoords(tc[i].s, tc[i].t);
    return out;
}
} // namespace

Kag_BodyElement::~Kag_BodyElement() { mTag = 0; }

bool Kag_BodyElement::isValid(const Kag_BodyElement& e)
{
    return e.mTag == kTag && (!e.material || e.material->isValid());
}

// The comparison is exact, without a tolerance, so 1.0 and 1.001 are two positions. As z decides
// first, (5, 5, 0) comes before (0, 0, 1). Normals and effects play no part.
int KagCompareVertexPositions(const void* a, const void* b)
{
    const auto* p = static_cast<const KagVertex*>(a);
    const auto* q = static_cast<const KagVertex*>(b);
    if (p->z != q->z)
        return p->z < q->z ? -1 : 1;
    if (p->y != q->y)
        return p->y < q->y ? -1 : 1;
    if (p->x != q->x)
        return p->x < q->x ? -1 : 1;
    return 0;
}

// v must come from new and belongs to this function from here on. Callers may go on only with the
// returned pointer, since v is gone when its position was already taken. Passing a vertex the set
// already holds returns it unharmed.
KagVertex* KagShareVertex(KtTreeSet& vertexSet, KagVertex* v)
{
    auto* stored = static_cast<KagVertex*>(vertexSet.findOrInsert(v, KagCompareVertexPositions));
    if (stored != v)
        delete v;
    return stored;
}

// The pointer leads into the element's own vector, so it holds only until that vector changes. The
// casts go by type, which must therefore match the class; the textured classes fit because they
// derive from the plain ones. An element with an empty list may give null as well, with n set to
// 0.
KagVertex* const* KagElementVertices(const Kag_BodyElement& e, int& n)
{
    switch (e.type) {
    case Kag_BodyElement::POLYGON:
    case Kag_BodyElement::TEXTURED_POLYGON: {
        const auto& p = static_cast<const KagPolygon&>(e);
        n = p.count;
        return p.vertices.data();
    }
    case Kag_BodyElement::TMESH:
    case Kag_BodyElement::TEXTURED_TMESH: {
        const auto& s = static_cast<const KagTMesh&>(e);
        n = s.count;
        return s.vertices.data();
    }
    default: return nullptr;
    }
}

// Polygons.

KagPolygon::KagPolygon(const KagPolygon& other, int type_)
    : Kag_BodyElement(other, type_)
    , vertices(other.vertices)
    , count(other.count)
    , normal(other.normal)
    , facesViewer(other.facesViewer)
{
}

float KagPolygon::minX() const { return bound(vertices, count, 0, false); }
float KagPolygon::maxX() const { return bound(vertices, count, 0, true); }
float KagPolygon::minY() const { return bound(vertices, count, 1, false); }
float KagPolygon::maxY() const { return bound(vertices, count, 1, true); }
float KagPolygon::minZ() const { return bound(vertices, count, 2, false); }
float KagPolygon::maxZ() const { return bound(vertices, count, 2, true); }
bool KagPolygon::hasDeformableVertices() const { return anyEffects(vertices); }
void KagPolygon::renameFlex2Body(int oldId, int newId) { renameFlex2(vertices, oldId, newId); }

void KagPolygon::drawSmooth()
{
    KgBeginPolygon();
    for (KagVertex* v : vertices) {
        // Passing the address of x relies on x, y and z lying next to each other as floats.
        KgNormal3fv(&v->normal.x);
        KgVertex3fv(&v->x);
    }
    KgEndPolygon();
}

void KagPolygon::drawFlat()
{
    KgBeginPolygon();
    // One normal ahead of the first corner holds for the whole polygon.
    KgNormal3fv(&normal.x);
    for (KagVertex* v : vertices)
        KgVertex3fv(&v->x);
    KgEndPolygon();
}

void KagPolygon::drawOutline()
{
    // The outline brings its own colour, which replaces the current one and is not put back here.
    KagSetFlatColor(0xffffffu, 255u);
    KgBeginLineLoop();
    for (KagVertex* v : vertices)
        KgVertex3fv(&v->x);
    KgEndLineLoop();
}

// The normal is negated instead of recomputed, so one that was assigned from outside, as
// toPolygons does, is kept.
void KagPolygon::reverseWinding()
{
    std::reverse(vertices.begin(), vertices.end());
    normal = -normal;
}

// Copies the pointers, not the vertices. The normal is overwritten, so a caller with a normal of
// its own must assign it afterwards.
void KagPolygon::setVertices(const KtArray<KagVertex*>& v)
{
    vertices.assign(v.begin(), v.end());
    count = v.count();
    updateNormal();
}

void KagPolygon::updateNormal() { KagPolygonNormal(normal, vertices.data(), int(vertices.size())); }

void KagPolygon::setFromKaPolygon(const KaPolygon& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups)
{
    vertices = shareAll(src.vertices, vertexSet, groups);
    count = int(vertices.size());
    updateNormal();
}

void KagPolygon::setFromKaFlexiblePolygon(
    const KaFlexiblePolygon& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups)
{
    vertices.clear();
    for (const KaFlexibleVertex& s : src.vertices) {
        auto* v = new KagVertex(s, groups);
        // The effect has to go on before sharing, because v may be deleted by the next call. Where
        // the position is already taken, the earlier vertex stays as it is and gains no effect
        // from this one.
        if (s.mode < 0)
            v->addEffect(new KagVertexFlexEffect(1.0f));
        vertices.push_back(KagShareVertex(vertexSet, v));
    }
    count = int(vertices.size());
    updateNormal();
}

// count stays 0 until the last vertex has been read, so a failure midway leaves an empty polygon.
// readVertex is virtual, which lets the textured polygon read its extra values with the same loop.
int KagPolygon::read(FILE* f, KtTreeSet& vertexSet)
{
    vertices.clear();
    count = 0;
    std::string line;
    if (!KagReadRecordLine(f, line)) {
        KtPushError("Unable to read the number of vertices.");
        return 0;
    }
    int n = KagToInt(std::strtol(line.c_str(), nullptr, 10));
    if (n < 0 || n > kMaxPolygonVertices) {
        KtPushError("Invalid number of vertices (%d).", n);
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        auto* v = new KagVertex;
        if (!readVertex(v, i, f)) {
            // v has not reached the set yet, so it is freed here. The vertices read before it stay
            // in vertexSet; only this polygon's pointers to them are dropped.
            delete v;
            vertices.clear();
            return 0;
        }
        vertices.push_back(KagShareVertex(vertexSet, v));
    }
    count = n;
    updateNormal();
    return 1;
}

// The index serves overrides that must notice the start of a record.
int KagPolygon::readVertex(KagVertex* v, int, FILE* f) { return v->read(f); }

// Textured polygons.

void KagTexturedPolygon::sendPolygon()
{
    // Coordinates are sent for all corners or for none, since a list shorter than the vertices
    // would be read past its end.
    bool coords = texCoords.size() >= vertices.size();
    glBegin(GL_POLYGON);
    for (size_t i = 0; i < vertices.size(); ++i) {
        glNormal3fv(&vertices[i]->normal.x);
        if (coords)
            glTexCoord2f(texCoords[i].s, texCoords[i].t);
        glVertex3fv(&vertices[i]->x);
    }
    glEnd();
}

void KagTexturedPolygon::drawSmooth()
{
    // An empty polygon leaves here too, before the division by the vertex count.
    if (!facesViewer || vertices.empty()) {
        sendPolygon();
        return;
    }
    // Keep the model's y axis as the viewer sees it and turn about it to
    // face the screen, the centre staying in place.
    KtPoint c;
    for (const KagVertex* v : vertices)
        c += *v;
    c *= 1.0f / float(vertices.size());
    uint16_t token = KgPushMatrix();
    float m[16];
    KgGetModelviewMatrix(m);
    // The matrix is stored by columns, so m[4] to m[6] is the model's y axis as the eye sees it.
    // The translation in m[12] to m[14] is left out because it would cancel in c1 - c2.
    auto rotate = [&m](const KtPoint& p) {
        return KtPoint(p.x * m[0] + p.y * m[4] + p.z * m[8], p.x * m[1] + p.y * m[5] + p.z * m[9],
            p.x * m[2] + p.y * m[6] + p.z * m[10]);
    };
    KtPoint c1 = rotate(c);
    KtPoint y(m[4], m[5], m[6]);
    // z is made perpendicular to y and to the eye's x axis. For an upright y of (0, 1, 0) this
    // gives z = (0, 0, 1), towards the eye, and then x = (1, 0, 0).
    KtPoint z = KtPoint(1, 0, 0).cross(y);
    float len = z.length();
    // The length is zero when y runs along the eye's x axis; no facing direction follows from it
    // then, and the polygon is drawn unturned.
    if (len != 0.0f) {
        z *= 1.0f / len;
        KtPoint x = y.cross(z);
        const KtPoint rows[3] = {x, y, z};
        for (int r = 0; r < 3; ++r) {
            m[4 * r] = rows[r].x;
            m[4 * r + 1] = rows[r].y;
            m[4 * r + 2] = rows[r].z;
        }
        // The new axes carry the centre from c1 to c2, and the difference goes into the
        // translation to bring it back: with c1.x = 3 and c2.x = 1, m[12] grows by 2.
        KtPoint c2 = rotate(c);
        m[12] += c1.x - c2.x;
        m[13] += c1.y - c2.y;
        m[14] += c1.z - c2.z;
        KgLoadMatrix(m);
    }
    sendPolygon();
    KgPopMatrix(token);
}

// Draws the polygon where it lies, even when facesViewer is set.
void KagTexturedPolygon::drawFlat()
{
    bool coords = texCoords.size() >= vertices.size();
    KgBeginPolygon();
    KgNormal3fv(&normal.x);
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (coords)
            KgTexCoord2f(texCoords[i].s, texCoords[i].t);
        KgVertex3fv(&vertices[i]->x);
    }
    KgEndPolygon();
}

void KagTexturedPolygon::reverseWinding()
{
    KagPolygon::reverseWinding();
    // A coordinate belongs to the vertex of the same index, so both lists must be reversed
    // together.
    std::reverse(texCoords.begin(), texCoords.end());
}

void KagTexturedPolygon::setTexCoords(const KtArray<KaTextureCoords>& tc) { texCoords = copyCoords(tc, count); }

void KagTexturedPolygon::setFromKaTexturedPolygon(
    const KaTexturedPolygon& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups)
{
    setFromKaPolygon(src, vertexSet, groups);
    facesViewer = src.smooth;
    setTexCoords(src.textureCoords);
}

int KagTexturedPolygon::readVertex(KagVertex* v, int i, FILE* f)
{
    // The first vertex starts a new list, otherwise a second read would add to the coordinates of
    // the first.
    if (i == 0)
        texCoords.clear();
    float s = 0.0f, t = 0.0f;
    if (!KagScanFloat(f, s) || !KagScanFloat(f, t)) {
        KtPushError("Unable to read texture coordinates.");
        return 0;
    }
    texCoords.emplace_back(s, t);
    return v->read(f);
}

// Strips.

KagTMesh::KagTMesh(const KagTMesh& other, int type_)
    : Kag_BodyElement(other, type_)
    , vertices(other.vertices)
    , swapFlags(other.swapFlags)
    , hasSwaps(other.hasSwaps)
    , flatNormals(other.flatNormals)
    , count(other.count)
{
}

float KagTMesh::minX() const { return bound(vertices, count, 0, false); }
float KagTMesh::maxX() const { return bound(vertices, count, 0, true); }
float KagTMesh::minY() const { return bound(vertices, count, 1, false); }
float KagTMesh::maxY() const { return bound(vertices, count, 1, true); }
float KagTMesh::minZ() const { return bound(vertices, count, 2, false); }
float KagTMesh::maxZ() const { return bound(vertices, count, 2, true); }
bool KagTMesh::hasDeformableVertices() const { return anyEffects(vertices); }
void KagTMesh::renameFlex2Body(int oldId, int newId) { renameFlex2(vertices, oldId, newId); }

// tc is null or has an entry for each vertex. In flat mode vertex i sends the normal of triangle
// i, the one it completes, because OpenGL takes the flat colour of a strip's triangle from its
// last vertex.
void KagTMesh::sendStrip(bool flat, const KaTextureCoords* tc)
{
    glBegin(GL_TRIANGLE_STRIP);
    for (size_t i = 0; i < vertices.size(); ++i) {
        glNormal3fv(flat && i < flatNormals.size() ? &flatNormals[i].x : &vertices[i]->normal.x);
        if (tc)
            glTexCoord2f(tc[i].s, tc[i].t);
        glVertex3fv(&vertices[i]->x);
    }
    glEnd();
}

void KagTMesh::drawSmooth()
{
    // An OpenGL strip alternates by itself and takes no swap flags, so it would join the wrong
    // vertices here.
    if (!hasSwaps)
        sendStrip(false, nullptr);
}

void KagTMesh::drawFlat()
{
    if (!hasSwaps)
        sendStrip(true, nullptr);
}

void KagTMesh::reverseWinding()
{
    if (count > 1) {
        std::reverse(vertices.begin(), vertices.end());
        std::reverse(swapFlags.begin(), swapFlags.end());
    }
    for (KtPoint& n : flatNormals)
        n = -n;
}

void KagTMesh::setVertices(const KtArray<KagVertex*>& v, const KtArray<int>& flags)
{
    vertices.assign(v.begin(), v.end());
    count = v.count();
    // Flags beyond those given stay 0. They must be in place before computeFlatNormals, which
    // reads them through triangles().
    swapFlags.assign(size_t(count), 0);
    hasSwaps = 0;
    for (int i = 0; i < count && i < flags.count(); ++i) {
        swapFlags[size_t(i)] = flags[i];
        hasSwaps = hasSwaps || flags[i] != 0;
    }
    computeFlatNormals();
}

void KagTMesh::setFromKaTMesh(const KaTMesh& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups)
{
    vertices = shareAll(src.vertices, vertexSet, groups);
    count = int(vertices.size());
    swapFlags.assign(size_t(count), 0);
    hasSwaps = 0;
    for (int i = 0; i < count && i < src.swapFlags.count(); ++i) {
        swapFlags[size_t(i)] = src.swapFlags[i];
        hasSwaps = hasSwaps || src.swapFlags[i] != 0;
    }
    computeFlatNormals();
}

// Each vertex from the third on forms a triangle with the two retained ones and then replaces one
// of them, in turns. Without flags, five vertices give (0,1,2), (2,1,3), (2,3,4). A flag on vertex
// i acts after triangle i is stored: with one on vertex 2, slot 1 is replaced instead of slot 0,
// and the next triangle is (0,2,3). Fewer than three vertices give none.
std::vector<std::array<int, 3>> KagTMesh::triangles() const
{
    std::vector<std::array<int, 3>> out;
    int slot[2] = {0, 1}; // the retained vertices A and B
    int r = 0; // the slot the next vertex replaces
    for (int i = 2; i < int(vertices.size()); ++i) {
        out.push_back({slot[0], slot[1], i});
        if (size_t(i) < swapFlags.size() && swapFlags[size_t(i)])
            r = 1 - r;
        slot[r] = i;
        r = 1 - r;
    }
    return out;
}

void KagTMesh::computeFlatNormals()
{
    // Normals are filed under the triangle's last vertex, so the first computed entry is 2. With
    // fewer than three vertices the entries keep their default value.
    flatNormals.assign(vertices.size(), KtPoint());
    for (const auto& t : triangles())
        KtTriangleNormal(
            flatNormals[size_t(t[2])], *vertices[size_t(t[0])], *vertices[size_t(t[1])], *vertices[size_t(t[2])]);
    if (flatNormals.size() > 2)
        flatNormals[0] = flatNormals[1] = flatNormals[2];
}

void KagTMesh::toPolygons(KtArray<KagPolygon>& out) const
{
    for (const auto& t : triangles()) {
        KtArray<KagVertex*> corners(3);
        for (int k = 0; k < 3; ++k)
            corners[k] = vertices[size_t(t[size_t(k)])];
        KagPolygon p;
        p.setVertices(corners);
        // Replaces the normal that setVertices worked out, so the polygon carries the strip's own.
        p.normal = flatNormals[size_t(t[2])];
        p.material = material;
        out.append(p);
    }
}

// Textured strips.

void KagTexturedTMesh::drawSmooth()
{
    sendStrip(false, texCoords.size() >= vertices.size() ? texCoords.data() : nullptr);
}

void KagTexturedTMesh::drawFlat() { sendStrip(true, texCoords.size() >= vertices.size() ? texCoords.data() : nullptr); }

void KagTexturedTMesh::reverseWinding()
{
    KagTMesh::reverseWinding();
    std::reverse(texCoords.begin(), texCoords.end());
}

void KagTexturedTMesh::setTexCoords(const KtArray<KaTextureCoords>& tc) { texCoords = copyCoords(tc, count); }

void KagTexturedTMesh::setFromKaTexturedTMesh(
    const KaTexturedTMesh& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups)
{
    setFromKaTMesh(src, vertexSet, groups);
    setTexCoords(src.textureCoords);
}

// The polygons share the strip's vertices. When the strip lacks coordinates for some vertex, they
// all come out with an empty coordinate list.
void KagTexturedTMesh::toTexturedPolygons(KtArray<KagTexturedPolygon*>& out) const
{
    bool coords = texCoords.size() >= vertices.size();
    for (const auto& t : triangles()) {
        KtArray<KagVertex*> corners(3);
        KtArray<KaTextureCoords> tc(3);
        for (int k = 0; k < 3; ++k) {
            size_t j = size_t(t[size_t(k)]);
            corners[k] = vertices[j];
            if (coords)
                tc[k] = texCoords[j];
        }
        auto* p = new KagTexturedPolygon;
        p->setVertices(corners);
        p->normal = flatNormals[size_t(t[2])];
        p->material = material;
        if (coords)
            p->setTexCoords(tc);
        out.append(p);
    }
}
