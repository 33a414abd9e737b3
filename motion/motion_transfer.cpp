/*
 * Carries motion from one body hierarchy or variable mapping to another. Edits to a range of
 * frames first pair source variables with destination variables, by how they are used or by
 * position, then copy raw values; without a selection of degrees of freedom, each body's local
 * pose is evaluated and solved again. Whole-motion retargeting checks the models first, then walks
 * the target tree from the root, solving a body before its children because they are placed
 * relative to the result. Converting between two mappings of the same body ids averages variables
 * and solves nothing. Failures go to the message list, and several callers detect them through an
 * error mark instead of a return value.
 */
#include "motion/motion_transfer.h"

#include "model/body.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/error_mark.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace {

// An unnamed body yields an empty string, so the result can go straight into a %s or a
// std::string.
const char* nameOf(const KaGenericBody& body)
{
    const KtStr* name = body.name();
    return name && !name->isNull() ? name->c_str() : "";
}

bool selected(const KtArray<int>& dofs, int code) { return std::find(dofs.begin(), dofs.end(), code) != dofs.end(); }

// Codes 0 to 2 stand for translations and 3 to 5 for rotations: the axis of a transform, plus 3 if
// it rotates.
bool selectsAll(const KtArray<int>& dofs)
{
    for (int code = 0; code < 6; ++code)
        if (!selected(dofs, code))
            return false;
    return true;
}

// Records where each variable acts: one entry per transform or combination term, holding the body,
// the transform's slot and the coefficient. These entries are what KaPairVariablesByUse compares
// between two hierarchies.
void collectUses(KaVariableUseTable& table, const KaGenericBody& body, const KaLockableMapping& mapping,
    bool descendants, const KtArray<int>& dofs, const KaFrame& zero)
{
    if (const KaUnlockedBodyMap* map = mapping.bodyMap(body.id())) {
        for (KaUnlockedTransform* t : *map) {
            // Variable ids start at 1, so a simple transform with variable 0 is driven by nothing
            // and has no use to record.
            if (t->isSimple() && t->sysVar() == 0)
                continue;
            KaTransformWrapper wrapped(t, &mapping.locks);
            int type = wrapped.effectiveType();
            bool rotation = type == KaUnlockedTransform::Rotation || type == KaUnlockedTransform::CombRotation;
            if (!selected(dofs, int(t->axis) + (rotation ? 3 : 0)))
                continue;
            int slot = t->getRotationFirstIndex();
            // A plain transform is stored as a single term with coefficient 1, so it can also
            // match a combination that contains its variable with coefficient 1.
            if (type == KaUnlockedTransform::Translation || type == KaUnlockedTransform::Rotation) {
                table[t->sysVar()].push_back({t->sysVar(), slot, 1.0f, body.id()});
            } else if (const KaSysVarComb* comb = t->getSysVarComb()) {
                // A locked simple transform reduces to a constant: no use.
                KaSysVarComb reduced = KaReduceSysVarComb(wrapped, *comb, zero);
                for (int k = 0; k < reduced.termCount(); ++k)
                    table[reduced.ids[k]].push_back({reduced.ids[k], slot, reduced.coefficients[k], body.id()});
            }
        }
    }
    if (descendants)
        for (int i = 0; i < body.numChildren(); ++i)
            collectUses(table, *body.child(i), mapping, true, dofs, zero);
}

// Keeps the two arrays parallel: sourceVars[k] drives every variable in destinationVars[k]. Both
// must be appended to, or cleared, together.
void appendPair(
    KtDArray<int>& sourceVars, KtDArray<KtDArray<int>>& destinationVars, int source, const std::set<int>& destinations)
{
    sourceVars.append(source);
    KtDArray<int> list;
    for (int d : destinations)
        list.append(d);
    destinationVars.append(list);
}

