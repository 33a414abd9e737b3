/*
 * Reduces polygons, triangle strips and bones to faces that name shared vertices by index. The
 * constructors feed each source through an add method, which turns corners into indices with
 * addVertex and then appends one face. addVertex is the one place here that adds vertices, and it
 * adds to vertices, normals and index together, so an index fits both arrays. The normals stay
 * placeholders until computeNormals runs, so it has to follow the last vertex added. splitPolygons
 * works on finished faces and adds no vertices.
 */
#include "modeldata/vertex_pool.h"

#include "model/body.h"
#include "model/bone.h"
#include "model/find_or_add.h"
#include "model/polygon.h"
#include "model/strip_walker.h"
#include "model/tmesh.h"
#include "toolkit/message_list.h"
#include "toolkit/polygon_geometry.h"

#include <cmath>

int gPoolVertices = 1;

namespace {

// Exact comparison, so 0 and -0 match while a NaN coordinate matches nothing, not even itself.
bool samePosition(const KtPoint& a, const KtPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// T is deduced from both arguments, so only a temporary or a moved item is accepted; a caller that
// wants to keep its item must pass a copy.
template <class T> void appendTo(std::vector<T>& v, T&& item)
{
    KaReserveForOne(v);
    v.push_back(std::move(item));
}

KaVertex vertexAt(const KtPoint& p)
{
    KaVertex v;
    v.setPosition(p);
    return v;
}

KtPoint add(const KtPoint& a, const KtPoint& b) { return KtPoint(a.x + b.x, a.y + b.y, a.z + b.z); }

// Divides by the length of v, so v must not be zero; the bone constructor makes sure of that
// before it calls.
KtPoint scaledTo(const KtPoint& v, float length)
{
    float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return KtPoint(v.x / n * length, v.y / n * length, v.z / n * length);
}

} // namespace

// The swapped second test on each axis tells greater from equal, and only equality moves on to the
// next axis. (1, 5, 0) against (1, 3, 9) ties on x and is settled as not less on y, so z is never
// read.
bool KaPointLess::operator()(const KtPoint& a, const KtPoint& b) const
{
    if (KaFloatLess(a.x, b.x))
        return true;
    if (KaFloatLess(b.x, a.x))
        return false;
    if (KaFloatLess(a.y, b.y))
        return true;
    if (KaFloatLess(b.y, a.y))
        return false;
    return KaFloatLess(a.z, b.z);
}

// The order of the four loops fixes the numbering of vertices and faces. A body without a parent
// gets parentId -1.
KaVertexPool::KaVertexPool(const KaBody& body)
{
    bodyId = body.id();
    parentId = body.parent() ? body.parent()->id() : -1;
    for (const KaPolygon* p : body.polygons())
        addPolygon(*p);
    for (const KaTexturedPolygon* p : body.texturedPolygons())
        addTexturedPolygon(*p);
    for (const KaTMesh* m : body.tmeshes())
        addTMesh(*m);
    for (const KaTexturedTMesh* m : body.texturedTMeshes())
        addTexturedTMesh(*m);
}

KaVertexPool::KaVertexPool(const KaBone& bone)
{
    const KtPoint& p = bone.first;
    const KtPoint& q = bone.second;
    KtPoint d(q.x - p.x, q.y - p.y, q.z - p.z);
    KtPoint corners[8];
    // Ends closer than this give no usable direction, and scaledTo would divide by a length near
    // zero. Otherwise u and w span the plane across the bone, and the corners lie 0.25 from its
    // axis.
    if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) >= 0.00001f) {
        KtPoint u, w;
        KtPerpendicularVector(u, d);
        KtCrossProduct(w, d, u);
        u = scaledTo(u, 0.25f);
        w = scaledTo(w, 0.25f);
        KtPoint nu(-u.x, -u.y, -u.z), nw(-w.x, -w.y, -w.z);
        const KtPoint around[4] = {u, w, nu, nw};
        for (int i = 0; i < 4; ++i) {
            corners[i] = add(p, around[i]);
            corners[i + 4] = add(q, around[i]);
        }
    } else {
        // With both ends at the origin, corner 0 becomes (0.625, 0, -0.625) and corner 4 (0.625,
        // 0, 0.625), so even a bone without length gets a visible body.
        const float r = 0.625f;
        const KtPoint around[4] = {{r, 0, 0}, {0, r, 0}, {-r, 0, 0}, {0, -r, 0}};
        for (int i = 0; i < 4; ++i) {
            corners[i] = add(p, KtPoint(around[i].x, around[i].y, -r));
            corners[i + 4] = add(q, KtPoint(around[i].x, around[i].y, r));
        }
    }
    // Corners 0 to 3 ring the first end and 4 to 7 the second, corner i + 4 facing corner i. The
    // end caps run in opposite directions, so two sides sharing an edge pass along it in opposite
    // directions and all windings agree.
    const int sides[6][4] = {{1, 0, 3, 2}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& side : sides) {
        KaPolygon polygon;
        polygon.bodyId = -1;
        polygon.materialId = bone.materialId;
        for (int corner : side)
            polygon.vertices.append(vertexAt(corners[corner]));
        addPolygon(polygon);
    }
}

