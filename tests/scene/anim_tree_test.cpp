// The animation tree and its attachments, per-body display state, posed
// body matrices, and teardown in any order.

#include "anim_fixture_helpers.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_light.h"
#include "bodydraw/slider_group.h"
#include "motion/pose.h"
#include "scene/anim.h"
#include "scene/anim_draw.h"
#include "scene/anim_matrices.h"
#include "scene/visibility_groups.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

class Marker : public KagDrawable {
public:
    void draw(bool) override { }
};

std::vector<KagAnim*> childrenOf(const KagAnim& a) { return a.children; }

void expectNear(const KtCoordSystem& a, const KtCoordSystem& b)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], 1e-5) << "element " << i;
}

TEST(AnimTree, ChildrenInsertedRemovedAndMoved)
{
    ArmFixture arm;
    KagAnim parent(&arm.model, &arm.mapping, &arm.motion, nullptr);
    KagAnim a, b, c;
    parent.addChild(&a);
    parent.addChild(&b);
    struct Case {
        int position;
        std::vector<KagAnim*> order;
    } cases[] = {{0, {&c, &a, &b}}, {2, {&a, &b, &c}}, {-1, {&a, &b, &c}}, {1, {&a, &c, &b}}};
    for (const Case& k : cases) {
        parent.insertChild(&c, k.position);
        EXPECT_EQ(childrenOf(parent), k.order) << k.position;
        EXPECT_EQ(c.parent, &parent);
        EXPECT_TRUE(parent.hasDrawable(&c));
        parent.removeChild(&c);
        EXPECT_EQ(c.parent, nullptr);
        EXPECT_EQ(c.anim, nullptr);
        EXPECT_FALSE(parent.hasDrawable(&c));
    }
    EXPECT_EQ(c.indexInParent(), -1);
    EXPECT_EQ(b.indexInParent(), 1);

    // Hung on body 3, the child is a body drawable of it.
    parent.setFrame(7);
    c.frameOffset = 2;
    parent.addChildToBody(3, &c);
    EXPECT_EQ(c.bodyId, 3);
    EXPECT_EQ(c.anim, &parent);
    EXPECT_EQ(c.parentBody, arm.model.getBody(3));
    EXPECT_EQ(c.attachedBody(), arm.model.getBody(3));
    EXPECT_TRUE(parent.hasBodyDrawable(3, &c));
    EXPECT_EQ(parent.countBodyChildren(), 1);
    EXPECT_TRUE(parent.hasChildOnBody());
    EXPECT_EQ(c.currentFrame, 5);

    // Moved onto body 2 of another node: in one children vector and one
    // body list, its frame from the new parent.
    KagAnim other(&arm.model, &arm.mapping, &arm.motion, nullptr);
    other.setFrame(12);
    c.moveTo(&other, 2, -1);
    EXPECT_EQ(childrenOf(parent), (std::vector<KagAnim*> {&a, &b}));
    EXPECT_EQ(childrenOf(other), (std::vector<KagAnim*> {&c}));
    EXPECT_FALSE(parent.hasBodyDrawable(3, &c));
    EXPECT_EQ(parent.countBodyChildren(), 0);
    EXPECT_TRUE(other.hasBodyDrawable(2, &c));
    EXPECT_EQ(c.bodyId, 2);
    EXPECT_EQ(c.currentFrame, 10);

    // A body the model lacks takes nothing.
    KagAnim d;
    other.addChildToBody(99, &d);
    EXPECT_EQ(d.parent, nullptr);
    EXPECT_EQ(other.countChildren(false), 1);

    // Drawables that are not in a list are left alone.
    Marker m, stranger;
    parent.addBodyDrawable(2, &m);
    EXPECT_EQ(m.bodyId, 2);
    stranger.anim = &other;
    EXPECT_EQ(parent.removeDrawable(&stranger), nullptr);
    EXPECT_EQ(stranger.anim, &other);
    EXPECT_EQ(parent.removeBodyDrawable(3, &m), nullptr);
    EXPECT_EQ(parent.removeBodyDrawable(2, &m), &m);
    EXPECT_EQ(m.anim, nullptr);
    EXPECT_EQ(parent.removeBodyDrawable(42, &m), nullptr);
    parent.addBodyOverlayDrawable(-7, &m);
    EXPECT_EQ(m.anim, nullptr);
    other.removeChildFromBody(2, &c);
    parent.removeChild(&a);
    parent.removeChild(&b);
}

