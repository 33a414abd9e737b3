#include "scene/scene.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "graphics/gl_config.h"
#include "graphics/gl_wrapper.h"
#include "motion/motion.h"
#include "scene/anim_draw.h"
#include "tests/graphics/gl_test_helpers.h"
#include "tests/scene/shadow_helpers.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace {
// The renderer's scene class does the same.
class TestScene : public KagScene {
public:
    void render(KgGLConfig& config, KagRenderCallback callback, void* data) override
    {
        standardRender(config, callback, data);
    }
};

static_assert(std::is_copy_constructible<TestScene>::value, "a scene copies, sharing its children");
static_assert(std::is_copy_assignable<TestScene>::value, "a scene assigns, sharing its children");

// Hangs the child on the parent's root (body -1) or on one of its bodies.
void HangOn(KagAnim& parent, int body, KagAnim& child)
{
    if (body == -1)
        parent.addChild(&child);
    else
        parent.addChildToBody(body, &child);
}

// The child hangs on the scene, which drives it: at the given frame.
testing::AssertionResult DrivenBy(const KagAnim& child, const KagAnim* scene, int frame)
{
    if (child.parent == scene && child.anim == scene && child.currentFrame == frame)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "parent " << child.parent << ", attached to " << child.anim << ", frame "
                                       << child.currentFrame << "; expected " << scene << " at frame " << frame;
}

// Empties slots 1..7 again, so that every test starts with the default light.
struct LightSlotsGuard {
    ~LightSlotsGuard()
    {
        for (int i = 1; i < KagSceneLights::kSlots; ++i)
            delete gKagSceneLights.take(i);
        if (gKagSceneLights[0])
            gKagSceneLights[0]->on = true;
    }
};

TEST(SceneLights, DefaultLightAndTheNinthLightRefused)
{
    LightSlotsGuard guard;
    TestScene scene;
    KagLight* first = scene.light(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 1);
    EXPECT_TRUE(first->on);
    EXPECT_TRUE(first->fixedToCamera);
    const int order[] = {Ka_LightAttr::AMBIENT, Ka_LightAttr::DIFFUSE, Ka_LightAttr::SPECULAR, Ka_LightAttr::POSITION,
        Ka_LightAttr::SPOT_DIRECTION, Ka_LightAttr::SPOT_LIGHT, Ka_LightAttr::ATTENUATION};
    ASSERT_EQ(first->attributes.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(first->attributes[i]->index, order[i]) << i;
    EXPECT_EQ(gKagLightingModel.id, 1);
    EXPECT_TRUE(gKagLightingModel.on);
    EXPECT_EQ(gKagLightingModel.attributes.size(), 3u);

    for (int slot = 1; slot < 8; ++slot) {
        EXPECT_EQ(scene.addLight(), slot);
        EXPECT_EQ(scene.light(slot)->id, slot + 1);
    }
    EXPECT_EQ(scene.addLight(), -1);
    EXPECT_EQ(scene.light(8), nullptr);
    EXPECT_EQ(scene.light(-1), nullptr);
    scene.setLightCastsShadows(8, true); // out of range: ignored

    // A second scene shares the slots and the model and adds nothing.
    scene.removeLight(7);
    TestScene second;
    EXPECT_EQ(second.light(7), nullptr);
    EXPECT_EQ(gKagLightingModel.attributes.size(), 3u);
}

TEST(SceneFrames, RangeComesFromTheTree)
{
    TestScene scene;
    KaMotion motionA(2, 10), motionB(2, 5);
    KagAnim a, b, empty;
    a.setMotion(&motionA);
    b.setMotion(&motionB);
    b.setFrameOffset(20);
    scene.addChild(&empty);
    EXPECT_EQ(scene.nextFrameAfter(1), -1); // no key frames at all
    scene.stepByKeys = false;
    EXPECT_EQ(scene.nextFrameAfter(1), -1);
    scene.stepByKeys = true;
    scene.addChild(&a);
    scene.addChild(&b);
    EXPECT_EQ(scene.rangeStart(), 1);
    EXPECT_EQ(scene.rangeEnd(), 25);
    scene.goToLastFrame();
    EXPECT_TRUE(scene.isAtLastFrame());
    EXPECT_EQ(scene.nextFrame(), -1);
    scene.stepByKeys = false;
    EXPECT_EQ(scene.nextFrame(), 26);
    // One by one, the numbers end at the ends of the int range.
    scene.goToFrame(INT_MAX);
    EXPECT_EQ(scene.nextFrame(), -1);
    scene.goToFrame(INT_MIN);
    EXPECT_EQ(scene.previousFrame(), -1);
    scene.goToLastFrame();
    scene.stepByKeys = true;
    EXPECT_EQ(scene.nextFrameAfter(10), 21);
    EXPECT_EQ(scene.previousFrameBefore(21), 10);
    scene.goToFirstFrame();
    EXPECT_EQ(scene.previousFrame(), -1);
    EXPECT_TRUE(scene.isBeforeStart(&b, -20));
    EXPECT_FALSE(scene.isBeforeStart(&b, -19));
    EXPECT_FALSE(scene.isBeforeStart(&b, INT_MAX)); // summed without overflow
    scene.removeChild(&b);
    scene.removeChild(&a);
    scene.removeChild(&empty);
}

// A scene over a real pixel buffer with the default perspective
// configuration: the camera at (0, 0, 173.8) looks down -z.
class SceneRender : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        scene = std::make_unique<TestScene>();
        scene->floor.hidden = true;
        scene->prepareGL();
    }

    void TearDown() override
    {
        for (auto& a : anims) {
            scene->removeChild(a.get());
            a.reset();
        }
        scene->setShadows(false);
        scene->releaseGL();
        scene.reset();
        models.clear();
        GLTest::TearDown();
    }

    KagAnim* load(const char* file)
    {
        auto model = std::make_unique<KagModel>();
        EXPECT_TRUE(model->readFile((std::string(PIXREEL_TEST_DATA) + "/scene/" + file).c_str())) << file;
        auto anim = std::make_unique<KagAnim>(model.get(), nullptr, nullptr, nullptr);
        scene->addChild(anim.get());
        anim->compileDisplayLists(false);
        models.push_back(std::move(model));
        anims.push_back(std::move(anim));
        return anims.back().get();
    }

    std::vector<uint32_t> renderFrame(KagRenderCallback callback = nullptr, void* data = nullptr)
    {
        KgClearColor(0xFF333333u); // (0.2, 0.2, 0.2)
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        config.setupProjection(kWidth, kHeight);
        scene->redraw(config, callback, data);
        glFinish();
        return readBack(0, 0, kWidth, kHeight);
    }

    // The pixel where the scene point appears.
    uint32_t pixelOf(const std::vector<uint32_t>& pixels, const KtPoint& p)
    {
        KtCoordSystem view = config.viewingMatrix(), proj = scene->renderProjection(), m;
        KtMultiplyCoordSystems(m, view, proj);
        float in[4] = {p.x, p.y, p.z, 1}, clip[4];
        m.transformHomogen(clip, in);
        int x = int((clip[0] / clip[3] + 1) * 0.5f * kWidth);
        int y = int((clip[1] / clip[3] + 1) * 0.5f * kHeight);
        EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight);
        return pixels[size_t(y) * kWidth + size_t(x)];
    }

    KagBody* bodyNamed(KagAnim* anim, const char* name)
    {
        KagModel* model = anim->model();
        for (int i = 0; i < model->bodies.count(); ++i)
            if (model->bodies[i] && *model->bodies[i]->name() == name)
                return model->bodies[i];
        ADD_FAILURE() << "no body " << name;
        return nullptr;
    }

    // A scene-space light of its own in slot 1 that casts shadows, slot 0
    // off.
    KaLightPosAttr* addCastingLight(const KtHomogenCoord& at)
    {
        scene->light(0)->on = false;
        int slot = scene->addLight();
        EXPECT_EQ(slot, 1);
        KagLight* light = scene->light(slot);
        light->fixedToCamera = false;
        scene->setLightCastsShadows(slot, true);
        auto* p = const_cast<KaLightPosAttr*>(static_cast<const KaLightPosAttr*>(light->findPositionAttr()));
        p->x = at.x;
        p->y = at.y;
        p->z = at.z;
        p->w = at.w;
        return p;
    }

    static int red(uint32_t pixel) { return int(pixel >> 24); }
    static int green(uint32_t pixel) { return int((pixel >> 16) & 0xFF); }

    std::unique_ptr<TestScene> scene;
    KgGLConfig config;
    std::vector<std::unique_ptr<KagModel>> models;
    std::vector<std::unique_ptr<KagAnim>> anims;
};

