/*
 * Moves motions onto models with equal or changed rest transforms and checks that bodies end up in
 * the same global pose. A Rig turns a list of BodySpec into a model and a mapping, Motion fills
 * frames with reproducible values, and KaRebaseMotion writes a new mapping and motion from the old
 * pair. ExpectSamePoses then poses both sides and compares them frame by frame. Further checks
 * cover how many variables result, which bodies get no body map, and a body the old model lacks.
 */
#include "motion/motion_rebase.h"

#include "model/model.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The values match the dof numbers that appendSimple takes, so they start at 1.
enum { TX = 1, TY, TZ, RX, RY, RZ };

struct BodySpec {
    int id, parent;
    KtPoint at;
    KtPoint turn; // rest rotation: about x, then y, then z
    std::vector<int> dofs; // bound in this order to the next variables
};

KtCoordSystem Rest(const BodySpec& s)
{
    KtCoordSystem t;
    t.postRotateX(s.turn.x);
    t.postRotateY(s.turn.y);
    t.postRotateZ(s.turn.z);
    t.setTranslation(s.at);
    return t;
}

// The variable counter runs on across bodies: in kLeg body 1 gets 1 to 6, body 2 gets 7 and 8, and
// body 3 gets 9. A body without dofs is in the model but has no body map.
struct Rig {
    explicit Rig(const std::vector<BodySpec>& specs)
    {
        model.addReferenceBody();
        int var = 0;
        for (const BodySpec& s : specs) {
            model.addBody(s.id, s.parent, "b", Rest(s));
            if (s.dofs.empty())
                continue;
            KaUnlockedBodyMap map;
            map.bodyId = s.id;
            for (int dof : s.dofs)
                map.appendSimple(dof, ++var);
            mapping.addBodyMap(map);
        }
    }
    KaModel model;
    KaMapping mapping;
};

KtCoordSystem PosedGlobal(const KaModel& model, const KaMapping& mapping, const KaFrame& frame, int id)
{
    KtCoordSystem g;
    KaGetBodyGlobalCoordSystem(g, *model.body(id), mapping, frame);
    return g;
}

KaMotion Motion(int sysVars, int frames)
{
    // Sine values within 0.7 of zero, shifted by variable and frame, so the motion varies yet is
    // the same on each run.
    KaMotion motion(sysVars, frames);
    for (int f = 0; f < frames; ++f)
        for (int v = 0; v < sysVars; ++v)
            motion.frame(f)->values[v] = KaVar(0.7f * std::sin(0.37f * float(f + 1) + 1.3f * float(v + 1)));
    return motion;
}

void ExpectSamePoses(const Rig& oldRig, const KaMotion& oldMotion, const KaModel& newModel, const KaMapping& newMapping,
    const KaMotion& newMotion, const std::vector<int>& ids)
{
    // The loop indexes the new motion by the old frame count, so the counts have to agree first. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(newMotion.frameCount(), oldMotion.frameCount());
    for (int f = 0; f < oldMotion.frameCount(); ++f)
        for (int id : ids) {
            KtCoordSystem want = PosedGlobal(oldRig.model, oldRig.mapping, *oldMotion.frame(f), id);
            KtCoordSystem got = PosedGlobal(newModel, newMapping, *newMotion.frame(f), id);
            for (int k = 0; k < 16; ++k)
                ASSERT_NEAR(got.m[k], want.m[k], 1e-4) << "frame " << f << " body " << id << " element " << k;
        }
}

const std::vector<BodySpec> kLeg = {
    {1, 0, {0, 0, 1}, {}, {TX, TY, TZ, RZ, RY, RX}},
    {2, 1, {0.2f, 0, 0}, {}, {RX, RY}},
    {3, 2, {0, 0, -0.5f}, {}, {RX}},
    {4, 3, {0, 0.1f, -0.4f}, {}, {}},
};

TEST(MotionRebaseTest, IdenticalModelsReproduceTheLocalRotations)
{
    Rig old(kLeg);
    KaMotion motion = Motion(old.mapping.numSysVars, 6);
    KaMapping mapping;
    KaMotion rebased;
    KaRebaseMotion(mapping, rebased, old.model, old.model, old.mapping, motion);
    // Body 4 has no body map and the same rest transform: skipped.
    EXPECT_EQ(mapping.bodyMap(4), nullptr);
    // Body 1 gets six variables, bodies 2 and 3 get three rotations each: 6 + 3 + 3 = 12.
    EXPECT_EQ(rebased.sysVarCount(), 12);
    const KaUnlockedBodyMap* thigh = mapping.bodyMap(2);
    ASSERT_NE(thigh, nullptr);
    ASSERT_EQ(thigh->count(), 6);
    // The translations stay in the map with variable 0, as the old body 2 had none. The rotations
    // are numbered in the order rz, ry, rx, and rz is there although the old map had only rx and
    // ry.
    EXPECT_EQ(thigh->getTxSysVar(), 0);
    EXPECT_EQ(thigh->rzSysVar(), 7);
    EXPECT_EQ(thigh->rySysVar(), 8);
    EXPECT_EQ(thigh->rxSysVar(), 9);
    EXPECT_EQ(mapping.bodyMap(1)->getTxSysVar(), 1);
    for (int f = 0; f < motion.frameCount(); ++f)
        for (int id : {2, 3}) {
            KtCoordSystem want, got;
            old.mapping.bodyMap(id)->applyAll(want, *motion.frame(f));
            mapping.bodyMap(id)->applyAll(got, *rebased.frame(f));
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(got.m[k], want.m[k], 1e-4) << f << " " << id;
        }
    ExpectSamePoses(old, motion, old.model, mapping, rebased, {1, 2, 3, 4});
}

