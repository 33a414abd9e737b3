/*
 * Tests picking through the GL selection buffer, and the path of bodies between two picks. A pick
 * runs in a fixed order on the global gKagPickState: reset, beginSelection, draw, endSelection,
 * then hitList to read the bodies found. That state outlives a test, so the tests that use it
 * reset it before they pick or add anything.
 */
#include "scene/picking.h"

#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "scene/anim.h"
#include "scene/display_state.h"
#include "tests/bodydraw/body_helpers.h"
#include "tests/bodydraw/draw_helpers.h"
#include "tests/graphics/gl_test_helpers.h"

#include <GL/gl.h>

#include <string>

namespace {

// Squares::draw() installs this as the preDraw hook, so that a body draws its elements with no
// KagAnim to set that up.
bool drawEverything(KagBody* body, const KagBodyDrawContext&, KtCoordSystem&, void*)
{
    body->drawElements = true;
    return false;
}

// Two overlapping squares seen from +z: body 2 at z = 1 lies in front of
// body 1 at z = 0; body 3 lies off to the side.
struct Squares {
    Squares()
    {
        root.setId(0);
        KagBody* bodies[] = {&back, &front, &side};
        for (int i = 0; i < 3; ++i) {
            bodies[i]->setId(i + 1);
            root.addChild(bodies[i]);
        }
        addSquare(back, -3, -3, 1, 1, 0);
        addSquare(front, -1, -1, 3, 3, 1);
        addSquare(side, 4, 4, 5, 5, 0.5f);
        for (KagBody* b : {&root, &back, &front, &side}) {
            b->computeVertexNormals();
            b->computeBounds();
        }
        root.updateTransparencyLists();
    }
    void draw()
    {
        KagBodyDrawContext ctx;
        ctx.preDraw = drawEverything;
        root.drawTree(ctx, true);
    }
    // Members are destroyed in reverse order, so the children go before the root that lists them.
    KagBody root, back, front, side;
};

using PickGL = GLTest;

// Window pixels of a point of the [-5, 5] square view of the 640 x 480 buffer.
float windowX(float x) { return (x + 5) / 10 * 640; }
// Counted from the bottom, as in GL: y = -2.5 gives 2.5 / 10 * 480 = 120.
float windowY(float y) { return (y + 5) / 10 * 480; }

TEST_F(PickGL, SelectionBufferNamesBodiesNearestFirst)
{
    Squares scene;
    setOrthoView(-5, 5, -5, 5);
    gKagPickState.setWindowSize(3, 3);
    gKagPickState.reset();
    EXPECT_FALSE(KagPickInProgress());
    gKagPickState.beginSelection(windowX(0), windowY(0)); // where both squares lie
    EXPECT_TRUE(KagPickInProgress());
    scene.draw();
    gKagPickState.endSelection();
    EXPECT_FALSE(KagPickInProgress());
    KtDArray<KagPickAnimBody> hits;
    gKagPickState.hitList(hits);
    ASSERT_EQ(hits.count(), 2);
    // The order of hitList() is not relied on, so the two hits are sorted by depth here.
    KagPickAnimBody first = hits[0].depth < hits[1].depth ? hits[0] : hits[1];
    KagPickAnimBody second = hits[0].depth < hits[1].depth ? hits[1] : hits[0];
    EXPECT_EQ(first.body, &scene.front);
    EXPECT_EQ(second.body, &scene.back);
    EXPECT_GT(first.depth, 0.0f);
    EXPECT_LT(second.depth, 1.0f);

    // Only the back square lies here.
    gKagPickState.reset();
    gKagPickState.beginSelection(windowX(-2.5f), windowY(-2.5f));
    scene.draw();
    gKagPickState.endSelection();
    // The list still holds the two earlier hits; a count of 1 shows that hitList() replaces its
    // contents.
    gKagPickState.hitList(hits);
    ASSERT_EQ(hits.count(), 1);
    EXPECT_EQ(hits[0].body, &scene.back);
}

TEST_F(PickGL, NamesOutsideTheHitTableAreIgnored)
{
    setOrthoView(-5, 5, -5, 5);
    gKagPickState.reset();
    gKagPickState.beginSelection(windowX(0), windowY(0));
    // Geometry outside any body, and under names no body was given.
    for (unsigned name : {0xFFFFFFFFu, 7u, 250u, 0x7FFFFFFFu}) {
        // After a reset the table has 250 entries, none in use: 7 is inside it but has no body,
        // 250 is the first index past it, and 0xFFFFFFFF would be -1 as a signed index.
        glLoadName(name);
        glRectf(-1, -1, 1, 1);
    }
    gKagPickState.endSelection();
    EXPECT_EQ(gKagPickState.hitCount, 0);
    KtDArray<KagPickAnimBody> hits;
    gKagPickState.hitList(hits);
    EXPECT_EQ(hits.count(), 0);
}

TEST_F(PickGL, OverflowingBufferGivesNoHits)
{
    Squares scene;
    setOrthoView(-5, 5, -5, 5);
    int size = gKagSelectBufferSize;
    // A record takes the name count, two depths and the names, so two squares need at least 8
    // values. On overflow even the record that fits is dropped. The size is a global, set before
    // the selection begins and restored once it has ended.
    gKagSelectBufferSize = 5; // room for one record of one name only
    gKagPickState.reset();
    gKagPickState.beginSelection(windowX(0), windowY(0));
    scene.draw();
    gKagPickState.endSelection();
    gKagSelectBufferSize = size;
    KtDArray<KagPickAnimBody> hits;
    gKagPickState.hitList(hits);
    EXPECT_EQ(hits.count(), 0);
}

TEST(PickState, ListGrowsAndResets)
{
    KagBody body;
    gKagPickState.reset();
    for (int i = 0; i < 260; ++i)
        EXPECT_EQ(gKagPickState.addBody(&body), unsigned(i));
    // The table starts at 250 entries and has grown by 25 to take the 260 bodies.
    EXPECT_EQ(gKagPickState.pickList.count(), 275);
    EXPECT_EQ(gKagPickState.pickList[259].body, &body);
    // This also drops the pointers to the local body, which would otherwise outlive it.
    gKagPickState.reset();
    EXPECT_EQ(gKagPickState.pickList.count(), 250);
    EXPECT_EQ(gKagPickState.pickList[10].body, nullptr);
    EXPECT_EQ(gKagPickState.used, 0);
}

} // namespace

