/*
 * Takes KagModel through its text file, KaModelData and KaModel forms and checks what survives
 * each trip. Input is either a fixture under kData or text put together here, and results are
 * compared by expectSameModels or by looking up single records. The tests share the global
 * gMessageList, which reads and writes fill with messages, so it has to be emptied before an
 * errorPending check can speak for one particular call. Files made by a test live in a TempDir and
 * vanish with it.
 */
#include "bodydraw/drawable_model.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "model/body.h"
#include "model/bone.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/vertex.h"
#include "modeldata/model_data.h"
#include "modeldata/model_file_v2.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {
// Has no slash at its end as used here: the fixture names appended to it begin with one.
const std::string kData = std::string(PIXREEL_TEST_DATA);

// Gives one BODY record without an ID line. The single blank before COORDINATE_SYSTEM matters,
// because the include test searches for it to insert an ID.
std::string bodyText(const char* name, const char* parent, const char* translation = "0 0 0")
{
    return std::string("BODY {\n NAME: ") + name + "\n COORDINATE_SYSTEM {\n  TRANSLATION: " + translation
        + "\n  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: " + parent + "\n}\n";
}

// Owns a new directory for as long as it is in scope.
struct TempDir {
    TempDir()
    {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array. The returned
        // pointer leads into that array, and path copies the text before the array goes.
        char pattern[] = "/tmp/pixreel-export-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

// The unnamed stream closes at the end of the statement, so the text is in the file before a
// following read. An existing file is overwritten from the start.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Bodies by id with name, parent, translation and the positions of their
// vertices, the way two models compare after a round trip.
void expectSameModels(KagModel& a, KagModel& b)
{
    // An ASSERT that fails here leaves only this function, and the calling test goes on. The
    // ASSERTs guard later indexing and dereferencing, the EXPECTs merely report.
    ASSERT_EQ(a.bodies.count(), b.bodies.count());
    // Ids serve as slots and may have gaps, which must fall at the same ids in both models. Slot 0
    // is left out.
    for (int id = 1; id < a.bodies.count(); ++id) {
        KagBody* x = a.getBody(id);
        KagBody* y = b.getBody(id);
        ASSERT_EQ(x == nullptr, y == nullptr) << id;
        if (!x)
            continue;
        EXPECT_EQ(*x->name(), *y->name()) << id;
        EXPECT_EQ(x->parentId(), y->parentId()) << id;
        // The tolerance takes up the rounding of numbers that pass through text.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(x->localMatrix.m[k], y->localMatrix.m[k], 1e-5) << id;
        ASSERT_EQ(x->elementCount, y->elementCount) << id;
        ASSERT_EQ(x->vertices.count(), y->vertices.count()) << id;
        for (int v = 0; v < x->vertices.count(); ++v) {
            EXPECT_NEAR(x->vertices[v]->x, y->vertices[v]->x, 1e-5);
            EXPECT_NEAR(x->vertices[v]->y, y->vertices[v]->y, 1e-5);
            EXPECT_NEAR(x->vertices[v]->z, y->vertices[v]->z, 1e-5);
            EXPECT_EQ(x->vertices[v]->effects.count(), y->vertices[v]->effects.count());
        }
        EXPECT_EQ(x->bones.count(), y->bones.count()) << id;
        for (int e = 0; e < x->elementCount; ++e) {
            EXPECT_EQ(x->elements[e]->type, y->elements[e]->type);
            // Has to be an ASSERT: the name comparison checks only x's material for null before it
            // reads both.
            ASSERT_EQ(x->elements[e]->material == nullptr, y->elements[e]->material == nullptr);
            if (x->elements[e]->material) {
                EXPECT_EQ(x->elements[e]->material->name, y->elements[e]->material->name);
            }
        }
    }
    ASSERT_EQ(a.countMaterials(), b.countMaterials());
    // Unlike the bodies, material ids run up to and including the highest, and each must be in
    // use, since the results are dereferenced unchecked.
    for (int id = 1; id <= a.highestMaterialId(); ++id)
        EXPECT_EQ(a.getMaterial(id)->name, b.getMaterial(id)->name);
    ASSERT_EQ(a.sliderGroups.count(), b.sliderGroups.count());
    EXPECT_EQ(a.combineVertexNormals, b.combineVertexNormals);
}

class ModelExport : public ::testing::Test {
protected:
    // Runs before each test, so that none depends on another having made this call.
    void SetUp() override { KaInstallModelDataFormat(); }
    void TearDown() override { gMessageList.clear(); }
};
} // namespace

TEST_F(ModelExport, ReadsBothVersionsAndRefusesOthers)
{
    KagModel v2;
    ASSERT_TRUE(v2.readFile((kData + "/modeldata/full.mdl").c_str()));
    EXPECT_EQ(v2.findBody("arm")->id(), 20);

    KagModel v1;
    ASSERT_TRUE(v1.readFile((kData + "/model/every_record.mdl").c_str()));
    EXPECT_NE(v1.findBody("hips"), nullptr);
    EXPECT_FALSE(v1.isEmpty());
    // Drops what the two good reads reported, so the loop below sees only messages about the bad
    // files.
    gMessageList.clear();

    TempDir dir;
    // Two ways to be refused: the right heading with a version that is not read, and a known
    // version number under another heading.
    writeText(dir.file("future.mdl"), "Kor Graphic Model File\nv2.50\n");
    writeText(dir.file("other.mdl"), "Kor Graphic Mapping File\nv1.00\n");
    for (const char* name : {"future.mdl", "other.mdl"}) {
        KagModel model;
        EXPECT_FALSE(model.readFile(dir.file(name).c_str())) << name;
        ASSERT_TRUE(gMessageList.errorPending());
        // The top message names the file and the next one gives the reason.
        EXPECT_EQ(std::string(gMessageList.top()->text().c_str()), "Unable to read \"" + dir.file(name) + "\".");
        EXPECT_EQ(
            std::string(gMessageList.top()->next()->text().c_str()), "File is not a valid Kor Graphic Model File.");
        EXPECT_TRUE(model.isEmpty());
        // Without this the second file would pass the errorPending check on the first file's
        // message.
        gMessageList.clear();
    }
    KagModel missing;
    EXPECT_FALSE(missing.readFile(dir.file("none.mdl").c_str()));
    EXPECT_TRUE(gMessageList.errorPending());
}

TEST_F(ModelExport, RelativeIncludesResolveAgainstTheCurrentDirectory)
{
    TempDir dir;
    std::string arm = bodyText("arm", "GLOBAL");
    // The search finds the blank in front of COORDINATE_SYSTEM, so the new line lands between NAME
    // and that block.
    arm.insert(arm.find(" COORD"), " ID: 1\n");
    writeText(dir.file("part.mdl"), "Kor Graphic Model File\nv2.00\n" + arm);
    writeText(dir.file("main.mdl"),
        "Kor Graphic Model File\nv2.00\nINCLUDE {\n FILE_NAME: part.mdl\n BODY_ID_OFFSET: 10\n}\n");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    KagModel model;
    // The result is only stored, so that the old directory is back before an assertion can end the
    // test. The current directory belongs to the whole process, and dir is deleted on leaving.
    bool ok = model.readFile("main.mdl");
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_TRUE(ok);
    ASSERT_NE(model.findBody("arm"), nullptr);
    // ID 1 in part.mdl plus the offset 10 gives 11.
    EXPECT_EQ(model.findBody("arm")->id(), 11);
}

TEST_F(ModelExport, VersionTwoWriteReadsBackEqual)
{
    KagModel model;
    ASSERT_TRUE(model.readFile((kData + "/modeldata/full.mdl").c_str()));
    gMessageList.clear(); // the fixture's textures are missing

    std::ostringstream out;
    model.write(out);
    // The list was emptied before write, so an error here comes from writing.
    ASSERT_FALSE(gMessageList.errorPending());
    std::istringstream in(out.str());
    KagModel back;
    ASSERT_TRUE(back.read(in, ".")) << out.str();
    // Messages from reading back must go, or the check after writeFile below would see them too.
    gMessageList.clear();
    expectSameModels(model, back);

    // Flex and blend effects survive: the spine's first vertex flexes
    // towards the hips with weight 0.5.
    KaModelData data;
    back.toModelData(data, false);
    // An exported vertex set is named after its body with "_vertices" added.
    const KaMDVertices* set = data.findVertices("spine_vertices");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->effects.count(), 1);

