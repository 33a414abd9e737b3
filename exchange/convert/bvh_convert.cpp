/*
 * Converts between BVH data and a model, its mapping and its motion, in both directions. On import
 * each joint becomes a body, each channel a variable and each BVH frame a motion frame; on export
 * the children of body 0 become the root joints. Both directions rest on one rule: joints are
 * walked parent first, children in order, and channels are counted along that walk, so a channel's
 * position matches its place in a frame's values. KaStandardizeMapping is separate and rewrites a
 * mapping and motion so that each transform has at most one variable of its own.
 */
#include "exchange/convert/bvh_convert.h"

#include "model/bone.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"
#include "motion/unlocked_transform.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Imported motion keeps its angles in degrees; this factor goes into the mapping as a coefficient,
// so the radians appear when a transform is evaluated.
const float kDegreesToRadians = 0.017453292f;
const float kRadiansToDegrees = 57.295776f;

// Simple with a variable, or a combination of at least one variable.
bool IsUnlocked(const KaUnlockedTransform* t)
{
    if (t->isSimple())
        return t->sysVar() != 0;
    const KaSysVarComb* comb = t->getSysVarComb();
    return comb && comb->ids.count() > 0;
}

KaBVHJoint::Channel ChannelOf(const KaUnlockedTransform& t)
{
    // Channels 0 to 2 are translations and 3 to 5 rotations: a rotation about axis 1 is channel 4.
    return KaBVHJoint::Channel(int(t.axis) + (t.isRotation() ? 3 : 0));
}

// The rotation channels a body map lacks, in the order X, Y, Z.
void MissingRotations(const KaUnlockedBodyMap& map, bool present[3])
{
    present[0] = present[1] = present[2] = false;
    for (const KaUnlockedTransform* t : map)
        if (IsUnlocked(t) && t->isRotation() && t->axis >= 0 && t->axis <= 2)
            present[t->axis] = true;
}

bool Failed(const KtMessage* top) { return gMessageList.top() != top && gMessageList.errorPending(); }

} // namespace

// On entry nextId is the id for this joint, on return the last id used below it. That is why it is
// raised before each child and once after each root: a root 1 with two end joints uses 2 and 3,
// and the next root gets 4.
void KaAddBVHJointBodies(
    KaModel& model, const KaBVHJoint& joint, int materialId, int parentId, int& nextId, float scale)
{
    KtCoordSystem transform;
    // Elements 12 to 14 hold the translation. The offset is the whole rest transform; no rotation
    // is set.
    transform.m[12] = scale * joint.offset.x;
    transform.m[13] = scale * joint.offset.y;
    transform.m[14] = scale * joint.offset.z;
    KtStr name = joint.name;
    // "Left Arm" becomes "Left_Arm". This can make two names equal, which is dealt with once the
    // bodies are all there.
    name.replaceAll(" ", "_");
    const int id = nextId;
    if (!model.addBody(id, parentId, name.c_str(), transform))
        return;
    if (!joint.endSite.isNull()) {
        // Scaled like the offsets, so that the bone ends where the joint's
        // end site is for any scale.
        KaBone bone;
        bone.bodyId = id;
        bone.materialId = materialId;
        bone.first = KtPoint(0.0f, 0.0f, 0.0f);
        const KtPoint& e = joint.endSite.value();
        bone.second = KtPoint(scale * e.x, scale * e.y, scale * e.z);
        model.addBone(bone);
    }
    for (const KaBVHJoint& child : joint.children) {
        ++nextId;
        KaAddBVHJointBodies(model, child, materialId, id, nextId, scale);
    }
}

void KaMakeBodyNamesUnique(KaModel& model)
{
    // Names are counted before the first one changes, so each holder of a repeated name gets a
    // number, the first included: three bodies "Hand" become Hand1, Hand2 and Hand3. A name that
    // occurs once is kept.
    std::unordered_map<std::string, int> seen;
    for (KaBody* body : model.bodies)
        if (body)
            ++seen[body->name()->c_str()];
    std::unordered_map<std::string, int> next;
    for (KaBody* body : model.bodies) {
        if (!body)
            continue;
        // A copy, because the lookup in next must use the name from before setName.
        const KtStr name = *body->name();
        if (seen[name.c_str()] < 2)
            continue;
        KtStr numbered = name;
        numbered.appendFormat("%d", ++next[name.c_str()]);
        body->setName(numbered);
    }
}

