/*
 * Checks the import of whole skin files, from reading an OBJ and finding its material libraries to
 * polygons and materials on the bodies of a model. Most tests write small files into a scratch
 * directory, then either read them with KaReadWavefrontFiles to see the parsed library or import
 * them and inspect bodies, materials and messages. KaReadWavefrontFiles returns false when reading
 * went through, even if a library could not be found. Messages, missing material names,
 * environment variables and the working directory belong to the whole process, so tests reset or
 * restore what they touch.
 */
#include "wavefront/skin_import.h"

#include "tests/wavefront/skin_helpers.h"
#include "tests/wavefront/wavefront_helpers.h"
#include "toolkit/app_dirs.h"
#include "wavefront/skin_geometry.h"
#include "wavefront/skin_materials.h"

#include <unistd.h>

#include <cmath>

namespace {

using Messages = std::vector<std::string>;

class SkinImportTest : public WavefrontTest {
protected:
    void SetUp() override
    {
        WavefrontTest::SetUp();
        gMissingMaterialNames.clear();
    }
};

// Faces in global coordinates: hips around (0, 10, 0), thigh around
// (1, 5, 0), one face before any group, one in a group no body has, one in
// two groups.
const char* kSkinObj = "mtllib skin.mtl\n"
                       "v 0 10 0\nv 1 10 0\nv 1 11 0\nv 1 5 0\nv 2 5 0\nv 2 6 0\nv 9 9 9\nv 9 8 9\nv 9 9 8\n"
                       "vt 0 0\nvt 1 0\nvt 1 1\n"
                       "f 7 8 9\n"
                       "g hips\nusemtl skin tone\nf 1/1 2/2 3/3\n"
                       "g thigh\nusemtl \xc2\xableather\xc2\xbb \"old\"\nf 4 5 6\n"
                       "g tail\nusemtl missing\nf 7 8 9\n"
                       "g thigh hips\nf 1 2 3\n"
                       "l 1 2\n";
// The material names contain spaces, quotes and non-ASCII bytes, and so does part of the "usemtl"
// lines in kSkinObj; they match only if the rest of the line is taken as the name.
const char* kSkinMtl = "newmtl skin tone\nKd 0.8 0.6 0.5\nmap_Kd $SKIN_TEXTURES/skin tone.png\n"
                       "newmtl \xc2\xableather\xc2\xbb \"old\"\nKd 0.4 0.2 0.1\nNs 20\n";

TEST_F(SkinImportTest, ObjSkinOverASmallModel)
{
    ScratchDir dir;
    dir.write("skin.mtl", kSkinMtl);
    const std::string obj = dir.write("skin.obj", kSkinObj);
    // The variable has to stay set until the import has resolved the "map_Kd" path, which is why
    // it lives in the scope of the test.
    ScopedEnv textures("SKIN_TEXTURES", "/textures");
    KaModel model;
    AddSkeleton(model);
    KtPath library;
    KaImportSkinFile(model, obj.c_str(), KtStr(), "", "", "", 1.0f, "", &library, true, true);
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
    // The out parameter receives the full path of the library that was read, not the bare name
    // from "mtllib".
    EXPECT_EQ(std::string(library.path.c_str()), dir.file("skin.mtl"));
    // Two groups to their bodies, the face in both groups to both; the
    // ungrouped face and the one of "tail" to the stray body.
    EXPECT_EQ(PolygonCount(model, "hips"), 2);
    EXPECT_EQ(PolygonCount(model, "thigh"), 2);
    // 0 and not -1: PolygonCount gives -1 for a body that does not exist, so this also shows that
    // shin is still there. The "l 1 2" line at the end of the OBJ adds to no body's count.
    EXPECT_EQ(PolygonCount(model, "shin"), 0);
    EXPECT_EQ(PolygonCount(model, "stray_element_body"), 2);
    EXPECT_EQ(model.findBody("stray_element_body")->parentId(), 0);
    // "missing" gets no material of its own name; its face falls back to default_material.
    EXPECT_EQ(MaterialNames(model),
        (std::vector<std::string> {"skin tone", "\xc2\xableather\xc2\xbb \"old\"", "default_material"}));
    const KaMaterial& skin = *model.findMaterial("skin tone");
    ASSERT_EQ(skin.textures.count(), 1);
    EXPECT_EQ(std::string(skin.textures[0].fileName.c_str()), "/textures/skin tone.png");
    const Messages messages = MessageTexts();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Added 1 ungrouped elements to body 'stray_element_body'."),
        messages.end())
        << testing::PrintToString(messages);
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                  "Added 1 elements from group(s) tail to body 'stray_element_body'."),
        messages.end());
    EXPECT_NE(
        std::find(messages.begin(), messages.end(),
            "Material library \"" + dir.file("skin.mtl")
                + "\" does not contain the material named \"missing\".\nUsing material \"default_material\" (gray)."),
        messages.end());
    // Vertices in the coordinates of their bodies: the textured face of
    // the hips starts at the hips' origin, the thigh's face at its own.
    const KaBody& hips = *model.findBody("hips");
    ASSERT_EQ(hips.texturedPolygons().count(), 1);
    const KaTexturedPolygon& textured = *hips.texturedPolygons()[0];
    EXPECT_TRUE(KtPointsNearlyEqual(textured.vertices[0], KtPoint(0, 0, 0)));
    // The third corner is (1, 11, 0) in global coordinates; less the hips' origin (0, 10, 0) that
    // leaves (1, 1, 0).
    EXPECT_TRUE(KtPointsNearlyEqual(textured.vertices[2], KtPoint(1, 1, 0)));
    EXPECT_FLOAT_EQ(textured.textureCoords[2].t, 1.0f);
    // Polygon 0 is the face of "g thigh", which comes before the face shared with the hips. The
    // thigh's global origin is (0, 10, 0) + (1, -5, 0) = (1, 5, 0), so the corner (2, 6, 0)
    // becomes (1, 1, 0).
    const KaPolygon& thigh = *model.findBody("thigh")->polygons()[0];
    EXPECT_TRUE(KtPointsNearlyEqual(thigh.vertices[0], KtPoint(0, 0, 0)));
    EXPECT_TRUE(KtPointsNearlyEqual(thigh.vertices[2], KtPoint(1, 1, 0)));
    EXPECT_EQ(model.findMaterial(thigh.materialId)->name, "\xc2\xableather\xc2\xbb \"old\"");
}

