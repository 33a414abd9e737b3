/*
 * Turns HTR data into bodies, bones, variables and frames, and turns a model with its motion back
 * into HTR data. Import settles the unit factors and axis sequence first, then builds bodies from
 * the hierarchy, then gives them rest transforms and body maps from the base positions, and last
 * fills frames through those maps. System variables are numbered from 1 as body maps are added, so
 * the order of the base positions fixes the numbering. Errors go to the shared message list, and
 * callers learn of them there, not from a return value.
 */
#include "exchange/convert/htr_convert.h"

#include "model/bone.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace {

// True when the list's top has moved since the caller noted it and an error is pending. An error
// that was already pending on entry does not stop the work by itself.
bool Failed(const KtMessage* top) { return gMessageList.top() != top && gMessageList.errorPending(); }

bool IsAnyOf(const KtStr& word, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (word.compareNoCase(n) == 0)
            return true;
    return false;
}

// Inches per file unit (or file units per inch, for the export).
bool LengthFactor(const KtStr& units, bool toInches, float& factor)
{
    // The two constants are inverses: 10 mm imports as about 0.394 inches, and 2 inches export as
    // 50.8 mm. An unknown unit leaves factor as the caller set it.
    if (IsAnyOf(units, {"MM"}))
        factor = toInches ? 0.03937008f : 25.4f;
    else if (IsAnyOf(units, {"CM"}))
        factor = toInches ? 0.39370078f : 2.54f;
    else if (IsAnyOf(units, {"FT", "FOOT", "FEET"}))
        factor = toInches ? 12.0f : 0.083333336f;
    else if (IsAnyOf(units, {"IN", "INCH", "INCHES"}))
        factor = 1.0f;
    else {
        KtPushError("Unsupported CalibrationUnits \"%s\".", units.c_str());
        return false;
    }
    return true;
}

bool AngleFactor(const KtStr& units, bool toRadians, float& factor)
{
    if (IsAnyOf(units, {"DEGREES", "DEGREE"}))
        factor = toRadians ? 0.017453292f : 57.295776f;
    else if (IsAnyOf(units, {"RADIANS", "RADIAN"}))
        factor = 1.0f;
    else {
        KtPushError("Unsupported RotationUnits \"%s\".", units.c_str());
        return false;
    }
    return true;
}

// The axis sequence of an EulerRotationOrder (X 1, Y 2, Z 3). An order that
// repeats an axis gives no angle per axis, which both directions need.
bool AxisSequence(const KtStr& order, int axes[3])
{
    for (int i = 0; i < 3; ++i) {
        const char c = i < order.length() ? order.c_str()[i] : '\0';
        // "ZYX" gives 3, 2, 1. A missing or foreign character gives 0, which the next test
        // rejects; a longer order such as "XYZX" passes the loop and is caught by its length.
        axes[i] = c == 'X' || c == 'x' ? 1 : c == 'Y' || c == 'y' ? 2 : c == 'Z' || c == 'z' ? 3 : 0;
    }
    if (order.length() != 3 || !axes[0] || !axes[1] || !axes[2]) {
        KtPushError("Invalid EulerRotationOrder \"%s\".", order.c_str());
        return false;
    }
    if (axes[0] == axes[1] || axes[1] == axes[2] || axes[0] == axes[2]) {
        KtPushError("Unsupported EulerRotationOrder \"%s\": an axis repeats.", order.c_str());
        return false;
    }
    return true;
}

// The file's sequence; a file that names none is read as ZYX.
bool ImportAxes(const KaHTR& htr, KtArray<int>& axes)
{
    int sequence[3] = {3, 2, 1};
    if (!htr.eulerRotationOrder.isNull() && !AxisSequence(htr.eulerRotationOrder, sequence))
        return false;
    axes.setSize(3);
    for (int i = 0; i < 3; ++i)
        axes[i] = sequence[i];
    return true;
}

