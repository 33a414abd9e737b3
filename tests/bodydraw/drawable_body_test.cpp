/*
 * Tests a body apart from building its geometry: bounds, the tree of parents and children,
 * matrices, the element array, the split into opaque and transparent elements, and the key sort.
 * Most bodies are local variables linked by hand. Bounds and lists are derived data, so the tests
 * also check which calls bring them up to date and which leave them stale.
 */
#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "tests/bodydraw/body_helpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <sstream>

namespace {
struct Bounds {
    float minX, maxX, minY, maxY, minZ, maxZ;
};

// Checks the flag too, because the numbers stay readable after the bounds have become invalid.
void expectBounds(const KagBody& b, const Bounds& want)
{
    EXPECT_TRUE(b.boundsValid);
    EXPECT_NEAR(b.minX, want.minX, 1e-4f);
    EXPECT_NEAR(b.maxX, want.maxX, 1e-4f);
    EXPECT_NEAR(b.minY, want.minY, 1e-4f);
    EXPECT_NEAR(b.maxY, want.maxY, 1e-4f);
    EXPECT_NEAR(b.minZ, want.minZ, 1e-4f);
    EXPECT_NEAR(b.maxZ, want.maxZ, 1e-4f);
}

// The caller owns the new material.
KagMaterial* transparentMaterial(float alpha)
{
    auto* m = new KagMaterial;
    m->setAlpha(alpha);
    return m;
}
} // namespace

TEST(DrawableBody, BoundsComeFromElementsThenBonesThenADefault)
{
    KagBody empty;
    empty.computeBounds();
    expectBounds(empty, {-1, 1, -1, 1, -1, 1});

    KagBody withBone;
    KagBone bone(KtPoint(0, 0, 0), KtPoint(0, 0, 10));
    bone.buildShape();
    withBone.addBone(bone);
    // The prism reaches 0.15 · sin 45° from the axis; the body adds 0.06.
    const float r = 0.15f * std::sqrt(0.5f) + 0.06f;
    // r is about 0.106 + 0.06 = 0.166. Along the axis only the margin is added, so z runs from
    // -0.06 to 10.06. Adding the bone has already updated the bounds; computeBounds() is not
    // called.
    expectBounds(withBone, {-r, r, -r, r, -0.06f, 10.06f});

    // Elements win over bones, which are then ignored.
    addSquare(withBone, 2, 3, 4, 5, 1);
    withBone.computeBounds();
    // Element bounds get no margin, so the flat square has equal z limits. The extent is the
    // longest side, 4 - 2 = 2; the largest coordinate is the 5 of maxY.
    expectBounds(withBone, {2, 4, 3, 5, 1, 1});
    EXPECT_FLOAT_EQ(withBone.largestExtent(), 2.0f);
    EXPECT_FLOAT_EQ(withBone.largestCoordinate(), 5.0f);

    KagBody head;
    head.setName("Head");
    head.setId(3);
    addPolygon(head, {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}});
    std::ostringstream out;
    head.printBounds(out);
    EXPECT_EQ(out.str(), "Head (3): 0 1, 0 1, 0 1\n");

    KagBody none;
    EXPECT_EQ(none.largestCoordinate(), 0.0f); // never computed
}

TEST(DrawableBody, DeformationInvalidatesTheBounds)
{
    KagBody body;
    KagPolygon* p = addSquare(body, 0, 0, 1, 1, 0);
    p->vertices[0]->addEffect(new KagVertexFlexEffect(1.0f));
    // Lists the corner that has the effect, ready for the deformation below.
    body.rebuildEffectVertices();
    body.computeBounds();
    KtCoordSystem pose;
    pose.setTranslation(KtPoint(2, 0, 0));
    body.deformAllVertices(&pose);
    EXPECT_FALSE(body.boundsValid);
    // Called for its side effect: asking for the extent computes invalid bounds again. The flexed
    // corner moved against the pose, from x = 0 to -2, while the other three stayed.
    body.largestExtent();
    expectBounds(body, {-2, 1, 0, 1, 0, 0});
}

