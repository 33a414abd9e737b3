/*
 * Tests loading an animation description into a KagAnim tree, saving motions and finding unused
 * slider variables. The fixture installs the model format, sets the data directory and empties the
 * global message list before each test. The loading tests wrap the loaded node in Loaded, whose
 * destructor releases what the node uses and then the node. One test builds the tree from a
 * hand-made record instead, to follow the ownership of the model, mapping, motion and scalings.
 */
#include "scene/anim_loading.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "model/model.h"
#include "modeldata/model_file_v2.h"
#include "motion/anim_data.h"
#include "motion/body_scaling.h"
#include "motion/camera_model.h"
#include "motion/frame.h"
#include "motion/loaded_anim.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "scene/anim.h"
#include "scene/anim_sources.h"
#include "scene/camera.h"
#include "tests/scene/anim_fixture_helpers.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const std::string kData = PIXREEL_TEST_DATA "/scene";

class AnimLoading : public testing::Test {
protected:
    void SetUp() override
    {
        KaInstallModelDataFormat();
        setenv("PIXREEL_SCENE_DATA", kData.c_str(), 1);
        // The list is global, so a message left by another test would upset the errorPending
        // checks.
        gMessageList.clear();
    }
    void TearDown() override { gMessageList.clear(); }

    // Loaded, checked by the test, then released: the sanitizer sees every
    // object freed once.
    struct Loaded {
        explicit Loaded(const std::string& name)
            : anim(KagLoadAnim((kData + "/" + name).c_str(), true))
        {
        }
        // A failed load leaves anim null. Otherwise the data goes first, since releasing it needs
        // the node, and the node itself is deleted here.
        ~Loaded()
        {
            if (anim)
                KagReleaseLoadedData(*anim);
            delete anim;
        }
        KagAnim* anim;
    };
};

TEST_F(AnimLoading, DescriptionTreeBecomesDrawableTree)
{
    Loaded loaded("figure.anim");
    KagAnim* anim = loaded.anim;
    ASSERT_NE(anim, nullptr) << messages();
    EXPECT_FALSE(gMessageList.errorPending()) << messages();
    ASSERT_NE(anim->model(), nullptr);
    ASSERT_NE(anim->model()->findBody("hand"), nullptr);
    ASSERT_NE(anim->mapping(), nullptr);
    ASSERT_NE(anim->motion(), nullptr);
    EXPECT_EQ(anim->motion()->frameCount(), 3);
    EXPECT_EQ(anim->scalings(), nullptr);
    KtCoordSystem placement;
    anim->getTransform(placement);
    EXPECT_FLOAT_EQ(placement.m[12], 1);
    EXPECT_FLOAT_EQ(placement.m[14], 3);
    // m[0] is the cosine of the turn, 0 at 90 degrees up to rounding.
    EXPECT_NEAR(placement.m[0], 0, 1e-6); // turned 90 degrees about z

    ASSERT_EQ(anim->children.size(), 2u);
    KagAnim* inHand = anim->children[0];
    KagAnim* beside = anim->children[1];
    EXPECT_EQ(inHand->parent, anim);
    // parentBody is the very body object of the parent's model; the second child hangs on the node
    // itself and has none.
    EXPECT_EQ(inHand->parentBody, anim->model()->findBody("hand"));
    ASSERT_NE(inHand->model(), nullptr);
    EXPECT_NE(inHand->model(), anim->model());
    EXPECT_EQ(inHand->mapping(), nullptr);
    EXPECT_EQ(beside->parentBody, nullptr);
    ASSERT_NE(beside->scalings(), nullptr);
    EXPECT_NE(beside->motion(), anim->motion());
}

TEST_F(AnimLoading, DescriptionWithoutModelKeepsMappingAndMotion)
{
    Loaded loaded("no_model.anim");
    ASSERT_NE(loaded.anim, nullptr) << messages();
    EXPECT_EQ(loaded.anim->model(), nullptr);
    EXPECT_NE(loaded.anim->mapping(), nullptr);
    EXPECT_NE(loaded.anim->motion(), nullptr);
    EXPECT_NE(loaded.anim->scalings(), nullptr);
}

TEST_F(AnimLoading, CameraDescriptionGivesTheCameraRig)
{
    Loaded loaded("camera.anim");
    ASSERT_NE(loaded.anim, nullptr) << messages();
    EXPECT_TRUE(KagIsCameraModelWithImages(loaded.anim->model()));
    EXPECT_TRUE(KagIsCameraMapping(loaded.anim->mapping()));
    EXPECT_TRUE(KagIsCameraPoseBody(*loaded.anim->model()->findBody("CameraPose")));
}

