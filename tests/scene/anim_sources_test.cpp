#include "scene/anim_sources.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "exchange/htr.h"
#include "graphics/gl_config.h"
#include "graphics/gl_wrapper.h"
#include "modeldata/model_data.h"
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
#include <iterator>
#include <string>
#include <unistd.h>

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

namespace {

// A private directory, removed with what was written into it.
struct TempDir {
    TempDir()
    {
        char pattern[] = "/tmp/animsourcesXXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        path = pattern;
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

void expectSameMotion(const KaMotion& written, const KaMotion& back, float tolerance, const char* what)
{
    ASSERT_EQ(back.frameCount(), written.frameCount()) << what;
    for (int i = 0; i < written.frameCount(); ++i) {
        const KaFrame& a = *written.frame(i);
        const KaFrame& b = *back.frame(i);
        EXPECT_EQ(b.id, a.id) << what;
        ASSERT_EQ(b.sysVarCount(), a.sysVarCount()) << what;
        for (int k = 0; k < a.sysVarCount(); ++k)
            EXPECT_NEAR(b.values[k].value, a.values[k].value, tolerance) << what << " frame " << a.id << " var " << k;
    }
}

TEST_F(AnimSources, SavedExchangeMotionsReload)
{
    struct Case {
        const char* description;
        const char* output;
        int kind;
        KtWatchedFile KaAnimData::*file;
        float tolerance; // what the writer's digits keep, through the unit conversions
    };
    const Case cases[] = {
        {"two_joints_skin.anim", "out.bvh", KaAnimData::kBvhType, &KaAnimData::bvhFile, 1e-4f},
        {"two_segments_skin.anim", "out.htr", KaAnimData::kHtrType, &KaAnimData::htrFile, 1e-4f},
    };
    TempDir dir;
    for (const Case& c : cases) {
        KaAnimData data;
        loadDescription(data, c.description);
        Built built;
        ASSERT_TRUE(built.build(data)) << messages();
        KaMotion& motion = *built.anim.motion();
        // A changed value shows that the given motion is what gets written.
        motion.frame(1)->values[0].value += 0.5f;
        std::string path = dir.file(c.output);
        KagSaveAnimMotion(motion, path.c_str(), built.anim, data, built.sources, built.anim.amcDocumentation,
                          "saved by a test");
        ASSERT_FALSE(gMessageList.errorPending()) << c.output << messages();

        KaAnimData again;
        again.type = c.kind;
        (again.*c.file).path = path.c_str();
        Built reloaded;
        ASSERT_TRUE(reloaded.build(again)) << c.output << messages();
        ASSERT_NE(reloaded.anim.motion(), nullptr) << c.output;
        expectSameMotion(motion, *reloaded.anim.motion(), c.tolerance, c.output);
        EXPECT_EQ(reloaded.anim.mapping()->numSysVars, built.anim.mapping()->numSysVars) << c.output;
        EXPECT_FLOAT_EQ(reloaded.sources.bvhFrameTime, built.sources.bvhFrameTime) << c.output;
    }
    std::ifstream htr(dir.file("out.htr"));
    std::string text((std::istreambuf_iterator<char>(htr)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("saved by a test"), std::string::npos);
}

TEST_F(AnimSources, SavingWithoutWhatTheFormatNeedsFails)
{
    TempDir dir;
    KaMotion motion(2, 3);
    KagAnim anim;
    KagAnimSources sources;
    for (int kind : {KaAnimData::kHtrType, KaAnimData::kBvhType}) {
        KaAnimData data;
        data.type = kind;
        KagSaveAnimMotion(motion, dir.file("out").c_str(), anim, data, sources, anim.amcDocumentation, "");
        EXPECT_TRUE(gMessageList.errorPending()) << kind;
        gMessageList.clear();
    }
    EXPECT_NE(access(dir.file("out").c_str(), F_OK), 0);
}

// Every failure leaves the node empty, with the error pending; the
// sanitizer sees that nothing the build made is left behind.
TEST_F(AnimSources, FailuresLeaveNothingBehind)
{
    TempDir dir;
    std::ofstream(dir.file("cut.bvh")) << "HIERARCHY\nROOT root\n{\n\tOFFSET 0 0\n";
    std::ofstream(dir.file("cut.htr")) << "[Header]\nFileType htr\nNumSegments 2\n";
    std::ofstream(dir.file("bad.obj")) << "v 0 0 0\nf 1 2 3\n";
    struct Case {
        const char* what;
        int kind;
        KtWatchedFile KaAnimData::*file;
        std::string path;
        KtWatchedFile KaAnimData::*skin; // a second file, or null
        std::string skinPath;
    };
    const std::string missing = dir.file("missing");
    const Case cases[] = {
        {"model", 0, &KaAnimData::modelFile, missing, nullptr, ""},
        {"mapping after the model", 0, &KaAnimData::modelFile, kData + "/arm.mdl", &KaAnimData::mappingFile,
         missing},
        {"skin", 0, &KaAnimData::mappingFile, kData + "/arm.map", &KaAnimData::skinFile, missing},
        {"broken skin", 0, &KaAnimData::mappingFile, kData + "/arm.map", &KaAnimData::skinFile,
         dir.file("bad.obj")},
        {"missing HTR", 2, &KaAnimData::htrFile, missing, nullptr, ""},
        {"cut HTR", 2, &KaAnimData::htrFile, dir.file("cut.htr"), nullptr, ""},
        {"missing BVH", 3, &KaAnimData::bvhFile, missing, nullptr, ""},
        {"cut BVH", 3, &KaAnimData::bvhFile, dir.file("cut.bvh"), nullptr, ""},
        {"ASF", 1, &KaAnimData::asfFile, kData + "/arm.mdl", nullptr, ""},
    };
    for (const Case& c : cases) {
        KaAnimData data;
        data.type = c.kind;
        (data.*c.file).path = c.path.c_str();
        if (c.skin)
            (data.*c.skin).path = c.skinPath.c_str();
        Built built;
        EXPECT_FALSE(built.build(data)) << c.what;
        EXPECT_TRUE(gMessageList.errorPending()) << c.what;
        EXPECT_EQ(built.anim.model(), nullptr) << c.what;
        EXPECT_EQ(built.anim.mapping(), nullptr) << c.what;
        EXPECT_EQ(built.anim.motion(), nullptr) << c.what;
        EXPECT_EQ(built.anim.scalings(), nullptr) << c.what;
        gMessageList.clear();
    }
}

// An unreadable motion or scaling file turns only its own messages into
// warnings; an older error stays an error.
TEST_F(AnimSources, UnreadableMotionOrScalingsOnlyWarn)
{
    for (KtWatchedFile KaAnimData::*file : {&KaAnimData::motionFile, &KaAnimData::scalingFile}) {
        KtPushError("older");
        const KtMessage* older = gMessageList.top();
        KaAnimData data;
        data.modelFile.path = (kData + "/arm.mdl").c_str();
        data.mappingFile.path = (kData + "/arm.map").c_str();
        (data.*file).path = (kData + "/no_such_file").c_str();
        Built built;
        ASSERT_TRUE(built.build(data)) << messages();
        EXPECT_NE(built.anim.model(), nullptr);
        EXPECT_EQ(built.anim.motion(), nullptr);
        EXPECT_EQ(built.anim.scalings(), nullptr);
        ASSERT_NE(gMessageList.top(), older);
        for (const KtMessage* m = gMessageList.top(); m != older; m = m->next())
            EXPECT_TRUE(m->isWarning()) << m->text().c_str();
        EXPECT_TRUE(older->isError());
        gMessageList.clear();
    }
}

TEST_F(AnimSources, MappingWithMoreVariablesDropsTheMotion)
{
    TempDir dir;
    KaMotion(1, 2).writeFile(dir.file("short.mot").c_str());
    KaAnimData data = skinSquare("in");
    data.motionFile.path = dir.file("short.mot").c_str();
    Built built;
    ASSERT_TRUE(built.build(data)) << messages();
    EXPECT_EQ(built.anim.motion(), nullptr);
    EXPECT_NE(built.anim.mapping(), nullptr);
    EXPECT_NE(built.anim.model(), nullptr);
    ASSERT_NE(gMessageList.top(), nullptr);
    EXPECT_TRUE(gMessageList.top()->isWarning());
    EXPECT_STREQ(gMessageList.top()->text().c_str(),
                 "There are more variables in the mapping (2) than in the motion (1).  The Motion was not loaded.");
}

TEST_F(AnimSources, OwnFilesEdgeCases)
{
    {
        KaAnimData data;
        data.modelFile.path = "[camera]";
        data.mappingFile.path = "[camera]";
        Built built;
        ASSERT_TRUE(built.build(data)) << messages();
        EXPECT_TRUE(KagIsCameraModelWithImages(built.anim.model()));
        EXPECT_TRUE(KagIsCameraMapping(built.anim.mapping()));
        EXPECT_FALSE(built.sources.skinModel);
    }
    {
        // A model takes the place of the skin.
        KaAnimData data = skinSquare("ft");
        data.modelFile.path = (kData + "/arm.mdl").c_str();
        Built built;
        ASSERT_TRUE(built.build(data)) << messages();
        EXPECT_FALSE(built.sources.skinModel);
        EXPECT_NE(built.anim.model()->findBody("arm"), nullptr);
        EXPECT_GT(built.anim.frameRate, -2.0f);
    }
    {
        // A model file of INCLUDE sections only is drawn expanded and kept
        // as it was read.
        KaAnimData data;
        data.modelFile.path = (kData + "/arm_include.mdl").c_str();
        Built built;
        ASSERT_TRUE(built.build(data)) << messages();
        EXPECT_NE(built.anim.model()->findBody("arm"), nullptr);
        ASSERT_NE(built.sources.includedModelData, nullptr);
        EXPECT_EQ(built.sources.includedModelData->includes.count(), 1);
        EXPECT_TRUE(built.sources.includedModelData->isEmpty());
    }
    {
        // Scalings are handed to the node and to its model, and released
        // with the node.
        KaAnimData data;
        data.modelFile.path = (kData + "/figure.mdl").c_str();
        data.scalingFile.path = (kData + "/figure.scl").c_str();
        Built built;
        ASSERT_TRUE(built.build(data)) << messages();
        EXPECT_NE(built.anim.scalings(), nullptr);
        EXPECT_EQ(built.sources.includedScalings, nullptr);
    }
}

TEST_F(AnimSources, ExchangeKindsWithoutTheirFile)
{
    for (int kind : {int(KaAnimData::kHtrType), int(KaAnimData::kBvhType), 7}) {
        KaAnimData data;
        data.type = kind;
        Built built;
        EXPECT_TRUE(built.build(data)) << kind;
        EXPECT_EQ(built.anim.model(), nullptr);
        EXPECT_FLOAT_EQ(built.anim.frameRate, -1.0f);
        EXPECT_FALSE(gMessageList.errorPending());
    }
}

TEST_F(AnimSources, ExchangeSkinThatFailsOnlyWarns)
{
    KaAnimData data;
    data.type = KaAnimData::kBvhType;
    data.bvhFile.path = (kData + "/two_joints.bvh").c_str();
    data.skinFile.path = (kData + "/no_such_skin.obj").c_str();
    Built built;
    ASSERT_TRUE(built.build(data)) << messages();
    EXPECT_FALSE(gMessageList.errorPending()) << messages();
    EXPECT_NE(built.anim.model(), nullptr);
    EXPECT_NE(built.anim.motion(), nullptr);
    EXPECT_FLOAT_EQ(built.sources.bvhFrameTime, 0.04f);
    EXPECT_FLOAT_EQ(built.anim.frameRate, 25.0f);
}

} // namespace