TEST_F(SkinImportTest, BlenderSkinWithFilteredNames)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "Cube", Translation(0, 0, 0));
    model.addBody(2, 1, "Ball", Translation(3, 0, 0));
    KaSkinFileParams skin;
    skin.path = WavefrontFixture("blender_scene.obj").c_str();
    // Removing the suffix turns the group "Cube_Cube" into "Cube", which then matches the body of
    // that name.
    skin.removeSuffix = "_Cube";
    KaImportSkin(model, skin, nullptr, true, false, false);
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
    std::string counts;
    // The expected numbers are counted from the fixture itself: faces per first group name, then
    // those of "Cube_Cube" and the sum of the two groups that fit no body. The test therefore
    // still holds if the fixture gains or loses faces in these groups.
    RunTool({"awk", "/^g /{g=$2} /^f /{n[g]++} END{print n[\"Cube_Cube\"], n[\"Ball_Sphere\"] + n[\"Post_Cylinder\"]}",
                WavefrontFixture("blender_scene.obj")},
        &counts);
    int cube = 0, rest = 0;
    std::istringstream(counts) >> cube >> rest;
    EXPECT_EQ(PolygonCount(model, "Cube"), cube);
    EXPECT_EQ(PolygonCount(model, "Ball"), 0); // "Ball_Sphere" keeps its name
    EXPECT_EQ(PolygonCount(model, "stray_element_body"), rest);
    EXPECT_EQ(MaterialNames(model), (std::vector<std::string> {"Material", "Skin_Light", "eyes"}));
}

TEST_F(SkinImportTest, ReservedNamesInUserGroups)
{
    ScratchDir dir;
    // A group that calls itself [ungrouped] is the group of faces before
    // any "g"; one named like the stray body fits no body and goes there.
    const std::string obj = dir.write("reserved.obj",
        "v 0 0 0\nv 1 0 0\nv 0 1 0\ng [ungrouped]\nf 1 2 3\n"
        "g stray_element_body\nf 1 2 3\ng hips\nf 1 2 3\n");
    KaModel model;
    AddSkeleton(model);
    KaImportSkinFile(model, obj.c_str(), KtStr(), "", "", "", 1.0f, "", nullptr, true, false);
    ASSERT_FALSE(gMessageList.errorPending());
    EXPECT_EQ(PolygonCount(model, "hips"), 1);
    // One face from "[ungrouped]" and one from the group named like the stray body. They end in
    // the same body but are reported by two separate messages.
    EXPECT_EQ(PolygonCount(model, "stray_element_body"), 2);
    const Messages messages = MessageTexts();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Added 1 ungrouped elements to body 'stray_element_body'."),
        messages.end())
        << testing::PrintToString(messages);
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                  "Added 1 elements from group(s) stray_element_body to body 'stray_element_body'."),
        messages.end());
    EXPECT_EQ(MaterialNames(model), (std::vector<std::string> {"default_material"}));
}