void KaBuildModelFromBVH(KaModel& model, const KaBVH& bvh, float scale)
{
    model.addReferenceBody();
    const int material = model.firstFreeMaterialId();
    model.addBoneMaterial(material);
    int nextId = 1;
    for (const KaBVHJoint& root : bvh.roots) {
        KaAddBVHJointBodies(model, root, material, 0, nextId, scale);
        ++nextId;
    }
    model.addJointBones(material, false, false);
    KaMakeBodyNamesUnique(model);
}

// Variables are numbered in channel order along the walk, so variable k is the k-th value of a BVH
// frame. Body ids are counted in the same order as in KaAddBVHJointBodies; changing one walk
// without the other would attach maps to the wrong bodies.
void KaAddBVHJointBodyMaps(
    KaMapping& mapping, const KaBVHJoint& joint, int& nextSysVar, int& nextBodyId, bool subtractOffsets, float scale)
{
    KaExtBodyMap map;
    bool present[6] = {false, false, false, false, false, false};
    const float offset[3] = {joint.offset.x, joint.offset.y, joint.offset.z};
    for (KaBVHJoint::Channel channel : joint.channels) {
        const int v = nextSysVar++;
        KtArray<int> ids(1, v);
        if (channel >= KaBVHJoint::Xrotation) {
            KtArray<float> coefficients(1, kDegreesToRadians);
            // Channel plus 1 is the DOF code, 1 to 6. With this coefficient a value of 90
            // evaluates to about 1.5708.
            map.appendComb(channel + 1, ids, coefficients, 0.0f);
        } else {
            // BVH positions include the joint's offset, which the body's rest transform already
            // holds. With scale 2, offset 10 and a value of 12 the transform gives 2 * 12 - 20 =
            // 4.
            const float b = subtractOffsets ? scale * offset[channel] : 0.0f;
            // A simple transform passes the variable through unchanged, so it fits only scale 1
            // with nothing to subtract. The negated comparison also sends a NaN scale to the
            // combination.
            if (b != 0.0f || std::isnan(b) || !(scale == 1.0f)) {
                KtArray<float> coefficients(1, scale);
                map.appendComb(channel + 1, ids, coefficients, -b);
            } else {
                map.appendSimple(channel + 1, v);
            }
        }
        present[channel] = true;
    }
    // Components without a channel are filled in as locked, so the map covers all six DOF codes.
    for (int dof = 0; dof < 6; ++dof)
        if (!present[dof])
            map.appendSimple(dof + 1, 0);
    // The id is taken before the children are visited, which keeps parents numbered ahead of them.
    map.bodyId = nextBodyId++;
    mapping.addBodyMap(map);
    for (const KaBVHJoint& child : joint.children)
        KaAddBVHJointBodyMaps(mapping, child, nextSysVar, nextBodyId, subtractOffsets, scale);
}

void KaBuildMappingFromBVH(KaMapping& mapping, const KaBVH& bvh, bool subtractOffsets, float scale)
{
    int nextSysVar = 1, nextBodyId = 1;
    for (const KaBVHJoint& root : bvh.roots)
        KaAddBVHJointBodyMaps(mapping, root, nextSysVar, nextBodyId, subtractOffsets, scale);
}

void KaAddBVHFrames(KaMotion& motion, const KaBVH& bvh)
{
    if (bvh.frames.count() == 0)
        return;
    // The first frame sets the width; values beyond it in later frames are dropped.
    const int n = bvh.frames[0].values.count();
    KtArray<float> values(n, 0.0f);
    for (int i = 0; i < bvh.frames.count(); ++i) {
        // A shorter frame (only possible in memory) is padded with zeros.
        const KtDArray<float>& source = bvh.frames[i].values;
        for (int k = 0; k < n; ++k)
            values[k] = k < source.count() ? source[k] : 0.0f;
        motion.insertFrame(KaFrame(i + 1, values));
    }
    // A frame time of 0.04 gives 25 frames per second. The test for a finite rate catches positive
    // times so small that the division overflows.
    const float rate = 1.0f / bvh.frameTime;
    if (bvh.frameTime > 0.0f && std::isfinite(rate))
        motion.setFrameRate(rate);
    else
        KtPushWarning("Frame time %g is not a positive number: no frame rate set.", double(bvh.frameTime));
}

