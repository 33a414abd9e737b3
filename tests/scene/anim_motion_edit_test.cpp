// Motion edits through an animation node: key-frame fills, solving a
// body's pose over key frames, smoothing, splicing and undo snapshots.

#include "anim_edit_helpers.h"

#include "bodydraw/drawable_body.h"
#include "motion/motion_group.h"
#include "scene/anim_motion_edit.h"
#include "scene/anim_range_move.h"
#include "toolkit/interp_curve.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<int> idsOf(const KaMotion& m)
{
    std::vector<int> ids;
    for (int i = 0; i < m.frameCount(); ++i)
        ids.push_back(m.frame(i)->id);
    return ids;
}

std::vector<float> valuesOf(const KaMotion& m, int var)
{
    std::vector<float> v;
    for (int i = 0; i < m.frameCount(); ++i)
        v.push_back(m.frame(i)->values[var - 1].value);
    return v;
}

void expectValuesNear(const std::vector<float>& got, const std::vector<float>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4) << "frame " << i;
}

KaMotion linearMotion(int last)
{
    std::vector<BaseKey> keys;
    for (int id = 1; id <= last; ++id)
        keys.push_back({id, float(id), 0, 0});
    return MakeBaseMotion(keys);
}

class SquareCurve : public KtInterpCurve {
public:
    bool isEmpty() const override { return false; }
    float value(float t) const override { return t * t; }
    SquareCurve* clone() const override { return new SquareCurve; }
};

bool stopAt3(KagAnim*, KaMotion*, void*, int frame) { return frame != 3; }

TEST(AnimMotionEdit, InterpolateKeyFramesBlendsBetweenKeys)
{
    FreeArmFixture arm;
    KaMotion keys = MakeBaseMotion({{1, 0, 0, 0}, {5, 4, 8, 0}});
    KagAnim anim(&arm.model, &arm.mapping, nullptr, nullptr);
    anim.setMotion(&keys);
    struct Case {
        int from, to;
        std::vector<int> ids;
        std::vector<float> x;
    } cases[] = {
        // Weights 0.25, 0.5 and 0.75 between the keys.
        {1, 5, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}},
        // A `to` past the last key stops at it: nothing blends towards a
        // frame that is not there.
        {1, 9, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}},
        {5, 9, {1, 5}, {0, 4}},
        {3, 5, {1, 5}, {0, 4}},
    };
    for (const Case& c : cases) {
        KaMotion out;
        EXPECT_TRUE(anim.interpolateKeyFrames(c.from, c.to, out, nullptr, nullptr, nullptr)) << c.from << ".." << c.to;
        EXPECT_EQ(idsOf(out), c.ids) << c.from << ".." << c.to;
        expectValuesNear(valuesOf(out, 1), c.x);
    }
    KaMotion out;
    EXPECT_FALSE(anim.interpolateKeyFrames(1, 5, out, nullptr, stopAt3, nullptr));
    EXPECT_EQ(idsOf(out), (std::vector<int> {1, 2}));
    expectValuesNear(valuesOf(out, 2), {0, 2});
}

// A node made with its motion has no frame index until one is built: the
// fill refuses rather than reading a frame it cannot find.
TEST(AnimMotionEdit, InterpolateKeyFramesWithoutFrameIndexRefuses)
{
    FreeArmFixture arm;
    KaMotion keys = MakeBaseMotion({{1, 0, 0, 0}, {5, 4, 8, 0}});
    KagAnim anim(&arm.model, &arm.mapping, &keys, nullptr);
    ASSERT_EQ(anim.frameIndex.count(), 0);
    KaMotion out;
    EXPECT_FALSE(anim.interpolateKeyFrames(1, 5, out, nullptr, nullptr, nullptr));
    EXPECT_EQ(out.frameCount(), 0);
    anim.rebuildFrameIndex();
    EXPECT_TRUE(anim.interpolateKeyFrames(1, 5, out, nullptr, nullptr, nullptr));
    EXPECT_EQ(idsOf(out), (std::vector<int> {1, 2, 3, 4, 5}));
}

