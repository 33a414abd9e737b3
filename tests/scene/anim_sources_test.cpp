/*
 * Builds animation nodes from descriptions of files and checks the resulting model, mapping,
 * motion, messages and, in one fixture, the drawn pixels. A typical test fills a KaAnimData, hands
 * it to Built and inspects the node together with the sources kept beside it. The save tests pass
 * those same sources to KagSaveAnimMotion, build a second node from the written file and compare
 * the two motions. Errors and warnings collect in the global gMessageList, so the fixtures clear
 * it around each test, and loops that provoke messages clear it between cases. Files made by a
 * test go into a TempDir, which deletes them when it leaves scope.
 */
#include "scene/anim_sources.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "exchange/amc.h"
#include "exchange/asf.h"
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
#include "scene/anim_loading.h"
#include "scene/camera.h"
#include "scene/scene.h"
#include "tests/graphics/gl_test_helpers.h"
#include "tests/scene/anim_fixture_helpers.h"
#include "toolkit/message_list.h"
#include "toolkit/timecode.h"
#include "toolkit/timecode_stream.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The macro has to expand to a string literal, because the suffix is joined to it by literal
// concatenation.
const std::string kData = PIXREEL_TEST_DATA "/scene";

// Draws through the scene's standard rendering with nothing added, so the pixels the tests count
// come from the node alone once the floor is hidden.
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
    // Copying is ruled out because the destructors of two copies would release the same loaded
    // data.
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
    // Runs before the members are destroyed and also after a failed build, so it has to work on a
    // node that holds nothing.
    ~Built() { KagReleaseLoadedData(anim); }
    // Node and sources are filled by one call and belong together: a later save needs both.
    bool build(const KaAnimData& data) { return KagBuildWithSources(anim, data, sources); }
    KagAnim anim;
    KagAnimSources sources;
};

// Describes a node with a mapping, a motion and an OBJ skin but no model file, so its model has to
// come from the skin. Null units leave the setting absent, which is a different case from an empty
// string that was set.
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

// A failed ASSERT returns from this helper only. The calling test goes on, with the failure
// recorded.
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
        // The last argument makes the call overwrite a value already present in the environment,
        // so the tests do not depend on the caller's shell.
        setenv("PIXREEL_SCENE_DATA", kData.c_str(), 1);
        // The list is global, and a message left by an earlier test would make errorPending report
        // an error this test did not cause.
        gMessageList.clear();
    }
    void TearDown() override { gMessageList.clear(); }
};

// The drawn figure over a real pixel buffer: the camera of the default
// configuration at (0, 0, 173.8) looks down -z.
class AnimSourcesDrawn : public GLTest {
protected:
    // Used both to clear the buffer and to decide in drawnInside whether a pixel was drawn, so the
    // two must agree. The three colour bytes are equal, so their order does not affect the
    // comparison.
    static constexpr uint32_t kBackground = 0xFF333333u;

    void SetUp() override
    {
        // The base class comes first, because prepareGL below needs the GL set up by it.
        GLTest::SetUp();
        KaInstallModelDataFormat();
        setenv("PIXREEL_SCENE_DATA", kData.c_str(), 1);
        gMessageList.clear();
        scene = std::make_unique<TestScene>();
        // A visible floor would cover pixels inside the figure's bounds and be counted as part of
        // the figure.
        scene->floor.hidden = true;
        scene->prepareGL();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the scene gives up its GL objects and is
        // destroyed before the base class takes GL down.
        scene->releaseGL();
        scene.reset();
        gMessageList.clear();
        GLTest::TearDown();
    }

    // Draws one frame from a cleared buffer and returns the whole picture, so two calls can be
    // compared pixel by pixel without traces of the earlier frame.
    std::vector<uint32_t> renderFrame(int frame)
    {
        scene->setFrame(frame);
        KgClearColor(kBackground);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        config.setupProjection(kWidth, kHeight);
        scene->redraw(config, nullptr, nullptr);
        // Waits until the drawing commands are complete before the pixels are read.
        glFinish();
        return readBack(0, 0, kWidth, kHeight);
    }