// Hanging a child that hangs elsewhere moves it: the old parent keeps no
// pointer to it, so destroying the child leaves nothing dangling. A node
// never hangs below itself.
// The node's model lights first, then each child's; a node without a model
// adds none.
TEST(AnimTree, LightsOfTheTreeInOrder)
{
    ArmFixture top, below;
    KagLight* lights[3] = {new KagLight, new KagLight, new KagLight};
    top.model.lights.append(lights[0]);
    top.model.lights.append(lights[1]);
    below.model.lights.append(lights[2]);
    KagAnim parent(&top.model, &top.mapping, &top.motion, nullptr);
    KagAnim empty, child(&below.model, &below.mapping, &below.motion, nullptr);
    parent.addChild(&empty);
    parent.addChild(&child);
    std::vector<KagLight*> seen;
    parent.forEachLightInTree([&seen](KagLight& l) { seen.push_back(&l); });
    EXPECT_EQ(seen, std::vector<KagLight*>(lights, lights + 3));
    seen.clear();
    child.forEachLightInTree([&seen](KagLight& l) { seen.push_back(&l); });
    EXPECT_EQ(seen, std::vector<KagLight*> {lights[2]});
    seen.clear();
    empty.forEachLightInTree([&seen](KagLight& l) { seen.push_back(&l); });
    EXPECT_TRUE(seen.empty());
    parent.removeChild(&empty);
    parent.removeChild(&child);
}

// The hooks do nothing in a node and are there for derived ones.
TEST(AnimTree, HooksAreLeftToDerivedNodes)
{
    struct Counting : KagAnim {
        void extensionHook3() override { ++calls; }
        bool extensionQuery() const override { return true; }
        int calls = 0;
    } derived;
    KagAnim plain;
    KagAnim* nodes[2] = {&plain, &derived};
    for (KagAnim* n : nodes) {
        n->extensionHook1();
        n->extensionHook2();
        n->extensionHook3();
        n->extensionHook4();
    }
    EXPECT_FALSE(plain.extensionQuery());
    EXPECT_TRUE(static_cast<KagAnim&>(derived).extensionQuery());
    EXPECT_EQ(derived.calls, 1);
    EXPECT_EQ(plain.children.size(), 0u);
}

TEST(AnimTree, HangingAChildThatHasAParentMovesIt)
{
    ArmFixture arm;
    KagAnim first(&arm.model, &arm.mapping, &arm.motion, nullptr);
    KagAnim second(&arm.model, &arm.mapping, &arm.motion, nullptr);
    KagAnim a;
    second.addChild(&a);
    auto c = std::make_unique<KagAnim>();
    first.addChildToBody(3, c.get());
    second.addChild(c.get());
    EXPECT_TRUE(childrenOf(first).empty());
    EXPECT_EQ(first.countBodyChildren(), 0);
    EXPECT_FALSE(first.hasBodyDrawables());
    EXPECT_EQ(childrenOf(second), (std::vector<KagAnim*> {&a, c.get()}));
    EXPECT_TRUE(second.hasDrawable(c.get()));
    EXPECT_EQ(c->parent, &second);
    EXPECT_EQ(c->parentBody, nullptr);
    EXPECT_EQ(c->bodyId, -1);

    // Hung again on the same parent: moved to the new place, listed once.
    second.insertChild(c.get(), 0);
    EXPECT_EQ(childrenOf(second), (std::vector<KagAnim*> {c.get(), &a}));
    second.removeDrawable(c.get());
    EXPECT_FALSE(second.hasDrawable(c.get()));
    second.insertChild(c.get(), 0);

    // Below itself: refused, the tree unchanged.
    KagAnim grandchild;
    c->addChild(&grandchild);
    for (KagAnim* below : {c.get(), &grandchild}) {
        below->addChild(&second);
        below->addChildToBody(3, c.get());
    }
    c->addChild(c.get());
    EXPECT_EQ(second.parent, nullptr);
    EXPECT_EQ(c->parent, &second);
    EXPECT_EQ(childrenOf(*c), (std::vector<KagAnim*> {&grandchild}));

    c.reset();
    EXPECT_EQ(childrenOf(second), (std::vector<KagAnim*> {&a}));
    EXPECT_TRUE(childrenOf(first).empty());
    EXPECT_EQ(grandchild.parent, nullptr);
    second.removeChild(&a);
}

