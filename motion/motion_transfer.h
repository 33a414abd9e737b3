#pragma once

#include "motion/motion_solve.h"
#include "motion/pose.h"
#include "motion/transform_wrapper.h"
#include "toolkit/array.h"

#include <map>
#include <vector>

class KaBody;
class KaFrame;
class KaGenericBody;
class KaLockableMapping;
class KaMapping;
class KaModel;
class KaMotion;

// One use of a system variable by a body map: the DOF slot (rx 0, ry 1,
// rz 2, tx 3, ty 4, tz 5) and the coefficient it enters with.
struct KaVariableUse {
    int sysVar;
    int slot;
    float coefficient;
    int bodyId;
};

// Each variable, ascending, with its uses in the order found.
using KaVariableUseTable = std::map<int, std::vector<KaVariableUse>>;
// Source body id to destination body id.
using KaBodyPairing = std::map<int, int>;

// DOF selection codes: 0 tx, 1 ty, 2 tz, 3 rx, 4 ry, 5 rz.

// Replaces over firstId..lastId the motion of the body (and with
// descendants its subtree) by that of the source body in the source motion,
// the source frame sourceFirstId landing on firstId. Without dofs whole
// local poses are solved into the destination; with them the selected
// degrees of freedom are copied variable by variable. With a reference
// motion the result is laid on it as a delta. Failures are errors.
void KaChangeBodyMotion(const KaGenericBody& body, KaLockableMapping& mapping, KaMotion& motion,
    const KaGenericBody& sourceBody, const KaMapping& sourceMapping, const KaMotion& sourceMotion, int firstId,
    int lastId, int sourceFirstId, bool descendants, const KaMotion* reference, int mode, const KtArray<int>* dofs);

bool KaCheckMatchingHierarchy(const KaGenericBody& source, const KaGenericBody& destination, bool descendants);
bool KaPairBodyIds(
    KaBodyPairing& pairing, const KaGenericBody& destination, const KaGenericBody& source, bool descendants);
void KaCollectVariableUses(KaVariableUseTable& table, const KaGenericBody& body, const KaLockableMapping& mapping,
    bool descendants, const KtArray<int>& dofs);
// Entry k: the value of sourceVars[k] goes into every variable of
// destinationVars[k].
bool KaPairVariablesByUse(KtDArray<int>& sourceVars, KtDArray<KtDArray<int>>& destinationVars,
    const KaGenericBody& destination, const KaLockableMapping& destinationMapping, const KaGenericBody& source,
    const KaMapping& sourceMapping, bool descendants, const KtArray<int>& dofs);
// Pairs simple transforms by their places in the body maps, with an error
// for what does not match.
bool KaPairVariablesByPosition(KtDArray<int>& sourceVars, KtDArray<KtDArray<int>>& destinationVars,
    const KaGenericBody& destination, const KaLockableMapping& destinationMapping, const KaGenericBody& source,
    const KaMapping& sourceMapping, bool descendants, const KtArray<int>& dofs);
void KaCopyBodyLocalPose(const KaGenericBody& source, const KaMapping& sourceMapping, const KaFrame& sourceFrame,
    const KaGenericBody& destination, KaLockableMapping& destinationMapping, KaFrame& destinationFrame,
    bool descendants);
// Whether a variable of the body's body map changes over the motion.
bool KaBodyHasMotion(int bodyId, const KaMapping& mapping, const KaMotion& motion);

// Per target body id: the source body of the same name, the target body
// map with its locks (none for bodies left unsolved), the rest globals.
struct KaRetargetTarget {
    void build(const KaModel& target, const KaModel& source, KaLockableMapping& targetMapping);
    // The same for target bodies known only through the body interface,
    // indexed by body id (null where there is none; a body in a slot not
    // its id's is passed over); the rest table starts from the body at
    // index 0.
    void build(
        const KtArray<const KaGenericBody*>& targetBodies, const KaModel& source, KaLockableMapping& targetMapping);

    KtDArray<KaBody*> sourceBodies;
    KtDArray<KaWritableBodyMapWrapper> wrappers;
    KaGlobalCoordSystemTable rest;
};

// The wrapper at each body map's body id (ids outside the array skipped).
void KaFillBodyMapWrappers(KtArray<KaWritableBodyMapWrapper>& wrappers, KaLockableMapping& mapping);

// Rebuilds the source motion for the target model by matching bodies by
// name and solving each target body, root first, onto its source body's
// posed global coordinate system (translations scaled). Checks first and
// converts nothing when one fails.
void KaRetargetMotion(KaMotion& destination, const KaModel& sourceModel, const KaMapping& sourceMapping,
    const KaMotion& sourceMotion, const KaModel& targetModel, KaLockableMapping& targetMapping, float scale,
    bool alignRestPoses, bool ignoreStillBodies, KaSolveOptions options, bool missingBodiesAreWarnings);

// Copies (averages) the variables of corresponding simple transforms of
// two mappings of one model.
void KaConvertMotionBetweenMappings(KaMotion& destination, const KaMotion& source,
    const KaLockableMapping& sourceMapping, const KaLockableMapping& destinationMapping);