// Compares the transform lists of two bodies index by index and pairs the variables found at the
// same index, then does the same for the children. A failure pushes an error and leaves the pairs
// found so far in the output, so the caller must discard them.
bool pairByPosition(KtDArray<int>& sourceVars, KtDArray<KtDArray<int>>& destinationVars,
    const KaGenericBody& destination, const KaLockableMapping& destinationMapping, const KaGenericBody& source,
    const KaMapping& sourceMapping, bool descendants, const KtArray<int>& dofs)
{
    const KaUnlockedBodyMap* d = destinationMapping.bodyMap(destination.id());
    const KaUnlockedBodyMap* s = sourceMapping.bodyMap(source.id());
    if (d && !s) {
        KtPushError("Source body '%s' has no transformations, but the destination body '%s' does.", nameOf(source),
            nameOf(destination));
        return false;
    }
    if (s && !d) {
        KtPushError("Destination body '%s' has no transformations, but the source body '%s' does.", nameOf(destination),
            nameOf(source));
        return false;
    }
    // After the two checks above, either both maps exist or neither does, so testing d alone is
    // enough. Transforms beyond the end of the shorter list are not compared.
    for (int i = 0; d && i < d->count() && i < s->count(); ++i) {
        const KaUnlockedTransform* st = (*s)[i];
        KaUnlockedTransform* dt = (*d)[i];
        if (!st->isSimple() || st->sysVar() == 0)
            continue;
        bool rotation = st->isRotation();
        KaTransformWrapper wrapped(dt, &destinationMapping.locks);
        int wanted = rotation ? KaUnlockedTransform::Rotation : KaUnlockedTransform::Translation;
        // Type and axis are compared before the selection is consulted, so a mismatch in an
        // unselected degree of freedom also fails the pairing: later indexes could not be relied
        // on to correspond.
        if (wrapped.effectiveType() != wanted || dt->axis != st->axis) {
            if (rotation)
                KtPushError("The transformation order for the source body '%s' and the destination body '%s' do "
                            "not match.",
                    nameOf(source), nameOf(destination));
            else
                KtPushError("The transformation order for source body '%s' and destination body '%s' do not match.",
                    nameOf(source), nameOf(destination));
            return false;
        }
        if (!selected(dofs, int(st->axis) + (rotation ? 3 : 0)))
            continue;
        if (dt->sysVar() == 0) {
            // Each string completes the "a%s" in the message: "n x" gives "an x rotation", " y"
            // gives "a y rotation".
            const char* article = st->axis == XAxis ? "n x" : st->axis == YAxis ? " y" : " z";
            KtPushError(rotation ? "The destination body '%s' does not have a%s rotation."
                                 : "The destination body '%s' does not have a%s translation.",
                nameOf(destination), article);
            return false;
        }
        appendPair(sourceVars, destinationVars, st->sysVar(), {dt->sysVar()});
    }
    if (!descendants)
        return true;
    if (source.numChildren() != destination.numChildren()) {
        KtPushError("Source body '%s' and destination body '%s' have a different number of children.", nameOf(source),
            nameOf(destination));
        return false;
    }
    // Children correspond by index; their names play no part.
    for (int i = 0; i < source.numChildren(); ++i)
        if (!pairByPosition(sourceVars, destinationVars, *destination.child(i), destinationMapping, *source.child(i),
                sourceMapping, true, dofs))
            return false;
    return true;
}

} // namespace

// Compares the shape of the trees by child counts alone, going down index by index. The first
// difference pushes one error and ends the walk; without descendants there is nothing to compare.
bool KaCheckMatchingHierarchy(const KaGenericBody& source, const KaGenericBody& destination, bool descendants)
{
    if (!descendants)
        return true;
    if (source.numChildren() != destination.numChildren()) {
        std::ostringstream s;
        s << "The number of children (" << source.numChildren() << ") "
          << "of body " << nameOf(source) << " does not match the number "
          << "of children (" << destination.numChildren() << ") "
          << "of body " << nameOf(destination) << ".";
        KtPushError(KtStr(s.str().c_str()));
        return false;
    }
    for (int i = 0; i < source.numChildren(); ++i)
        if (!KaCheckMatchingHierarchy(*source.child(i), *destination.child(i), true))
            return false;
    return true;
}

// Maps source body ids to destination body ids along the same walk as the hierarchy check, but
// reports a mismatch only by returning false. That silence lets KaChangeBodyMotion fall back to
// pairing by position without its error mark being tripped here. Entries made before the mismatch
// stay in the map.
bool KaPairBodyIds(
    KaBodyPairing& pairing, const KaGenericBody& destination, const KaGenericBody& source, bool descendants)
{
    pairing[source.id()] = destination.id();
    if (!descendants)
        return true;
    if (source.numChildren() != destination.numChildren())
        return false;
    for (int i = 0; i < source.numChildren(); ++i)
        if (!KaPairBodyIds(pairing, *destination.child(i), *source.child(i), true))
            return false;
    return true;
}

