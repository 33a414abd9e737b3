/*
 * Checks the conversion between BVH motion data and the program's own model, mapping and motion,
 * in both directions, and the rewriting of a mapping into a standard form. Import tests parse BVH
 * text written inline, convert it and compare bodies, transforms, variables and poses with values
 * worked out by hand or by a separate rotation routine. Round-trip tests read sample files, import
 * them, export them again and compare joints and frames. The tests share the global message list,
 * which has to be cleared before a step whose messages are to be judged, because messages from
 * earlier steps stay in it.
 */
#include "exchange/convert/bvh_convert.h"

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

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The macro has to expand to a string literal, since it is joined to "/bvh/" by literal
// concatenation at compile time.
const std::string kData = PIXREEL_TEST_DATA "/bvh/";

// Reads BVH text from memory and expects it to parse without a message. It empties the global
// message list first, so after a call a test can attribute what it finds there to the import that
// follows. The check is an EXPECT because gtest's ASSERT macros return without a value and so
// cannot be used in a function that returns a KaBVH.
KaBVH Parse(const std::string& text)
{
    gMessageList.clear();
    KaBVH bvh;
    std::istringstream in(text);
    bvh.read(in);
    EXPECT_FALSE(gMessageList.hasMessages());
    return bvh;
}

// The three results of one import, which belong together: the mapping refers to bodies of the
// model by id and to the motion's values by variable number. Each test case uses a fresh one, so
// nothing is carried over from an earlier import.
struct Imported {
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
};

void Import(Imported& out, const KaBVH& bvh, float scale = 1.0f)
{
    KaImportBVH(out.model, out.mapping, out.motion, bvh, true, scale);
}

// Ids run depth first through the roots in file order: Left Arm is 1, its two Hand joints 2 and 3,
// and Other 4. A second root hangs from parent 0, just as the first does.
TEST(BVHConvert, BodiesNamedAndNumberedInPreOrder)
{
    const KaBVH bvh = Parse("HIERARCHY\nROOT Left Arm\n{\nOFFSET 0 0 0\nCHANNELS 0\n"
                            "JOINT Hand\n{\nOFFSET 0 1 0\nCHANNELS 0\nEnd Site\n{\nOFFSET 0 4 0\n}\n}\n"
                            "JOINT Hand\n{\nOFFSET 0 2 0\nCHANNELS 0\n}\n}\n"
                            "ROOT Other\n{\nOFFSET 5 0 0\nCHANNELS 0\n}\n");
    Imported a;
    Import(a, bvh, 2.0f);
    ASSERT_FALSE(gMessageList.errorPending());
    ASSERT_TRUE(a.model.body(4));
    // The space becomes an underscore, and joints that share a name are told apart by a number
    // from 1 up; a name that occurs once gets no number.
    EXPECT_EQ(*a.model.body(1)->name(), "Left_Arm");
    EXPECT_EQ(*a.model.body(2)->name(), "Hand1");
    EXPECT_EQ(*a.model.body(3)->name(), "Hand2");
    EXPECT_EQ(*a.model.body(4)->name(), "Other");
    EXPECT_EQ(a.model.body(3)->parentId(), 1);
    EXPECT_EQ(a.model.body(4)->parentId(), 0);
    // Import multiplies offsets by the scale of 2: the second Hand's 2 becomes 4 and Other's 5
    // becomes 10.
    EXPECT_FLOAT_EQ(a.model.body(3)->transform().translation().y, 4.0f);
    EXPECT_FLOAT_EQ(a.model.body(4)->transform().translation().x, 10.0f);
    // The end-site bone is scaled like the offsets.
    ASSERT_EQ(a.model.body(2)->bones().count(), 1);
    EXPECT_FLOAT_EQ(a.model.body(2)->bones()[0]->second.y, 8.0f);
}