TEST_F(SkinImportTest, FailedSkinsLeaveTheModelAsItWas)
{
    ScratchDir dir;
    const std::string good = dir.write("good.obj", "v 0 10 0\nv 1 10 0\nv 1 11 0\ng hips\nf 1 2 3\n");
    // The face asks for vertex 9 where the file has one vertex, so reading fails.
    const std::string bad = dir.write("bad.obj", "v 0 0 0\nf 1 2 9\n");
    KaModel model;
    AddSkeleton(model);
    KaSkinFileParams skin;
    skin.path = bad.c_str();
    KtArray<KaSkinFileParams> skins;
    skins.append(skin);
    skin.path = good.c_str();
    skins.append(skin);
    // The bad file comes first, so the good one is imported only if a failure does not end the
    // loop over the skins.
    KaImportSkins(model, skins, nullptr, true, false, true);
    // The failure of one skin must not remain as a pending error, since callers would take the
    // whole import as failed; a message naming the file stays instead.
    EXPECT_FALSE(gMessageList.errorPending());
    const Messages messages = MessageTexts();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Unable to import skin file '" + bad + "' into model."),
        messages.end());
    EXPECT_EQ(PolygonCount(model, "hips"), 1);
    gMessageList.clear();
    // A factor that is no number, or that takes lengths out of range.
    for (float factor : {NAN, INFINITY, 1e38f}) {
        KaModel before;
        AddSkeleton(before);
        KaModel after;
        after = before;
        KaImportSkinFile(after, good.c_str(), KtStr(), "", "", "", factor, "", nullptr, true, false);
        EXPECT_FALSE(gMessageList.errorPending());
        EXPECT_EQ(MessageTexts().front(), "Unable to import skin file '" + good + "' into model.");
        // 0 and not -1: the hips remain, without polygons. Together with the next two checks this
        // shows that neither faces, nor a stray body, nor a default material are left behind by
        // the failed import.
        EXPECT_EQ(PolygonCount(after, "hips"), 0);
        EXPECT_EQ(after.findBody("stray_element_body"), nullptr);
        EXPECT_EQ(after.materials.count(), 0);
        gMessageList.clear();
    }
    // A link that names no body: one warning, nothing imported.
    KaImportSkinFile(model, good.c_str(), "arm", "", "", "", 1.0f, "", nullptr, true, false);
    EXPECT_EQ(MessageTexts(),
        (Messages {"The skin specifies link \"arm\" that has no corresponding body name in the model."}));
}