void KaImportBVH(
    KaModel& model, KaMapping& mapping, KaMotion& motion, const KaBVH& bvh, bool subtractOffsets, float scale)
{
    // Taken once for the whole import, so that a failure in one stage keeps the later ones from
    // running on partial data.
    const KtMessage* top = gMessageList.top();
    KaBuildModelFromBVH(model, bvh, scale);
    if (Failed(top))
        return;
    KaBuildMappingFromBVH(mapping, bvh, subtractOffsets, scale);
    if (!Failed(top))
        KaAddBVHFrames(motion, bvh);
}

// Entry i stands for DOF code i + 1 and is null when the list is absent, lacks that code or has it
// locked. The pointers refer into the list and are valid only as long as it is.
void KaGetUnlockedDofTransforms(const KaUnlockedTransform* out[6], const KaUnlockedTransformList* list)
{
    for (int dof = 1; dof <= 6; ++dof) {
        const KaUnlockedTransform* t = list ? list->findDof(dof) : nullptr;
        out[dof - 1] = t && IsUnlocked(t) ? t : nullptr;
    }
}

namespace {

// The joint is put together locally and moved to out at the very end, so an error leaves out as it
// was.
void JointFromBody(
    KaBVHJoint& out, const KaBody& body, const KaMapping& mapping, bool allRotations, float scale, int depth)
{
    // The file could not be read back, and the walk would exhaust the stack.
    if (depth >= KaBVHMaxDepth) {
        KtPushError("Bodies are nested deeper than %d levels.", KaBVHMaxDepth);
        return;
    }
    const KtMessage* top = gMessageList.top();
    KaBVHJoint joint;
    joint.name = *body.name();
    std::vector<KaBVHJoint::Channel> channels;
    // The channels must come out in the order and number that KaCollectBVHChannelTransforms
    // produces, or the frame values would shift. A body without a map gets no channels, even with
    // allRotations.
    if (const KaUnlockedBodyMap* map = mapping.bodyMap(body.id())) {
        for (const KaUnlockedTransform* t : *map)
            if (IsUnlocked(t) && t->axis >= 0 && t->axis <= 2)
                channels.push_back(ChannelOf(*t));
        if (allRotations) {
            bool present[3];
            MissingRotations(*map, present);
            for (int axis = 0; axis < 3; ++axis)
                if (!present[axis])
                    channels.push_back(KaBVHJoint::Channel(KaBVHJoint::Xrotation + axis));
        }
    }
    joint.channels.setSize(int(channels.size()));
    for (size_t i = 0; i < channels.size(); ++i)
        joint.channels[int(i)] = channels[i];
    const KtPoint rest = body.transform().translation();
    joint.offset = KtPoint(scale * rest.x, scale * rest.y, scale * rest.z);
    if (body.numChildren() > 0) {
        for (int i = 0; i < body.numChildren(); ++i) {
            const KaBody* child = body.child(i);
            if (!child)
                continue;
            KaBVHJoint c;
            JointFromBody(c, *child, mapping, allRotations, scale, depth + 1);
            if (Failed(top))
                return;
            joint.children.push_back(std::move(c));
        }
    } else if (body.bones().count() == 1) {
        // An end site is written only for a body without children that has exactly one bone, and
        // only if that bone does not end at the origin.
        const KtPoint& end = body.bones()[0]->second;
        if (!(end.x == 0.0f && end.y == 0.0f && end.z == 0.0f))
            joint.endSite = KtPoint(scale * end.x, scale * end.y, scale * end.z);
    }
    out = std::move(joint);
}

} // namespace

void KaBVHJointFromBody(KaBVHJoint& out, const KaBody& body, const KaMapping& mapping, bool allRotations, float scale)
{
    JointFromBody(out, body, mapping, allRotations, scale, 0);
}