struct PassState {
    GLboolean depthWrites = GL_TRUE;
    GLboolean blending = GL_FALSE;
    GLboolean light0 = GL_TRUE;
};

void recordPassState(KagScene*, void* data)
{
    auto* s = static_cast<PassState*>(data);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s->depthWrites);
    s->blending = glIsEnabled(GL_BLEND);
    s->light0 = glIsEnabled(GL_LIGHT0);
}

// A half-transparent dark red pane (0.6, 0, 0) over the grey background
// (0.2): alpha blending gives 0.5 · 0.6 + 0.5 · 0.2 = 0.4 red and 0.1
// green without depth writes; adding gives 0.8 and 0.2 with them.
TEST_F(SceneRender, TransparencyModesBlendAndMaskDepth)
{
    load("glass_square.mdl");
    struct Case {
        int mode;
        GLboolean depthWrites;
        int red, green;
    };
    for (const Case& c : {Case {1, GL_FALSE, 102, 26}, Case {2, GL_TRUE, 204, 51}}) {
        SCOPED_TRACE(c.mode);
        scene->transparencyMode = c.mode;
        PassState state;
        std::vector<uint32_t> pixels = renderFrame(recordPassState, &state);
        EXPECT_EQ(state.depthWrites, c.depthWrites);
        EXPECT_EQ(state.blending, GL_TRUE);
        uint32_t p = pixelOf(pixels, {0, 0, 0});
        EXPECT_NEAR(red(p), c.red, 3);
        EXPECT_NEAR(green(p), c.green, 3);
        // The background beside the pane is untouched.
        EXPECT_NEAR(red(pixelOf(pixels, {45, 0, 0})), 51, 1);
    }
}

// A shadow mesh keeps its light while the light moves by less than its
// tolerance, so what a frame draws depends on the frames before it; the
// update without drawing leaves the cache a render of the same frames
// leaves.
TEST_F(SceneRender, ShadowStateUpdateLeavesTheLightCacheOfARender)
{
    KagBody* box = bodyNamed(load("shadow_box.mdl"), "box");
    LightSlotsGuard guard;
    KaLightPosAttr* position = addCastingLight({80, 0, 150, 1});
    // Two steps within the tolerance, then one past it.
    const float xs[] = {80, 80.0004f, 80.0008f, 80.003f};
    auto cacheAfter = [&](bool draw) {
        scene->setShadows(false);
        scene->setShadows(true);
        auto* mesh = dynamic_cast<KagSceneShadowMesh*>(box->shadowMesh);
        std::vector<float> caches;
        for (float x : xs) {
            position->x = x;
            if (draw) {
                renderFrame();
            } else {
                config.setupProjection(kWidth, kHeight);
                scene->updateShadowState(config);
            }
            caches.insert(
                caches.end(), {mesh->lightCache.x, mesh->lightCache.y, mesh->lightCache.z, mesh->lightCache.w});
        }
        return caches;
    };
    std::vector<float> rendered = cacheAfter(true);
    ASSERT_EQ(rendered.size(), 16u);
    EXPECT_EQ(rendered[8], rendered[0]); // kept
    EXPECT_NE(rendered[12], rendered[0]);
    EXPECT_EQ(cacheAfter(false), rendered);
}