TEST(DrawableBody, TreeQueries)
{
    KagBody root, a, b, c;
    root.setId(0);
    a.setId(1);
    b.setId(2);
    c.setId(3);
    // The tree is root with the children a and c, and b under a.
    root.addChild(&a);
    a.addChild(&b);
    root.addChild(&c);
    EXPECT_TRUE(b.isDescendantOf(&a));
    EXPECT_FALSE(a.isDescendantOf(&root)); // the root is never an ancestor
    EXPECT_FALSE(root.isDescendantOf(&a));
    EXPECT_FALSE(b.isDescendantOf(&b));
    EXPECT_TRUE(a.isAncestorOf(&b));
    EXPECT_EQ(root.findBody(2), &b);
    EXPECT_EQ(root.findBody(7), nullptr);
    EXPECT_EQ(b.parentId(), 1);
    EXPECT_EQ(KagFindCommonAncestor(&b, &c), &root);
    // Here a body counts as its own ancestor, unlike in isDescendantOf().
    EXPECT_EQ(KagFindCommonAncestor(&b, &a), &a);
    KagBody stranger;
    // Has the same id as root but stands in no common tree, so bodies must be compared by identity
    // and not by id.
    stranger.setId(0);
    EXPECT_EQ(KagFindCommonAncestor(&b, &stranger), nullptr);

    // The argument is an id and not a position: position 1 would be c, but a is the one that
    // leaves.
    root.removeChild(1);
    EXPECT_EQ(root.numChildren(), 1);
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(a.parentId(), -1);
}

TEST(DrawableBody, ScaleActsFirstInEveryGlobalMatrix)
{
    // Body 1 under the root: scale 2, rest translation (1, 0, 0), posed by
    // a quarter turn about z.
    KagBody root, body;
    root.setId(0);
    body.setId(1);
    root.addChild(&body);
    body.scaleFactor = 2.0f;
    body.localMatrix.setTranslation(KtPoint(1, 0, 0));
    body.drawMatrix = body.localMatrix;
    root.updateRestGlobalMatrices();
    // The root is placed first, with the identity, because the body's global matrix builds on its
    // parent's.
    root.updateGlobalMatrix(KtCoordSystem());
    KtCoordSystem pose;
    pose.rotateZ(float(M_PI / 2));
    body.updateGlobalMatrix(pose);

    // (1, 0, 0): scaled to (2, 0, 0), turned to (0, 2, 0), moved to (1, 2, 0).
    KtPoint p;
    body.globalMatrix.transformPoint(p, KtPoint(1, 0, 0));
    EXPECT_NEAR(p.x, 1, 1e-5f);
    EXPECT_NEAR(p.y, 2, 1e-5f);
    // The rest matrix leaves the pose out: (1, 0, 0) is scaled to (2, 0, 0) and moved to (3, 0,
    // 0).
    body.restGlobalMatrix.transformPoint(p, KtPoint(1, 0, 0));
    EXPECT_NEAR(p.x, 3, 1e-5f);
    KtCoordSystem toRoot;
    KagBody::getMatrixToRoot(&body, toRoot);
    // The two agree because the root adds no movement of its own.
    EXPECT_EQ(toRoot, body.restGlobalMatrix);
}

TEST(DrawableBody, ElementArrayGrowsBy500AndRemovalMovesTheLast)
{
    KagBody body;
    for (int i = 0; i < 500; ++i)
        addSquare(body, 0, 0, 1, 1, float(i));
    // elements.count() is the room in the array, while elementCount is the number in use. The
    // 501st square doubles the room to 1000, and the unused slots must be null.
    EXPECT_EQ(body.elements.count(), 500);
    addSquare(body, 0, 0, 1, 1, 500);
    EXPECT_EQ(body.elements.count(), 1000);
    EXPECT_EQ(body.elements[501], nullptr);
    EXPECT_EQ(body.elements[999], nullptr);

    KagBody small;
    Kag_BodyElement* a = addSquare(small, 0, 0, 1, 1, 0);
    Kag_BodyElement* b = addSquare(small, 0, 0, 1, 1, 1);
    Kag_BodyElement* c = addSquare(small, 0, 0, 1, 1, 2);
    // The last element c fills the gap, so removal does not keep the order, and the freed slot
    // becomes null.
    EXPECT_TRUE(small.removeElement(a));
    EXPECT_EQ(small.elementCount, 2);
    EXPECT_EQ(small.elements[0], c);
    EXPECT_EQ(small.elements[1], b);
    EXPECT_EQ(small.elements[2], nullptr);
}

