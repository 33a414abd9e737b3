/*
 * Checks that exporting a KaModel to a KaWFModel gives the right groups, elements, indices and
 * materials, and that KaTStripWalker cuts a strip into the right triangles. Polygon and Material
 * make the parts, AddGeometry puts them on bodies 1 and 2, which must already exist, and the tests
 * export the result from a chosen body downwards. The round trip also writes the export to disk,
 * reads it back and imports it, so a loss at any stage shows as a wrong count, name or position.
 */
#include "wavefront/model_export.h"

#include "model/tmesh.h"
#include "tests/wavefront/skin_helpers.h"
#include "tests/wavefront/wavefront_helpers.h"
#include "wavefront/skin_import.h"
#include "wavefront/skin_materials.h"

namespace {

class ModelExportTest : public WavefrontTest { };

KaPolygon Polygon(int material, std::vector<KtPoint> points)
{
    KaPolygon p;
    p.materialId = material;
    KtArray<KaVertex> vertices;
    for (const KtPoint& q : points) {
        KaVertex v;
        v.setPosition(q);
        vertices.append(v);
    }
    p.setVertices(vertices);
    return p;
}

// Sets no ambient attribute, so the exported material must report ambient as null.
KaMaterial Material(int id, const char* name, float red)
{
    KaMaterial m;
    m.id = id;
    m.name = name;
    m.addAttribute(KaMatDiffuseAttr(red, 0.5f, 0.25f));
    m.addAttribute(KaMatShininessAttr(30));
    m.addAttribute(KaMatEmissionAttr(1, 1, 1));
    return m;
}

// The skeleton with a quad and a textured triangle on the hips (sharing
// two positions), a strip on the thigh, materials whose names need care.
void AddGeometry(KaModel& model)
{
    // Quotes, a space and a two-byte UTF-8 letter must come through the export and the written
    // files unchanged.
    model.addMaterial(Material(1, "skin \"tone\" \xc3\xa9", 0.8f));
    model.addMaterial(Material(2, "thigh", 0.4f));
    model.addPolygon(1, Polygon(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    // The first two corners repeat corners of the quad, so the export adds just one new position
    // for this triangle.
    KaPolygon triangle = Polygon(2, {{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}});
    KtArray<KaTextureCoords> coords;
    coords.append(KaTextureCoords(0, 0));
    coords.append(KaTextureCoords(1, 0));
    // Equal to the first pair, so three corners need two texture vertices and the export gives the
    // indices 1, 2, 1.
    coords.append(KaTextureCoords(0, 0));
    model.addTexturedPolygonCopy(1, KaTexturedPolygon(triangle, coords));
    KaTMesh strip;
    strip.materialId = 2;
    for (int i = 0; i < 5; ++i) {
        KaVertex v;
        // Integer division and remainder make a zigzag: vertices 0 to 4 lie at (0,0), (0,1),
        // (1,0), (1,1) and (2,0). With z at 0.5 none of them meets a corner of the quad or the
        // triangle, so the strip adds five positions of its own.
        v.setPosition(KtPoint(float(i / 2), float(i % 2), 0.5f));
        strip.vertices.append(v);
    }
    model.addTMeshCopy(2, strip);
}

TEST_F(ModelExportTest, GroupsElementsAndMaterials)
{
    KaModel model;
    AddSkeleton(model);
    AddGeometry(model);
    KaWFModel obj;
    KaModelToWavefront(obj, model, 0, 2.54f);
    // The material named like the body group "thigh" keeps its suffix.
    EXPECT_EQ(GroupNames(obj.groups),
        (std::vector<std::string> {"skin \"tone\" \xc3\xa9", "thigh_material", "hips", "thigh", "shin"}));
    EXPECT_EQ(obj.vertices.size(), 5u + 5u); // the quad and the triangle share two positions
    ASSERT_EQ(obj.elements.size(), 2u + 3u);
    EXPECT_EQ(Indices(obj.elements[0]->vertexIndices), (std::vector<int> {1, 2, 3, 4}));
    EXPECT_EQ(Indices(obj.elements[1]->vertexIndices), (std::vector<int> {1, 2, 5}));
    EXPECT_EQ(Indices(obj.elements[1]->textureIndices), (std::vector<int> {1, 2, 1}));
    EXPECT_EQ(obj.textureVertices.size(), 2u);
    EXPECT_EQ(std::string(obj.elements[1]->material.c_str()), "thigh");
    EXPECT_EQ(GroupNames(obj.elements[1]->groups), (std::vector<std::string> {"hips", "thigh_material"}));
    // The strip of five vertices: (0, 1, 2), (2, 1, 3), (2, 3, 4).
    const int s = int(obj.vertices.size()) - 5 + 1;
    // With ten vertices s is 10 - 5 + 1 = 6, the 1-based index of the strip's first vertex, so the
    // triangles are 6 7 8, 8 7 9 and 8 9 10.
    EXPECT_EQ(Indices(obj.elements[2]->vertexIndices), (std::vector<int> {s, s + 1, s + 2}));
    EXPECT_EQ(Indices(obj.elements[3]->vertexIndices), (std::vector<int> {s + 2, s + 1, s + 3}));
    EXPECT_EQ(Indices(obj.elements[4]->vertexIndices), (std::vector<int> {s + 2, s + 3, s + 4}));
    EXPECT_FLOAT_EQ(obj.vertices[1]->x, 2.54f);
    ASSERT_EQ(obj.materialLibrary.materials.count(), 2);
    const KaWFMaterial& skin = *obj.materialLibrary.materials[0];
    EXPECT_EQ(std::string(skin.name.c_str()), "skin \"tone\" \xc3\xa9");
    EXPECT_FLOAT_EQ(skin.diffuse.value().r, 0.8f);
    EXPECT_FLOAT_EQ(skin.shininess.value(), 30.0f);
    EXPECT_TRUE(skin.ambient.isNull());
    EXPECT_EQ(std::string(obj.materialLibrary.materials[1]->name.c_str()), "thigh");
}

std::vector<std::vector<int>> Walk(const std::vector<int>& flags, int vertexCount)
{
    KtDArray<int> swapFlags;
    for (int f : flags)
        swapFlags.append(f);
    KaTStripWalker walker(swapFlags, vertexCount);
    std::vector<std::vector<int>> triangles;
    // The -1 values show whether next() writes to its arguments when the strip has no triangle at
    // all.
    int a = -1, b = -1, c = -1;
    while (walker.next(a, b, c))
        triangles.push_back({a, b, c});
    // Past the end it stays there, and leaves the indices alone.
    EXPECT_FALSE(walker.next(a, b, c));
    if (triangles.empty()) {
        EXPECT_EQ((std::vector<int> {a, b, c}), (std::vector<int> {-1, -1, -1}));
    }
    return triangles;
}

TEST_F(ModelExportTest, StripWalkerTriangles)
{
    using Triangles = std::vector<std::vector<int>>;
    // Without flags, six vertices give 6 - 2 = 4 triangles, and every second one names its first
    // two vertices in reverse, so the winding stays the same. In the cases below flag 2 changes
    // the triangle that brings in vertex 3, and flag 3 the one that brings in vertex 4.
    EXPECT_EQ(Walk({}, 6), (Triangles {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}));
    // A swap keeps the parity's vertex instead of the other.
    EXPECT_EQ(Walk({0, 0, 1, 0, 0}, 5), (Triangles {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}}));
    // Flags that end before the vertices count as 0.
    EXPECT_EQ(Walk({0, 0, 0, 1}, 5), (Triangles {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}}));
    // Fewer than three vertices give no triangle, whatever the flags say, and a negative count is
    // treated like an empty strip.
    EXPECT_EQ(Walk({1, 1, 1}, 2), Triangles {});
    EXPECT_EQ(Walk({}, 0), Triangles {});
    EXPECT_EQ(Walk({}, -3), Triangles {});
}

TEST_F(ModelExportTest, OneBodyAndItsDescendants)
{
    KaModel model;
    AddSkeleton(model);
    AddGeometry(model);
    KaWFModel obj;
    // Starting at body 2, the thigh, leaves the hips out: the three elements are the strip's
    // triangles. The shin has no geometry and still gets its group.
    KaModelToWavefront(obj, model, 2, 1.0f);
    EXPECT_EQ(obj.elements.size(), 3u);
    EXPECT_EQ(obj.findGroup(KtStr("hips")), nullptr);
    ASSERT_NE(obj.findGroup(KtStr("shin")), nullptr);
}

// Written as OBJ and MTL, read back and imported into an empty copy of the
// skeleton, the export gives the same geometry.
TEST_F(ModelExportTest, ExportReadsBackAndImportsAgain)
{
    // The export holds body coordinates and the skin import takes global
    // ones: here every body sits at the origin.
    KaModel flat;
    flat.addReferenceBody();
    flat.addBody(1, 0, "hips", Translation(0, 0, 0));
    flat.addBody(2, 1, "thigh", Translation(0, 0, 0));
    flat.addBody(3, 2, "shin", Translation(0, 0, 0));
    AddGeometry(flat);
    KaWFModel obj;
    KaModelToWavefront(obj, flat, 0, 1.0f);
    ScratchDir dir;
    // Must be set before writeFile, because the reader is handed just the OBJ path and finds the
    // MTL file through this name.
    obj.mtllibName = "export.mtl";
    obj.writeFile(KtStr(dir.file("export.obj").c_str()));
    obj.materialLibrary.writeFile(dir.file("export.mtl").c_str());
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    KaWFModel back;
    ASSERT_FALSE(KaReadWavefrontFiles(back, dir.file("export.obj").c_str(), false));
    EXPECT_EQ(back.elements.size(), obj.elements.size());
    EXPECT_EQ(back.vertices.size(), obj.vertices.size());
    EXPECT_EQ(back.materialLibrary.materials.count(), 2);
    EXPECT_TRUE(back.findGroup(KtStr("thigh_material")) != nullptr);
    EXPECT_EQ(std::string(back.materialNames[0].c_str()), "skin \"tone\" \xc3\xa9");

    KaModel empty;
    empty.addReferenceBody();
    empty.addBody(1, 0, "hips", Translation(0, 0, 0));
    empty.addBody(2, 1, "thigh", Translation(0, 0, 0));
    empty.addBody(3, 2, "shin", Translation(0, 0, 0));
    gMissingMaterialNames.clear();
    KaImportSkinFile(empty, dir.file("export.obj").c_str(), KtStr(), "", "", "", 1.0f, "", nullptr, true, false);
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(PolygonCount(empty, "hips"), 2);
    EXPECT_EQ(PolygonCount(empty, "thigh"), 3); // the strip as three triangles
    EXPECT_EQ(PolygonCount(empty, "stray_element_body"), 0); // made, and given nothing
    EXPECT_EQ(MaterialNames(empty), (std::vector<std::string> {"skin \"tone\" \xc3\xa9", "thigh"}));
    // The same positions, face by face.
    const KaBody& hips = *empty.findBody("hips");
    // One plain polygon, because the triangle carries texture coordinates and lands in
    // texturedPolygons().
    ASSERT_EQ(hips.polygons().count(), 1);
    const KaPolygon& quad = *hips.polygons()[0];
    ASSERT_EQ(quad.vertices.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(KtPointsNearlyEqual(quad.vertices[i], flat.findBody("hips")->polygons()[0]->vertices[i]));
    const KaTexturedPolygon& textured = *hips.texturedPolygons()[0];
    EXPECT_TRUE(KtPointsNearlyEqual(textured.vertices[2], KtPoint(0.5f, -1, 0)));
    EXPECT_FLOAT_EQ(textured.textureCoords[1].s, 1.0f);
    // Triangle 1 of the strip is (2, 1, 3), so its last corner is strip vertex 3: x = 3 / 2 = 1, y
    // = 3 % 2 = 1.
    const KaPolygon& strip = *empty.findBody("thigh")->polygons()[1];
    EXPECT_TRUE(KtPointsNearlyEqual(strip.vertices[2], KtPoint(1, 1, 0.5f)));
}

} // namespace
