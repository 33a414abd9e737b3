/*
 * Builds drawable models without a GL context and checks the tables that result. A model comes
 * from model-data records, from text wrapped in a file header, or by merging a body model into it;
 * the tests then look up bodies and materials by id and name, edit them and compare. Bodies sit in
 * a table indexed by id, with the root in slot 0 and null in the gaps, while material ids start at
 * 1. A refused build leaves its reason in the shared message list, which the fixture empties after
 * each test.
 */
#include "bodydraw/drawable_model.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_light.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "model/material.h"
#include "model/model.h"
#include "modeldata/model_data.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace {
const std::string kData = std::string(PIXREEL_TEST_DATA) + "/modeldata/";

// Reads model data, then drops what the read pushed (missing textures are
// warnings of the build, not of this step).
KaModelData readData(const std::string& path)
{
    KaModelData data;
    data.readFile(path.c_str(), true);
    EXPECT_FALSE(gMessageList.errorPending()) << path;
    return data;
}

// A version-2 file from text into a drawable model.
bool readText(KagModel& model, const std::string& body)
{
    // The two header lines are added here, so callers pass the blocks alone. On failure the top
    // message is printed, since the caller's ASSERT would show no more than false.
    std::istringstream in("Kor Graphic Model File\nv2.00\n" + body);
    bool ok = model.read(in, ".");
    if (!ok && gMessageList.top())
        std::cerr << gMessageList.top()->text().c_str() << "\n";
    return ok;
}

std::string bodyText(const char* name, const char* parent, const char* extra = "")
{
    // The extra text goes in behind the name, such as "ID: 10". Translation and rotation are zero,
    // so a body built from this lies on its parent's frame.
    return std::string("BODY {\n NAME: ") + name + "\n " + extra
        + "\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: " + parent
        + "\n}\n";
}

// Leaves the id unset, so the build assigns the next running one.
KaMDBody bodyRecord(const char* name, const char* parent)
{
    KaMDBody r;
    r.name = name;
    r.parentName = parent;
    return r;
}

KaMDBody bodyRecord(const char* name, const char* parent, int id)
{
    KaMDBody r = bodyRecord(name, parent);
    r.id.set(id);
    return r;
}

class DrawableModel : public ::testing::Test {
protected:
    void TearDown() override { gMessageList.clear(); }
};
} // namespace

