/*
 * Checks the built-in camera as a model, a mapping and a motion, in a full form of five bodies and
 * 13 variables and a basic form of three bodies and 9 variables. The builders come first, then the
 * functions that recognise either form, then the frame getters and setters, which find their
 * variables through a mapping. The full form adds image offset and image scale, two variables
 * apiece, after the basic ones.
 */
#include "motion/camera_model.h"

#include "model/body.h"
#include "model/material.h"
#include "model/model.h"
#include "model/polygon.h"
#include "motion/body_map.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/rotation.h"

#include <gtest/gtest.h>

namespace {

TEST(CameraModel, FullModelHasBodiesMaterialAndGeometry)
{
    KaModel model;
    KaBuildCameraModel(model);
    EXPECT_EQ(model.countBodies(), 5);
    const KaBody* pose = model.findBody("CameraPose");
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->id(), 1);
    EXPECT_EQ(model.findBody("CameraImageScale")->parentId(), 1);
    // Stops the test if the count is wrong, since the lines below index the first polygon.
    ASSERT_EQ(pose->polygons().count(), 17);
    EXPECT_EQ(pose->polygons()[0]->vertexCount(), 4);
    // The first quad is (13, 14, 8, 7).
    EXPECT_EQ(pose->polygons()[0]->vertices[0].x, -1.65275f);
    EXPECT_EQ(pose->polygons()[0]->vertices[0].z, -0.00481838f);
    EXPECT_EQ(pose->polygons()[0]->vertices[2].z, -2.25904f);
    const KaMaterial* camera = model.findMaterial("camera");
    ASSERT_NE(camera, nullptr);
    // Polygons refer to their material by id, so the id must be the one the model gave to
    // "camera".
    EXPECT_EQ(pose->polygons()[0]->materialId, camera->id);
    EXPECT_EQ(camera->attributes.count(), 5);

    KaModel basic;
    KaBuildBasicCameraModel(basic);
    EXPECT_EQ(basic.countBodies(), 3);
    EXPECT_EQ(basic.findBody("CameraImageOffset"), nullptr);
}

