#include "exchange/convert/htr_convert.h"

#include "model/bone.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/unlocked_transform.h"
#include "tests/toolkit/scratch_dir.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

const std::string kWalk = PIXREEL_TEST_DATA "/htr/walk.htr";

KaHTR Parse(const std::string& text)
{
    gMessageList.clear();
    KaHTR htr;
    std::istringstream in(text);
    htr.read(in, 0);
    EXPECT_FALSE(gMessageList.hasMessages());
    return htr;
}

const std::string kHeader = "[Header]\nNumSegments 2\nNumFrames 3\nDataFrameRate 60\nCalibrationUnits mm\n"
                            "RotationUnits DEGREES\nEulerRotationOrder ZYX\nBoneLengthAxis Y\n"
                            "[SegmentNames&Hierarchy]\nA GLOBAL\nB A\n";

TEST(HTRConvert, ImportBuildsBodiesRestTransformsBonesAndVariables)
{
    gMessageList.clear();
    KaHTR htr;
    htr.readFile(kWalk.c_str());
    ASSERT_FALSE(gMessageList.hasMessages());
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportHTR(model, mapping, motion, htr);
    ASSERT_FALSE(gMessageList.hasMessages());
    const KaBody* thigh = model.findBody("Thigh");
    ASSERT_TRUE(thigh);
    EXPECT_EQ(thigh->id(), 2);
    EXPECT_EQ(thigh->parentId(), 1);
    // 25.4 mm is one inch.
    EXPECT_NEAR(thigh->transform().translation().x, 1.0f, 1e-6);
    ASSERT_EQ(thigh->bones().count(), 1);
    EXPECT_NEAR(thigh->bones()[0]->second.y, 400.0f * 0.03937008f, 1e-4);
    // Rest rotation Rx 90, Rz 10 in the sequence z, y, x.
    float angles[3] = {0, 0, 0};
    const int zyx[3] = {3, 2, 1};
    KtRotationToEuler(angles, zyx, KtMatrix3(thigh->transform()));
    EXPECT_NEAR(angles[0], M_PI / 2, 1e-5);
    EXPECT_NEAR(angles[2], 10.0 * M_PI / 180.0, 1e-5);

    // Pelvis: all six columns vary; Thigh: only Rx.
    const KaUnlockedBodyMap* pelvis = mapping.bodyMap(1);
    ASSERT_TRUE(pelvis);
    const int dofs[6] = {1, 2, 3, 6, 5, 4};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ((*pelvis)[i]->getDofCode(), dofs[i]);
        EXPECT_EQ((*pelvis)[i]->sysVar(), i + 1);
    }
    const KaUnlockedBodyMap* thighMap = mapping.bodyMap(2);
    ASSERT_TRUE(thighMap);
    EXPECT_EQ(thighMap->getTxSysVar(), 0);
    EXPECT_EQ(thighMap->rxSysVar(), 7);
    ASSERT_EQ(motion.frameCount(), 3);
    EXPECT_EQ(motion.frame(2)->id, 3);
    EXPECT_NEAR(motion.frame(2)->values[6].value, 40.0f * 0.017453292f, 1e-6);
    EXPECT_NEAR(motion.frame(2)->values[5].value, 2.0f * 0.017453292f, 1e-6); // Pelvis rx
    // Pelvis has no rest rotation: the translation is the file's.
    EXPECT_NEAR(motion.frame(2)->values[0].value, 20.0f * 0.03937008f, 1e-6);
    float rate = 0;
    ASSERT_TRUE(motion.getFrameRate(rate));
    EXPECT_FLOAT_EQ(rate, 60.0f);

    KaMapping only;
    KaBuildMappingFromHTR(only, htr);
    EXPECT_EQ(only.numSysVars, mapping.numSysVars);
}

TEST(HTRConvert, BoneAlongTheBoneLengthAxisInInches)
{
    KaHTR htr = Parse("[Header]\nNumSegments 1\nNumFrames 1\nCalibrationUnits cm\nRotationUnits Degrees\n"
                      "BoneLengthAxis Y\n[SegmentNames&Hierarchy]\nA GLOBAL\n[BasePosition]\nA 0 0 0 0 0 0 10\n"
                      "[A]\n1 0 0 0 0 0 0 1\n");
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportHTR(model, mapping, motion, htr);
    ASSERT_FALSE(gMessageList.hasMessages());
    EXPECT_NEAR(model.body(1)->bones()[0]->second.y, 3.9370078f, 1e-6);
    // Nothing varies: no body map.
    EXPECT_EQ(mapping.bodyMap(1), nullptr);
    EXPECT_EQ(motion.frameCount(), 1);
}