void KaCollectVariableUses(KaVariableUseTable& table, const KaGenericBody& body, const KaLockableMapping& mapping,
    bool descendants, const KtArray<int>& dofs)
{
    // One zero frame serves the whole recursion as the values for reducing combinations. The clamp
    // keeps a negative variable count from becoming a frame size.
    KaFrame zero(0, std::max(mapping.numSysVars, 0));
    collectUses(table, body, mapping, descendants, dofs, zero);
}

// Pairs variables that play the same part: a source use matches a destination use in the paired
// body, at the same slot, with the same coefficient. If source variable 7 drives slot 0 of a body
// with coefficient 1, and destination variable 9 does so in the paired body, 7 is paired with 9.
// Source variables without any match are left out. False means the trees differ or a choice stayed
// ambiguous, and pairs already appended remain.
bool KaPairVariablesByUse(KtDArray<int>& sourceVars, KtDArray<KtDArray<int>>& destinationVars,
    const KaGenericBody& destination, const KaLockableMapping& destinationMapping, const KaGenericBody& source,
    const KaMapping& sourceMapping, bool descendants, const KtArray<int>& dofs)
{
    // Only the destination's locks count.
    KaLockableMapping unlockedSource(sourceMapping);
    KaVariableUseTable sourceUses, destinationUses;
    KaCollectVariableUses(sourceUses, source, unlockedSource, descendants, dofs);
    KaCollectVariableUses(destinationUses, destination, destinationMapping, descendants, dofs);
    KaBodyPairing pairing;
    if (!KaPairBodyIds(pairing, destination, source, descendants))
        return false;

    // A destination variable given to one source variable is no candidate for later ones, so it
    // never receives values from two sources.
    std::set<int> assigned;
    for (const auto& [variable, uses] : sourceUses) {
        std::set<int> decided;
        std::vector<std::set<int>> ambiguous;
        for (const KaVariableUse& use : uses) {
            auto paired = pairing.find(use.bodyId);
            int body = paired == pairing.end() ? 0 : paired->second;
            std::set<int> candidates;
            for (const auto& [candidate, candidateUses] : destinationUses) {
                if (assigned.count(candidate))
                    continue;
                // Coefficients are compared exactly, which is what allows values to be copied
                // later without rescaling: 1 and -1 do not match.
                for (const KaVariableUse& c : candidateUses)
                    if (c.bodyId == body && c.slot == use.slot && c.coefficient == use.coefficient)
                        candidates.insert(candidate);
            }
            if (candidates.size() == 1)
                decided.insert(*candidates.begin());
            else if (candidates.size() > 1)
                ambiguous.push_back(candidates);
        }
        // Ambiguous uses wait until all uses of the variable have been seen, because another use
        // may settle them. With choices {4, 6} and 4 decided elsewhere, one is shared and the use
        // is resolved; if neither or both were decided, the whole pairing is given up.
        for (const std::set<int>& choices : ambiguous) {
            int shared = 0;
            for (int c : choices)
                shared += int(decided.count(c));
            if (shared != 1)
                return false;
        }
        assigned.insert(decided.begin(), decided.end());
        if (!decided.empty())
            appendPair(sourceVars, destinationVars, variable, decided);
    }
    return true;
}

// The stricter alternative to pairing by use: it needs matching transform order and, unlike that
// one, pushes an error saying what did not fit.
bool KaPairVariablesByPosition(KtDArray<int>& sourceVars, KtDArray<KtDArray<int>>& destinationVars,
    const KaGenericBody& destination, const KaLockableMapping& destinationMapping, const KaGenericBody& source,
    const KaMapping& sourceMapping, bool descendants, const KtArray<int>& dofs)
{
    return pairByPosition(
        sourceVars, destinationVars, destination, destinationMapping, source, sourceMapping, descendants, dofs);
}

