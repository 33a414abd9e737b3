/*
 * Reads and writes models as a text header, a version line and records that each begin with a
 * letter. Reading checks the header, then hands the stream to readV1 or, from version 2, to an
 * installed reader; any error leaves the model empty. A record may name only bodies and materials
 * already read, so the writer puts those first and checks beforehand that the reader would accept
 * the model. Errors travel through the global message list, and a KaMessageMark made before a step
 * tells whether that step pushed one.
 */
#include "model/model_file_v1.h"

#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/light.h"
#include "model/lighting_model.h"
#include "model/material.h"
#include "model/model.h"
#include "model/muscle.h"
#include "model/polygon.h"
#include "model/record_io.h"
#include "model/tmesh.h"
#include "toolkit/comp_stream.h"
#include "toolkit/data_file_header.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"

#include <cstring>
#include <iostream>
#include <new>
#include <set>
#include <sstream>
#include <string>

const char* const KaModelFileHeader = "Kor Graphic Model File";

namespace {

// Both stay null until KaInstallModelV2Format is called, and each is tested before use, so without
// them version 2 files lead to an error message.
KaModelV2Reader gV2Reader = nullptr;
KaModelV2Writer gV2Writer = nullptr;

// The body table and the element arrays grow in these steps while reading.
constexpr int kBodyTableStep = 50;

} // namespace

// Replaces both functions for the whole program. It has to run before the first version 2 file is
// read or written; passing null turns that side off again.
void KaInstallModelV2Format(KaModelV2Reader reader, KaModelV2Writer writer)
{
    gV2Reader = reader;
    gV2Writer = writer;
}

// Checks the first line against id and leaves the version line to KtReadVersionNumber. The number
// is of use only when the result is true.
bool KaReadModelHeaderVersion(std::istream& in, const char* id, double& number)
{
    // At most 79 characters and the line end: a longer first line fails
    // after 80 characters, however long it is.
    char line[80];
    if (!in.getline(line, sizeof line)) {
        KtPushError("Unable to read from file.");
        return false;
    }
    // The id or a leading part of it.
    size_t length = size_t(in.gcount());
    // gcount includes the line end that getline took out, but at the end of the input there was
    // none. The full id followed by a line end counts 23, less one is 22, just the length of the
    // id. A line holding only "Kor" gives 3 and passes as a leading part.
    if (!in.eof())
        --length; // the line end
    if (length > std::strlen(id) || std::strncmp(line, id, length) != 0) {
        KtPushError("Invalid datafile type.");
        return false;
    }
    return KtReadVersionNumber(in, number);
}

bool KaReadModelFileHeader(std::istream& in, float* version)
{
    double number = 0.0;
    if (!KaReadModelHeaderVersion(in, KaModelFileHeader, number))
        return false;
    // Both limits are included. Written as a negated range, the test also refuses a number that is
    // not comparable (NaN).
    if (!(number >= 1.0 && number <= 2.0)) {
        KtPushError(
            "Unsupported datafile version %.2f. Application supports versions %.2f through %.2f.", number, 1.0, 2.0);
        return false;
    }
    // Callers that only want the check pass null.
    if (version)
        *version = static_cast<float>(number);
    return true;
}

bool KaReadModelFileHeader(const char* path, float* version)
{
    KtCompIFStream in(path);
    if (!in.is_open() || !in.good()) {
        KtPushError("Unable to open '%s'.", path);
        return false;
    }
    // The result is kept before the stream is drained and closed, so neither step can change it.
    bool ok = KaReadModelFileHeader(in, version);
    in.drain();
    in.close();
    return ok;
}

bool KaModel::readFileHeader(std::istream& in, float* version) { return KaReadModelFileHeader(in, version); }

bool KaModel::readFileHeader(const char* path, float* version) { return KaReadModelFileHeader(path, version); }