    // The window rectangle x0, x1, y0, y1 of the posed vertices.
    std::array<int, 4> projectedBounds(KagAnim& anim, int frame)
    {
        // The viewing and projection matrices are combined once and then used for all vertices.
        // expectDrawnAndMoving calls this after renderFrame, when the projection for the buffer
        // size has been set up.
        KtCoordSystem view = config.viewingMatrix(), proj = scene->renderProjection(), m;
        KtMultiplyCoordSystems(m, view, proj);
        // The limits start inverted, so the first vertex sets both the low and the high side on
        // each axis.
        float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
        KagModel* model = anim.model();
        for (int i = 0; i < model->bodies.count(); ++i) {
            KagBody* body = model->bodies[i];
            // The body list can hold empty slots.
            if (!body)
                continue;
            for (KagVertex* v : body->vertices) {
                KtPoint root, scenePoint;
                // A vertex is stored in its body's own space. It goes to root space in the pose of
                // the given frame, then through the node's placement into the scene, and last into
                // clip space.
                anim.bodyToRootPointAt(root, body, *v, frame);
                anim.transform.transformPoint(scenePoint, root);
                float in[4] = {scenePoint.x, scenePoint.y, scenePoint.z, 1}, clip[4];
                m.transformHomogen(clip, in);
                for (int a = 0; a < 2; ++a) {
                    // Divides by w and maps -1..1 to the buffer: a clip x of 0 lands at half of
                    // kWidth, and 1 at kWidth. Axis 0 uses the width and axis 1 the height.
                    float w = (clip[a] / clip[3] + 1) * 0.5f * float(a ? kHeight : kWidth);
                    lo[a] = std::min(lo[a], w);
                    hi[a] = std::max(hi[a], w);
                }
            }
        }
        // Clamping keeps the rectangle inside the buffer that drawnInside indexes. A figure wholly
        // to the left or right of the window ends up with x0 above x1, which the caller's
        // ASSERT_LT turns into a failure.
        return {std::max(0, int(lo[0])), std::min(kWidth - 1, int(hi[0])), std::max(0, int(lo[1])),
            std::min(kHeight - 1, int(hi[1]))};
    }

    // Pixels that are not background inside the projected bounds.
    int drawnInside(const std::vector<uint32_t>& pixels, const std::array<int, 4>& r)
    {
        // Both ends of the rectangle are inclusive, and the pixels are indexed row by row with
        // kWidth pixels to a row. An inverted rectangle counts as 0.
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
        // The display lists are compiled before the first frame is drawn.
        anim.compileDisplayLists(false);
        std::vector<uint32_t> first = renderFrame(1);
        std::array<int, 4> r1 = projectedBounds(anim, 1);
        std::vector<uint32_t> second = renderFrame(later);
        std::array<int, 4> r2 = projectedBounds(anim, later);
        // The node belongs to the caller and has to leave the scene before the assertions, since a
        // failing ASSERT returns at once and the scene would keep a pointer to a node about to be
        // destroyed.
        scene->removeChild(&anim);
        ASSERT_LT(r1[0], r1[1]) << what;
        ASSERT_LT(r1[2], r1[3]) << what;
        // More than 20 pixels are asked for, so that a few stray ones inside the bounds do not
        // pass for a drawn figure.
        EXPECT_GT(drawnInside(first, r1), 20) << what;
        EXPECT_GT(drawnInside(second, r2), 20) << what;
        // Compares the complete buffers, so a single changed pixel is enough to show movement.
        EXPECT_TRUE(first != second) << what;
    }

    // Held by pointer so that it can be created after GL is set up and destroyed before GL is
    // taken down.
    std::unique_ptr<TestScene> scene;
    KgGLConfig config;
};

// Reads the stored vertex coordinates without pose or placement, so the result shows the scaling
// applied when the skin was loaded. A model without vertices gives -FLT_MAX.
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
    // The factors are inches per unit, for instance 12 for a foot and 1 / 25.4 = 0.03937 for a
    // millimetre. Units are matched by exact case, and an unknown name counts as inches: "FT" and
    // "yd" both give 1.
    const Case cases[] = {{nullptr, 1.0f}, {"", 1.0f}, {"in", 1.0f}, {"ft", 12.0f}, {"FT", 1.0f}, {"mm", 0.03937008f},
        {"cm", 0.39370078f}, {"m", 39.37008f}, {"yd", 1.0f}};
    for (const Case& c : cases) {
        std::string what = c.units ? c.units : "(absent)";
        // Declared inside the loop, so the node and its loaded data are released before the next
        // unit is tried.
        Built built;
        ASSERT_TRUE(built.build(skinSquare(c.units))) << what << messages();
        EXPECT_FALSE(gMessageList.errorPending()) << messages();
        EXPECT_TRUE(built.sources.skinModel);
        KagModel* model = built.anim.model();
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->getBody(1), nullptr);
        EXPECT_STREQ(model->getBody(1)->name()->c_str(), "skin_square.obj");
        // The square reaches x = 10 in its file, so feet give 120. The tolerance grows with the
        // factor to stay the same relative to the size.
        EXPECT_NEAR(largestX(*model), 10 * c.factor, 1e-4 * c.factor) << what;
        ASSERT_NE(built.anim.motion(), nullptr);
        // Drawn at the same size whatever the unit.
        float back = 1 / c.factor;
        // The placement undoes the unit factor: a vertex at 120 from feet is scaled by 1/12 and
        // drawn at 10 again. One camera and one pixel threshold therefore suit all units.
        built.anim.setPlacement(KtPoint(0, 0, 0), KtPoint(0, 0, 0), KtPoint(back, back, back));
        expectDrawnAndMoving(built.anim, 2, what); // arm.mot moves body 1 in frame 2
    }
}