TEST_F(DrawableModel, FullFixtureBuildsIdsParentsMaterialsAndGeometry)
{
    KaModelData data = readData(kData + "full.mdl");
    KagModel model;
    ASSERT_TRUE(model.build(data));
    EXPECT_FALSE(gMessageList.errorPending());
    EXPECT_FALSE(model.isEmpty());
    EXPECT_FALSE(model.combineVertexNormals);

    struct Expect {
        const char* name;
        int id;
        int parent;
    };
    const Expect bodies[] = {{"hips", 5, 0}, {"spine", 6, 5}, {"head", 7, 6}, {"arm", 20, 6}, {"hand", 21, 20}};
    // The highest id is 21, and slot 0 belongs to the root, which makes 22 slots. Five of the
    // others are filled, and bodyCount leaves the root out.
    ASSERT_EQ(model.bodies.count(), 22);
    EXPECT_EQ(model.bodyCount, 5);
    for (const Expect& e : bodies) {
        KagBody* b = model.findBody(e.name);
        ASSERT_NE(b, nullptr) << e.name;
        EXPECT_EQ(b->id(), e.id) << e.name;
        EXPECT_EQ(b->parentId(), e.parent) << e.name;
        EXPECT_EQ(model.getBody(e.id), b);
        EXPECT_EQ(b->parent(), model.getBody(e.parent));
        EXPECT_EQ(b->model, &model);
    }
    EXPECT_EQ(model.getBody(0)->parentId(), -1);
    EXPECT_EQ(*model.getBody(0)->name(), "ReferenceSystemZero");
    // Ids outside the table give null at both ends rather than reading past it, and names match by
    // exact case.
    EXPECT_EQ(model.getBody(-1), nullptr);
    EXPECT_EQ(model.getBody(model.bodies.count()), nullptr);
    EXPECT_EQ(model.findBody("Hips"), nullptr);
    EXPECT_EQ(model.firstFreeBodyId(), 1);
    KtDArray<KagBody*> top;
    model.topLevelBodies(top);
    ASSERT_EQ(top.count(), 1);
    EXPECT_EQ(top[0]->id(), 5);

    // The rest global matrix of the hand: translations down the chain with
    // the spine's quarter turn about y and the arm's about z.
    KtPoint origin;
    // The matrix stored with the body at build time must agree with the one KagGlobalRestMatrices
    // computes for the whole model.
    model.findBody("hand")->restGlobalMatrix.transformPoint(origin, KtPoint());
    KtPoint want;
    KtArray<KtCoordSystem> global;
    KagGlobalRestMatrices(model, global);
    global[21].transformPoint(want, KtPoint());
    EXPECT_NEAR(origin.x, want.x, 1e-5);
    EXPECT_NEAR(origin.y, want.y, 1e-5);
    EXPECT_NEAR(origin.z, want.z, 1e-5);
    // 10 + 2 up the spine, and the arm's quarter turn about z points the
    // hand's 2 along x upwards.
    EXPECT_NEAR(origin.y, 14.0f, 1e-5);

    ASSERT_EQ(model.countMaterials(), 3);
    const char* names[] = {"skin", "glass", "bone_material"};
    for (int id = 1; id <= 3; ++id) {
        ASSERT_NE(model.getMaterial(id), nullptr);
        EXPECT_EQ(model.getMaterial(id)->id(), id);
        EXPECT_EQ(model.getMaterial(id)->name, names[id - 1]);
        EXPECT_EQ(model.materialIdByName(names[id - 1]), id);
    }
    // Material ids run from 1 to 3 without gaps, so both neighbours, 0 and 4, give null.
    EXPECT_EQ(model.getMaterial(0), nullptr);
    EXPECT_EQ(model.getMaterial(4), nullptr);
    EXPECT_EQ(model.highestMaterialId(), 3);
    EXPECT_TRUE(model.getMaterial(2)->transparent); // alpha 0.5
    EXPECT_TRUE(model.checkMaterials());

    // Model data carries no lights.
    EXPECT_EQ(model.lights.count(), 0);
    EXPECT_EQ(model.countLightsOn(), 0);

    ASSERT_EQ(model.sliderGroups.count(), 1);
    EXPECT_EQ(model.sliderGroups[0]->id, 1);
    EXPECT_EQ(model.sliderGroups[0]->name, "face");

    KagBody* spine = model.findBody("spine");
    EXPECT_EQ(spine->elementCount, 4);
    EXPECT_EQ(spine->vertices.count(), 8); // each material group its own
    KagBody* arm = model.findBody("arm");
    EXPECT_EQ(arm->elementCount, 2);
    EXPECT_EQ(arm->bones.count(), 1);
    EXPECT_EQ(arm->bones[0].material, model.getMaterial(3));
    EXPECT_TRUE(model.hasElements());
    EXPECT_TRUE(model.hasBones());
    EXPECT_TRUE(model.hasTransparentParts());
    EXPECT_TRUE(model.isValid());
    for (KagBody* b : model.bodies) {
        // Slots 1 to 4 and 8 to 19 hold null, so the loop has to skip them. Each body points to
        // the model's one set of axis materials, not to a copy.
        if (b) {
            EXPECT_EQ(b->axisMaterials, &model.axisMaterials);
        }
    }
    EXPECT_TRUE(model.checkElementLists());
    // Taking away one element's material must make checkElementLists fail. The pointer is put back
    // so the model is whole again when it is destroyed.
    KagMaterial* held = arm->elements[0]->material;
    arm->elements[0]->material = nullptr;
    EXPECT_FALSE(model.checkElementLists());
    arm->elements[0]->material = held;
}

TEST_F(DrawableModel, IncludedFileBuildsWithOffsetIdsAndSuffixes)
{
    // The variable is set for the read alone, which follows the include; the build works on the
    // data already gathered. It belongs to the whole process, so it is unset at once to keep it
    // from other tests.
    setenv("PIXREEL_MODELDATA", (std::string(PIXREEL_TEST_DATA) + "/modeldata").c_str(), 1);
    KaModelData data = readData(kData + "include_main.mdl");
    unsetenv("PIXREEL_MODELDATA");
    KagModel model;
    ASSERT_TRUE(model.build(data));
    ASSERT_NE(model.findBody("arm_L"), nullptr);
    EXPECT_EQ(model.findBody("arm_L")->id(), 101);
    EXPECT_EQ(model.findBody("hand_L")->parentId(), 101);
    EXPECT_EQ(model.findBody("torso")->id(), 1);
    EXPECT_EQ(model.findBody("hand_L")->vertices.count(), 3);
}