// Channels take variables in file order across all joints: A gets 1 to 6, B 7 to 9 and C 10 to 12.
// Values in a frame are stored from index 0, so variable n is found at index n - 1.
TEST(BVHConvert, ChannelsBecomeTransformsAndVariables)
{
    const KaBVH bvh = Parse("HIERARCHY\nROOT A\n{\nOFFSET 1 2 3\nCHANNELS 6 Xposition Yposition Zposition "
                            "Zrotation Xrotation Yrotation\nJOINT B\n{\nOFFSET 0 0 0\nCHANNELS 3 Zrotation "
                            "Yrotation Xrotation\n}\n}\nROOT C\n{\nOFFSET 0 0 0\nCHANNELS 3 Xposition Yposition "
                            "Zposition\n}\nMOTION\nFrames: 2\nFrame Time: 0.033333\n"
        + std::string("1 2 3 4 5 6 7 8 9 10 11 12\n13 14 15 16 17 18 19 20 21 22 23 24\n"));
    Imported a;
    Import(a, bvh);
    ASSERT_FALSE(gMessageList.hasMessages());
    const KaUnlockedBodyMap* root = a.mapping.bodyMap(1);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->count(), 6);
    for (int i = 0; i < 3; ++i) {
        const KaUnlockedTransform* t = (*root)[i];
        EXPECT_EQ(t->type, KaUnlockedTransform::CombTranslation);
        // A position channel in the file already contains the joint's offset, while the body's
        // transform is relative to its rest position, so the offset is subtracted. In the first
        // frame Xposition is 1 and the offset is 1, which gives 1 * 1 - 1 = 0, no movement from
        // rest.
        EXPECT_FLOAT_EQ(t->getSysVarComb()->constant, -float(i + 1));
        EXPECT_FLOAT_EQ(t->getSysVarComb()->coefficients[0], 1.0f);
        EXPECT_EQ(t->getSysVarComb()->ids[0], i + 1);
    }
    const KtAxis order[3] = {ZAxis, XAxis, YAxis};
    for (int i = 3; i < 6; ++i) {
        const KaUnlockedTransform* t = (*root)[i];
        EXPECT_EQ(t->type, KaUnlockedTransform::CombRotation);
        EXPECT_EQ(t->axis, order[i - 3]);
        // The file holds degrees and the transforms use radians, so the coefficient is pi / 180
        // and the motion values themselves stay as they were read.
        EXPECT_FLOAT_EQ(t->getSysVarComb()->coefficients[0], 0.017453292f);
    }
    // Rotations only: they come first, then locked translations.
    const KaUnlockedBodyMap* b = a.mapping.bodyMap(2);
    ASSERT_EQ(b->count(), 6);
    EXPECT_TRUE((*b)[0]->isRotation());
    EXPECT_EQ((*b)[0]->axis, ZAxis);
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ((*b)[i]->type, KaUnlockedTransform::Translation);
        // Variable 0 stands for a locked transform, one that no motion value drives.
        EXPECT_EQ((*b)[i]->sysVar(), 0);
    }
    // No offset, scale 1: simple translations of variables 10..12.
    const KaUnlockedBodyMap* c = a.mapping.bodyMap(3);
    EXPECT_EQ((*c)[0]->type, KaUnlockedTransform::Translation);
    EXPECT_EQ((*c)[0]->sysVar(), 10);
    EXPECT_EQ(a.mapping.numSysVars, 12);
    ASSERT_EQ(a.motion.frameCount(), 2);
    // Frames are indexed from 0 but their ids start at 1. The last value of the second line, 24,
    // belongs to variable 12 and so sits at index 11.
    EXPECT_EQ(a.motion.frame(1)->id, 2);
    EXPECT_FLOAT_EQ(a.motion.frame(1)->values[11].value, 24.0f);
    float rate = 0.0f;
    ASSERT_TRUE(a.motion.getFrameRate(rate));
    EXPECT_NEAR(rate, 30.0f, 1e-3);
}

// A frame time of 0, below 0 or not a number gives no frame rate, and says so.
TEST(BVHConvert, FrameTimeThatIsNoPositiveNumberSetsNoFrameRate)
{
    for (float time : {0.0f, -0.1f, std::nanf("")}) {
        KaBVH bvh = Parse("HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\n}\nMOTION\nFrames: 1\n"
                          "Frame Time: 0\n5\n");
        // The time is set after parsing, because Parse expects no messages and a NaN then needs no
        // spelling in the text. The import has to warn, yet still deliver the one frame.
        bvh.frameTime = time;
        Imported a;
        Import(a, bvh);
        EXPECT_FALSE(gMessageList.errorPending());
        EXPECT_TRUE(gMessageList.warningPending());
        float rate = 0.0f;
        EXPECT_FALSE(a.motion.getFrameRate(rate));
        EXPECT_EQ(a.motion.frameCount(), 1);
        // Drops the expected warning so that it does not reach the next round or the checks after
        // the loop.
        gMessageList.clear();
    }
    Imported empty;
    // Without a MOTION section there are no frames and no rate, and this is not worth a warning:
    // the list must stay empty, unlike in the loop above.
    Import(empty, Parse("HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\n}\n"));
    float rate = 0.0f;
    EXPECT_FALSE(empty.motion.getFrameRate(rate));
    EXPECT_EQ(empty.motion.frameCount(), 0);
    EXPECT_FALSE(gMessageList.hasMessages());
}