// The box of the model is [-5, 5]² × [15, 25] drawn at uniform scale 2,
// so it stands at [-10, 10]² × [30, 50] over the ground at z = 0. Each
// shadow sample lies outside the shadow the unscaled box would cast.
TEST_F(SceneRender, BoxCastsItsDrawnShadowOnTheGround)
{
    KagAnim* anim = load("shadow_box.mdl");
    KagModel* model = anim->model();
    KagBody* box = nullptr;
    for (int i = 0; i < model->bodies.count(); ++i)
        if (model->bodies[i] && *model->bodies[i]->name() == "box")
            box = model->bodies[i];
    ASSERT_NE(box, nullptr);
    box->scaleFactor = 2;
    anim->compileDisplayLists(false);

    LightSlotsGuard guard;
    KaLightPosAttr* position = addCastingLight({0, 0, 1, 0});

    struct Case {
        const char* name;
        KtHomogenCoord position;
        KtPoint shadowed, lit;
    };
    // Point light at (80, 0, 150): the shadow spans x from -55 to -7.5;
    // a light from (1, 0, 1.5) throws it over -43 to -10. The camera sees
    // the box cover x within ±14 on the ground.
    const Case cases[] = {
        {"point light", {80, 0, 150, 1}, {-35, 0, 0}, {35, 0, 0}},
        {"directional light", {1, 0, 1.5f, 0}, {-32, 5, 0}, {32, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        position->x = c.position.x;
        position->y = c.position.y;
        position->z = c.position.z;
        position->w = c.position.w;
        scene->setShadows(true);
        ASSERT_NE(box->shadowMesh, nullptr);
        PassState state;
        std::vector<uint32_t> pixels = renderFrame(recordPassState, &state);
        // After the shadow passes only lights that are on come back.
        EXPECT_EQ(state.light0, GL_FALSE);
        int dark = red(pixelOf(pixels, c.shadowed));
        int bright = red(pixelOf(pixels, c.lit));
        // Ambient alone (0.2 · 0.5) in the shadow, the light's diffuse on top beside it.
        EXPECT_NEAR(dark, 26, 4);
        EXPECT_GT(bright, 150);
        GLint stencilOn = 0;
        glGetIntegerv(GL_STENCIL_TEST, &stencilOn);
        EXPECT_EQ(stencilOn, 0); // the render restores the GL state
        // Without shadows the same point is lit.
        scene->setShadows(false);
        EXPECT_EQ(box->shadowMesh, nullptr);
        pixels = renderFrame();
        EXPECT_GT(red(pixelOf(pixels, c.shadowed)), 150);
    }
}

// Emission 0.3 alone gives red 76 however many lights cast shadows, and an
// unlit colour override of red 64 stays 64: the opaque pass draws them, the
// lit pass of each light adds only that light.
TEST_F(SceneRender, EmissionCountsOnceWhateverTheShadowCastingLights)
{
    KagAnim* anim = load("glow_square.mdl");
    LightSlotsGuard guard;
    ASSERT_EQ(scene->addLight(), 1);
    struct Case {
        bool flatColour;
        int red;
    };
    for (const Case& c : {Case {false, 76}, Case {true, 64}}) {
        if (c.flatColour)
            anim->drawAttributes.colour = int(0xFF000040u);
        for (int casting = 0; casting <= 2; ++casting) {
            SCOPED_TRACE(casting + (c.flatColour ? 10 : 0));
            scene->setLightCastsShadows(0, casting >= 1);
            scene->setLightCastsShadows(1, casting >= 2);
            scene->setShadows(casting > 0);
            EXPECT_NEAR(red(pixelOf(renderFrame(), {0, 0, 0})), c.red, 1);
        }
    }
    anim->drawAttributes.colour.setNull();
    scene->setLightCastsShadows(0, false);
    scene->setLightCastsShadows(1, false);
}

// Under an orthographic projection the shadow render looks from an eye far
// behind the near plane; the box still shades the ground beside it (the
// point light at (80, 0, 150) throws its shadow over x from -22 to -3).
TEST_F(SceneRender, OrthographicViewCastsShadowsToo)
{
    load("shadow_box.mdl");
    LightSlotsGuard guard;
    addCastingLight({80, 0, 150, 1});
    config.orthoMode = 1;
    const std::vector<uint32_t> plain = renderFrame();
    scene->setShadows(true);
    const std::vector<uint32_t> shadowed = renderFrame();
    EXPECT_NEAR(red(pixelOf(shadowed, {-15, 0, 0})), 26, 4);
    EXPECT_GT(red(pixelOf(plain, {-15, 0, 0})), 150);
    // Lit ground and the box's top look as they do without shadows.
    for (const KtPoint& p : {KtPoint(30, 0, 0), KtPoint(0, 0, 25), KtPoint(-60, 40, 0)}) {
        EXPECT_GT(red(pixelOf(shadowed, p)), 100) << p.x << ", " << p.y;
        EXPECT_NEAR(red(pixelOf(shadowed, p)), red(pixelOf(plain, p)), 2) << p.x << ", " << p.y;
    }
    // The projection it drew with maps the near plane as the orthographic
    // one does.
    config.setupProjection(kWidth, kHeight);
    KtCoordSystem ortho;
    KgGetProjectionMatrix(ortho.m);
    float in[4] = {40, -30, config.size.z / 2, 1}, a[4], b[4];
    ortho.transformHomogen(a, in);
    scene->renderProjection().transformHomogen(b, in);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b[i] / b[3], a[i] / a[3], 1e-4) << i;
}

// The child hung on "left" culls its back faces, so its open plate casts
// nothing; "right", walked after the child, must still cast. The light
// from (1, 0, 1) throws each square's shadow 20 towards -x, beside the
// square as the camera sees it; the stencil counts 1 in the shadow of an
// open square and 0 elsewhere.
TEST_F(SceneRender, ShadowWalkRestoresTheParentsLitFaceSetting)
{
    KagAnim* parent = load("open_squares.mdl");
    KagAnim* child = load("plate.mdl");
    child->drawAttributes.backFaceCulling = true;
    child->transform.setTranslation(KtPoint(-40, 40, 20));
    child->moveTo(parent, bodyNamed(parent, "left")->id(), -1);
    // The ground only receives: its own near cap, at its own depth, would
    // take the count back down.
    KagAnimDrawAttributes& ground = parent->bodyRecord(bodyNamed(parent, "ground")->id())->overrides;
    ground.flagsSet = true;
    ground.castsShadows = false;
    LightSlotsGuard guard;
    addCastingLight({1, 0, 1, 0});
    scene->setShadows(true);
    renderFrame();
    struct Sample {
        KtPoint ground;
        int count;
    };
    for (const Sample& s :
        {Sample {{-65, 0, 0}, 1}, Sample {{15, 0, 0}, 1}, Sample {{-60, 40, 0}, 0}, Sample {{0, -50, 0}, 0}}) {
        int x, y;
        windowPosition(s.ground, kWidth, kHeight, x, y);
        EXPECT_EQ(stencilAt(x, y), s.count) << "ground at " << s.ground.x << ", " << s.ground.y;
    }
    child->moveTo(scene.get(), -1, -1);
}

// With shadows the projection has its far plane at infinity, and the scene
// keeps it for the depth read-back.
TEST_F(SceneRender, KeepsTheProjectionItRenderedWith)
{
    load("shadow_box.mdl");
    renderFrame();
    KtCoordSystem plain;
    KgGetProjectionMatrix(plain.m);
    EXPECT_TRUE(scene->renderProjection() == plain);

    scene->setLightCastsShadows(0, true);
    scene->setShadows(true);
    renderFrame();
    KtCoordSystem after;
    KgGetProjectionMatrix(after.m);
    EXPECT_TRUE(after == plain); // restored after the render
    const KtCoordSystem& used = scene->renderProjection();
    EXPECT_FLOAT_EQ(used.m[10], -0.9998f);
    EXPECT_FLOAT_EQ(used.m[14], -1.9998f * config.frustumClosest);
    EXPECT_FLOAT_EQ(used.m[0], plain.m[0]);

    // While a pick is in progress the projection is not replaced.
    unsigned buffer[4] = {};
    gKagPickState.selectBuffer = buffer;
    renderFrame();
    gKagPickState.selectBuffer = nullptr;
    EXPECT_TRUE(scene->renderProjection() == plain);
    scene->setLightCastsShadows(0, false);
}
} // namespace

