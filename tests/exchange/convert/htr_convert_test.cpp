/*
 * Tests the conversion between HTR motion files and the model, mapping and motion in both
 * directions. A test imports or exports a small file or text, then compares bodies, variables and
 * frame values with numbers worked out by hand, or with what a second import of the written file
 * gives. Lengths are in inches and angles in radians on the model side, and in the header's units
 * on the HTR side. The tests share the global message list, so it is cleared before a step whose
 * messages are checked and after a refusal that a test provokes.
 */
#include "exchange/convert/htr_convert.h"

#include "model/bone.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"
#include "motion/unlocked_transform.h"
#include "tests/toolkit/scratch_dir.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The macro has to expand to a string literal, because the path is joined to it by literal
// concatenation.
const std::string kWalk = PIXREEL_TEST_DATA "/htr/walk.htr";

// Clears the shared messages first, so the check sees only what this read reported. It uses
// EXPECT, not ASSERT, because a fatal assertion cannot stand in a function that returns a value;
// after a failed read the caller still goes on with the result.
KaHTR Parse(const std::string& text)
{
    gMessageList.clear();
    KaHTR htr;
    std::istringstream in(text);
    htr.read(in, 0);
    EXPECT_FALSE(gMessageList.hasMessages());
    return htr;
}

// Sections for the base positions and the segments are appended to this by the test. It promises
// three frames, which lets a test give fewer frame lines than the header announces.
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
    // The thigh is 400 mm long, and 400 * 0.03937008 gives about 15.748 inches along y.
    EXPECT_NEAR(thigh->bones()[0]->second.y, 400.0f * 0.03937008f, 1e-4);
    // Rest rotation Rx 90, Rz 10 in the sequence z, y, x.
    float angles[3] = {0, 0, 0};
    const int zyx[3] = {3, 2, 1};
    // The sequence lists the axes as 3, 2, 1, but the angles come back indexed by axis: angles[0]
    // is the turn about x and angles[2] the one about z.
    KtRotationToEuler(angles, zyx, KtMatrix3(thigh->transform()));
    EXPECT_NEAR(angles[0], M_PI / 2, 1e-5);
    EXPECT_NEAR(angles[2], 10.0 * M_PI / 180.0, 1e-5);

    // Pelvis: all six columns vary; Thigh: only Rx.
    const KaUnlockedBodyMap* pelvis = mapping.bodyMap(1);
    ASSERT_TRUE(pelvis);
    // Codes 1 to 3 are the translations and 6, 5, 4 the rotations rz, ry, rx, so the ZYX order
    // shows in the order of the transforms. The variables are numbered in that same order from 1,
    // which makes the pelvis rx variable 6.
    const int dofs[6] = {1, 2, 3, 6, 5, 4};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ((*pelvis)[i]->getDofCode(), dofs[i]);
        EXPECT_EQ((*pelvis)[i]->sysVar(), i + 1);
    }
    const KaUnlockedBodyMap* thighMap = mapping.bodyMap(2);
    ASSERT_TRUE(thighMap);
    // A column that does not vary gets variable 0, and it uses up no number: the thigh's rx
    // follows the pelvis's six as variable 7.
    EXPECT_EQ(thighMap->getTxSysVar(), 0);
    EXPECT_EQ(thighMap->rxSysVar(), 7);
    ASSERT_EQ(motion.frameCount(), 3);
    EXPECT_EQ(motion.frame(2)->id, 3);
    // Variables count from 1 and the values from 0, so values[6] is variable 7, the thigh's rx.
    // Its 40 degrees become about 0.698 radians.
    EXPECT_NEAR(motion.frame(2)->values[6].value, 40.0f * 0.017453292f, 1e-6);
    EXPECT_NEAR(motion.frame(2)->values[5].value, 2.0f * 0.017453292f, 1e-6); // Pelvis rx
    // Pelvis has no rest rotation: the translation is the file's.
    EXPECT_NEAR(motion.frame(2)->values[0].value, 20.0f * 0.03937008f, 1e-6);
    float rate = 0;
    ASSERT_TRUE(motion.getFrameRate(rate));
    EXPECT_FLOAT_EQ(rate, 60.0f);

    KaMapping only;
    // Building the mapping alone has to arrive at the same number of variables as the full import
    // does.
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
    // The last base position column is the bone length: 10 cm is 3.937 inches, laid along y
    // because the header names that axis.
    EXPECT_NEAR(model.body(1)->bones()[0]->second.y, 3.9370078f, 1e-6);
    // Nothing varies: no body map.
    EXPECT_EQ(mapping.bodyMap(1), nullptr);
    EXPECT_EQ(motion.frameCount(), 1);
}

