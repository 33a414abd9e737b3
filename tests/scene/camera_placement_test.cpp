#include "scene/camera.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "graphics/gl_config.h"
#include "modeldata/model_file_v2.h"
#include "motion/frame.h"
#include "motion/motion.h"
#include "scene/anim.h"
#include "scene/anim_loading.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A camera animation of two frames: film back 36 x 24 and focal length 50,
// then 36 x 24 and 35.
struct CameraAnim {
    CameraAnim()
    {
        KaInstallModelDataFormat();
        anim = KagLoadAnim(PIXREEL_TEST_DATA "/scene/camera.anim", false);
        auto* motion = new KaMotion(13, 2);
        for (int f = 0; f < 2; ++f) {
            KaFrame& frame = *motion->frame(f);
            frame.values[6].value = 36;
            frame.values[7].value = 24;
            frame.values[8].value = f == 0 ? 50 : 35;
        }
        anim->setMotion(motion);
        anim->setFrame(1);
    }
    ~CameraAnim()
    {
        KagReleaseLoadedData(*anim);
        delete anim;
    }
    KagBody* pose() const { return anim->model()->findBody("CameraPose"); }
    KagAnim* anim;
};

TEST(CameraPlacement, AppliedCameraInvertsViewAndPose)
{
    KagAnim root;
    KagCamera camera;
    camera.pose.setTranslation(KtPoint(0, 0, 10));
    camera.pose.rotateY(0.5f);
    KgGLConfig config;
    KagApplyCamera(root, camera.pose, config, camera);
    // root · V · C is the identity.
    KtCoordSystem vc = config.viewingMatrix();
    KtMultiplyCoordSystems(vc, vc, camera.pose);
    KtCoordSystem product;
    KtMultiplyCoordSystems(product, root.transform, vc);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], gIdentityCoordSystem.m[i], 1e-4) << i;
    EXPECT_FLOAT_EQ(config.viewingAngle, 45); // no lens: the angle stays
}

TEST(CameraPlacement, AttachedRigReadsTheLensEachFrame)
{
    CameraAnim camAnim;
    ASSERT_NE(camAnim.anim, nullptr);
    KagCamera camera;
    camera.attachTo(camAnim.anim, camAnim.pose());
    ASSERT_TRUE(camera.rigHandles.has(2));
    camera.updateLensFromFrame();
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 50);
    EXPECT_FLOAT_EQ(camera.filmBack.aspect, 1.5f);
    KgGLConfig config;
    KagAnim root;
    KagApplyCameraWithLens(root, camera.pose, config, camera);
    EXPECT_NEAR(config.viewingAngle, 39.5978f, 1e-3);

    camAnim.anim->setFrame(2);
    EXPECT_TRUE(camera.updateLensFromCurrentFrame());
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 35);
    EXPECT_FALSE(camera.updateLensFromCurrentFrame());
    EXPECT_TRUE(camera.updateLensAtFrame(1));
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 50);
    EXPECT_FALSE(camera.updateLensAtFrame(7)); // no such frame

    KagImageTransform image;
    camera.updateLensAndImageFromFrame(image);
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 35);

    // A body that is no camera pose is followed without rig handles.
    camera.attachTo(camAnim.anim, camAnim.anim->model()->findBody("CameraFilmBack"));
    EXPECT_FALSE(camera.rigHandles.has(0));
    camera.lens.focalLength = 1;
    camera.updateLensFromFrame();
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 1);
    camera.attachTo(nullptr, nullptr);
    EXPECT_FALSE(camera.updateLensFromCurrentFrame());
}

TEST(CameraPlacement, LensAtAnAncestorFrameFollowsTheOffsets)
{
    CameraAnim camAnim;
    KagAnim root;
    root.addChild(camAnim.anim);
    camAnim.anim->setFrameOffset(3);
    KagCamera camera;
    camera.attachTo(camAnim.anim, camAnim.pose());
    EXPECT_TRUE(camera.updateLensAtFrame(root, 5)); // its frame 2
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 35);
    EXPECT_TRUE(camera.updateLensAtFrame(root, 4));
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 50);
    root.removeChild(camAnim.anim);
}

} // namespace
