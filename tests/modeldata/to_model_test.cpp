/*
 * Converts parsed model data into a KaModel and checks the result, along two routes.
 * KaModel::readFile takes a whole file, while ReadModelText fills a KaModelData that toModel or
 * toModelBodies then converts, which lets a test alter the parsed data in between. Outcomes are
 * read from the model and from the global gMessageList, whose texts MessageTexts returns newest
 * first. That list is shared by reader and converter, so several tests clear it after reading in
 * order to compare the conversion's messages alone.
 */
#include "tests/modeldata/model_data_helpers.h"

#include "model/body.h"
#include "model/bone.h"
#include "model/material.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "modeldata/model_file_v2.h"

#include <algorithm>
#include <cmath>

namespace {

using Messages = std::vector<std::string>;

// gtest makes a new fixture object for each test, so both environment settings below are
// constructed before SetUp runs and last for that one test.
class ToModelTest : public ModelDataTest {
protected:
    void SetUp() override
    {
        ModelDataTest::SetUp();
        KaInstallModelDataFormat();
    }
    // The joined path is a temporary, so its c_str() is valid only while this initializer runs.
    ScopedEnv dataDir {"PIXREEL_MODELDATA", (std::string(PIXREEL_TEST_DATA) + "/modeldata").c_str()};
    // The full fixture's second glass texture is expected below this prefix, as /textures/abs.png.
    ScopedEnv tex {"PIXREEL_TEX", "/textures"};
};

// Lists the effect kinds of one vertex in stored order, so a comparison catches a missing, extra
// or reordered effect alike. It works for any element type with a vertices array; the index is not
// checked here, so the vertex must exist.
template <class T> std::vector<int> effectKinds(const T& element, int vertex)
{
    std::vector<int> kinds;
    for (const Ka_VertexEffect* e : element.vertices[vertex].effects)
        kinds.push_back(e->kind());
    return kinds;
}

TEST_F(ToModelTest, FullFixtureBuildsTheBodyModel)
{
    KaModel model;
    model.readFile(ModelDataFixture("full.mdl").c_str());
    // Stops here on a failed read, because the lookups below dereference what they find by id.
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
    EXPECT_FALSE(model.combineVertexNormals);
    ASSERT_EQ(model.sliderGroups.count(), 1);

    // Explicit ids and running ids after them.
    struct Expected {
        // Parent 0 is the root. Ids 6 and 7 run on from 5, and 21 runs on from 20, so the jump in
        // between shows that the running number follows the latest explicit id.
        int id;
        const char* name;
        int parent;
    } bodies[] = {{5, "hips", 0}, {6, "spine", 5}, {7, "head", 6}, {20, "arm", 6}, {21, "hand", 20}};
    // The root is not part of this count: the table has five rows, yet body 0 is also found below
    // as the parent of the hips.
    EXPECT_EQ(model.countBodies(), 5);
    for (const Expected& e : bodies) {
        const KaBody* b = model.body(e.id);
        ASSERT_NE(b, nullptr) << e.name;
        EXPECT_EQ(*b->name(), e.name);
        EXPECT_EQ(b->parentId(), e.parent) << e.name;
        ASSERT_NE(b->parent(), nullptr);
        EXPECT_EQ(b->parent()->id(), e.parent);
    }
    // Translations as written; the arm turned a quarter about z.
    const KtCoordSystem& arm = model.body(20)->transform();
    // Elements 12 and 13 of the matrix hold the x and y of the translation.
    EXPECT_FLOAT_EQ(arm.m[12], 1.0f);
    EXPECT_NEAR(arm.m[0], 0.0f, 1e-6);
    // A quarter turn puts cos 90 = 0 into m[0] and sin 90 = 1 into m[1]. The sign of m[1] depends
    // on the direction of the turn, so only its size is checked, with a tolerance because the
    // float cosine of 90 degrees is not exactly zero.
    EXPECT_NEAR(std::fabs(arm.m[1]), 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(model.body(5)->transform().m[13], 10.0f);

    const KaMaterial* skin = model.findMaterial("skin");
    const KaMaterial* glass = model.findMaterial("glass");
    const KaMaterial* bone = model.findMaterial("bone_material");
    ASSERT_TRUE(skin && glass && bone);
    // Material ids count from 1, and the elements below refer to their material by these numbers.
    EXPECT_EQ((std::vector<int> {skin->id, glass->id, bone->id}), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(skin->attributes.count(), 6);
    EXPECT_FALSE(skin->transparent);
    EXPECT_TRUE(glass->transparent);
    ASSERT_EQ(glass->textures.count(), 2);
    EXPECT_EQ(glass->textures[0].unit, -1);
    EXPECT_EQ(glass->textures[0].type, 1);
    // The two textures end up below different roots: this one below the modeldata directory of the
    // test data, the next below the PIXREEL_TEX setting.
    EXPECT_EQ(
        std::string(glass->textures[0].fileName.c_str()), std::string(PIXREEL_TEST_DATA) + "/modeldata/tex/glass.png");
    EXPECT_EQ(std::string(glass->textures[1].fileName.c_str()), "/textures/abs.png");

    const KaBody& spine = *model.body(6);
    // These counts are asserted, not just expected, since element 0 of each list is dereferenced
    // further down.
    ASSERT_EQ(spine.polygons().count(), 1);
    ASSERT_EQ(spine.tmeshes().count(), 1);
    ASSERT_EQ(spine.texturedPolygons().count(), 1);
    ASSERT_EQ(spine.texturedTMeshes().count(), 1);
    const KaPolygon& polygon = *spine.polygons()[0];
    EXPECT_EQ(polygon.vertexCount(), 4);
    EXPECT_EQ(polygon.materialId, skin->id);
    EXPECT_EQ(polygon.bodyId, 6);
    // Flex to the parent, flex2 to another body, blend: in file order.
    EXPECT_EQ(effectKinds(polygon, 0), std::vector<int> {Ka_VertexEffect::FLEX});
    EXPECT_EQ(effectKinds(polygon, 2), std::vector<int> {Ka_VertexEffect::FLEX2});
    EXPECT_EQ(effectKinds(polygon, 3), std::vector<int> {Ka_VertexEffect::BLEND});
    const auto* flex = static_cast<const KaVertexFlexEffect*>(polygon.vertices[1].effects[0]);
    EXPECT_FLOAT_EQ(flex->weight, 0.25f);
    // static_cast checks nothing at run time, so the type must match the kind expected for the
    // vertex above: FLEX2 for vertex 2, BLEND for vertex 3.
    const auto* flex2 = static_cast<const KaVertexFlex2Effect*>(polygon.vertices[2].effects[0]);
    // The effect holds the id of the other body: 7 is the head, while the polygon itself belongs
    // to body 6.
    EXPECT_EQ(flex2->bodyId, 7);
    const auto* blend = static_cast<const KaVertexBlendEffect*>(polygon.vertices[3].effects[0]);
    EXPECT_EQ(blend->vector, KtPoint(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(blend->slider, "smile");
    // Every element owns its own clones.
    EXPECT_NE(spine.tmeshes()[0]->vertices[3].effects[0], polygon.vertices[3].effects[0]);

    const KaTMesh& strip = *spine.tmeshes()[0];
    EXPECT_EQ(strip.vertices.count(), 4);
    // One flag per strip vertex, also when none of them swaps.
    EXPECT_EQ((std::vector<int>(strip.swapFlags.begin(), strip.swapFlags.end())), (std::vector<int> {0, 0, 0, 0}));
    EXPECT_EQ(strip.vertices[2], KtPoint(0, 1, 0));
    const KaTexturedPolygon& tp = *spine.texturedPolygons()[0];
    // Texture coordinates run parallel to the vertices, one for each corner of this triangle.
    ASSERT_EQ(tp.textureCoords.count(), 3);
    EXPECT_FLOAT_EQ(tp.textureCoords[2].s, 1.0f);
    EXPECT_EQ(tp.materialId, glass->id);
    const KaTexturedTMesh& ts = *spine.texturedTMeshes()[0];
    ASSERT_EQ(ts.textureCoords.count(), 4);
    EXPECT_FLOAT_EQ(ts.textureCoords[2].t, 1.0f);

    const KaBody& armBody = *model.body(20);
    ASSERT_EQ(armBody.bones().count(), 1);
    EXPECT_EQ(armBody.bones()[0]->materialId, bone->id);
    EXPECT_EQ(armBody.bones()[0]->second, KtPoint(0, -5, 0));
    ASSERT_EQ(armBody.polygons().count(), 2);
    EXPECT_EQ(armBody.polygons()[1]->vertices[0], KtPoint(0, 0, 1));
}

TEST_F(ToModelTest, IncludedModelConverts)
{
    KaModel model;
    model.readFile(ModelDataFixture("include_main.mdl").c_str());
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
    ASSERT_NE(model.body(101), nullptr);
    EXPECT_EQ(*model.body(101)->name(), "arm_L");
    ASSERT_NE(model.body(102), nullptr);
    EXPECT_EQ(model.body(102)->parentId(), 101);
    ASSERT_EQ(model.body(101)->polygons().count(), 1);
    const KaPolygon& p = *model.body(101)->polygons()[0];
    EXPECT_EQ(p.materialId, model.findMaterial("skin_L")->id);
    // The effect's body id has to agree with the ids the bodies received: 102 is the child of 101
    // checked above.
    EXPECT_EQ(static_cast<const KaVertexFlex2Effect*>(p.vertices[2].effects[0])->bodyId, 102);
}

// Builds one BODY block at the origin without rotation. A null id leaves out the ID line, so the
// conversion hands out a running id; name and parent must not be null. The file header is not
// included, so tests that write a file put kModelHead in front.
std::string bodyText(const char* name, const char* id, const char* parent)
{
    std::string text = std::string("BODY {\n NAME: ") + name + "\n";
    if (id)
        text += std::string(" ID: ") + id + "\n";
    return text + " COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: " + parent
        + "\n}\n";
}

TEST_F(ToModelTest, ConversionFaults)
{
    const std::string material = "MATERIAL {\n NAME: m\n}\n";
    // Vertices are numbered from 1 in polygons: 1 is (0,0,0), 2 is (1,0,0), 3 is (0,1,0) and 4 is
    // (1,1,0).
    const std::string set = "VERTICES {\n COORDINATES: 0 0 0 1 0 0 0 1 0 1 1 0\n}\n";
    // In the first row a has 3, so b gets 4 and the explicit 4 of c collides. In the second, a has
    // 99999 and b would get 100000, one past the limit. The third row must get past the reader
    // with a material that nobody defines, so that the conversion is what reports it. The last row
    // repeats vertices, as in 1 2 1 2, and must still convert without an error.
    struct Case {
        std::string text;
        Messages messages; // newest first
    } cases[] = {
        // An explicit id that a running id already took.
        {bodyText("a", "3", "GLOBAL") + bodyText("b", nullptr, "GLOBAL") + bodyText("c", "4", "GLOBAL"),
            {"Multiple bodies have id 4."}},
        {bodyText("a", "99999", "GLOBAL") + bodyText("b", nullptr, "GLOBAL"),
            {"Body id 100000 of body \"b\" is out of range (0 to 99999)."}},
        {"MATERIALS: EXTERNAL\n" + bodyText("a", nullptr, "GLOBAL") + set
                + "GEOMETRY {\n BODY: a\n MATERIAL_GROUP {\n  MATERIAL: gone\n  POLYGONS: 1 2 3\n }\n}\n",
            {"MATERIAL_GROUP specifies a material, \"gone\", that does not exist."}},
        {material + bodyText("a", nullptr, "GLOBAL") + set
                + "GEOMETRY {\n BODY: a\n MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS {\n   1 2 3 4\n  }\n }\n}\n"
                  "GEOMETRY {\n BODY: a\n MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS: 1 2 1 2\n }\n}\n",
            {}},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        KaModelData data;
        // The text has to read without failure, otherwise the case would test the reader and not
        // the conversion.
        ASSERT_TRUE(ReadModelText(data, c.text)) << c.text << testing::PrintToString(MessageTexts());
        // Drops whatever the reader reported, because the comparison below is for the exact list.
        gMessageList.clear();
        KaModel model;
        data.toModel(model);
        Messages got = MessageTexts();
        // An empty expectation means that no error is pending; warnings are allowed, so the list
        // itself is not compared.
        if (c.messages.empty())
            EXPECT_FALSE(gMessageList.errorPending()) << testing::PrintToString(got);
        else
            EXPECT_EQ(got, c.messages) << c.text;
    }
}

// The conversion's error lies under the warnings of a polygon that turns
// degenerate (two vertices at one place) when converted after it; the read must fail all the same.
TEST_F(ToModelTest, ConversionErrorUnderLaterWarningsFailsTheRead)
{
    ScratchDir dir;
    // Body a has 5, so b gets 6 and the explicit 6 of c collides. Vertices 1 and 2 are both
    // (0,0,0), so polygon 1 2 3 keeps only two distinct corners and is removed with a warning.
    std::string path = dir.write("dup.mdl",
        std::string(kModelHead) + "MATERIAL {\n NAME: m\n}\n" + bodyText("a", "5", "GLOBAL")
            + bodyText("b", nullptr, "GLOBAL") + bodyText("c", "6", "GLOBAL")
            + "VERTICES {\n COORDINATES: 0 0 0 0 0 0 1 0 0\n}\n"
              "GEOMETRY {\n BODY: a\n MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS: 1 2 3\n }\n}\n");
    KaModel model;
    model.readFile(path.c_str());
    Messages got = MessageTexts();
    EXPECT_TRUE(std::find(got.begin(), got.end(), "Degenerate polygon removed") != got.end())
        << testing::PrintToString(got);
    EXPECT_TRUE(std::find(got.begin(), got.end(), "Multiple bodies have id 6.") != got.end())
        << testing::PrintToString(got);
    // The newest message comes first, so the failure of the whole read must have been reported
    // after both the error and the warnings.
    EXPECT_EQ(got.front(), "Unable to read '" + path + "'.");
    EXPECT_TRUE(gMessageList.errorPending());
    // Conversion had gone on as far as the polygons, so the failed read has to clear out what was
    // already built.
    EXPECT_TRUE(model.isEmpty());
}

// Model data built in memory may hold what no file can: an id of 0 would
// replace the root.
TEST_F(ToModelTest, BodyIdZeroCollidesWithTheRoot)
{
    KaModelData data;
    ASSERT_TRUE(ReadModelText(data, bodyText("a", nullptr, "GLOBAL")));
    // The text reader refuses an ID of 0, so the value is set after reading.
    data.bodies[0]->id = 0;
    KaModel model;
    // toModelBodies returns 0 for failure and a nonzero value for success.
    EXPECT_EQ(data.toModelBodies(model), 0);
    EXPECT_EQ(MessageTexts(), Messages {"Multiple bodies have id 0."});
    // The failed call still leaves a root, under its own name and not replaced by "a".
    EXPECT_EQ(*model.body(0)->name(), "ReferenceSystemZero");

    // A parent that comes later, or not at all, stops the bodies there.
    for (const char* parent : {"c", "nobody"}) {
        gMessageList.clear();
        KaModelData later;
        ASSERT_TRUE(ReadModelText(
            later, bodyText("a", nullptr, "GLOBAL") + bodyText("b", nullptr, "a") + bodyText("c", nullptr, "GLOBAL")));
        // The text names a valid parent so that it can be read; the parent is swapped afterwards.
        // "c" exists but stands after b, and "nobody" does not exist at all. Both give the same
        // message, as a parent has to be converted before its children.
        later.bodies[1]->parentName = parent;
        KaModel m;
        EXPECT_EQ(later.toModelBodies(m), 0);
        EXPECT_EQ(MessageTexts(),
            Messages {std::string("Body \"b\" specifies a parent body, \"") + parent + "\", that does not exist."});
        // Body a was added before the fault and stays; c, after it, is not reached.
        EXPECT_EQ(m.countBodies(), 1);
    }
}

TEST_F(ToModelTest, ElementsOfOneBodyAccumulateAndDuplicatesGo)
{
    KaModelData data;
    // Vertices 1 and 4 share the position (0,0,0), and vertex 5 lies apart at (5,5,5). The two
    // GEOMETRY blocks name the same body, so their polygons must land in one list.
    ASSERT_TRUE(ReadModelText(data,
        "MATERIAL {\n NAME: m\n ALPHA: 0.5\n}\n" + bodyText("a", nullptr, "GLOBAL")
            + "VERTICES {\n COORDINATES: 0 0 0 1 0 0 0 1 0 0 0 0 5 5 5\n}\n"
              "GEOMETRY {\n BODY: a\n MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS {\n   1 2 3 4\n  }\n }\n}\n"
              "GEOMETRY {\n BODY: a\n MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS {\n   1 4 1 4\n   1 2 3 5\n"
              "  }\n }\n}\n"));
    // The root's own name works as a parent as well as GLOBAL.
    data.bodies[0]->parentName = "ReferenceSystemZero";
    // bodies[0] is a pointer, so the second index dereferences it and the first body itself is
    // passed. The new entry is then renamed and, having no explicit id, becomes body 2.
    data.addBody(data.bodies[0][0]);
    data.bodies[1]->name = "b";
    data.bodies[1]->parentName = "global";
    gMessageList.clear();
    KaModel model;
    data.toModel(model);
    // Oldest first, 1 2 3 4 loses a repeated corner, then 1 4 1 4 loses its repeats and is removed
    // as degenerate. Polygon 1 2 3 5 causes no message.
    EXPECT_EQ(MessageTexts(),
        (Messages {"Degenerate polygon removed", "Duplicate vertex coordinates in polygon removed.",
            "Duplicate vertex coordinates in polygon removed."}));
    ASSERT_NE(model.body(1), nullptr);
    EXPECT_EQ(model.body(1)->parentId(), 0);
    // The reader takes GLOBAL in any case as the top level; so does this.
    ASSERT_NE(model.body(2), nullptr);
    EXPECT_EQ(model.body(2)->parentId(), 0);
    // 1 2 3 4 ends where it starts: a triangle. "1 4 1 4" collapses and goes.
    ASSERT_EQ(model.body(1)->polygons().count(), 2);
    EXPECT_EQ(model.body(1)->polygons()[0]->vertexCount(), 3);
    // The second survivor is 1 2 3 5 from the other GEOMETRY block, with all four corners.
    EXPECT_EQ(model.body(1)->polygons()[1]->vertexCount(), 4);
    EXPECT_TRUE(model.findMaterial("m")->transparent);

    KaModelData none;
    KaModel empty;
    // Having no bodies is a success, not a fault: the root is still made, though not counted.
    EXPECT_NE(none.toModelBodies(empty), 0);
    EXPECT_EQ(empty.countBodies(), 0);
    EXPECT_NE(empty.body(0), nullptr);
}

TEST_F(ToModelTest, FailedReadLeavesTheModelEmpty)
{
    ScratchDir dir;
    // In a file the range starts at 1, so the reader itself refuses this 0.
    std::string path = dir.write("bad.mdl", std::string(kModelHead) + bodyText("a", "0", "GLOBAL"));
    KaModel model;
    model.readFile(path.c_str());
    Messages got = MessageTexts();
    // front and back of an empty vector are undefined, hence the assertion.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "Unable to read '" + path + "'.");
    // The oldest message is the cause, the newest the summary for the whole file.
    EXPECT_EQ(got.back(), "Body id 0 is out of range (1 to 99999) for body \"a\".");
    EXPECT_TRUE(model.isEmpty());
}

} // namespace