TEST_F(DrawableModel, BodyIdsNamesAndParentsFromRecords)
{
    KagModel model;
    // Body a asks for id 10, and the bodies without one carry on with 11 and 12. GLOBAL in upper
    // or lower case names the root, so c gets parent 0.
    ASSERT_TRUE(readText(model, bodyText("a", "GLOBAL", "ID: 10") + bodyText(" b ", "a") + bodyText("c", "global")));
    ASSERT_NE(model.findBody("b"), nullptr); // trimmed
    EXPECT_EQ(model.findBody("b")->id(), 11);
    EXPECT_EQ(model.findBody("b")->parentId(), 10);
    EXPECT_EQ(model.findBody("c")->id(), 12);
    EXPECT_EQ(model.findBody("c")->parentId(), 0);
    EXPECT_EQ(model.bodies.count(), 13);

    KagModel none;
    ASSERT_TRUE(readText(none, "COMMENT: no bodies\n"));
    EXPECT_EQ(none.bodies.count(), 1);
    // A model with just the root counts as built; isEmpty is true for a cleared one.
    EXPECT_FALSE(none.isEmpty());
}

// Ids size the body table and a parent id of -1 would index it: both are
// refused before anything grows, whoever made the model data.
TEST_F(DrawableModel, HostileBodyRecordsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<KaMDBody> records;
        const char* message;
    };
    // The fourth case takes the cap itself for a, so the running id for b would be one above it.
    // In the last, the parent does exist but comes after its child: a body's parent has to be
    // among those already added.
    const Case cases[] = {
        {"negative id", {bodyRecord("a", "GLOBAL", -4)}, "out of range"},
        {"huge id", {bodyRecord("a", "GLOBAL", 2000000000)}, "out of range"},
        {"id 0 is the root's", {bodyRecord("a", "GLOBAL", 0)}, "out of range"},
        {"running id past the cap", {bodyRecord("a", "GLOBAL", KaMaxBodyId), bodyRecord("b", "GLOBAL")},
            "out of range"},
        {"duplicate id", {bodyRecord("a", "GLOBAL", 3), bodyRecord("b", "GLOBAL", 3)}, "Multiple bodies"},
        {"unknown parent", {bodyRecord("a", "nobody")}, "does not exist"},
        {"parent after child", {bodyRecord("a", "b"), bodyRecord("b", "GLOBAL")}, "does not exist"},
    };
    for (const Case& c : cases) {
        KaModelData data;
        for (const KaMDBody& r : c.records)
            data.addBody(r);
        KagModel model;
        EXPECT_FALSE(model.build(data)) << c.what;
        ASSERT_TRUE(gMessageList.errorPending()) << c.what;
        EXPECT_NE(std::string(gMessageList.top()->text().c_str()).find(c.message), std::string::npos)
            << c.what << ": " << gMessageList.top()->text().c_str();
        EXPECT_TRUE(model.isEmpty());
        // Not even the root remains after a refused build.
        EXPECT_EQ(model.bodies.count(), 0) << c.what;
        gMessageList.clear();
    }
}

TEST_F(DrawableModel, SkinFileLeavesABuiltModelIntact)
{
    KagModel model;
    ASSERT_TRUE(readText(model, bodyText("a", "GLOBAL")));
    KaModelData skin;
    // This refusal comes before the model is cleared, unlike the failures that empty it, so the
    // body built earlier is still there.
    skin.bodiesExternal = true;
    EXPECT_FALSE(model.build(skin));
    EXPECT_EQ(std::string(gMessageList.top()->text().c_str()), "A skin file cannot be loaded as a model.");
    EXPECT_NE(model.findBody("a"), nullptr);
    EXPECT_FALSE(model.isEmpty());
}

