/*
 * Tests how a camera finds its rig bodies by name, reads and writes lens and image values through
 * handles, and turns film back and focal length into a viewing angle and aspect. Rig builds the
 * body tree; a camera mapping ties its bodies to the variables of a frame. Handles made from the
 * two then give access to the frame values, and locks in the mapping govern the writing. The last
 * tests cover recognising camera mappings and models and their colour.
 */
#include "scene/camera.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "graphics/gl_config.h"
#include "motion/camera_model.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A pose body with rig children named prefix + part + suffix, ids 1 to 5.
struct Rig {
    // Without images just the first three parts are built: pose, film back and focal length. The
    // pose body comes first because the later ones are attached to it as children.
    explicit Rig(const std::string& prefix = "", const std::string& suffix = "", bool images = true)
    {
        const char* parts[]
            = {"CameraPose", "CameraFilmBack", "CameraFocalLength", "CameraImageOffset", "CameraImageScale"};
        for (int i = 0; i < (images ? 5 : 3); ++i) {
            bodies.emplace_back(new KagBody);
            bodies.back()->setId(i + 1);
            bodies.back()->setName(KtStr((prefix + parts[i] + suffix).c_str()));
            if (i > 0)
                pose().addChild(bodies.back().get());
        }
    }
    KagBody& pose() { return *bodies[0]; }
    // Owns the bodies, while the tree links them by plain pointer. Each body sits on the heap, so
    // those pointers stay valid when the vector grows.
    std::vector<std::unique_ptr<KagBody>> bodies;
};

TEST(Camera, FieldOfViewFromFilmBackAndLens)
{
    KagCamera camera;
    camera.filmBack.aspect = 1.5f;
    // The film back stores diagonal and aspect, and the width is worked out from them: a diagonal
    // of 43.27 with aspect 1.5 gives back 36.
    camera.filmBack.diagonal = std::sqrt(36.0f * 36.0f + 24.0f * 24.0f);
    camera.lens.focalLength = 50;
    KgGLConfig config;
    camera.applyFieldOfView(config);
    camera.applyAspectRatio(config);
    EXPECT_NEAR(config.viewingAngle, 39.5978f, 1e-3);
    EXPECT_FLOAT_EQ(config.viewingAspect, 1.5f);

    // Ortho mode keeps the angle but takes the aspect.
    KgGLConfig ortho;
    ortho.orthoMode = 1;
    camera.applyFieldOfView(ortho);
    camera.applyAspectRatio(ortho);
    EXPECT_FLOAT_EQ(ortho.viewingAngle, 45);
    EXPECT_FLOAT_EQ(ortho.viewingAspect, 1.5f);

    // Only a diagonal: width 0, nothing changes.
    KagCamera diagonalOnly;
    diagonalOnly.filmBack.diagonal = 43.27f;
    diagonalOnly.lens.focalLength = 50;
    // A fresh config starts with angle 45 and aspect 0, so these values afterwards mean that
    // neither was written.
    KgGLConfig unchanged;
    diagonalOnly.applyFieldOfView(unchanged);
    diagonalOnly.applyAspectRatio(unchanged);
    EXPECT_FLOAT_EQ(unchanged.viewingAngle, 45);
    EXPECT_FLOAT_EQ(unchanged.viewingAspect, 0);
}

TEST(Camera, RigFoundByPrefixAndSuffix)
{
    struct Case {
        const char* name;
        std::string prefix, suffix;
        bool images;
        bool withImages, withoutImages;
    } cases[] = {
        {"plain", "", "", true, true, true},
        {"left rig", "Left", "_1", true, true, true},
        {"no image bodies", "", "", false, false, true},
    };
    for (const Case& c : cases) {
        Rig rig(c.prefix, c.suffix, c.images);
        KagCameraRigBodies out;
        EXPECT_EQ(KagFindCameraRig(rig.pose(), true, out), c.withImages) << c.name;
        // The second search reuses out. Its imageOffset must be null afterwards even where the
        // first search asked for image bodies, so a search has to reset results left from an
        // earlier one.
        EXPECT_EQ(KagFindCameraRig(rig.pose(), false, out), c.withoutImages) << c.name;
        EXPECT_EQ(out.filmBack, rig.bodies[1].get()) << c.name;
        EXPECT_EQ(out.imageOffset, nullptr) << c.name;
        EXPECT_TRUE(KagIsCameraPoseBody(rig.pose())) << c.name;
    }

    // The children must carry the pose body's prefix and suffix.
    Rig mixed;
    // The children keep their bare names, so a search for "Left" names finds none of them.
    // KagFindChildBody below compares the plain name and still succeeds.
    mixed.pose().setName("LeftCameraPose");
    KagCameraRigBodies out;
    EXPECT_FALSE(KagFindCameraRig(mixed.pose(), false, out));
    EXPECT_EQ(out.pose, nullptr);
    KagBody plain;
    plain.setName("Head");
    EXPECT_FALSE(KagIsCameraPoseBody(plain));
    EXPECT_EQ(KagFindChildBody(mixed.pose(), "CameraFocalLength"), mixed.bodies[2].get());
    EXPECT_EQ(KagFindChildBody(mixed.pose(), "Nothing"), nullptr);
}

