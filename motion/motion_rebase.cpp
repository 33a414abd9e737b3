/*
 * Carries a motion over to a model whose bodies have different rest transforms. It goes body by
 * body: a constant correction is derived from the two rest transforms, new variables are handed
 * out, and each frame's old local pose is corrected and written back as Euler angles and, where
 * needed, translations. A body missing from the old model ends the run with the results of the
 * earlier bodies already in the outputs.
 */
#include "motion/motion_rebase.h"

#include "model/model.h"
#include "motion/body_map.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

namespace {

// The codes start at 1, matching the k + 1 that KaGetUnlockedDofs passes to findDof.
enum { TX = 1, TY, TZ, RX, RY, RZ };

bool isFree(const KaUnlockedTransform* t) { return t && (t->isCombination() || t->sysVar() != 0); }

} // namespace

void KaGetUnlockedDofs(const KaUnlockedTransform* out[6], const KaUnlockedTransformList* list)
{
    for (int k = 0; k < 6; ++k) {
        const KaUnlockedTransform* t = list ? list->findDof(k + 1) : nullptr;
        out[k] = isFree(t) ? t : nullptr;
    }
}

void KaRebaseMotion(KaMapping& outMapping, KaMotion& outMotion, const KaModel& newModel, const KaModel& oldModel,
    const KaMapping& oldMapping, const KaMotion& input)
{
    outMotion = input;
    // The copy supplies the frames; its variables are numbered afresh from 1 as bodies are
    // handled.
    outMotion.setSysVarCount(0);
    int next = 0;
    for (int i = 0; i < newModel.bodies.count(); ++i) {
        const KaBody* b = newModel.bodies[i];
        if (!b)
            continue;
        const KaBody* o = oldModel.body(b->id());
        if (!o) {
            KtPushError("Body %d (%s) of the new model is missing from the old model.", b->id(), b->name()->c_str());
            return;
        }
        // With the parents posed alike, the body lands where the old one did
        // when its new local pose C satisfies C·S = D·A (D the old local
        // pose, A and S the old and new rest transforms): C = D·K with the
        // constant correction K = A·S⁻¹.
        KtCoordSystem inverse;
        inverse.setOrthogonalInverse(b->transform());
        KtCoordSystem correction = o->transform();
        correction.multiply(inverse);

        const KaUnlockedBodyMap* oldMap = oldMapping.bodyMap(b->id());
        // A body skipped here uses up no variables, so the numbering has no gaps.
        if (!oldMap && KtMatrix3(correction) == KtMatrix3())
            continue;

        const KaUnlockedTransform* dofs[6];
        KaGetUnlockedDofs(dofs, oldMap);
        const bool freeTranslation = dofs[0] || dofs[1] || dofs[2];
        KaExtBodyMap map;
        map.bodyId = b->id();
        // Variable 0 marks a locked DOF. If the first body has free translation it takes 1 to 3
        // for tx, ty, tz and 4 to 6 for rz, ry, rx; a rotation-only body after it takes 7 to 9.
        for (int dof : {TX, TY, TZ})
            map.appendSimple(dof, freeTranslation ? ++next : 0);
        for (int dof : {RZ, RY, RX})
            map.appendSimple(dof, ++next);
        // Raised before the frame loop, which writes to these new variables.
        outMotion.setSysVarCount(next);

        for (int f = 0; f < input.frameCount(); ++f) {
            // Poses are read from the input, as the output's variables are being overwritten with
            // new meanings.
            const KaFrame* in = input.frame(f);
            if (!in)
                continue;
            KaFrame& out = *outMotion.frame(f);
            KtCoordSystem pose;
            KaGetBodyLocalCoordSystem(pose, *in, oldMap);
            pose.multiply(correction);
            if (freeTranslation) {
                map.findTx()->setValue(out, pose.m[12]);
                map.findTy()->setValue(out, pose.m[13]);
                map.findTz()->setValue(out, pose.m[14]);
            }
            // Matches the order in which the rotations were appended to the map; the angles
            // themselves are indexed by axis, x first.
            static const int zyx[3] = {3, 2, 1};
            float angles[3];
            KtRotationToEuler(angles, zyx, KtMatrix3(pose));
            map.findRx()->setValue(out, angles[0]);
            map.findRy()->setValue(out, angles[1]);
            map.findRz()->setValue(out, angles[2]);
        }
        outMapping.addBodyMap(map);
    }
}