TEST_F(SkinImportTest, LibraryBesideTheObjOrInTheWorkingDirectory)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("obj").c_str(), 0755), 0);
    dir.write("obj/lib.mtl", "newmtl beside\n");
    dir.write("lib.mtl", "newmtl here\n");
    dir.write("obj/body.obj", "mtllib lib.mtl\nv 0 0 0\n");
    dir.write("obj/other.obj", "mtllib here.mtl\nv 0 0 0\n");
    dir.write("here.mtl", "newmtl cwd\n");
    dir.write("obj/none.obj", "mtllib none.mtl\nv 0 0 0\n");
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    // The OBJ paths below are relative, so the working directory serves both to find them and as
    // the second place to look for a library.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    KaWFModel beside, here, none;
    // "lib.mtl" exists in both places and the one beside the OBJ wins. "here.mtl" exists only in
    // the working directory and is found there, and "none.mtl" is in neither.
    EXPECT_FALSE(KaReadWavefrontFiles(beside, "obj/body.obj", false));
    EXPECT_FALSE(KaReadWavefrontFiles(here, "obj/other.obj", false));
    EXPECT_FALSE(KaReadWavefrontFiles(none, "obj/none.obj", false));
    // Restored before any further ASSERT, because one that failed earlier would return and leave
    // the following tests in the scratch directory. The three reads use EXPECT for the same
    // reason.
    ASSERT_EQ(chdir(old), 0);
    ASSERT_EQ(beside.materialLibrary.materials.count(), 1);
    EXPECT_EQ(std::string(beside.materialLibrary.materials[0]->name.c_str()), "beside");
    EXPECT_EQ(std::string(beside.materialLibrary.directory.c_str()), dir.file("obj"));
    ASSERT_EQ(here.materialLibrary.materials.count(), 1);
    EXPECT_EQ(std::string(here.materialLibrary.materials[0]->name.c_str()), "cwd");
    // The directory is that of the OBJ even though this library was found in the working
    // directory.
    EXPECT_EQ(std::string(here.materialLibrary.directory.c_str()), dir.file("obj"));
    EXPECT_EQ(none.materialLibrary.materials.count(), 0);
    EXPECT_TRUE(gMessageList.warningPending());
    // The warning gives the path beside the OBJ, not the one tried in the working directory.
    EXPECT_EQ(MessageTexts()[0], "Unable to read material library '" + dir.file("obj/none.mtl") + "'.");
    // A copy keeps the materials and drops the directory; an assignment
    // keeps both.
    KaWFModel copy(beside);
    KaWFModel assigned;
    assigned = beside;
    EXPECT_TRUE(copy.materialLibrary.directory.isNull());
    EXPECT_EQ(std::string(assigned.materialLibrary.directory.c_str()), dir.file("obj"));
    // The pointers differ, so the copy has material records of its own.
    EXPECT_NE(copy.materialLibrary.materials[0], beside.materialLibrary.materials[0]);
}