// Frame slots that no frame line filled give no frames, never frames of id 0.
TEST(HTRConvert, UnfilledFrameSlotsGiveNoFramesOfIdZero)
{
    // The header announces three frames, A fills two and B one. The expected count is A's two, so
    // a frame that only some of the segments fill is still kept.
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
    // Copies just the header part of the file. The rotation units are then made valid, so that the
    // calibration units are the only ground left for refusing the export.
    KaHTRHeader header = htr;
    header.rotationUnits = "Degrees";
    header.calibrationUnits = "yd";
    KaHTR out;
    KaExportHTR(out, header, htr.hierarchy, model, mapping, motion);
    EXPECT_EQ(MessageTexts()[0], "Unsupported CalibrationUnits \"yd\".");
    gMessageList.clear();
}

// Exports a model of one body "A", at rest where its parent is and driven
// by the body map, as the one segment, in inches and degrees, ZYX.
void ExportBodyA(KaHTR& out, const KaExtBodyMap& map, const KaMotion& motion)
{
    KaModel model;
    // Body 1 is added with 0 as its parent, so the reference body goes in before it.
    model.addReferenceBody();
    model.addBody(1, 0, "A", KtCoordSystem());
    KaMapping mapping;
    mapping.addBodyMap(map);
    KaHTRHeader header;
    header.rotationUnits = "DEGREES";
    header.calibrationUnits = "in";
    header.eulerRotationOrder = "ZYX";
    // The counts are filled in by hand to agree with the one hierarchy entry and with the frames
    // of the motion passed in.
    header.numSegments = 1;
    header.numFrames = motion.frameCount();
    KtList<KtStrPair> hierarchy;
    hierarchy.append(KtStrPair {"A", "GLOBAL"});
    KaExportHTR(out, header, hierarchy, model, mapping, motion);
}

TEST(HTRConvert, RotationAboutXExportsAsRxInZYXOrder)
{
    KaExtBodyMap map;
    map.bodyId = 1;
    map.appendSimple(4, 1); // rx
    map.addMissingDofs();
    // The arguments are the number of variables and the number of frames, here one variable over
    // two frames.
    KaMotion motion(1, 2);
    motion.frame(0)->values[0].value = float(M_PI / 2);
    motion.frame(1)->values[0].value = float(M_PI / 2);
    KaHTR out;
    ExportBodyA(out, map, motion);
    ASSERT_FALSE(gMessageList.hasMessages());
    ASSERT_EQ(out.segments.count(), 1);
    for (const KaHTRFrame& f : out.segments[0].frames) {
        EXPECT_NEAR(f.rx, 90.0f, 1e-4);
        EXPECT_NEAR(f.ry, 0.0f, 1e-4);
        EXPECT_NEAR(f.rz, 0.0f, 1e-4);
        EXPECT_EQ(f.scaleFactor, 1.0f);
    }
    // Frame numbers in the file start at 1, so the frame at index 1 is number 2.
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
    // The file just read serves as the header argument too, so units, rotation order and rate
    // carry over to the export.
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
        // All 16 matrix elements are compared, so a wrong rotation shows up as well as a wrong
        // translation.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(a.m[i], b.m[i], 1e-5) << "body " << id << " element " << i;
    }
    ASSERT_EQ(motion2.frameCount(), motion.frameCount());
    for (int f = 0; f < motion.frameCount(); ++f) {
        // Stops the test before the loop below would index values that the second motion does not
        // have.
        ASSERT_EQ(motion2.frame(f)->values.count(), motion.frame(f)->values.count());
        for (int k = 0; k < motion.frame(f)->values.count(); ++k)
            EXPECT_NEAR(motion2.frame(f)->values[k].value, motion.frame(f)->values[k].value, 1e-5);
    }
}

