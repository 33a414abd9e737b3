// The VERTICES and GEOMETRY sections of the version-2 model file and the
// checks that tie a geometry to its vertex set.

#include "modeldata/model_data.h"

#include "model/record_io.h"
#include "modeldata/section_reader.h"
#include "modeldata/vertex_set_lookup.h"
#include "toolkit/message_list.h"
#include "toolkit/string_stream.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <map>
#include <set>
#include <vector>

namespace {

// True when only white space is left.
bool atEnd(std::istream& in)
{
    in >> std::ws;
    // White space is skipped first because the stream reports its end only once a read has run
    // into it.
    return in.eof();
}

template <class T> void storeAll(KtDArray<T>& out, const std::vector<T>& items)
{
    // The old contents are replaced, not added to. Readers that call this after their loop
    // therefore leave the target alone when they fail.
    out.setSize(int(items.size()));
    for (int i = 0; i < out.count(); ++i)
        out[i] = items[size_t(i)];
}

// A number read as a double and kept as a float; one beyond the float range
// would become infinity and is refused.
bool readFloat(std::istream& in, float& out)
{
    double v;
    if (!(in >> v))
        return false;
    // Written as a negated comparison so that a NaN, which compares false with everything, is
    // refused too. A value such as 1e39 fits a double but not a float.
    if (!(std::fabs(v) <= FLT_MAX)) {
        KtPushError("The number %g is out of range.", v);
        // The number itself was parsed, so the stream is still good; the failbit lets callers that
        // test only the stream notice the refusal.
        in.setstate(std::ios::failbit);
        return false;
    }
    out = float(v);
    return true;
}

// End means the list is finished and is no error; Failed means a message has been pushed.
enum class PointRead { Ok, End, Failed };

// x, y and z. The end of the text before x, or right after x, ends the list
// without a message.
PointRead readPoint(std::istream& in, KtPoint& p)
{
    if (atEnd(in))
        return PointRead::End;
    float v[3];
    static const char* const names[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        if (!readFloat(in, v[i])) {
            KtPushError("Error reading %s coordinate.", names[i]);
            return PointRead::Failed;
        }
        // The end is already known here only if x runs right up to it. With "1 2 3 4" the first
        // point is kept and the lone 4 is dropped, while in "1 2 3 4 5" the missing z is an error.
        if (i == 0 && in.eof())
            return PointRead::End;
    }
    p = KtPoint(v[0], v[1], v[2]);
    return PointRead::Ok;
}

bool readPoints(std::istream& in, KtDArray<KtPoint>& out)
{
    std::vector<KtPoint> points;
    for (;;) {
        KtPoint p;
        PointRead r = readPoint(in, p);
        if (r == PointRead::Failed)
            return false;
        if (r == PointRead::End)
            break;
        points.push_back(p);
    }
    storeAll(out, points);
    return true;
}

bool readBones(std::istream& in, KtDArray<KaMDBone>& out)
{
    std::vector<KaMDBone> bones;
    for (;;) {
        KaMDBone bone;
        PointRead r = readPoint(in, bone.start);
        if (r == PointRead::End)
            break;
        // Once a start point is complete, its end point is required, so End counts as a failure
        // here: a bone takes six numbers.
        if (r == PointRead::Failed || readPoint(in, bone.end) != PointRead::Ok) {
            KtPushError("Unable to read BONE coordinates.");
            return false;
        }
        bones.push_back(bone);
    }
    // Bones are appended, so several BONES entries of one group add up, unlike the lists that
    // storeAll replaces. Nothing is added when one bone fails.
    for (const KaMDBone& b : bones)
        out.append(b);
    return true;
}

bool readVertexIndex(std::istream& in, int& index, const char* section)
{
    if (!(in >> index)) {
        KtPushError("Unable to read vertex index in %s section.", section);
        return false;
    }
    // Indices count from 1. The upper limit is not known here, as the coordinates may come later
    // in the section; checkEffectIndices() tests it.
    if (index <= 0) {
        KtPushError("Invalid vertex index (%d) in %s section.", index, section);
        return false;
    }
    return true;
}

bool readWeights(std::istream& in, KtDArray<KaMDFlexVEffects::Weight>& out)
{
    std::vector<KaMDFlexVEffects::Weight> weights;
    while (!atEnd(in)) {
        // The weight comes before its vertex: "0.5 3" gives vertex 3 the weight 0.5. A weight
        // without an index is an error.
        float w;
        if (!readFloat(in, w)) {
            KtPushError("Unable to read weighting in WEIGHTS section.");
            return false;
        }
        int index;
        if (!readVertexIndex(in, index, "WEIGHTS"))
            return false;
        weights.push_back({w, index});
    }
    storeAll(out, weights);
    return true;
}

bool readVectors(std::istream& in, KtDArray<KaMDBlendVEffects::Vector>& out)
{
    std::vector<KaMDBlendVEffects::Vector> vectors;
    while (!atEnd(in)) {
        float v[3];
        bool cut = false;
        for (int i = 0; i < 3 && !cut; ++i) {
            if (!readFloat(in, v[i])) {
                KtPushError("Unable to read vector in VECTORS section.");
                return false;
            }
            // A vector that the text ends after its x or y is dropped.
            cut = i < 2 && in.eof();
        }
        if (cut)
            break;
        KaMDBlendVEffects::Vector vector;
        vector.x = v[0];
        vector.y = v[1];
        vector.z = v[2];
        // After a complete x, y and z the vertex index is required, so a text ending there fails
        // instead of being dropped.
        if (!readVertexIndex(in, vector.vertexIndex, "VECTORS"))
            return false;
        vectors.push_back(vector);
    }
    storeAll(out, vectors);
    return true;
}

bool readTextureCoordinates(std::istream& in, KtDArray<KaTextureCoords>& out)
{
    std::vector<KaTextureCoords> pairs;
    while (!atEnd(in)) {
        float s, t;
        // The numbers must come in pairs; an odd count fails at the missing t and leaves the old
        // list untouched.
        if (!readFloat(in, s) || !readFloat(in, t)) {
            KtPushError("Error reading texture coordinate.");
            return false;
        }
        pairs.emplace_back(s, t);
    }
    out.setSize(0);
    out.setSize(int(pairs.size()));
    // The pairs are constructed in place because assignment copies only s and t, not the tag that
    // isValid() compares. Construction gives each element its tag whatever the storage held
    // before.
    for (int i = 0; i < out.count(); ++i)
        new (&out[i]) KaTextureCoords(pairs[size_t(i)]);
    return true;
}

// Index lines.

void skipBlanks(const char*& p)
{
    // The newline is left out because the text is a single line taken from the stream.
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
}

// An int at p; false when there is none or it overflows.
bool parseInt(const char*& p, int& value)
{
    skipBlanks(p);
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    // strtol sets errno only on overflow and never resets it, hence the clearing above. The int
    // limits matter where long is wider than int. On failure p has moved past blanks at most,
    // never past the bad text.
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = int(v);
    p = end;
    return true;
}

bool parseVertexIndex(const char*& p, int& value)
{
    if (!parseInt(p, value)) {
        KtPushError("Unable to read vertex index.");
        return false;
    }
    // Only the lower limit is tested; the vertex set is named elsewhere and compared in
    // checkVertexIndices().
    if (value < 1) {
        KtPushError("Indices must be greater than zero.");
        return false;
    }
    return true;
}

// These two overloads and the parseItem pair let readIndexLines treat plain and textured corners
// alike.
int vertexOf(int index) { return index; }

int vertexOf(const KaMDTVertexIndex& item) { return item.vertexIndex; }

bool parseItem(const char*& p, int& item) { return parseVertexIndex(p, item); }

bool parseItem(const char*& p, KaMDTVertexIndex& item)
{
    if (!parseVertexIndex(p, item.vertexIndex))
        return false;
    skipBlanks(p);
    if (*p == '\0') {
        KtPushError("Unable to read delimiter.");
        return false;
    }
    // One character of whatever kind serves as the delimiter, with blanks allowed on both sides:
    // "7/3" is vertex 7 with texture coordinate 3.
    ++p;
    // The texture index may be any int here. Its range is tested at the end of KaMDGeometry::read,
    // when the number of coordinates is known.
    if (!parseInt(p, item.textureCoordinateIndex)) {
        KtPushError("Unable to read texture coordinate index.");
        return false;
    }
    return true;
}

// Turns each line into one polygon or strip. All corners go into one flat list, and offsets holds
// the position after the last corner of each line: the lines "1 2 3 4" and "5 6 7" give seven
// indices and the offsets 4 and 7. A polygon thus starts at the offset before its own, the first
// at 0.
template <class Item>
void readIndexLines(std::istream& in, bool closed, KtDArray<Item>& indices, KtDArray<unsigned long>& offsets,
    const char* duplicateWarning)
{
    // Work starts from what the lists already hold, so a repeated section adds its polygons and
    // the offsets keep counting on.
    std::vector<Item> all(indices.begin(), indices.end());
    std::vector<unsigned long> ends(offsets.begin(), offsets.end());
    std::vector<Item> line;
    bool failed = false;
    for (;;) {
        KtStr text;
        text.readLine(in);
        if (text.isNull()) {
            if (in.bad())
                KtPushError("Unable to read line.");
            break;
        }
        line.clear();
        const char* p = text.c_str();
        for (;;) {
            skipBlanks(p);
            if (*p == '\0')
                break;
            Item item;
            if (!parseItem(p, item)) {
                // A bad item drops its whole line and ends the reading, but the good lines before
                // it are still stored below. The caller learns of the failure only from the
                // message.
                failed = true;
                break;
            }
            // Only vertices are compared, so a textured corner that repeats the previous vertex
            // goes even if its texture index differs. "1 2 2 3" becomes 1, 2, 3 with one warning.
            if (!line.empty() && vertexOf(line.back()) == vertexOf(item))
                KtPushWarning("%s", duplicateWarning);
            else
                line.push_back(item);
        }
        if (failed)
            break;
        // A closed polygon joins its last corner to its first, so "1 2 3 1" loses the final 1. One
        // removal is enough: neighbours already differ, so the new last corner cannot equal the
        // first.
        if (closed && line.size() > 1 && vertexOf(line.back()) == vertexOf(line.front())) {
            line.pop_back();
            KtPushWarning("%s", duplicateWarning);
        }
        // Tested after the duplicates are gone: "4 4 5" shrinks to two corners and is skipped.
        // This is only a warning, no offset is stored, and the next line is read as usual.
        if (line.size() < 3) {
            KtPushWarning("Degenerate polygon removed.");
            continue;
        }
        all.insert(all.end(), line.begin(), line.end());
        ends.push_back((unsigned long)all.size());
    }
    storeAll(indices, all);
    storeAll(offsets, ends);
}

} // namespace