TEST(AnimTree, CommonAncestors)
{
    ArmFixture arm;
    KagAnim top, node(&arm.model, &arm.mapping, &arm.motion, nullptr), x, y, z;
    top.addChild(&node);
    node.addChildToBody(1, &x);
    node.addChildToBody(2, &y);
    node.addChildToBody(2, &z);
    KagAnimBody_t r;
    KagAnim::commonAncestor(r, &x, &y);
    EXPECT_EQ(r, (KagAnimBody_t {&node, nullptr}));
    KagAnim::commonAncestor(r, &y, &z);
    EXPECT_EQ(r, (KagAnimBody_t {&node, arm.model.getBody(2)}));
    r = KagAnimBody_t {};
    KagAnim::commonAncestor(r, &x, &x);
    EXPECT_EQ(r, (KagAnimBody_t {&x, nullptr}));
    KtArray<KagAnimBody_t> entries;
    entries.append(KagAnimBody_t {&y, nullptr});
    entries.append(KagAnimBody_t {&z, nullptr});
    entries.append(KagAnimBody_t {&top, nullptr});
    KagAnim::commonAncestorOfSet(r, entries);
    EXPECT_EQ(r, (KagAnimBody_t {&top, nullptr}));
    EXPECT_TRUE(z.hasAncestor(&top));
    EXPECT_FALSE(top.hasAncestor(&top));
    EXPECT_EQ(top.countChildren(true), 4);
    EXPECT_TRUE(top.containsBody(arm.model.getBody(3)));
}