// The faulty correction conjugated the old pose by the rest difference,
// which puts a rotated body (and everything below it) elsewhere.
TEST(MotionRebaseTest, RotatedRestTransformsKeepThePosedGlobals)
{
    Rig old(kLeg);
    auto specs = kLeg;
    specs[0].turn = {0.1f, 0, 0.4f};
    specs[1].turn = {0.2f, 0.3f, 0};
    specs[2].turn = {0, -0.5f, 0.25f};
    specs[3].turn = {0.6f, 0, 0}; // no body map: a constant correction
    // Only the model of this rig is used; the rebase reads the old mapping.
    Rig fresh(specs);
    KaMotion motion = Motion(old.mapping.numSysVars, 8);
    KaMapping mapping;
    KaMotion rebased;
    KaRebaseMotion(mapping, rebased, fresh.model, old.model, old.mapping, motion);
    ASSERT_NE(mapping.bodyMap(4), nullptr);
    // Body 4 adds three rotations to the 12 variables, at indexes 12 to 14, because its changed
    // rest rotation has to be made up for in the motion.
    EXPECT_EQ(rebased.sysVarCount(), 15);
    ExpectSamePoses(old, motion, fresh.model, mapping, rebased, {1, 2, 3, 4});
    // The correction of body 4 is the same in every frame.
    for (int f = 1; f < rebased.frameCount(); ++f)
        for (int v = 12; v < 15; ++v)
            EXPECT_FLOAT_EQ(rebased.frame(f)->values[v].value, rebased.frame(0)->values[v].value);
}

TEST(MotionRebaseTest, TranslationOnlyDifferenceWithoutBodyMapIsSkipped)
{
    Rig old(kLeg);
    auto specs = kLeg;
    specs[3].at = {0, 0.3f, -0.4f};
    Rig fresh(specs);
    KaMapping mapping;
    KaMotion rebased;
    KaRebaseMotion(mapping, rebased, fresh.model, old.model, old.mapping, Motion(old.mapping.numSysVars, 2));
    // A rest transform that differs by an offset alone gives no rotation to correct, so body 4
    // gets no map.
    EXPECT_EQ(mapping.bodyMap(4), nullptr);
    EXPECT_NE(mapping.bodyMap(3), nullptr);
}

TEST(MotionRebaseTest, VariablesPerMovedBody)
{
    const std::vector<BodySpec> specs = {
        {1, 0, {0, 0, 1}, {}, {TX, RX}},
        {2, 1, {1, 0, 0}, {}, {RY}},
        {3, 2, {1, 0, 0}, {}, {TZ}},
        {4, 3, {1, 0, 0}, {}, {RZ, RX}},
    };
    Rig old(specs);
    KaMotion motion = Motion(old.mapping.numSysVars, 100);
    motion.setProperty(KtStr("NAME"), KtStr("walk"));
    KaMapping mapping;
    KaMotion rebased;
    KaRebaseMotion(mapping, rebased, old.model, old.model, old.mapping, motion);
    // Bodies 1 and 3 had a translation and get six variables, bodies 2 and 4 get three: 6 + 3 + 6
    // + 3 = 18. Body 3 starts at 10, which puts its tz at 12.
    EXPECT_EQ(rebased.sysVarCount(), 18);
    EXPECT_EQ(mapping.numSysVars, 18);
    EXPECT_EQ(rebased.frameCount(), 100);
    EXPECT_EQ(rebased.frame(99)->id, motion.frame(99)->id);
    EXPECT_EQ(rebased.getProperty(KtStr("NAME")), "walk");
    EXPECT_EQ(mapping.bodyMap(3)->tzSysVar(), 12);
    ExpectSamePoses(old, motion, old.model, mapping, rebased, {1, 2, 3, 4});
}

TEST(MotionRebaseTest, BodyMissingFromTheOldModelIsAnError)
{
    Rig old(kLeg);
    auto specs = kLeg;
    specs.push_back({9, 1, {0, 0, 0}, {}, {}});
    Rig fresh(specs);
    KaMapping mapping;
    KaMotion rebased;
    // Cleared before the call so that the error seen is its own, and afterwards so that later
    // tests do not find it.
    gMessageList.clear();
    KaRebaseMotion(mapping, rebased, fresh.model, old.model, old.mapping, Motion(old.mapping.numSysVars, 2));
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();
}

TEST(MotionRebaseTest, UnlockedDofs)
{
    KaUnlockedBodyMap map;
    map.appendSimple(TX, 0);
    map.appendSimple(RY, 3);
    map.appendComb(TZ, KtArray<int>(1, 2), KtArray<float>(1, 0.5f), 0.0f);
    const KaUnlockedTransform* out[6];
    KaGetUnlockedDofs(out, &map);
    // The index is dof - 1. A dof bound to variable 0 gives null like one that is missing, while a
    // combination such as tz counts as unlocked.
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(out[2], map.findDof(TZ));
    EXPECT_EQ(out[4], map.findDof(RY));
    // The array still holds pointers from the call before, so a null map has to overwrite all six
    // entries.
    KaGetUnlockedDofs(out, nullptr);
    for (const KaUnlockedTransform* t : out)
        EXPECT_EQ(t, nullptr);
}

} // namespace