void KaMDIndexList::read(std::istream& in, bool closed)
{
    readIndexLines(in, closed, indices, offsets, "Duplicate vertex in polygon removed.");
}

void KaMDTIndexList::read(std::istream& in, bool closed)
{
    readIndexLines(in, closed, indices, offsets, "Duplicate vertex in textured polygon removed.");
}

// Vertex sets.

void KaMDVertices::readCoordinates(std::istream& in)
{
    if (!readPoints(in, coordinates))
        KtPushError("Unable to read values for COORDINATES.");
}

void KaMDFlexVEffects::read(std::istream& in)
{
    KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool isLine) {
        if (KaIsTag(tag, "BODY"))
            return KaTakeName(bodyName, value, isLine, "Body names cannot contain spaces.",
                "Invalid value for BODY in FLEX section.");
        // The result of readWeights is not used here; it has already pushed a message whenever it
        // returns false.
        if (KaIsTag(tag, "WEIGHTS"))
            return KaReadValue(value, [&](std::istream& s) { readWeights(s, weights); });
        KaPushUnrecognized(tag, "\".");
        return false;
    });
}

void KaMDBlendVEffects::read(std::istream& in)
{
    bool ok = KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool isLine) {
        if (KaIsTag(tag, "SLIDER_GROUP"))
            return KaTakeName(sliderGroupName, value, isLine, "Slider group names cannot contain spaces.",
                "Invalid value for SLIDER_GROUP in BLEND section.");
        if (KaIsTag(tag, "SLIDER_NAME"))
            return KaTakeName(sliderName, value, isLine, "Slider names cannot contain spaces.",
                "Invalid value for SLIDER_NAME in BLEND section.");
        if (KaIsTag(tag, "VECTORS"))
            return KaReadValue(value, [&](std::istream& s) { readVectors(s, vectors); });
        KaPushUnrecognized(tag, "\".");
        return false;
    });
    if (!ok)
        return;
    // Entries may come in any order, so missing names can be noticed only after the last one. The
    // check is skipped after a failure, and at most one of the two messages is pushed.
    if (sliderGroupName.isNull())
        KtPushError("No SLIDER_GROUP specified in BLEND section.");
    else if (sliderName.isNull())
        KtPushError("No SLIDER_NAME specified in BLEND section.");
}