void KaModel::readFile(const char* path)
{
    // Made before the stream is opened, so that errors pushed while opening count as well.
    KaMessageMark mark;
    KtCompIFStream in(path);
    // Each way out after a failed open clears the model, so contents from an earlier read never
    // pass for those of this file.
    if (mark.errorPushed()) {
        clear();
        return;
    }
    if (!in.is_open() || !in.good()) {
        clear();
        KtPushError("Unable to open '%s'.", path);
        return;
    }
    KtStr directory = KtPathDirName(path);
    if (directory.isNull())
        directory = ".";
    read(in, directory, path);
    // Adds the path on top of the detailed messages; read() has already emptied the model by then.
    if (mark.errorPushed())
        KtPushError("Unable to read '%s'.", path);
    in.close();
}

void KaModel::read(std::istream& in, const KtStr& directory) { read(in, directory, KtStr()); }

void KaModel::read(std::istream& in, const KtStr& directory, const KtStr& path)
{
    // The old contents go before the header is looked at, so they are lost even when the input
    // turns out not to be a model.
    clear();
    KaMessageMark mark;
    float v = 0.0f;
    if (!KaReadModelFileHeader(in, &v)) {
        KtPushError("File is not a valid %s.", KaModelFileHeader);
        return;
    }
    // Has to survive the clear() at the start of readV1, which tests version for several record
    // letters and hands it to each material.
    version = v;
    // The header check lets nothing above 2.0 through, so this branch takes 2.0 itself and values
    // so close that they round to it as a float.
    if (version >= 2.0f) {
        if (gV2Reader)
            gV2Reader(*this, in, directory, path);
        else
            KtPushError("Version %.2f model files cannot be read without the model data library.", double(version));
    } else {
        readV1(in);
    }
    // All or nothing: records read before the error are dropped too.
    if (mark.errorPushed())
        clear();
}

