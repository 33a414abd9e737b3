/*
 * Checks how the vertices of a body are reshaped by effects and sliders, and by scalings that are
 * applied and then undone. The tests build a small tree by hand, attach effects to vertices and
 * call rebuildEffectVertices(), which records the rest shape. Only then do they pose or scale the
 * body and compare positions and normals. That order matters, because a deformation starts from
 * the recorded rest values and not from where the vertex happens to be. The slider map test needs
 * no body, but it reads and clears the global message list.
 */
#include "bodydraw/body_deformation.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "motion/body_scaling.h"
#include "motion/mapping.h"
#include "tests/bodydraw/draw_helpers.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
// Vertices can be passed here directly, since a vertex is also a KtPoint. A failure is reported at
// these lines and not at the caller, so loops over tables need a SCOPED_TRACE to tell their cases
// apart.
void expectNear(const KtPoint& got, const KtPoint& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

KtCoordSystem translation(float x, float y, float z)
{
    KtCoordSystem m;
    m.setTranslation(KtPoint(x, y, z));
    return m;
}

// Root (0) with two children: the posed body 1 and body 2, which owns the
// one deformed vertex at (1, 0, 0) with normal (0, 0, 1).
struct Tree {
    Tree()
    {
        root.setId(0);
        other.setId(1);
        body.setId(2);
        root.addChild(&other);
        root.addChild(&body);
        // The rest matrices and the current ones are set up from the same unmoved tree, so an
        // offset between them comes only from a move that the test makes itself. In the loop below
        // the parent goes before its children.
        root.updateRestGlobalMatrices();
        for (KagBody* b : {&root, &other, &body})
            b->updateGlobalMatrix(KtCoordSystem());
        v = vertexAt(1, 0, 0);
        v->normal = KtPoint(0, 0, 1);
        body.vertices.append(v);
    }
    KagBody root, other, body;
    KagVertex* v;
};
} // namespace