// Frames shifted below 1 are no keys: they are copied as they are, and the
// fill starts at the first key from 1 on, whatever `from` is.
TEST(AnimMotionEdit, InterpolateKeyFramesOverFrameIdsBelowOne)
{
    FreeArmFixture arm;
    KaMotion keys = MakeBaseMotion({{-3, 9, 0, 0}, {0, 7, 0, 0}, {2, 0, 0, 0}, {6, 4, 0, 0}});
    KagAnim anim(&arm.model, &arm.mapping, nullptr, nullptr);
    anim.setMotion(&keys);
    for (int from : {-10, 0, 1, 2}) {
        KaMotion out;
        EXPECT_TRUE(anim.interpolateKeyFrames(from, 6, out, nullptr, nullptr, nullptr)) << from;
        EXPECT_EQ(idsOf(out), (std::vector<int> {-3, 0, 2, 3, 4, 5, 6})) << from;
        expectValuesNear(valuesOf(out, 1), {9, 7, 0, 1, 2, 3, 4});
    }
}

// Every edit that walks the node's frames works or refuses on a node
// without frame index and on one whose frames were shifted below 1; the
// sanitizer build stops at any bad read, and each walk must end.
TEST(AnimMotionEdit, EditsOnUnindexedOrShiftedFramesAreHarmless)
{
    FreeArmFixture arm;
    KagBody* base = arm.model.getBody(1);
    ASSERT_NE(base, nullptr);
    KtCoordSystem shift;
    shift.setTranslation(KtPoint(1, 0, 0));
    const std::vector<std::pair<const char*, std::function<void(KagAnim&)>>> edits = {
        {"retime",
            [](KagAnim& a) {
                KaMotion out(*a.motion());
                a.retimeSpan(out, nullptr, false, -5, 8, nullptr, nullptr, nullptr);
            }},
        {"post-multiply", [&](KagAnim& a) { a.postMultiplyBody(base, shift, -5, 8, true); }},
        {"pre-multiply", [&](KagAnim& a) { a.preMultiplyBody(base, shift, INT_MIN, INT_MAX); }},
        {"pose delta", [&](KagAnim& a) { a.blendAllBodyDeltas(*a.motion(), -3, 6, 1, nullptr); }},
        {"point move", [&](KagAnim& a) { a.moveBodyPointTo(base, KtPoint(0, 0, 0), KtPoint(1, 1, 1), -5, 8); }},
        {"smooth",
            [](KagAnim& a) {
                KaMotion out;
                a.smoothAll(out, -5, 8, 2, nullptr, nullptr);
            }},
        {"splice within", [](KagAnim& a) { a.spliceWithin(-3, 2, 4, nullptr, nullptr, nullptr, nullptr); }},
        {"save and restore a frame",
            [](KagAnim& a) {
                KaMotionGroup g;
                a.saveFrame(g, 2);
                a.restoreFrame(g, 2, 2);
            }},
    };
    for (bool indexed : {false, true}) {
        for (const auto& e : edits) {
            SCOPED_TRACE(std::string(e.first) + (indexed ? ", shifted" : ", unindexed"));
            KaMotion keys = MakeBaseMotion({{-3, 9, 0, 0}, {0, 7, 0, 0}, {2, 0, 0, 0}, {6, 4, 0, 0}});
            KagAnim anim(&arm.model, &arm.mapping, &keys, nullptr);
            if (indexed)
                anim.rebuildFrameIndex();
            e.second(anim);
            EXPECT_EQ(keys.frame(0)->id, -3);
        }
    }
}