namespace {

// Reads a section into a new record at the end of the list; a record that
// failed is deleted after the message.
template <class R> bool appendRead(KtList<R*>& list, const KtStr& value, const char* failure)
{
    // Each entry gets a record of its own, so repeated FLEX, BLEND or EFFECTS entries add up
    // instead of overwriting each other. The record joins the list only when complete, so the list
    // never holds a half-read one.
    R* r = new R;
    if (!KaReadValue(value, [&](std::istream& s) { r->read(s); })) {
        delete r;
        KtPushError("%s", failure);
        return false;
    }
    list.append(r);
    return true;
}

} // namespace

void KaMDVEffects::read(std::istream& in)
{
    KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool) {
        if (KaIsTag(tag, "FLEX"))
            return appendRead(flexEffects, value, "Unable to read FLEX effect.");
        if (KaIsTag(tag, "BLEND"))
            return appendRead(blendEffects, value, "Unable to read BLEND effect.");
        KaPushUnrecognized(tag, "\".");
        return false;
    });
}

void KaMDVertices::read(std::istream& in)
{
    KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool isLine) {
        if (KaIsTag(tag, "NAME"))
            return KaTakeName(name, value, isLine, "Vertex group names cannot contain spaces.",
                "Invalid value for NAME in VERTICES section.");
        // A second COORDINATES entry replaces the first, while each EFFECTS entry adds another
        // block.
        if (KaIsTag(tag, "COORDINATES"))
            return KaReadValue(value, [&](std::istream& s) { readCoordinates(s); });
        if (KaIsTag(tag, "EFFECTS"))
            return appendRead(effects, value, "Unable to read EFFECTS section.");
        KaPushUnrecognized(tag, "\".");
        return false;
    });
}