TEST(Camera, HandlesReadAndWriteLensValues)
{
    Rig rig;
    KaLockableMapping mapping;
    KaMakeCameraMapping(mapping, 5);
    KagCamera camera;
    // Handles 0 to 6 stand for frame values 6 to 12: film back width and height, focal length,
    // image offset x and y, image scale x and y. The values before them belong to the pose.
    KagGetCameraRigHandles(camera.rigHandles, rig.pose(), mapping);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(camera.rigHandles.has(i)) << i;

    KaFrame frame(1, 13);
    const float values[] = {36, 24, 50, 0.1f, 0.2f, 2, 3};
    for (int i = 0; i < 7; ++i)
        frame.values[6 + i].value = values[i];
    EXPECT_TRUE(camera.lensFromFrame(frame));
    EXPECT_FLOAT_EQ(camera.filmBack.aspect, 1.5f);
    EXPECT_NEAR(camera.filmBack.width(), 36, 1e-4);
    EXPECT_FLOAT_EQ(camera.lens.focalLength, 50);
    EXPECT_FALSE(camera.lensFromFrame(frame)); // same values again
    KagImageTransform image;
    EXPECT_TRUE(KagImageTransformFromFrame(image, camera.rigHandles, frame));
    EXPECT_FLOAT_EQ(image.offsetY, 0.2f);
    EXPECT_FLOAT_EQ(image.scaleX, 2);

    // Back into a frame, through the handles; a locked variable keeps its value.
    KaFrame out(2, 13);
    camera.lens.focalLength = 35;
    // Width and height are computed back from aspect and diagonal, hence the tolerance in the next
    // two checks.
    EXPECT_TRUE(camera.writeLensToFrame(out));
    EXPECT_NEAR(out.values[6].value, 36, 1e-4);
    EXPECT_NEAR(out.values[7].value, 24, 1e-4);
    EXPECT_FLOAT_EQ(out.values[8].value, 35);
    // Variable ids start at 1, so id 9 is values[8], the focal length. The handles were made
    // before this lock and still obey it, because they refer to the mapping's own lock set. The
    // mapping must therefore outlive them.
    mapping.locks.ids.insert(9);
    camera.lens.focalLength = 80;
    camera.writeLensToFrame(out);
    EXPECT_FLOAT_EQ(out.values[8].value, 35);
    // The struct lists scale before offset, the frame offset before scale. So 6, the x offset,
    // lands in values[9] and 5, the y scale, in values[12].
    KagImageTransformToFrame(out, camera.rigHandles, KagImageTransform {4, 5, 6, 7});
    EXPECT_FLOAT_EQ(out.values[9].value, 6);
    EXPECT_FLOAT_EQ(out.values[12].value, 5);

    // A rig without image bodies leaves those handles empty.
    Rig basic("", "", false);
    KagCameraRigHandles handles;
    KagGetCameraRigHandles(handles, basic.pose(), mapping);
    EXPECT_TRUE(handles.has(2));
    EXPECT_FALSE(handles.has(3));
    // image still held a scale of 2 from the earlier read. With no image handles the call returns
    // false and puts the scale back to 1.
    EXPECT_FALSE(KagImageTransformFromFrame(image, handles, frame));
    EXPECT_FLOAT_EQ(image.scaleX, 1);
    handles.clear();
    EXPECT_FALSE(handles.has(0));
    EXPECT_EQ(handles.handle[0].tag, KaTransformWrapper::kValidTag);
}

