// Motion roots and the moves of animations over frame ranges.

#include "anim_edit_helpers.h"
#include "anim_fixture_helpers.h"

#include "bodydraw/drawable_body.h"
#include "motion/motion_group.h"
#include "scene/anim_range_move.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The frame is looked up by its id, not by its position in the motion, and the result is
// dereferenced at once, so the id must exist. The first three values of a frame are taken as the
// x, y and z of the base.
KtPoint baseAt(const KaMotion& m, int id)
{
    const KaFrame* f = m.findFrame(id);
    return KtPoint(f->values[0].value, f->values[1].value, f->values[2].value);
}

// Uses EXPECT for each coordinate, so one call reports every axis that is off by more than 1e-4.
void expectPoint(const KtPoint& got, const KtPoint& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

TEST(AnimRangeMove, MotionRootsAndWhatTheyCanTake)
{
    FreeArmFixture free;
    ArmFixture xOnly; // the base moves along x only
    KaMotion motion = MakeBaseMotion({{1, 0, 0, 0}});
    KagAnim freeAnim(&free.model, &free.mapping, &motion, nullptr);
    KagAnim xAnim(&xOnly.model, &xOnly.mapping, &xOnly.motion, nullptr);
    KagBody* tip = free.model.getBody(3);
    // The tip is moved by body 1, the one body driven by the mapping, while body 0 sits above it
    // and has no motion root.
    EXPECT_EQ(freeAnim.motionRoot(tip), free.model.getBody(1));
    EXPECT_EQ(freeAnim.motionRoot(free.model.getBody(0)), nullptr);
    EXPECT_TRUE(freeAnim.rootTranslates(tip));
    EXPECT_TRUE(freeAnim.rootIsFree(tip));
    EXPECT_FALSE(xAnim.rootTranslates(xOnly.model.getBody(3)));
    EXPECT_FALSE(xAnim.rootIsFree(xOnly.model.getBody(3)));
    EXPECT_TRUE(KagHasFreeRoot(freeAnim));
    EXPECT_FALSE(KagHasFreeRoot(xAnim));
    EXPECT_EQ(KagCountDrivenBodies(freeAnim), 1);
}

TEST(AnimRangeMove, RootsCentreWithoutRootsIsTheOrigin)
{
    FreeArmNode node(MakeBaseMotion({{1, 2, 4, 6}}));
    KagAnim& anim = node.anim;
    FreeArmFixture& arm = node.arm;
    // Starts away from both expected results, so a call that left the point unwritten would show
    // up.
    KtPoint c(9, 9, 9);
    anim.motionRootsCentre(c, 1);
    expectPoint(c, KtPoint(2, 4, 6), "one root");
    // Without a mapping and a motion there are no roots to average. A plain mean would divide zero
    // by zero, hence the extra test for finite coordinates below.
    KagAnim bare(&arm.model, nullptr, nullptr, nullptr);
    bare.motionRootsCentre(c, 1);
    expectPoint(c, KtPoint(0, 0, 0), "no roots");
    EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
}

TEST(AnimRangeMove, AlignMotionMovesTheOtherMotionByTheMaskedOffset)
{
    FreeArmFixture arm;
    KaMotion own = MakeBaseMotion({{1, 0, 0, 0}, {3, 2, 5, 7}});
    KagAnim anim(&arm.model, &arm.mapping, nullptr, nullptr);
    anim.setMotion(&own);
    const KaMotion ownBefore(own);
    const bool xz[3] = {true, false, true};
    const bool none[3] = {false, false, false};
    // The node's own base goes from (0, 0, 0) at frame 1 to (2, 5, 7) at frame 3. The mask picks
    // the axes of that offset: x and z leave (2, 0, 7), and a null mask stands for all three axes.
    struct Case {
        const bool* mask;
        KtPoint shift;
    } cases[] = {{xz, {2, 0, 7}}, {nullptr, {2, 5, 7}}, {none, {0, 0, 0}}};
    for (const Case& c : cases) {
        // Fewer frames than the node's own motion: found by id all the same.
        KaMotion other = MakeBaseMotion({{3, 1, 1, 1}});
        EXPECT_TRUE(anim.alignMotion(&other, 1, 3, 1, 3, c.mask, nullptr));
        expectPoint(baseAt(other, 3), KtPoint(1 + c.shift.x, 1 + c.shift.y, 1 + c.shift.z), "moved");
        // Only the motion passed in may change. The other motion has no frame 1, so finding that
        // frame shows that the node looks frames up in its own motion after the call.
        EXPECT_TRUE(own == ownBefore);
        EXPECT_EQ(anim.motion(), &own);
        EXPECT_NE(anim.exactFrame(1), nullptr);
    }
}

TEST(AnimRangeMove, OneBodyMovesOverTheKeysOfTheRange)
{
    FreeArmNode node(MakeBaseMotion({{1, 0, 0, 0}, {3, 1, 1, 0}, {5, 0, 0, 0}}));
    KagAnim& anim = node.anim;
    KaMotion& motion = node.motion;
    FreeArmFixture& arm = node.arm;
    KagBody* tip = arm.model.getBody(3);
    const KaMotion before(motion);
    // Matching the tip at frame 3 to itself at frame 3 gives an identity transform, so the keys 1,
    // 3 and 5 have to keep their values.
    EXPECT_TRUE(anim.matchBodyPose(tip, 3, tip, 3, 1, 5));
    for (int id : {1, 3, 5})
        expectPoint(baseAt(motion, id), baseAt(before, id), "same pose");
    // The tip's origin lies 7 along x from the base.
    const KtPoint target(10, 0, 2);
    // The two keys start from different base positions, so each needs its own offset. The tip is
    // at (7, 0, 0) in key 1 and moves by (3, 0, 2); in key 3 it is at (8, 1, 0) and moves by (2,
    // -1, 2).
    EXPECT_EQ(anim.moveBodyPointTo(tip, KtPoint(0, 0, 0), target, 1, 3), 5);
    for (int id : {1, 3}) {
        KtPoint p;
        anim.bodyToRootPointAt(p, tip, KtPoint(0, 0, 0), id);
        expectPoint(p, target, "reached");
    }
    expectPoint(baseAt(motion, 5), KtPoint(0, 0, 0), "outside the range");
    // Body 0 lies above every driven body: nothing to move.
    EXPECT_EQ(anim.motionRoot(arm.model.getBody(0)), nullptr);
    // A body without a motion root makes the call return false.
    EXPECT_FALSE(anim.transformAboutRoot(arm.model.getBody(0), KtCoordSystem(), 1, 5, 1));
}

TEST(AnimRangeMove, TransformTreeShiftsAChildsRangeByItsOffset)
{
    FreeArmTree tree(MakeBaseMotion({{1, 0, 0, 0}, {2, 0, 0, 0}}), MakeBaseMotion({{1, 0, 0, 0}, {2, 0, 0, 0}}), 1);
    KagAnim& root = tree.root;
    KaMotion& rootMotion = tree.rootMotion;
    KaMotion& childMotion = tree.childMotion;
    KtCoordSystem m;
    m.setTranslation(KtPoint(1, 0, 0));
    // The last argument of the tree above is the child's frame offset, 1. Range 2 to 2 of the root
    // therefore becomes 1 to 1 in the child: key 1 of the child moves and key 2 stays, the reverse
    // of the root.
    root.transformTree(m, 2, 2);
    expectPoint(baseAt(rootMotion, 1), KtPoint(0, 0, 0), "root 1");
    expectPoint(baseAt(rootMotion, 2), KtPoint(1, 0, 0), "root 2");
    expectPoint(baseAt(childMotion, 1), KtPoint(1, 0, 0), "child 1");
    expectPoint(baseAt(childMotion, 2), KtPoint(0, 0, 0), "child 2");
}

TEST(AnimRangeMove, MatchTreePositionsLeavesTheTreeAndFillsTheGroup)
{
    FreeArmTree tree(MakeBaseMotion({{1, 0, 0, 0}, {2, 4, 2, 0}}), MakeBaseMotion({{1, 0, 0, 0}, {2, 4, 2, 0}}), 0);
    KagAnim& root = tree.root;
    KagAnim& child = tree.child;
    KaMotion& rootMotion = tree.rootMotion;
    KaMotion& childMotion = tree.childMotion;
    FreeArmFixture& arm = tree.arm;
    // Copies taken before the calls show that the results go into the group and not into the
    // motions of the nodes.
    const KaMotion rootBefore(rootMotion), childBefore(childMotion);
    const bool xOnly[3] = {true, false, false};

    KaMotionGroup group;
    root.saveMotions(group);
    // Both bodies' centres move by (4, 2, 0) from 1 to 2: frame 1 is moved
    // onto frame 2, in x only.
    root.matchTreePositions(group, 1, 1, 1, 2, xOnly, nullptr, nullptr);
    EXPECT_TRUE(rootMotion == rootBefore);
    EXPECT_TRUE(childMotion == childBefore);
    ASSERT_NE(group.motion, nullptr);
    ASSERT_EQ(group.children.count(), 1);
    expectPoint(baseAt(*group.motion, 1), KtPoint(4, 0, 0), "root moved");
    expectPoint(baseAt(*group.motion, 2), KtPoint(4, 2, 0), "root kept");
    expectPoint(baseAt(*group.children[0]->motion, 1), KtPoint(4, 0, 0), "child moved");

    // With a body of the child: its origin at frame 2 less its origin at 1.
    KaMotionGroup byBody;
    root.saveMotions(byBody);
    root.matchTreePositions(byBody, 2, 2, 2, 1, nullptr, &child, arm.model.getBody(1));
    // With a null mask all axes count, so frame 2 moves by (-4, -2, 0), from (4, 2, 0) to the
    // origin.
    expectPoint(baseAt(*byBody.motion, 2), KtPoint(0, 0, 0), "back to the start");
    EXPECT_TRUE(rootMotion == rootBefore);
}

} // namespace