TEST_F(AnimSourcesDrawn, ExchangeFilesWithObjSkins)
{
    for (const char* name : {"arm_skin.anim", "two_joints_skin.anim", "two_segments_skin.anim"}) {
        KaAnimData data;
        loadDescription(data, name);
        Built built;
        ASSERT_TRUE(built.build(data)) << name << messages();
        EXPECT_FALSE(gMessageList.errorPending()) << name << messages();
        ASSERT_NE(built.anim.model(), nullptr) << name;
        ASSERT_NE(built.anim.mapping(), nullptr) << name;
        ASSERT_NE(built.anim.motion(), nullptr) << name;
        // The descriptions have three frames each, and the last one is what gets compared with the
        // first below.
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
        // mkdtemp writes the unique name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/animsourcesXXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        path = pattern;
    }
    // Removes the directory with its contents, so tests need not keep track of the names they
    // wrote.
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

// Both motions are walked by index, so the frame counts and then the variable counts are asserted
// before values are read. Ids must match exactly, while values may differ by the tolerance.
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
        // A pointer to member lets the table say which path of the description receives the saved
        // file.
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
        KagSaveAnimMotion(
            motion, path.c_str(), built.anim, data, built.sources, built.anim.amcDocumentation, "saved by a test");
        ASSERT_FALSE(gMessageList.errorPending()) << c.output << messages();

        // The second description has only the type and the saved file, without the skin. What the
        // reload yields therefore comes from the written file alone.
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
    // The remark passed as the last argument is looked up in the HTR output only.
    std::ifstream htr(dir.file("out.htr"));
    std::string text((std::istreambuf_iterator<char>(htr)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("saved by a test"), std::string::npos);
}

TEST_F(AnimSources, SavingWithoutWhatTheFormatNeedsFails)
{
    TempDir dir;
    // Two variables and three frames: the motion itself can be written, but the node and the
    // sources are left empty, so there is no skeleton to write it against.
    KaMotion motion(2, 3);
    KagAnim anim;
    KagAnimSources sources;
    for (int kind : {KaAnimData::kAsfType, KaAnimData::kHtrType, KaAnimData::kBvhType}) {
        KaAnimData data;
        data.type = kind;
        KagSaveAnimMotion(motion, dir.file("out").c_str(), anim, data, sources, anim.amcDocumentation, "");
        EXPECT_TRUE(gMessageList.errorPending()) << kind;
        gMessageList.clear();
    }
    // All three kinds were given the same path, so one check after the loop shows that none of the
    // failed saves created a file.
    EXPECT_NE(access(dir.file("out").c_str(), F_OK), 0);
}

// Every failure leaves the node empty, with the error pending; the
// sanitizer sees that nothing the build made is left behind.
TEST_F(AnimSources, FailuresLeaveNothingBehind)
{
    TempDir dir;
    // Three inputs that break at different points: a BVH that ends within its first joint after
    // two offset numbers, an HTR that announces two segments and gives none, and an OBJ whose face
    // uses vertices 2 and 3 while only one exists.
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
    // Nothing is written under this name, so opening it has to fail.
    const std::string missing = dir.file("missing");
    // Several rows fail only after another file has loaded. In the second row the model is read
    // before the mapping fails, so the build has a finished model to take back. The last row hands
    // a model file to the skeleton reader.
    const Case cases[] = {
        {"model", 0, &KaAnimData::modelFile, missing, nullptr, ""},
        {"mapping after the model", 0, &KaAnimData::modelFile, kData + "/arm.mdl", &KaAnimData::mappingFile, missing},
        {"skin", 0, &KaAnimData::mappingFile, kData + "/arm.map", &KaAnimData::skinFile, missing},
        {"broken skin", 0, &KaAnimData::mappingFile, kData + "/arm.map", &KaAnimData::skinFile, dir.file("bad.obj")},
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
        // All four parts are tested for every case, including those the case never tried to load.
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
        // Pushed before the build, so an error is already pending when it starts. The build still
        // has to succeed, which means its result cannot depend on the list being free of errors.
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
        // The build must have added at least one message. The loop then goes from the newest one
        // back to the older error and stops there, so exactly the messages added since are
        // required to be warnings.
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
    // One variable in two frames, while the mapping of the arm needs two variables. The motion
    // file is readable; it is the comparison with the mapping that rejects it.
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
        // A name in brackets selects the camera model and mapping instead of naming a file in the
        // data directory.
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
        // The skin is still in the description with its units, but once a model file is given the
        // node's model has to come from that file, and skinModel stays false.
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
        // The kept data still holds its one include and no content of its own, while the body
        // found above is in the expanded model of the node.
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
    // The enumerators are cast because a braced list in a range loop needs one element type, and 7
    // is a plain int. The value 7 is no exchange kind and has to behave like a known kind without
    // its file.
    for (int kind : {int(KaAnimData::kAsfType), int(KaAnimData::kHtrType), int(KaAnimData::kBvhType), 7}) {
        KaAnimData data;
        data.type = kind;
        Built built;
        // An absent file is not an error: the build succeeds with an empty node, and the frame
        // rate stays at -1, the value for an unknown rate.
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
    // The skeleton and motion are usable without the skin, so the failure to read it must not
    // leave an error pending.
    EXPECT_FALSE(gMessageList.errorPending()) << messages();
    EXPECT_NE(built.anim.model(), nullptr);
    EXPECT_NE(built.anim.motion(), nullptr);
    EXPECT_FLOAT_EQ(built.sources.bvhFrameTime, 0.04f);
    // The rate follows from the frame time in the file: 1 / 0.04 = 25 frames per second.
    EXPECT_FLOAT_EQ(built.anim.frameRate, 25.0f);
}

// ---- ASF skeletons with AMC motions ----

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text with the first `from` replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    // A pattern that is not found is reported, because the test would otherwise go on with
    // unchanged text and check something else than intended.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// An empty argument leaves its path unset, which describes a skeleton without a motion or a motion
// without a skeleton file.
KaAnimData asfDescription(const std::string& asf, const std::string& amc)
{
    KaAnimData data;
    data.type = KaAnimData::kAsfType;
    if (!asf.empty())
        data.asfFile.path = asf.c_str();
    if (!amc.empty())
        data.amcFile.path = amc.c_str();
    return data;
}

// Adds up the vertices of all bodies and skips empty slots. The skeleton tests use the sum to tell
// whether a skin was attached: 8 with the arm's skin, 0 without one.
int vertexCount(KagModel& model)
{
    int n = 0;
    for (int i = 0; i < model.bodies.count(); ++i)
        if (KagBody* body = model.bodies[i])
            n += body->vertices.count();
    return n;
}

// The arm of arm_skin.asf as a version 1.10 skeleton whose file lengths are
// halves of inches, with the arm's skin.
std::string oldArmSkeleton()
{
    // A length in the file is divided by the length unit, so 10 becomes 10 / 0.5 = 20 inches. The
    // skin is named by its full path, so the skeleton can be written to any directory and still
    // find it.
    return ":version 1.10\n:name arm\n:units\n  mass 1.0\n  length 0.5\n  angle deg\n"
           ":root\n  order TX TY TZ RZ RY RX\n  axis XYZ\n  position 0 0 0\n  orientation 0 0 0\n"
           ":bonedata\n"
           "  begin\n    id 1\n    name upper\n    direction 1 0 0\n    length 10\n    axis 0 0 0 XYZ\n"
           "    dof rz\n  end\n"
           "  begin\n    id 2\n    name lower\n    direction 1 0 0\n    length 10\n    axis 0 0 0 XYZ\n"
           "    dof rz\n  end\n"
           ":hierarchy\n  begin\n    root upper\n    upper lower\n  end\n"
           ":skin "
        + kData + "/arm_skin.obj\n";
}

TEST_F(AnimSources, SkeletonAndMotionKeepTheirSources)
{
    KaAnimData data;
    loadDescription(data, "arm_skin.anim");
    Built built;
    ASSERT_TRUE(built.build(data)) << messages();
    EXPECT_FALSE(gMessageList.errorPending()) << messages();
    KagModel* model = built.anim.model();
    ASSERT_NE(model, nullptr);
    for (const char* name : {"root", "upper", "lower"})
        EXPECT_NE(model->findBody(name), nullptr) << name;
    EXPECT_EQ(vertexCount(*model), 8);
    ASSERT_NE(built.anim.mapping(), nullptr);
    EXPECT_EQ(built.anim.mapping()->numSysVars, 8); // six of the root, rz of each bone
    KaMotion* motion = built.anim.motion();
    ASSERT_NE(motion, nullptr);
    ASSERT_EQ(motion->frameCount(), 3);
    // The file gives angles in degrees and the motion holds radians: 30 degrees become about
    // 0.5236. The root takes indices 0 to 5, so index 6 is the first bone's rz.
    EXPECT_NEAR(motion->frame(1)->values[6].value, 30 * 0.017453292f, 1e-6); // upper rz
    EXPECT_NEAR(motion->frame(2)->values[1].value, 5.0f, 1e-6); // root ty, inches
    EXPECT_FALSE(motion->frame(0)->masterTimecode.isNull());

    ASSERT_NE(built.sources.asf, nullptr);
    // The skeleton's version is kept as a whole number, 2 for a file of version 2.1, while the AMC
    // header below keeps the fraction.
    EXPECT_EQ(built.sources.asf->version, 2);
    ASSERT_NE(built.sources.amcHeader, nullptr);
    EXPECT_FLOAT_EQ(built.sources.amcHeader->version, 2.1f);
    ASSERT_EQ(built.sources.timecodeStreams.count(), 1);
    EXPECT_STREQ(built.sources.timecodeStreams[0].name.c_str(), "master");
    EXPECT_FLOAT_EQ(built.sources.timecodeStreams[0].framesPerSecond, 30.0f);
    EXPECT_FLOAT_EQ(built.anim.frameRate, 30.0f);
    const KaAMCDocumentation& doc = built.anim.amcDocumentation;
    EXPECT_STREQ(doc.documentation.c_str(), "Bends the arm\nat both joints.");
    EXPECT_FALSE(doc.startUnknown);
    EXPECT_FLOAT_EQ(doc.start, 1.0f);
    EXPECT_FALSE(doc.endUnknown);
    EXPECT_FLOAT_EQ(doc.end, 3.0f);
    EXPECT_FLOAT_EQ(doc.fps, 30.0f);

    // A version 1.1 motion has no documentation, frame range or rate.
    Built old;
    ASSERT_TRUE(old.build(asfDescription(kData + "/arm_skin.asf", kData + "/arm_old.amc"))) << messages();
    ASSERT_NE(old.anim.motion(), nullptr);
    EXPECT_EQ(old.anim.motion()->frameCount(), 2);
    EXPECT_TRUE(old.anim.amcDocumentation.documentation.isNull());
    // The unknown flags and the rate of -1 are how the absent information is reported, so the
    // start and end values count only when their flags are false.
    EXPECT_TRUE(old.anim.amcDocumentation.startUnknown);
    EXPECT_TRUE(old.anim.amcDocumentation.endUnknown);
    EXPECT_FLOAT_EQ(old.anim.frameRate, -1.0f);
    EXPECT_EQ(old.sources.timecodeStreams.count(), 0);
}

TEST_F(AnimSources, AMCWithItsOwnSkeleton)
{
    Built built;
    // No skeleton file is given, so the skeleton has to come out of the AMC itself.
    ASSERT_TRUE(built.build(asfDescription("", kData + "/arm_embedded.amc"))) << messages();
    EXPECT_FALSE(gMessageList.errorPending()) << messages();
    KagModel* model = built.anim.model();
    ASSERT_NE(model, nullptr);
    KagBody* root = model->findBody("root");
    KagBody* stray = model->findBody("stray_element_body");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(stray, nullptr);
    EXPECT_NE(model->findBody("upper"), nullptr);
    // The stray body hangs directly under body 0, at the same level as the root. This matters for
    // the scale tests below, where it is the top-level body that is left out.
    EXPECT_EQ(stray->parent(), model->getBody(0));
    // The AMC's skeleton scale goes to the top-level bodies but the stray one.
    EXPECT_FLOAT_EQ(root->scale(), 1.5f);
    EXPECT_FLOAT_EQ(stray->scale(), 1.0f);
    ASSERT_NE(built.anim.motion(), nullptr);
    EXPECT_EQ(built.anim.motion()->frameCount(), 2);
    // The embedded skeleton is kept in the same place as one read from a file of its own, so later
    // code can use it in the same way.
    ASSERT_NE(built.sources.asf, nullptr);
    EXPECT_NE(built.sources.asf->findBone("upper"), nullptr);
    EXPECT_NE(built.sources.amcHeader, nullptr);
}

TEST_F(AnimSources, SkinsTakenAsTheDescriptionSelects)
{
    KaASFSkin again;
    again.name = "again";
    again.units = KaUnitSpec {1.0f, true, 4};
    again.path.path = (kData + "/arm_skin.obj").c_str();
    struct Case {
        const char* what;
        bool given;
        std::vector<int> indices;
        bool further;
        int vertices;
    };
    // Indices count the skeleton's own skins first and then the further ones of the description.
    // The skeleton has one skin, so 0 selects it and 1 selects the further one. With two skins in
    // total, 2 and -1 fall outside and are passed over without an error.
    const Case cases[] = {
        {"no selection: the skeleton's first skin", false, {}, false, 8},
        {"an empty selection", true, {}, false, 0},
        {"the skeleton's skin", true, {0}, false, 8},
        {"indices out of range", true, {2, -1}, true, 0},
        {"the description's further skin", true, {1}, true, 8},
    };
    for (const Case& c : cases) {
        KaAnimData data = asfDescription(kData + "/arm_skin.asf", "");
        // The flag separates a description that selects nothing from one that has no selection:
        // the first gives no skin, the second gives the skeleton's first skin.
        data.enabledSkinsGiven = c.given;
        for (int i : c.indices)
            data.enabledSkins.append(i);
        if (c.further)
            data.additionalSkins.append(again);
        Built built;
        ASSERT_TRUE(built.build(data)) << c.what << messages();
        EXPECT_FALSE(gMessageList.errorPending()) << c.what << messages();
        ASSERT_NE(built.anim.model(), nullptr) << c.what;
        EXPECT_EQ(vertexCount(*built.anim.model()), c.vertices) << c.what;
        EXPECT_EQ(built.anim.motion(), nullptr) << c.what;
        EXPECT_EQ(built.sources.amcHeader, nullptr) << c.what;
    }
}

// A version 1.10 skin is in SKIN_UNITS; without them in the skeleton's own
// units.
TEST_F(AnimSources, OldSkeletonSkinInItsUnits)
{
    TempDir dir;
    std::ofstream(dir.file("arm.asf")) << oldArmSkeleton();
    struct Case {
        const char* what;
        int units; // -1: not given
        float factor;
    };
    // The skin reaches 10 in its file. In skeleton units of half an inch to the inch figure, 10 /
    // 0.5 gives 20, in centimetres it is 3.937 and in inches 10. Without a setting the skeleton's
    // units apply.
    const Case cases[] = {{"not given", -1, 2.0f}, {"SkeletonUnits", KaAnimData::kSkeletonUnits, 2.0f},
        {"Centimeters", KaAnimData::kCentimeters, 0.39370078f}, {"Inches", KaAnimData::kInches, 1.0f}};
    for (const Case& c : cases) {
        KaAnimData data = asfDescription(dir.file("arm.asf"), "");
        // For -1 the field is not touched, so the description keeps the default it was created
        // with.
        if (c.units >= 0)
            data.skinUnits = c.units;
        Built built;
        ASSERT_TRUE(built.build(data)) << c.what << messages();
        KagModel* model = built.anim.model();
        ASSERT_NE(model, nullptr) << c.what;
        EXPECT_EQ(vertexCount(*model), 8) << c.what;
        // The upper bar reaches 10 skin units along its own x.
        EXPECT_NEAR(largestX(*model), 10 * c.factor, 1e-4) << c.what;
    }
}

TEST_F(AnimSources, SkeletonSkinThatFailsOnlyWarns)
{
    TempDir dir;
    // The skin's path is taken beside the skeleton, where there is none.
    std::ofstream(dir.file("arm.asf")) << fileText(kData + "/arm_skin.asf");
    Built built;
    ASSERT_TRUE(built.build(asfDescription(dir.file("arm.asf"), kData + "/arm_skin.amc"))) << messages();
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        EXPECT_TRUE(m->isWarning()) << m->text().c_str();
    ASSERT_NE(built.anim.model(), nullptr);
    // The skeleton's model is there without a single skin vertex, and the motion below is loaded
    // all the same.
    EXPECT_EQ(vertexCount(*built.anim.model()), 0);
    EXPECT_NE(built.anim.motion(), nullptr);
}

TEST_F(AnimSources, SavedAMCReloads)
{
    TempDir dir;
    const std::string asf21 = kData + "/arm_skin.asf";
    // The copy lies in another directory than the skin, so its relative skin path is replaced by a
    // full one. Otherwise the skin would not be found beside the copy.
    std::ofstream(dir.file("arm22.asf")) << replaced(
        replaced(fileText(asf21), ":version 2.1", ":version 2.2"), "\"arm_skin.obj\"", kData + "/arm_skin.obj");
    std::ofstream(dir.file("arm110.asf")) << oldArmSkeleton();
    struct Case {
        const char* what;
        std::string asf, amc;
        float version; // written
        bool namesASF;
        std::vector<std::string> specs; // the declared streams
    };
    // The written version depends on both inputs. An AMC 1.1 on a skeleton of version 2.2 goes out
    // as 2.2, but on a 1.10 skeleton it stays 1.1, and an AMC 2.1 on a 2.1 skeleton stays 2.1.
    const Case cases[] = {
        {"2.1 on an ASF 2.1", asf21, kData + "/arm_skin.amc", 2.1f, true, {"master"}},
        {"1.1 on an ASF 2.2", dir.file("arm22.asf"), kData + "/arm_old.amc", 2.2f, false, {}},
        {"1.1 on an ASF 1.10", dir.file("arm110.asf"), kData + "/arm_old.amc", 1.1f, false, {}},
    };
    // The range 2 to 3 and the rate of 24 differ from the 1 to 3 at 30 in arm_skin.amc, so finding
    // them in the output shows that this argument is written and not what the node loaded.
    KaAMCDocumentation documentation;
    documentation.documentation = "Saved by a test.";
    documentation.startUnknown = false;
    documentation.start = 2;
    documentation.endUnknown = false;
    documentation.end = 3;
    documentation.fps = 24;
    for (const Case& c : cases) {
        KaAnimData data = asfDescription(c.asf, c.amc);
        Built built;
        ASSERT_TRUE(built.build(data)) << c.what << messages();
        KaMotion& motion = *built.anim.motion();
        motion.frame(1)->values[0].value += 0.5f;
        // Index 6 is the rz of the upper bone, in radians. Together with the root value above, the
        // comparison after the reload covers both a length and an angle that no input file
        // contained.
        motion.frame(1)->values[6].value = 0.25f;
        // A stream the AMC did not declare gets no specification.
        KtTimecodeStream extra;
        extra.name = "extra";
        extra.framesPerSecond = 30;
        extra.dropFrame = 0;
        built.sources.timecodeStreams.append(extra);
        // Gives every frame an entry in the undeclared stream, so that it is absent from the
        // written specifications although there is data for it.
        for (int i = 0; i < motion.frameCount(); ++i)
            motion.frame(i)->setTimecode("extra", KtPackTimecodeParts(1, 0, 0, i, 30), 0.0f);
        const std::string path = dir.file("out.amc");
        KagSaveAnimMotion(motion, path.c_str(), built.anim, data, built.sources, documentation, "");
        ASSERT_FALSE(gMessageList.errorPending()) << c.what << messages();

        // The file is first read on its own, without a build, to check the header exactly as it
        // was written.
        KaAMC written;
        written.readFile(path.c_str());
        ASSERT_FALSE(gMessageList.errorPending()) << c.what << messages() << fileText(path);
        EXPECT_FLOAT_EQ(written.header.version, c.version) << c.what;
        if (c.namesASF)
            EXPECT_STREQ(written.header.asfFile.c_str(), asf21.c_str()) << c.what;
        else
            EXPECT_TRUE(written.header.asfFile.isNull()) << c.what;
        std::vector<std::string> specs;
        for (const KaAMCTimecodeSpec& spec : written.header.timecodeSpecs)
            specs.push_back(spec.stream.c_str());
        EXPECT_EQ(specs, c.specs) << c.what;
        // The version 1.1 file has no place for these entries, so they are compared for the later
        // versions only.
        if (c.version >= 2.1f) {
            EXPECT_STREQ(written.header.documentation.c_str(), "Saved by a test.") << c.what;
            EXPECT_FALSE(written.header.startUnknown) << c.what;
            EXPECT_FLOAT_EQ(written.header.startFrame, 2.0f) << c.what;
            EXPECT_FLOAT_EQ(written.header.endFrame, 3.0f) << c.what;
            EXPECT_FLOAT_EQ(written.header.fps, 24.0f) << c.what;
        }

        Built reloaded;
        // Uses the skeleton the motion was saved against, so the variables come back in the same
        // order and can be compared by index.
        ASSERT_TRUE(reloaded.build(asfDescription(c.asf, path))) << c.what << messages();
        ASSERT_NE(reloaded.anim.motion(), nullptr) << c.what;
        expectSameMotion(motion, *reloaded.anim.motion(), 1e-4f, c.what);
        // Compares only whether a frame has a master timecode, not its value.
        for (int i = 0; i < motion.frameCount(); ++i)
            EXPECT_EQ(
                reloaded.anim.motion()->frame(i)->masterTimecode.isNull(), motion.frame(i)->masterTimecode.isNull())
                << c.what;
        // Drops warnings of this case, so that the messages printed for a later case are its own.
        gMessageList.clear();
    }
}

// The skeleton and walk written by another program, through the build and
// back out as AMC.
TEST_F(AnimSources, RealWalkBuildsAndSavesBack)
{
    const std::string real = PIXREEL_TEST_DATA "/real/asf-amc/";
    KaAnimData data = asfDescription(real + "skeleton.asf", real + "walking.amc");
    Built built;
    ASSERT_TRUE(built.build(data)) << messages();
    EXPECT_FALSE(gMessageList.errorPending()) << messages();
    ASSERT_NE(built.anim.model(), nullptr);
    EXPECT_NE(built.anim.model()->findBody("LeftKneeJoint"), nullptr);
    ASSERT_NE(built.anim.motion(), nullptr);
    // The frame count guards against a reader that stops early in a long file, which the
    // comparison below would not notice if it stopped at the same place both times.
    EXPECT_EQ(built.anim.motion()->frameCount(), 1741);
    EXPECT_EQ(built.sources.asf->version, 1);

    TempDir dir;
    const std::string path = dir.file("walk.amc");
    KagSaveAnimMotion(
        *built.anim.motion(), path.c_str(), built.anim, data, built.sources, built.anim.amcDocumentation, "");
    ASSERT_FALSE(gMessageList.errorPending()) << messages();
    Built reloaded;
    ASSERT_TRUE(reloaded.build(asfDescription(real + "skeleton.asf", path))) << messages();
    ASSERT_NE(reloaded.anim.motion(), nullptr);
    expectSameMotion(*built.anim.motion(), *reloaded.anim.motion(), 1e-4f, "walk");
}

TEST_F(AnimSources, SkeletonFailuresLeaveNothingBehind)
{
    TempDir dir;
    // The skin is given by its full path, so a skeleton written to the temporary directory can
    // find it and each case is left with the one change made to it.
    const std::string asf = replaced(fileText(kData + "/arm_skin.asf"), "\"arm_skin.obj\"", kData + "/arm_skin.obj");
    const std::string amc = fileText(kData + "/arm_skin.amc");
    const std::string embedded = fileText(kData + "/arm_embedded.amc");
    // Ends the text inside the first bone, before its degrees of freedom.
    std::ofstream(dir.file("cut.asf")) << asf.substr(0, asf.find("    dof rz"));
    // Gives the root the id already used by a bone. The text itself stays readable, and the
    // expected message shows that the conflict is met when the model is built.
    std::ofstream(dir.file("ids.asf")) << replaced(asf, ":root\n", ":root\n  id 1\n");
    // Only the first occurrence is replaced, so one bone gets the extra length degree of freedom
    // and the other stays as it was.
    std::ofstream(dir.file("length.asf")) << replaced(asf, "    dof rz\n", "    dof rz l\n");
    std::ofstream(dir.file("cut.amc")) << amc.substr(0, amc.find(":samples"));
    // Puts a word where the samples need a number, in a file that is otherwise unchanged.
    std::ofstream(dir.file("word.amc")) << replaced(amc, "upper 30", "upper thirty");
    std::ofstream(dir.file("ids.amc")) << replaced(embedded, ":root\n", ":root\n  id 1\n");
    const std::string good = kData + "/arm_skin.asf";
    const std::string missing = dir.file("missing");
    struct Case {
        const char* what;
        std::string asf, amc;
        const char* message; // the newest error, when it is told
    };
    // The cases fail at successive stages: reading the skeleton, building the model, reading the
    // motion. In those with a good skeleton and a bad motion, a complete skeleton is already
    // loaded and has to be given up again.
    const Case cases[] = {
        {"missing ASF", missing, "", nullptr},
        {"cut ASF", dir.file("cut.asf"), "", nullptr},
        {"root and bone of one id", dir.file("ids.asf"), "", "Unable to build model."},
        {"a length DOF", dir.file("length.asf"), "", nullptr},
        {"missing AMC", good, missing, nullptr},
        {"cut AMC", good, dir.file("cut.amc"), nullptr},
        {"AMC that does not fit the ASF", good, dir.file("word.amc"), nullptr},
        {"AMC without any skeleton", "", kData + "/arm_old.amc", "Animation contains an amc but no asf."},
        {"AMC whose skeleton has a root and bone of one id", "", dir.file("ids.amc"), "Unable to build model."},
    };
    for (const Case& c : cases) {
        Built built;
        EXPECT_FALSE(built.build(asfDescription(c.asf, c.amc))) << c.what;
        EXPECT_TRUE(gMessageList.errorPending()) << c.what << messages();
        if (c.message) {
            ASSERT_NE(gMessageList.top(), nullptr) << c.what;
            // Only the newest message is compared, since the build may have pushed others before
            // it.
            EXPECT_STREQ(gMessageList.top()->text().c_str(), c.message) << c.what << messages();
        }
        EXPECT_EQ(built.anim.model(), nullptr) << c.what;
        EXPECT_EQ(built.anim.mapping(), nullptr) << c.what;
        EXPECT_EQ(built.anim.motion(), nullptr) << c.what;
        // The sources must be empty as well as the node, so that a failed build leaves no skeleton
        // or header for a later save to pick up.
        EXPECT_EQ(built.sources.asf, nullptr) << c.what;
        EXPECT_EQ(built.sources.amcHeader, nullptr) << c.what;
        EXPECT_EQ(built.sources.timecodeStreams.count(), 0) << c.what;
        gMessageList.clear();
    }
}

} // namespace