TEST_F(DrawableModel, RepeatedCornersCollapse)
{
    KagModel model;
    // A corner equal to the one before it is dropped, and so is a last corner equal to the first:
    // 1 2 2 3 becomes 1 2 3, and 1 2 1 shrinks to 1 2.
    ASSERT_TRUE(readText(model,
        "MATERIAL {\n NAME: none\n}\n" + bodyText("a", "GLOBAL")
            + "VERTICES {\n NAME: a_vertices\n COORDINATES {\n  0 0 0\n  1 0 0\n  1 1 0\n }\n}\n"
              "GEOMETRY {\n BODY: a\n VERTICES: a_vertices\n MATERIAL_GROUP {\n"
              "  MATERIAL: none\n  POLYGONS {\n   1 2 2 3\n   1 2 1\n  }\n }\n}\n"));
    KagBody* a = model.findBody("a");
    ASSERT_EQ(a->elementCount, 1); // 1 2 1 leaves two corners: no polygon
    ASSERT_EQ(a->elements[0]->type, Kag_BodyElement::POLYGON);
    // The type check above must pass before this cast, as static_cast does not verify it.
    const auto* p = static_cast<const KagPolygon*>(a->elements[0]);
    ASSERT_EQ(p->count, 3);
    EXPECT_EQ(p->vertices[0]->x, 0.0f);
    EXPECT_EQ(p->vertices[1]->x, 1.0f);
    EXPECT_EQ(p->vertices[2]->y, 1.0f);
    // The vertex normal is the face normal, normalised.
    EXPECT_NEAR(p->vertices[0]->normal.z, 1.0f, 1e-6);
}

// Model data that did not come from the reader: a geometry whose vertex or
// body is not there fails the build, which leaves the model cleared.
TEST_F(DrawableModel, BrokenGeometryFailsCleared)
{
    // With body a the fault is in the corners, as the set holds one coordinate and the polygon
    // asks for 1, 2 and 3. With nobody, the body itself is missing too.
    for (const char* body : {"a", "nobody"}) {
        KaModelData data;
        data.addBody(bodyRecord("a", "GLOBAL"));
        KaMDVertices set;
        set.name = "a_vertices";
        set.coordinates.append(KtPoint());
        data.addVertices(set);
        KaMDGeometry geometry;
        geometry.bodyName = body;
        geometry.verticesName = set.name;
        KaMDMaterialGroup group;
        for (int i : {1, 2, 3})
            group.polygons.indices.append(i);
        // An offset is the end of its polygon in the index list: one triangle of three indices
        // ends at 3.
        group.polygons.offsets.append(3UL);
        geometry.addMaterialGroup(group);
        data.addGeometry(geometry);
        KagModel model;
        EXPECT_FALSE(model.build(data)) << body;
        EXPECT_TRUE(gMessageList.errorPending()) << body;
        EXPECT_TRUE(model.isEmpty());
        EXPECT_EQ(model.bodies.count(), 0);
        gMessageList.clear();
    }
}