// Fills two lists in step, one entry per channel, with the same filter and walk as JointFromBody.
// A null transform marks a rotation channel that was added for allRotations and has no source.
void KaCollectBVHChannelTransforms(KtList<const KaUnlockedTransform*>& transforms, KtList<float>& offsets,
    const KaBody& body, const KaMapping& mapping, bool allRotations)
{
    if (const KaUnlockedBodyMap* map = mapping.bodyMap(body.id())) {
        const KtPoint rest = body.transform().translation();
        const float along[3] = {rest.x, rest.y, rest.z};
        for (const KaUnlockedTransform* t : *map) {
            if (!IsUnlocked(t) || t->axis < 0 || t->axis > 2)
                continue;
            transforms.append(t);
            // The rest position goes in unscaled; the export adds it first and scales the sum.
            offsets.append(t->isTranslation() ? along[t->axis] : 0.0f);
        }
        if (allRotations) {
            bool present[3];
            MissingRotations(*map, present);
            for (int axis = 0; axis < 3; ++axis) {
                if (!present[axis]) {
                    transforms.append(nullptr);
                    offsets.append(0.0f);
                }
            }
        }
    }
    for (int i = 0; i < body.numChildren(); ++i)
        if (const KaBody* child = body.child(i))
            KaCollectBVHChannelTransforms(transforms, offsets, *child, mapping, allRotations);
}