// Runs each list of effects on a tree of its own and compares the vertex with the sum of the rest
// position and what each effect adds. The vertex rests at (1, 0, 0).
TEST(BodyDeformation, EffectsAddUpInTheirOrder)
{
    KtArray<KtStr> names(1, KtStr("smile"));
    KagSliderGroup group(KtStr("face"), names);
    // With the slider at 0.5 the blend offset (0, 2, 0) counts half, which takes the vertex from
    // (1, 0, 0) to (1, 1, 0).
    group.sliders[0].value = 0.5f;
    auto blend = [&group]() {
        auto* e = new KagVertexBlendEffect;
        e->offset = KtPoint(0, 2, 0);
        e->sliderGroup = &group;
        e->sliderIndex = 0;
        return e;
    };
    // Has an offset but no slider group to weigh it, and is expected to leave the vertex where it
    // rests.
    auto noSlider = []() {
        auto* e = new KagVertexBlendEffect;
        e->offset = KtPoint(0, 2, 0);
        return e;
    };
    struct Case {
        const char* name;
        // Holds functions that make effects instead of the effects themselves, so each case hands
        // new ones to its own vertex.
        std::vector<std::function<Kag_VertexEffect*()>> effects;
        bool posed;
        KtPoint position;
        KtPoint normal;
    };
    const KtCoordSystem pose = translation(1, 0, 0);
    // Flex moves the vertex by its weight towards where the inverse pose puts it: weight 1 takes
    // (1, 0, 0) to (0, 0, 0), weight 0.5 stops at (0.5, 0, 0). Flex2 follows the named body
    // instead, so with body 1 raised by 5 a weight of 0.5 adds 2.5 in y, with or without a pose.
    // In the combined case blend adds (0, 1, 0) and flex (-1, 0, 0), which gives (0, 1, 0).
    const Case cases[] = {
        {"blend at 0.5 of (0, 2, 0)", {blend}, true, {1, 1, 0}, {0, 0, 1}},
        {"blend without slider", {noSlider}, true, {1, 0, 0}, {0, 0, 1}},
        {"flex 1 against a translation", {[] { return new KagVertexFlexEffect(1.0f); }}, true, {0, 0, 0}, {0, 0, 1}},
        {"flex 0.5", {[] { return new KagVertexFlexEffect(0.5f); }}, true, {0.5f, 0, 0}, {0, 0, 1}},
        {"flex without pose", {[] { return new KagVertexFlexEffect(1.0f); }}, false, {1, 0, 0}, {0, 0, 1}},
        {"blend then flex from the rest values", {blend, [] { return new KagVertexFlexEffect(1.0f); }}, true, {0, 1, 0},
            {0, 0, 1}},
        {"flex2 0.5 towards body 1", {[] { return new KagVertexFlex2Effect(0.5f, 1); }}, true, {1, 2.5f, 0}, {0, 0, 1}},
        {"flex2 without pose still applies", {[] { return new KagVertexFlex2Effect(1.0f, 1); }}, false, {1, 5, 0},
            {0, 0, 1}},
        {"flex2 to a missing body", {[] { return new KagVertexFlex2Effect(1.0f, 9); }}, true, {1, 0, 0}, {0, 0, 1}},
        {"morph is kept, not applied", {[] { return new KagVertexMorphL1V2Effect; }}, true, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        for (const auto& make : c.effects)
            t.v->addEffect(make());
        // Has to come after the effects are attached and before the first deformation, as it
        // collects the vertices that have effects and their rest values.
        t.body.rebuildEffectVertices();
        // Body 1 moves up by 5; body 2 stays where it rests.
        t.other.updateGlobalMatrix(translation(0, 5, 0));
        // Twice: each pose starts again from the rest shape.
        for (int i = 0; i < 2; ++i)
            t.body.deformAllVertices(c.posed ? &pose : nullptr);
        expectNear(*t.v, c.position);
        expectNear(t.v->normal, c.normal);
        // The bounds may stay marked valid only if the vertex is still at its rest position; once
        // it has moved, they must be recomputed.
        EXPECT_FALSE(t.body.boundsValid && *t.v != KtPoint(1, 0, 0));
    }
}

TEST(BodyDeformation, FlexTurnsTheNormalWithTheInversePose)
{
    Tree t;
    t.v->addEffect(new KagVertexFlexEffect(1.0f));
    t.body.rebuildEffectVertices();
    KtCoordSystem pose;
    pose.rotateX(float(M_PI / 2));
    t.body.deformAllVertices(&pose);
    KtPoint n;
    KtMatrix3 r;
    pose.getRotation(r);
    n = KtPoint(0, 0, 1);
    // For a rotation the transposed matrix is the inverse, so this is the normal that a flex of
    // weight 1 should give.
    n.transformTransposed(r);
    expectNear(t.v->normal, n);
}

TEST(BodyDeformation, FrozenBodyKeepsItsShape)
{
    Tree t;
    t.v->addEffect(new KagVertexFlexEffect(1.0f));
    t.body.rebuildEffectVertices();
    // Neither the rest value 1 nor the flexed value 0, so the checks can tell a body left alone
    // from one that was reset or deformed. After thawing, the result is 1 - 1 = 0, and the 7 plays
    // no part in it.
    t.v->x = 7;
    t.body.frozen = true;
    KtCoordSystem pose = translation(1, 0, 0);
    t.body.deformAllVertices(&pose);
    EXPECT_EQ(t.v->x, 7.0f); // not even the rest shape comes back
    t.body.frozen = false;
    t.body.deformAllVertices(&pose);
    EXPECT_EQ(t.v->x, 0.0f);
}

TEST(BodyDeformation, RestRecordsCoverOnlyVerticesWithEffects)
{
    KagBody body;
    KagVertex* plain = vertexAt(0, 0, 0);
    KagVertex* morphed = vertexAt(1, 0, 0);
    // A morph effect earns its vertex a rest record but moves nothing, so hasMovingVertices stays
    // false until the flex effect is added below.
    morphed->addEffect(new KagVertexMorphL1V2Effect);
    body.vertices.append(plain);
    body.vertices.append(morphed);
    body.rebuildEffectVertices();
    ASSERT_EQ(body.effectVertices.count(), 1);
    EXPECT_EQ(body.effectVertices[0].vertex, morphed);
    EXPECT_FALSE(body.hasMovingVertices);
    plain->addEffect(new KagVertexFlexEffect(0.5f));
    body.rebuildEffectVertices();
    // The second rebuild replaces the earlier records; had it appended to them, the count would be
    // 3.
    EXPECT_EQ(body.effectVertices.count(), 2);
    EXPECT_TRUE(body.hasMovingVertices);
}

TEST(BodyDeformation, SliderGroupMapKeepsTheSlidersThatExist)
{
    KtArray<KtStr> names(2);
    names[0] = "brow";
    names[1] = "smile";
    KagSliderGroup face(KtStr("face"), names);
    KtDArray<KagSliderGroup*> groups(1, &face);

    KaBlendEffectMap mapGroup;
    mapGroup.sliderGroup = "face";
    mapGroup.sliders.push_back({KtStr("smile"), 4});
    // The name contains printf conversions on purpose: it has to reach the message text unchanged,
    // which fails if it is ever used as a format string.
    mapGroup.sliders.push_back({KtStr("wink%s%n"), 5});
    // The message list is global and may already hold entries, so the test counts from here.
    int before = gMessageList.count();
    KagSliderGroupMap map;
    map.setUp(mapGroup, groups);
    EXPECT_EQ(map.group, &face);
    ASSERT_EQ(map.entries.count(), 1);
    EXPECT_EQ(map.entries[0].sliderIndex, 1);
    EXPECT_EQ(map.entries[0].sysvar, 4);
    ASSERT_EQ(gMessageList.count(), before + 1);
    // A missing slider is only reported and its entry dropped, while a missing group, tried below,
    // raises an error.
    EXPECT_FALSE(gMessageList.errorPending());
    EXPECT_STREQ(
        gMessageList.top()->text().c_str(), "The mapping specifies slider wink%s%n, which doesn't exist in the model.");

    mapGroup.sliderGroup = "hands";
    // The same map is set up again, so this also checks that the group and the entry from the
    // first call are gone.
    map.setUp(mapGroup, groups);
    EXPECT_EQ(map.group, nullptr);
    EXPECT_EQ(map.entries.count(), 0);
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();
}

namespace {
// Root 0 with body 1 at (2, 0, 0), its child 2 at (0, 1, 0) and body 1's
// sibling 3; bodies 1 and 2 have a vertex each.
struct ScaledTree {
    ScaledTree()
        : bodies(4, nullptr)
    {
        // The place in this array is the body's id, because the scaling looks up its child ids as
        // indices into bodies.
        KagBody* all[4] = {&root, &body, &child, &sibling};
        for (int id = 0; id < 4; ++id) {
            all[id]->setId(id);
            bodies[id] = all[id];
        }
        root.addChild(&body);
        root.addChild(&sibling);
        body.addChild(&child);
        body.localMatrix = body.drawMatrix = translation(2, 0, 0);
        child.localMatrix = child.drawMatrix = translation(0, 1, 0);
        // Needs the local matrices set above, since the rest matrices are built from them.
        root.updateRestGlobalMatrices();
        v = vertexAt(1, 1, 0);
        body.vertices.append(v);
        c = vertexAt(1, 0, 0);
        child.vertices.append(c);
        s.scale = KtPoint(2, 3, 1);
        s.originCorrection = KtPoint(5, 0, 0);
        // Of these ids only 2 is a child of the scaled body: 9 lies beyond the array, 3 is a
        // sibling and -1 is no index at all.
        for (int id : {2, 9, 3, -1})
            s.childBodies->append(id);
    }
    KagBody root, body, child, sibling;
    KtDArray<KagBody*> bodies;
    KagVertex* v;
    KagVertex* c;
    KaBodyScaling s;
};
} // namespace

// The body's shape is scaled in its own frame and its origin moves to the
// correction; its listed child stays on it; undoing brings all back.
TEST(BodyScaling, ApplyThenUndo)
{
    ScaledTree t;
    t.body.applyScaling(t.s, t.bodies);
    expectNear(*t.v, KtPoint(2, 3, 0));
    expectNear(t.body.localMatrix.translation(), KtPoint(5, 0, 0));
    expectNear(t.body.drawMatrix.translation(), KtPoint(5, 0, 0));
    // The old translation is kept because the correction overwrites it, and undoing has to put it
    // back.
    expectNear(t.body.savedTranslation, KtPoint(2, 0, 0));
    expectNear(t.body.restGlobalMatrix.translation(), KtPoint(5, 0, 0));
    // The child's origin (0, 1, 0) and its vertex (1, 1, 0) in the body's
    // frame are scaled with it.
    expectNear(t.child.localMatrix.translation(), KtPoint(0, 3, 0));
    // In the body's frame the vertex goes from (1, 1, 0) to (2, 3, 0); less the child's new origin
    // (0, 3, 0), that is (2, 0, 0).
    expectNear(*t.c, KtPoint(2, 0, 0));
    expectNear(t.child.restGlobalMatrix.translation(), KtPoint(5, 3, 0));
    // Ids beyond the array and bodies that are not children are passed over.
    expectNear(t.sibling.localMatrix.translation(), KtPoint(0, 0, 0));
    EXPECT_TRUE(t.body.boundsValid);

    t.body.undoScaling(t.s, t.bodies);
    expectNear(*t.v, KtPoint(1, 1, 0));
    expectNear(t.body.localMatrix.translation(), KtPoint(2, 0, 0));
    expectNear(t.body.restGlobalMatrix.translation(), KtPoint(2, 0, 0));
    expectNear(t.child.localMatrix.translation(), KtPoint(0, 1, 0));
    expectNear(*t.c, KtPoint(1, 0, 0));
}

TEST(BodyScaling, AxesOfTheScalingAndZeroFactors)
{
    {
        // Rows are the scaling axes: the first one is the body's y axis.
        ScaledTree t;
        KtMatrix3 r;
        // With (0, 1, 0) as the first row, the factor 2 in scale.x stretches along y and takes (1,
        // 1, 0) to (1, 2, 0).
        r.m[0] = 0, r.m[1] = 1, r.m[2] = 0;
        r.m[3] = -1, r.m[4] = 0, r.m[5] = 0;
        r.m[6] = 0, r.m[7] = 0, r.m[8] = 1;
        t.s.setRotation(r);
        t.s.scale = KtPoint(2, 1, 1);
        t.body.applyScaling(t.s, t.bodies);
        expectNear(*t.v, KtPoint(1, 2, 0));
    }
    {
        // A zero factor flattens; undoing it cannot divide by zero.
        ScaledTree t;
        t.s.scale = KtPoint(0, 1, 1);
        t.body.applyScaling(t.s, t.bodies);
        expectNear(*t.v, KtPoint(0, 1, 0));
        t.body.undoScaling(t.s, t.bodies);
        // The flattened x cannot be recovered, so it stays 0 after undoing.
        expectNear(*t.v, KtPoint(0, 1, 0));
        EXPECT_TRUE(std::isfinite(t.child.localMatrix.translation().y));
    }
}

// With the parent's scaling, flexed vertices go by their weights towards
// where the parent's scaling carries them; flex2 effects are reported and
// move nothing.
TEST(BodyScaling, ParentScalingMovesFlexedVertices)
{
    ScaledTree t;
    // Unit factors and a correction equal to the present translation make the body's own scaling
    // neutral, so what moves is due to the parent's.
    t.s.scale = KtPoint(1, 1, 1);
    t.s.originCorrection = KtPoint(2, 0, 0);
    t.s.childBodies->clear();
    // Assigns the position alone and leaves the rest of the vertex as it is.
    static_cast<KtPoint&>(*t.v) = KtPoint(1, 0, 0);
    t.v->addEffect(new KagVertexFlexEffect(1.0f));
    KagVertex* half = vertexAt(1, 0, 1);
    half->addEffect(new KagVertexFlexEffect(0.5f));
    KagVertex* plain = vertexAt(1, 1, 1);
    KagVertex* other = vertexAt(0, 1, 0);
    other->addEffect(new KagVertexFlex2Effect(1.0f, 3));
    for (KagVertex* x : {half, plain, other})
        t.body.vertices.append(x);
    t.body.rebuildEffectVertices();
    KaBodyScaling parent;
    parent.scale = KtPoint(3, 1, 1);

    testing::internal::CaptureStderr();
    t.body.applyScaling(t.s, parent, t.bodies);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Flex2 scaling not implemented!\n");
    // (1, 0, 0) lies at (3, 0, 0) in the parent, which its scaling takes
    // to (9, 0, 0): (7, 0, 0) in the body.
    expectNear(*t.v, KtPoint(7, 0, 0));
    // At full weight this vertex would reach (7, 0, 1); half the way from x = 1 to x = 7 is 4.
    expectNear(*half, KtPoint(4, 0, 1));
    expectNear(*plain, KtPoint(1, 1, 1));
    expectNear(*other, KtPoint(0, 1, 0));
    // The scaled shape is the rest shape now.
    t.body.deformAllVertices(nullptr);
    expectNear(*t.v, KtPoint(7, 0, 0));

    // Keeps what undoing prints out of the test's output; the text is not compared here.
    testing::internal::CaptureStderr();
    t.body.undoScaling(t.s, parent, t.bodies);
    testing::internal::GetCapturedStderr();
    expectNear(*t.v, KtPoint(1, 0, 0));
    expectNear(*plain, KtPoint(1, 1, 1));
}