// Goes through the local coordinate system instead of variables, so the two bodies may have
// different transform orders. A body without a map on either side is passed over, but its children
// are still visited.
void KaCopyBodyLocalPose(const KaGenericBody& source, const KaMapping& sourceMapping, const KaFrame& sourceFrame,
    const KaGenericBody& destination, KaLockableMapping& destinationMapping, KaFrame& destinationFrame,
    bool descendants)
{
    const KaUnlockedBodyMap* s = sourceMapping.bodyMap(source.id());
    KaUnlockedBodyMap* d = destinationMapping.bodyMap(destination.id());
    if (s && d) {
        KtCoordSystem local;
        KaGetBodyLocalCoordSystem(local, sourceFrame, s);
        // The result can be ignored because the plain options leave verification off, and the
        // solver returns false only when verification fails.
        KaSolveBodyPose(local, destinationFrame, {d, &destinationMapping.locks}, nullptr, kKaPlainSolveOptions);
    }
    if (descendants)
        for (int i = 0; i < source.numChildren() && i < destination.numChildren(); ++i)
            KaCopyBodyLocalPose(*source.child(i), sourceMapping, sourceFrame, *destination.child(i), destinationMapping,
                destinationFrame, true);
}

// Replaces the motion of a body from firstId to lastId with source motion starting at
// sourceFirstId. Only frames present in both motions after the id shift are changed; none are
// added. With a reference, the source pose is applied as a change on top of the reference frame.
void KaChangeBodyMotion(const KaGenericBody& body, KaLockableMapping& mapping, KaMotion& motion,
    const KaGenericBody& sourceBody, const KaMapping& sourceMapping, const KaMotion& sourceMotion, int firstId,
    int lastId, int sourceFirstId, bool descendants, const KaMotion* reference, int mode, const KtArray<int>* dofs)
{
    // The results of the positional pairing and the hierarchy check are not looked at below; an
    // error pushed after this mark is what stops the function before any frame is touched.
    KaErrorMark mark;
    KtDArray<int> sourceVars;
    KtDArray<KtDArray<int>> destinationVars;
    if (dofs) {
        if (!KaPairVariablesByUse(
                sourceVars, destinationVars, body, mapping, sourceBody, sourceMapping, descendants, *dofs)) {
            // The failed attempt may have left some pairs behind, and the positional pairing
            // appends, so both arrays start over.
            sourceVars.clear();
            destinationVars.clear();
            KaPairVariablesByPosition(
                sourceVars, destinationVars, body, mapping, sourceBody, sourceMapping, descendants, *dofs);
        } else if (sourceVars.count() == 0 && selectsAll(*dofs)) {
            // With all six degrees of freedom selected but no variables in common, the request
            // amounts to copying whole poses, so it switches to the solving path. A partial
            // selection without pairs stays on the copying path and copies nothing.
            dofs = nullptr;
        }
    } else {
        KaCheckMatchingHierarchy(sourceBody, body, descendants);
    }
    if (mark.errorSince()) {
        KtPushError("Unable to change the motion of body '%s'%s.", nameOf(body), descendants ? " and descendants" : "");
        return;
    }

    KaFrame scratch(1, motion.sysVarCount());
    int s = 0, d = 0;
    // If either starting frame is absent, its index runs to the end and the main loop does not
    // execute.
    while (s < sourceMotion.frameCount() && sourceMotion.frame(s)->id != sourceFirstId)
        ++s;
    while (d < motion.frameCount() && motion.frame(d)->id != firstId)
        ++d;
    // Widened before subtracting, since the difference of two ints may not fit in an int. For
    // firstId 100 and sourceFirstId 10 the shift is 90, and source frame 12 lands on frame 102.
    long long shift = (long long)firstId - sourceFirstId;
    while (s < sourceMotion.frameCount() && d < motion.frameCount()) {
        const KaFrame& from = *sourceMotion.frame(s);
        KaFrame& to = *motion.frame(d);
        if (to.id > lastId)
            break;
        long long u = from.id + shift;
        // Merges two ascending lists of ids by advancing whichever side is behind. If the shifted
        // source id is 105 and the destination is at 103, the destination advances; if it is at
        // 107, the source does. Gaps on either side are thus skipped.
        if (u != to.id) {
            if (to.id >= u)
                ++s;
            else
                ++d;
            continue;
        }
        // With a reference the change goes on top of its frame; a frame the
        // reference lacks is left alone.
        const KaFrame* base = reference ? reference->findFrame(to.id) : nullptr;
        if (!reference || base) {
            // With a reference the source pose is only an intermediate delta, so it goes to the
            // scratch frame and the real frame is written by the step that combines it with base.
            KaFrame& target = reference ? scratch : to;
            if (!dofs) {
                KaCopyBodyLocalPose(sourceBody, sourceMapping, from, body, mapping, target, descendants);
            } else {
                for (int k = 0; k < sourceVars.count(); ++k) {
                    int sv = sourceVars[k];
                    // Ids count from 1 and values from 0, so variable 1 is values[0]. A frame may
                    // hold fewer values than the mapping has variables, hence the range checks on
                    // both sides.
                    if (sv < 1 || sv > from.values.count())
                        continue;
                    for (int dv : destinationVars[k])
                        if (dv >= 1 && dv <= target.values.count())
                            target.values[dv - 1] = from.values[sv - 1];
                }
            }
            if (reference)
                KaApplyBodyPoseDeltaRecursive(to, body, mapping, scratch, *base, mode, descendants);
        }
        ++s;
        ++d;
    }
}