// Vertices are numbered anew and only those the chosen faces use are taken over. bodyId and
// parentId stay -1.
KaVertexPool::KaVertexPool(const KaVertexPool& other, int materialId)
{
    for (size_t k = 0; k < other.polygons.size(); ++k)
        if (other.polygons[k].materialId == materialId)
            addPoolPolygon(other, int(k));
}

// A lookup hit must also pass samePosition, because the map treats NaN coordinates as equal.
// emplace leaves an existing key alone, so with pooling off the map keeps the first index of a
// repeated position, and that is what indexOf returns.
int KaVertexPool::addVertex(const KaVertex& vertex)
{
    const KtPoint& p = vertex;
    auto found = index.find(p);
    if (gPoolVertices != 0 && found != index.end() && samePosition(found->first, p))
        return found->second;
    int added = int(vertices.size());
    appendTo(vertices, KaVertex(vertex));
    appendTo(normals, KtPoint());
    index.emplace(p, added);
    return added;
}

int KaVertexPool::indexOf(const KtPoint& position) const
{
    auto found = index.find(position);
    if (found == index.end() || !samePosition(found->first, position))
        return -1;
    return found->second;
}

void KaVertexPool::addPolygon(const KaPolygon& polygon)
{
    KaPoolPolygon face;
    face.materialId = polygon.materialId;
    face.vertexIndices.resize(polygon.vertexCount());
    for (int i = 0; i < polygon.vertexCount(); ++i)
        face.vertexIndices[i] = addVertex(polygon.vertices[i]);
    appendTo(polygons, std::move(face));
}

// The face gets a texture slot for every corner even when the polygon has fewer pairs; surplus
// pairs are ignored.
void KaVertexPool::addTexturedPolygon(const KaTexturedPolygon& polygon)
{
    KaPoolPolygon face;
    face.materialId = polygon.materialId;
    face.vertexIndices.resize(polygon.vertexCount());
    face.textureCoordinates.resize(polygon.vertexCount());
    for (int i = 0; i < polygon.vertexCount(); ++i) {
        face.vertexIndices[i] = addVertex(polygon.vertices[i]);
        if (i < polygon.textureCoords.count())
            face.textureCoordinates[i] = polygon.textureCoords[i];
    }
    appendTo(polygons, std::move(face));
}