// Whether a bound translation comes after a bound rotation, moving the body
// along turned axes: the export takes translations as outside the rotations.
bool TranslatesAfterRotating(const KaUnlockedBodyMap& map)
{
    bool rotated = false;
    for (const KaUnlockedTransform* t : map) {
        // A simple transform on variable 0 is locked and moves nothing, so it counts neither as a
        // rotation nor as a translation. A combination is counted without looking at its
        // variables.
        if (!t->isCombination() && t->sysVar() == 0)
            continue;
        if (t->isRotation())
            rotated = true;
        else if (t->isTranslation() && rotated)
            return true;
    }
    return false;
}

// The angles stand in x, y, z order whatever the sequence is; only axes carries the order in which
// they apply.
KtMatrix3 RotationFromAngles(float ax, float ay, float az, const int* axes)
{
    const float angles[3] = {ax, ay, az};
    KtMatrix3 r;
    r.setFromEuler(angles, axes);
    return r;
}

// The segment motions as KaHTR::findSegmentMotion finds them (the first of
// a name), for the bodies that their names find: all segments of a body's
// name find that body, so the first of them is the one of that name.
class SegmentMotions {
public:
    // The model must already hold its bodies, because the table is sized here and filled by body
    // id. It stores pointers into htr.segments, so that list must stay unchanged while this object
    // is in use.
    SegmentMotions(const KaHTR& htr, const KaModel& model)
        : mHTR(htr)
        , mModel(model)
        , mOfBody(size_t(model.bodies.count()), nullptr)
    {
        for (const KaHTRSegMotion& s : htr.segments) {
            const int id = s.name.isNull() ? -1 : idOf(model.findBody(s.name.c_str()));
            if (id >= 0 && !mOfBody[size_t(id)])
                mOfBody[size_t(id)] = &s;
        }
    }
    // The motion of the name that found the body.
    const KaHTRSegMotion* find(const KtStr& name, const KaBody& body) const
    {
        const int id = idOf(&body);
        // A null name, or a body that does not stand at its id in the model, has no slot in the
        // table and falls back to the search by name.
        return name.isNull() || id < 0 ? mHTR.findSegmentMotion(name) : mOfBody[size_t(id)];
    }

private:
    // The body's id when it stands at its id in the table, else -1.
    int idOf(const KaBody* body) const { return body && mModel.body(body->id()) == body ? body->id() : -1; }

    const KaHTR& mHTR;
    const KaModel& mModel;
    std::vector<const KaHTRSegMotion*> mOfBody;
};

// The value of a variable in a frame, 0 when the frame lacks it.
void SetVar(KaFrame& frame, int id, float value)
{
    // Variable ids start at 1, so id 3 lands in values[2]. Id 0 marks a locked transform and is
    // dropped here, which lets callers pass it without a test.
    if (id >= 1 && id <= frame.values.count())
        frame.values[id - 1].value = value;
}

} // namespace

// A parent must come before its children in the hierarchy, since the lookup sees only the bodies
// added so far. The pairs Hips/GLOBAL and Spine/Hips give body 1 under body 0 and body 2 under
// body 1. After an error the bodies already added stay in the model.
void KaBuildModelFromHTRHierarchy(KaModel& model, const KaHTR& htr)
{
    const KtMessage* top = gMessageList.top();
    model.addReferenceBody();
    int id = 1;
    for (const KtStrPair& pair : KtListRange<KtStrPair>(htr.hierarchy)) {
        int parent = 0;
        if (pair.second.compareNoCase("GLOBAL") != 0) {
            const KaBody* p = model.findBody(pair.second.c_str());
            if (!p) {
                KtPushError("Parent \"%s\" does not exist for \"%s\".", pair.second.c_str(), pair.first.c_str());
                return;
            }
            parent = p->id();
        }
        model.addBody(id, parent, pair.first.c_str(), KtCoordSystem());
        if (Failed(top))
            return;
        ++id;
    }
}