// A body moves if any of its variables differs, by exact comparison, from its value in the first
// frame. No tolerance applies, so the smallest change counts. A body without a map, or a motion
// without frames, does not move.
bool KaBodyHasMotion(int bodyId, const KaMapping& mapping, const KaMotion& motion)
{
    const KaUnlockedBodyMap* map = mapping.bodyMap(bodyId);
    if (!map || motion.frameCount() == 0)
        return false;
    KtArray<int> ids;
    map->appendSysVarIds(ids);
    const KaFrame& first = *motion.frame(0);
    // From the first frame on: a NaN differs even from itself.
    for (int i = 0; i < motion.frameCount(); ++i) {
        const KaFrame& frame = *motion.frame(i);
        for (int id : ids) {
            // Variables that this frame or the first one lacks cannot be compared and do not count
            // as motion.
            if (id < 1 || id > frame.values.count() || id > first.values.count())
                continue;
            if (!(frame.values[id - 1].value == first.values[id - 1].value))
                return true;
        }
    }
    return false;
}

// Files each map under its body id; ids outside the array are ignored, and slots without a map
// keep their contents. The wrappers point at the mapping's own locks, so the mapping must outlive
// them.
void KaFillBodyMapWrappers(KtArray<KaWritableBodyMapWrapper>& wrappers, KaLockableMapping& mapping)
{
    for (KaUnlockedBodyMap* map : KtListRange<KaUnlockedBodyMap*>(mapping.bodyMaps))
        if (map->bodyId >= 0 && map->bodyId < wrappers.count())
            wrappers[map->bodyId] = KaWritableBodyMapWrapper {map, &mapping.locks};
}

// Lays the bodies out by id, with null for ids that have no body, which is the form the other
// overload expects.
void KaRetargetTarget::build(const KaModel& target, const KaModel& source, KaLockableMapping& targetMapping)
{
    KtArray<const KaGenericBody*> bodies(target.bodies.count(), nullptr);
    for (int id = 0; id < bodies.count(); ++id)
        bodies[id] = target.body(id);
    build(bodies, source, targetMapping);
}

// Prepares what stays the same for all frames: source bodies matched by name, writable maps and
// rest poses, each indexed by target body id. A null source means no body of that name was found.
// The arrays are replaced, so nothing remains from an earlier build.
void KaRetargetTarget::build(
    const KtArray<const KaGenericBody*>& targetBodies, const KaModel& source, KaLockableMapping& targetMapping)
{
    int n = targetBodies.count();
    sourceBodies = KtDArray<KaBody*>(n, nullptr);
    wrappers = KtDArray<KaWritableBodyMapWrapper>(n, KaWritableBodyMapWrapper {});
    for (int id = 0; id < n; ++id)
        // A body in another body's slot would be matched for that body.
        if (const KaGenericBody* body = targetBodies[id]; body && body->id() == id)
            sourceBodies[id] = source.findBody(nameOf(*body));
    KaFillBodyMapWrappers(wrappers, targetMapping);
    rest.reset(n);
    if (n > 0 && targetBodies[0])
        rest.addRestSubtree(*targetBodies[0]);
}