// A chain of segments turned about every axis, at rest and in each frame,
// with translations under a rest rotation.
const std::string kTurningChain = "[Header]\nFileType htr\nDataType HTRS\nFileVersion 1\nNumSegments 4\n"
                                  "NumFrames 4\nDataFrameRate 120\nEulerRotationOrder ZYX\nCalibrationUnits mm\n"
                                  "RotationUnits Degrees\nGlobalAxisofGravity Y\nBoneLengthAxis Y\nScaleFactor 1\n"
                                  "[SegmentNames&Hierarchy]\nHips GLOBAL\nSpine Hips\nArm Spine\nHand Arm\n"
                                  "[BasePosition]\nHips 10 900 -20 15 -30 40 100\n"
                                  "Spine 0 120 10 -35 20 60 300\nArm 50 280 -15 70 -25 -50 250\n"
                                  "Hand 0 250 30 0 0 0 80\n"
                                  "[Hips]\n1 0 0 0 0 0 0 1\n2 30 -10 40 25 -40 60 1\n"
                                  "3 -60 20 80 -70 35 -20 1\n4 90 5 -30 45 60 80 1\n"
                                  "[Spine]\n1 5 0 0 10 0 0 1\n2 0 15 -5 -30 50 20 1\n"
                                  "3 20 -10 0 60 -20 -45 1\n4 -15 5 25 -15 30 70 1\n"
                                  "[Arm]\n1 0 0 0 0 0 0 1\n2 0 0 0 80 10 -30 1\n"
                                  "3 0 0 0 -40 -60 25 1\n4 0 0 0 20 40 -75 1\n";

// Where every body's origin lies, frame by frame, after the import.
std::vector<KtPoint> ImportedJointPositions(const KaHTR& htr)
{
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportHTR(model, mapping, motion, htr);
    EXPECT_FALSE(gMessageList.hasMessages());
    std::vector<KtPoint> points;
    for (int f = 0; f < motion.frameCount(); ++f) {
        // Body ids run from 1 to the count, which leaves out the reference body. The points are
        // stored frame after frame, so the body with a given id in frame f is at f * bodies + id -
        // 1.
        for (int id = 1; id <= model.countBodies(); ++id) {
            KtCoordSystem g;
            KaGetBodyGlobalCoordSystem(g, *model.body(id), mapping, *motion.frame(f));
            points.push_back(g.translation());
        }
    }
    return points;
}