TEST_F(AnimLoading, UnreadableFilesFailAndFreeEverything)
{
    for (const char* name : {"missing_model.anim", "no_such.anim"}) {
        Loaded loaded(name);
        EXPECT_EQ(loaded.anim, nullptr) << name;
        EXPECT_TRUE(gMessageList.errorPending()) << name;
        // Emptied in the loop, so the second name has to raise an error of its own.
        gMessageList.clear();
    }
    // An older error does not fail a good load.
    KtPushError("older");
    // The old error is still pending here, so success shows in the returned node and not in
    // errorPending.
    Loaded good("no_model.anim");
    EXPECT_NE(good.anim, nullptr);
}

TEST_F(AnimLoading, BuildTakesTheRecordsObjectsOnce)
{
    KaLoadedAnim record;
    record.model = new KaModel;
    KaBuildCameraModel(*record.model);
    auto* mapping = new KaLockableMapping;
    KaMakeCameraMapping(*mapping, 5);
    record.setMapping(mapping);
    record.motion = new KaMotion(13, 2);
    record.scalings = new KaBodyScalingSet;
    KaLoadedAnim child;
    child.model = new KaModel;
    KaBuildCameraModel(*child.model);
    // A pointer into the record's model, which the build has to turn into the body of that name in
    // the drawable model.
    child.attachBody = record.model->findBody("CameraFilmBack");
    record.children.append(child);
    child.model = nullptr; // the list holds the copy

    KagAnim anim;
    // The build takes the objects over and nulls the record's pointers, which is what keeps
    // releaseAll below from freeing them. The mapping is passed on as the same object, not copied.
    KagBuildFromLoadedAnim(anim, record);
    EXPECT_EQ(record.model, nullptr);
    EXPECT_EQ(record.mapping, nullptr);
    EXPECT_EQ(record.motion, nullptr);
    EXPECT_EQ(record.scalings, nullptr);
    EXPECT_EQ(anim.mapping(), mapping);
    ASSERT_EQ(anim.children.size(), 1u);
    EXPECT_EQ(anim.children[0]->parentBody, anim.model()->findBody("CameraFilmBack"));
    // Releasing twice frees nothing twice; the record frees nothing at all.
    record.releaseAll();
    KagReleaseLoadedData(anim);
    KagReleaseLoadedData(anim);
    EXPECT_EQ(anim.model(), nullptr);
    EXPECT_TRUE(anim.children.empty());
}

TEST_F(AnimLoading, SavingMotionsByKind)
{
    // mkdtemp writes the name into this array, so it must be writable and end in XXXXXX.
    char dir[] = "/tmp/animsaveXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    KaMotion motion(2, 3);
    KagAnim anim;
    KaAnimData data;
    KagAnimSources sources;
    std::string path = std::string(dir) + "/out.mot";
    KagSaveAnimMotion(motion, path.c_str(), anim, data, sources, anim.amcDocumentation, "");
    EXPECT_FALSE(gMessageList.errorPending()) << messages();
    KaMotion back;
    back.readFile(path.c_str());
    EXPECT_EQ(back.frameCount(), 3);
    for (int kind : {1, 2, 3, 7, -1}) {
        data.type = kind;
        // Without model, mapping or kept sources nothing can be exported.
        KagSaveAnimMotion(motion, path.c_str(), anim, data, sources, anim.amcDocumentation, "");
        EXPECT_TRUE(gMessageList.errorPending()) << kind;
        // Without this the error of one kind would satisfy the check for the next.
        gMessageList.clear();
    }
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(AnimLoading, UnusedSliderVariables)
{
    KagAnim anim;
    KtArray<int> out;
    // A stale entry, to show that the output is cleared even when there is nothing to report.
    out.append(99);
    KagUnusedSliderSysVars(out, anim);
    EXPECT_EQ(out.count(), 0); // no model, no mapping

    Loaded loaded("figure.anim");
    ASSERT_NE(loaded.anim, nullptr);
    KaLockableMapping* mapping = loaded.anim->mapping();
    // Variables 2 (a body map's too), 5 and 4 drive sliders no vertex uses.
    mapping->numSysVars = 5;
    KaBlendEffectMap blend;
    blend.sliderGroup = "face";
    for (int v : {5, 2, 4, 5})
        blend.sliders.push_back(KaSliderEntry {KtStr("smile"), v});
    mapping->blendEffectMaps.push_back(blend);
    KagUnusedSliderSysVars(out, *loaded.anim);
    // 5 is listed twice and reported once, 2 is left out because a body map drives it too, and the
    // result is sorted although the sliders come as 5, 2, 4, 5.
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
}

} // namespace
