/*
 * Loads whole animations into KaLoadedAnim records and checks the models, mappings, motions,
 * scalings and children that result, along with the messages pushed on the way. Input comes either
 * from fixture files or from short texts that loadText() parses into a description and passes to
 * the loader. Errors stop a load and leave the record without its parts, while problems with a
 * child are reported and let the parent go on. The global gMessageList is shared by all steps, so
 * it is cleared around each test, and loaded parts must be released through releaseAll().
 */
#include "motion/anim_loader.h"

#include "model/body.h"
#include "model/model.h"
#include "model/polygon.h"
#include "modeldata/model_file_v2.h"
#include "motion/anim_data.h"
#include "motion/body_scaling.h"
#include "motion/camera_model.h"
#include "motion/loaded_anim.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "tests/toolkit/scratch_dir.h"
#include "toolkit/string_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kAnimData = std::string(PIXREEL_TEST_DATA) + "/anim";

// The pointers lead to the record's own children, so they are good only until the record is
// released.
std::vector<KaLoadedAnim*> ChildrenOf(const KaLoadedAnim& record)
{
    std::vector<KaLoadedAnim*> children;
    for (KaLoadedAnim& child : KtListRange<KaLoadedAnim>(record.children))
        children.push_back(&child);
    return children;
}

// Compares the complete text and the kind, so passing false asks for a message that is not a
// warning. Tests use this to tell a failure from a problem that was merely noted.
bool HasMessage(const std::string& text, bool warning)
{
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        if (text == m->text().c_str() && m->isWarning() == warning)
            return true;
    return false;
}

// The messages, newest first, for failure output.
std::string AllMessages()
{
    std::string all;
    for (const std::string& m : MessageTexts())
        all += m + "\n";
    return all;
}

class AnimLoaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Called before each test, so it has to bear being called repeatedly within one process.
        KaInstallModelDataFormat();
        gMessageList.clear();
    }
    void TearDown() override
    {
        // The record is a member and the tests leave their loaded parts in it, so they are
        // released here, also when an ASSERT has ended the test early.
        record.releaseAll();
        gMessageList.clear();
    }

    bool loadText(const std::string& entries)
    {
        std::string text = "Kor Animation File\nv1.00\n" + entries;
        KtISStream in(text.c_str());
        description.read(in);
        // The description must parse without error, so that a failure seen by the caller comes
        // from the loader. It is an EXPECT because the ASSERT macros need a function that returns
        // void.
        EXPECT_FALSE(gMessageList.errorPending());
        return KaLoadAnimFromAnimData(record, description, true, nullptr, nullptr);
    }

    // As a member it is set before SetUp runs and lasts until after TearDown, so the entries of
    // the tests can use $PIXREEL_ANIM_DATA at each point where paths are expanded.
    ScopedEnv dataDir {"PIXREEL_ANIM_DATA", kAnimData.c_str()};
    KaAnimData description;
    KaLoadedAnim record;
};