TEST(AnimMotionEdit, RetimeSpanReadsTheSpanThroughTheCurve)
{
    FreeArmNode node(linearMotion(5));
    KagAnim& anim = node.anim;
    KaMotion& motion = node.motion;
    FreeArmFixture& arm = node.arm;
    SquareCurve square;
    struct Case {
        const KtInterpCurve* curve;
        KagBody* body;
        std::vector<float> x;
    } cases[] = {
        {nullptr, nullptr, {1, 2, 3, 4, 5}},
        // Frame e shows the span at 1 + 4·((e-1)/4)².
        {&square, nullptr, {1, 1.25f, 2, 3.25f, 5}},
        {&square, arm.model.getBody(1), {1, 1.25f, 2, 3.25f, 5}},
        // The tip has no body map: nothing is re-timed for it.
        {&square, arm.model.getBody(3), {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        KaMotion out(motion);
        anim.retimeSpan(out, c.body, false, 1, 5, c.curve, nullptr, nullptr);
        expectValuesNear(valuesOf(out, 1), c.x);
    }
}

TEST(AnimMotionEdit, PostMultiplyMovesTheBodyInEveryKeyOfTheRange)
{
    FreeArmNode node(MakeBaseMotion({{1, 0, 0, 0}, {3, 1, 1, 1}, {6, 2, 2, 2}}));
    KagAnim& anim = node.anim;
    KaMotion& motion = node.motion;
    FreeArmFixture& arm = node.arm;
    KagBody* base = arm.model.getBody(1);
    KtCoordSystem shift;
    shift.setTranslation(KtPoint(1, 2, 3));
    EXPECT_TRUE(anim.postMultiplyBody(base, shift, 1, 3, true));
    expectValuesNear(valuesOf(motion, 1), {1, 2, 2});
    expectValuesNear(valuesOf(motion, 3), {3, 4, 2});
    // The base rests at the root, so a change in root space is the same.
    EXPECT_TRUE(anim.transformBodyInRoot(base, shift, 6, 6, true));
    expectValuesNear(valuesOf(motion, 2), {2, 3, 4});
    // A body without body map cannot be solved.
    EXPECT_FALSE(anim.solveBodyInFrame(arm.model.getBody(3), shift, 1, false));
}

TEST(AnimMotionEdit, SmoothingTooShortARangeChangesNothing)
{
    FreeArmNode node(MakeBaseMotion(
        {{1, 0, 0, 0}, {2, 5, 0, 0}, {3, 0, 0, 0}, {4, 5, 0, 0}, {5, 0, 0, 0}, {6, 5, 0, 0}, {7, 0, 0, 0}}));
    KagAnim& anim = node.anim;
    KaMotion& motion = node.motion;
    KaMotion out(motion);
    anim.smoothBodyMotion(out, motion, 1, 4, anim.bodyMapWrapper(1));
    EXPECT_TRUE(out == motion);
    // Over the whole range the zig-zag is damped at frames 3 to 5.
    anim.smoothBodyMotion(out, motion, 1, 7, anim.bodyMapWrapper(1));
    std::vector<float> x = valuesOf(out, 1);
    EXPECT_FLOAT_EQ(x[1], 5);
    EXPECT_GT(x[2], 0.5f);
    EXPECT_LT(x[3], 4.5f);
}

TEST(AnimMotionEdit, SpliceMotionBlendsIntoTheSecondMotion)
{
    FreeArmFixture arm;
    KaMotion a = MakeBaseMotion({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}});
    KaMotion b = MakeBaseMotion({{1, 8, 0, 0}, {2, 8, 0, 0}, {3, 9, 0, 0}, {5, 10, 0, 0}});
    struct Case {
        int aEnd, blendEnd, bStart;
        std::vector<int> ids;
        std::vector<float> x;
    } cases[] = {
        // 3 is half way from a to b's frame 2; b's 3 and 5 follow at 4, 6.
        {2, 4, 1, {1, 2, 3, 4, 6}, {0, 0, 4, 9, 10}},
        // No frame of a after the end: b follows the last frame written
        // instead of being numbered from -1.
        {4, 6, 1, {1, 2, 3, 4, 5, 6, 8}, {0, 0, 0, 0, 8, 9, 10}},
        // Nothing of b after its start: only a's head.
        {2, 4, 5, {1, 2}, {0, 0}},
    };
    for (const Case& c : cases) {
        KaMotion out;
        EXPECT_TRUE(KagAnim::spliceMotion(
            a, c.aEnd, c.blendEnd, b, c.bStart, arm.mapping, out, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(idsOf(out), c.ids) << c.aEnd;
        expectValuesNear(valuesOf(out, 1), c.x);
    }
}

TEST(AnimMotionEdit, SpliceWithinReachesChildrenThroughTheirOffsets)
{
    FreeArmTree tree(linearMotion(6), linearMotion(6), 1);
    KagAnim& root = tree.root;
    KaMotion& rootMotion = tree.rootMotion;
    KaMotion& childMotion = tree.childMotion;
    KtList<KagSpliceRecord> records;
    EXPECT_TRUE(root.spliceWithin(2, 4, 4, nullptr, nullptr, nullptr, &records));
    // Frame 3 is half way from 3 to 5; frame 6 follows at 4.
    EXPECT_EQ(idsOf(rootMotion), (std::vector<int> {1, 2, 3, 4}));
    expectValuesNear(valuesOf(rootMotion, 1), {1, 2, 4, 6});
    // The child splices at 1, 3, 3 of its own numbers.
    expectValuesNear(valuesOf(childMotion, 1), {1, 3, 5, 6});
    ASSERT_EQ(records.count(), 2);
    std::vector<int> spans;
    for (KagSpliceRecord& r : KtListRange<KagSpliceRecord>(records))
        spans.insert(spans.end(), {r.aFirst, r.aLast, r.bFirst, r.bLast});
    EXPECT_EQ(spans, (std::vector<int> {2, 4, 4, 6, 1, 3, 3, 5}));
    EXPECT_NE(root.exactFrame(4), nullptr);
    EXPECT_EQ(root.exactFrame(5), nullptr);
}

TEST(AnimMotionEdit, SpliceTreeGivesTheTargetTheSplicedMotion)
{
    FreeArmNode a(linearMotion(6));
    FreeArmNode b(MakeBaseMotion({{1, 11, 0, 0}, {2, 12, 0, 0}, {3, 13, 0, 0}, {4, 14, 0, 0}}));
    FreeArmNode target(linearMotion(1));
    const KaMotion before(a.motion);
    KtList<KagSpliceRecord> records;
    EXPECT_TRUE(a.anim.spliceTree(&target.anim, 2, 3, &b.anim, 1, nullptr, nullptr, nullptr, &records));
    EXPECT_TRUE(a.motion == before);
    // 3 is half way from A's 3 to B's 2; B's 3 and 4 follow.
    EXPECT_EQ(idsOf(target.motion), (std::vector<int> {1, 2, 3, 4, 5}));
    expectValuesNear(valuesOf(target.motion, 1), {1, 2, 7.5f, 13, 14});
    EXPECT_NE(target.anim.exactFrame(5), nullptr);
    ASSERT_EQ(records.count(), 1);
    for (KagSpliceRecord& r : KtListRange<KagSpliceRecord>(records)) {
        EXPECT_EQ(std::vector<int>({r.aFirst, r.aLast, r.bFirst, r.bLast}), std::vector<int>({2, 4, 1, 3}));
        EXPECT_EQ(r.target, &target.anim);
    }
    // B too short for the span: nothing happens.
    EXPECT_TRUE(a.anim.spliceTree(&target.anim, 2, 5, &b.anim, 1, nullptr, nullptr, nullptr, &records));
    EXPECT_EQ(records.count(), 1);
}

TEST(AnimMotionEdit, CopyingPosesRelativeToTheMotionItselfKeepsIt)
{
    FreeArmNode node(MakeBaseMotion({{1, 0, 0, 0}, {2, 1, 2, 3}, {3, 2, 4, 6}, {4, 3, 6, 9}}));
    const KaMotion before(node.motion);
    KtDArray<int> keys;
    keys.append(1);
    keys.append(4);
    KtDArray<KagBody*> bodies;
    bodies.append(node.arm.model.getBody(1));
    node.anim.copyBodiesPose(keys, bodies, before, 1);
    for (int var : {1, 2, 3})
        expectValuesNear(valuesOf(node.motion, var), valuesOf(before, var));
}

TEST(AnimMotionEdit, MatchedSpliceMeetsThePositionAndKeepsTheTree)
{
    FreeArmNode node(linearMotion(6));
    KagAnim& anim = node.anim;
    KaMotion& motion = node.motion;
    const KaMotion before(motion);
    KaMotionGroup result;
    EXPECT_TRUE(
        KagSpliceWithinMatched(anim, result, 2, 4, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(motion == before);
    ASSERT_NE(result.motion, nullptr);
    // Frames from 4 on were moved back by 2 before the splice, so the
    // spliced motion goes on from where it was at frame 2.
    expectValuesNear(valuesOf(*result.motion, 1), {1, 2, 3, 4});
}

TEST(AnimMotionEdit, PoseDeltaOfEqualPosesChangesNothing)
{
    FreeArmNode node(linearMotion(5));
    KagAnim& anim = node.anim;
    KaMotion& motion = node.motion;
    const KaMotion before(motion);
    anim.blendAllBodyDeltas(before, 1, 5, 1, nullptr);
    EXPECT_TRUE(motion == before);
    // A source moved by 2 at the end: the frames between take a growing
    // share of the move, the ends stay.
    KaMotion src(motion);
    src.findFrame(5)->values[0].value = 3;
    anim.blendBodyDelta(src, 1, 5, anim.bodyMapWrapper(1), 1, nullptr);
    expectValuesNear(valuesOf(motion, 1), {1, 2.5f, 4, 5.5f, 5});
}

TEST(AnimMotionEdit, SavedMotionsOfASubtreeComeBack)
{
    FreeArmTree tree(MakeBaseMotion({{1, 0, 0, 0}, {2, 1, 0, 0}}), MakeBaseMotion({{1, 5, 5, 5}, {4, 6, 6, 6}}), 1);
    KagAnim& root = tree.root;
    KaMotion& rootMotion = tree.rootMotion;
    KaMotion& childMotion = tree.childMotion;
    const KaMotion rootBefore(rootMotion), childBefore(childMotion);

    KaMotionGroup saved;
    root.saveMotions(saved);
    ASSERT_EQ(saved.children.count(), 1);
    rootMotion.frame(0)->values[0].value = 9;
    childMotion.frame(1)->values[2].value = 9;
    root.restoreMotions(saved);
    EXPECT_TRUE(rootMotion == rootBefore);
    EXPECT_TRUE(childMotion == childBefore);

    // One frame: root number 2 is the child's 1; the child has no frame at
    // the root's 3 and keeps what it has there.
    KaMotionGroup frame2;
    root.saveFrame(frame2, 2);
    EXPECT_TRUE(root.frameUnchanged(frame2, 2, 2));
    rootMotion.frame(1)->values[0].value = 7;
    childMotion.frame(0)->values[0].value = 7;
    EXPECT_FALSE(root.frameUnchanged(frame2, 2, 2));
    root.restoreFrame(frame2, 2, 2);
    EXPECT_TRUE(rootMotion == rootBefore);
    EXPECT_TRUE(childMotion == childBefore);
    KaMotionGroup frame3;
    root.saveFrame(frame3, 3);
    EXPECT_EQ(frame3.motion, nullptr);
    ASSERT_EQ(frame3.children.count(), 1);
    EXPECT_EQ(frame3.children[0]->motion, nullptr);
    root.restoreFrame(frame3, 3, 3);
    EXPECT_TRUE(childMotion == childBefore);
}

} // namespace
