/*
 * Takes skeletons from ASF text into the model and back, and checks the links, ids, units and
 * messages that result. Small texts are assembled from templates, larger ones come from fixture
 * files; a round trip writes the model, reads that text into a second skeleton and compares the
 * two. Reading and writing report through one global message list, newest first, which
 * TakeMessages drains between steps. Expected line numbers depend on how many lines the templates
 * have, so adding a line to one shifts many expectations.
 */
#include "exchange/asf.h"

#include "exchange_helpers.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

const std::string kData = PIXREEL_TEST_DATA "/exchange/";
const std::string kRealSkeleton = PIXREEL_TEST_DATA "/real/asf-amc/skeleton.asf";

// Has no :units section, so it also exercises the default units. It is 17 lines long, and
// ":version " fills the first nine characters; tests below rely on both.
const char* const kMinimal = ":version 1.10\n"
                             ":root\n"
                             "  order TX TY TZ RX RY RZ\n"
                             "  axis XYZ\n"
                             "  position 0 0 0\n"
                             "  orientation 0 0 0\n"
                             ":bonedata\n"
                             "  begin\n"
                             "    name a\n"
                             "    direction 1 0 0\n"
                             "    length 2\n"
                             "    axis 0 0 0 xyz\n"
                             "  end\n"
                             ":hierarchy\n"
                             "  begin\n"
                             "    root a\n"
                             "  end\n";

// A version 2.1 skeleton with the given bone blocks under one root.
std::string WithBones(const std::string& blocks, const std::string& hierarchy, const char* version = "2.1")
{
    return std::string(":version ") + version + "\n:units\n  mass kg\n  length in\n  angle deg\n:root\n  axis xyz\n"
        + "  order tx ty tz rx ry rz\n  position 0 0 0\n  orientation 0 0 0\n:bonedata\n" + blocks
        + ":hierarchy\n  begin\n" + hierarchy + "  end\n";
}

std::string Bone(const char* name, const std::string& extra = "", const std::string& front = "")
{
    return "  begin\n" + front + "    name " + name + "\n    direction 0 1 0\n    length 1\n    axis 0 0 0 xyz\n"
        + extra + "  end\n";
}

TEST(ASFReader, ReadsTheRealSkeleton)
{
    KaASF asf;
    asf.readFile(kRealSkeleton.c_str());
    ASSERT_TRUE(TakeMessages().empty());
    // The field is a small index, not the number in the file: 1.10 gives 1 and 2.2 gives 3.
    EXPECT_EQ(asf.version, 1);
    EXPECT_EQ(asf.name, "character01ASF");
    EXPECT_EQ(asf.documentation, "NaturalMotion Export");
    // A bare length number divides, so it is stored as its reciprocal: 0.01 becomes a multiplier
    // of 100 to inches. The division is spelled out because the comparison is exact.
    EXPECT_EQ(asf.length, (KaUnitSpec {1.0f / 0.01f, true, 4}));
    EXPECT_EQ(asf.angle.code, 1);
    ASSERT_EQ(asf.roots.size(), 1u);
    EXPECT_EQ(asf.roots[0]->name, "root");
    EXPECT_EQ(asf.roots[0]->dofs.dofs.size(), 6u);
    EXPECT_EQ(asf.bones.size(), 33u);

    // Lines 26 to 34 of the file: LowerSpineJoint.
    const KaASFBone* spine = asf.findBone("LowerSpineJoint");
    ASSERT_TRUE(spine);
    EXPECT_EQ(spine->id, 2);
    EXPECT_FLOAT_EQ(spine->direction[1], 1.0f);
    // 0.11 in the file times 100 is 11 inches; the model holds lengths in inches whatever the
    // file's unit.
    EXPECT_FLOAT_EQ(spine->length, 0.11f * 100.0f);
    // Angles given in degrees are held in radians: -90 becomes -1.5707964.
    EXPECT_NEAR(spine->axis[0], -1.5707964f, 1e-6);
    EXPECT_NEAR(spine->axis[2], 1.5707964f, 1e-6);
    EXPECT_EQ(spine->axisOrder[0], 1);
    EXPECT_EQ(spine->axisOrder[2], 3);
    ASSERT_EQ(spine->dofs.dofs.size(), 3u);
    EXPECT_EQ(spine->dofs.dofs[0].code, 4);
    EXPECT_EQ(spine->dofs.dofs[2].code, 6);
    // An open end is stored as the largest float, not as an infinity, so code that tests for
    // infinity would miss it.
    EXPECT_EQ(spine->dofs.dofs[1].lower, -FLT_MAX);
    EXPECT_EQ(spine->dofs.dofs[1].upper, FLT_MAX);

    const KaASFBone* neck = asf.findBone("LowerNeckJoint_dum");
    ASSERT_TRUE(neck);
    EXPECT_FLOAT_EQ(neck->direction[1], 0.98474f);
    EXPECT_FLOAT_EQ(neck->direction[2], -0.174034f);
    EXPECT_TRUE(neck->dofs.dofs.empty());

    // The hierarchy's lines: "root LowerSpineJoint_dum RightHipJoint_dum
    // LeftHipJoint_dum", "UpperSpineJoint LowerNeckJoint_dum
    // RightClavicleJoint_dum LeftClavicleJoint_dum", "LeftMidFootJoint
    // LeftToesJoint".
    std::vector<KaASFBone*> top;
    asf.collectRootChildren("root", top);
    // Children keep the order of their names on the hierarchy line, and firstChild is the first of
    // them.
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0]->name, "LowerSpineJoint_dum");
    EXPECT_EQ(top[1]->name, "RightHipJoint_dum");
    EXPECT_EQ(top[2]->name, "LeftHipJoint_dum");
    std::vector<KaASFBone*> under;
    asf.collectChildrenOfName(under, "UpperSpineJoint");
    ASSERT_EQ(under.size(), 3u);
    EXPECT_EQ(asf.findBone("UpperSpineJoint")->firstChild->name, "LowerNeckJoint_dum");
    EXPECT_EQ(asf.findBone("LeftToesJoint")->parent->name, "LeftMidFootJoint");
    // Bones at every depth point straight at the root, not just its direct children.
    for (const KaASFBone* b : asf.bones)
        EXPECT_EQ(b->root, asf.roots[0]) << b->name.c_str();
}