TEST(AnimDisplayState, HideAndShowTransitions)
{
    KagAnim empty;
    empty.updateAllBodiesHidden();
    EXPECT_TRUE(empty.allBodiesHidden);

    ArmFixture arm;
    KagAnim a(&arm.model, &arm.mapping, &arm.motion, nullptr);
    ASSERT_EQ(a.bodyData.count(), 4); // the root body has a record too
    // Step -> whether every body is hidden afterwards.
    struct Step {
        void (*op)(KagAnim&);
        bool allHidden;
    } steps[] = {
        {[](KagAnim& n) { n.hideAllBodiesBut(2); }, false},
        {[](KagAnim& n) { n.hideBody(2); }, true},
        {[](KagAnim& n) { n.showBody(0); }, false},
        {[](KagAnim& n) { n.hideSubtree(0); }, true},
        {[](KagAnim& n) { n.showSubtree(3); }, false},
        {[](KagAnim& n) { n.hideChain(3); }, true}, // body 0 kept its mark
        {[](KagAnim& n) { n.hideBody(0); }, true},
        {[](KagAnim& n) { n.showBranch(3); }, false},
        {[](KagAnim& n) { n.hideBranch(3); }, true}, // the branch of body 1
        {[](KagAnim& n) { n.showAllBodies(false); }, false},
        {[](KagAnim& n) { n.hideAllBodies(false); }, true},
    };
    for (const Step& s : steps) {
        s.op(a);
        EXPECT_EQ(a.allBodiesHidden, s.allHidden) << &s - steps;
    }
    a.showAllBodies(false);
    a.hideChain(3);
    EXPECT_EQ(a.countHiddenBodies(), 3);
    EXPECT_FALSE(a.isBodyHidden(0));
    a.showAllBodies(false);
    a.hideSubtree(2);
    EXPECT_TRUE(a.isBodyHidden(2) && a.isBodyHidden(3) && !a.isBodyHidden(1));

    // Ids without a body, as motion frames may name them, change nothing.
    a.showAllBodies(false);
    for (int id : {-1, 4, 99, 1 << 30}) {
        a.hideBody(id);
        a.selectBody(id);
        a.makeCurrent(id);
        a.setShowAxes(id, true);
        a.hideSubtree(id);
        a.hideBranch(id);
        a.hideChain(id);
        a.markBodyHidden(id);
        EXPECT_EQ(a.bodyRecord(id), nullptr);
        EXPECT_FALSE(a.isBodyHidden(id));
        EXPECT_FALSE(a.bodyCastsShadows(id));
    }
    EXPECT_EQ(a.countHiddenBodies(), 0);
    EXPECT_EQ(a.countSelectedBodies(), 0);
    EXPECT_FALSE(a.allBodiesHidden);
}

TEST(AnimDisplayState, SelectionOverridesAndBodyIdChanges)
{
    ArmFixture arm;
    KagAnim a(&arm.model, &arm.mapping, &arm.motion, nullptr);
    a.selectBody(1);
    a.selectBody(3);
    a.selectBody(1);
    KagBody* last = nullptr;
    int64_t order = 0;
    a.lastSelectedBody(last, order);
    EXPECT_EQ(last, arm.model.getBody(1));
    a.makeCurrent(3);
    EXPECT_EQ(a.currentBody(), arm.model.getBody(3));
    a.setAllBodyAxes(true);
    EXPECT_FALSE(a.bodyRecord(0)->showAxes);
    EXPECT_EQ(a.countShowAxes(), 3);

    a.setWireframe(true, false);
    EXPECT_FALSE(a.bodyCastsShadows(2));
    KagAnimDrawAttributes o;
    o.flagsSet = true;
    a.setBodyOverrides(2, o, true);
    EXPECT_TRUE(a.bodyCastsShadows(2) && a.bodyCastsShadows(3));
    EXPECT_FALSE(a.bodyCastsShadows(1));

    // The collection stops at each match.
    KagAnimBodySet set;
    a.collectBodies(set, KagBodyFilter {}, false);
    EXPECT_EQ(set.bodyCount(), 1);
    EXPECT_TRUE(set.contains(&a, arm.model.getBody(1)));
    EXPECT_FALSE(set.add(&a, arm.model.getBody(1)));

    // A drawable on body 3 and the hidden mark follow the new id.
    Marker m;
    a.addBodyDrawable(3, &m);
    a.hideBody(3);
    a.changeBodyId(3, 9);
    EXPECT_EQ(m.bodyId, 9);
    EXPECT_TRUE(a.isBodyHidden(9));
    EXPECT_FALSE(a.isBodyHidden(3));
    EXPECT_TRUE(a.hasBodyDrawable(9, &m));
    // An id the model refuses leaves the records as they were.
    a.changeBodyId(9, 1);
    EXPECT_TRUE(a.isBodyHidden(9));
}