TEST(DrawableBody, TransparencyListsFollowMaterialsAndOverrides)
{
    gKagUseVertexArrays = false; // no GL here
    std::unique_ptr<KagMaterial> opaque(new KagMaterial), clear(transparentMaterial(0.5f)),
        clearOverride(transparentMaterial(0.25f)), opaqueOverride(new KagMaterial);
    KagBody body;
    Kag_BodyElement* a = addSquare(body, 0, 0, 1, 1, 0, opaque.get());
    Kag_BodyElement* b = addSquare(body, 0, 0, 1, 1, 1, clear.get());
    // An element without a material counts as opaque.
    Kag_BodyElement* none = addSquare(body, 0, 0, 1, 1, 2, nullptr);
    body.refreshElementLists();
    ASSERT_EQ(body.transparentElements.count(), 1);
    EXPECT_EQ(body.transparentElements[0], b);
    ASSERT_EQ(body.opaqueElements.count(), 2);
    EXPECT_EQ(body.opaqueElements[0], a);
    EXPECT_EQ(body.opaqueElements[1], none);

    // An opaque body colour puts everything in the opaque list whatever
    // the materials say, a translucent one everything in the transparent list.
    body.setColor(int(0xff0000ffu));
    EXPECT_EQ(body.transparentElements.count(), 0);
    EXPECT_EQ(body.opaqueElements.count(), 3);
    body.setColor(0x800000ff);
    EXPECT_EQ(body.transparentElements.count(), 3);
    EXPECT_EQ(body.opaqueElements.count(), 0);
    body.clearColor();
    EXPECT_EQ(body.transparentElements.count(), 1);

    // A material set on the body decides for all three elements, including the one with an opaque
    // material of its own.
    body.setMaterial(clearOverride.get(), true, false);
    EXPECT_EQ(body.transparentElements.count(), 3);
    body.clearMaterial(true); // lists kept as they were
    EXPECT_EQ(body.transparentElements.count(), 3);
    body.setMaterial(opaqueOverride.get(), false, false);
    EXPECT_EQ(body.transparentElements.count(), 0);
    // With false the lists are rebuilt at once, and the elements' own materials decide again, so
    // only b is transparent.
    body.clearMaterial(false);
    EXPECT_EQ(body.transparentElements.count(), 1);
    gKagUseVertexArrays = true;
}

TEST(DrawableBody, SortByKeyWithTies)
{
    struct Case {
        std::vector<float> keys;
        int order;
    };
    // Order 0 sorts upwards and 1 downwards. The empty row calls the sort with the range 0 to -1,
    // which must do nothing.
    const Case cases[] = {
        {{3, 1, 2}, 0},
        {{-1, -5, -5, -2, -5, 0}, 0},
        {{2, 2, 2, 2}, 0},
        {{1, 4, 4, 0, 9, 4}, 1},
        {{}, 0},
    };
    for (const Case& c : cases) {
        int n = int(c.keys.size());
        KtArray<float> keys(n);
        KtArray<int> items(n);
        // Each item starts as the index of its key, so the original key can be looked up after
        // sorting.
        for (int i = 0; i < n; ++i)
            keys[i] = c.keys[size_t(i)], items[i] = i;
        KagSortByKey(keys, items, c.order, 0, n - 1);
        // Sorted, and each item still carries its own key.
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(keys[i], c.keys[size_t(items[i])]);
            if (i > 0) {
                EXPECT_TRUE(c.order == 0 ? keys[i - 1] <= keys[i] : keys[i - 1] >= keys[i]);
            }
        }
    }
    // The swaps decide ties: middle pivot first, so [a, b, c] at equal keys
    // becomes [b, a, c].
    KtArray<float> keys(3, 1.0f);
    KtArray<int> items(3);
    for (int i = 0; i < 3; ++i)
        items[i] = i;
    // The sort is not stable, so this pins its exact swaps; another way of partitioning could sort
    // correctly and still fail here.
    KagSortByKey(keys, items, 0, 0, 2);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[1], 0);
    EXPECT_EQ(items[2], 2);
}
