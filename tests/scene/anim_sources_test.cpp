#include "scene/anim_sources.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "exchange/htr.h"
#include "graphics/gl_config.h"
#include "graphics/gl_wrapper.h"
#include "modeldata/model_file_v2.h"
#include "motion/anim_data.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "scene/anim.h"
#include "tests/scene/anim_fixture_helpers.h"
#include "scene/anim_loading.h"
#include "scene/camera.h"
#include "scene/scene.h"
#include "tests/graphics/gl_test_helpers.h"
#include "toolkit/message_list.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

const std::string kData = PIXREEL_TEST_DATA "/scene";

class TestScene : public KagScene {
public:
    void render(KgGLConfig& config, KagRenderCallback callback, void* data) override
    {
        standardRender(config, callback, data);
    }
};

// A node built from a description, released with what it was given.
struct Built {
    Built() = default;
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
    ~Built() { KagReleaseLoadedData(anim); }
    bool build(const KaAnimData& data) { return KagBuildWithSources(anim, data, sources); }
    KagAnim anim;
    KagAnimSources sources;
};

KaAnimData skinSquare(const char* units)
{
    KaAnimData data;
    data.mappingFile.path = (kData + "/arm.map").c_str();
    data.motionFile.path = (kData + "/arm.mot").c_str();
    data.skinFile.path = (kData + "/skin_square.obj").c_str();
    if (units)
        data.setWavefrontObjUnits(units);
    return data;
}

void loadDescription(KaAnimData& data, const char* name)
{
    data.load((kData + "/" + name).c_str());
    ASSERT_FALSE(gMessageList.errorPending()) << messages();
}

class AnimSources : public testing::Test {
protected:
    void SetUp() override
    {
        KaInstallModelDataFormat();
        setenv("PIXREEL_SCENE_DATA", kData.c_str(), 1);
        gMessageList.clear();
    }
    void TearDown() override { gMessageList.clear(); }
};

// The drawn figure over a real pixel buffer: the camera of the default
// configuration at (0, 0, 173.8) looks down -z.
class AnimSourcesDrawn : public GLTest {
protected:
    static constexpr uint32_t kBackground = 0xFF333333u;

    void SetUp() override
    {
        GLTest::SetUp();
        KaInstallModelDataFormat();
        setenv("PIXREEL_SCENE_DATA", kData.c_str(), 1);
        gMessageList.clear();
        scene = std::make_unique<TestScene>();
        scene->floor.hidden = true;
        scene->prepareGL();
    }
    void TearDown() override
    {
        scene->releaseGL();
        scene.reset();
        gMessageList.clear();
        GLTest::TearDown();
    }

    std::vector<uint32_t> renderFrame(int frame)
    {
        scene->setFrame(frame);
        KgClearColor(kBackground);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        config.setupProjection(kWidth, kHeight);
        scene->redraw(config, nullptr, nullptr);
        glFinish();
        return readBack(0, 0, kWidth, kHeight);
    }

    // The window rectangle x0, x1, y0, y1 of the posed vertices.
    std::array<int, 4> projectedBounds(KagAnim& anim, int frame)
    {
        KtCoordSystem view = config.viewingMatrix(), proj = scene->renderProjection(), m;
        KtMultiplyCoordSystems(m, view, proj);
        float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
        KagModel* model = anim.model();
        for (int i = 0; i < model->bodies.count(); ++i) {
            KagBody* body = model->bodies[i];
            if (!body)
                continue;
            for (KagVertex* v : body->vertices) {
                KtPoint root, scenePoint;
                anim.bodyToRootPointAt(root, body, *v, frame);
                anim.transform.transformPoint(scenePoint, root);
                float in[4] = {scenePoint.x, scenePoint.y, scenePoint.z, 1}, clip[4];
                m.transformHomogen(clip, in);
                for (int a = 0; a < 2; ++a) {
                    float w = (clip[a] / clip[3] + 1) * 0.5f * float(a ? kHeight : kWidth);
                    lo[a] = std::min(lo[a], w);
                    hi[a] = std::max(hi[a], w);
                }
            }
        }
        return {std::max(0, int(lo[0])), std::min(kWidth - 1, int(hi[0])), std::max(0, int(lo[1])),
                std::min(kHeight - 1, int(hi[1]))};
    }