void KaAddHTRSegmentBodyMap(
    KaMapping& mapping, int& nextSysVar, int bodyId, const KtArray<int>& axes, const KaHTRSegMotion& segment)
{
    // Flags 0 to 2 stand for the translations and 3 to 5 for the rotations. The seventh alone is
    // enough to create a map, whose six transforms are then all locked.
    KtArray<int> used;
    segment.getUsedColumns(used);
    bool any = false;
    for (int i = 0; i < 7; ++i)
        any = any || used[i];
    if (!any)
        return;
    KaExtBodyMap map;
    map.bodyId = bodyId;
    // One varying translation column binds all three axes, because the import turns frame
    // translations into the body's rest axes, where motion along one file axis can spread over x,
    // y and z.
    const bool translated = used[0] || used[1] || used[2];
    for (int dof = 1; dof <= 3; ++dof)
        map.appendSimple(dof, translated ? nextSysVar++ : 0);
    bool added[3] = {false, false, false};
    for (int a : axes) {
        if (a < 1 || a > 3) {
            std::fputs("Invalid dof in switch.\n", stderr);
            std::abort();
        }
        if (used[3 + a - 1] && !added[a - 1]) {
            // Variables are handed out in the axis sequence, not in x, y, z order. With sequence
            // ZYX, varying tx, rx and rz and nextSysVar at 7, tx, ty and tz take 7 to 9, rz takes
            // 10, rx takes 11, and ry is locked.
            map.appendSimple(3 + a, nextSysVar++);
            added[a - 1] = true;
        }
    }
    for (int a = 1; a <= 3; ++a)
        if (!added[a - 1])
            map.appendSimple(3 + a, 0);
    mapping.addBodyMap(map);
}

void KaBuildMappingFromHTR(KaMapping& mapping, const KaHTR& htr)
{
    const KtMessage* top = gMessageList.top();
    KtArray<int> axes;
    if (!ImportAxes(htr, axes))
        return;
    // This model serves only to find body ids. They match those of KaImportHTR because both build
    // it with the same function, and walking the base positions in the same order gives the same
    // variable numbers.
    KaModel model;
    KaBuildModelFromHTRHierarchy(model, htr);
    if (Failed(top))
        return;
    int next = 1;
    const SegmentMotions motions(htr, model);
    for (const KaHTRBasePosition& base : KtListRange<KaHTRBasePosition>(htr.basePositions)) {
        const KaBody* body = model.findBody(base.name.c_str());
        // A base position that names no body is skipped silently here, whereas KaImportHTR reports
        // it as an error.
        const KaHTRSegMotion* segment = body ? motions.find(base.name, *body) : nullptr;
        if (segment)
            KaAddHTRSegmentBodyMap(mapping, next, body->id(), axes, *segment);
    }
}