void KaVertexPool::addStrip(const KaTMesh& mesh, const KtDArray<KaTextureCoords>* coords)
{
    const KtDArray<KaVertex>& v = mesh.vertices;
    KaStripWalker walker(mesh);
    // Each vertex from the third on closes one triangle, so 5 vertices give 3 triangles and fewer
    // than 3 give none. The walker has to advance on every pass, including those whose triangle is
    // skipped.
    for (int i = 2; i < v.count(); ++i) {
        int t[3];
        walker.next(t);
        int pa = addVertex(v[t[0]]), pb = addVertex(v[t[1]]), pc = addVertex(v[t[2]]);
        // Equal indices mean two corners share a position. With pooling off the indices always
        // differ, so no triangle is dropped here.
        if (pa == pb || pb == pc || pa == pc)
            continue;
        KaPoolPolygon face;
        face.materialId = mesh.materialId;
        face.vertexIndices.append(pa);
        face.vertexIndices.append(pb);
        face.vertexIndices.append(pc);
        // Texture pairs are used only when there is exactly one per strip vertex; otherwise the
        // face stays untextured.
        if (coords && coords->count() == v.count())
            for (int k : t)
                face.textureCoordinates.append((*coords)[k]);
        appendTo(polygons, std::move(face));
    }
}

void KaVertexPool::addTMesh(const KaTMesh& mesh) { addStrip(mesh, nullptr); }

void KaVertexPool::addTexturedTMesh(const KaTexturedTMesh& mesh) { addStrip(mesh, &mesh.textureCoords); }

// Indices of the other pool mean nothing here, so each corner is looked up there and added again.
// The face's normal is not carried over.
void KaVertexPool::addPoolPolygon(const KaVertexPool& other, int face)
{
    const KaPoolPolygon& source = other.polygons[size_t(face)];
    KaPoolPolygon copy;
    copy.textureCoordinates = source.textureCoordinates;
    copy.materialId = source.materialId;
    copy.vertexIndices.resize(source.vertexIndices.count());
    for (int i = 0; i < source.vertexIndices.count(); ++i)
        copy.vertexIndices[i] = addVertex(other.vertices[size_t(source.vertexIndices[i])]);
    appendTo(polygons, std::move(copy));
}

bool KaVertexPool::splitPolygons(int n)
{
    // With n at 2 the step len - 2 below would be 0 and the loop would not end.
    if (n < 3) {
        KtPushError("Unable to split polygons into faces of %d vertices.", n);
        return false;
    }
    // The count is taken before cutting, so appended pieces are not visited; they have at most n
    // corners anyway.
    size_t existing = polygons.size();
    for (size_t f = 0; f < existing; ++f) {
        int c = polygons[f].vertexIndices.count();
        if (c <= n)
            continue;
        // Each piece starts at corner 0 and repeats the last corner of the piece before it. With 7
        // corners and n = 4, k = 4 gives 0, 3, 4, 5, then k = 6 gives 0, 5, 6, and the face itself
        // keeps 0, 1, 2, 3.
        for (int k = n; k < c;) {
            int len = c + 2 - k < n ? c + 2 - k : n;
            // Copies, since appending may move the face being cut.
            KtDArray<int> corners = polygons[f].vertexIndices;
            KtDArray<KaTextureCoords> coords = polygons[f].textureCoordinates;
            KaPoolPolygon piece;
            piece.materialId = polygons[f].materialId;
            KtArray<KtPoint> positions;
            for (int j = 0; j < len; ++j) {
                int corner = j == 0 ? 0 : k - 2 + j;
                piece.vertexIndices.append(corners[corner]);
                positions.append(vertices[size_t(corners[corner])]);
                if (coords.count() > 0)
                    piece.textureCoordinates.append(coords[corner]);
            }
            KtPoint normal;
            KtPolygonNormal(normal, positions);
            // The normal serves only as a test: a piece for which it is (0, 0, 0) is left out.
            if (normal.x != 0.0f || normal.y != 0.0f || normal.z != 0.0f)
                appendTo(polygons, std::move(piece));
            k += len - 2;
        }
        // Shortened last, because the pieces are cut from the full corner list.
        polygons[f].vertexIndices.setSize(n);
        if (polygons[f].textureCoordinates.count() > n)
            polygons[f].textureCoordinates.setSize(n);
    }
    return true;
}
