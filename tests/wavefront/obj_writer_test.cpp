/*
 * Checks the text that models and material libraries are written as, and what happens when they
 * cannot be written. Small models are read from text or built by hand, turned into a string
 * through a stream and compared line by line, while fixtures go through plain and gzip files and
 * are read back. Failures are judged by the shared gMessageList, the stream state and whether a
 * file was left on disk. Because that list accumulates, tests with several failing cases clear it
 * between them.
 */
#include "wavefront/obj_model.h"

#include "tests/wavefront/wavefront_helpers.h"
#include "toolkit/cstring_helpers.h"

#include <limits>

namespace {

using Messages = std::vector<std::string>;

class ObjWriterTest : public WavefrontTest { };

std::string Written(const KaWFModel& model)
{
    std::ostringstream out;
    model.writeStream(out);
    return out.str();
}

TEST_F(ObjWriterTest, EmptyModelWritesHeaderAndCounts)
{
    // Compared as one string, so blank lines and the final newline count too. With no vertices or
    // elements, no "g" line appears, yet the zero counts and the smoothing group do.
    EXPECT_EQ(Written(KaWFModel()),
        "# Wavefront object file\n#\n#\n\n# 0 vertices\n\n# 0 vertex parms\n\n"
        "# 0 texture vertices\n\n# 0 normals\n\n# default smoothing group\ns 1\n\n"
        "# 0 elements\n");
}

TEST_F(ObjWriterTest, LinesOfARealModel)
{
    KaWFModel model;
    ASSERT_TRUE(ReadObjText(model,
        "mtllib lib.mtl\nv 0.1 2 -3\nvt 0.5 1\nvn 0 0 1\ng a b\nv 1 0 0\ng b a\nv 0 1 0\n"
        "usemtl red\nf 1/1/1 2/1/1 3/1/1\nf 1//1 2//1 3//1\nusemtl blue\ng\nf 1 2 3\n"
        "l 1 2\nvp 0.5\n"));
    // Vertices come out together, ahead of the vt and vn lines they were mixed with. "g a b" and
    // "g b a" are the same group, so the third vertex gets no new "g" line. The group also carries
    // over from vertices to elements: the first face follows without one, and only the bare "g" of
    // the input brings "g [ungrouped]" back. The vp line leaves the parm count at 0, and the line
    // element counts with the three faces, giving 4.
    EXPECT_EQ(Lines(Written(model)),
        (std::vector<std::string> {"# Wavefront object file", "#", "#", "", "", "mtllib lib.mtl", "g [ungrouped]",
            "v 0.100000 2.000000 -3.000000", "g a b", "v 1.000000 0.000000 0.000000", "v 0.000000 1.000000 0.000000",
            "vt 0.500000 1.000000 0.000000", "vn 0.000000 0.000000 1.000000", "# 3 vertices", "", "# 0 vertex parms",
            "", "# 1 texture vertices", "", "# 1 normals", "", "# default smoothing group", "s 1", "", "usemtl red",
            "f 1/1/1 2/1/1 3/1/1", "f 1//1 2//1 3//1", "usemtl blue", "g [ungrouped]", "f 1 2 3", "l 1 2",
            "# 4 elements"}));
}

TEST_F(ObjWriterTest, BuiltModelsWithoutGroupsOrMaterials)
{
    KaWFModel model;
    model.addVertex(KaWFVertex(0, 0, 0));
    model.addVertex(KaWFVertex(1, 0, 0));
    KaWFElement e;
    e.addVertexIndex(1);
    e.addVertexIndex(2);
    // The normal goes to the index added last, so only vertex 2 carries it and the face reads "f 1
    // 2//3".
    e.setNormalIndex(3);
    e.material = "red";
    model.addElement(e);
    KaWFElement plain;
    plain.addVertexIndex(2);
    model.addElement(plain);
    // Without a library there is no mtllib line or its blank, so the group line is at index 4,
    // right after the four header lines. The second element has no material and follows the first
    // with no "usemtl" between them.
    std::vector<std::string> lines = Lines(Written(model));
    EXPECT_EQ(lines[4], "g");
    EXPECT_EQ(lines[5], "v 0.000000 0.000000 0.000000");
    EXPECT_EQ(lines[6], "v 1.000000 0.000000 0.000000");
    EXPECT_EQ(lines[18], "usemtl red");
    EXPECT_EQ(lines[19], "f 1 2//3");
    EXPECT_EQ(lines[20], "f 2");
    std::ostringstream group;
    KaWFWriteVertex(group, KaWFVertex(1, 2, 3));
    EXPECT_EQ(group.str(), "g\nv 1.000000 2.000000 3.000000\n");
}

// Written and read again, a model is the one read.
TEST_F(ObjWriterTest, RoundTripOfRealAndHandMadeFiles)
{
    ScratchDir dir;
    for (const char* name : {"blender_scene.obj", "blender_tris.obj", "features.obj"}) {
        SCOPED_TRACE(name);
        KaWFModel model;
        model.readFile(WavefrontFixture(name).c_str(), false);
        ASSERT_FALSE(gMessageList.hasMessages());
        for (const char* out : {"out.obj", "out.obj.gz"}) {
            model.writeFile(KtStr(dir.file(out).c_str()));
            ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
            KaWFModel back;
            back.readFile(dir.file(out).c_str(), false);
            ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
            EXPECT_TRUE(SameObj(model, back));
        }
        std::string type;
        // Asks the file command about the bytes on disk; rfind from position 0 matches only at the
        // start of its answer.
        RunTool({"file", "-b", dir.file("out.obj.gz")}, &type);
        EXPECT_EQ(type.rfind("gzip compressed data", 0), 0u) << type;
    }
}

// Vertices that were NaN were once written as "v -nan -nan -nan", which no
// reader takes back; materials alike.
TEST_F(ObjWriterTest, NonFiniteNumbersAreRefusedBeforeAnythingIsWritten)
{
    ScratchDir dir;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Together the cases cover NaN, both infinities, and a bad value in y or z alone.
    const struct {
        const char* list;
        KaWFVertex vertex;
        std::string message;
    } cases[] = {
        {"v", KaWFVertex(nan, nan, nan),
            "The vertex 2 has a coordinate that is not a finite number; the model cannot be written."},
        {"vt", KaWFVertex(0, inf, 0),
            "The texture vertex 2 has a coordinate that is not a finite number; the model cannot be written."},
        {"vn", KaWFVertex(0, 0, -inf),
            "The normal 2 has a coordinate that is not a finite number; the model cannot be written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        gMessageList.clear();
        KaWFModel model;
        // One good entry in each list puts the bad one second, and messages count from one, hence
        // "2".
        model.addVertex(KaWFVertex(0, 0, 0));
        model.addTextureVertex(KaWFVertex(0, 0, 0));
        model.addNormal(KaWFVertex(0, 0, 1));
        const std::string list = c.list;
        (list == "v"           ? model.addVertex(c.vertex)
                : list == "vt" ? model.addTextureVertex(c.vertex)
                               : model.addNormal(c.vertex));
        std::ostringstream out;
        model.writeStream(out);
        // A string stream would not fail by itself here, so the writer must set the state, and
        // must do so before the first header line goes out.
        EXPECT_TRUE(out.fail());
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(MessageTexts(), (Messages {c.message}));
        gMessageList.clear();
        const std::string path = dir.file("out.obj");
        model.writeFile(KtStr(path.c_str()));
        // The message naming the path comes first, then the cause. The path is the same for every
        // case, so a file left by one would also fail the next.
        EXPECT_EQ(MessageTexts(), (Messages {"Unable to write '" + path + "'.", c.message}));
        EXPECT_FALSE(KtFileExists(path.c_str()));
    }
    // One bad value per pass: NaN in the green of diffuse, infinite shininess, then NaN alpha. The
    // message names the material but not the field, so it is the same for all three.
    for (int field = 0; field < 3; ++field) {
        gMessageList.clear();
        KaWFMaterial m;
        m.name = "bad";
        if (field == 0)
            m.diffuse = KtFColor(1, nan, 0);
        else if (field == 1)
            m.shininess = inf;
        else
            m.alpha = nan;
        KaWFMaterialLibrary library;
        library.addMaterial(m);
        const std::string path = dir.file("out.mtl");
        library.writeFile(path.c_str());
        EXPECT_EQ(MessageTexts(),
            (Messages {"Unable to write '" + path + "'.",
                "The material 'bad' has a value that is not a finite number; it cannot be written."}));
        EXPECT_FALSE(KtFileExists(path.c_str()));
    }
}

TEST_F(ObjWriterTest, UnwritablePathFails)
{
    ScratchDir dir;
    // The directories "no/dir" do not exist and writing does not create them, so opening fails.
    KaWFModel().writeFile(KtStr(dir.file("no/dir/out.obj").c_str()));
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(MessageTexts()[0], "Unable to open '" + dir.file("no/dir/out.obj") + "'.");
}

} // namespace