// The model and mapping are filled as the work goes on and keep what they got when an error ends
// it early. The motion is replaced only at the end, so on those returns it is unchanged.
void KaImportHTR(KaModel& model, KaMapping& mapping, KaMotion& motion, const KaHTR& htr)
{
    const KtMessage* top = gMessageList.top();
    model.addBoneMaterial(1);
    float angle = 1.0f, length = 1.0f;
    KtArray<int> axes;
    if (!AngleFactor(htr.rotationUnits, true, angle) || !LengthFactor(htr.calibrationUnits, true, length)
        || !ImportAxes(htr, axes))
        return;
    KaBuildModelFromHTRHierarchy(model, htr);
    if (Failed(top))
        return;
    int next = 1;
    const SegmentMotions motions(htr, model);
    for (const KaHTRBasePosition& base : KtListRange<KaHTRBasePosition>(htr.basePositions)) {
        KaBody* body = model.findBody(base.name.c_str());
        if (!body) {
            KtPushError("Base position of unknown segment \"%s\".", base.name.c_str());
            return;
        }
        const KtMatrix3 r = RotationFromAngles(angle * base.rx, angle * base.ry, angle * base.rz, axes.items());
        body->setTransform(KtCoordSystem(r, KtPoint(length * base.tx, length * base.ty, length * base.tz)));
        KaBone bone;
        bone.bodyId = body->id();
        bone.materialId = 1;
        bone.first = KtPoint(0.0f, 0.0f, 0.0f);
        const float l = length * base.boneLength;
        // The bone runs from the body's origin along the file's bone axis: a length of 10 cm on Y
        // ends at about (0, 3.94, 0) inches. Another axis letter gives a bone of zero length.
        switch (htr.boneLengthAxis) {
        case 'X':
        case 'x': bone.second = KtPoint(l, 0.0f, 0.0f); break;
        case 'Y':
        case 'y': bone.second = KtPoint(0.0f, l, 0.0f); break;
        case 'Z':
        case 'z': bone.second = KtPoint(0.0f, 0.0f, l); break;
        default: bone.second = KtPoint(0.0f, 0.0f, 0.0f); break;
        }
        model.addBone(bone);
        if (const KaHTRSegMotion* segment = motions.find(base.name, *body))
            KaAddHTRSegmentBodyMap(mapping, next, body->id(), axes, *segment);
    }

    // Every segment motion with its body; a motion without a base position
    // has no body and is left out.
    struct Source {
        const KaHTRSegMotion* segment;
        const KaBody* body;
        const KaUnlockedBodyMap* map;
    };
    std::vector<Source> sources;
    int slots = 0;
    for (const KaHTRSegMotion& segment : htr.segments) {
        const KaBody* body = segment.name.isNull() ? nullptr : model.findBody(segment.name.c_str());
        if (!body)
            continue;
        // The map is null when no column of the segment varied. Such a segment still stays in the
        // list, because its frames supply frame ids.
        sources.push_back({&segment, body, mapping.bodyMap(body->id())});
        if (segment.frames.count() > slots)
            slots = segment.frames.count();
    }
    KaMotion result;
    // next is the first unused number, so the count is one less.
    const int variables = next - 1;
    for (int k = 0; k < slots; ++k) {
        KaFrame frame(0, variables);
        for (const Source& s : sources) {
            // A segment shorter than the longest one leaves its variables in the later frames as
            // the frame was built. At least one source reaches slot k, so the frame does get an
            // id.
            if (k >= s.segment->frames.count())
                continue;
            const KaHTRFrame& f = s.segment->frames[k];
            // Sources overwrite one another here, so the id of the last segment that has this slot
            // stands.
            frame.id = f.frame;
            if (!s.map)
                continue;
            // KaAddHTRSegmentBodyMap binds tx, ty and tz together, so testing tx answers for all
            // three.
            if (s.map->hasBoundTx()) {
                // Frame translations are in the parent's axes; the variables
                // act after the rest rotation.
                const KtPoint t
                    = s.body->transform().rotateVectorTransposed(KtPoint(length * f.tx, length * f.ty, length * f.tz));
                SetVar(frame, s.map->getTxSysVar(), t.x);
                SetVar(frame, s.map->getTySysVar(), t.y);
                SetVar(frame, s.map->tzSysVar(), t.z);
            }
            if (s.map->hasBoundRx())
                SetVar(frame, s.map->rxSysVar(), angle * f.rx);
            if (s.map->hasBoundRy())
                SetVar(frame, s.map->rySysVar(), angle * f.ry);
            if (s.map->hasBoundRz())
                SetVar(frame, s.map->rzSysVar(), angle * f.rz);
        }
        result.insertFrame(frame);
    }
    result.setSysVarCount(variables);
    motion = result;
    if (htr.dataFrameRate > 0.0f)
        motion.setFrameRate(htr.dataFrameRate);
}

