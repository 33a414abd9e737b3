/*
 * Checks the walks that pair bodies with their vertex sets, geometries and material groups, and
 * the walk over the faces of one geometry. Two recorders turn each callback into a short string,
 * so the order and content of a walk can be compared as a list. The last test also strips
 * texturing from a geometry, walks it again and writes the data out to see that it still reads
 * back.
 */
#include "tests/modeldata/model_data_helpers.h"

#include <string>
#include <vector>

namespace {

// Records every call as "body:what".
struct Recorder : KaMDBodyVerticesVisitor, KaMDBodyGeometryVisitor, KaMDBodyMaterialGroupVisitor {
    // The three visitor bases each ask for a visit with another second argument, so one recorder
    // type serves all three walks and overload resolution picks the body.
    void visit(KaMDBody* body, KaMDVertices* set) override { calls.push_back(Str(body->name) + ":" + Str(set->name)); }
    void visit(KaMDBody* body, KaMDGeometry* g) override
    {
        // A geometry is recorded by the set it names, so one without VERTICES shows up as <null>.
        calls.push_back(Str(body->name) + ":" + Str(g->verticesName));
    }
    void visit(KaMDBody* body, KaMDMaterialGroup* g) override
    {
        calls.push_back(Str(body->name) + ":" + Str(g->materialName));
    }
    static std::string Str(const KtStr& s) { return s.isNull() ? "<null>" : s.c_str(); }

    std::vector<std::string> calls;
};

struct ElementRecorder : KaMDElementVisitor {
    // The prefixes p, tp, s and ts tell the four callbacks apart. The pointer covers the n entries
    // of a single element.
    void polygon(const int* p, int n) override { add("p", p, n); }
    void texturedPolygon(const KaMDTVertexIndex* p, int n) override { addTextured("tp", p, n); }
    void triangleStrip(const int* p, int n) override { add("s", p, n); }
    void texturedTriangleStrip(const KaMDTVertexIndex* p, int n) override { addTextured("ts", p, n); }

    void add(const char* kind, const int* p, int n)
    {
        std::string s = kind;
        for (int i = 0; i < n; ++i)
            s += " " + std::to_string(p[i]);
        calls.push_back(s);
    }
    // Writes each corner as vertex/texture, the form used in the model text, so 4/1 is vertex 4
    // with texture coordinate 1.
    void addTextured(const char* kind, const KaMDTVertexIndex* p, int n)
    {
        std::string s = kind;
        for (int i = 0; i < n; ++i)
            s += " " + std::to_string(p[i].vertexIndex) + "/" + std::to_string(p[i].textureCoordinateIndex);
        calls.push_back(s);
    }