// Geometry.

void KaMDMaterialGroup::read(std::istream& in, const KtDArray<KaMDMaterial*>* materials)
{
    KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool isLine) {
        if (KaIsTag(tag, "MATERIAL")) {
            // The name is kept aside until it has been found, so materialName stays as it was when
            // the material is unknown.
            KtStr v;
            if (!KaTakeName(v, value, isLine, "Material names cannot contain spaces.",
                    "Invalid value for MATERIAL in MATERIAL_GROUP section."))
                return false;
            // Without a material list any name is accepted; with one, its materials must have been
            // read before this group.
            if (materials) {
                bool found = false;
                for (const KaMDMaterial* m : *materials)
                    if (m && m->name == v) {
                        found = true;
                        break;
                    }
                if (!found) {
                    KtPushError("Non-existant material '" + v + "' specified in MATERIAL_GROUP section.");
                    return false;
                }
            }
            materialName = v;
            return true;
        }
        if (KaIsTag(tag, "BONES"))
            return KaReadValue(value, [&](std::istream& s) { readBones(s, bones); });
        struct List {
            const char* tag;
            const char* failure;
        };
        // The position in this table selects the case in the switch below, so both must keep the
        // same order.
        static const List lists[4] = {
            {"POLYGONS", "Unable to read vertex indices for POLYGON section."},
            {"TRIANGLE_STRIPS", "Unable to read vertex indices for TRIANGLE_STRIPS section."},
            {"TEXTURED_POLYGONS", "Unable to read vertex indices for TEXTURED_POLYGONS section."},
            {"TEXTURED_TRIANGLE_STRIPS", "Unable to read vertex indices for TEXTURED_TRIANGLE_STRIPS section."},
        };
        for (int i = 0; i < 4; ++i) {
            if (!KaIsTag(tag, lists[i].tag))
                continue;
            bool ok = KaReadValue(value, [&](std::istream& s) {
                switch (i) {
                // Polygons are read as closed and strips as open, because a strip may rightly end
                // on the vertex it began with.
                case 0: polygons.read(s, true); break;
                case 1: triangleStrips.read(s, false); break;
                case 2: texturedPolygons.read(s, true); break;
                default: texturedTriangleStrips.read(s, false); break;
                }
            });
            // Adds the name of the section to the more exact message of the line reader.
            if (!ok)
                KtPushError("%s", lists[i].failure);
            return ok;
        }
        KaPushUnrecognized(tag, "\".");
        return false;
    });
}