// Units, axis order and bodies are checked before the first write to out, so a failed check leaves
// out as it was.
void KaExportHTR(KaHTR& out, const KaHTRHeader& header, const KtList<KtStrPair>& hierarchy, const KaModel& model,
    const KaMapping& mapping, const KaMotion& motion)
{
    float angle = 1.0f, length = 1.0f;
    if (!AngleFactor(header.rotationUnits, false, angle) || !LengthFactor(header.calibrationUnits, false, length))
        return;
    int axes[3] = {0, 0, 0};
    if (!AxisSequence(header.eulerRotationOrder, axes))
        return;
    // Every hierarchy child must name a body that the export can hold before
    // anything is changed.
    std::vector<const KaBody*> bodies;
    for (const KtStrPair& pair : KtListRange<KtStrPair>(hierarchy)) {
        const KaBody* body = model.findBody(pair.first.c_str());
        if (!body) {
            KtPushError("Segment \"%s\" names no body of the model.", pair.first.c_str());
            return;
        }
        // A body without a map is accepted; its frames then carry only their ids.
        const KaUnlockedBodyMap* map = mapping.bodyMap(body->id());
        if (map && TranslatesAfterRotating(*map)) {
            KtPushError("Body \"%s\" translates after it rotates, which HTR does not hold.", pair.first.c_str());
            return;
        }
        bodies.push_back(body);
    }
    // The cast assigns the header part alone; the lists are cleared and rebuilt below.
    static_cast<KaHTRHeader&>(out) = header;
    out.hierarchy.clear();
    for (const KtStrPair& pair : KtListRange<KtStrPair>(hierarchy))
        out.hierarchy.append(pair);
    out.basePositions.clear();
    out.segments.clear();
    for (const KaBody* body : bodies) {
        const KtCoordSystem& rest = body->transform();
        KaHTRBasePosition base;
        base.name = *body->name();
        const KtPoint t = rest.translation();
        base.tx = length * t.x;
        base.ty = length * t.y;
        base.tz = length * t.z;
        float a[3] = {0.0f, 0.0f, 0.0f};
        KtRotationToEuler(a, axes, KtMatrix3(rest));
        base.rx = angle * a[0];
        base.ry = angle * a[1];
        base.rz = angle * a[2];
        // The model's bones are not consulted, so reading this output back gives bones of zero
        // length.
        base.boneLength = 0.0f;
        out.basePositions.append(base);

        KaHTRSegMotion segment;
        segment.name = *body->name();
        segment.frames.resize(motion.frameCount());
        const KaUnlockedBodyMap* map = mapping.bodyMap(body->id());
        for (int k = 0; k < motion.frameCount(); ++k) {
            const KaFrame& frame = *motion.frame(k);
            KaHTRFrame& f = segment.frames[k];
            f.frame = frame.id;
            if (!map)
                continue;
            if (map->hasBoundTx()) {
                auto value = [&](const KaUnlockedTransform* tr) { return tr ? tr->getValue(frame) : 0.0f; };
                // This undoes the import's step: the values are along the rest axes, and the rest
                // rotation takes them back to the parent's. A missing transform counts as 0.
                const KtPoint v = rest.rotateVector(KtPoint(
                    length * value(map->findTx()), length * value(map->findTy()), length * value(map->findTz())));
                f.tx = v.x;
                f.ty = v.y;
                f.tz = v.z;
            }
            KtMatrix3 m;
            // The body's rotations are first combined into one matrix and then split in the
            // header's sequence, so the mapping may use another rotation order. The angles can
            // therefore differ from the variables' values while giving the same rotation.
            KaGetBodyRotationMatrix(m, frame, map);
            float r[3] = {0.0f, 0.0f, 0.0f};
            KtRotationToEuler(r, axes, m);
            f.rx = angle * r[0];
            f.ry = angle * r[1];
            f.rz = angle * r[2];
        }
        out.segments.append(segment);
    }
    float rate = 0.0f;
    // Without a frame rate in the motion, the rate already in out stays.
    if (motion.getFrameRate(rate))
        out.dataFrameRate = rate;
}
