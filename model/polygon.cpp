/*
 * Reads, writes, reverses and cleans the vertex loops of plain and textured polygons. The base
 * class drives both record forms: read() and write() loop over the vertices and call the virtual
 * readVertex, writeKind and writeVertex, which the textured class overrides to put an s, t pair
 * before each vertex. Vertices and texture coordinates are matched by index, so whatever drops or
 * reorders the one must do the same to the other.
 */
#include "model/polygon.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace {

// Shifts the later elements down one place, so their order is kept; k must be a valid index.
template <typename T> void removeAt(KtArray<T>& a, int k)
{
    for (int i = k; i + 1 < a.count(); ++i)
        a[i] = a[i + 1];
    a.setSize(a.count() - 1);
}

bool samePosition(const KaVertex& a, const KaVertex& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Compares neighbours exactly, with no tolerance. Positions A A B C A become A B C and the result
// is 2: the loop drops the second A, the closing test the last one.
int removeDuplicateVertices(KtArray<KaVertex>& v, KtArray<KaTextureCoords>* coords)
{
    int removed = 0;
    for (int k = 1; k < v.count();) {
        if (samePosition(v[k], v[k - 1])) {
            // k stays put after a removal, because the next vertex has moved into its place and
            // must be compared with the same predecessor.
            removeAt(v, k);
            if (coords && k < coords->count())
                removeAt(*coords, k);
            ++removed;
        } else {
            ++k;
        }
    }
    // One test is enough: neighbours already differ, so the vertex before a dropped last one
    // cannot equal the first.
    if (v.count() > 1 && samePosition(v[0], v[v.count() - 1])) {
        v.setSize(v.count() - 1);
        if (coords && coords->count() > 0)
            coords->setSize(coords->count() - 1);
        ++removed;
    }
    return removed;
}

template <typename T> void reverseFirst(KtArray<T>& a, int n)
{
    for (int i = 0, j = n - 1; i < j; ++i, --j)
        std::swap(a[i], a[j]);
}

} // namespace

bool KaRemoveDuplicateVertices(KtArray<KaVertex>& vertices, KtArray<KaTextureCoords>* coords)
{
    return removeDuplicateVertices(vertices, coords) > 0;
}

// The tag is not copied: the new object's comes from the initializer in the class.
KaPolygon::KaPolygon(const KaPolygon& other)
    : bodyId(other.bodyId)
    , materialId(other.materialId)
    , smooth(other.smooth)
    , vertices(other.vertices)
{
}

KaPolygon& KaPolygon::operator=(const KaPolygon& other)
{
    bodyId = other.bodyId;
    materialId = other.materialId;
    smooth = other.smooth;
    vertices = other.vertices;
    return *this;
}

KaPolygon::~KaPolygon() { mTag = 0; }

void KaPolygon::setVertices(const KtArray<KaVertex>& v) { static_cast<KtArray<KaVertex>&>(vertices) = v; }

// The flex2 references are renamed even when the polygon itself belongs to another body.
void KaPolygon::replaceBodyId(int oldId, int newId)
{
    if (bodyId == oldId)
        bodyId = newId;
    renameFlex2Body(oldId, newId);
}

void KaPolygon::renameFlex2Body(int oldId, int newId)
{
    for (int i = 0; i < vertices.count(); ++i)
        vertices[i].renameFlex2Body(oldId, newId);
}

void KaPolygon::reverse() { reverseFirst(vertices, vertices.count()); }

void KaPolygon::read(std::istream& in)
{
    int count = 0;
    if (!KaReadElementIds(in, bodyId, materialId)
        || !KaReadVertexCount(in, count, "Unable to read the number of vertices."))
        return;
    // The array grows as vertices arrive, so a count beyond the data costs
    // nothing. A vertex that reported an error (an unknown effect code leaves
    // the stream good) ends the record here.
    vertices.clear();
    for (int j = 0; j < count; ++j) {
        vertices.resize(j + 1);
        KaMessageMark mark;
        readVertex(vertices[j], j, in);
        if (!in || mark.errorPushed()) {
            KtPushError("Unable to read vertex.");
            return;
        }
    }
    // Pairs must go with their vertices, and the plain class has none, hence the cast in the base
    // class.
    auto* textured = dynamic_cast<KaTexturedPolygon*>(this);
    int removed = removeDuplicateVertices(vertices, textured ? &textured->textureCoords : nullptr);
    for (int i = 0; i < removed; ++i)
        KtPushWarning("Duplicate vertex removed in polygon.");
    // A loop this short is kept; the caller gets just a warning.
    if (vertices.count() < 3)
        KtPushWarning("Degnerate polygon in model.");
}

void KaPolygon::write(std::ostream& out) const
{
    out << std::fixed;
    writeKind(out);
    out << "   " << bodyId << "   " << materialId << "   " << vertices.count() << std::endl;
    if (!out) {
        KtPushError("Unable to write body id material id and number of vertices.");
        return;
    }
    for (int j = 0; j < vertices.count(); ++j) {
        KaMessageMark mark;
        writeVertex(vertices[j], j, out);
        if (mark.errorPushed()) {
            KtPushError("Unable to write vertex.");
            return;
        }
    }
}

void KaPolygon::readVertex(KaVertex& v, int, std::istream& in) { v.read(in); }

void KaPolygon::writeKind(std::ostream& out) const { out << (smooth ? "SF" : "F"); }

void KaPolygon::writeVertex(const KaVertex& v, int, std::ostream& out) const { v.write(out); }

KaTexturedPolygon::KaTexturedPolygon(const KaPolygon& polygon, const KtArray<KaTextureCoords>& coords)
    : KaPolygon(polygon)
{
    setTextureCoords(coords);
}

KaTexturedPolygon::~KaTexturedPolygon() { mTexturedTag = 0; }

void KaTexturedPolygon::setTextureCoords(const KtArray<KaTextureCoords>& coords)
{
    static_cast<KtArray<KaTextureCoords>&>(textureCoords) = coords;
}

// The size comes from the vertices, so these must be set first.
void KaTexturedPolygon::setTextureCoords(const KaTextureCoords* coords)
{
    textureCoords.resize(vertexCount());
    for (int i = 0; i < vertexCount(); ++i)
        textureCoords[i] = coords[i];
}

void KaTexturedPolygon::reverse()
{
    KaPolygon::reverse();
    // The smaller count keeps the swaps inside a coordinate array shorter than the vertex list.
    reverseFirst(textureCoords, std::min(vertexCount(), textureCoords.count()));
}

void KaTexturedPolygon::readVertex(KaVertex& v, int index, std::istream& in)
{
    if (textureCoords.count() <= index)
        textureCoords.resize(index + 1);
    float s = 0.0f, t = 0.0f;
    if (KaReadFloat(in, s) && KaReadFloat(in, t)) {
        textureCoords[index].s = s;
        textureCoords[index].t = t;
    }
    v.read(in);
}

void KaTexturedPolygon::writeKind(std::ostream& out) const { out << (smooth ? "SP" : "P"); }

void KaTexturedPolygon::writeVertex(const KaVertex& v, int index, std::ostream& out) const
{
    out.precision(6);
    out << std::fixed;
    // A vertex without a pair gets a default one, so the two numbers the reader expects before a
    // vertex are still written.
    const KaTextureCoords c = index < textureCoords.count() ? textureCoords[index] : KaTextureCoords();
    out << KaFiniteNumber(c.s) << "   " << KaFiniteNumber(c.t) << "   ";
    v.write(out);
}