// Vertices of three bodies packed close together: each lies in one
// triangle, so its own normal is the face normal and the merge must add
// exactly the normals of the vertices of other bodies within 0.01.
TEST_F(DrawableModel, NormalsMergedAcrossBodiesEqualBruteForce)
{
    // A fixed seed gives the same points on each run. 600 vertices per body in a cube of side 0.08
    // leave many of them within 0.01 of a neighbour.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(0.0f, 0.08f);
    KaModelData data;
    const char* names[] = {"a", "b", "c"};
    const char* parents[] = {"GLOBAL", "a", "GLOBAL"};
    for (int i = 0; i < 3; ++i) {
        KaMDBody body = bodyRecord(names[i], parents[i]);
        // The bodies differ in shift and turn, so a merge that compared local coordinates would
        // give different normals.
        body.coordinateSystem.translation = KtPoint(0.01f * float(i), -0.02f * float(i), 0.0f);
        body.coordinateSystem.rotation = KtPoint(0.3f * float(i), 0.0f, -0.2f * float(i));
        data.addBody(body);
        KaMDVertices set;
        set.name = KaMakeVerticesName(names[i]);
        KaMDMaterialGroup group;
        group.materialName = "none";
        for (int t = 0; t < 200; ++t) {
            for (int k = 0; k < 3; ++k) {
                set.coordinates.append(KtPoint(coordinate(random), coordinate(random), coordinate(random)));
                // Indices count from 1, so the size after the append is the index of the new
                // point.
                group.polygons.indices.append(set.coordinates.count());
            }
            group.polygons.offsets.append((unsigned long)group.polygons.indices.count());
        }
        data.addVertices(set);
        KaMDGeometry geometry;
        geometry.bodyName = names[i];
        geometry.verticesName = set.name;
        geometry.addMaterialGroup(group);
        data.addGeometry(geometry);
    }

    // The same data is built twice: the separate model supplies the plain normals from which the
    // expected merged ones are worked out.
    data.combineVertexNormals = false;
    KagModel separate;
    ASSERT_TRUE(separate.build(data));
    data.combineVertexNormals = true;
    KagModel merged;
    ASSERT_TRUE(merged.build(data));

    KtArray<KtCoordSystem> global;
    KagGlobalRestMatrices(separate, global);
    struct Point {
        KtPoint position, normal;
        int body;
    };
    std::vector<Point> all;
    // Normals are directions, so they are turned without the translation.
    auto rotate = [](const KtCoordSystem& c, const KtPoint& v) {
        KtCoordSystem r = c;
        r.setTranslation(KtPoint());
        KtPoint out;
        r.transformPoint(out, v);
        return out;
    };
    for (int id = 1; id <= 3; ++id) {
        for (const KagVertex* v : separate.getBody(id)->vertices) {
            Point p {{}, rotate(global[id], v->normal), id};
            global[id].transformPoint(p.position, *v);
            all.push_back(p);
        }
    }
    int closePairs = 0;
    size_t k = 0;
    for (int id = 1; id <= 3; ++id) {
        // For a pure rotation the transpose is the inverse, which takes the summed normal back
        // into the body's own frame. The translation has to go first.
        KtCoordSystem back = global[id];
        back.setTranslation(KtPoint());
        back.transpose();
        for (const KagVertex* v : merged.getBody(id)->vertices) {
            // k runs through the points in step with this loop, which relies on both models
            // holding their vertices in the same order.
            const Point& p = all[k++];
            // The sum starts with the vertex's own normal and adds those from other bodies;
            // neighbours in its own body are left out.
            KtPoint sum = p.normal;
            for (const Point& q : all) {
                const float dx = p.position.x - q.position.x, dy = p.position.y - q.position.y,
                            dz = p.position.z - q.position.z;
                // Compares squares, so no root is needed, and a vertex right at the limit still
                // counts.
                if (q.body != p.body && dx * dx + dy * dy + dz * dz <= 0.01f * 0.01f) {
                    sum += q.normal;
                    // Each pair is met from both sides and so counted twice.
                    ++closePairs;
                }
            }
            KtPoint want;
            back.transformPoint(want, sum);
            const float len = want.length();
            // Normals that cancel out leave a zero vector, which is kept as it is instead of
            // dividing by 0.
            if (len > 0.0f)
                want = want * (1.0f / len);
            EXPECT_NEAR(v->normal.x, want.x, 1e-4) << id;
            EXPECT_NEAR(v->normal.y, want.y, 1e-4) << id;
            EXPECT_NEAR(v->normal.z, want.z, 1e-4) << id;
        }
    }
    EXPECT_GT(closePairs, 50); // the fixture does test something
}

TEST_F(DrawableModel, MaterialSlotsAndLookups)
{
    KagModel model;
    ASSERT_TRUE(readText(model, "MATERIAL {\n NAME: m1\n}\nMATERIAL {\n NAME: m2\n}\nMATERIAL {\n NAME: m3\n}\n"));
    // Deleting leaves an empty slot. The first new material goes into slot 2, whatever id it
    // brought along; with no gap left, the next goes to the end as 4.
    model.deleteMaterial(2);
    EXPECT_EQ(model.countMaterials(), 2);
    KaMaterial added;
    added.id = 40;
    added.name = "new";
    EXPECT_EQ(model.addMaterial(added), 2);
    EXPECT_EQ(model.getMaterial(2)->id(), 2);
    EXPECT_EQ(model.addMaterial(added), 4);
    KtList<KagMaterial*> found;
    model.findMaterials("new", found);
    EXPECT_EQ(found.count(), 2);
    // No body has any element, so no material is in use and all of them go.
    model.deleteUnusedMaterials();
    EXPECT_EQ(model.countMaterials(), 0);
}