// Column-vector rotation about a file axis, in degrees.
void Rotate(double v[3], int axis, double degrees)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    const double x = v[i], y = v[j];
    v[i] = c * x - s * y;
    v[j] = s * x + c * y;
}

// Every order of the three rotation channels poses as the file means it:
// the channel listed first is the outermost rotation.
TEST(BVHConvert, EveryRotationOrderPosesAsTheFileMeansIt)
{
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const char* names[3] = {"Xrotation", "Yrotation", "Zrotation"};
    const double angles[3] = {30.0, -50.0, 75.0};
    for (const auto& o : orders) {
        std::string channels = std::string(names[o[0]]) + " " + names[o[1]] + " " + names[o[2]];
        SCOPED_TRACE(channels);
        char motion[128];
        // The angles are written in channel order, not in x, y, z order: for the order Z, X, Y the
        // line reads 75 30 -50.
        std::snprintf(motion, sizeof motion, "MOTION\nFrames: 1\nFrame Time: 0.1\n%g %g %g\n", angles[o[0]],
            angles[o[1]], angles[o[2]]);
        const KaBVH bvh = Parse("HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 3 " + channels
            + "\nJOINT B\n{\nOFFSET 1 2 3\nCHANNELS 0\n}\n}\n" + motion);
        Imported a;
        Import(a, bvh);
        KtCoordSystem global;
        KaGetBodyGlobalCoordSystem(global, *a.model.body(2), a.mapping, *a.motion.frame(0));
        KtPoint got;
        global.transformPoint(got, KtPoint(0, 0, 0));
        double want[3] = {1, 2, 3};
        // The last channel is the innermost rotation and acts on the point first, hence the loop
        // from 2 down to 0. For the order X, Y, Z the point is turned by 75 about z, then by -50
        // about y, then by 30 about x.
        for (int k = 2; k >= 0; --k)
            Rotate(want, o[k], angles[o[k]]);
        EXPECT_NEAR(got.x, want[0], 1e-5);
        EXPECT_NEAR(got.y, want[1], 1e-5);
        EXPECT_NEAR(got.z, want[2], 1e-5);
    }
}

// Compares a joint read from a file (a) with its exported counterpart (b), then their children in
// the same order. Counts are asserted before anything is indexed, so a mismatch ends the
// comparison of that joint instead of reading past an array; the failed assertion returns from
// this call only, and the callers go on.
void ExpectSameJoints(const KaBVHJoint& a, const KaBVHJoint& b, float tolerance)
{
    KtStr name = a.name;
    // Import replaces spaces in names, so the original name is changed in the same way before
    // comparing. Numbers added to repeated names are not allowed for, so the function suits files
    // whose joint names are unique.
    name.replaceAll(" ", "_");
    EXPECT_EQ(name, b.name);
    EXPECT_NEAR(a.offset.x, b.offset.x, tolerance);
    EXPECT_NEAR(a.offset.y, b.offset.y, tolerance);
    EXPECT_NEAR(a.offset.z, b.offset.z, tolerance);
    ASSERT_EQ(a.channels.count(), b.channels.count()) << a.name.c_str();
    for (int i = 0; i < a.channels.count(); ++i)
        EXPECT_EQ(a.channels[i], b.channels[i]);
    ASSERT_EQ(a.endSite.isNull(), b.endSite.isNull()) << a.name.c_str();
    if (!a.endSite.isNull()) {
        EXPECT_NEAR(a.endSite.value().x, b.endSite.value().x, tolerance);
        EXPECT_NEAR(a.endSite.value().z, b.endSite.value().z, tolerance);
    }
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i)
        ExpectSameJoints(a.children[i], b.children[i], tolerance);
}