namespace {

bool textureIndicesInRange(const KaMDTIndexList& list, int count)
{
    // Indices count from 1 up to and including count. With no coordinates at all, every textured
    // corner fails, while a list without corners passes.
    for (const KaMDTVertexIndex& item : list.indices)
        if (item.textureCoordinateIndex < 1 || item.textureCoordinateIndex > count)
            return false;
    return true;
}

} // namespace

void KaMDGeometry::read(std::istream& in, const KtDArray<KaMDMaterial*>* materials)
{
    bool ok = KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool isLine) {
        if (KaIsTag(tag, "BODY"))
            return KaTakeName(bodyName, value, isLine, "Body names cannot contain spaces.", "Invalid value for BODY.");
        if (KaIsTag(tag, "VERTICES"))
            return KaTakeName(verticesName, value, isLine, "Vertex group names cannot contain spaces.",
                "Invalid value for VERTICES.");
        if (KaIsTag(tag, "TEXTURE_COORDINATES"))
            return KaReadValue(value, [&](std::istream& s) { readTextureCoordinates(s, textureCoordinates); });
        if (KaIsTag(tag, "MATERIAL_GROUP")) {
            KaMDMaterialGroup* group = new KaMDMaterialGroup;
            // The group belongs to this handler until it is appended. On failure its name, if it
            // got that far, is used in the message, so the delete has to come last.
            if (!KaReadValue(value, [&](std::istream& s) { group->read(s, materials); })) {
                if (group->materialName.isNull())
                    KtPushError("Unable to read MATERIAL_GROUP section.");
                else
                    KtPushError("Unable to read MATERIAL_GROUP section \"" + group->materialName + "\".");
                delete group;
                return false;
            }
            materialGroups.append(group);
            return true;
        }
        KaPushUnrecognized(tag, "\".");
        return false;
    });
    if (!ok)
        return;
    // Done after all entries, since TEXTURE_COORDINATES may follow the groups that index it. A bad
    // index leaves the groups in the geometry; only the message tells of it.
    int count = textureCoordinates.count();
    for (KaMDMaterialGroup* g : KtListRange<KaMDMaterialGroup*>(materialGroups)) {
        if (!textureIndicesInRange(g->texturedPolygons, count)
            || !textureIndicesInRange(g->texturedTriangleStrips, count)) {
            KtPushError("Invalid texture coordinate index.");
            return;
        }
    }
}

// Checks.

namespace {

bool indicesWithin(const KtDArray<int>& indices, int count, const char* kind)
{
    // Tests only the upper limit, as the line parser has refused values below 1. With 8 vertices,
    // index 8 is good and 9 is reported.
    for (int index : indices)
        if (index > count) {
            KtPushError("A %s references a vertex (%d) that does not exist.", kind, index);
            return false;
        }
    return true;
}

bool indicesWithin(const KtDArray<KaMDTVertexIndex>& indices, int count, const char* kind)
{
    for (const KaMDTVertexIndex& item : indices)
        if (item.vertexIndex > count) {
            KtPushError("A %s references a vertex (%d) that does not exist.", kind, item.vertexIndex);
            return false;
        }
    return true;
}

void checkGeometryVertices(const KaMDGeometry& g, const KaVertexSetLookup& sets)
{
    // A geometry without material groups has nothing that refers to vertices, so its set may be
    // missing.
    if (g.materialGroups.count() == 0)
        return;
    const KaMDVertices* set = sets.find(g.verticesName);
    if (!set) {
        // A geometry that names no set passes quietly here; checkEffectIndices() reports it if it
        // has faces.
        if (!g.verticesName.isNull()) {
            KtStr text;
            text.append("GEOMETRY for body \"");
            text.append(g.bodyName.c_str());
            text.append("\" specifies a VERTICES set (");
            text.append(g.verticesName.c_str());
            text.append(") that does not exist.");
            KtPushError(text);
        }
        return;
    }
    for (KaMDMaterialGroup* mg : KtListRange<KaMDMaterialGroup*>(g.materialGroups)) {
        // checkVertexIndices returns nothing, so a fresh mark for each group shows whether it
        // pushed an error. The added message names the body, which the group does not know.
        KaMessageMark mark;
        mg->checkVertexIndices(set->coordinates.count());
        if (mark.errorPushed()) {
            KtPushError("Invlalid vertex in GEOMETRY for body " + g.bodyName + ".");
            return;
        }
    }
}

} // namespace