TEST_F(DrawableModel, BodyEditsKeepTheTableConsistent)
{
    KagModel model;
    ASSERT_TRUE(readText(model, bodyText("a", "GLOBAL") + bodyText("b", "a") + bodyText("c", "b")));
    KagBody* added = model.addBody(model.getBody(1), model.firstFreeBodyId());
    EXPECT_EQ(added->id(), 4);
    EXPECT_EQ(added->parentId(), 1);
    EXPECT_EQ(model.bodyCount, 4);

    model.removeBody(2); // c moves up under a
    EXPECT_EQ(model.getBody(2), nullptr);
    EXPECT_EQ(model.getBody(3)->parentId(), 1);
    EXPECT_EQ(model.getBody(3)->parent(), model.getBody(1));
    EXPECT_EQ(model.bodyCount, 3);
    EXPECT_EQ(model.firstFreeBodyId(), 2);

    model.changeBodyId(3, 9);
    EXPECT_EQ(model.getBody(3), nullptr);
    ASSERT_NE(model.getBody(9), nullptr);
    EXPECT_EQ(*model.getBody(9)->name(), "c");
    // Moving to id 9 makes the table grow to ten slots and leaves slot 3 empty.
    EXPECT_EQ(model.bodies.count(), 10);
    model.changeBodyId(9, 2);
    EXPECT_EQ(model.bodies.count(), 5); // trailing empty slots dropped
    EXPECT_TRUE(model.isValid());
}

// Seven GL lights are the model's; the eighth that is on is refused with
// one warning. Setting a light up needs a context, so these stay off GL:
// lights that are off never reach it.
TEST_F(DrawableModel, LightsOnAreCounted)
{
    KagModel model;
    ASSERT_TRUE(readText(model, ""));
    for (int i = 0; i < 3; ++i) {
        auto* l = new KagLight;
        l->on = i != 1;
        model.lights.append(l);
    }
    EXPECT_EQ(model.countLightsOn(), 2);
    model.clear();
    EXPECT_EQ(model.lights.count(), 0);
}

// Flexible polygons merged from a body model become polygons of their
// bodies; the corners of negative mode pull fully toward the parent.
TEST_F(DrawableModel, MergedFlexiblePolygonsBecomePolygonsThatFlex)
{
    KaModel source;
    source.readFile((std::string(PIXREEL_TEST_DATA) + "/bodydraw/flexible_polygons.mdl").c_str());
    ASSERT_FALSE(gMessageList.errorPending());
    ASSERT_EQ(source.flexiblePolygons.size(), 2u);

    // This model has the upper body only: the lower one's polygon is left
    // out with a warning.
    KagModel model;
    ASSERT_TRUE(readText(model, bodyText("upper", "GLOBAL")));
    KagBody* upper = model.findBody("upper");
    ASSERT_NE(upper, nullptr);
    ASSERT_EQ(upper->id(), 1);
    model.addModel(source);
    ASSERT_FALSE(gMessageList.errorPending());
    ASSERT_NE(gMessageList.top(), nullptr);
    EXPECT_STREQ(gMessageList.top()->text().c_str(), "1 element(s) of bodies this model does not have were left out.");
    EXPECT_TRUE(model.isValid());

    ASSERT_EQ(upper->elementCount, 1);
    ASSERT_EQ(upper->elements[0]->type, Kag_BodyElement::POLYGON);
    const auto* p = static_cast<const KagPolygon*>(upper->elements[0]);
    // This model had no material before, so the one that came with the polygon gets id 1.
    ASSERT_NE(model.getMaterial(1), nullptr);
    EXPECT_EQ(p->material, model.getMaterial(1));
    EXPECT_EQ(p->material->name, "skin");
    ASSERT_EQ(p->count, 3);
    EXPECT_EQ(upper->vertices.count(), 3);
    EXPECT_NEAR(p->normal.z, 1.0f, 1e-6);
    const float x[3] = {0, 1, 0};
    // A corner of mode 0 stays plain, while those of mode -1 and -2 each get one flex effect of
    // weight 1.
    const int flexes[3] = {1, 0, 1}; // modes -1, 0 and -2
    for (int i = 0; i < 3; ++i) {
        const KagVertex* v = p->vertices[size_t(i)];
        EXPECT_EQ(v->x, x[i]) << i;
        ASSERT_EQ(v->effects.count(), flexes[i]) << i;
        if (flexes[i]) {
            ASSERT_EQ(v->effects[0]->kind(), Ka_VertexEffect::FLEX) << i;
            EXPECT_EQ(static_cast<const KagVertexFlexEffect*>(v->effects[0])->weight, 1.0f) << i;
        }
    }
    // Two flexing corners out of three are enough for the polygon to count as deformable.
    EXPECT_TRUE(p->hasDeformableVertices());
}