TEST(Camera, FilmBackOfHeightZeroKeepsTheView)
{
    Rig rig;
    KaLockableMapping mapping;
    KaMakeCameraMapping(mapping, 5);
    KagCamera camera;
    KagGetCameraRigHandles(camera.rigHandles, rig.pose(), mapping);
    KaFrame frame(1, 13);
    frame.values[6].value = 36;
    // Width over height would divide by zero here. The aspect becomes 0 instead, which makes the
    // width 0 as well, so the config keeps its values.
    frame.values[7].value = 0;
    frame.values[8].value = 50;
    camera.lensFromFrame(frame);
    EXPECT_EQ(camera.filmBack.aspect, 0);
    EXPECT_TRUE(std::isfinite(camera.filmBack.diagonal));
    KgGLConfig config;
    camera.applyFieldOfView(config);
    camera.applyAspectRatio(config);
    EXPECT_FLOAT_EQ(config.viewingAngle, 45);
    EXPECT_FLOAT_EQ(config.viewingAspect, 0);
}

TEST(Camera, HandlesOnlyForBoundDofs)
{
    KaLockableMapping mapping;
    KaUnlockedBodyMap map;
    map.bodyId = 2;
    map.appendSimple(1, 0); // fixed: no handle
    map.appendSimple(2, 4);
    // Dof 2 is bound to variable 4 and gets a handle. Dof 3 has no entry in the map and is treated
    // like the fixed one.
    mapping.addBodyMap(map);
    KagBody body;
    body.setId(2);
    KaWritableBodyMapWrapper bodyMap = KagRigBodyMap(mapping, body);
    EXPECT_EQ(KagMakeRigHandle(bodyMap, 1).transform, nullptr);
    EXPECT_NE(KagMakeRigHandle(bodyMap, 2).transform, nullptr);
    EXPECT_EQ(KagMakeRigHandle(bodyMap, 2).locks, &mapping.locks);
    EXPECT_EQ(KagMakeRigHandle(bodyMap, 3).transform, nullptr);
    // No body map exists for id 40. The wrapper then holds a null map, and asking it for a handle
    // must give an empty one.
    body.setId(40);
    EXPECT_EQ(KagRigBodyMap(mapping, body).bodyMap, nullptr);
    EXPECT_EQ(KagMakeRigHandle(KagRigBodyMap(mapping, body), 1).transform, nullptr);
}

TEST(Camera, CameraMappingsAndColour)
{
    KaLockableMapping mapping;
    KaMakeCameraMapping(mapping, 5);
    EXPECT_TRUE(KagIsCameraMapping(&mapping));
    EXPECT_FALSE(KagIsCameraMapping(nullptr));
    EXPECT_TRUE(KagIsStandardCameraMapping(KaGetStandardCameraMapping()));
    EXPECT_TRUE(KagCameraRigAvailable());
    // 65284 is 0x00FF04, the colour the built camera model below also starts with.
    EXPECT_EQ(KagDefaultCameraColour(), 65284);
}

} // namespace

namespace {

TEST(CameraModel, BuiltGreenAndRecognised)
{
    KagModel model;
    KaMapping mapping;
    // The message list is shared by the whole program. Clearing it first makes errorPending()
    // speak for this build alone.
    gMessageList.clear();
    KagBuildCameraModelAndMapping(model, mapping, 5);
    ASSERT_FALSE(gMessageList.errorPending());
    EXPECT_TRUE(KagIsCameraModel(&model, true));
    EXPECT_TRUE(KagIsCameraModelWithImages(&model));
    EXPECT_FALSE(KagIsCameraModel(&model, false)); // five bodies, not three
    EXPECT_FALSE(KagIsCameraModel(nullptr, true));
    EXPECT_TRUE(KagIsCameraMapping(&mapping));
    EXPECT_EQ(KagCameraColour(model), 65284);
    KagSetCameraColour(model, 0x0000FF);
    EXPECT_EQ(KagCameraColour(model), 0x0000FF);
    EXPECT_TRUE(KagIsCameraPoseBody(*model.findBody("CameraPose")));

    KagModel other;
    // A model without bodies has no colour to report, which is shown by -1.
    EXPECT_EQ(KagCameraColour(other), -1);
    EXPECT_FALSE(KagIsCameraModel(&other, false));
}

} // namespace
