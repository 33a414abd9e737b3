#include "wavefront/obj_model.h"

#include "tests/wavefront/wavefront_helpers.h"

namespace {

class ObjWriterTest : public WavefrontTest { };

std::string Written(const KaWFModel& model)
{
    std::ostringstream out;
    model.writeStream(out);
    return out.str();
}

TEST_F(ObjWriterTest, EmptyModelWritesHeaderAndCounts)
{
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
    e.setNormalIndex(3);
    e.material = "red";
    model.addElement(e);
    KaWFElement plain;
    plain.addVertexIndex(2);
    model.addElement(plain);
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
        RunTool({"file", "-b", dir.file("out.obj.gz")}, &type);
        EXPECT_EQ(type.rfind("gzip compressed data", 0), 0u) << type;
    }
}

TEST_F(ObjWriterTest, UnwritablePathFails)
{
    ScratchDir dir;
    KaWFModel().writeFile(KtStr(dir.file("no/dir/out.obj").c_str()));
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(MessageTexts()[0], "Unable to open '" + dir.file("no/dir/out.obj") + "'.");
}

} // namespace