TEST(ASFReader, WrittenSkeletonsReadBackEqual)
{
    for (const std::string& path : {kRealSkeleton, kData + "excerpt.asf", kData + "full.asf"}) {
        SCOPED_TRACE(path);
        KaASF asf;
        asf.readFile(path.c_str());
        ASSERT_TRUE(TakeMessages().empty());
        std::string text = WriteASFText(asf);
        KaASF back;
        ASSERT_TRUE(ReadASFText(back, text)) << text;
        EXPECT_TRUE(TakeMessages().empty()) << text;
        // Comparing models leaves the writer free in its layout; the stability of the text is
        // tested separately below.
        ExpectSkeletonsEqual(asf, back);
    }
}

// Degrees were read and written with single-precision factors whose product
// is 0.99999994, so that every write moved the angles (20 became 19.999998).
TEST(ASFWriter, ASecondWriteOfAReadSkeletonKeepsItsText)
{
    for (const std::string& path : {kRealSkeleton, kData + "excerpt.asf", kData + "full.asf"}) {
        SCOPED_TRACE(path);
        KaASF asf;
        asf.readFile(path.c_str());
        ASSERT_TRUE(TakeMessages().empty());
        // The source file may be laid out differently, so the writer's first text is the reference
        // for its second.
        const std::string first = WriteASFText(asf);
        KaASF back;
        ASSERT_TRUE(ReadASFText(back, first));
        EXPECT_EQ(WriteASFText(back), first);
    }
    KaASF asf;
    ASSERT_TRUE(
        ReadASFText(asf, WithBones(Bone("a", "    dof rx tx\n    limits (-160 20) (-0.7 1.3)\n"), "    root a\n")));
    // Set in the model after reading, so that the text has to show the degrees 33.3 again from
    // their radians.
    asf.bones[0]->axis[2] = asf.angleToRadians(33.3f);
    // Changing the unit leaves the stored inches alone and affects only the text: a length of 1
    // inch is written as 2.54 * 0.45 = 1.143 and must divide back to 1.
    asf.length = {0.45f, false, 2};
    const std::string text = WriteASFText(asf);
    EXPECT_NE(text.find("    axis 0.000000000 0.000000000 33.300000000 xyz\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    limits (-160.000000000 20.000000000)\n"), std::string::npos) << text;
    // Lengths in a unit of their own read back to the same inches.
    KaASF back;
    ASSERT_TRUE(ReadASFText(back, text)) << text;
    // Exact equality is intended here, since a tolerance would hide a drift that grows with
    // repeated saves.
    EXPECT_EQ(back.bones[0]->length, asf.bones[0]->length);
    EXPECT_EQ(back.bones[0]->dofs.dofs[1].upper, asf.bones[0]->dofs.dofs[1].upper);
}

TEST(ASFReader, ReadsEverySectionOfVersion22)
{
    KaASF asf;
    asf.readFile((kData + "full.asf").c_str());
    ASSERT_EQ(TakeMessages(), std::vector<std::string> {});
    EXPECT_EQ(asf.version, 3);
    EXPECT_EQ(asf.documentation, "A hand-made skeleton\n  with an indented line");
    EXPECT_EQ(asf.length, (KaUnitSpec {2.5f, true, 2}));
    ASSERT_EQ(asf.roots.size(), 2u);
    const KaASFRoot& hips = *asf.roots[0];
    EXPECT_EQ(hips.id, 7);
    EXPECT_FLOAT_EQ(hips.bodyMass, 3.5f);
    // One file unit is 2.5 cm, so a position of 1 becomes 2.5 / 2.54, about 0.984 inches.
    EXPECT_FLOAT_EQ(hips.position[0], 2.5f / 2.54f);
    EXPECT_NEAR(hips.orientation[1], 1.5707964f, 1e-6);
    EXPECT_FLOAT_EQ(hips.scale[2], 1.5f);
    EXPECT_EQ(hips.rotationOrder[0], 3);
    ASSERT_EQ(hips.attributes.size(), 2u);
    // Attribute names keep the quotes they were written with, so a lookup of a quoted name has to
    // include them.
    EXPECT_EQ(hips.attributes[0].name, "\"label\"");
    EXPECT_TRUE(hips.isIntAttribute("weight"));
    // A whole-number attribute counts as an integer only; it does not pass as a float as well.
    EXPECT_FALSE(hips.isFloatAttribute("weight"));
    EXPECT_TRUE(hips.isFloatAttribute("other"));
    const KaASFBone& spine = *asf.findBone("spine");
    EXPECT_EQ(spine.id, 2);
    EXPECT_TRUE(spine.isBooleanAttribute("twist"));
    // rx in degrees, rz with an open lower end, tx and l in the length unit,
    // sx as written.
    const std::vector<KaASFDof>& d = spine.dofs.dofs;
    ASSERT_EQ(d.size(), 5u);
    EXPECT_FLOAT_EQ(d[0].lower, -1.5707964f);
    EXPECT_EQ(d[1].lower, -FLT_MAX);
    EXPECT_NEAR(d[1].upper, 45.5f * 0.017453292f, 1e-6);
    EXPECT_FLOAT_EQ(d[2].upper, 5.0f * 2.5f / 2.54f);
    EXPECT_FLOAT_EQ(d[3].upper, 2.0f * 2.5f / 2.54f);
    EXPECT_FLOAT_EQ(d[4].upper, 1.5f);
    EXPECT_EQ(asf.findBone("head")->parent, &spine);
    EXPECT_TRUE(asf.findBone("tail")->hasParentScaleCompensate);
    // Nodes without id get the smallest free ones, roots first.
    EXPECT_EQ(asf.roots[1]->id, 1);
    EXPECT_EQ(asf.findBone("head")->id, 3);
    EXPECT_EQ(asf.findBone("tail")->id, 4);
    ASSERT_EQ(asf.skins.size(), 1u);
    const KaASFSkin& skin = asf.skins[0];
    EXPECT_EQ(skin.name, "body");
    EXPECT_EQ(skin.units, (KaUnitSpec {2.0f, false, 1}));
    EXPECT_EQ(skin.prefixTo, "left_");
    // Skin prefixes and suffixes are stored without their enclosing quotes; the quote here is part
    // of the value.
    EXPECT_EQ(skin.suffixFrom, "\"q");
    // The data directory is known only at build time, so the reader must have joined it to the
    // path from the skeleton's own location.
    EXPECT_EQ(skin.path.path, (kData + "skins/body.obj").c_str());
}

