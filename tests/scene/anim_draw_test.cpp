// Drawing an animation tree under GL: the chain model posed by its motion
// through a frame offset, a prop hung on its tip, and a frame without
// motion data that draws only the root drawables.

#include "anim_fixture_helpers.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "graphics/gl_wrapper.h"
#include "model/material.h"
#include "scene/anim.h"
#include "scene/anim_draw.h"
#include "scene/picking.h"
#include "tests/bodydraw/draw_helpers.h"
#include "tests/graphics/gl_test_helpers.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kWhite = 0xffffff, kBlue = 0x0000ff, kYellow = 0xffff00;

// An unlit yellow unit square at (10, 6) that remembers the node being
// drawn around it.
class Square : public KagDrawable {
public:
    void draw(bool pushMatrix) override
    {
        (void)pushMatrix;
        ++draws;
        drawnIn = KagDrawnAnim();
        KagMaterial::endCurrent();
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 0);
        glBegin(GL_QUADS);
        glVertex2f(10, 6);
        glVertex2f(11, 6);
        glVertex2f(11, 7);
        glVertex2f(10, 7);
        glEnd();
    }
    int draws = 0;
    KagAnim* drawnIn = reinterpret_cast<KagAnim*>(1);
};

class Counter : public KagDrawable {
public:
    void draw(bool) override
    {
        ++draws;
        drawnIn = KagDrawnAnim();
    }
    int draws = 0;
    KagAnim* drawnIn = nullptr;
};

// The chain model under a scene root, filled the way the loader fills a
// node, with the prop hung 2 above the tip in the tip's axes. Destroyed
// in the renderer's order: children first, then the scene, then the data.
struct ArmTree {
    ArmTree()
    {
        walker.setModel(&arm.model);
        walker.setMapping(&arm.mapping);
        walker.setMotion(&arm.motion);
        held.setModel(&prop.model);
        KtCoordSystem up;
        up.setTranslation(KtPoint(0, 2, 0));
        held.setTransform(up);
        root.addChild(&walker);
        walker.addChildToBody(3, &held);
        root.compileDisplayLists(true);
    }
    ~ArmTree() { root.deleteDisplayLists(true); }
    ArmFixture arm;
    PropFixture prop;
    KagAnim root, walker, held;
};

class AnimDrawGL : public GLTest {
protected:
    void pass(KagAnim& root, void (KagAnim::*draw)(bool))
    {
        setOrthoView(-2, 14, -2, 10);
        (root.*draw)(true);
        pixels = readBack(0, 0, kWidth, kHeight);
    }
    // The view spans x -2..14 and y -2..10: 40 pixels per unit.
    void render(KagAnim& root, int frame)
    {
        setOrthoView(-2, 14, -2, 10);
        int depth = KgGetMatrixStackDepth(0);
        root.setFrame(frame);
        root.draw(true);
        EXPECT_EQ(KgGetMatrixStackDepth(0), depth);
        pixels = readBack(0, 0, kWidth, kHeight);
    }
    // The centre of the colour's pixels in view units; count 0 when absent.
    PixelBox box(uint32_t rgb) { return findColour(pixels, kWidth, rgb); }
    void expectSquareAt(uint32_t rgb, float cx, float cy)
    {
        PixelBox b = box(rgb);
        EXPECT_NEAR(b.count, 1600, 120) << std::hex << rgb;
        EXPECT_NEAR((b.x0 + b.x1 + 1) / 80.0f - 2, cx, 0.05f) << std::hex << rgb;
        EXPECT_NEAR((b.y0 + b.y1 + 1) / 80.0f - 2, cy, 0.05f) << std::hex << rgb;
    }
    std::vector<uint32_t> pixels;
};