    std::vector<std::string> calls;
};

const char* kBodies = "BODY {\n NAME: a\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n"
                      " PARENT_NAME: GLOBAL\n}\n"
                      "BODY {\n NAME: b\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n"
                      " PARENT_NAME: a\n}\n";
const char* kMaterials = "MATERIAL {\n NAME: m1\n}\nMATERIAL {\n NAME: m2\n}\n";
// Body b gets two geometries. The second names no vertex set and its group has no faces, which
// covers the sparse case.
const char* kGeometry = "VERTICES {\n NAME: b_vertices\n COORDINATES {\n  0 0 0  1 0 0  0 1 0\n }\n}\n"
                        "GEOMETRY {\n BODY: b\n VERTICES: b_vertices\n"
                        " MATERIAL_GROUP {\n  MATERIAL: m1\n  POLYGONS {\n   1 2 3\n  }\n }\n"
                        " MATERIAL_GROUP {\n  MATERIAL: m2\n  POLYGONS {\n   3 2 1\n  }\n }\n}\n"
                        "GEOMETRY {\n BODY: b\n MATERIAL_GROUP {\n  MATERIAL: m2\n }\n}\n";

TEST_F(ModelDataTest, BodyWalksInRecordAndArrayOrder)
{
    KaModelData data;
    ASSERT_TRUE(ReadModelText(data, std::string(kMaterials) + kBodies + kGeometry))
        << testing::PrintToString(MessageTexts());
    // A geometry naming a set that does not exist, which the reader refuses.
    KaMDGeometry missing;
    missing.bodyName = "a";
    missing.verticesName = "missing_set";
    KaMDMaterialGroup group;
    group.materialName = "m1";
    missing.addMaterialGroup(group);
    // Added last but visited first below, because the walks go through the bodies in order and a
    // comes before b.
    data.addGeometry(missing);

    Recorder vertices, geometries, groups;
    data.visitBodyVertices(vertices);
    // The set named for a does not exist and b's second geometry names none, so one pair is left.
    EXPECT_EQ(vertices.calls, (std::vector<std::string> {"b:b_vertices"})) << "sets named and found only";
    data.visitBodyGeometries(geometries);
    EXPECT_EQ(geometries.calls, (std::vector<std::string> {"a:missing_set", "b:b_vertices", "b:<null>"}))
        << "a body with two geometries is visited twice";
    // The return value is not the number of calls: four visits are recorded below while the walk
    // returns 2.
    EXPECT_EQ(data.visitBodyMaterialGroups(groups), 2);
    EXPECT_EQ(groups.calls, (std::vector<std::string> {"a:m1", "b:m1", "b:m2", "b:m2"}));

    // Geometries of bodies without a record are never visited.
    KaModelData orphans;
    // Both geometries name bodies, but this data has no body records at all, so the walks have
    // nothing to start from.
    orphans.addGeometry(missing);
    orphans.addGeometry(*data.geometries[0]);
    Recorder none;
    orphans.visitBodyGeometries(none);
    EXPECT_EQ(orphans.visitBodyMaterialGroups(none), 0);
    orphans.visitBodyVertices(none);
    EXPECT_TRUE(none.calls.empty());
}

TEST_F(ModelDataTest, ElementWalkAndTextureRemoval)
{
    KaModelData data;
    ASSERT_TRUE(ReadModelText(data,
        std::string(kMaterials) + kBodies
            + "VERTICES {\n NAME: a_vertices\n COORDINATES {\n"
              "  0 0 0  1 0 0  0 1 0  0 0 1  1 0 1  0 1 1\n }\n}\n"
              "GEOMETRY {\n BODY: a\n VERTICES: a_vertices\n"
              " TEXTURE_COORDINATES {\n  0 0  1 0  0 1\n }\n"
              " MATERIAL_GROUP {\n  MATERIAL: m1\n"
              "  POLYGONS {\n   1 2 3\n  }\n"
              "  TEXTURED_POLYGONS {\n   4/1 5/2 6/3\n  }\n"
              "  TRIANGLE_STRIPS {\n   1 2 3 4\n  }\n"
              "  TEXTURED_TRIANGLE_STRIPS {\n   1/1 2/2 3/3\n   4/3 5/2 6/1\n  }\n"
              " }\n"
              " MATERIAL_GROUP {\n  MATERIAL: m2\n }\n}\n"))
        << testing::PrintToString(MessageTexts());
    // A reference into data, so removing the texturing below also changes what data writes at the
    // end.
    KaMDGeometry& geometry = *data.geometries[0];

    ElementRecorder walk;
    geometry.visitElements(walk);
    // Plain polygons come first, then textured ones, then plain and textured strips. The second
    // group has no elements and adds no call.
    EXPECT_EQ(walk.calls,
        (std::vector<std::string> {"p 1 2 3", "tp 4/1 5/2 6/3", "s 1 2 3 4", "ts 1/1 2/2 3/3", "ts 4/3 5/2 6/1"}));

    geometry.removeTexturing();
    const KaMDMaterialGroup& group = *ListAt(geometry.materialGroups, 0);
    // The textured polygon 4/1 5/2 6/3 loses its texture indices and is appended to the plain
    // ones. Offsets {0, 3, 6} mark two triangles.
    EXPECT_EQ(std::vector<int>(group.polygons.indices.begin(), group.polygons.indices.end()),
        (std::vector<int> {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<unsigned long>(group.polygons.offsets.begin(), group.polygons.offsets.end()),
        (std::vector<unsigned long> {0, 3, 6}));
    EXPECT_EQ(group.texturedPolygons.elementCount(), 0);
    // An emptied list keeps its leading offset 0, the same state as a new one.
    EXPECT_EQ(group.texturedPolygons.offsets.count(), 1);
    // One plain strip plus the two converted ones.
    EXPECT_EQ(group.triangleStrips.elementCount(), 3);
    EXPECT_EQ(group.texturedTriangleStrips.elementCount(), 0);
    EXPECT_EQ(geometry.textureCoordinates.count(), 0);

    ElementRecorder after;
    geometry.visitElements(after);
    EXPECT_EQ(after.calls, (std::vector<std::string> {"p 1 2 3", "p 4 5 6", "s 1 2 3 4", "s 1 2 3", "s 4 5 6"}));

    // The converted geometry still reads back as a valid model.
    std::ostringstream out;
    data.write(out);
    KaModelData back;
    std::string text = out.str();
    KtISStream textIn(text.c_str());
    back.read(textIn, KtStr("/"), false);
    EXPECT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
}

} // namespace