// The index finds roots and bones as the skeleton does: the last of a name.
TEST(ASFNodeIndex, FindsTheNodesAsTheSkeletonDoes)
{
    // Only errorPending is asked after the read, so an error left from another test would
    // otherwise count.
    gMessageList.clear();
    KaASF asf;
    asf.readFile((kData + "full.asf").c_str());
    ASSERT_FALSE(gMessageList.errorPending());
    // The copies create the awkward names: a second "head", a bone sharing the name of root
    // "hips", and a bone with an empty name.
    KaASFBone twin(*asf.findBone("head"));
    asf.addBoneCopy(twin);
    twin.name = "hips";
    asf.addBoneCopy(twin);
    twin.name = KtStr();
    asf.addBoneCopy(twin);
    // Built after the last addBoneCopy, so that it covers the added bones too.
    const KaASFNodeIndex index(asf);
    // Beyond ordinary names, the list asks for a different case, an empty name, an unknown name
    // and a null pointer; the index has to agree with the skeleton on each.
    for (const char* name :
        {"hips", "second", "spine", "head", "tail", "HEAD", "", "none", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(index.findRoot(name), asf.findRoot(name));
        EXPECT_EQ(index.findBone(name), asf.findBone(name));
        EXPECT_EQ(index.findNode(name), asf.findNode(name));
    }
    // Fixes the answer itself, so the index and the skeleton cannot agree on a wrong one. Three
    // bones were added, and the second "head" was the first of them.
    EXPECT_EQ(index.findBone("head"), asf.bones[asf.bones.size() - 3]);
}

TEST(ASFReader, CopiesPointOnlyIntoThemselves)
{
    auto* source = new KaASF;
    source->readFile((kData + "full.asf").c_str());
    ASSERT_TRUE(TakeMessages().empty());
    KaASF copy(*source);
    // Deleting the source before the checks means that a link still pointing into it would dangle;
    // parent, root and firstChild must all have been redirected to nodes of the copy.
    delete source;
    const KaASFBone* head = copy.findBone("head");
    ASSERT_TRUE(head && head->parent);
    EXPECT_EQ(head->parent, copy.findBone("spine"));
    EXPECT_EQ(head->root, copy.findRoot("hips"));
    EXPECT_EQ(copy.findBone("spine")->firstChild, head);
    EXPECT_FLOAT_EQ(copy.findBone("spine")->cofMass, 0.25f);
}

TEST(ASFReader, BrokenFilesGiveTheSectionMessages)
{
    struct Case {
        std::string text;
        std::vector<std::string> messages; // newest first, before the path's
    } cases[] = {
        {":version 1.10\n:bones\n", {"Line 2:  Unknown keyword ':bones' encountered."}},
        {":version 1.10\n", {"Unexpected end of file."}},
        {":versio 1.10\n:root\n", {"Does not contain ASF data.", "Does not contain the ':version' keyword."}},
        {":version 2.0\n:root\n", {"ASF version 2.00 is not supported."}},
        {":version x\n:root\n", {"Line 1:  Invalid value for :version.", "Invalid number."}},
        {":version 1.10\n:root\n  axis XYZ\n  position 0 0 0\n:name x\n",
            {"Unable to read :root section.", "No 'order' specified in :root section."}},
        {":version 1.10\n:root\n  order tx qx\n  axis xyz\n",
            {"Unable to read :root section.", "Line 3:  Unexpected 'qx' encountered in :root section."}},
        {":version 1.10\n:root\n  order tx ty tz\n  axis xyz\n  position 0 zero 0\n",
            {"Unable to read :root section.", "Line 5:  Invalid value for position in :root section.",
                "Invalid number."}},
        {":version 1.10\n:bonedata\n  begin\n    name a\n",
            {"Unable to read :bonedata section.", "Line 5:  Unexpected '' encountered in :bonedata section."}},
        {":version 1.10\n:bonedata\n  begin\n    name a\n:hierarchy\n",
            {"Unable to read :bonedata section.", "Line 5:  Expected 'end' keyword in :bonedata section."}},
        {WithBones(Bone("a", "    dof rx ry\n    limits (-1 1) (-2 2) (-3 3)\n"), "    root a\n"),
            {"Unable to read :bonedata section.", "Line 18:  Too many limits specified in :bonedata section."}},
        {WithBones(Bone("a", "    dof rx ry rx\n"), "    root a\n"),
            {"Unable to read :bonedata section.", "Line 17:  Unable to read dof in :bonedata section.",
                "Line 17:  Dof 'rx' specified more than once."}},
        {WithBones(Bone("a", "    dof rx sx\n"), "    root a\n"),
            {"Unable to read :bonedata section.", "Line 17:  Unexpected 'sx' encountered in :bonedata section."}},
        {WithBones(Bone("a", "    dof rx\n    limits (5 1)\n"), "    root a\n"),
            {"Unable to read :bonedata section.",
                "Line 18:  Lower limit greater than upper limit in :bonedata section."}},
        {WithBones(Bone("a") + Bone("a"), "    root a\n"),
            {"Unable to read :bonedata section.", "Line 19:  More than one bone is named \"a\"."}},
        {WithBones(Bone("a", "    name b\n"), "    root a\n"),
            {"Unable to read :bonedata section.",
                "Line 17:  Name must come before all other attributes except id in the :bonedata section."}},
        {WithBones(Bone("a", "    const a.type 3\n"), "    root a\n"),
            {"Unable to read :bonedata section.",
                "Line 17:  Expected double quoted string value for constant \"a.type\"."}},
        {WithBones(Bone("a", "    const a 1 a \"x\"\n"), "    root a\n"),
            {"Unable to read :bonedata section.", "Line 17:  Constant \"a\" is given two different types of values."}},
        {WithBones(Bone("a"), "    root b\n"),
            {"Unable to read :hierarchy section.", "Line 20:  Unable to find bone named \"b\"."}},
        {WithBones(Bone("a"), "    nobody a\n"),
            {"Unable to read :hierarchy section.", "Line 20:  Unable to find bone or root named \"nobody\"."}},
        {WithBones(Bone("a") + Bone("b"), "    root a\n"),
            {"The following bones are not specified in the :hierarchy section: b"}},
        {":version 1.10\n:hierarchy\n  root\n",
            {"Unable to read :hierarchy section.",
                "Line 3:  Expected 'begin' keyword in :hierarchy section, got 'root'."}},
        {":version 2.1\n:skin\n  begin\n    name a\n    prefix \"x\"\n  end\n",
            {"Unable to read :skin section.", "Line 6:  No value specified for target prefix in :skin section."}},
        {":version 2.1\n:skin\n  begin\n    prefix \"a\" \"b\"\n    prefix \"a\" \"b\"\n",
            {"Unable to read :skin section.", "Line 5:  Multiple prefixes specified in :skin section."}},
        {":version 2.1\n:skin\n  begin\n    name a\n",
            {"Unable to read :skin section.", "Missing \"end\" of skin definition."}},
        {":version 1.10\n:units\n  length 0\n",
            {"Unable to read :units section.", "Line 3:  Unable to read length data in :units section."}},
        {":version 2.1\n:units\n  mass kg\n  angle deg\n:name x\n",
            {"Unable to read :units section.", "Line 5:  No length units specified."}},
        {":version 1.10\n:name a b\n",
            {"Unable to read :name section.", "Line 2:  Unexpected data 'b' encountered for :name section."}},
        {":version 1.10\n:root\n  order tx\n  axis xyz\n:root\n", {"Multiple roots are specified."}},
        {":version 2.1\n:bonedata\n" + Bone("a") + ":hierarchy\n  begin\n    root a\n  end\n",
            {"Unable to read :hierarchy section.", "Line 11:  Unable to find bone or root named \"root\"."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KaASF asf;
        EXPECT_FALSE(ReadASFText(asf, c.text));
        std::vector<std::string> m = TakeMessages();
        // The whole list is compared, so an additional or repeated message fails a case as much as
        // a missing one.
        EXPECT_EQ(m, c.messages);
    }
}

// Hierarchy lines before the root's own line gave their bones no root: their
// motion was dropped, and the written file left out their lines and was
// refused by the reader.
TEST(ASFReader, HierarchyLinesLinkWhateverTheirOrder)
{
    const std::string bones = Bone("a") + Bone("b") + Bone("c") + Bone("d");
    KaASF ordered, reversed;
    ASSERT_TRUE(ReadASFText(ordered, WithBones(bones, "    root a d\n    a b\n    b c\n")));
    // When "b c" is read, b has no parent yet, so c can only get its root once the later lines
    // have connected b to a and a to the root.
    ASSERT_TRUE(ReadASFText(reversed, WithBones(bones, "    b c\n    a b\n    root a d\n")));
    for (const KaASFBone* b : reversed.bones)
        EXPECT_EQ(b->root, reversed.roots[0]) << b->name.c_str();
    EXPECT_EQ(reversed.findBone("c")->parent, reversed.findBone("b"));
    ExpectSkeletonsEqual(ordered, reversed);
    const std::string text = WriteASFText(reversed);
    // The writer goes from the root downwards rather than keeping the order of reading, so both
    // skeletons lead to the same lines.
    EXPECT_NE(text.find("    root a d\n    a b\n    b c\n"), std::string::npos) << text;
    KaASF back;
    ASSERT_TRUE(ReadASFText(back, text)) << text;
    ExpectSkeletonsEqual(reversed, back);
}

// A skeleton without :root, or with bones and no :hierarchy, was refused with
// a message of its own ("No :root section specified.").
TEST(ASFReader, SkeletonsWithoutRootOrHierarchyRead)
{
    // The three texts have no nodes at all, a root with bones but no hierarchy, and bones without
    // a root.
    for (const std::string& text : {std::string(":version 1.10\n:units\n  angle deg\n:skin\n"),
             ":version 1.10\n:root\n  order tx\n  axis xyz\n:bonedata\n" + Bone("a") + Bone("b") + ":skin\n",
             ":version 2.1\n:bonedata\n" + Bone("a") + ":skin\n"}) {
        SCOPED_TRACE(text);
        KaASF asf;
        // The streamed part is evaluated only when the assertion fails, so index 0 is not touched
        // after a successful read, when the list may be empty.
        ASSERT_TRUE(ReadASFText(asf, text)) << TakeMessages()[0];
        for (const KaASFBone* b : asf.bones)
            EXPECT_FALSE(b->root || b->parent);
        const std::string written = WriteASFText(asf);
        KaASF back;
        ASSERT_TRUE(ReadASFText(back, written)) << written;
        ExpectSkeletonsEqual(asf, back);
    }
    // Bones of which only some are placed have no text that reads back.
    KaASF asf;
    ASSERT_TRUE(ReadASFText(asf, WithBones(Bone("a") + Bone("b"), "    root a b\n")));
    // With one bone placed and one not, the writer reports the stray and leaves out the whole
    // :hierarchy section instead of writing part of it.
    asf.bones[1]->root = nullptr;
    std::ostringstream out;
    asf.write(out);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Bone \"b\" is in no tree of a root."});
    EXPECT_EQ(out.str().find(":hierarchy"), std::string::npos);
}

TEST(ASFReader, TheFilePathComesLast)
{
    std::string path = std::string(PIXREEL_BINARY_DIR) + "/broken.asf";
    FILE* f = fopen(path.c_str(), "w");
    fputs(":version 1.10\n:bones\n", f);
    fclose(f);
    KaASF asf;
    asf.readFile(path.c_str());
    std::vector<std::string> m = TakeMessages();
    ASSERT_EQ(m.size(), 2u);
    // The path is pushed after the message about the content, which makes it the first entry in
    // newest-first order.
    EXPECT_EQ(m[0], "Unable to read '" + path + "'.");
    remove(path.c_str());
}

TEST(ASFReader, OlderMessagesNeitherFailNorVanish)
{
    // The reader has to judge by the errors of its own run; asking just whether some error is
    // pending would make this valid text fail.
    KtPushError("An older error.");
    KaASF asf;
    std::istringstream in(kMinimal);
    asf.read(in, KtStr());
    EXPECT_EQ(asf.bones.size(), 1u);
    // The old message must still be there, so the reader may not clear the list to get a clean
    // start.
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"An older error."});
}