namespace {

// The record letters whose last good object the error report shows.
struct LastGood {
    // Zero means that no record has been read yet. The body has its own pointer because the table
    // is ordered by id, so its last entry need not be the one read last.
    char letter = 0;
    const KaBody* body = nullptr;
};

// A node's data points to the stored pointer, hence the extra dereference. An empty list gives
// null.
template <class T> const T* lastOf(const KtList<T*>& list)
{
    KtDLListNode* n = list.lastLive();
    return n ? *static_cast<T**>(n->data) : nullptr;
}

template <class T> const T* lastOf(const std::vector<T*>& v) { return v.empty() ? nullptr : v.back(); }

template <class T> void writeIfAny(std::ostream& out, const T* e)
{
    if (e)
        e->write(out);
}

void writeLastGood(std::ostream& out, const KaModel& m, const LastGood& last)
{
    // The object is written anew from memory, so the report shows what was understood, not the
    // file's own text. Letters without a case, such as '#', add nothing.
    switch (last.letter) {
    case 'X': writeIfAny(out, last.body); break;
    case 'M': writeIfAny(out, lastOf(m.materials)); break;
    case 'G': writeIfAny(out, lastOf(m.lightingModels)); break;
    case 'I': writeIfAny(out, lastOf(m.lights)); break;
    case 'B': writeIfAny(out, lastOf(m.bones)); break;
    case 'F': writeIfAny(out, lastOf(m.polygons)); break;
    case 'P': writeIfAny(out, lastOf(m.texturedPolygons)); break;
    case 'f': writeIfAny(out, lastOf(m.flexiblePolygons)); break;
    case 'T': writeIfAny(out, lastOf(m.tmeshes)); break;
    case 't': writeIfAny(out, lastOf(m.texturedTMeshes)); break;
    case 'm': writeIfAny(out, lastOf(m.muscles)); break;
    default: break;
    }
}

// Appends the text of the last good object, at most five lines of it, to
// the newest message.
void reportLastGood(const KaModel& m, const LastGood& last)
{
    // Without an earlier record there is nothing to show, so a message of its own is pushed.
    if (!last.letter) {
        KtPushError("Unable to read first object from file.");
        return;
    }
    // Writing the object may push messages itself. The list is set aside and put back, so these
    // vanish and top() below is still the read error.
    KtMessageList saved = gMessageList;
    gMessageList.clear();
    std::ostringstream text;
    writeLastGood(text, m, last);
    gMessageList = saved;
    std::string s = text.str();
    size_t end = 0;
    // Moves end just past the fifth line end, or to npos if there are fewer. Seven lines are cut
    // after the fifth and get the note; with exactly five, end equals the size and the text stays
    // whole.
    for (int line = 0; line < 5 && end != std::string::npos; ++line) {
        end = s.find('\n', end);
        if (end != std::string::npos)
            ++end;
    }
    if (end != std::string::npos && end < s.size()) {
        s.erase(end);
        s += "(subsequent lines omitted)\n";
    }
    // Appended to the text as it stands: appendToTop would add a line feed
    // of its own.
    KtStr report = gMessageList.top()->text() + "\nThe last successfully read object was:\n" + s.c_str();
    gMessageList.pop();
    gMessageList.pushError(report);
}

// Material id 0 stands for no material.
bool materialDefined(const KaModel& m, int id) { return id == 0 || m.findMaterial(id); }

// Stops at the first flex2 effect whose body is missing and leaves that id in bodyId. After a
// false result bodyId may hold the id of a valid body, or be unchanged.
bool hasUndefinedFlex2Body(const KaModel& m, const KaPolygon& p, int& bodyId)
{
    for (const KaVertex& v : p.vertices)
        for (const Ka_VertexEffect* e : v.effects)
            if (e->kind() == Ka_VertexEffect::FLEX2) {
                // The cast is valid only because kind() was just tested.
                bodyId = static_cast<const KaVertexFlex2Effect*>(e)->bodyId;
                if (!m.body(bodyId))
                    return true;
            }
    return false;
}

// A new record, or null after pushing the failure.
template <class R> R* newRecord(const char* failure)
{
    // The nothrow form turns a failed allocation into a message, which ends the reading like any
    // other bad record.
    R* r = new (std::nothrow) R;
    if (!r)
        KtPushError("%s", failure);
    return r;
}

// Reads an element record that must name a defined body and material; a
// good one goes into the list and to its body, any other is deleted after
// its error.
template <class E>
void readElement(KaModel& model, std::istream& in, const KaMessageMark& mark, E* e, std::vector<E*>& list,
    void (KaBody::*giveToBody)(E*), const char* readFailure, const char* kind)
{
    // The mark must be made before this record, or older errors would count against it. The ids
    // are looked at only after a read without errors, and the first failing test gives the only
    // message added here.
    e->read(in);
    if (mark.errorPushed()) {
        KtPushError("%s", readFailure);
    } else if (!model.body(e->bodyId)) {
        KtPushError("%s has an undefined body id (%d).", kind, e->bodyId);
    } else if (!materialDefined(model, e->materialId)) {
        KtPushError("%s has an undefined material id (%d).", kind, e->materialId);
    } else {
        // The model's list and the body now share the pointer, so the return has to skip the
        // delete below.
        list.push_back(e);
        (model.body(e->bodyId)->*giveToBody)(e);
        return;
    }
    delete e;
}

} // namespace