TEST(AnimVisibilityGroups, PairListsMotionRootsAndBranches)
{
    ArmFixture arm;
    KagAnim top, a(&arm.model, &arm.mapping, &arm.motion, nullptr);
    top.addChild(&a);
    KagBody* b1 = arm.model.getBody(1);
    KagBody* b2 = arm.model.getBody(2);
    KagBody* b3 = arm.model.getBody(3);

    // A node without model still collects its children's bodies; body 0
    // never appears.
    KtArray<KagAnimBody_t> all;
    KagCollectAnimBodies(all, &top, true);
    ASSERT_EQ(all.count(), 3);
    EXPECT_EQ(all[0], (KagAnimBody_t {&a, b1}));
    EXPECT_EQ(all[2], (KagAnimBody_t {&a, b3}));

    // Any order and duplicates give the same sorted expansion.
    KtArray<KagAnimBody_t> one, other, expanded, again;
    one.append(KagAnimBody_t {&a, b2});
    one.append(KagAnimBody_t {&a, b1});
    other.append(KagAnimBody_t {&a, b1});
    other.append(KagAnimBody_t {&a, b1});
    other.append(KagAnimBody_t {&a, b3});
    KagExpandToDescendants(expanded, one);
    KagExpandToDescendants(again, other);
    ASSERT_EQ(expanded.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(expanded[i], again[i]);

    KtList<KagAnim*> anims;
    KtList<KtDArray<KagBody*>*> groups;
    KagGroupBodiesByAnim(anims, groups, other);
    ASSERT_EQ(groups.count(), 1);
    KtDArray<KagBody*>* g = *static_cast<KtDArray<KagBody*>**>(groups[0]);
    EXPECT_EQ(g->count(), 3);
    delete g;

    // Body 1 is driven, so it is the motion root of the whole chain.
    EXPECT_EQ(a.countMotionRoots(), 1);
    EXPECT_EQ(a.motionRoot(b3), b1);
    EXPECT_EQ(a.motionRoot(arm.model.getBody(0)), nullptr);
    EXPECT_EQ(a.branchTop(b3), b1);
    a.selectBody(3);
    a.hideMotionRootsOfSelection();
    EXPECT_TRUE(a.isBodyHidden(1));
    EXPECT_FALSE(a.isBodyHidden(3));
    a.showAllBodies(false);
    a.selectBody(2);
    a.hideBelowSelectedBodies();
    EXPECT_TRUE(a.isBodyHidden(3));
    EXPECT_FALSE(a.isBodyHidden(2));

    // Without mapping the branch top is the child of body 0 above a body.
    KagAnim plain(&arm.model, nullptr, nullptr, nullptr);
    EXPECT_EQ(plain.branchTop(b3), b1);
    EXPECT_EQ(plain.countMotionRoots(), 0);
    KtList<KagBody*> driven;
    plain.drivenBodies(driven, false);
    EXPECT_EQ(driven.count(), 1);
    top.removeChild(&a);
}

TEST(AnimMatrices, PosedGlobalsAreTheBodyToRootMatrices)
{
    ArmFixture arm;
    KagAnim a(&arm.model, &arm.mapping, &arm.motion, nullptr);
    a.setMotion(&arm.motion);
    // A uniform scale on the middle body acts on its own coordinates first.
    arm.model.getBody(2)->scaleFactor = 2.0f;
    for (int n = 1; n <= 3; ++n) {
        a.setFrame(n);
        KaFrame* frame = a.currentMotionFrame(false);
        ASSERT_NE(frame, nullptr);
        a.poseBodies(arm.model.getBody(0), frame);
        for (int id = 1; id <= 3; ++id) {
            KagBody* b = arm.model.getBody(id);
            KtCoordSystem expected, viaMotion, now;
            KagBodyToRootMatrix(expected, frame, &arm.mapping, b);
            expectNear(b->globalMatrix, expected);
            KaComputeScaledGlobalCoordSystem(viaMotion, *frame, arm.mapping, *b);
            expectNear(viaMotion, expected);
            a.bodyToRootNow(now, b);
            expectNear(now, expected);
        }
    }
    // Frame 3 turns the arm a quarter turn: the tip's origin, 3 along the
    // doubled arm, is at (4, 6).
    KtPoint origin;
    bool ok = false;
    a.bodyOriginNow(origin, arm.model.getBody(3), ok);
    ASSERT_TRUE(ok);
    EXPECT_NEAR(origin.x, 4.0f, 1e-5);
    EXPECT_NEAR(origin.y, 6.0f, 1e-5);

    KtCoordSystem id;
    KagBodyToRootMatrix(id, a.currentMotionFrame(false), &arm.mapping, arm.model.getBody(0));
    expectNear(id, KtCoordSystem());

    // A child hung on body 3 is placed by its transform, then the body.
    KagAnim child;
    KtCoordSystem t;
    t.setTranslation(KtPoint(0, 1, 0));
    child.setTransform(t);
    a.addChildToBody(3, &child);
    KtCoordSystem placed, body3, expected;
    KagGetAnimMatrixRelativeTo(&a, placed, &child);
    a.bodyIdToRootNow(body3, 3);
    gMultiplyCoordSystems(expected, t, body3);
    expectNear(placed, expected);
    KagGetAnimMatrixRelativeTo(&a, placed, &a);
    expectNear(placed, KtCoordSystem());
    a.removeChildFromBody(3, &child);
}

TEST(AnimMatrices, AttachmentMatrixIsARotationOnly)
{
    ArmFixture arm;
    KagAnim a(&arm.model, &arm.mapping, &arm.motion, nullptr);
    a.setMotion(&arm.motion);
    arm.model.getBody(2)->scaleFactor = 2.0f;
    KtCoordSystem quarter, back;
    quarter.rotateZ(1.5707964f);
    back.setOrthogonalInverse(quarter);

    // Nothing attached and no reference body: the identity in every mode.
    Marker loose;
    for (int mode : {1, 2, 3}) {
        loose.attachMode = mode;
        KtCoordSystem m;
        loose.attachmentMatrix(m);
        expectNear(m, KtCoordSystem());
    }

    // Attached to its own reference body: mode 2 keeps the identity, mode
    // 1 takes out the body's motion rotation, but only in a frame that has
    // motion data.
    Marker self;
    a.addBodyDrawable(2, &self);
    self.setReferenceBody(arm.model.getBody(2));
    struct Case {
        int mode, frame;
        const KtCoordSystem* expected;
    } cases[] = {{2, 3, nullptr}, {1, 3, &back}, {1, 1, nullptr}, {1, 5, nullptr}};
    for (const Case& c : cases) {
        self.attachMode = c.mode;
        a.setFrame(c.frame);
        KtCoordSystem m;
        self.attachmentMatrix(m);
        expectNear(m, c.expected ? *c.expected : KtCoordSystem());
    }

    // The tip, turned and scaled with the arm, to the base: the turn alone
    // comes back, without translation or scale.
    a.setFrame(3);
    a.poseBodies(arm.model.getBody(0), a.currentMotionFrame(false));
    Marker tip;
    a.addBodyDrawable(3, &tip);
    tip.setReferenceBody(arm.model.getBody(1));
    KtCoordSystem m;
    tip.attachmentMatrix(m);
    expectNear(m, back);
    a.removeBodyDrawable(2, &self);
    a.removeBodyDrawable(3, &tip);
    EXPECT_EQ(tip.attachedBody(), nullptr);
}

TEST(AnimMatrices, SelectionCentresAndBoundsSkipNodesWithoutAFrame)
{
    ArmFixture arm;
    KagAnim top;
    KagAnim a(&arm.model, &arm.mapping, &arm.motion, nullptr), b(&arm.model, &arm.mapping, &arm.motion, nullptr);
    a.setMotion(&arm.motion);
    b.setMotion(&arm.motion);
    KtCoordSystem t;
    t.setTranslation(KtPoint(5, 0, 0));
    a.setTransform(t);
    b.frameOffset = 20;
    top.addChild(&a);
    top.addChild(&b);
    top.setFrame(2);
    KagBody* base = arm.model.getBody(1);
    KtArray<KagAnim*> nodes;
    KtArray<KagBody*> bodies;
    nodes.append(&a);
    nodes.append(&b);
    bodies.append(base);
    bodies.append(base);
    KtPoint c(-1, -1, -1);
    bool ok = false;
    top.selectionCentre(false, c, nodes, bodies, ok);
    ASSERT_TRUE(ok);
    EXPECT_NEAR(c.x, 7.0f, 1e-5); // base moved 2 by frame 2, the node 5
    top.selectionCentre(true, c, nodes, bodies, ok);
    EXPECT_NEAR(c.x, 7.5f, 1e-5);
    EXPECT_NEAR(c.y, 0.5f, 1e-5);

    KtArray<KagAnimBody_t> onlyB;
    onlyB.append(KagAnimBody_t {&b, base});
    KtArray<KagAnimBody_t> both(onlyB);
    both.append(KagAnimBody_t {&a, base});
    KtArray<KtPoint> box(8, KtPoint(9, 9, 9));
    EXPECT_FALSE(top.selectionBoundsAt(box, onlyB, 2));
    ASSERT_EQ(box.count(), 8);
    EXPECT_EQ(box[7].x, 9.0f);
    ASSERT_TRUE(top.selectionBoundsAt(box, both, 2));
    EXPECT_NEAR(box[0].x, 7.0f, 1e-5);
    EXPECT_NEAR(box[7].x, 8.0f, 1e-5);
    EXPECT_NEAR(box[7].y, 1.0f, 1e-5);
    top.removeChild(&a);
    top.removeChild(&b);
}

TEST(AnimMatrices, RestCentreIgnoresTheMotionAndComputesStaleBounds)
{
    ArmFixture arm;
    KagBody* tip = arm.model.getBody(3);
    tip->boundsValid = false;
    // The tip's unit square lies 7 along x at rest.
    KtPoint rest(-1, -1, -1);
    KagAnim::bodyCentreRest(rest, tip);
    EXPECT_TRUE(tip->boundsValid);
    EXPECT_NEAR(rest.x, 7.5f, 1e-5);
    EXPECT_NEAR(rest.y, 0.5f, 1e-5);
    EXPECT_NEAR(rest.z, 0.0f, 1e-5);

    // Frame 3 turns the arm; the rest centre stays, and is what the posed
    // forms give without a frame to pose.
    KagAnim a(&arm.model, &arm.mapping, &arm.motion, nullptr);
    a.setMotion(&arm.motion);
    a.setFrame(3);
    KtPoint now, at;
    bool ok = false;
    a.bodyCentreNow(now, tip, ok);
    ASSERT_TRUE(ok);
    EXPECT_GT(std::fabs(now.x - rest.x), 1.0f);
    a.bodyCentreAt(at, tip, 99);
    EXPECT_NEAR(at.x, rest.x, 1e-5);
    EXPECT_NEAR(at.y, rest.y, 1e-5);
    KagAnim still(&arm.model, nullptr, nullptr, nullptr);
    still.bodyCentreNow(now, tip, ok);
    ASSERT_TRUE(ok);
    EXPECT_NEAR(now.x, rest.x, 1e-5);
    EXPECT_NEAR(now.y, rest.y, 1e-5);
}

TEST(AnimMatrices, PlacementRoundTrip)
{
    KagAnim a;
    a.setPlacement(KtPoint(1, 2, 3), KtPoint(0.3f, -0.2f, 0.1f), KtPoint(2, 2, 2));
    KtPoint t, angles, s;
    a.getPlacement(t, angles, s);
    EXPECT_NEAR(t.y, 2.0f, 1e-6);
    EXPECT_NEAR(s.x, 2.0f, 1e-5);
    EXPECT_NEAR(angles.x, 0.3f, 1e-5);
    EXPECT_NEAR(angles.y, -0.2f, 1e-5);
    EXPECT_NEAR(angles.z, 0.1f, 1e-5);
}

TEST(AnimPose, MotionValuesOutsideTheFrameOrRangeAreHarmless)
{
    // Value, frame count -> texture frame from 0.
    struct Case {
        float value;
        int count, frame;
    } cases[] = {{1.0f, 4, 0}, {2.9f, 4, 1}, {4.0f, 4, 3}, {5.0f, 4, 3}, {-3.0f, 4, 0}, {NAN, 4, 0}, {INFINITY, 4, 3},
        {-INFINITY, 4, 0}, {3e38f, 4, 3}, {3e9f, INT_MAX, INT_MAX - 1}, {2.5f, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(KagTextureFrameIndex(c.value, c.count), c.frame) << c.value << " " << c.count;

    // A slider mapped to a variable the frames do not have takes 0; one
    // mapped to variable 2 takes its value.
    ArmFixture arm;
    KtArray<KtStr> names;
    names.append(KtStr("far"));
    names.append(KtStr("near"));
    arm.model.sliderGroups.append(new KagSliderGroup(KtStr("face"), names));
    KaBlendEffectMap group;
    group.sliderGroup = "face";
    group.sliders.push_back(KaSliderEntry {KtStr("far"), 99});
    group.sliders.push_back(KaSliderEntry {KtStr("near"), 2});
    arm.mapping.blendEffectMaps.push_back(group);
    KagAnim a(&arm.model, &arm.mapping, &arm.motion, nullptr);
    a.setModel(&arm.model);
    ASSERT_EQ(a.sliderMaps.count(), 1);
    KagSliderGroup* g = arm.model.sliderGroups[0];
    g->sliders[0].value = 7.0f;
    a.setMotion(&arm.motion);
    a.setFrame(3);
    a.applySliderValuesNow();
    EXPECT_EQ(g->sliders[0].value, 0.0f);
    EXPECT_FLOAT_EQ(g->sliders[1].value, 1.5707964f);
    a.applySliderValues(nullptr);
    EXPECT_EQ(g->sliders[1].value, 0.0f);
}

// Builds scene, animations and a child on a body the way the renderer does,
// then destroys them in the given order.
TEST(AnimTeardown, AnyOrderFreesEachNodeOnce)
{
    for (int parentsFirst = 0; parentsFirst < 2; ++parentsFirst) {
        ArmFixture arm;
        PropFixture prop;
        auto scene = std::make_unique<KagAnim>();
        auto walker = std::make_unique<KagAnim>(&arm.model, &arm.mapping, &arm.motion, nullptr);
        auto held = std::make_unique<KagAnim>(&prop.model, nullptr, nullptr, nullptr);
        auto camera = std::make_unique<KagAnim>();
        scene->addChild(walker.get());
        scene->addChild(camera.get());
        walker->addChildToBody(3, held.get());
        walker->hideBody(2);
        held->hideBody(1);
        scene->setFrame(2);
        walker->selectBody(1);
        // A copy has fresh records and hangs nowhere, so it may outlive
        // the tree.
        auto copy = std::make_unique<KagAnim>(*walker);
        EXPECT_EQ(copy->parent, nullptr);
        EXPECT_EQ(copy->bodyData.count(), 4);
        EXPECT_FALSE(copy->isBodyHidden(2));
        EXPECT_FALSE(copy->isBodySelected(1));
        EXPECT_EQ(copy->model(), &arm.model);
        if (parentsFirst) {
            scene.reset();
            EXPECT_EQ(walker->parent, nullptr);
            walker.reset();
            EXPECT_EQ(held->parent, nullptr);
        } else {
            camera.reset();
            held.reset();
            EXPECT_EQ(walker->countBodyChildren(), 0);
            walker.reset();
            EXPECT_EQ(scene->countChildren(false), 0);
            EXPECT_EQ(scene->drawables.count(), 0);
        }
    }
}

} // namespace