TEST(ASFReader, VersionsAndEndsOfReading)
{
    KaASF asf;
    std::string text = kMinimal;
    // Replaces the four characters "1.10" after ":version "; both spellings mean the same version.
    text.replace(9, 4, "1.1");
    EXPECT_TRUE(ReadASFText(asf, text));
    EXPECT_EQ(asf.version, 1);
    // Keywords ignore case; :asf-reference-end stops a 2.1 file.
    std::string upper = WithBones(Bone("a"), "    root a\n");
    upper.replace(upper.find(":root"), 5, ":ROOT");
    // The same skeleton is filled again, so nodes of the earlier read must be gone before new ones
    // are added. Text after the end keyword is not parsed.
    EXPECT_TRUE(ReadASFText(asf, upper + ":asf-reference-end\nanything at all\n"));
    // Ids are handed out from 1 when the text gives none: first the root, then the bone.
    EXPECT_EQ(asf.roots[0]->id, 1);
    EXPECT_EQ(asf.bones[0]->id, 2);
    EXPECT_FALSE(ReadASFText(asf, std::string(kMinimal) + ":asf-reference-end\n"));
    EXPECT_EQ(TakeMessages()[0], "Line 18:  Unknown keyword ':asf-reference-end' encountered.");
}

TEST(ASFReader, BoneIdsOutsideTheirRangeAreRefused)
{
    // Covers zero, a negative number, a value just above a million and one too large for an int.
    for (const char* id : {"0", "-3", "1000001", "99999999999"}) {
        KaASF asf;
        EXPECT_FALSE(ReadASFText(asf, WithBones(Bone("a", "", std::string("    id ") + id + "\n"), "    root a\n")));
        std::vector<std::string> m = TakeMessages();
        ASSERT_GE(m.size(), 2u);
        // Entry 0 names the section and entry 1 the id. The last value may add a number error
        // behind them, hence the check for at least two entries.
        EXPECT_EQ(m[1], "Line 13:  Invalid value for 'id' in :bonedata section.") << id;
        EXPECT_TRUE(asf.bones.empty());
    }
    KaASF asf;
    std::string text = WithBones(Bone("a"), "    root a\n");
    text.replace(text.find("  axis"), 0, "  id 0\n");
    EXPECT_FALSE(ReadASFText(asf, text));
    EXPECT_EQ(TakeMessages()[1], "Line 7:  Invalid value for \"id\" in :root section.");
}