// Import then export gives back the blender files' joints and values, the
// rotations within 1e-4 degrees; a scale and its inverse give back the
// lengths.
TEST(BVHConvert, ImportThenExportKeepsBlenderFiles)
{
    for (const char* name : {"blender_rig_native.bvh", "blender_rig_zyx.bvh"}) {
        for (float scale : {1.0f, 2.54f}) {
            SCOPED_TRACE(std::string(name) + " scale " + std::to_string(scale));
            gMessageList.clear();
            KaBVH bvh;
            bvh.readFile((kData + name).c_str());
            ASSERT_FALSE(gMessageList.hasMessages());
            Imported a;
            Import(a, bvh, scale);
            ASSERT_FALSE(gMessageList.hasMessages());
            KaBVH out;
            // Exporting with the inverse scale undoes the import scale: a length of 1 becomes 2.54
            // and then 2.54 * (1 / 2.54), which is 1 up to rounding. That rounding is why lengths
            // are compared with a tolerance, whereas the frame time is passed straight through and
            // must match exactly.
            KaExportBVH(out, a.model, a.mapping, a.motion, false, false, bvh.frameTime, 1.0f / scale, true);
            ASSERT_FALSE(gMessageList.hasMessages());
            ASSERT_EQ(out.roots.count(), 1);
            ExpectSameJoints(bvh.roots[0], out.roots[0], 1e-5f);
            EXPECT_EQ(out.frameTime, bvh.frameTime);
            ASSERT_EQ(out.frames.count(), bvh.frames.count());
            for (int f = 0; f < bvh.frames.count(); ++f)
                for (int k = 0; k < bvh.frames[f].values.count(); ++k)
                    ASSERT_NEAR(out.frames[f].values[k], bvh.frames[f].values[k], 1e-4) << "frame " << f << " " << k;
        }
    }
}

// The root has one rotation and one translation on variables, and frames 3 and 4 are absent from
// the motion. That covers both the channels export has to add and the choice between skipping and
// filling missing frames.
TEST(BVHConvert, ExportSkipsOrFillsGapsAndCompletesRotations)
{
    KaModel model;
    model.addReferenceBody();
    KtCoordSystem rest;
    // Element 13 is the y part of the translation, so the root rests at y = 3 and is exported with
    // an offset of 3 * 2 = 6.
    rest.m[13] = 3.0f;
    model.addBody(1, 0, "Root", rest);
    model.addBody(2, 1, "Leaf", KtCoordSystem());
    KaBone bone;
    bone.bodyId = 2;
    bone.materialId = 1;
    bone.second = KtPoint(0, 4, 0);
    model.addBone(bone);
    KaMapping mapping;
    KaExtBodyMap map;
    map.bodyId = 1;
    map.appendSimple(6, 1); // rz
    map.appendSimple(2, 2); // ty
    mapping.addBodyMap(map);
    KaMotion motion;
    // Each value depends on the frame id, so a copied or misplaced frame can be recognised: frame
    // 2 holds 1.0 and 2, frame 5 holds 2.5 and 5.
    for (int id : {1, 2, 5}) {
        KtArray<float> values(2, 0.0f);
        values[0] = 0.5f * id;
        values[1] = float(id);
        motion.insertFrame(KaFrame(id, values));
    }
    KaBVH plain, filled;
    KaExportBVH(plain, model, mapping, motion, true, false, 0.04f, 2.0f, true);
    // The two calls differ only in the sixth argument. With false the three existing frames are
    // written one after another; with true every id from 1 to 5 gets a frame.
    KaExportBVH(filled, model, mapping, motion, true, true, 0.04f, 2.0f, true);
    ASSERT_FALSE(gMessageList.hasMessages());
    ASSERT_EQ(plain.frames.count(), 3);
    ASSERT_EQ(filled.frames.count(), 5);
    const KaBVHJoint& root = plain.roots[0];
    ASSERT_EQ(root.channels.count(), 4);
    // Mapped transforms keep their order, z rotation and then y translation, and the missing x and
    // y rotations follow. Missing translations are not added, so there are four channels and not
    // six.
    EXPECT_EQ(root.channels[0], KaBVHJoint::Zrotation);
    EXPECT_EQ(root.channels[1], KaBVHJoint::Yposition);
    EXPECT_EQ(root.channels[2], KaBVHJoint::Xrotation);
    EXPECT_EQ(root.channels[3], KaBVHJoint::Yrotation);
    EXPECT_FLOAT_EQ(root.offset.y, 6.0f);
    EXPECT_FLOAT_EQ(root.children[0].endSite.value().y, 8.0f);
    EXPECT_TRUE(root.children[0].channels.count() == 0);
    // Frame 5: rz 2.5 rad in degrees, (ty + rest) scaled, zeros added.
    const KtDArray<float>& last = plain.frames[2].values;
    EXPECT_NEAR(last[0], 2.5f * 57.295776f, 1e-3);
    EXPECT_FLOAT_EQ(last[1], (5.0f + 3.0f) * 2.0f);
    EXPECT_EQ(last[2], 0.0f);
    EXPECT_EQ(last[3], 0.0f);
    // Indices 2 and 3 are the absent frames 3 and 4; both repeat frame 2 at index 1, the last one
    // before the gap.
    for (int f : {2, 3})
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(filled.frames[f].values[k], filled.frames[1].values[k]);
    EXPECT_FLOAT_EQ(filled.frameTime, 0.04f);

    // A model without a reference body cannot be exported and yields an error, which is cleared
    // here so that it does not outlive the test.
    KaModel noReference;
    KaBVH untouched;
    KaExportBVH(untouched, noReference, mapping, motion, false, false, 0.04f, 1.0f, true);
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();
}