namespace {

// State shared by the recursion over one motion. The source rest poses and the target tables are
// filled once, while sourcePosed is rebuilt for each frame. Models and mapping are held by
// reference and must outlive it.
struct Retargeting {
    const KaModel& sourceModel;
    const KaMapping& sourceMapping;
    float scale;
    bool alignRestPoses;
    KaSolveOptions options;
    KaGlobalCoordSystemTable sourceRest;
    KaGlobalCoordSystemTable sourcePosed;
    KaRetargetTarget target;
};

// Solves one body so that its global pose follows the source body, then descends. A global pose is
// local * rest * parent, so the local pose to ask for is inverse(align) * g * inverse(rest *
// parent). Here parent is the global pose the target's parent actually reached.
void retargetBody(
    Retargeting& r, KaFrame& out, const KaBody& body, const KtCoordSystem& parent, const KaErrorMark& mark)
{
    int id = body.id();
    const KaBody* source = id >= 0 && id < r.target.sourceBodies.count() ? r.target.sourceBodies[id] : nullptr;
    KaWritableBodyMapWrapper wrapper
        = id >= 0 && id < r.target.wrappers.count() ? r.target.wrappers[id] : KaWritableBodyMapWrapper {};
    KtCoordSystem rest;
    body.getTransform(rest);
    const KtCoordSystem* posed = source ? r.sourcePosed.find(source->id()) : nullptr;
    if (posed && wrapper.bodyMap) {
        KtCoordSystem g = *posed;
        // Only positions scale; orientation is untouched. With scale 2, a source body at (1, 3, 0)
        // is followed at (2, 6, 0).
        g.setTranslation(g.translation() * r.scale);
        KtCoordSystem align;
        align.setDiagonal(1.0f);
        const KtCoordSystem* sourceRest = r.sourceRest.find(source->id());
        const KtCoordSystem* targetRest = r.target.rest.find(id);
        if (r.alignRestPoses && sourceRest && targetRest) {
            KtCoordSystem inverse;
            inverse.setRigidInverse(*targetRest);
            // Align is the source's rest orientation times the inverse of the target's. Applying
            // its inverse to a source at rest gives back the target's own rest orientation, so
            // differently oriented rest poses do not show up as rotation. Its translation is
            // cleared so that the position of g survives.
            KtMultiplyCoordSystems(align, *sourceRest, inverse);
            align.setTranslation(KtPoint(0, 0, 0));
        }
        KtCoordSystem placed, inversePlaced, inverseAlign, desired;
        KtMultiplyCoordSystems(placed, rest, parent);
        inversePlaced.setRigidInverse(placed);
        inverseAlign.setRigidInverse(align);
        KtMultiplyCoordSystems(desired, inverseAlign, g);
        KtMultiplyCoordSystems(desired, desired, inversePlaced);
        KaErrorMark solveMark;
        // In strict mode the error stands, and the callers up the tree see it through their mark
        // and stop. Otherwise the written values are kept as the closest pose found, and the walk
        // continues.
        if (!KaSolveBodyPose(desired, out, wrapper, nullptr, r.options)) {
            KtPushError(KtStr("Couldn't accurately set the position of body ") + nameOf(body));
            if (r.options.strict)
                return;
            // The solver's own messages become warnings with it.
            solveMark.warnSince();
        }
    }
    // The children start from the pose read back from the frame, not from the desired one. What
    // this body could not reach is therefore taken into account when their own local poses are
    // computed.
    KtCoordSystem local, global;
    KaGetBodyLocalCoordSystem(local, out, wrapper.bodyMap);
    KtMultiplyCoordSystems(global, local, rest);
    KtMultiplyCoordSystems(global, global, parent);
    for (int i = 0; i < body.numChildren(); ++i) {
        retargetBody(r, out, *body.child(i), global, mark);
        if (mark.errorSince())
            return;
    }
}

// Poses the source for this frame before walking the target, since retargetBody looks up each
// source body's global pose there. Both models must have a body 0, which KaRetargetMotion ensures.
void retargetFrame(
    Retargeting& r, KaFrame& out, const KaFrame& frame, const KaModel& targetModel, const KaErrorMark& mark)
{
    r.sourcePosed.reset(r.sourceModel.bodies.count());
    r.sourcePosed.addPosedSubtree(*r.sourceModel.body(0), r.sourceMapping.bodyMapTable, frame);
    KtCoordSystem identity;
    identity.setDiagonal(1.0f);
    retargetBody(r, out, *targetModel.body(0), identity, mark);
}

// Errors pushed by the checks, or a warning when missing bodies may be.
void pushCheck(const std::string& text, bool warning)
{
    if (warning)
        KtPushWarning(KtStr(text.c_str()));
    else
        KtPushError(KtStr(text.c_str()));
}

// Looks only at source bodies that have a map and stops at the first problem that is an error.
// With ignoreStillBodies, a missing or unmapped target is accepted as long as the source body does
// not move. Only a missing target can be lowered to a warning; the walk then goes on.
bool checkRetargeting(const KaModel& sourceModel, const KaMapping& sourceMapping, const KaMotion& sourceMotion,
    const KaModel& targetModel, const KaLockableMapping& targetMapping, float scale, bool alignRestPoses,
    bool ignoreStillBodies, float tolerance, bool missingBodiesAreWarnings)
{
    for (const KaUnlockedBodyMap* map : KtListRange<KaUnlockedBodyMap*>(sourceMapping.bodyMaps)) {
        int id = map->bodyId;
        if (id < 0 || id >= sourceModel.bodies.count()) {
            KtPushError("The source dof specifies a body id (%d) that doesn't exist in the source model.", id);
            return false;
        }
        const KaBody* source = sourceModel.body(id);
        if (!source)
            continue;
        std::string name = nameOf(*source);
        const KaBody* target = targetModel.findBody(name.c_str());
        if (target && !targetMapping.bodyMap(target->id())) {
            if (!ignoreStillBodies) {
                pushCheck("Body " + name + " is mapped in the source but is not mapped in the target.", false);
                return false;
            }
            if (KaBodyHasMotion(id, sourceMapping, sourceMotion)) {
                pushCheck("Body " + name + " has motion in the source but is not mapped in the target.", false);
                return false;
            }
        }
        // Alignment corrects orientation only, so the rest origins must already agree once the
        // source is scaled. With scale 2 and tolerance 0.1, a source at (0, 10, 0) and a target at
        // (0, 20.05, 0) are 0.05 apart and pass.
        if (alignRestPoses && target) {
            KtPoint p, q;
            KaGetRestGlobalTranslation(p, *source);
            KaGetRestGlobalTranslation(q, *target);
            p = p * scale;
            KtPoint d = q - p;
            if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > tolerance) {
                std::ostringstream s;
                s << "The source body has a global position of " << p << ", but the target body has a global "
                  << "position of " << q << "\n";
                pushCheck(s.str(), false);
                pushCheck("The origin of body " + name
                        + " is not in the same position in the source and target "
                          "models.",
                    false);
                return false;
            }
        }
        if (!target) {
            std::string text;
            if (!ignoreStillBodies)
                text = "Body " + name + " exists in the source but does not exist in the target.";
            else if (KaBodyHasMotion(id, sourceMapping, sourceMotion))
                text = "Body " + name + " has motion in the source but does not exist in the target.";
            else
                continue;
            pushCheck(text, missingBodiesAreWarnings);
            if (!missingBodiesAreWarnings)
                return false;
        }
    }
    return true;
}