    // Pixels that are not background inside the projected bounds.
    int drawnInside(const std::vector<uint32_t>& pixels, const std::array<int, 4>& r)
    {
        int n = 0;
        for (int y = r[2]; y <= r[3]; ++y)
            for (int x = r[0]; x <= r[1]; ++x)
                n += pixels[size_t(y) * kWidth + size_t(x)] != kBackground;
        return n;
    }

    // Frame 1 and the later frame are drawn, and differ.
    void expectDrawnAndMoving(KagAnim& anim, int later, const std::string& what)
    {
        scene->addChild(&anim);
        anim.compileDisplayLists(false);
        std::vector<uint32_t> first = renderFrame(1);
        std::array<int, 4> r1 = projectedBounds(anim, 1);
        std::vector<uint32_t> second = renderFrame(later);
        std::array<int, 4> r2 = projectedBounds(anim, later);
        scene->removeChild(&anim);
        ASSERT_LT(r1[0], r1[1]) << what;
        ASSERT_LT(r1[2], r1[3]) << what;
        EXPECT_GT(drawnInside(first, r1), 20) << what;
        EXPECT_GT(drawnInside(second, r2), 20) << what;
        EXPECT_TRUE(first != second) << what;
    }

    std::unique_ptr<TestScene> scene;
    KgGLConfig config;
};

float largestX(KagModel& model)
{
    float x = -FLT_MAX;
    for (int i = 0; i < model.bodies.count(); ++i)
        if (KagBody* body = model.bodies[i])
            for (KagVertex* v : body->vertices)
                x = std::max(x, v->x);
    return x;
}

TEST_F(AnimSourcesDrawn, OwnFilesWithAnObjSkinInEachUnit)
{
    struct Case {
        const char* units;
        float factor;
    };
    const Case cases[] = {{nullptr, 1.0f}, {"", 1.0f}, {"in", 1.0f}, {"ft", 12.0f}, {"FT", 1.0f},
                          {"mm", 0.03937008f}, {"cm", 0.39370078f}, {"m", 39.37008f}, {"yd", 1.0f}};
    for (const Case& c : cases) {
        std::string what = c.units ? c.units : "(absent)";
        Built built;
        ASSERT_TRUE(built.build(skinSquare(c.units))) << what << messages();
        EXPECT_FALSE(gMessageList.errorPending()) << messages();
        EXPECT_TRUE(built.sources.skinModel);
        KagModel* model = built.anim.model();
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->getBody(1), nullptr);
        EXPECT_STREQ(model->getBody(1)->name()->c_str(), "skin_square.obj");
        EXPECT_NEAR(largestX(*model), 10 * c.factor, 1e-4 * c.factor) << what;
        ASSERT_NE(built.anim.motion(), nullptr);
        // Drawn at the same size whatever the unit.
        float back = 1 / c.factor;
        built.anim.setPlacement(KtPoint(0, 0, 0), KtPoint(0, 0, 0), KtPoint(back, back, back));
        expectDrawnAndMoving(built.anim, 2, what); // arm.mot moves body 1 in frame 2
    }
}

TEST_F(AnimSourcesDrawn, ExchangeFilesWithObjSkins)
{
    for (const char* name : {"two_joints_skin.anim", "two_segments_skin.anim"}) {
        KaAnimData data;
        loadDescription(data, name);
        Built built;
        ASSERT_TRUE(built.build(data)) << name << messages();
        EXPECT_FALSE(gMessageList.errorPending()) << name << messages();
        ASSERT_NE(built.anim.model(), nullptr) << name;
        ASSERT_NE(built.anim.mapping(), nullptr) << name;
        ASSERT_NE(built.anim.motion(), nullptr) << name;
        EXPECT_EQ(built.anim.motion()->frameCount(), 3) << name;
        expectDrawnAndMoving(built.anim, 3, name);
    }
}

} // namespace
