/*
 * Reads and writes flexible polygons as text and computes a normal from their vertices. A
 * polygon's header line comes first, then its vertices, each with its mode ahead of the plain
 * vertex data. Failures go to the message list, and the polygon adds its own message to that of
 * the vertex.
 */
#include "model/flexible_polygon.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <istream>
#include <ostream>

void KaFlexibleVertex::read(std::istream& in)
{
    if (!(in >> mode)) {
        KtPushError("Unable to read mode.");
        return;
    }
    KaVertex::read(in);
}

void KaFlexibleVertex::write(std::ostream& out) const
{
    out << ' ' << mode << std::endl;
    if (!out) {
        KtPushError("Unable to write mode.");
        return;
    }
    KaVertex::write(out);
}

void KaFlexiblePolygon::read(std::istream& in)
{
    int count = 0;
    if (!KaReadElementIds(in, bodyId, materialId)
        || !KaReadVertexCount(in, count, "Unable to read number of vertices."))
        return;
    if (!(in >> otherBodyId)) {
        KtPushError("Unable to read other body id.");
        return;
    }
    vertices.clear();
    for (int j = 0; j < count; ++j) {
        // The array grows only as vertices arrive, so a failure leaves those already read plus the
        // unfinished one.
        vertices.resize(j + 1);
        KaMessageMark mark;
        vertices[j].read(in);
        if (!in || mark.errorPushed()) {
            KtPushError("Unable to read flexible vertex.");
            return;
        }
    }
}

void KaFlexiblePolygon::write(std::ostream& out) const
{
    out << std::fixed;
    out << "f   " << bodyId << "   " << materialId << "   " << vertices.count() << "   " << otherBodyId << std::endl;
    if (!out) {
        KtPushError("Unable to write body id, material id, numberof vertices, and other body id.");
        return;
    }
    for (int j = 0; j < vertices.count(); ++j) {
        KaMessageMark mark;
        vertices[j].write(out);
        if (mark.errorPushed()) {
            KtPushError("Unable to write flexible vertex.");
            return;
        }
    }
}

KtPoint KaFlexiblePolygon::normal(const KtArray<KaFlexibleVertex>& v)
{
    KtPoint sum(0.0f, 0.0f, 0.0f);
    // Takes consecutive triples of vertices. The square (0,0), (1,0), (1,1), (0,1) at z = 0 gives
    // (0,0,1) twice, hence the normal (0,0,1); the reverse order flips it.
    for (int i = 0; i + 2 < v.count(); ++i) {
        KtPoint a = KtPoint(v[i + 2]) - KtPoint(v[i + 1]);
        KtPoint b = KtPoint(v[i]) - KtPoint(v[i + 1]);
        sum += a.cross(b);
    }
    float len = sum.length();
    if (len == 0.0f)
        return KtPoint(0.0f, 0.0f, 0.0f);
    return KtPoint(sum.x / len, sum.y / len, sum.z / len);
}