void KaModel::readV1(std::istream& in)
{
    clear();
    KaMessageMark start;
    // Body 0 is made here and never read from the file. Other bodies can name it as parent, and
    // since its slot is taken, a record with id 0 is refused as a duplicate.
    KaBody* zero = new (std::nothrow) KaBody;
    if (!KaCheckAllocation(zero))
        return;
    zero->setId(0);
    zero->setName("ReferenceSystemZero");
    zero->setParentId(-1);
    // Unused slots have to read as null, because a filled slot is how a duplicate id is found.
    bodies.setSize(kBodyTableStep);
    bodies[0] = zero;
    bodiesChanged();
    int highest = 0;

    LastGood last;
    bool abort = false;
    // Each turn reads one record: its letter, its data and the checks on it. It ends at the end of
    // the input, at the first error or when the user cancels.
    for (int n = 0;;) {
        char letter = 0;
        bool smooth = false;
        in >> letter;
        // An 'S' is a prefix to the next letter: "S F" reads a smooth polygon. Only 'F' and 'P'
        // records use the flag.
        if (in && letter == 'S') {
            smooth = true;
            in >> letter;
        }
        if (!in) {
            // Running out of input while looking for a letter is the normal end. Any other failure
            // returns at once, and read() then clears the model because an error was pushed.
            if (in.eof())
                break;
            KtPushError("Error reading file.");
            return;
        }

        // A fresh mark for each record, while start covers the whole reading.
        KaMessageMark mark;
        const KaBody* storedBody = nullptr;
        switch (letter) {
        case '#': in.ignore(80, '\n'); break;
        case 'V': std::cerr << "Unsupported Obj type 'V'" << std::endl; break;
        case 'S': break;
        case 'X': {
            KaBody* b = newRecord<KaBody>("Unable to read body data.");
            if (!b)
                break;
            in.ignore(80, '\n');
            b->read(in);
            int id = b->id();
            if (mark.errorPushed()) {
                KtPushError("Unable to read body data.");
            } else if (id < 0 || id > KaMaxBodyId) {
                KtPushError("Body id %d is out of range (0 to %d).", id, KaMaxBodyId);
            } else {
                if (id >= bodies.count()) {
                    // Grows by one step, or past the id if that is not enough. From 50 slots, id
                    // 60 leads to 100, but id 250 leads to 300.
                    int grown = bodies.count() + kBodyTableStep;
                    bodies.setSize(grown > id ? grown : id + kBodyTableStep);
                }
                if (bodies[id]) {
                    KtPushError("Duplicate body id %d.", id);
                } else {
                    if (id > highest)
                        highest = id;
                    // Spaces in names become underscores, so "left arm" is stored as "left_arm".
                    KtStr name = *b->name();
                    b->setName(name.replaceAll(" ", "_"));
                    bodies[id] = b;
                    bodiesChanged();
                    storedBody = b;
                    // The table has the body now. Clearing the pointer makes the delete below do
                    // nothing, while every failed branch still frees the record; the other cases
                    // use the same pattern.
                    b = nullptr;
                }
            }
            delete b;
            break;
        }
        case 'M': {
            KaMaterial* e = newRecord<KaMaterial>("Unable to read material data.");
            if (!e)
                break;
            // Set before reading, so that the version is known while the record is read.
            e->version = version;
            e->read(in);
            if (mark.errorPushed())
                KtPushError("Unable to read material data.");
            else if (findMaterial(e->id))
                KtPushError("Duplicate material id %d.", e->id);
            else {
                materials.append(e);
                e = nullptr;
            }
            delete e;
            break;
        }
        case 'G': {
            KaLightingModel* e = newRecord<KaLightingModel>("Unable to read lighting model data.");
            if (!e)
                break;
            e->read(in);
            if (mark.errorPushed())
                KtPushError("Unable to read lighting model data.");
            else {
                lightingModels.append(e);
                e = nullptr;
            }
            delete e;
            break;
        }
        case 'I': {
            KaLight* e = newRecord<KaLight>("Unable to read light data.");
            if (!e)
                break;
            e->read(in);
            if (mark.errorPushed())
                KtPushError("Unable to read light data.");
            else {
                lights.append(e);
                e = nullptr;
            }
            delete e;
            break;
        }
        case 'B': {
            KaBone* e = newRecord<KaBone>("Unable to read bone data.");
            if (!e)
                break;
            e->read(in);
            if (mark.errorPushed())
                KtPushError("Unable to read bone data.");
            else if (!body(e->bodyId))
                KtPushError("Bone has an unspecified body id (%d).", e->bodyId);
            else if (!materialDefined(*this, e->materialId))
                KtPushError("Bone of body id (%d) uses an unspecified material id (%d).", e->bodyId, e->materialId);
            else {
                // The model's array and the body get the same pointer. The tests above ensure that
                // body() is not null here.
                bones.push_back(e);
                body(e->bodyId)->addBone(e);
                e = nullptr;
            }
            delete e;
            break;
        }
        case 'F': {
            KaPolygon* e = newRecord<KaPolygon>("Unable to polygon data.");
            if (!e)
                break;
            e->smooth = smooth;
            e->read(in);
            int flexBody = 0;
            if (mark.errorPushed())
                KtPushError("Unable to read polygon data.");
            else if (!body(e->bodyId))
                KtPushError("Polygon has an undefined body id (%d).", e->bodyId);
            else if (!materialDefined(*this, e->materialId))
                KtPushError("Polygon has an undefined material id (%d).", e->materialId);
            else if (hasUndefinedFlex2Body(*this, *e, flexBody)) {
                KtPushError("Polygon has a flex2 vertex effect that references an undefined body. (%d)", flexBody);
                abort = true;
            } else {
                polygons.push_back(e);
                body(e->bodyId)->addPolygon(e);
                e = nullptr;
            }
            delete e;
            break;
        }
        case 'P': {
            // The float nearest to 1.1 is slightly above it (about 1.10000002), so a version 1.10
            // file is not below the limit after widening. The same holds for 1.2 in the mesh
            // cases.
            if (double(version) < 1.1) {
                KtPushError("The datafile version (%.2f) does not supporttextured polygons.  Support for textured "
                            "polygons beganwith version 1.10.",
                    double(version));
                break;
            }
            auto* e = newRecord<KaTexturedPolygon>("Unable to textured polygon data.");
            if (!e)
                break;
            e->smooth = smooth;
            readElement(*this, in, mark, e, texturedPolygons, &KaBody::addTexturedPolygon,
                "Unable to read textured polygon data.", "Textured Polygon");
            break;
        }
        case 'f': {
            if (auto* e = newRecord<KaFlexiblePolygon>("Unable to allocate flexible polygon data."))
                readElement(*this, in, mark, e, flexiblePolygons, &KaBody::addFlexiblePolygon,
                    "Unable to read flexible polygon data.", "Flexible Polygon");
            break;
        }
        case 'T': {
            if (double(version) < 1.2) {
                KtPushError("The datafile version (%.2f) does not supporttriangle meshes.  Support for triangle "
                            "meshes beganwith version 1.20.",
                    double(version));
                break;
            }
            if (auto* e = newRecord<KaTMesh>("Unable to triangle mesh data."))
                readElement(*this, in, mark, e, tmeshes, &KaBody::addTMesh, "Unable to read triangle mesh data.",
                    "Triangle mesh");
            break;
        }
        case 't': {
            if (double(version) < 1.2) {
                KtPushError("The datafile version (%.2f) does not supporttextured triangle meshes.  Support for "
                            "triangle meshes beganwith version 1.20.",
                    double(version));
                break;
            }
            if (auto* e = newRecord<KaTexturedTMesh>("Unable to textured triangle mesh data."))
                readElement(*this, in, mark, e, texturedTMeshes, &KaBody::addTexturedTMesh,
                    "Unable to read textured triangle mesh data.", "Textured triangle mesh");
            break;
        }
        case 'm': {
            KaMuscle* e = newRecord<KaMuscle>("Unable to muscle data.");
            if (!e)
                break;
            // Muscles are kept by the model alone: no body is given the pointer and no id is
            // checked.
            e->read(in);
            if (mark.errorPushed())
                KtPushError("Unable to read muscle data.");
            else {
                muscles.push_back(e);
                e = nullptr;
            }
            delete e;
            break;
        }
        default: KtPushError("Unknown object type '%c'.", letter); break;
        }

        // The first bad record ends the reading, since what follows could not be told apart
        // reliably. The report goes onto the message just pushed.
        if (mark.errorPushed()) {
            reportLastGood(*this, last);
            break;
        }
        // The user is asked at the 40th, 80th and later such records. Cancelling pushes no error
        // here, so abort is what empties the model below.
        if (++n % 40 == 0 && KtCheckCancel()) {
            abort = true;
            break;
        }
        // Reached only after a good record, so a later failure reports the one before it.
        last.letter = letter;
        if (letter == 'X')
            last.body = storedBody;
    }

    // Cuts the spare slots: with bodies 0, 3 and 7 the table ends at size 8, with nulls in the
    // gaps.
    bodies.setSize(highest + 1);
    bodiesChanged();
    polygons.shrink_to_fit();
    bones.shrink_to_fit();
    texturedPolygons.shrink_to_fit();
    flexiblePolygons.shrink_to_fit();
    tmeshes.shrink_to_fit();
    texturedTMeshes.shrink_to_fit();
    muscles.shrink_to_fit();
    // Parents are linked only after the last record, so a body may come before its parent in the
    // file.
    linkBodies();
    // Walks up the hierarchy rely on every chain ending at body 0.
    if (!start.errorPushed() && !KaCheckBodiesReachRoot(bodies))
        abort = true;
    if (abort)
        clear();
}