// Frame slots that no frame line filled give no frames, never frames of id 0.
TEST(HTRConvert, UnfilledFrameSlotsGiveNoFramesOfIdZero)
{
    KaHTR htr = Parse(kHeader
        + "[BasePosition]\nA 0 0 0 0 0 0 0\nB 0 0 0 0 0 0 0\n"
          "[A]\n1 0 0 0 5 0 0 1\n2 0 0 0 6 0 0 1\n[B]\n1 0 0 0 0 0 0 1\n");
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportHTR(model, mapping, motion, htr);
    ASSERT_FALSE(gMessageList.hasMessages());
    ASSERT_EQ(motion.frameCount(), 2);
    EXPECT_EQ(motion.frame(0)->id, 1);
    EXPECT_EQ(motion.frame(1)->id, 2);
}

TEST(HTRConvert, UnsupportedUnitsAreRefused)
{
    KaHTR htr = Parse("[Header]\nNumSegments 0\nCalibrationUnits cm\nRotationUnits grad\n");
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportHTR(model, mapping, motion, htr);
    EXPECT_EQ(MessageTexts()[0], "Unsupported RotationUnits \"grad\".");
    gMessageList.clear();
    KaHTRHeader header = htr;
    header.rotationUnits = "Degrees";
    header.calibrationUnits = "yd";
    KaHTR out;
    KaExportHTR(out, header, htr.hierarchy, model, mapping, motion);
    EXPECT_EQ(MessageTexts()[0], "Unsupported CalibrationUnits \"yd\".");
    gMessageList.clear();
}

TEST(HTRConvert, RotationAboutXExportsAsRxInZYXOrder)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "A", KtCoordSystem());
    KaMapping mapping;
    KaExtBodyMap map;
    map.bodyId = 1;
    map.appendSimple(4, 1); // rx
    map.addMissingDofs();
    mapping.addBodyMap(map);
    KaMotion motion(1, 2);
    motion.frame(0)->values[0].value = float(M_PI / 2);
    motion.frame(1)->values[0].value = float(M_PI / 2);
    KaHTRHeader header;
    header.rotationUnits = "DEGREES";
    header.calibrationUnits = "in";
    header.eulerRotationOrder = "ZYX";
    header.numSegments = 1;
    header.numFrames = 2;
    KtList<KtStrPair> hierarchy;
    hierarchy.append(KtStrPair {"A", "GLOBAL"});
    KaHTR out;
    KaExportHTR(out, header, hierarchy, model, mapping, motion);
    ASSERT_FALSE(gMessageList.hasMessages());
    ASSERT_EQ(out.segments.count(), 1);
    for (const KaHTRFrame& f : out.segments[0].frames) {
        EXPECT_NEAR(f.rx, 90.0f, 1e-4);
        EXPECT_NEAR(f.ry, 0.0f, 1e-4);
        EXPECT_NEAR(f.rz, 0.0f, 1e-4);
        EXPECT_EQ(f.scaleFactor, 1.0f);
    }
    EXPECT_EQ(out.segments[0].frames[1].frame, 2);
}

// Import, export with the kept header and hierarchy, write, read, import:
// the rest transforms and the motion come back.
TEST(HTRConvert, ExportThenImportGivesBackRestAndMotion)
{
    ScratchDir dir;
    gMessageList.clear();
    KaHTR htr;
    htr.readFile(kWalk.c_str());
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportHTR(model, mapping, motion, htr);
    KaHTR out;
    KaExportHTR(out, htr, htr.hierarchy, model, mapping, motion);
    ASSERT_FALSE(gMessageList.hasMessages());
    EXPECT_FLOAT_EQ(out.dataFrameRate, 60.0f);
    out.writeFile(dir.file("out.htr").c_str(), "export");
    KaHTR back;
    back.readFile(dir.file("out.htr").c_str());
    ASSERT_FALSE(gMessageList.hasMessages()) << MessageTexts()[0];
    KaModel model2;
    KaMapping mapping2;
    KaMotion motion2;
    KaImportHTR(model2, mapping2, motion2, back);
    ASSERT_FALSE(gMessageList.hasMessages());
    for (int id = 1; id <= 2; ++id) {
        const KtCoordSystem& a = model.body(id)->transform();
        const KtCoordSystem& b = model2.body(id)->transform();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(a.m[i], b.m[i], 1e-5) << "body " << id << " element " << i;
    }
    ASSERT_EQ(motion2.frameCount(), motion.frameCount());
    for (int f = 0; f < motion.frameCount(); ++f) {
        ASSERT_EQ(motion2.frame(f)->values.count(), motion.frame(f)->values.count());
        for (int k = 0; k < motion.frame(f)->values.count(); ++k)
            EXPECT_NEAR(motion2.frame(f)->values[k].value, motion.frame(f)->values[k].value, 1e-5);
    }
}

} // namespace