void KaMDMaterialGroup::checkVertexIndices(int vertexCount) const
{
    // Stops at the first list with a bad index, so one group pushes one message at most.
    if (!indicesWithin(polygons.indices, vertexCount, "POLYGON"))
        return;
    if (!indicesWithin(texturedPolygons.indices, vertexCount, "TEXTURED_POLYGON"))
        return;
    if (!indicesWithin(triangleStrips.indices, vertexCount, "TRIANGLE_STRIP"))
        return;
    indicesWithin(texturedTriangleStrips.indices, vertexCount, "TEXTURED_TRIANGLE_STRIP");
}

void KaMDGeometry::checkVertices(const KtDArray<KaMDVertices*>& sets) const
{
    // Builds a lookup for this one geometry; checkGeometries() shares a single lookup among all of
    // its geometries.
    checkGeometryVertices(*this, KaVertexSetLookup(sets));
}

void KaModelData::checkGeometries() const
{
    // Collected once, so that each geometry needs only a search by name; empty slots in the lists
    // are skipped here and below.
    std::set<KtStr> bodyNames;
    for (const KaMDBody* b : bodies)
        if (b)
            bodyNames.insert(b->name);
    KaVertexSetLookup sets(vertices);
    for (const KaMDGeometry* g : geometries) {
        if (!g)
            continue;
        // When the bodies are external, the names in this model prove nothing, so only the vertex
        // references are checked.
        if (!bodiesExternal && !bodyNames.count(g->bodyName)) {
            KtPushError("A GEOMETRY section specifies an undefined body name (" + g->bodyName + ").");
            return;
        }
        // The mark is set for each geometry, so errors already on the list do not stop the check;
        // the first geometry that adds one does.
        KaMessageMark mark;
        checkGeometryVertices(*g, sets);
        if (mark.errorPushed())
            return;
    }
}

void KaModelData::checkEffectIndices() const
{
    for (const KaMDVertices* set : vertices) {
        if (!set)
            continue;
        // Effects index the coordinates of their own set, so the limit is taken anew for each set.
        // A set without coordinates accepts no weight or vector.
        int count = set->coordinates.count();
        KtStr setName = set->name.isNull() ? KtStr("(unnamed)") : set->name;
        for (KaMDVEffects* block : KtListRange<KaMDVEffects*>(set->effects)) {
            for (KaMDFlexVEffects* flex : KtListRange<KaMDFlexVEffects*>(block->flexEffects))
                for (const KaMDFlexVEffects::Weight& w : flex->weights)
                    if (w.vertexIndex < 1 || w.vertexIndex > count) {
                        KtStr text;
                        text.format(
                            "A FLEX weight references a vertex (%d) that does not exist in VERTICES ", w.vertexIndex);
                        KtPushError(text + setName + ".");
                        return;
                    }
            for (KaMDBlendVEffects* blend : KtListRange<KaMDBlendVEffects*>(block->blendEffects))
                for (const KaMDBlendVEffects::Vector& v : blend->vectors)
                    if (v.vertexIndex < 1 || v.vertexIndex > count) {
                        KtStr text;
                        text.format(
                            "A BLEND vector references a vertex (%d) that does not exist in VERTICES ", v.vertexIndex);
                        KtPushError(text + setName + ".");
                        return;
                    }
        }
    }
    // Closes the gap left by checkGeometryVertices, which is silent about an unnamed set: a
    // geometry with faces must lead to a set that exists. One without faces may go without.
    KaVertexSetLookup sets(vertices);
    for (const KaMDGeometry* g : geometries) {
        if (g && g->hasFaces() && !sets.find(g->verticesName)) {
            KtPushError("GEOMETRY for body \"" + g->bodyName + "\" has faces but no VERTICES set to index.");
            return;
        }
    }
}
