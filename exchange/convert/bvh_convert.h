#pragma once

#include "exchange/bvh.h"
#include "toolkit/linked_list.h"

class KaBody;
class KaMapping;
class KaModel;
class KaMotion;
class KaUnlockedTransform;
class KaUnlockedTransformList;

// Conversion between BVH data and the body model, mapping and motion. One
// body per joint, ids in depth-first pre-order from 1 under the reference
// body 0; one system variable per channel in the same order. Lengths are
// multiplied by scale (inches per BVH unit), degrees become radians.
// Each succeeds when no error is pending afterwards.

void KaImportBVH(
    KaModel& model, KaMapping& mapping, KaMotion& motion, const KaBVH& bvh, bool subtractOffsets, float scale);

void KaBuildModelFromBVH(KaModel& model, const KaBVH& bvh, float scale);
void KaAddBVHJointBodies(
    KaModel& model, const KaBVHJoint& joint, int materialId, int parentId, int& nextId, float scale);
// Every name that occurs more than once gets a running number from 1.
void KaMakeBodyNamesUnique(KaModel& model);

void KaBuildMappingFromBVH(KaMapping& mapping, const KaBVH& bvh, bool subtractOffsets, float scale);
void KaAddBVHJointBodyMaps(
    KaMapping& mapping, const KaBVHJoint& joint, int& nextSysVar, int& nextBodyId, bool subtractOffsets, float scale);

// Frames with ids from 1; the frame rate from the frame time when that is a
// positive number (otherwise a warning and no frame rate).
void KaAddBVHFrames(KaMotion& motion, const KaBVH& bvh);

// The joints of the children of body 0 and one frame per frame id of the
// motion (with fillGaps also for the ids between, repeating the last frame).
// A joint's offset is its body's rest translation alone: for a model whose
// bodies have rest rotations (one built from an ASF skeleton) pass the
// mapping and motion of KaStandardizeMapping, which fold them into the frames.
void KaExportBVH(KaBVH& out, const KaModel& model, const KaMapping& mapping, const KaMotion& motion, bool allRotations,
    bool fillGaps, float frameTime, float scale, bool addOffsets);
void KaBVHJointFromBody(KaBVHJoint& out, const KaBody& body, const KaMapping& mapping, bool allRotations, float scale);
// One entry per exported channel, lined up with the joints' channels: the
// transform (null for an added rotation) and the rest translation along a
// translation's axis (0 otherwise).
void KaCollectBVHChannelTransforms(KtList<const KaUnlockedTransform*>& transforms, KtList<float>& offsets,
    const KaBody& body, const KaMapping& mapping, bool allRotations);

// The mapping and motion rewritten into one-variable transforms: a body with
// a rest rotation gets tx, ty, tz (locked when it had no translation) and
// rz, ry, rx whose values hold its posed rotation with the rest rotation
// folded in; the others keep their transforms, each on a variable of its own.
void KaStandardizeMapping(
    KaMapping& outMapping, KaMotion& outMotion, const KaModel& model, const KaMapping& mapping, const KaMotion& motion);

// For the DOF codes 1..6 (tx ... rz) the list's transform when it is
// unlocked, else null; a null list gives six nulls.
void KaGetUnlockedDofTransforms(const KaUnlockedTransform* out[6], const KaUnlockedTransformList* list);