TEST_F(AnimDrawGL, TheTreeDrawsTheFrameTheMotionSays)
{
    ArmTree t;
    KagAnim &root = t.root, &walker = t.walker, &held = t.held;
    walker.setFrameOffset(10);
    Square square;
    Counter onBase;
    walker.addDrawable(&square);
    walker.addBodyDrawable(1, &onBase);

    // Scene frame -> centres of the red base, green arm, white tip and the
    // blue prop 2 above the tip in the tip's axes. Frame 2 moves the base 2
    // along x; frame 3 turns the arm a quarter turn about its origin.
    struct Case {
        int frame;
        float red[2], green[2], white[2], blue[2];
    } cases[] = {
        {11, {0.5f, 0.5f}, {4.5f, 0.5f}, {7.5f, 0.5f}, {7.5f, 2.5f}},
        {12, {2.5f, 0.5f}, {6.5f, 0.5f}, {9.5f, 0.5f}, {9.5f, 2.5f}},
        {13, {0.5f, 0.5f}, {3.5f, 0.5f}, {3.5f, 3.5f}, {1.5f, 3.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        int before = onBase.draws;
        render(root, c.frame);
        expectSquareAt(kRed, c.red[0], c.red[1]);
        expectSquareAt(kGreen, c.green[0], c.green[1]);
        expectSquareAt(kWhite, c.white[0], c.white[1]);
        expectSquareAt(kBlue, c.blue[0], c.blue[1]);
        expectSquareAt(kYellow, 10.5f, 6.5f);
        EXPECT_EQ(onBase.draws, before + 1);
        EXPECT_EQ(onBase.drawnIn, &walker);
        EXPECT_EQ(square.drawnIn, nullptr);
    }
    EXPECT_EQ(KagDrawnAnim(), nullptr);

    // Frame 5 of the walker has no motion data, and frame -1 (scene frame 5)
    // none either: its root drawable draws, its bodies and what hangs on
    // them do not.
    for (int frame : {15, 5}) {
        SCOPED_TRACE(frame);
        int before = onBase.draws;
        render(root, frame);
        for (uint32_t rgb : {kRed, kGreen, kWhite, kBlue})
            EXPECT_EQ(box(rgb).count, 0) << std::hex << rgb;
        expectSquareAt(kYellow, 10.5f, 6.5f);
        EXPECT_EQ(onBase.draws, before);
    }

    // In hold mode frame 5 shows frame 3; every body hidden draws nothing
    // of the model while the root drawable still draws.
    walker.frameMode = 1;
    render(root, 15);
    expectSquareAt(kGreen, 3.5f, 0.5f);
    walker.hideAllBodies(true);
    render(root, 11);
    EXPECT_EQ(box(kRed).count, 0);
    EXPECT_EQ(box(kBlue).count, 0);
    expectSquareAt(kYellow, 10.5f, 6.5f);
    walker.showAllBodies(true);

    // Drawn at a frame, the node does not tell its children.
    walker.drawFrame(true, 2);
    EXPECT_EQ(held.currentFrame, 1);

    walker.removeBodyDrawable(1, &onBase);
    walker.removeDrawable(&square);
}

TEST_F(AnimDrawGL, TreePassesDrawBodiesOnlyOrOnlyTheHiddenOnes)
{
    ArmTree t;
    KagAnim &root = t.root, &walker = t.walker, &held = t.held;
    Square square;
    walker.addDrawable(&square);
    root.setFrame(2);

    // Bodies only: the whole tree's bodies, no root drawable.
    pass(root, &KagAnim::drawTreeBodiesOnly);
    expectSquareAt(kRed, 2.5f, 0.5f);
    expectSquareAt(kBlue, 9.5f, 2.5f);
    EXPECT_EQ(box(kYellow).count, 0);
    EXPECT_TRUE(walker.drawAttached);

    // The hidden pass draws just the hidden arm and the hidden prop; with
    // nothing hidden it draws nothing.
    walker.hideBody(2);
    held.hideBody(1);
    pass(root, &KagAnim::drawTreeHiddenBodies);
    expectSquareAt(kGreen, 6.5f, 0.5f);
    expectSquareAt(kBlue, 9.5f, 2.5f);
    for (uint32_t rgb : {kRed, kWhite, kYellow})
        EXPECT_EQ(box(rgb).count, 0) << std::hex << rgb;
    root.showAllBodies(true);
    pass(root, &KagAnim::drawTreeHiddenBodies);
    for (uint32_t rgb : {kRed, kGreen, kWhite, kBlue})
        EXPECT_EQ(box(rgb).count, 0) << std::hex << rgb;

    // Nothing is transparent: the transparent pass draws nothing at all.
    pass(root, &KagAnim::drawTreeTransparent);
    for (uint32_t rgb : {kRed, kGreen, kWhite, kBlue, kYellow})
        EXPECT_EQ(box(rgb).count, 0) << std::hex << rgb;
    walker.removeDrawable(&square);
}

TEST_F(AnimDrawGL, PicksNameTheNodeOfEachBodyAndSkipUnpickableSubtrees)
{
    ArmTree t;
    KagAnim &root = t.root, &walker = t.walker, &held = t.held;
    ArmFixture& arm = t.arm;
    PropFixture& prop = t.prop;
    root.setFrame(2);

    // Point in view units -> the node and body hit there, with the walker
    // pickable and not.
    struct Case {
        float x, y;
        KagAnim* anim;
        KagBody* body;
    } cases[] = {{2.5f, 0.5f, &walker, arm.model.getBody(1)}, {9.5f, 2.5f, &held, prop.model.getBody(1)}};
    for (bool pickable : {true, false}) {
        walker.pickable = pickable;
        for (const Case& c : cases) {
            setOrthoView(-2, 14, -2, 10);
            gKagPickState.setWindowSize(3, 3);
            gKagPickState.reset();
            gKagPickState.beginSelection((c.x + 2) * 40, (c.y + 2) * 40);
            root.draw(true);
            gKagPickState.endSelection();
            KtDArray<KagPickAnimBody> hits;
            gKagPickState.hitList(hits);
            if (!pickable) {
                EXPECT_EQ(hits.count(), 0) << c.x;
                continue;
            }
            ASSERT_EQ(hits.count(), 1) << c.x;
            EXPECT_EQ(hits[0].anim, c.anim);
            EXPECT_EQ(hits[0].body, c.body);
        }
    }
}

TEST_F(AnimDrawGL, PaletteTintAndAlphaReachTheMaterials)
{
    ArmFixture arm;
    KagAnim a;
    a.setModel(&arm.model);
    ASSERT_EQ(a.palette.count(), 8);
    EXPECT_TRUE(a.paletteDirty);
    KagMaterial* first = a.palette[0];
    a.setModel(&arm.model);
    EXPECT_EQ(a.palette[0], first);

    // The model's materials take an alpha while they have no lists.
    EXPECT_FALSE(a.hasTransparency(false));
    EXPECT_TRUE(a.setAlpha(false, false, 0.5f));
    EXPECT_TRUE(a.hasTransparency(false));
    EXPECT_TRUE(a.hasTransparentInTree());
    EXPECT_FLOAT_EQ(a.alpha, 0.5f);
    EXPECT_TRUE(a.resetAlpha(false, false));
    EXPECT_FALSE(a.hasTransparency(false));
    EXPECT_FALSE(a.hasTransparentInTree());
    EXPECT_FLOAT_EQ(a.alpha, -1.0f);

    a.compileDisplayLists(false);
    EXPECT_TRUE(a.paletteCompiled());
    // An override material tints the palette towards its diffuse colour.
    KagMaterial tint;
    static_cast<Ka_MatRGBAttr*>(tint.addDiffuseAttr())->r = 1.0f;
    a.setOverrideMaterial(&tint, false);
    EXPECT_TRUE(a.paletteDirty);
    EXPECT_FLOAT_EQ(a.palette[0]->blendAmount, 0.5f);
    EXPECT_FLOAT_EQ(a.palette[0]->blendColor.r, 1.0f);
    a.setOverrideMaterial(nullptr, false);
    EXPECT_FLOAT_EQ(a.palette[0]->blendAmount, 0.0f);
    a.deleteDisplayLists(false);
}

} // namespace