void KaExportBVH(KaBVH& out, const KaModel& model, const KaMapping& mapping, const KaMotion& motion, bool allRotations,
    bool fillGaps, float frameTime, float scale, bool addOffsets)
{
    const KaBody* reference = model.body(0);
    if (!reference) {
        KtPushError("The model has no reference body to export.");
        return;
    }
    const KtMessage* top = gMessageList.top();
    KtDArray<KaBVHJoint> roots;
    KtList<const KaUnlockedTransform*> transformList;
    KtList<float> offsetList;
    for (int i = 0; i < reference->numChildren(); ++i) {
        const KaBody* child = reference->child(i);
        if (!child)
            continue;
        KaBVHJoint joint;
        KaBVHJointFromBody(joint, *child, mapping, allRotations, scale);
        if (Failed(top))
            return;
        roots.append(joint);
        KaCollectBVHChannelTransforms(transformList, offsetList, *child, mapping, allRotations);
    }
    // Moved into vectors because each frame reads them by index.
    std::vector<const KaUnlockedTransform*> transforms;
    std::vector<float> offsets;
    for (const KaUnlockedTransform*& t : KtListRange<const KaUnlockedTransform*>(transformList))
        transforms.push_back(t);
    for (float& f : KtListRange<float>(offsetList))
        offsets.push_back(f);
    const int channels = int(transforms.size());

    // One frame per frame id from 1 (the first frame of each id), walking the
    // sorted frames rather than every id up to the last one.
    std::vector<KaBVHFrame> frames;
    auto emit = [&](const KaFrame& frame) {
        KaBVHFrame f;
        f.values.setSize(channels);
        for (int i = 0; i < channels; ++i) {
            const KaUnlockedTransform* t = transforms[size_t(i)];
            float v = 0.0f;
            // The import's steps in reverse: a value of 4 with rest position 10 and scale 0.5 is
            // written as 7. Rotations go from radians to degrees, and channels without a transform
            // stay 0.
            if (t && t->isTranslation())
                v = (t->getValue(frame) + (addOffsets ? offsets[size_t(i)] : 0.0f)) * scale;
            else if (t)
                v = t->getValue(frame) * kRadiansToDegrees;
            f.values[i] = v;
        }
        frames.push_back(std::move(f));
    };
    // Wider than a frame id, so that adding 1 to the largest one does not overflow.
    long long nextId = 1;
    const KaFrame* last = nullptr;
    for (int k = 0; k < motion.frameCount(); ++k) {
        const KaFrame* frame = motion.frame(k);
        // Passes over ids below 1 and repeated ids, which works because the frames are sorted by
        // id.
        if (frame->id < nextId)
            continue;
        if (fillGaps) {
            // A gap repeats the last frame written: ids 1 and 4 give frame 1 three times, then
            // frame 4. Before the first written frame there is none, so the motion's first frame
            // fills in. Without fillGaps the gap closes up and the output has two frames.
            const KaFrame* fill = last ? last : motion.frame(0);
            for (; nextId < frame->id; ++nextId)
                emit(*fill);
        }
        emit(*frame);
        last = frame;
        nextId = (long long)frame->id + 1;
    }
    // Written only after the last error return, so a failed export does not touch out.
    out.roots = std::move(roots);
    out.frameTime = frameTime;
    out.frames.setSize(0);
    out.frames.resize(int(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i)
        out.frames[int(i)] = std::move(frames[i]);
}

// Combinations are evaluated frame by frame into plain variables numbered from 1. For a body with
// a rotated rest transform that rotation is also folded into the values, so applying it again on
// top of them would count it twice. The model itself is not changed.
void KaStandardizeMapping(
    KaMapping& outMapping, KaMotion& outMotion, const KaModel& model, const KaMapping& mapping, const KaMotion& motion)
{
    // The copy keeps the frames; their variables are dropped and grown again body by body, while
    // values are read from the untouched source.
    outMotion = motion;
    outMotion.setSysVarCount(0);
    int n = 0;
    for (const KaBody* body : model.bodies) {
        if (!body)
            continue;
        const KtMatrix3 rest(body->transform());
        const bool rotated = rest != KtMatrix3();
        const KaUnlockedBodyMap* src = mapping.bodyMap(body->id());
        // With nothing to convert and no rest rotation to fold in, the body gets no map.
        if (!rotated && !src)
            continue;
        KaExtBodyMap map;
        map.bodyId = body->id();
        const KaUnlockedTransform* s[6];
        KaGetUnlockedDofTransforms(s, src);
        if (rotated) {
            // A rotated rest frame mixes the axes: motion along x alone can come out along y after
            // a quarter turn about z. One unlocked translation therefore gives all three a
            // variable.
            const bool translated = s[0] || s[1] || s[2];
            for (int dof = 1; dof <= 3; ++dof)
                map.appendSimple(dof, translated ? ++n : 0);
            // All three rotations need variables even without a source map, since the rest
            // rotation itself must be expressed by them.
            for (int dof = 6; dof >= 4; --dof)
                map.appendSimple(dof, ++n);
        } else {
            // Order and locked entries are kept; a combination of several variables shrinks to
            // one.
            for (const KaUnlockedTransform* t : *src)
                map.appendSimple(t->getDofCode(), t->isSimple() && t->sysVar() == 0 ? 0 : ++n);
        }
        const KaUnlockedTransform* d[6];
        KaGetUnlockedDofTransforms(d, &map);
        // The new variables must exist in the frames before setValue writes to them below.
        outMotion.setSysVarCount(n);
        for (int k = 0; k < motion.frameCount() && k < outMotion.frameCount(); ++k) {
            const KaFrame& from = *motion.frame(k);
            KaFrame& to = *outMotion.frame(k);
            if (rotated) {
                KtCoordSystem p;
                // A rotated body without a map arrives here too, so src may be null.
                KaGetBodyLocalCoordSystem(p, from, src);
                KtMatrix3 q;
                q.setProduct(KtMatrix3(p), rest);
                KtPoint t;
                rest.transformVector(t, p.translation());
                const float along[3] = {t.x, t.y, t.z};
                // These entries are null when the source had no unlocked translation.
                for (int i = 0; i < 3; ++i)
                    if (d[i])
                        d[i]->setValue(to, along[i]);
                static const int zyx[3] = {3, 2, 1};
                float angles[3] = {0.0f, 0.0f, 0.0f};
                KtRotationToEuler(angles, zyx, q);
                // No null test is needed, as the rotated branch gave codes 4 to 6 a variable each.
                for (int i = 0; i < 3; ++i)
                    d[3 + i]->setValue(to, angles[i]);
            } else {
                // Locked entries are null on both sides and have no value to carry over.
                for (int j = 0; j < 6; ++j)
                    if (s[j] && d[j])
                        d[j]->setValue(to, s[j]->getValue(from));
            }
        }
        outMapping.addBodyMap(map);
    }
}
