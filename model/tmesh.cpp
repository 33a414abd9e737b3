/*
 * Reads, writes and edits triangle strips, with or without a texture coordinate pair for each
 * vertex. Both kinds share the head and the step for one flag and vertex; the textured kind puts
 * its pair in front of that step. Reading empties the arrays after a good head, then adds vertex
 * by vertex and stops at the first failure, keeping what has arrived. Callers learn of failures
 * from the message list, since read and write return nothing.
 */
#include "model/tmesh.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <istream>
#include <ostream>

void KaTMesh::replaceBodyId(int oldId, int newId)
{
    // The strip's own id changes only on a match, but the flex2 references are renamed in either
    // case, so a strip of another body can still follow the renamed one.
    if (bodyId == oldId)
        bodyId = newId;
    renameFlex2Body(oldId, newId);
}

void KaTMesh::renameFlex2Body(int oldId, int newId)
{
    for (int i = 0; i < vertices.count(); ++i)
        vertices[i].renameFlex2Body(oldId, newId);
}

bool KaTMesh::readHead(std::istream& in, int& count)
{
    if (!KaReadElementIds(in, bodyId, materialId)
        || !KaReadVertexCount(in, count, "Unable to read the number of vertices."))
        return false;
    // Cleared only after a good head, so a failed head leaves the old vertices and flags in place.
    vertices.clear();
    swapFlags.clear();
    return true;
}

// One vertex with its swap flag; the arrays grow as vertices arrive, so a
// count beyond the data costs nothing.
static bool readFlaggedVertex(std::istream& in, KaTMesh& mesh, int i)
{
    int flag = 0;
    if (!(in >> flag)) {
        KtPushError("Unable to read swap flag.");
        return false;
    }
    mesh.swapFlags.append(flag);
    mesh.vertices.resize(i + 1);
    KaMessageMark mark;
    mesh.vertices[i].read(in);
    // Both tests are needed: an unknown effect code pushes an error while the stream itself is
    // still good.
    if (!in || mark.errorPushed()) {
        KtPushError("Unable to read vertex.");
        return false;
    }
    return true;
}

void KaTMesh::read(std::istream& in)
{
    int count = 0;
    if (!readHead(in, count))
        return;
    for (int i = 0; i < count; ++i)
        if (!readFlaggedVertex(in, *this, i))
            return;
}

bool KaTMesh::writeHead(std::ostream& out, char letter) const
{
    out << letter << "  " << bodyId << "  " << materialId << "  " << vertices.count() << std::endl;
    if (!out) {
        KtPushError("Unable to write body id material id and number of vertices.");
        return false;
    }
    // Set after the integer head; the format stays on the stream for the vertices that follow.
    out << std::fixed;
    out.precision(6);
    return true;
}

// The vertex writer reports its own failures; the mesh stops at the first.
static bool writeFlaggedVertex(std::ostream& out, const KaTMesh& mesh, int i)
{
    KaMessageMark mark;
    // A strip with fewer flags than vertices gets 0 for the rest, so the record keeps one flag per
    // vertex.
    out << (i < mesh.swapFlags.count() ? mesh.swapFlags[i] : 0) << "  ";
    mesh.vertices[i].write(out);
    return !mark.errorPushed();
}

void KaTMesh::write(std::ostream& out) const
{
    if (!writeHead(out, 'T'))
        return;
    for (int i = 0; i < vertices.count(); ++i)
        if (!writeFlaggedVertex(out, *this, i))
            return;
}

void KaTexturedTMesh::setTextureCoords(const KtArray<KaTextureCoords>& coords)
{
    textureCoords.clear();
    textureCoords.resize(vertices.count());
    for (int i = 0; i < vertices.count() && i < coords.count(); ++i)
        textureCoords[i] = coords[i];
}

// The source must hold at least as many pairs as the strip has vertices, as its length cannot be
// checked here.
void KaTexturedTMesh::setTextureCoords(const KaTextureCoords* coords)
{
    textureCoords.clear();
    textureCoords.resize(vertices.count());
    for (int i = 0; i < vertices.count(); ++i)
        textureCoords[i] = coords[i];
}

void KaTexturedTMesh::read(std::istream& in)
{
    int count = 0;
    if (!readHead(in, count))
        return;
    textureCoords.clear();
    for (int i = 0; i < count; ++i) {
        KaTextureCoords c;
        if (!KaReadFloat(in, c.s) || !KaReadFloat(in, c.t)) {
            KtPushError("Unable to read texture coordinates.");
            return;
        }
        textureCoords.append(c);
        if (!readFlaggedVertex(in, *this, i))
            return;
    }
}

void KaTexturedTMesh::write(std::ostream& out) const
{
    if (!writeHead(out, 't'))
        return;
    for (int i = 0; i < vertices.count(); ++i) {
        // A strip without pairs still writes 0, 0 for each vertex, because the reader expects a
        // pair before every flag.
        const KaTextureCoords c = i < textureCoords.count() ? textureCoords[i] : KaTextureCoords();
        out << c.s << "  " << c.t << "  ";
        if (!writeFlaggedVertex(out, *this, i))
            return;
    }
}