// The system's own HTR, written in any of the six rotation orders, reads
// back to the pose that was written.
TEST(HTRConvert, EveryRotationOrderReadsBackToTheSameJointPositions)
{
    ScratchDir dir;
    KaHTR htr = Parse(kTurningChain);
    const std::vector<KtPoint> expected = ImportedJointPositions(htr);
    // Four frames of four segments each make 16 points.
    ASSERT_EQ(expected.size(), 4u * 4u);
    KtPoint low = expected[0], high = expected[0];
    for (const KtPoint& p : expected) {
        low = KtPoint(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = KtPoint(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    // The longest side of the box around all the points sets the scale of the tolerance below: a
    // side of 50 inches allows an error of 0.005. The check that follows makes sure the chain
    // really spreads out, since a collapsed pose would prove little.
    const float size = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
    ASSERT_GT(size, 10.0f);

    // The last order is in lower case, so this also covers reading the order without regard to
    // case. The header must give it back just as it was written.
    for (const char* order : {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "zyx"}) {
        SCOPED_TRACE(order);
        KaHTRHeader header = htr;
        header.eulerRotationOrder = order;
        KaModel model;
        KaMapping mapping;
        KaMotion motion;
        // The model is imported afresh for each order, so nothing from an earlier export can
        // affect this one.
        KaImportHTR(model, mapping, motion, htr);
        KaHTR out;
        KaExportHTR(out, header, htr.hierarchy, model, mapping, motion);
        out.writeFile(dir.file("turned.htr").c_str(), order);
        KaHTR back;
        back.readFile(dir.file("turned.htr").c_str());
        ASSERT_FALSE(gMessageList.hasMessages()) << MessageTexts()[0];
        ASSERT_EQ(back.eulerRotationOrder, order);
        const std::vector<KtPoint> got = ImportedJointPositions(back);
        ASSERT_EQ(got.size(), expected.size());
        float worst = 0.0f;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max({worst, std::fabs(got[i].x - expected[i].x), std::fabs(got[i].y - expected[i].y),
                std::fabs(got[i].z - expected[i].z)});
        EXPECT_LE(worst, 1e-4f * size);
    }
}

// An order that names an axis twice has no angle per axis: the import and
// the export refuse it instead of posing the bodies wrongly.
TEST(HTRConvert, RotationOrderWithARepeatedAxisIsRefused)
{
    for (const char* order : {"XYX", "zyz", "YYX"}) {
        SCOPED_TRACE(order);
        std::string text = kTurningChain;
        // The first "ZYX" in the text is the value of EulerRotationOrder, so only that entry
        // changes. Parse expects no messages, which means the refusal has to come from the
        // conversion and not from the reader.
        text.replace(text.find("ZYX"), 3, order);
        KaHTR htr = Parse(text);
        KaModel model;
        KaMapping mapping;
        KaMotion motion;
        KaImportHTR(model, mapping, motion, htr);
        const std::string refused = "Unsupported EulerRotationOrder \"" + std::string(order) + "\": an axis repeats.";
        // Comparing the whole list also proves that the refusal is reported once and that nothing
        // else is reported with it.
        EXPECT_EQ(MessageTexts(), std::vector<std::string> {refused});
        gMessageList.clear();
        EXPECT_EQ(motion.frameCount(), 0);
        KaBuildMappingFromHTR(mapping, htr);
        EXPECT_EQ(MessageTexts(), std::vector<std::string> {refused});
        gMessageList.clear();

        // A valid import supplies the model, mapping and motion here, so the repeated axis in the
        // header handed to the export is the only thing wrong.
        KaHTR good = Parse(kTurningChain);
        KaModel goodModel;
        KaImportHTR(goodModel, mapping, motion, good);
        KaHTR out;
        KaExportHTR(out, htr, htr.hierarchy, goodModel, mapping, motion);
        EXPECT_EQ(MessageTexts(), std::vector<std::string> {refused});
        gMessageList.clear();
        EXPECT_EQ(out.segments.count(), 0);
    }
}

// The export takes a body's translations as applied outside its rotations;
// a body map that translates inside them is refused, not written wrongly.
TEST(HTRConvert, TranslationsAfterRotationsAreRefusedByTheExport)
{
    KaExtBodyMap map;
    map.bodyId = 1;
    // The order of the append calls is the order of the transforms, so the translations here come
    // after the turn about z.
    map.appendSimple(6, 1); // rz
    map.appendSimple(1, 2); // tx, ty, tz
    map.appendSimple(2, 3);
    map.appendSimple(3, 4);
    map.addMissingDofs();
    KaMotion motion(4, 1);
    // With a quarter turn about z ahead of it, a tx of 10 would move the body along the y axis
    // instead of x. Written as a plain tx column it would put the body in the wrong place.
    motion.frame(0)->values[0].value = float(M_PI / 2);
    motion.frame(0)->values[1].value = 10.0f;
    gMessageList.clear();
    KaHTR out;
    ExportBodyA(out, map, motion);
    EXPECT_EQ(
        MessageTexts(), std::vector<std::string> {"Body \"A\" translates after it rotates, which HTR does not hold."});
    gMessageList.clear();
    EXPECT_EQ(out.segments.count(), 0);

    // Locked rotations before the translations turn nothing.
    KaExtBodyMap still;
    still.bodyId = 1;
    // Rotations get variable 0 and are locked at no turn; only tx is driven, by variable 2. The
    // motion's values[1] is that variable, so the same 10 inches must come out as tx, unchanged
    // because the file is in inches too.
    for (int dof : {6, 5, 4, 1, 2, 3})
        still.appendSimple(dof, dof == 1 ? 2 : 0);
    ExportBodyA(out, still, motion);
    EXPECT_FALSE(gMessageList.hasMessages());
    ASSERT_EQ(out.segments.count(), 1);
    EXPECT_FLOAT_EQ(out.segments[0].frames[0].tx, 10.0f);
}

} // namespace
