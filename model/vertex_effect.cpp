/*
 * Reads and writes the data of each vertex effect, without the code that names its kind; the
 * vertex handles that code and the end of the list. Each write puts out the fields in the order in
 * which the matching read takes them, so the two must change together. Reads report failure by
 * pushing a message, which the vertex detects with a mark.
 */
#include "model/vertex_effect.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <istream>
#include <ostream>

Ka_VertexEffect::~Ka_VertexEffect() { mTag = 0; }

void KaVertexMorphL1V2Effect::read(std::istream& in)
{
    if (!KaReadPoint(in, op)) {
        KtPushError("Unable to read op x,y,z coords for morph effect.");
        return;
    }
    // The fields are read from left to right and stop at the first failure, so earlier ones may
    // already hold new values; the vertex deletes an effect that failed.
    if (!(in >> vn) || !KaReadFloat(in, lv) || !KaReadFloat(in, uv))
        KtPushError("Unable to read vn, lv and uv for morph effect.");
}

void KaVertexMorphL1V2Effect::write(std::ostream& out) const
{
    out << KaFiniteNumber(op.x) << "   " << KaFiniteNumber(op.y) << "   " << KaFiniteNumber(op.z) << "   " << vn
        << "   " << KaFiniteNumber(lv) << "   " << KaFiniteNumber(uv) << std::endl;
    if (!out)
        KtPushError("Unable to write morph effect data.");
}

void KaVertexBulgeEffect::read(std::istream& in)
{
    if (!KaReadPoint(in, bo)) {
        KtPushError("Unable to read bo x,y,z coords for bulge effect.");
        return;
    }
    if (!KaReadPoint(in, bc)) {
        KtPushError("Unable to read bc x,y,z coords for bulge effect.");
        return;
    }
    // The integer vn stands between two floats, so the order of these tests is the order in the
    // file.
    if (!KaReadFloat(in, br) || !(in >> vn) || !KaReadFloat(in, fv))
        KtPushError("Unable to read br, vn and fv for bulge effect.");
}

void KaVertexBulgeEffect::write(std::ostream& out) const
{
    out << KaFiniteNumber(bo.x) << "   " << KaFiniteNumber(bo.y) << "   " << KaFiniteNumber(bo.z) << "   "
        << KaFiniteNumber(bc.x) << "   " << KaFiniteNumber(bc.y) << "   " << KaFiniteNumber(bc.z) << "   "
        << KaFiniteNumber(br) << "   " << vn << "   " << KaFiniteNumber(fv) << std::endl;
    if (!out)
        KtPushError("Unable to write effect data.");
}

void KaVertexFlexEffect::read(std::istream& in)
{
    if (!KaReadFloat(in, weight))
        KtPushError("Unable to read weight for flex effect.");
}

// Neither ends the line nor reports a failure; KaVertex::write adds the blank after it and tests
// the stream.
void KaVertexFlexEffect::write(std::ostream& out) const { out << KaFiniteNumber(weight); }

void KaVertexFlex2Effect::read(std::istream& in)
{
    // The weight comes before the body id, as in the writer.
    if (!KaReadFloat(in, weight)) {
        KtPushError("Unable to read weight for flex2 effect.");
        return;
    }
    if (!(in >> bodyId))
        KtPushError("Unable to read body ID for flex2 effect.");
}

void KaVertexFlex2Effect::write(std::ostream& out) const { out << KaFiniteNumber(weight) << ' ' << bodyId; }