// The output frame is built from an id and a variable count, so whatever else the source frame
// carries over has to be copied explicitly.
void takeTimecodeAndTags(KaFrame& out, const KaFrame& frame)
{
    out.masterTimecode = frame.masterTimecode;
    out.subFrame = frame.subFrame;
    out.tags.assign(frame.tags, true);
}

} // namespace

// Converts frame by frame, inserting each finished frame at once. If a frame fails, conversion
// stops there, and the frames before it remain in the destination.
void KaRetargetMotion(KaMotion& destination, const KaModel& sourceModel, const KaMapping& sourceMapping,
    const KaMotion& sourceMotion, const KaModel& targetModel, KaLockableMapping& targetMapping, float scale,
    bool alignRestPoses, bool ignoreStillBodies, KaSolveOptions options, bool missingBodiesAreWarnings)
{
    KaErrorMark mark;
    checkRetargeting(sourceModel, sourceMapping, sourceMotion, targetModel, targetMapping, scale, alignRestPoses,
        ignoreStillBodies, options.translationTolerance, missingBodiesAreWarnings);
    if (mark.errorSince() || !sourceModel.body(0) || !targetModel.body(0))
        return;

    Retargeting r {sourceModel, sourceMapping, scale, alignRestPoses, options, {}, {}, {}};
    r.sourceRest.reset(sourceModel.bodies.count());
    r.sourceRest.addRestSubtree(*sourceModel.body(0));
    r.target.build(targetModel, sourceModel, targetMapping);
    // Clears the map of target bodies without children whose source is missing or still, so the
    // solver leaves them alone. Bodies with children keep theirs, because their pose decides where
    // the children are. This needs the name matching done by build.
    if (ignoreStillBodies) {
        for (int id = 0; id < r.target.wrappers.count(); ++id) {
            const KaBody* body = targetModel.body(id);
            const KaBody* source = r.target.sourceBodies[id];
            if (body && r.target.wrappers[id].bodyMap && body->numChildren() == 0
                && !(source && KaBodyHasMotion(source->id(), sourceMapping, sourceMotion)))
                r.target.wrappers[id] = KaWritableBodyMapWrapper {};
        }
    }
    for (int i = 0; i < sourceMotion.frameCount(); ++i) {
        const KaFrame& frame = *sourceMotion.frame(i);
        KaFrame out(frame.id, targetMapping.numSysVars);
        // A fresh mark for each frame, so that only errors from this frame stop the conversion.
        KaErrorMark frameMark;
        retargetFrame(r, out, frame, targetModel, frameMark);
        if (frameMark.errorSince()) {
            KtPushError("Could not convert frame %d", frame.id);
            return;
        }
        takeTimecodeAndTags(out, frame);
        destination.insertFrame(out);
    }
}