TEST_F(AnimLoaderTest, FixtureTreeLoadsIntoRecords)
{
    std::vector<std::string> reported;
    // The later checks override the earlier ones: a BVH child is labelled "bvh" whatever its
    // parent body, and a camera model wins over both. The lambda captures nothing and gets its
    // result list through the untyped data argument.
    auto callback = [](KaLoadedAnim* r, const KaAnimData* d, void* data) {
        std::string what = d->parentBody.isNull() ? "top" : d->parentBody.c_str();
        if (d->type == KaAnimData::kBvhType)
            what = "bvh";
        if (r->model && KaIsCameraModel(r->model, true, false))
            what = "camera";
        static_cast<std::vector<std::string>*>(data)->push_back(what);
    };
    ASSERT_TRUE(KaLoadAnimFromFile(record, (kAnimData + "/walker.anim").c_str(), true, callback, &reported))
        << AllMessages();

    ASSERT_NE(record.model, nullptr);
    ASSERT_NE(record.mapping, nullptr);
    ASSERT_NE(record.motion, nullptr);
    ASSERT_NE(record.scalings, nullptr);
    EXPECT_EQ(record.mapping->numSysVars, 3);
    EXPECT_EQ(record.motion->frameCount(), 3);
    EXPECT_EQ(record.frameRate, 24.0f);
    EXPECT_EQ(KaLoadedAnimFirstFrameId(record), 1);
    EXPECT_EQ(KaLoadedAnimLastFrameId(record), 3);
    EXPECT_EQ(record.translation.z, 3.0f);
    // Rotations are held in radians; this is a quarter turn.
    EXPECT_FLOAT_EQ(record.rotation.x, 1.5707963f);
    EXPECT_EQ(record.scale.y, 2.0f);
    // The scaling moved the hand and doubled its geometry along x.
    const KaBody* hand = record.model->findBody("hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_FLOAT_EQ(hand->transform().translation().x, 3.0f);
    ASSERT_EQ(hand->polygons().count(), 1);
    EXPECT_FLOAT_EQ(hand->polygons()[0]->vertices[1].x, 2.0f);

    // The BVH child is reported but does not stop its siblings; the child
    // whose motion is missing is left out with a warning.
    std::vector<KaLoadedAnim*> children = ChildrenOf(record);
    ASSERT_EQ(children.size(), 3u);
    // The unsupported BVH child still has its record, but an empty one.
    EXPECT_EQ(children[0]->model, nullptr);
    EXPECT_EQ(children[1]->attachBody, hand);
    ASSERT_NE(children[1]->model, nullptr);
    EXPECT_EQ(children[1]->motion, nullptr);
    // Without a motion the frame rate is -1.
    EXPECT_EQ(children[1]->frameRate, -1.0f);
    EXPECT_EQ(children[2]->attachBody, nullptr);
    EXPECT_TRUE(KaIsCameraModel(children[2]->model, true, false));
    EXPECT_TRUE(KaIsCameraMapping(children[2]->mapping));
    // Children are reported in order and before their parent, so "top" comes last. The child with
    // the missing motion does not appear, as it never became a record.
    EXPECT_EQ(reported, (std::vector<std::string> {"bvh", "hand", "camera", "top"}));

    EXPECT_TRUE(HasMessage("BVH type animations are not supported.", false));
    EXPECT_TRUE(
        HasMessage("Animation is a child of body nobody but the parent animation has no body with that name.", true));
    bool missingMotionWarned = false;
    // Looks for the file name within the text, unlike HasMessage(), so the rest of the wording is
    // left open.
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        if (std::string(m->text().c_str()).find("missing.mot") != std::string::npos)
            missingMotionWarned = missingMotionWarned || m->isWarning();
    EXPECT_TRUE(missingMotionWarned);
}

TEST_F(AnimLoaderTest, FixtureDescriptionCarriesTwoLights)
{
    description.load((kAnimData + "/walker.anim").c_str());
    ASSERT_FALSE(gMessageList.errorPending()) << AllMessages();
    EXPECT_EQ(description.userTags.countAt("LIGHT"), 2);
    EXPECT_EQ(description.findUserTag("LIGHT.TYPE")->value, "point");
    EXPECT_EQ(description.findUserTag("LIGHT2.COLOR")->value, "0 0 1");
    // The description lists four children, one more than the records built from it above, because
    // leaving a child out is decided by the loader.
    EXPECT_EQ(description.subAnimations.count(), 4);
}

TEST_F(AnimLoaderTest, CameraDescriptionLoadsTheBuiltInCamera)
{
    ASSERT_TRUE(KaLoadAnimFromFile(record, (kAnimData + "/camera.anim").c_str(), true, nullptr, nullptr))
        << AllMessages();
    EXPECT_TRUE(KaIsCameraModel(record.model, true, false));
    ASSERT_NE(record.mapping, nullptr);
    EXPECT_TRUE(KaIsCameraMapping(record.mapping));
    EXPECT_EQ(record.mapping->numSysVars, 13);
    // Sized for the three axes before the call. They are numbered 1 to 3 for x, y and z, so a 3 in
    // front means that z comes first.
    KtArray<int> axes(3, 0);
    record.mapping->bodyMap(1)->rotationAxesOfFirstSix(axes);
    EXPECT_EQ(axes[0], 3); // order zyx
    EXPECT_EQ(record.motion, nullptr);
    EXPECT_EQ(record.frameRate, -1.0f);
    // With no motion there are no frames, and -1 stands for that.
    EXPECT_EQ(KaLoadedAnimFirstFrameId(record), -1);
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST_F(AnimLoaderTest, OlderErrorsDoNotFailALoad)
{
    // Leaves an error pending before the load starts. The loader must judge by the errors that its
    // own steps add, or this one would make it return null.
    KtPushError("An error of some earlier step.");
    KaAnimData camera;
    camera.load((kAnimData + "/camera.anim").c_str());
    KaLoadedAnim* loaded = KaCreateLoadedAnim(camera, true, nullptr, nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->model, nullptr);
    // This record was created on the heap and belongs to the test, so TearDown does not reach it:
    // its parts are released first and then the record is deleted.
    loaded->releaseAll();
    delete loaded;
}

// A motion with fewer variables than the mapping uses is no failure. The load succeeds with a
// warning, and posing has to cope with ids beyond the end of the frame.
TEST_F(AnimLoaderTest, ShortMotionIsReportedAndPosedWithinItsFrames)
{
    ASSERT_TRUE(KaLoadAnimFromFile(record, (kAnimData + "/short_motion.anim").c_str(), true, nullptr, nullptr))
        << AllMessages();
    ASSERT_TRUE(gMessageList.warningPending());
    EXPECT_NE(std::string(gMessageList.top()->text().c_str()).find("holds 1 system variables, but the mapping uses 3"),
        std::string::npos);
    // The hand's rotation variable is missing from the frame: it reads 0.
    KtCoordSystem global;
    record.bodyGlobalCoordSystem(global, 2, 1);
    EXPECT_FLOAT_EQ(global.translation().x, 6.0f);
    // An angle of 0 leaves the x axis unturned, hence the 1 in the first matrix element.
    EXPECT_FLOAT_EQ(global.m[0], 1.0f);
}

// In the second and third case the model itself loads and a later file fails, so the empty record
// shows that parts already loaded are given up again.
TEST_F(AnimLoaderTest, FailuresOfOwnFilesKeepNothing)
{
    struct Case {
        std::string entries;
        std::string missing;
    } cases[] = {
        {"MODEL: $PIXREEL_ANIM_DATA/none.mdl\n", "none.mdl"},
        {"MODEL: $PIXREEL_ANIM_DATA/walker.mdl\nMAPPING: $PIXREEL_ANIM_DATA/none.map\n", "none.map"},
        {"MODEL: $PIXREEL_ANIM_DATA/walker.mdl\nMOTION: $PIXREEL_ANIM_DATA/none.mot\n", "none.mot"},
        {"SCALING: $PIXREEL_ANIM_DATA/none.scl\n", "none.scl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        EXPECT_FALSE(loadText(c.entries));
        EXPECT_TRUE(gMessageList.errorPending());
        EXPECT_EQ(record.model, nullptr);
        EXPECT_EQ(record.motion, nullptr);
        EXPECT_EQ(record.mapping, nullptr);
        EXPECT_EQ(record.scalings, nullptr);
        // The next loadText() expects no pending error after parsing, so the errors of this case
        // have to go.
        gMessageList.clear();
    }
}

// The model's conversion fails with an error and goes on to push warnings;
// the load must fail, not keep a model without the body.
TEST_F(AnimLoaderTest, ModelErrorUnderLaterWarningsFailsTheLoad)
{
    ScratchDir dir;
    std::string body
        = " COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: GLOBAL\n}\n";
    // Body a has id 5, b names none and c asks for 6. The expected message says that 6 is taken
    // twice, so b has been given the id following 5 and collides with c.
    std::string path = dir.write("dup.mdl",
        "Kor Graphic Model File\nv2.00\nMATERIAL {\n NAME: m\n}\n"
        "BODY {\n NAME: a\n ID: 5\n"
            + body + "BODY {\n NAME: b\n" + body + "BODY {\n NAME: c\n ID: 6\n" + body
            + "VERTICES {\n COORDINATES: 0 0 0 0 0 0 1 0 0\n}\n"
              "GEOMETRY {\n BODY: a\n MATERIAL_GROUP {\n  MATERIAL: m\n"
              "  POLYGONS: 1 2 3\n }\n}\n");
    EXPECT_FALSE(loadText("MODEL: " + path + "\n"));
    EXPECT_TRUE(HasMessage("Multiple bodies have id 6.", false)) << AllMessages();
    EXPECT_EQ(record.model, nullptr);
}

TEST_F(AnimLoaderTest, ScalingsWithoutModelStayUnapplied)
{
    // Loading succeeds: the scalings are kept in the record although there is no model to apply
    // them to.
    ASSERT_TRUE(loadText("SCALING: $PIXREEL_ANIM_DATA/walker.scl\n"));
    ASSERT_NE(record.scalings, nullptr);
    EXPECT_TRUE(record.scalings->has(2));
    EXPECT_EQ(record.model, nullptr);
}

TEST_F(AnimLoaderTest, ChildOfAnAnimationWithoutModelIsWarnedAbout)
{
    ASSERT_TRUE(loadText("ANIMATION {\n  PARENT_BODY: hand\n}\n"));
    // The child is kept even though it can't be attached.
    EXPECT_EQ(ChildrenOf(record).size(), 1u);
    EXPECT_TRUE(HasMessage("Animation is a child of body hand but the parent animation has no model.", true));
}

TEST_F(AnimLoaderTest, BadHeaderVersionIsRefused)
{
    // The factory returns null on failure, so there is no record to release, and the reason is
    // found only in the message list.
    EXPECT_EQ(KaCreateLoadedAnimFromFile((kAnimData + "/bad_version.anim").c_str(), true, nullptr, nullptr), nullptr);
    std::vector<std::string> messages = MessageTexts();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "File is not a valid animation file.");
    EXPECT_EQ(messages[1], "Unsupported datafile version 2.00. Application supports version 1.00.");
}

} // namespace
