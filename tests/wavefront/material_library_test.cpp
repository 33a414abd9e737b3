/*
 * Reads material libraries from fixture files and from text given in the test, and checks the
 * KaWFMaterial values they leave, the messages a failure puts into gMessageList, the written form
 * and the default path. ReadMtlText feeds a string to a library; readFile and writeFile go through
 * real files. Attributes that were not read stay null, so tests ask isNull() for absent ones and
 * value() for present ones. MessageTexts lists the messages newest first, which is why an outer
 * failure stands before its cause.
 */
#include "wavefront/material_library.h"

#include "tests/wavefront/wavefront_helpers.h"
#include "toolkit/app_dirs.h"

#include <cmath>

namespace {

using Messages = std::vector<std::string>;

class MaterialLibraryTest : public WavefrontTest { };

TEST_F(MaterialLibraryTest, FixtureKeepsNamesColoursAndMaps)
{
    KaWFMaterialLibrary library;
    std::string path = WavefrontFixture("features.mtl");
    library.readFile(path.c_str());
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(std::string(library.file.path.c_str()), path);
    EXPECT_GT(library.file.time, 0);
    ASSERT_EQ(library.materials.count(), 2);
    const KaWFMaterial& skin = *library.materials[0];
    EXPECT_EQ(std::string(skin.name.c_str()), "Skin Light");
    EXPECT_FLOAT_EQ(skin.ambient.value().r, 0.2f);
    EXPECT_FLOAT_EQ(skin.diffuse.value().g, 0.3f);
    EXPECT_FLOAT_EQ(skin.specular.value().b, 0.5f);
    EXPECT_FLOAT_EQ(skin.shininess.value(), 96.078431f);
    EXPECT_FLOAT_EQ(skin.alpha.value(), 0.75f);
    EXPECT_EQ(std::string(skin.textureMap.c_str()), "skin.png");
    EXPECT_TRUE(skin.reflectionMap.isNull());
    const KaWFMaterial& eyes = *library.materials[1];
    EXPECT_TRUE(eyes.ambient.isNull()); // the spectral form is skipped
    EXPECT_FLOAT_EQ(eyes.diffuse.value().b, 0.9f);
    EXPECT_EQ(std::string(eyes.reflectionMap.c_str()), "chrome.rgb");
    EXPECT_EQ(std::string(eyes.alphaMap.c_str()), "eyes_alpha.png");
    EXPECT_EQ(std::string(eyes.textureMap.c_str()), "textures/eye ball «blue».png");
    // The whole name must match: "Skin" does not find "Skin Light".
    EXPECT_EQ(library.findMaterial("eyes"), &eyes);
    EXPECT_EQ(library.findMaterial("Skin"), nullptr);
}

TEST_F(MaterialLibraryTest, BlenderLibraryReads)
{
    KaWFMaterialLibrary library;
    library.readFile(WavefrontFixture("blender_scene.mtl").c_str());
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    std::string names;
    // Counts the newmtl lines with grep, so the expected number comes from the fixture itself and
    // not from the reader under test.
    RunTool({"grep", "-c", "^newmtl ", WavefrontFixture("blender_scene.mtl")}, &names);
    ASSERT_EQ(library.materials.count(), std::stoi(names));
    const KaWFMaterial& skin = *library.findMaterial("Skin_Light");
    EXPECT_FLOAT_EQ(skin.diffuse.value().r, 0.8f);
    EXPECT_FLOAT_EQ(skin.shininess.value(), 360.0f);
    EXPECT_FLOAT_EQ(skin.alpha.value(), 1.0f);
}

// Statements and what they leave, or the messages newest first.
struct MtlCase {
    // A std::string, not a char pointer, because the last case holds a zero byte and passes its
    // length of 19; a plain literal would end at that byte.
    std::string text;
    Messages messages;
};

TEST_F(MaterialLibraryTest, StatementsAndFailures)
{
    // An empty list means the text reads without a message. For colours, a first word that is not
    // a number, like "1,0" or "nan", counts as an unknown keyword, while a bad later number, "x"
    // or the out-of-range 1e999, is a failed read. Comments, illum, Tf and the spectral and xyz
    // forms pass in silence. After "refl" a tab is refused like a missing name.
    const MtlCase cases[] = {
        {"# only comments\n\nillum 2\nTf 1 1 1\n", {}},
        {"newmtl a\nKd 1 0 0\nKd 0 1 0\n", {}},
        {"newmtl a\nKd 1\nnewmtl b\n", {}},
        {"newmtl a\nKd 1 x\nnewmtl b\n", {"Unable to read data from diffuse attribute section."}},
        {"newmtl a\nKa spectral ident.rfl 1.0\nKd xyz 1 1 1\nKs 1 1 1\n", {}},
        {"newmtl a\nKs 1,0 1 1\n", {"Unknown keyword '1,0' in the specular attribute section."}},
        {"newmtl a\nKd nan 1 1\n", {"Unknown keyword 'nan' in the diffuse attribute section."}},
        {"newmtl a\nKd 1 1e999 1\n", {"Unable to read data from diffuse attribute section."}},
        {"newmtl a\n  Kd 1 1 1\n", {}},
        {"newmtl a\nd x\n", {"Unable to read alpha attribute."}},
        {"newmtl a\nNs\n", {"Unable to read shininess attribute."}},
        {"newmtl a\nmap_Kd -s 1\n", {"Unable to read texture attribute."}},
        {"newmtl a\nmap_d\n", {"Unable to read dissolve attribute."}},
        {"newmtl a\nrefl\tchrome.rgb\n", {"Invalid reflection parameters."}},
        {"newmtl a\nrefl\n", {"Invalid reflection parameters."}},
        {"newmtl a\nrefl", {}}, // the end of input inside a keyword ends the reading
        {"newmtl", {"Unable to read material name."}},
        {"newmtl a\n\fKd 1 1 1\n", {"Illegal character 0x0c encountered on line 2."}},
        {std::string("newmtl a\nK\0d 1 1 1\n", 19), {"Illegal character 0x00 encountered on line 2."}},
    };
    for (const MtlCase& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        KaWFMaterialLibrary library;
        ReadMtlText(library, c.text);
        EXPECT_EQ(MessageTexts(), c.messages);
    }
}

TEST_F(MaterialLibraryTest, ValuesOfStatements)
{
    KaWFMaterialLibrary library;
    // A single text strings the odd cases together: a colour before the first newmtl, a repeated
    // Kd, a stray line with only a number, options before map names and two materials called o.
    // One reading must take them all without failing.
    ASSERT_TRUE(ReadMtlText(library,
        "Kd 9 9 9\nnewmtl red\nKd 1 0 0\nKd 0.5 0 0\nKs 1 0.5\n0.25\n"
        "newmtlx red\nmap_Kd -s 1 1 1 wood.png\nnewmtl o\nmap_Kd -o 0 0 0 wood.png\n"
        "map_d -bm 2 bump.png\nrefl chrome.rgb\nnewmtl o\nd 0.5\r\n"
        "map_Kd -blendu off -s 2 2 1 -clamp on my wood.png\n"));
    ASSERT_EQ(library.materials.count(), 4);
    const KaWFMaterial& red = *library.materials[0];
    EXPECT_FLOAT_EQ(red.diffuse.value().r, 0.5f); // replaced, and the orphan Kd went nowhere
    EXPECT_FLOAT_EQ(red.specular.value().b, 1.0f); // the blue left out is red, not the next line
    // The keyword is matched by its first six letters, so "newmtlx red" starts a material named
    // after the rest of the line.
    const KaWFMaterial& x = *library.materials[1];
    EXPECT_EQ(std::string(x.name.c_str()), "x red");
    EXPECT_EQ(std::string(x.textureMap.c_str()), "wood.png"); // a third "-s" number is no file name
    const KaWFMaterial& o = *library.materials[2];
    EXPECT_EQ(std::string(o.textureMap.c_str()), "wood.png");
    EXPECT_EQ(std::string(o.alphaMap.c_str()), "bump.png");
    EXPECT_EQ(std::string(o.reflectionMap.c_str()), "chrome.rgb");
    EXPECT_EQ(library.findMaterial("o"), &o); // the first of two of one name
    EXPECT_FLOAT_EQ(library.materials[3]->alpha.value(), 0.5f);
    // Several options before the name, as exporters write them.
    EXPECT_EQ(std::string(library.materials[3]->textureMap.c_str()), "my wood.png");
}

std::vector<float> Rgb(const KtFColor& c) { return {c.r, c.g, c.b}; }

// Made like the empty_mat.mtl of a public test set, whose materials were
// once named after the next line's first word and then all lost at "Ks 0".
TEST_F(MaterialLibraryTest, EmptyNamesAndOneValueColoursKeepEveryMaterial)
{
    KaWFMaterialLibrary library;
    // A left-out channel takes the red value: Ks 0 gives 0 0 0, Kd 0.5 0.25 gives 0.5 0.25 0.5 and
    // Ka 0.2 gives 0.2 three times. A newmtl followed by nothing or only blanks still starts a
    // material.
    ASSERT_TRUE(
        ReadMtlText(library, "newmtl\nNs 10\nKs 0\nKd 0.5 0.25\nnewmtl \t\nnewmtl second\nKa 0.2\r\nTf 1\nd 1\n"))
        << testing::PrintToString(MessageTexts());
    ASSERT_EQ(library.materials.count(), 3);
    const KaWFMaterial& unnamed = *library.materials[0];
    // The name is empty but not null, so this material counts as named.
    EXPECT_FALSE(unnamed.name.isNull());
    EXPECT_EQ(std::string(unnamed.name.c_str()), "");
    EXPECT_FLOAT_EQ(unnamed.shininess.value(), 10.0f);
    EXPECT_EQ(Rgb(unnamed.specular.value()), (std::vector<float> {0, 0, 0}));
    EXPECT_EQ(Rgb(unnamed.diffuse.value()), (std::vector<float> {0.5f, 0.25f, 0.5f}));
    EXPECT_EQ(std::string(library.materials[1]->name.c_str()), "");
    const KaWFMaterial& second = *library.materials[2];
    EXPECT_EQ(std::string(second.name.c_str()), "second");
    EXPECT_EQ(Rgb(second.ambient.value()), (std::vector<float> {0.2f, 0.2f, 0.2f}));
    EXPECT_FLOAT_EQ(second.alpha.value(), 1.0f);
}

TEST_F(MaterialLibraryTest, ReadingAgainKeepsOnlyTheNewMaterials)
{
    KaWFMaterialLibrary library;
    ASSERT_TRUE(ReadMtlText(library, "newmtl a\nnewmtl b\n"));
    // Each reading replaces the list; it does not add to it.
    ASSERT_TRUE(ReadMtlText(library, "newmtl c\n"));
    ASSERT_EQ(library.materials.count(), 1);
    EXPECT_EQ(std::string(library.materials[0]->name.c_str()), "c");
    // A failed reading keeps what it read before the failure.
    EXPECT_FALSE(ReadMtlText(library, "newmtl d\nd x\nnewmtl e\n"));
    // Reading stops at the bad d line, so e never comes in; material d stays although its
    // statement failed.
    ASSERT_EQ(library.materials.count(), 1);
    EXPECT_EQ(std::string(library.materials[0]->name.c_str()), "d");
}

TEST_F(MaterialLibraryTest, FileFailures)
{
    ScratchDir dir;
    KaWFMaterialLibrary library;
    library.readFile(dir.file("missing.mtl").c_str());
    EXPECT_TRUE(gMessageList.errorPending());
    // A missing file leaves the path null, while a file that opens but fails to parse is still
    // recorded, as bad.mtl shows below.
    EXPECT_TRUE(library.file.path.isNull());
    gMessageList.clear();
    std::string bad = dir.write("bad.mtl", "newmtl a\nKd 1 x\n");
    library.readFile(bad.c_str());
    EXPECT_EQ(MessageTexts(),
        (Messages {"Unable to read \"" + bad + "\".", "Unable to read data from diffuse attribute section."}));
    EXPECT_EQ(std::string(library.file.path.c_str()), bad);
    gMessageList.clear();
    library.writeFile(dir.file("no/such/dir.mtl").c_str());
    EXPECT_TRUE(gMessageList.errorPending());
}

TEST_F(MaterialLibraryTest, WriterWritesNameColoursShininessAndAlpha)
{
    KaWFMaterialLibrary library;
    std::ostringstream empty;
    library.writeStream(empty);
    EXPECT_EQ(empty.str(), "");
    KaWFMaterial orange;
    orange.name = "orange peel";
    orange.diffuse = KtFColor(1, 0.5f, 0);
    library.addMaterial(orange);
    KaWFMaterial full;
    full.name = "full";
    full.ambient = KtFColor(0.25f, 1e-07f, 0);
    full.specular = KtFColor(1, 1, 1);
    full.shininess = 50.0f;
    full.alpha = 0.125f;
    // The texture map is not written: the expected text below has no map_Kd line, so it is lost in
    // a round trip.
    full.textureMap = "skin.png";
    library.addMaterial(full);
    std::ostringstream out;
    library.writeStream(out);
    // Attributes that are not set produce no line, and the blank line stands between materials,
    // not after the last. Numbers take a short form that keeps small values, as 1e-07, which the
    // reading below gets back.
    EXPECT_EQ(out.str(), "newmtl orange peel\nKd 1 0.5 0\n\nnewmtl full\nKa 0.25 1e-07 0\nKs 1 1 1\nNs 50\nd 0.125\n");

    ScratchDir dir;
    std::string path = dir.file("out.mtl");
    library.writeFile(path.c_str());
    ASSERT_FALSE(gMessageList.hasMessages());
    KaWFMaterialLibrary back;
    back.readFile(path.c_str());
    ASSERT_EQ(back.materials.count(), 2);
    EXPECT_EQ(std::string(back.materials[0]->name.c_str()), "orange peel");
    EXPECT_FLOAT_EQ(back.materials[1]->ambient.value().g, 1e-07f);

    KaWFMaterialLibrary unnamed;
    unnamed.addMaterial(KaWFMaterial());
    unnamed.writeFile(dir.file("unnamed.mtl").c_str());
    EXPECT_TRUE(gMessageList.errorPending());
}

TEST_F(MaterialLibraryTest, CopiesOwnTheirMaterials)
{
    KaWFMaterialLibrary library;
    ASSERT_TRUE(ReadMtlText(library, "newmtl a\nKd 1 0 0\n"));
    library.directory = "/textures";
    KaWFMaterialLibrary copy(library);
    // The copy constructor leaves the directory out, whereas assignment takes it along.
    EXPECT_TRUE(copy.directory.isNull());
    KaWFMaterialLibrary assigned;
    assigned = library;
    EXPECT_EQ(std::string(assigned.directory.c_str()), "/textures");
    library.clear();
    EXPECT_EQ(library.materials.count(), 0);
    EXPECT_EQ(std::string(library.directory.c_str()), "/textures");
    ASSERT_EQ(copy.materials.count(), 1);
    EXPECT_FLOAT_EQ(copy.materials[0]->diffuse.value().r, 1.0f);
    // Different pointers show that each library holds its own material; clearing the source above
    // left the copy's values readable.
    EXPECT_NE(copy.materials[0], assigned.materials[0]);
}

TEST_F(MaterialLibraryTest, DefaultLibraryPath)
{
    ScratchDir home;
    ScopedEnv homeVar("HOME", home.path().c_str());
    const std::string var = KtMaterialLibVarName().c_str();
    {
        // A bare file name is placed in the home directory, and the path is given without a check
        // that the file exists; a name starting with ./ is used as it stands.
        ScopedEnv lib(var.c_str(), "lib.mtl");
        EXPECT_EQ(std::string(KaDefaultMaterialLibraryPath().c_str()), home.path() + "/lib.mtl");
    }
    {
        ScopedEnv lib(var.c_str(), "./lib.mtl");
        EXPECT_EQ(std::string(KaDefaultMaterialLibraryPath().c_str()), "./lib.mtl");
    }
    {
        ScopedEnv lib(var.c_str(), "");
        EXPECT_EQ(std::string(KaDefaultMaterialLibraryPath().c_str()), home.path() + "/");
    }
    // Null leaves the variable unset. Then default.mtl in the home directory is preferred, but
    // only if it exists, so the first check expects the application directory and must come before
    // the file is written.
    ScopedEnv lib(var.c_str(), nullptr);
    EXPECT_EQ(
        std::string(KaDefaultMaterialLibraryPath().c_str()), std::string(KtAppBaseDir().c_str()) + "/default.mtl");
    home.write("default.mtl", "newmtl a\n");
    EXPECT_EQ(std::string(KaDefaultMaterialLibraryPath().c_str()), home.path() + "/default.mtl");
}

} // namespace