void KaModel::writeBodies(std::ostream& out) const
{
    // Body 0 is only the starting point and is not written, because readV1 makes its own.
    const KaBody* zero = body(0);
    if (!zero)
        return;
    KaMessageMark mark;
    // Depth first, a body before its descendants.
    std::vector<const KaBody*> pending;
    // Children are pushed last to first, so they are popped in order. If body 0 has children 1 and
    // 2, and 1 has child 3, the output is 1, 3, 2. A body listed under itself would keep this loop
    // going for ever, which is why writeV1 checks the tree first.
    for (int i = zero->numChildren() - 1; i >= 0; --i)
        pending.push_back(zero->child(i));
    while (!pending.empty()) {
        const KaBody* b = pending.back();
        pending.pop_back();
        b->write(out);
        if (mark.errorPushed()) {
            KtPushError("Unable to write body.");
            return;
        }
        for (int i = b->numChildren() - 1; i >= 0; --i)
            pending.push_back(b->child(i));
    }
}

namespace {

// Writes each record; stops after the first one that leaves an error pushed
// since the file began, with the group's message.
template <class Range>
bool writeGroup(std::ostream& out, const Range& records, const KaMessageMark& mark, const char* message)
{
    // The result lets writeV1 chain the groups with &&, so that none after a failed one is
    // started.
    for (const auto* e : records) {
        e->write(out);
        if (mark.errorPushed()) {
            KtPushError("%s", message);
            return false;
        }
    }
    return true;
}

// Turns a linked list into a vector, so that writeGroup can loop over lists and arrays alike. The
// elements still belong to the list.
template <class T> std::vector<const T*> listed(const KtList<T*>& list)
{
    std::vector<const T*> v;
    for (T* e : KtListRange<T*>(list))
        v.push_back(e);
    return v;
}

// Marks, by id, the bodies that the writer writes: body 0 and its
// descendants, each once.
bool markWrittenBodies(const KaModel& m, std::vector<char>& written)
{
    // One flag for each table slot, indexed by id.
    written.assign(size_t(m.bodies.count()), 0);
    std::vector<const KaBody*> pending;
    if (const KaBody* zero = m.body(0))
        pending.push_back(zero);
    while (!pending.empty()) {
        const KaBody* b = pending.back();
        pending.pop_back();
        // The table is asked first, so an id is used as an index only after it led back to this
        // very body. The second test catches a body met twice and also ends the walk in a circular
        // tree.
        if (m.body(b->id()) != b || written[size_t(b->id())]) {
            KtPushError("The body tree lists body %d twice, or a body of another model.", b->id());
            return false;
        }
        written[size_t(b->id())] = 1;
        for (int i = 0; i < b->numChildren(); ++i)
            pending.push_back(b->child(i));
    }
    // A body that hangs nowhere below body 0 would be left out of the file without notice, so it
    // counts as an error. Null slots are only gaps in the ids.
    for (int i = 1; i < m.bodies.count(); ++i)
        if (m.bodies[i] && !written[size_t(i)]) {
            KtPushError("Body %d (%s) does not reach body 0.", i, m.bodies[i]->name()->c_str());
            return false;
        }
    return true;
}

// Applies the tests for body and material that readV1 makes on these kinds, and stops at the first
// element that would fail.
template <class T> bool elementsReadBack(const std::vector<T*>& elements, const char* kind, const KaModel& m)
{
    for (const T* e : elements) {
        if (!m.body(e->bodyId)) {
            KtPushError("A %s names body %d, which the model does not have.", kind, e->bodyId);
            return false;
        }
        if (!materialDefined(m, e->materialId)) {
            KtPushError("A %s uses material id %d, which the model does not have.", kind, e->materialId);
            return false;
        }
    }
    return true;
}

// What the reader would refuse is refused before anything is written.
bool readsBack(const KaModel& m)
{
    std::vector<char> written;
    if (!markWrittenBodies(m, written))
        return false;
    std::set<int> materialIds;
    for (const KaMaterial* e : KtListRange<KaMaterial*>(m.materials))
        if (!materialIds.insert(e->id).second) {
            KtPushError("Duplicate material id %d.", e->id);
            return false;
        }
    for (const KaPolygon* p : m.polygons) {
        int flexBody = 0;
        if (hasUndefinedFlex2Body(m, *p, flexBody)) {
            KtPushError(
                "A polygon of body %d flexes toward body %d, which the model does not have.", p->bodyId, flexBody);
            return false;
        }
    }
    // The chain stops at the first failure, so only one error is pushed. Lights, lighting models
    // and muscles are not looked at, because the reader puts no condition on their ids.
    return elementsReadBack(m.bones, "bone", m) && elementsReadBack(m.tmeshes, "triangle mesh", m)
        && elementsReadBack(m.texturedTMeshes, "textured triangle mesh", m)
        && elementsReadBack(m.polygons, "polygon", m) && elementsReadBack(m.texturedPolygons, "textured polygon", m)
        && elementsReadBack(m.flexiblePolygons, "flexible polygon", m);
}

} // namespace