// Ids beyond an int came back wrapped (4294967297 as 1), and "nan", "inf"
// and 1e400 gave non-finite lengths, directions and unit factors.
TEST(ASFReader, NumbersOutsideTheirRangeAreRefused)
{
    const std::string plain = WithBones(Bone("a"), "    root a\n");
    // Replaces the first match only, so the leading blanks matter: "    length 1" is the bone's
    // length, not the unit entry. A pattern that does not occur makes replace throw.
    auto with = [&](const char* from, const std::string& to) {
        std::string text = plain;
        text.replace(text.find(from), std::strlen(from), to);
        return text;
    };
    // The negative id would wrap to 1 just like the positive one. Limits accept inf but not nan,
    // so nan is reported there as an unexpected word. The mass 1e-45 does parse, hence no "Invalid
    // number.", yet its reciprocal of about 7e44 is beyond a float.
    struct Case {
        std::string text;
        std::vector<std::string> messages; // newest first, before the path's
    } cases[] = {
        {with("    name a", "    id 4294967297\n    name a"),
            {"Unable to read :bonedata section.", "Line 13:  Invalid value for 'id' in :bonedata section.",
                "Invalid number."}},
        {with("    name a", "    id -4294967295\n    name a"),
            {"Unable to read :bonedata section.", "Line 13:  Invalid value for 'id' in :bonedata section.",
                "Invalid number."}},
        {with("    length 1", "    length nan"),
            {"Unable to read :bonedata section.", "Line 15:  Invalid value for length in :bonedata section.",
                "Invalid number."}},
        {with("    length 1", "    length inf"),
            {"Unable to read :bonedata section.", "Line 15:  Invalid value for length in :bonedata section.",
                "Invalid number."}},
        {with("    direction 0 1 0", "    direction 0 1e400 0"),
            {"Unable to read :bonedata section.", "Line 14:  Invalid value for direction in :bonedata section.",
                "Invalid number."}},
        {with("  position 0 0 0", "  position 0 -inf 0"),
            {"Unable to read :root section.", "Line 9:  Invalid value for position in :root section.",
                "Invalid number."}},
        {with("  length in", "  length in*inf"),
            {"Unable to read :units section.", "Line 4:  Unable to read scale factor for length in :units section.",
                "Invalid number."}},
        {with("    axis 0 0 0 xyz\n", "    axis 0 0 0 xyz\n    dof rx\n    limits (nan 1)\n"),
            {"Unable to read :bonedata section.", "Line 18:  Unexpected 'nan' encountered in :bonedata section."}},
        {":version 1.10\n:units\n  length inf\n",
            {"Unable to read :units section.", "Line 3:  Unable to read length data in :units section.",
                "Invalid number."}},
        {":version 1.10\n:units\n  mass 1e-45\n",
            {"Unable to read :units section.", "Line 3:  Unable to read mass data in :units section."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KaASF asf;
        EXPECT_FALSE(ReadASFText(asf, c.text));
        EXPECT_EQ(TakeMessages(), c.messages);
        // The reader may have built bones before the bad value turned up; a failed read must not
        // leave them behind.
        EXPECT_TRUE(asf.bones.empty());
    }
}

TEST(ASFReader, AByteOrderMarkIsSkipped)
{
    for (const std::string& path : {kData + "excerpt.asf", kData + "full.asf"}) {
        SCOPED_TRACE(path);
        const std::string text = ReadFileText(path);
        KaASF plain, marked;
        ASSERT_TRUE(ReadASFText(plain, text));
        // The three bytes before ":version" must neither hide the keyword nor change the model.
        ASSERT_TRUE(ReadASFText(marked, "\xEF\xBB\xBF" + text)) << TakeMessages()[0];
        ExpectSkeletonsEqual(plain, marked);
    }
    const std::string path = std::string(PIXREEL_BINARY_DIR) + "/marked.asf";
    FILE* f = fopen(path.c_str(), "w");
    // The colon is no hex digit, so it ends the last escape; a letter from a to f there would be
    // drawn into it.
    fputs("\xEF\xBB\xBF:version 2.2\n:name x\n", f);
    fclose(f);
    float version = 0.0f;
    // The version check opens the file by itself, so it is tested with the mark apart from the
    // reader.
    EXPECT_TRUE(KaIsASFFile(path.c_str(), &version));
    EXPECT_FLOAT_EQ(version, 2.2f);
    remove(path.c_str());
}

TEST(ASFReader, DuplicateBonesAcrossSectionsAreRefused)
{
    std::string two = WithBones(Bone("a", "", "    id 5\n"), "    root a b\n");
    two.replace(two.find(":hierarchy"), 0, ":bonedata\n" + Bone("b", "", "    id 5\n"));
    KaASF asf;
    EXPECT_FALSE(ReadASFText(asf, two));
    EXPECT_EQ(TakeMessages()[1], "Line 21:  Multiple bones have id 5.");
    two = WithBones(Bone("a"), "    root a\n");
    two.replace(two.find(":hierarchy"), 0, ":bonedata\n" + Bone("a"));
    EXPECT_FALSE(ReadASFText(asf, two));
    EXPECT_EQ(TakeMessages()[1], "Line 20:  More than one bone is named \"a\".");
}

TEST(ASFReader, TranslationLimitsRoundTrip)
{
    // Read in the file's length unit and written back in it.
    std::string text = ":version 1.10\n:units\n  length 0.45\n  angle deg\n:root\n  order tx\n  axis xyz\n"
                       ":bonedata\n"
        + Bone("a", "    dof tx rx\n    limits (-5 5) (-90 90)\n") + ":hierarchy\n  begin\n    root a\n  end\n";
    KaASF asf;
    ASSERT_TRUE(ReadASFText(asf, text));
    const KaASFDof& tx = asf.bones[0]->dofs.dofs[0];
    // 5 file units divided by 0.45 are about 11.1 inches, while the second pair belongs to rx and
    // is converted as an angle.
    EXPECT_FLOAT_EQ(tx.upper, 5.0f / 0.45f);
    std::string written = WriteASFText(asf);
    // Each pair gets a line of its own, in the order of the dof line, with continuation lines
    // aligned under the first.
    EXPECT_NE(written.find("    limits (-5.000000000 5.000000000)\n           (-90.000000000 90.000000000)\n"),
        std::string::npos)
        << written;
    // The text gives no mass unit, and the writer fills in 1. The length goes out as the 0.45 that
    // was read, not as the stored reciprocal.
    EXPECT_NE(written.find("  mass 1.00000\n  length 0.45000\n"), std::string::npos) << written;
}

TEST(ASFReader, HierarchiesThatRepeatOrLoopAreRefused)
{
    struct Case {
        const char* hierarchy;
        const char* message;
    } cases[] = {
        {"    root a b\n    a b\n", "Line 33:  Bone \"b\" is listed more than once in the :hierarchy section."},
        {"    root a\n    b c\n    c b\n", "The :hierarchy section makes bone \"b\" its own ancestor."},
        {"    root a\n    b b c\n", "The :hierarchy section makes bone \"b\" its own ancestor."},
    };
    for (const Case& c : cases) {
        KaASF asf;
        EXPECT_FALSE(ReadASFText(asf, WithBones(Bone("a") + Bone("b") + Bone("c"), c.hierarchy)));
        std::vector<std::string> m = TakeMessages();
        ASSERT_EQ(m.size(), 2u) << c.hierarchy;
        EXPECT_EQ(m[1], c.message);
        // Links that form a loop would trap code that walks the tree, so nothing of the refused
        // skeleton remains.
        EXPECT_TRUE(asf.bones.empty());
    }
}

TEST(ASFReader, OpenLimitsReadAndWriteAsInfinities)
{
    KaASF asf;
    // One pair is given for two DOFs: it belongs to rx, and ry without a pair is open at both ends
    // too. The case of "INF" does not matter.
    ASSERT_TRUE(ReadASFText(asf, WithBones(Bone("a", "    dof rx ry\n    limits (-INF inf)\n"), "    root a\n")));
    const std::vector<KaASFDof>& d = asf.bones[0]->dofs.dofs;
    EXPECT_EQ(d[0].lower, -FLT_MAX);
    EXPECT_EQ(d[0].upper, FLT_MAX);
    EXPECT_NE(WriteASFText(asf).find("    limits (-inf inf)\n           (-inf inf)\n"), std::string::npos);
}

TEST(ASFReader, TruncatedFixturesFailCleanly)
{
    for (const std::string& path : {kData + "excerpt.asf", kData + "full.asf"}) {
        std::string text = ReadFileText(path);
        const size_t firstNode = text.find(":root");
        size_t complete = text.find(":hierarchy");
        // Adds the six characters of "  end\n", so complete is the position just behind the
        // hierarchy.
        complete = text.find("  end\n", complete) + 6;
        for (const std::string& cut : Truncations(text)) {
            KaASF asf;
            bool ok = ReadASFText(asf, cut);
            // Some cuts fail and some do not, so the list is emptied either way before the next
            // one.
            TakeMessages();
            // A header alone is a skeleton without nodes; after that only
            // the skin section may be cut at a line end and read.
            if (cut.size() > firstNode && cut.size() < complete) {
                EXPECT_FALSE(ok) << cut;
            }
            KaASF back;
            if (ok) {
                // Whatever the reader accepts, even from a cut text, the writer must be able to
                // put into a form that reads again.
                EXPECT_TRUE(ReadASFText(back, WriteASFText(asf))) << cut;
            }
        }
    }
}

TEST(ASFWriter, WritesTheHeaderAndNodesOfEachVersion)
{
    KaASF asf;
    ASSERT_TRUE(ReadASFText(asf, kMinimal));
    std::string v1 = WriteASFText(asf);
    // 65 is the exact length of these five lines: 14 + 7 + 12 + 15 + 17.
    EXPECT_EQ(v1.substr(0, 65), ":version 1.10\n:units\n  angle deg\n  mass 1.00000\n  length 1.00000\n");
    EXPECT_EQ(v1.find(":root\n  id "), std::string::npos);
    EXPECT_NE(v1.find("    root a\n"), std::string::npos);
    // The writer goes by the version field at the time of writing, so raising it to 3 brings in
    // the root's name and scale without a new read.
    asf.version = 3;
    asf.roots[0]->scale[2] = 1.5f;
    asf.bones[0]->hasParentScaleCompensate = true;
    asf.bones[0]->parentScaleCompensate = false;
    std::string v3 = WriteASFText(asf);
    EXPECT_NE(v3.find("  name root\n"), std::string::npos);
    EXPECT_NE(v3.find("  scale 1.000000000 1.000000000 1.500000000\n"), std::string::npos);
    // The flag was set to false and is left out, so reading this text back does not restore that
    // it had been given.
    EXPECT_EQ(v3.find("parent-scale-compensate"), std::string::npos);
    asf.bones[0]->parentScaleCompensate = true;
    EXPECT_NE(WriteASFText(asf).find("    parent-scale-compensate true\n"), std::string::npos);
    asf.roots[0]->scale[2] = 1.0f;
    // A scale of 1 on every axis is the default and is omitted. The two blanks in the search keep
    // it from matching "parent-scale-compensate", which is still written here.
    EXPECT_EQ(WriteASFText(asf).find("  scale"), std::string::npos);
}

TEST(ASFWriter, FilesAreWrittenAndReadBack)
{
    KaASF asf;
    asf.readFile((kData + "full.asf").c_str());
    ASSERT_TRUE(TakeMessages().empty());
    std::string path = std::string(PIXREEL_BINARY_DIR) + "/written.asf";
    asf.writeFile(path.c_str());
    ASSERT_TRUE(TakeMessages().empty());
    KaASF back;
    back.readFile(path.c_str());
    ASSERT_TRUE(TakeMessages().empty());
    ExpectSkeletonsEqual(asf, back);
    remove(path.c_str());
    // A file that cannot be created is reported through the message list.
    asf.writeFile("/nonexistent-dir/x.asf");
    EXPECT_FALSE(TakeMessages().empty());
}

TEST(ASFModel, DofCodesAndQueries)
{
    EXPECT_EQ(KaASFDofCode("Rz", 1.1f), 6);
    // Scale DOFs exist from version 2.2 on, so the same name is unknown at 2.1. Letter case is
    // ignored, as "Rz" and "SX" show.
    EXPECT_EQ(KaASFDofCode("sx", 2.1f), -1);
    EXPECT_EQ(KaASFDofCode("SX", 2.2f), 8);
    EXPECT_EQ(KaASFDofCode("q", 2.2f), -1);
    KaASFDofGroup g;
    for (int code : {6, 4, 1})
        g.append(code);
    // Keeps the rotations in their order and turns codes into axes by subtracting 3: 6 gives 3 and
    // 4 gives 1. Code 1 is a translation and is skipped.
    KtArray<int> order = g.rotationOrder();
    ASSERT_EQ(order.count(), 2);
    EXPECT_EQ(order[0], 3);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(g.indexOf(5), -1);
    EXPECT_TRUE(g.hasTranslationDofs());
    KaASF asf;
    EXPECT_NEAR(asf.angleToRadians(180.0f), 3.1415927f, 1e-6);
    asf.angle = {1.0f, true, 2};
    // With radians as the unit the value passes through unchanged.
    EXPECT_EQ(asf.angleToRadians(180.0f), 180.0f);
    asf.version = 2;
    // Clearing removes the content but keeps the version and the angle unit.
    asf.clear();
    EXPECT_EQ(asf.version, 2);
    EXPECT_EQ(asf.angle.code, 2);
    // A failed parse returns 0, which is also a valid result, so only the message tells the two
    // apart.
    EXPECT_EQ(KaParseASFInt("x"), 0);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Invalid number."});
}

TEST(ASFModel, SkeletonDofQueriesAskRootsOrBones)
{
    KaASF asf;
    EXPECT_EQ(asf.countRootsWithDofs(), 0);
    EXPECT_EQ(asf.countNodesWithOwnDofs(KaASF::Bones), 0);
    EXPECT_FALSE(asf.hasLinkedDofs(KaASF::Roots));
    ASSERT_TRUE(ReadASFText(
        asf, WithBones(Bone("a", "    dof rx ry\n") + Bone("b") + Bone("c", "    dof rz\n"), "    root a b c\n")));
    EXPECT_EQ(asf.countRootsWithDofs(), 1);
    EXPECT_EQ(asf.countBonesWithDofs(), 2);
    EXPECT_EQ(asf.countNodesWithOwnDofs(KaASF::Roots), 1);
    EXPECT_EQ(asf.countNodesWithOwnDofs(KaASF::Bones), 2);
    EXPECT_FALSE(asf.hasLinkedDofs(KaASF::Bones));
    // The reader links no DOF to a group; a conversion may.
    KaASFDofGroup arm;
    arm.name = "arm";
    arm.append(6);
    // A DOF refers to its group without owning it. Bone c still has a DOF, so the first count
    // stays 2, but it is no longer its own, which lowers the second count to 1.
    asf.bones[2]->dofs.dofs[0].group = &arm;
    EXPECT_EQ(asf.countBonesWithDofs(), 2);
    EXPECT_EQ(asf.countNodesWithOwnDofs(KaASF::Bones), 1);
    EXPECT_TRUE(asf.hasLinkedDofs(KaASF::Bones));
    EXPECT_FALSE(asf.hasLinkedDofs(KaASF::Roots));
    EXPECT_TRUE(asf.hasDofGroup("arm", KaASF::Bones));
    EXPECT_FALSE(asf.hasDofGroup("arm", KaASF::Roots));
    EXPECT_FALSE(asf.hasDofGroup("leg", KaASF::Bones));
    EXPECT_FALSE(asf.hasDofGroup(nullptr, KaASF::Bones));
    // The group was declared after the skeleton and is destroyed before it, so the link is cut
    // while both still exist.
    asf.bones[2]->dofs.dofs[0].group = nullptr;
}

TEST(ASFModel, RotationOrderConflicts)
{
    std::string blocks = Bone("a", "    rotorder xyz\n    dof rz rx\n");
    KaASF asf;
    EXPECT_FALSE(ReadASFText(asf, WithBones(blocks, "    root a\n")));
    EXPECT_EQ(TakeMessages()[1], "Line 19:  The \"dof\" order conflicts with \"rotorder\" in :bonedata section.");
    // Only the relative order of the rotations counts: the translation between them and the absent
    // ry do no harm.
    EXPECT_TRUE(ReadASFText(asf, WithBones(Bone("a", "    rotorder xyz\n    dof rx tx rz\n"), "    root a\n")));
}

} // namespace

namespace {

TEST(ASFReader, TellsASFFilesByTheirVersion)
{
    float version = 0.0f;
    EXPECT_TRUE(KaIsASFFile((kData + "full.asf").c_str(), &version));
    EXPECT_FLOAT_EQ(version, 2.2f);
    EXPECT_FALSE(KaIsASFFile((kData + "excerpt.amc").c_str(), &version));
    std::vector<std::string> m = TakeMessages();
    ASSERT_FALSE(m.empty());
    // The file named in the message is the newest entry, in double quotes here, while readFile
    // uses single ones.
    EXPECT_EQ(m[0], "Unable to read \"" + kData + "excerpt.amc\".");
}

} // namespace