// Each destination variable becomes the average of the source variables at the same positions in
// the maps of the same bodies. If destination variable 5 corresponds to source variables 2 and 8
// with values 10 and 20, it gets 15. All maps are checked before the first frame is inserted, so
// incompatible mappings leave the destination unchanged.
void KaConvertMotionBetweenMappings(KaMotion& destination, const KaMotion& source,
    const KaLockableMapping& sourceMapping, const KaLockableMapping& destinationMapping)
{
    std::map<int, std::vector<int>> sources;
    int count = std::max(destinationMapping.numSysVars, 0);
    bool ok = true;
    for (const KaUnlockedBodyMap* d : KtListRange<KaUnlockedBodyMap*>(destinationMapping.bodyMaps)) {
        const KaUnlockedBodyMap* s = sourceMapping.bodyMap(d->bodyId);
        if (!s) {
            KtPushError("Could not find mapping for body id %d.", d->bodyId);
            ok = false;
            break;
        }
        for (int i = 0; ok && i < s->count(); ++i) {
            if (i >= d->count()) {
                KtPushError("The body maps for body %d do not match.", d->bodyId);
                ok = false;
                break;
            }
            KaTransformWrapper dt((*d)[i], &destinationMapping.locks);
            int type = dt.effectiveType();
            // Destination transforms that do not act as a plain translation or rotation under the
            // current locks, or that have no variable, take no value and are not compared with the
            // source.
            if ((type != KaUnlockedTransform::Translation && type != KaUnlockedTransform::Rotation)
                || dt.transform->sysVar() == 0)
                continue;
            KaTransformWrapper st((*s)[i], &sourceMapping.locks);
            if (st.effectiveType() != type || st.transform->sysVar() == 0) {
                KtPushError("The body maps for body %d do not match.", d->bodyId);
                ok = false;
                break;
            }
            sources[dt.transform->sysVar()].push_back(st.transform->sysVar());
            // Ids may exceed the mapping's stated count, so the frame size grows to fit: a count
            // of 10 with variable 12 makes frames of 12 values, which keeps the write to values[g
            // - 1] in range.
            count = std::max(count, dt.transform->sysVar());
        }
        if (!ok)
            break;
    }
    if (!ok) {
        KtPushError("Body mappings are incompatible.");
        KtPushError("Unable to convert motion.");
        return;
    }
    for (int i = 0; i < source.frameCount(); ++i) {
        const KaFrame& frame = *source.frame(i);
        KaFrame out(frame.id, count);
        for (const auto& [g, list] : sources) {
            float sum = 0.0f;
            for (int e : list)
                if (e >= 1 && e <= frame.values.count())
                    sum += frame.values[e - 1].value;
            // An entry in sources is created only by adding a variable to it, so the list is never
            // empty and the division is defined.
            out.values[g - 1].value = sum / float(list.size());
        }
        takeTimecodeAndTags(out, frame);
        destination.insertFrame(out);
    }
}