namespace {

// root 0 → a 1 → b 2 → c 3, and d 4 under a; e 5 under the root.
TEST(PickPath, UpToTheCommonAncestorAndDown)
{
    KagBody bodies[6];
    for (int i = 0; i < 6; ++i)
        bodies[i].setId(i);
    bodies[0].addChild(&bodies[1]);
    bodies[1].addChild(&bodies[2]);
    bodies[2].addChild(&bodies[3]);
    bodies[1].addChild(&bodies[4]);
    bodies[0].addChild(&bodies[5]);
    KagAnim one, two;
    auto path = [&](KagAnim* a, int from, KagAnim* b, int to) {
        KtDArray<KagAnimBody_t> out;
        KagCollectPickPath(out, a, &bodies[from], b, &bodies[to]);
        std::string text;
        for (int i = 0; i < out.count(); ++i)
            text += (out[i].anim == &one ? "1:" : "2:") + std::to_string(out[i].body->id()) + " ";
        return text;
    };
    EXPECT_EQ(path(&one, 2, &one, 2), "1:2 ");
    EXPECT_EQ(path(&one, 1, &one, 3), "1:1 1:2 1:3 ");
    EXPECT_EQ(path(&one, 3, &one, 1), "1:3 1:2 1:1 ");
    EXPECT_EQ(path(&one, 3, &one, 4), "1:3 1:2 1:1 1:4 ");
    EXPECT_EQ(path(&one, 4, &one, 5), "1:4 1:1 1:5 "); // no common body below the root
    // Across two animations the path climbs to the child of the root in the first and descends
    // from there in the second, so body 1 is listed for both.
    EXPECT_EQ(path(&one, 3, &two, 4), "1:3 1:2 1:1 2:1 2:4 ");
}

} // namespace
