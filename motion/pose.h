#pragma once

#include "motion/transform_wrapper.h"
#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/point.h"

class KaBody;
class KaFrame;
class KaGenericBody;
class KaLockableMapping;
class KaMapping;
class KaUnlockedBodyMap;

// Posing reads a transform's variable only where the frame holds it (the
// transforms count a missing variable as 0), and the scale operations below
// leave values outside the frame alone: no operation here reads or writes
// past a frame's values. Nothing allocates on the per-frame path.

// L = E_n·…·E_1 of the body map's transforms for the frame; the identity
// for a null body map.
void KaGetBodyLocalCoordSystem(KtCoordSystem& out, const KaFrame& frame, const KaUnlockedBodyMap* bodyMap);
void KaGetWrappedBodyLocalCoordSystem(KtCoordSystem& out, const KaFrame& frame, KaReadOnlyBodyMapWrapper wrapper);
void KaGetMappedBodyLocalCoordSystem(
    KtCoordSystem& out, const KaFrame& frame, const KaLockableMapping& mapping, const KaGenericBody& body);
void KaGetBodyLocalRotationAndTranslation(
    KtMatrix3& rotation, KtPoint& translation, const KaFrame& frame, const KaUnlockedBodyMap* bodyMap);
// The bound rotations alone.
void KaGetBodyRotationMatrix(KtMatrix3& out, const KaFrame& frame, const KaUnlockedBodyMap* bodyMap);
// Indexed by axis; a later transform about the same axis wins.
void KaGetBodyRotationAngles(KtPoint& out, const KaFrame& frame, const KaUnlockedBodyMap* bodyMap);
void KaGetBodyTranslations(const KaFrame& frame, const KaUnlockedBodyMap* bodyMap, float out[3]);

// Scale channels hold the scale minus one. A variable outside the frame
// reads as the scale 1 and is not written.
void KaGetFrameScale(const KaFrame& frame, int id, float& out);
void KaSetFrameScale(KaFrame& frame, int id, float s);
void KaGetFrameScales(const KaFrame& frame, const KaUnlockedBodyMap& bodyMap, KtPoint& out);
void KaSetFrameScales(KaFrame& frame, const KaUnlockedBodyMap& bodyMap, const KtPoint& s);

// Chains end at body 0, whose own transform is never included.
void KaGetRestGlobalCoordSystem(KtCoordSystem& out, const KaGenericBody& body);
void KaComputeRestGlobalCoordSystem(KtCoordSystem& out, const KaGenericBody& body);
void KaGetRestGlobalTranslation(KtPoint& out, const KaGenericBody& body);
// L(b)·T(b)·L(parent)·T(parent)·…
void KaGetBodyGlobalCoordSystem(
    KtCoordSystem& out, const KaGenericBody& body, const KaMapping& mapping, const KaFrame& frame);
// S(b)·L(b)·T(b)·S(parent)·…, S the uniform scale of each body.
void KaComputeScaledGlobalCoordSystem(
    KtCoordSystem& out, const KaFrame& frame, const KaMapping& mapping, const KaGenericBody& body);

void KaRestWorldToBodyPoint(KtPoint& out, const KaGenericBody& body, const KtPoint& p);
void KaRestBodyToWorldPoint(KtPoint& out, const KaGenericBody& body, const KtPoint& p);
void KaRestWorldToBodyRotation(KtMatrix3& out, const KaGenericBody& body, const KtMatrix3& m);
void KaWorldToBodyPoint(
    KtPoint& out, const KaFrame& frame, const KaMapping& mapping, const KaGenericBody& body, const KtPoint& p);
void KaBodyToWorldPoint(
    KtPoint& out, const KaFrame& frame, const KaMapping& mapping, const KaGenericBody& body, const KtPoint& p);
void KaWorldToBodyRotation(
    KtMatrix3& out, const KaFrame& frame, const KaMapping& mapping, const KaGenericBody& body, const KtMatrix3& m);

// The pose in frame a relative to frame b: mode 1 in the parent's axes,
// mode 2 in b's own axes.
void KaGetBodyPoseDelta(KtMatrix3& rotation, KtPoint& translation, const KaUnlockedBodyMap* bodyMap, const KaFrame& a,
    const KaFrame& b, int mode);

// Global coordinate systems of a whole model for one pose, one product per
// body: the systems in the order added and their positions by body id.
class KaGlobalCoordSystemTable {
public:
    // Sizes the slots to the body count, all -1.
    void reset(int bodyCount);
    // A body and its descendants, parents first; the start body's own
    // transform is included. Ids outside the slots are skipped.
    void addRestSubtree(const KaGenericBody& root);
    void addPosedSubtree(const KaBody& root, const KtArray<KaUnlockedBodyMap*>& bodyMaps, const KaFrame& frame);
    // T(body)·entry(parent); T alone without a parent or parent entry.
    void composeWithParent(KtCoordSystem& out, const KaGenericBody& body) const;
    // Null for a body not added.
    const KtCoordSystem* find(int bodyId) const;

    KtDArray<KtCoordSystem> systems;
    KtDArray<int> slots;

private:
    void store(int id, const KtCoordSystem& e);
};
