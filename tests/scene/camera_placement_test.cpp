/*
 * Places cameras into a scene and checks two results: the root's transform must undo the viewing
 * matrix times the camera matrix, and the lens must follow the values in a motion frame.
 * CameraAnim supplies a camera model with two frames. The tests attach a KagCamera to one of its
 * bodies, update the lens from a frame and then place the camera, which turns film back and focal
 * length into the viewing angle. Tests that hang the animation below a root take it out again at
 * the end, because CameraAnim deletes it itself.
 */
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
        // Each of the two frames holds 13 values. Values 0 to 5 place the pose body, 6 and 7 are
        // film back width and height, and 8 is the focal length.
        auto* motion = new KaMotion(13, 2);
        for (int f = 0; f < 2; ++f) {
            KaFrame& frame = *motion->frame(f);
            frame.values[6].value = 36;
            frame.values[7].value = 24;
            frame.values[8].value = f == 0 ? 50 : 35;
        }
        anim->setMotion(motion);
        // Frame numbers start at 1 while motion->frame() counts from 0, so this selects the frame
        // with focal length 50.
        anim->setFrame(1);
    }
    ~CameraAnim()
    {
        // The loaded data is reached through the anim, so it has to be released before the delete.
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
    // vc is operand and result at once, so this relies on the multiplication allowing the two to
    // be the same object.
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
    // The angle spans the film back's width: 2 · atan(18 / 50) is 39.5978 degrees.
    EXPECT_NEAR(config.viewingAngle, 39.5978f, 1e-3);

    camAnim.anim->setFrame(2);
    // The result tells whether the lens changed: going from 50 to 35 gives true, and reading the
    // same frame again gives false.
    EXPECT_TRUE(camera.updateLensFromCurrentFrame());
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 35);
    EXPECT_FALSE(camera.updateLensFromCurrentFrame());
    EXPECT_TRUE(camera.updateLensAtFrame(1));
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 50);
    EXPECT_FALSE(camera.updateLensAtFrame(7)); // no such frame

    KagImageTransform image;
    // updateLensAtFrame(1) read a frame without making it current. The anim still stands on frame
    // 2, so the focal length returns to 35.
    camera.updateLensAndImageFromFrame(image);
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 35);

    // A body that is no camera pose is followed without rig handles.
    camera.attachTo(camAnim.anim, camAnim.anim->model()->findBody("CameraFilmBack"));
    EXPECT_FALSE(camera.rigHandles.has(0));
    // No frame holds a focal length of 1, so finding it unchanged proves that nothing was read.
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
    // The child's own frame is the root's frame minus the offset: 5 - 3 = 2 and 4 - 3 = 1.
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

namespace {

TEST(CameraPlacement, FollowedBodyMovesTheCameraThroughTheMask)
{
    CameraAnim camAnim;
    KagAnim root;
    root.addChild(camAnim.anim);
    // Frame 1 moves the pose body to (1, 2, 3) and turns it about z.
    KaFrame& frame = *camAnim.anim->motion()->frame(0);
    frame.values[0].value = 1;
    frame.values[1].value = 2;
    frame.values[2].value = 3;
    frame.values[5].value = 0.5f; // rz
    // Frame 1 was already current when its values were edited, so it is set again, through the
    // root, before the pose is read.
    root.setFrame(1);

    KagCamera camera;
    camera.attachTo(camAnim.anim, camAnim.pose());
    camera.updateLensFromFrame();
    struct Case {
        const char* name;
        KagDofMask mask;
        KtPoint translation;
        bool turned;
    } cases[] = {
        {"all", KagDofMask(), KtPoint(1, 2, 3), true},
        {"no x, no rotation", KagDofMask {false, true, true, false, false, false}, KtPoint(0, 2, 3), false},
        {"nothing", KagDofMask {false, false, false, false, false, false}, KtPoint(0, 0, 0), false},
    };
    for (const Case& c : cases) {
        KtCoordSystem follow;
        // From the second case on, root still carries the transform of the previous placement. The
        // expected values hold regardless, so the follow matrix must not include the root's own
        // transform.
        KagFollowMatrix(follow, camera.anim, camera.body, root, c.mask);
        EXPECT_NEAR(follow.m[12], c.translation.x, 1e-5) << c.name;
        EXPECT_NEAR(follow.m[13], c.translation.y, 1e-5) << c.name;
        EXPECT_NEAR(follow.m[14], c.translation.z, 1e-5) << c.name;
        // For a turn of 0.5 about z this element is sin(0.5), about 0.479, in size. The absolute
        // value keeps the check independent of its sign.
        EXPECT_NEAR(std::fabs(follow.m[1]), c.turned ? std::sin(0.5f) : 0.0f, 1e-5) << c.name;

        KgGLConfig config;
        KtPoint followed(0, 0, 0);
        KagPlaceCamera(root, camera, KtPoint(0, 0, 0), config, c.mask, followed);
        EXPECT_NEAR(followed.y, c.translation.y, 1e-5) << c.name;
        // The root's transform undoes viewing matrix and camera matrix.
        KtCoordSystem cameraMatrix, product;
        // followed was filled in by KagPlaceCamera. Passing it on with the same mask rebuilds the
        // camera matrix that the placement used.
        KagCameraMatrix(cameraMatrix, followed, root, camera, KtPoint(0, 0, 0), c.mask);
        KtCoordSystem vc = config.viewingMatrix();
        KtMultiplyCoordSystems(vc, vc, cameraMatrix);
        KtMultiplyCoordSystems(product, root.transform, vc);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.m[i], gIdentityCoordSystem.m[i], 1e-4) << c.name << " " << i;
        EXPECT_NEAR(config.viewingAngle, 39.5978f, 1e-3) << c.name;
    }

    // Following nothing leaves the root where the last placement put it.
    KtCoordSystem before = root.transform;
    camera.attachTo(nullptr, nullptr);
    KgGLConfig config;
    // A target other than the origin shows that the call leaves it alone when there is no body to
    // follow.
    KtPoint target(7, 7, 7);
    KagPlaceViewCamera(root, camera, KtPoint(0, 0, 0), config, KagDofMask(), target);
    EXPECT_EQ(root.transform, before);
    EXPECT_FLOAT_EQ(target.x, 7);
    root.removeChild(camAnim.anim);
}

} // namespace