    // And through a file.
    TempDir dir;
    model.writeFile(dir.file("copy.mdl").c_str());
    ASSERT_FALSE(gMessageList.errorPending());
    KagModel again;
    ASSERT_TRUE(again.readFile(dir.file("copy.mdl").c_str()));
    gMessageList.clear();
    expectSameModels(model, again);

    // The list is empty at this point, so the pending error can only come from this write into a
    // directory that does not exist.
    model.writeFile((dir.path + "/no/such/dir/x.mdl").c_str());
    EXPECT_TRUE(gMessageList.errorPending());
}

TEST_F(ModelExport, ModelDataRecordsNamesParentsAndTextureCoordinates)
{
    KagModel model;
    // Texture coordinates 1 and 2 are equal on purpose, to see them merged. A corner such as 3/1
    // would mean vertex 3 with coordinate 1; both counts start at 1.
    std::istringstream in("Kor Graphic Model File\nv2.00\nMATERIAL {\n NAME: paint\n}\n" + bodyText("arm", "GLOBAL")
        + bodyText("hand", "arm", "1 2 3") + bodyText("empty", "GLOBAL")
        + "VERTICES {\n NAME: v\n COORDINATES {\n  0 0 0\n  1 0 0\n  1 1 0\n  0 1 0\n }\n}\n"
          "GEOMETRY {\n BODY: arm\n VERTICES: v\n TEXTURE_COORDINATES {\n  0.5 0.25\n  0.5 0.25\n  1 1\n }\n"
          " MATERIAL_GROUP {\n  MATERIAL: paint\n  TEXTURED_POLYGONS {\n   1/1 2/2 3/3\n   1/2 3/3 4/1\n  }\n }\n}\n");
    ASSERT_TRUE(model.read(in, ".")) << gMessageList.top()->text().c_str();
    // Names with blanks come from body models and edits, never from files.
    model.getMaterial(1)->name = "red paint";
    // The hand must follow this rename, as its exported parent name is checked below. Blanks turn
    // into underscores on export, so "left arm" becomes left_arm.
    model.findBody("arm")->setName("left arm");

    KaModelData bodiesOnly;
    // With true only the bodies are exported. The count is 3 for arm, hand and empty, while GLOBAL
    // appears just as a parent name.
    model.toModelData(bodiesOnly, true);
    EXPECT_EQ(bodiesOnly.bodies.count(), 3);
    EXPECT_EQ(bodiesOnly.materials.count(), 0);
    EXPECT_EQ(bodiesOnly.vertices.count(), 0);
    EXPECT_EQ(bodiesOnly.geometries.count(), 0);
    EXPECT_EQ(bodiesOnly.lengthUnits, "INCHES");
    EXPECT_EQ(bodiesOnly.angleUnits, "RADIANS");

    KaModelData data;
    model.toModelData(data, false);
    const KaMDBody* arm = data.findBody("left_arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->parentName, "GLOBAL");
    ASSERT_NE(data.findBody("hand"), nullptr);
    EXPECT_EQ(data.findBody("hand")->parentName, "left_arm");
    EXPECT_EQ(data.findBody("hand")->coordinateSystem.translation.z, 3.0f);
    ASSERT_NE(data.findVertices("left_arm_vertices"), nullptr);
    // A body without vertices gets no vertex set at all.
    EXPECT_EQ(data.findVertices("empty_vertices"), nullptr);

    KtList<KaMDGeometry*> geometries;
    data.findGeometries(geometries, "left_arm");
    ASSERT_EQ(geometries.count(), 1);
    // Indexing the list gives the address of the stored pointer, hence the cast to a pointer to
    // pointer and the extra dereference.
    const KaMDGeometry* g = *static_cast<KaMDGeometry**>(geometries[0]);
    ASSERT_EQ(g->textureCoordinates.count(), 2); // (0.5, 0.25) once
    ASSERT_EQ(g->materialGroups.count(), 1);
    const KaMDMaterialGroup* group = *static_cast<KaMDMaterialGroup**>(g->materialGroups[0]);
    EXPECT_EQ(group->materialName, "red_paint");
    ASSERT_EQ(group->texturedPolygons.elementCount(), 2);
    // The corner indices of all polygons lie in one row. Entries 0 and 1 were 1/1 and 2/2 in the
    // text and entry 3, the second triangle's first corner, was 1/2; after merging, all three use
    // coordinate 1.
    EXPECT_EQ(group->texturedPolygons.indices[0].textureCoordinateIndex, 1);
    EXPECT_EQ(group->texturedPolygons.indices[1].textureCoordinateIndex, 1);
    EXPECT_EQ(group->texturedPolygons.indices[3].textureCoordinateIndex, 1);
}

TEST_F(ModelExport, BodyModelExportAndMerge)
{
    KagModel model;
    ASSERT_TRUE(model.readFile((kData + "/modeldata/full.mdl").c_str()));
    gMessageList.clear();

    KaModel exported;
    model.toModel(exported);
    EXPECT_EQ(exported.countBodies(), 5);
    EXPECT_NE(exported.body(0), nullptr);
    // Body ids are kept on export, gaps included, so the hand is still 21 under the arm's 20.
    ASSERT_NE(exported.body(21), nullptr);
    EXPECT_EQ(exported.body(21)->parentId(), 20);
    EXPECT_EQ(exported.polygons.size(), 3u);
    EXPECT_EQ(exported.texturedPolygons.size(), 1u);
    EXPECT_EQ(exported.tmeshes.size(), 1u);
    EXPECT_EQ(exported.texturedTMeshes.size(), 1u);
    EXPECT_EQ(exported.bones.size(), 1u);
    EXPECT_EQ(exported.bones[0]->materialId, 3);
    // The exported material is a different object, so this matches by content and gives the id in
    // model.
    EXPECT_EQ(model.findEqualMaterial(*exported.findMaterial("skin"), false), 1);

    KagModel rebuilt;
    ASSERT_TRUE(rebuilt.build(exported));
    gMessageList.clear();
    EXPECT_EQ(rebuilt.findBody("hand")->id(), 21);
    EXPECT_EQ(rebuilt.findBody("spine")->elementCount, 4);
    EXPECT_TRUE(rebuilt.checkFlex2References());

    // Merging a body model's elements: materials come after the model's.
    KaModel extra;
    // The arm added below has parent 0, so the reference body goes in first.
    extra.addReferenceBody();
    KaMaterial m;
    // Clashes with id 1 in model on purpose. The merge has to give this material a new id, 4,
    // after the model's own three.
    m.id = 1;
    m.name = "extra";
    extra.addMaterial(m);
    // Id and name match the arm in model, so the polygon is expected to join that body's elements.
    extra.addBody(20, 0, "arm", KtCoordSystem());
    KaPolygon p;
    p.bodyId = 20;
    p.materialId = 1;
    for (KtPoint c : {KtPoint(0, 0, 5), KtPoint(1, 0, 5), KtPoint(0, 1, 5)}) {
        KaVertex v;
        v.setPosition(c);
        p.vertices.append(v);
    }
    extra.addPolygon(20, p);
    // Taken before the merge, so the check does not depend on how many elements the fixture gives
    // the arm.
    const int before = model.findBody("arm")->elementCount;
    model.addModel(extra);
    EXPECT_EQ(model.getMaterial(4)->name, "extra");
    EXPECT_EQ(model.findBody("arm")->elementCount, before + 1);
    EXPECT_TRUE(model.isValid());
}

// Every prefix of the fixtures either reads or fails with an error, and a
// failed read leaves the model cleared.
TEST_F(ModelExport, CutShortFilesFailCleanly)
{
    TempDir dir;
    for (const char* fixture : {"/modeldata/full.mdl", "/bodydraw/two_colours.mdl"}) {
        std::ifstream in(kData + fixture);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::string text;
        // At the start of pass n, text holds the first n lines. Pass 0 tries an empty file, and
        // the last pass lacks only the final line.
        for (size_t n = 0; n < lines.size(); ++n) {
            writeText(dir.file("cut.mdl"), text);
            KagModel model;
            if (!model.readFile(dir.file("cut.mdl").c_str())) {
                EXPECT_TRUE(gMessageList.errorPending()) << fixture << " cut at line " << n;
                EXPECT_TRUE(model.isEmpty());
                EXPECT_EQ(model.bodies.count(), 0);
            } else {
                // A cut between two records can leave a complete smaller model, so success is
                // allowed as long as the result is valid.
                EXPECT_TRUE(model.isValid()) << fixture << " cut at line " << n;
            }
            // Each failing prefix has to bring its own message.
            gMessageList.clear();
            text += lines[n] + "\n";
        }
    }
}