// The rest rotation folds into the frames: the new local rotation equals the
// old one followed by the rest rotation; bodies without one keep their
// transforms on variables of their own.
TEST(BVHConvert, StandardizedMappingFoldsRestRotations)
{
    KaModel model;
    model.addReferenceBody();
    KtMatrix3 turn;
    turn.rotateZ(0.7f);
    turn.rotateX(-0.2f);
    model.addBody(1, 0, "Turned", KtCoordSystem(turn, KtPoint(1, 2, 3)));
    model.addBody(2, 1, "Plain", KtCoordSystem());
    KaMapping mapping;
    KaExtBodyMap turned;
    turned.bodyId = 1;
    turned.appendSimple(1, 1); // tx
    turned.appendSimple(4, 2); // rx
    turned.appendSimple(5, 3); // ry
    mapping.addBodyMap(turned);
    KaExtBodyMap plain;
    plain.bodyId = 2;
    plain.appendSimple(6, 4); // rz
    plain.appendSimple(2, 0); // ty, locked
    mapping.addBodyMap(plain);
    // Four variables and two frames, matching the highest variable number used in the mapping
    // above.
    KaMotion motion(4, 2);
    const float values[2][4] = {{0.5f, 0.3f, -0.4f, 1.1f}, {-1.5f, 1.2f, 0.25f, -0.6f}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 4; ++k)
            motion.frame(f)->values[k].value = values[f][k];

    KaMapping outMapping;
    KaMotion outMotion;
    KaStandardizeMapping(outMapping, outMotion, model, mapping, motion);
    ASSERT_FALSE(gMessageList.hasMessages());
    const KaUnlockedBodyMap* a = outMapping.bodyMap(1);
    ASSERT_TRUE(a);
    // The rebuilt body gets all six transforms in a fixed order, tx, ty, tz, rz, ry, rx, each on
    // its own variable from 1 to 6, although it had only three before. All are needed because a
    // turned rest rotation can spread one translation or rotation over several axes.
    const int dofs[6] = {1, 2, 3, 6, 5, 4};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ((*a)[i]->getDofCode(), dofs[i]);
        EXPECT_EQ((*a)[i]->sysVar(), i + 1);
    }
    const KaUnlockedBodyMap* b = outMapping.bodyMap(2);
    ASSERT_EQ(b->count(), 2);
    // Body 1 now takes variables 1 to 6, so the z rotation of body 2 moves from variable 4 to 7.
    // Its locked translation stays on variable 0.
    EXPECT_EQ((*b)[0]->sysVar(), 7);
    EXPECT_EQ((*b)[1]->sysVar(), 0);
    for (int f = 0; f < 2; ++f) {
        KtCoordSystem before, after;
        KaGetBodyLocalCoordSystem(before, *motion.frame(f), mapping.bodyMap(1));
        KaGetBodyLocalCoordSystem(after, *outMotion.frame(f), a);
        KtMatrix3 want;
        // Rotations are compared as matrices and not as angles, because the old map used rx and ry
        // while the new one uses rz, ry and rx, so the single values differ even when the pose is
        // the same.
        want.setProduct(KtMatrix3(before), turn);
        KtMatrix3 got(after);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(got.m[i], want.m[i], 1e-5) << "frame " << f << " element " << i;
        KtPoint t;
        // The old translation is turned by the rest rotation as well: in frame 0 the vector (0.5,
        // 0, 0) is expected to come out as the turned vector. The rest translation (1, 2, 3) does
        // not enter the expected value.
        turn.transformVector(t, before.translation());
        EXPECT_NEAR(after.translation().x, t.x, 1e-5);
        EXPECT_NEAR(after.translation().y, t.y, 1e-5);
        EXPECT_NEAR(after.translation().z, t.z, 1e-5);
        EXPECT_FLOAT_EQ(outMotion.frame(f)->values[6].value, values[f][3]);
    }
}

} // namespace