// "mtllib a.mtl b.mtl" was once one file name, so no library was read.
TEST_F(SkinImportTest, MtllibNamingSeveralLibrariesReadsEach)
{
    ScratchDir dir;
    dir.write("a.mtl", "newmtl red\n");
    dir.write("b.mtl", "newmtl blue\nnewmtl green\n");
    dir.write("my lib.mtl", "newmtl spaced\n");
    // The second case separates names by a tab and by two spaces and lists a.mtl twice, which
    // reads it twice. In the third the space is part of a single file name. In the last the
    // missing library costs one warning and does not keep a.mtl from loading.
    const struct {
        const char* mtllib;
        std::vector<std::string> materials;
        Messages messages;
    } cases[] = {
        {"a.mtl b.mtl", {"red", "blue", "green"}, {}},
        {"a.mtl\tb.mtl  a.mtl", {"red", "blue", "green", "red"}, {}},
        {"my lib.mtl", {"spaced"}, {}},
        {"a.mtl missing.mtl", {"red"}, {"Unable to read material library '" + dir.file("missing.mtl") + "'."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mtllib);
        gMessageList.clear();
        const std::string obj = dir.write("skin.obj", std::string("mtllib ") + c.mtllib + "\nv 0 0 0\n");
        KaWFModel model;
        EXPECT_FALSE(KaReadWavefrontFiles(model, obj.c_str(), false));
        std::vector<std::string> names;
        for (const KaWFMaterial* m : model.materialLibrary.materials)
            names.push_back(m->name.c_str());
        EXPECT_EQ(names, c.materials);
        // at() throws on an empty list, so a missing message fails the test where operator[] would
        // be undefined behaviour.
        if (!c.messages.empty())
            EXPECT_EQ(MessageTexts().at(0), c.messages[0]);
        else
            EXPECT_FALSE(gMessageList.hasMessages());
        EXPECT_EQ(std::string(model.materialLibrary.directory.c_str()), dir.path());
        // Written back as it was read.
        std::ostringstream out;
        model.writeStream(out);
        // The search covers the whole line, so the tab and the double space must come back exactly
        // and not be normalised to single spaces.
        EXPECT_NE(out.str().find(std::string("\nmtllib ") + c.mtllib + "\n"), std::string::npos);
    }
}

// A name that two libraries of one "mtllib" define is what a name one
// library defines twice is: both kept, the first used, no message.
TEST_F(SkinImportTest, NameOfTwoLibrariesAsNameDefinedTwiceInOne)
{
    ScratchDir dir;
    dir.write("a.mtl", "newmtl red\nKd 1 0 0\n");
    dir.write("b.mtl", "newmtl red\nKd 0 0 1\nnewmtl blue\nKd 0 0 1\n");
    dir.write("one.mtl", "newmtl red\nKd 1 0 0\nnewmtl red\nKd 0 0 1\nnewmtl blue\nKd 0 0 1\n");
    std::vector<std::string> results;
    // The two runs differ in the "mtllib" line alone. Each one puts the parsed materials, the
    // model's material records and the order of both into a string, so a single comparison at the
    // end covers everything.
    for (const char* mtllib : {"a.mtl b.mtl", "one.mtl"}) {
        gMessageList.clear();
        // Cleared per run as well as per test, so that the second run starts from the same state
        // as the first.
        gMissingMaterialNames.clear();
        const std::string obj = dir.write(
            "skin.obj", std::string("mtllib ") + mtllib + "\ng hips\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
        // The import below reads the file again for itself; this separate read is there to show
        // the library before unused or repeated materials are dropped.
        KaWFModel skin;
        EXPECT_FALSE(KaReadWavefrontFiles(skin, obj.c_str(), false));
        KaModel model;
        AddSkeleton(model);
        KaImportSkinFile(model, obj.c_str(), KtStr(), "", "", "", 1.0f, "", nullptr, true, true);
        std::ostringstream result;
        for (const KaWFMaterial* m : skin.materialLibrary.materials)
            result << m->name << " " << m->diffuse.value().b << "; ";
        for (const KaMaterial* m : KtListRange<KaMaterial*>(model.materials)) {
            std::ostringstream record;
            m->write(record);
            result << record.str();
        }
        EXPECT_EQ(MessageTexts(), Messages {}) << mtllib;
        results.push_back(result.str());
    }
    EXPECT_EQ(results[0], results[1]);
    // The blue parts 0 and 1 show both definitions of "red" kept in file order. The record has the
    // colour 1 0 0, so the first definition is the one in use.
    EXPECT_NE(
        results[0].find("red 0; red 1; blue 1; M   1  red\n3   1.000000   0.000000   0.000000\n"), std::string::npos)
        << results[0];
}

TEST_F(SkinImportTest, NoLibraryAndNoDefaultLibrary)
{
    ScratchDir home;
    ScopedEnv homeVar("HOME", home.path().c_str());
    // Both places a default library could come from now lead into the scratch directory, which
    // keeps a library installed for the user out of the test. The file named here does not exist,
    // and unlike one named by "mtllib" it is passed over without a message.
    ScopedEnv lib(KtMaterialLibVarName().c_str(), (home.path() + "/nothing.mtl").c_str());
    const std::string obj = home.write("plain.obj", "v 0 0 0\n");
    KaWFModel model;
    EXPECT_FALSE(KaReadWavefrontFiles(model, obj.c_str(), false));
    EXPECT_FALSE(gMessageList.hasMessages());
    EXPECT_EQ(model.materialLibrary.materials.count(), 0);
}

TEST_F(SkinImportTest, NamesAndTexturePaths)
{
    // The arguments after the name are the prefix to remove, the prefix to add and the suffix to
    // remove.
    EXPECT_EQ(std::string(KaFilterSkinName("L_arm", "L_", "left_", "", "").c_str()), "left_arm");
    // The new prefix replaces the old one, so a name that lacks the old prefix stays unchanged.
    EXPECT_EQ(std::string(KaFilterSkinName("arm", "L_", "left_", "", "").c_str()), "arm");
    // With no prefix to remove, the new one is added unconditionally.
    EXPECT_EQ(std::string(KaFilterSkinName("arm", "", "skin_", "", "").c_str()), "skin_arm");
    EXPECT_EQ(std::string(KaFilterSkinName("hand_geo", "", "", "_geo", "").c_str()), "hand");
    // A name that consists of the suffix alone is filtered down to an empty string.
    EXPECT_EQ(std::string(KaFilterSkinName("_geo", "", "", "_geo", "").c_str()), "");
    ScopedEnv tex("TEXDIR", "/tex");
    EXPECT_EQ(std::string(KaResolveTexturePath("$TEXDIR/skin.tga", "/lib").c_str()), "/tex/skin.tga");
    // A null value unsets the variable. The unresolved "$TEXDIR" then stays in the name, which is
    // joined to the library directory like any relative path.
    ScopedEnv unset("TEXDIR", nullptr);
    EXPECT_EQ(std::string(KaResolveTexturePath("$TEXDIR/skin.tga", "/lib").c_str()), "/lib/$TEXDIR/skin.tga");
    EXPECT_EQ(std::string(KaResolveTexturePath("a b.png", KtStr()).c_str()), "a b.png");
}

} // namespace