TEST(CameraModel, StrictAndLooseRecognition)
{
    KaModel full, basic;
    KaBuildCameraModel(full);
    KaBuildBasicCameraModel(basic);
    struct Case {
        const KaModel* model;
        bool strict, basic, expected;
    } cases[] = {
        {&full, true, false, true},
        {&full, true, true, false},
        {&full, false, true, true},
        {&full, false, false, true},
        {&basic, true, true, true},
        {&basic, true, false, false},
        {&basic, false, false, false},
        {nullptr, false, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KaIsCameraModel(c.model, c.strict, c.basic), c.expected)
            << (c.model == &full ? "full" : "basic") << " strict " << c.strict << " basic " << c.basic;

    // Loose recognition ignores ids and extra bodies; strict does not.
    KaModel moved;
    moved.addReferenceBody();
    moved.addBody(7, 0, "CameraPose", KtCoordSystem());
    moved.addBody(8, 7, "CameraFilmBack", KtCoordSystem());
    moved.addBody(9, 7, "CameraFocalLength", KtCoordSystem());
    moved.addBody(10, 0, "tripod", KtCoordSystem());
    EXPECT_TRUE(KaIsCameraModel(&moved, false, true));
    EXPECT_FALSE(KaIsCameraModel(&moved, true, true));
    moved.addBody(11, 8, "CameraImageOffset", KtCoordSystem());
    // Names alone are not enough: all five are now present, but the parents have to fit as well.
    moved.addBody(12, 7, "CameraImageScale", KtCoordSystem());
    EXPECT_FALSE(KaIsCameraModel(&moved, false, false)); // offset hangs on the film back
}

TEST(CameraModel, MappingsRecordTheirRotationOrder)
{
    KaMapping full;
    KaAddCameraBodyMaps(full, KtEulerZXY);
    EXPECT_EQ(full.numSysVars, 13);
    EXPECT_TRUE(KaIsCameraMapping(&full));
    // The axes are written into three existing slots, and the rotation order is worked out from
    // them; the mapping itself is the record of the order.
    KtArray<int> axes(3, 0);
    full.bodyMap(1)->rotationAxesOfFirstSix(axes);
    EXPECT_EQ(KtEulerOrderFromAxes(axes), KtEulerZXY);
    EXPECT_EQ(full.bodyMap(1)->attributes.count(), 6);
    EXPECT_EQ(full.bodyMap(1)->getTxSysVar(), 1);
    EXPECT_EQ(full.bodyMap(1)->rzSysVar(), 6);
    // Body 5 ends the numbering: its y translation is bound to the last variable, 13.
    EXPECT_EQ(full.bodyMap(5)->getTySysVar(), 13);
    EXPECT_FALSE(KaIsStandardCameraMapping(&full));

    KaMapping basic;
    KaAddCameraBodyMaps(basic, true, KtEulerZYX);
    EXPECT_EQ(basic.numSysVars, 9);
    EXPECT_FALSE(KaIsCameraMapping(&basic));
    EXPECT_TRUE(KaIsStandardCameraMapping(&basic));
    EXPECT_EQ(KaStandardCameraSysVarCount(), 9);
    EXPECT_EQ(KaCameraSysVarCount(), 13);

    KaLockableMapping locked(basic);
    EXPECT_TRUE(KaIsStandardCameraMapping(&locked));
    // The body maps are unchanged, but a single locked variable is enough to lose the recognition.
    locked.locks.ids.insert(3);
    EXPECT_FALSE(KaIsStandardCameraMapping(&locked));
    // Replaces the whole mapping: the lock on variable 3 goes and the basic form becomes the full
    // one.
    KaSetCameraMapping(locked, KtEulerXYZ);
    EXPECT_TRUE(locked.locks.ids.empty());
    EXPECT_TRUE(KaIsCameraMapping(&locked));
    EXPECT_FALSE(KaIsCameraMapping(nullptr));
}

TEST(CameraModel, MotionsCarryTheCameraDefaults)
{
    KaMotion motion;
    // Both end ids are included, so 10 to 12 makes three frames.
    KaMakeCameraMotion(motion, 10, 12);
    ASSERT_EQ(motion.frameCount(), 3);
    EXPECT_TRUE(KaIsCameraMotion(&motion));
    KaLockableMapping mapping;
    KaMakeCameraMapping(mapping, KtEulerZYX);
    for (int i = 0; i < 3; ++i) {
        const KaFrame& frame = *motion.frame(i);
        EXPECT_EQ(frame.id, 10 + i);
        float focal = 0, width = 0, height = 0, sx = 0, sy = 0;
        KaGetCameraFocalLength(frame, mapping, focal);
        KaGetCameraFilmBack(frame, mapping, width, height);
        KaGetCameraImageScale(frame, mapping, sx, sy);
        EXPECT_EQ(focal, 35.0f);
        EXPECT_EQ(width, 23.495f);
        EXPECT_EQ(height, 15.0899f);
        EXPECT_EQ(sx, 1.0f);
    }

    KaFrame& first = *motion.frame(0);
    KaSetCameraPose(first, mapping, KtPoint(1, 2, 3), KtPoint(0.1f, 0.2f, 0.3f));
    KaSetCameraImageOffset(first, mapping, 4, 5);
    // Variables count from 1 and values from 0: the z translation is variable 3 at index 2, the z
    // rotation variable 6 at index 5, and the x image offset variable 10 at index 9.
    EXPECT_EQ(first.values[2].value, 3.0f);
    EXPECT_EQ(first.values[5].value, 0.3f);
    EXPECT_EQ(first.values[9].value, 4.0f);

    // A basic camera has no image scale: the getter gives 1, 1 and the
    // setter changes nothing.
    KaMapping basic;
    KaAddCameraBodyMaps(basic, true, KtEulerZYX);
    KaFrame nine(1, 9);
    // Starting from 0 shows that the getter itself supplies the 1.
    float sx = 0, sy = 0;
    KaSetCameraImageScale(nine, basic, 7, 7);
    KaGetCameraImageScale(nine, basic, sx, sy);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
    // A frame shorter than the mapping is never written past its end.
    KaFrame shortFrame(1, 2);
    KaSetCameraFocalLength(shortFrame, mapping, 50);
    float focal = 0;
    KaGetCameraFocalLength(shortFrame, mapping, focal);
    EXPECT_EQ(focal, 35.0f);

    KaMotion basicMotion(9, 2);
    EXPECT_TRUE(KaIsStandardCameraMotion(&basicMotion));
    // Four values are appended to the 9 in each frame: the image offset at indices 9 and 10 starts
    // at 0, the image scale at 11 and 12 at 1, so the image is left unchanged.
    KaExtendToCameraMotion(basicMotion);
    EXPECT_TRUE(KaIsCameraMotion(&basicMotion));
    EXPECT_EQ(basicMotion.frame(1)->values[12].value, 1.0f);
    EXPECT_EQ(basicMotion.frame(1)->values[9].value, 0.0f);
}

} // namespace