namespace {
TEST(ScenePicking, SortPickHitsMovesHitsWithDepths)
{
    struct Case {
        int order, left, right;
        std::vector<float> want;
    };
    const std::vector<Case> cases = {
        {0, 0, 4, {1, 2, 3, 4, 5}},
        {1, 0, 4, {5, 4, 3, 2, 1}},
        {2, 0, 4, {1, 3, 4, 5, 2}}, // no order: each middle element only moves to the front of the rest
        {0, 0, -1, {3, 5, 1, 4, 2}},
        {0, 1, 3, {3, 1, 4, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order * 100 + c.left * 10 + c.right);
        KtArray<float> depths(5, 0.0f);
        KtArray<KagPickAnimBody> hits(5, KagPickAnimBody());
        const float start[5] = {3, 5, 1, 4, 2};
        for (int i = 0; i < 5; ++i) {
            depths[i] = start[i];
            hits[i].depth = start[i] * 10; // travels with its depth
        }
        KagScene::sortPickHits(depths, hits, c.order, c.left, c.right);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(depths[i], c.want[size_t(i)]) << i;
            EXPECT_EQ(hits[i].depth, depths[i] * 10) << i;
        }
    }
}

TEST(ScenePicking, ProjectPointOutsideForNonPositiveW)
{
    KtCoordSystem m; // w = 1 + z through element 11
    m.m[11] = 1;
    struct Case {
        KtPoint p, want;
    };
    for (const Case& c : {Case {{2, 4, 6}, {2 / 7.0f, 4 / 7.0f, 6 / 7.0f}}, Case {{2, 4, -1}, {0, 0, -2}},
             Case {{2, 4, -3}, {0, 0, -2}}}) {
        KtPoint out;
        KagProjectPoint(out, c.p, m);
        EXPECT_FLOAT_EQ(out.x, c.want.x);
        EXPECT_FLOAT_EQ(out.y, c.want.y);
        EXPECT_FLOAT_EQ(out.z, c.want.z);
    }
}

TEST(SceneSelection, AnchorFollowsTheLatestSelection)
{
    TestScene scene;
    KagModel ma, mb;
    ASSERT_TRUE(ma.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    ASSERT_TRUE(mb.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    KagAnim a(&ma, nullptr, nullptr, nullptr), b(&mb, nullptr, nullptr, nullptr);
    scene.addChild(&a);
    scene.addChild(&b);
    KagBody* a1 = ma.getBody(1);
    KagBody* b2 = mb.getBody(2);
    scene.select(&a, a1);
    scene.select(&b, b2);
    scene.select(&b, b2); // already selected: no second entry
    EXPECT_EQ(scene.selection.count(), 2);
    EXPECT_FALSE(scene.hasAnchor());
    scene.chooseAnchor();
    EXPECT_EQ(scene.anchorAnim(), &b);
    EXPECT_EQ(scene.anchorBody(), b2);
    EXPECT_TRUE(b.isCurrent(2));
    // Deselecting the anchor moves it to the other entry.
    scene.deselect(&b, b2);
    EXPECT_EQ(scene.anchorAnim(), &a);
    EXPECT_EQ(scene.anchorBody(), a1);
    EXPECT_FALSE(b.isBodySelected(2));
    // Equal selection orders: the first found keeps it.
    scene.select(&b, b2);
    b.bodyRecord(2)->selectionOrder = a.bodyRecord(1)->selectionOrder;
    scene.deselectAnim(&a);
    scene.select(&a, a1);
    b.bodyRecord(2)->selectionOrder = a.bodyRecord(1)->selectionOrder;
    scene.chooseAnchor();
    EXPECT_EQ(scene.anchorAnim(), &a);
    // Sweeps act in each entry's own animation.
    scene.hideSelectedBodies();
    EXPECT_TRUE(a.isBodyHidden(1));
    EXPECT_TRUE(b.isBodyHidden(2));
    EXPECT_FALSE(b.isBodyHidden(1));
    scene.showSelectedBodies();
    EXPECT_FALSE(a.isBodyHidden(1));
    scene.clearSelection();
    EXPECT_FALSE(scene.hasSelection());
    EXPECT_FALSE(scene.hasAnchor());
    EXPECT_FALSE(a.isBodySelected(1));
    scene.removeChild(&b);
    scene.removeChild(&a);
}

// A node destroyed while selected, or while it is the anchor, leaves the
// scene's selection; the newest selection left becomes the anchor.
TEST(SceneSelection, DestroyedNodeLeavesTheSelection)
{
    TestScene scene;
    KagModel ma, mb;
    ASSERT_TRUE(ma.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    ASSERT_TRUE(mb.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    KagAnim a(&ma, nullptr, nullptr, nullptr);
    auto b = std::make_unique<KagAnim>(&mb, nullptr, nullptr, nullptr);
    auto loose = std::make_unique<KagAnim>(&mb, nullptr, nullptr, nullptr); // never hung
    scene.addChild(&a);
    scene.addChild(b.get());
    scene.select(&a, ma.getBody(1));
    scene.select(loose.get(), mb.getBody(1));
    scene.select(b.get(), mb.getBody(2));
    scene.chooseAnchor();
    ASSERT_EQ(scene.anchorAnim(), b.get());

    b.reset();
    EXPECT_EQ(scene.selection.count(), 2);
    EXPECT_EQ(scene.anchorAnim(), &a);
    EXPECT_EQ(scene.anchorBody(), ma.getBody(1));
    EXPECT_TRUE(a.isCurrent(1));
    loose.reset();
    ASSERT_EQ(scene.selection.count(), 1);
    EXPECT_EQ(scene.selection[0].anim, &a);
    scene.clearSelection();
    EXPECT_FALSE(a.isBodySelected(1));
    scene.removeChild(&a);
}

void BeforeHook(KagScene*, void*, KagRenderCallback, void*) { }
void AfterHook(KagScene*, void*) { }

TEST(SceneCopy, TakesThePartsAndSharesTheChildren)
{
    TestScene scene;
    KagModel ma;
    ASSERT_TRUE(ma.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    KagAnim a(&ma, nullptr, nullptr, nullptr), b, grandchild;
    b.frameOffset = 2;
    scene.addChild(&a);
    scene.addChild(&b);
    b.addChild(&grandchild);
    scene.setFrame(5);
    scene.transform.setTranslation(KtPoint(1, 2, 3));
    scene.fog = true;
    scene.transparencyMode = 2;
    scene.floor.setZUp();
    scene.floor.hidden = true;
    scene.floor.name = "Ground";
    scene.floor.offset1 = 1;
    scene.floor.offset2 = 2;
    scene.floor.upOffset = 3;
    scene.floor.min1 = -4;
    scene.floor.min2 = -5;
    scene.floor.max1 = 6;
    scene.floor.max2 = 7;
    scene.floor.drawSurface = false;
    scene.floor.surfaceColor = 0x123456;
    scene.floor.drawGrid = false;
    scene.floor.gridColor = 0x654321;
    scene.floor.gridSpacing = 8;
    scene.floor.attachTo(&a, nullptr);
    scene.axes.hidden = false;
    scene.axes.showLabels = 0;
    scene.beforeRender = BeforeHook;
    scene.beforeRenderData = &a;
    scene.afterRender = AfterHook;
    scene.afterRenderData = &b;
    scene.select(&a, ma.getBody(1));
    scene.select(&a, ma.getBody(2));
    scene.chooseAnchor();

    TestScene copy(scene);
    EXPECT_EQ(copy.name, "Scene");
    EXPECT_EQ(copy.transform.translation().y, 2.0f);
    EXPECT_EQ(copy.children, scene.children);
    EXPECT_EQ(copy.countChildren(true), 3);
    EXPECT_TRUE(copy.hasDrawable(&a));
    // The children hang on the copy now; the scene they came from still
    // lists and draws them.
    EXPECT_EQ(a.parent, &copy);
    EXPECT_EQ(a.anim, &copy);
    EXPECT_EQ(scene.children.size(), 2u);
    EXPECT_TRUE(scene.hasDrawable(&a));

    // Surface and grid are copied; the axes order and the attachment are not.
    EXPECT_TRUE(copy.floor.hidden);
    EXPECT_EQ(copy.floor.name, "Ground");
    EXPECT_EQ(copy.floor.anim, nullptr);
    EXPECT_EQ(copy.floor.bodyId, -1);
    EXPECT_EQ(copy.floor.upAxis, 1);
    EXPECT_EQ(copy.floor.floorAxis1, 0);
    EXPECT_EQ(copy.floor.floorAxis2, 2);
    const float values[] = {copy.floor.offset1, copy.floor.offset2, copy.floor.upOffset, copy.floor.min1,
        copy.floor.min2, copy.floor.max1, copy.floor.max2, copy.floor.gridSpacing};
    const float expected[] = {1, 2, 3, -4, -5, 6, 7, 8};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
    EXPECT_FALSE(copy.floor.drawSurface);
    EXPECT_EQ(copy.floor.surfaceColor, 0x123456);
    EXPECT_FALSE(copy.floor.drawGrid);
    EXPECT_EQ(copy.floor.gridColor, 0x654321);
    EXPECT_FALSE(copy.axes.hidden);
    EXPECT_EQ(copy.axes.showLabels, 0);
    EXPECT_NE(copy.axes.xMaterial, scene.axes.xMaterial);

    // Selection entries and hooks come along; the anchor and the other
    // settings do not.
    ASSERT_EQ(copy.selection.count(), 2);
    EXPECT_EQ(copy.selection[1].anim, &a);
    EXPECT_EQ(copy.selection[1].body, ma.getBody(2));
    EXPECT_FALSE(copy.hasAnchor());
    EXPECT_EQ(copy.beforeRender, &BeforeHook);
    EXPECT_EQ(copy.beforeRenderData, &a);
    EXPECT_EQ(copy.afterRender, &AfterHook);
    EXPECT_EQ(copy.afterRenderData, &b);
    EXPECT_FALSE(copy.fog);
    EXPECT_EQ(copy.transparencyMode, 1);
    EXPECT_EQ(copy.lightSlots(), &gKagSceneLights);

    // Assignment drops the scene's own selection first; a child listed on
    // both sides stays listed once, and assigning to itself changes nothing.
    TestScene other;
    KagAnim own(&ma, nullptr, nullptr, nullptr);
    other.addChild(&own);
    other.select(&own, ma.getBody(1));
    other = scene;
    EXPECT_EQ(other.selection.count(), 2);
    EXPECT_EQ(other.children, (std::vector<KagAnim*> {&own, &a, &b}));
    EXPECT_EQ(own.parent, &other);
    EXPECT_EQ(a.parent, &other);
    scene = copy;
    EXPECT_EQ(scene.children.size(), 2u);
    EXPECT_EQ(scene.drawables.count(), 2);
    copy.copyFrom(copy);
    EXPECT_EQ(copy.selection.count(), 2);

    // Taking a shared child out of a copy leaves it hung where it was.
    copy.removeChild(&a);
    EXPECT_EQ(copy.children, (std::vector<KagAnim*> {&b}));
    EXPECT_EQ(a.parent, &scene);
    EXPECT_EQ(a.anim, &scene);
    // Hanging a shared child on the copy moves it there, listed once.
    copy.addChild(&b);
    EXPECT_EQ(copy.children, (std::vector<KagAnim*> {&b}));
    EXPECT_EQ(copy.drawables.count(), 1);
    EXPECT_EQ(b.parent, &copy);
    EXPECT_EQ(scene.children, (std::vector<KagAnim*> {&a}));
    scene.clearSelection();
    b.removeChild(&grandchild);
    copy.removeChild(&b);
    other.removeChild(&own);
    scene.removeChild(&a);
}

// A copied scene shares its children with the original: whichever of the
// two scenes and the children goes first, nothing is freed twice and no
// scene is left naming a node that is gone.
TEST(SceneCopy, TeardownInAnyOrderFreesEachNodeOnce)
{
    KagModel model;
    ASSERT_TRUE(model.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    enum Part { Original, Copy, Assigned, Children };
    const std::vector<std::vector<Part>> orders = {
        {Children, Copy, Assigned, Original}, // the renderer's order
        {Copy, Assigned, Children, Original},
        {Original, Children, Copy, Assigned},
        {Original, Copy, Assigned, Children},
        {Assigned, Original, Children, Copy},
    };
    for (const std::vector<Part>& order : orders) {
        auto original = std::make_unique<TestScene>();
        original->setModel(&model);
        std::vector<std::unique_ptr<KagAnim>> children;
        for (int i = 0; i < 3; ++i) {
            children.push_back(std::make_unique<KagAnim>(&model, nullptr, nullptr, nullptr));
            // The last hangs on a body of the scene.
            if (i < 2)
                original->addChild(children.back().get());
            else
                original->addChildToBody(1, children.back().get());
        }
        auto grandchild = std::make_unique<KagAnim>();
        children[1]->addChildToBody(1, grandchild.get());
        original->select(children[0].get(), model.getBody(1));
        original->select(children[2].get(), model.getBody(2));
        auto copy = std::make_unique<TestScene>(*original);
        auto assigned = std::make_unique<TestScene>();
        *assigned = *copy;
        copy->chooseAnchor();

        std::vector<TestScene*> live = {original.get(), copy.get(), assigned.get()};
        auto gone = [&live](TestScene* s) { live.erase(std::find(live.begin(), live.end(), s)); };
        for (Part p : order) {
            switch (p) {
            case Original:
                gone(original.get());
                original.reset();
                break;
            case Copy:
                gone(copy.get());
                copy.reset();
                break;
            case Assigned:
                gone(assigned.get());
                assigned.reset();
                break;
            case Children:
                grandchild.reset();
                children.clear();
                break;
            }
            // Every scene left walks only live nodes.
            for (TestScene* s : live) {
                EXPECT_EQ(s->countChildren(true), children.empty() ? 0 : 4);
                EXPECT_EQ(s->countBodyChildren(), s == original.get() && !children.empty() ? 1 : 0);
                EXPECT_EQ(s->hasBodyDrawables(), s == original.get() && !children.empty());
                EXPECT_EQ(s->selection.count(), children.empty() ? 0 : 2);
                s->setFrame(3);
                s->chooseAnchor();
            }
        }
    }
}

// A copy, made or assigned, hangs the children it shares on its root: they
// follow its frames less their offsets, and the original still lists and
// draws them where they hang, on its root or on one of its bodies.
TEST(SceneCopy, TheCopyDrivesTheChildrenItShares)
{
    KagModel model;
    ASSERT_TRUE(model.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    struct Case {
        bool assign;
        int body;
        int frame;
        int expected;
    };
    for (const Case& c :
        {Case {false, -1, 9, 7}, Case {true, -1, 20, 18}, Case {false, 2, 9, 7}, Case {true, 2, 20, 18}}) {
        SCOPED_TRACE(testing::Message() << "assigned " << c.assign << ", body " << c.body);
        TestScene scene;
        scene.setModel(&model);
        KagAnim child, grandchild;
        child.frameOffset = 2;
        HangOn(scene, c.body, child);
        child.addChild(&grandchild);
        scene.setFrame(5);
        ASSERT_EQ(child.currentFrame, 3);
        auto copy = c.assign ? std::make_unique<TestScene>() : std::make_unique<TestScene>(scene);
        if (c.assign)
            *copy = scene;
        copy->setFrame(c.frame);
        EXPECT_TRUE(DrivenBy(child, copy.get(), c.expected));
        EXPECT_EQ(grandchild.currentFrame, c.expected);
        EXPECT_EQ(child.parentBody, nullptr);
        EXPECT_EQ(child.bodyId, -1);
        EXPECT_EQ(copy->children, std::vector<KagAnim*> {&child});
        EXPECT_TRUE(copy->hasDrawable(&child));
        EXPECT_EQ(copy->countBodyChildren(), 0);
        EXPECT_EQ(scene.children, std::vector<KagAnim*> {&child});
        EXPECT_EQ(scene.hasDrawable(&child), c.body == -1);
        EXPECT_EQ(scene.countBodyChildren(), c.body == -1 ? 0 : 1);
        EXPECT_EQ(scene.hasBodyDrawable(2, &child), c.body != -1);
    }
}

// The scene a shared child hangs on may go first: the child hangs again
// where a scene still lists it, on its root or on its body, and follows its
// frames, or with none left is unhung; the child itself may go before or
// after the scene left.
TEST(SceneCopy, ASceneThatGoesHandsItsChildrenBack)
{
    KagModel model;
    ASSERT_TRUE(model.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    for (int body : {-1, 2}) {
        for (bool copyFirst : {true, false}) {
            for (bool childFirst : {true, false}) {
                SCOPED_TRACE(testing::Message()
                    << "body " << body << ", copy first " << copyFirst << ", child first " << childFirst);
                auto original = std::make_unique<TestScene>();
                original->setModel(&model);
                auto child = std::make_unique<KagAnim>();
                child->frameOffset = 2;
                HangOn(*original, body, *child);
                original->setFrame(5);
                auto copy = std::make_unique<TestScene>(*original);
                copy->setFrame(9);
                std::unique_ptr<TestScene>& first = copyFirst ? copy : original;
                std::unique_ptr<TestScene>& left = copyFirst ? original : copy;
                first.reset();
                // Back where the scene left lists it, once, at that scene's
                // frame.
                const int where = copyFirst ? body : -1;
                EXPECT_TRUE(DrivenBy(*child, left.get(), (copyFirst ? 5 : 9) - 2));
                EXPECT_EQ(child->bodyId, where);
                EXPECT_EQ(child->parentBody, where == -1 ? nullptr : model.getBody(where));
                EXPECT_EQ(left->children, std::vector<KagAnim*> {child.get()});
                EXPECT_EQ(left->hasDrawable(child.get()), where == -1);
                EXPECT_EQ(left->countBodyChildren(), where == -1 ? 0 : 1);
                left->setFrame(11);
                EXPECT_EQ(child->currentFrame, 9);
                if (childFirst) {
                    child.reset();
                    EXPECT_TRUE(left->children.empty());
                    EXPECT_EQ(left->drawables.count(), 0);
                    EXPECT_FALSE(left->hasBodyDrawables());
                    EXPECT_EQ(left->countBodyChildren(), 0);
                    left->setFrame(12);
                    left.reset();
                } else {
                    left.reset();
                    EXPECT_EQ(child->parent, nullptr);
                    EXPECT_EQ(child->parentBody, nullptr);
                    EXPECT_EQ(child->anim, nullptr);
                    child->setFrame(4);
                    child.reset();
                }
            }
        }
    }
}

// Copies made one after another give a child back in the reverse order,
// each to the scene that drove it before, at once at that scene's frame; a
// scene that goes leaves alone the children another scene drives.
TEST(SceneCopy, AChildGoesBackToTheSceneThatDroveItBefore)
{
    KagModel model;
    ASSERT_TRUE(model.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    for (int body : {-1, 2}) {
        SCOPED_TRACE(testing::Message() << "body " << body);
        auto older = std::make_unique<TestScene>();
        auto original = std::make_unique<TestScene>();
        original->setModel(&model);
        KagAnim child;
        child.frameOffset = 1;
        HangOn(*original, body, child);
        original->setFrame(3);
        auto first = std::make_unique<TestScene>(*original);
        first->setFrame(5);
        auto second = std::make_unique<TestScene>(*original);
        second->setFrame(7);
        ASSERT_EQ(child.parent, second.get());

        second.reset();
        EXPECT_TRUE(DrivenBy(child, first.get(), 4));

        *older = *original;
        older->setFrame(9);
        ASSERT_EQ(child.parent, older.get());
        first.reset();
        EXPECT_TRUE(DrivenBy(child, older.get(), 8));

        older.reset();
        EXPECT_TRUE(DrivenBy(child, original.get(), 2));
        EXPECT_EQ(child.bodyId, body);
        EXPECT_EQ(child.parentBody, body == -1 ? nullptr : model.getBody(body));
        original.reset();
        EXPECT_EQ(child.parent, nullptr);
    }
}

// A child goes back only to a scene that still hangs it: not to one that
// shows the node as a plain drawable, nor to one whose body records were
// rebuilt (a model set again), which still lists it among its children but
// draws it nowhere.
TEST(SceneCopy, AChildGoesBackOnlyToASceneThatStillHangsIt)
{
    KagModel model;
    ASSERT_TRUE(model.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    auto older = std::make_unique<TestScene>();
    auto original = std::make_unique<TestScene>();
    original->setModel(&model);
    KagAnim child;
    original->addChildToBody(2, &child);
    *older = *original;
    older->setFrame(4);
    auto copy = std::make_unique<TestScene>(*original);
    copy->setFrame(6);
    original->setModel(&model);
    ASSERT_EQ(original->children, std::vector<KagAnim*> {&child});
    ASSERT_EQ(original->countBodyChildren(), 0);
    TestScene shows;
    shows.addDrawable(&child);

    copy.reset();
    EXPECT_TRUE(DrivenBy(child, older.get(), 4));
    EXPECT_TRUE(shows.children.empty());
}

// A copy takes a child that has moved on to an ordinary node off that node,
// as hanging it anywhere does; a scene hung below the child cannot take it
// and leaves it where it hangs; a scene that hung it on one of its bodies
// and is assigned a scene sharing it (one without a model, so that its body
// records stay) lists it once, on its root.
TEST(SceneCopy, ACopyTakesAChildOnceAndOnlyWhereItCanHang)
{
    TestScene original;
    KagAnim child, node;
    original.addChild(&child);
    {
        TestScene first(original);
        node.addChild(&child);
        TestScene second(original);
        EXPECT_EQ(child.parent, &second);
        EXPECT_TRUE(node.children.empty());
        EXPECT_FALSE(node.hasDrawable(&child));
        EXPECT_EQ(original.children, std::vector<KagAnim*> {&child});
    }
    ASSERT_EQ(child.parent, &original);

    TestScene inner;
    child.addChild(&inner);
    inner = original;
    EXPECT_EQ(child.parent, &original);
    EXPECT_TRUE(original.hasDrawable(&child));
    EXPECT_TRUE(inner.children.empty());
    child.removeChild(&inner);

    KagModel model;
    ASSERT_TRUE(model.readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    TestScene withBodies;
    withBodies.setModel(&model);
    {
        TestScene drives(original);
        withBodies.addChildToBody(2, &child);
        ASSERT_EQ(withBodies.countBodyChildren(), 1);
        withBodies = original;
        EXPECT_EQ(withBodies.children, std::vector<KagAnim*> {&child});
        EXPECT_TRUE(withBodies.hasDrawable(&child));
        EXPECT_EQ(withBodies.countBodyChildren(), 0);
        EXPECT_FALSE(withBodies.hasBodyDrawables());
    }
    withBodies.removeChild(&child);
    original.removeChild(&child);
}

// Each scene draws a child it shares once, where it hangs: the original
// among its bodies, the copy on its root; once the copy is gone the
// original alone draws it, still once.
TEST_F(SceneRender, EachSceneDrawsASharedChildOnceWhereItHangs)
{
    struct Recorded : KagAnim {
        void draw(bool pushMatrix) override
        {
            drawnIn.push_back(KagDrawnAnim());
            KagAnim::draw(pushMatrix);
        }
        std::vector<KagAnim*> drawnIn;
    };
    models.push_back(std::make_unique<KagModel>());
    ASSERT_TRUE(models.back()->readFile(PIXREEL_TEST_DATA "/scene/shadow_box.mdl"));
    scene->setModel(models.back().get());
    scene->compileDisplayLists(false);
    Recorded child;
    scene->addChildToBody(2, &child);
    auto copy = std::make_unique<TestScene>(*scene);
    // A body's drawables are drawn inside the node, its root drawables
    // outside any.
    scene->draw(true);
    copy->draw(true);
    EXPECT_EQ(child.drawnIn, (std::vector<KagAnim*> {scene.get(), nullptr}));
    copy.reset();
    child.drawnIn.clear();
    scene->draw(true);
    EXPECT_EQ(child.drawnIn, std::vector<KagAnim*> {scene.get()});
}

TEST(SceneFloorPlacement, SwitchingUpAxisKeepsFloorValues)
{
    LightSlotsGuard guard;
    TestScene scene;
    scene.transform.setTranslation(KtPoint(1, 2, 3));
    scene.setFloorAngles(KtPoint(0.1f, 0.2f, 0.3f));
    KtPoint angles;
    scene.floorAngles(angles);
    EXPECT_NEAR(angles.x, 0.1f, 1e-5);
    EXPECT_NEAR(angles.y, 0.2f, 1e-5);
    EXPECT_NEAR(angles.z, 0.3f, 1e-5);
    scene.setZUp();
    EXPECT_EQ(scene.floor.upAxis, 2);
    KtPoint t = scene.transform.translation();
    EXPECT_FLOAT_EQ(t.x, 3);
    EXPECT_FLOAT_EQ(t.y, 1);
    EXPECT_FLOAT_EQ(t.z, 2);
    scene.floorAngles(angles);
    EXPECT_NEAR(angles.x, 0.1f, 1e-5);
    EXPECT_NEAR(angles.z, 0.3f, 1e-5);
    auto* pos = static_cast<const KaLightPosAttr*>(scene.light(0)->findPositionAttr());
    EXPECT_EQ(pos->x, 1);
    EXPECT_EQ(pos->z, 0);
    scene.setYUp();
    EXPECT_EQ(pos->z, 1);
    EXPECT_FLOAT_EQ(scene.transform.translation().x, 1);
}
} // namespace

namespace {
TEST(SceneView, CentreOnAndTheRootMatrix)
{
    TestScene scene;
    scene.transform.setTranslation(KtPoint(1, 1, 1));
    scene.centreOn(KtPoint(10, 5, 7));
    KtPoint q;
    scene.transform.transformPoint(q, KtPoint(10, 5, 7));
    EXPECT_FLOAT_EQ(q.x, 0); // first floor axis
    EXPECT_FLOAT_EQ(q.y, 0); // up axis
    EXPECT_FLOAT_EQ(q.z, 8); // second floor axis left alone

    // Scene -> a -> b: b's root matrix is b's placement, then a's; the
    // scene's own is left out.
    KagAnim a, b;
    a.transform.setTranslation(KtPoint(0, 0, 5));
    b.transform.rotateZ(float(M_PI / 2));
    scene.addChild(&a);
    a.addChild(&b);
    KtCoordSystem m;
    KagGetAnimRootMatrix(m, &b);
    KtPoint p;
    m.transformPoint(p, KtPoint(1, 0, 0));
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
    EXPECT_NEAR(p.z, 5, 1e-6);
    a.removeChild(&b);
    scene.removeChild(&a);
}

TEST_F(SceneRender, UnprojectedRayPassesThroughTheProjectedPoint)
{
    config.setupProjection(kWidth, kHeight);
    scene->transform.setTranslation(KtPoint(3, -2, 1));
    KtPoint p(10, 20, -30), clip, nearPoint, farPoint;
    KagProjectPoint(clip, p, scene->sceneToClipMatrix());
    scene->unprojectRay(nearPoint, farPoint, clip.x, clip.y);
    // p lies on the segment: the cross product of its two arms vanishes.
    KtPoint u(p.x - nearPoint.x, p.y - nearPoint.y, p.z - nearPoint.z);
    KtPoint v(farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z);
    float cx = u.y * v.z - u.z * v.y, cy = u.z * v.x - u.x * v.z, cz = u.x * v.y - u.y * v.x;
    float lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z), lv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    EXPECT_LT(std::sqrt(cx * cx + cy * cy + cz * cz) / (lu * lv), 1e-3);
    EXPECT_LT(lu, lv);
}
} // namespace

namespace {
// Hits under the centre, nearest first: near, middle, far.
TEST_F(SceneRender, PickAtWalksThroughOverlappingBodies)
{
    KagAnim* anim = load("three_panes.mdl");
    KagModel* model = anim->model();
    KagBody* near = model->getBody(1);
    KagBody* middle = model->getBody(2);
    KagBody* far = model->getBody(3);
    ASSERT_TRUE(near && middle && far);
    ASSERT_TRUE(*far->name() == "far");
    config.setupProjection(kWidth, kHeight);
    struct Case {
        KagBody* anchor;
        bool restart;
        KagBody* want;
    };
    const Case cases[] = {{nullptr, false, near}, {middle, false, far}, {far, false, near}, {middle, true, near}};
    // The wireframe overlay draws every body a second time; each is still
    // one hit, so cycling moves on.
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        scene->renderStyle = style;
        KtDArray<KagPickAnimBody> hits;
        KagScenePick(*scene, hits, false, kWidth / 2 - 2, kHeight / 2 - 2, kWidth / 2 + 2, kHeight / 2 + 2);
        EXPECT_EQ(hits.count(), 3);
        for (const Case& c : cases) {
            scene->clearSelection();
            if (c.anchor) {
                scene->select(anim, c.anchor);
                scene->chooseAnchor();
            }
            KagAnim* hitAnim = nullptr;
            KagBody* hitBody = nullptr;
            scene->pickAt(hitAnim, hitBody, c.restart, kWidth / 2, kHeight / 2);
            EXPECT_EQ(hitAnim, anim);
            EXPECT_EQ(hitBody, c.want) << (hitBody ? hitBody->name()->c_str() : "none");
        }
    }
    scene->renderStyle = 0;
    KagAnim* hitAnim = anim;
    KagBody* hitBody = near;
    scene->pickAt(hitAnim, hitBody, false, 5, 5); // nothing there
    EXPECT_EQ(hitAnim, nullptr);
    EXPECT_EQ(hitBody, nullptr);
    scene->clearSelection();
}
} // namespace