void KaModel::writeV1(std::ostream& out) const
{
    // Runs before the first character goes out, so a refused model leaves the stream untouched.
    if (!readsBack(*this))
        return;
    KaMessageMark mark;
    out << KaModelFileHeader << "\n";
    if (out.fail()) {
        KtPushError("Unable to write header id.");
        return;
    }
    // With two fixed decimals the line reads "v1.30", whatever version the model was read from.
    // The precision is put back afterwards, but the fixed and left settings stay on for the
    // records.
    std::streamsize precision = out.precision(2);
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.setf(std::ios::left, std::ios::adjustfield);
    out << "v" << 1.3 << "\n";
    out.precision(precision);
    if (out.fail()) {
        KtPushError("Unable to write header version.");
        return;
    }
    // Bodies and then materials come first because readV1 looks up each id as it meets it: a
    // polygon placed before its body would be refused.
    writeBodies(out);
    writeGroup(out, listed(materials), mark, "Unable to write material.")
        && writeGroup(out, listed(lightingModels), mark, "Unable to write lighting model.")
        && writeGroup(out, listed(lights), mark, "Unable to write light.")
        && writeGroup(out, bones, mark, "Unable to write bone data.")
        && writeGroup(out, tmeshes, mark, "Unable to write triangle mesh.")
        && writeGroup(out, texturedTMeshes, mark, "Unable to write textured triangle mesh.")
        && writeGroup(out, polygons, mark, "Unable to write polygon.")
        && writeGroup(out, texturedPolygons, mark, "Unable to write textured polygon.")
        && writeGroup(out, flexiblePolygons, mark, "Unable to write flexible polygon.")
        && writeGroup(out, muscles, mark, "Unable to write muscle.");
}

void KaModel::writeV1File(const char* path) const
{
    // Covers opening as well as writing, so one test at the end can add the path to whatever went
    // wrong.
    KaMessageMark mark;
    KtCompOFStream out(path);
    if (!out.good() || mark.errorPushed()) {
        KtPushError("Unable to open '%s'.", path);
        out.close();
        return;
    }
    writeV1(out);
    out.close();
    // Asked after close(), so that a failure while closing counts too.
    if (out.fail() || mark.errorPushed())
        KtPushError("Unable to write '%s'.", path);
}

void KaModel::writeV2File(const char* path) const
{
    if (gV2Writer)
        gV2Writer(*this, path);
    else
        KtPushError("Unable to write '%s': version 2.00 model files need the model data library.", path);
}
