/*
 * Converts small hand-built KaModel objects into KaModelData and checks the records that come out,
 * first through the whole KaModelToModelData call and then through its single steps. A geometry
 * record refers to its vertex set, its body and its materials by name, and to coordinates by index
 * counted from 1, so the tests compare names, counts and index lists together. One test goes the
 * full circle and turns the records back into a model. The last test needs no model: it builds
 * geometry records directly to check how material names are collected and unused materials
 * dropped.
 */
#include "modeldata/model_to_model_data.h"

#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/material.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "model/vertex_effect.h"
#include "modeldata/model_data.h"
#include "modeldata/vertex_pool.h"
#include "tests/modeldata/model_data_helpers.h"
#include "toolkit/coord_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sets only the position. Two corners made from equal numbers therefore count as the same corner
// when vertices are pooled, which the index checks below depend on.
KaVertex At(float x, float y, float z)
{
    KaVertex v;
    v.setPosition(KtPoint(x, y, z));
    return v;
}

// The material id has to belong to a material of the model for the polygon to reach a geometry
// record; the tests pass 1 for "skin", and one passes 4 to see the polygon left out.
KaPolygon Triangle(const KaVertex& a, const KaVertex& b, const KaVertex& c, int material)
{
    KaPolygon p;
    p.vertices.append(a);
    p.vertices.append(b);
    p.vertices.append(c);
    p.materialId = material;
    return p;
}

// A model with body 0, material 1 "skin" and the bodies given as
// (id, parent id, name).
struct TestModel {
    // Body 0 is added before the listed bodies, since they may name it as their parent.
    TestModel(std::initializer_list<std::tuple<int, int, const char*>> bodies)
    {
        model.addReferenceBody();
        for (const auto& b : bodies)
            model.addBody(std::get<0>(b), std::get<1>(b), std::get<2>(b), KtCoordSystem());
        KaMaterial skin;
        skin.id = 1;
        skin.name = "skin";
        // Only diffuse and shininess are set, so the other attributes, such as emission, must come
        // out null in the material record.
        skin.addAttribute(KaMatDiffuseAttr(0.5f, 0.25f, 1.0f));
        skin.addAttribute(KaMatShininessAttr(8.0f));
        model.addMaterial(skin);
    }
    // Converts into fresh data with pooling switched on by the last argument. Tests that need
    // records already present, or no pooling, call KaModelToModelData themselves.
    KaModelData convert()
    {
        KaModelData data;
        KaModelToModelData(data, model, 1);
        return data;
    }
    KaModel model;
};

std::vector<int> IndicesOf(const KaMDIndexList& list)
{
    return std::vector<int>(list.indices.begin(), list.indices.end());
}

// Holds where each polygon starts in the index list, followed by the end of the last one, so n
// polygons give n + 1 offsets.
std::vector<unsigned long> OffsetsOf(const KaMDIndexList& list)
{
    return std::vector<unsigned long>(list.offsets.begin(), list.offsets.end());
}

class ModelToModelDataTest : public ModelDataTest { };

TEST_F(ModelToModelDataTest, ReferenceBodyAloneGivesOnlyModelRecords)
{
    TestModel m({});
    m.model.lengthUnitName = "CENTIMETERS";
    KaMDSliderGroup* group = new KaMDSliderGroup;
    group->name = "face";
    group->sliderNames.append("smile");
    group->sortedIndex.append(0);
    m.model.sliderGroups.append(group);

    KaModelData data;
    // Slider groups are replaced, not appended: after the conversion "old" is gone and only "face"
    // remains. Body records behave differently and are kept.
    KaMDSliderGroup old;
    old.name = "old";
    data.addSliderGroup(old);
    KaModelToModelData(data, m.model, 1);
    // The test frees the group itself and empties the model's list, so that no dangling pointer
    // stays there. The checks below read the slider group afterwards, so the converted record must
    // not depend on this object.
    delete group;
    m.model.sliderGroups.clear();

    // The reference body gets no record of its own; it appears only as the parent name "GLOBAL" of
    // other bodies.
    EXPECT_EQ(data.bodies.count(), 0);
    EXPECT_EQ(data.vertices.count(), 0);
    EXPECT_EQ(data.geometries.count(), 0);
    ASSERT_EQ(data.materials.count(), 1);
    EXPECT_EQ(data.materials[0]->name, "skin");
    EXPECT_EQ(data.materials[0]->diffuse.value().y, 0.25f);
    EXPECT_EQ(data.materials[0]->shininess.value(), 8.0f);
    EXPECT_TRUE(data.materials[0]->emission.isNull());
    EXPECT_EQ(data.lengthUnits, "CENTIMETERS");
    ASSERT_EQ(data.sliderGroups.count(), 1);
    EXPECT_EQ(data.sliderGroups[0]->name, "face");
}

TEST_F(ModelToModelDataTest, BlanksInBodyNamesBecomeUnderscores)
{
    TestModel m({{1, 0, "left arm"}, {2, 1, "left hand"}});
    // Only body 1 gets a polygon. Body 2 still has a body record, but the single geometry shows
    // that a body without shapes gets none from the whole conversion.
    m.model.addPolygon(1, Triangle(At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), 1));
    KaModelData data = m.convert();
    ASSERT_EQ(data.bodies.count(), 2);
    EXPECT_EQ(data.bodies[0]->name, "left_arm");
    EXPECT_EQ(data.bodies[0]->parentName, "GLOBAL");
    EXPECT_EQ(data.bodies[1]->parentName, "left_arm");
    ASSERT_EQ(data.geometries.count(), 1);
    EXPECT_EQ(data.geometries[0]->bodyName, "left_arm");
    EXPECT_EQ(data.geometries[0]->verticesName, "left_arm_vertices");
    EXPECT_EQ(data.vertices[0]->name, "left_arm_vertices");
}

TEST_F(ModelToModelDataTest, SharedCornersAreWrittenOnce)
{
    TestModel m({{1, 0, "body"}});
    // Coordinates are numbered in the order they are first met: a, b, c and d become 1, 2, 3 and
    // 4. The second triangle c, b, d is then written as 3, 2, 4, and the offsets are 0, 3 and 6.
    KaVertex a = At(0, 0, 0), b = At(1, 0, 0), c = At(0, 1, 0), d = At(1, 1, 0);
    m.model.addPolygon(1, Triangle(a, b, c, 1));
    m.model.addPolygon(1, Triangle(c, b, d, 1));
    KaModelData data = m.convert();
    ASSERT_EQ(data.vertices.count(), 1);
    EXPECT_EQ(data.vertices[0]->coordinates.count(), 4);
    // The coordinate array itself counts from 0, so element 3 is d, which the polygons call 4.
    EXPECT_EQ(data.vertices[0]->coordinates[3].x, 1.0f);
    ASSERT_EQ(data.geometries[0]->materialGroups.count(), 1);
    KaMDMaterialGroup* group = ListAt(data.geometries[0]->materialGroups, 0);
    EXPECT_EQ(group->materialName, "skin");
    EXPECT_EQ(IndicesOf(group->polygons), (std::vector<int> {1, 2, 3, 3, 2, 4}));
    EXPECT_EQ(OffsetsOf(group->polygons), (std::vector<unsigned long> {0, 3, 6}));

    // Without pooling every corner is its own coordinate.
    KaModelData unpooled;
    KaModelToModelData(unpooled, m.model, 0);
    EXPECT_EQ(unpooled.vertices[0]->coordinates.count(), 6);
    // The global must still read 1 after a call with 0, so that the choice made for one conversion
    // does not leak into the next.
    EXPECT_EQ(gPoolVertices, 1);
}

TEST_F(ModelToModelDataTest, BonesAndFlexiblePolygonsMakeThinRecords)
{
    TestModel m({{1, 0, "bony"}, {2, 0, "soft"}});
    KaBone bone;
    bone.bodyId = 1;
    bone.materialId = 1;
    bone.second = KtPoint(0, 0, 3);
    m.model.addBone(bone);
    KaFlexiblePolygon* flexible = new KaFlexiblePolygon;
    flexible->bodyId = 2;
    // The flexible polygon is entered twice, in the model's list and on body 2, while its bodyId
    // names the same body.
    m.model.flexiblePolygons.push_back(flexible);
    m.model.body(2)->addFlexiblePolygon(flexible);

    KaModelData data = m.convert();
    // The bone carries its own end points inside the material group, so "bony" needs no vertex
    // set. "soft" has one, but empty, because its flexible polygon has no vertices.
    ASSERT_EQ(data.vertices.count(), 1);
    EXPECT_EQ(data.vertices[0]->name, "soft_vertices");
    EXPECT_EQ(data.vertices[0]->coordinates.count(), 0);
    ASSERT_EQ(data.geometries.count(), 2);
    EXPECT_TRUE(data.geometries[0]->verticesName.isNull());
    ASSERT_EQ(data.geometries[0]->materialGroups.count(), 1);
    EXPECT_EQ(ListAt(data.geometries[0]->materialGroups, 0)->bones.count(), 1);
    EXPECT_EQ(ListAt(data.geometries[0]->materialGroups, 0)->bones[0].end.z, 3.0f);
    EXPECT_EQ(data.geometries[1]->verticesName, "soft_vertices");
    EXPECT_EQ(data.geometries[1]->materialGroups.count(), 0);
}

TEST_F(ModelToModelDataTest, EffectsBecomeFlexAndBlendRecords)
{
    // The ids 1, 4 and 7 have gaps, so an id cannot pass for a position in the body list.
    TestModel m({{1, 0, "torso"}, {4, 1, "arm"}, {7, 1, "leg"}});
    std::vector<KaVertex> corners = {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)};
    for (KaVertex& v : corners) {
        KaVertexBlendEffect* blend = new KaVertexBlendEffect;
        blend->sliderGroup = "face";
        blend->slider = "smile";
        // The vectors are (0, 2, 0), (1, 2, 0) and (0, 2, 0). All three corners use the same
        // slider, yet each gets a blend record of its own with one vector, not one merged record.
        blend->vector = KtPoint(v.x, 2, 0);
        v.addEffect(blend);
    }
    // The effect for body 7 is added before the one for body 4, but the records must come out with
    // "arm" (4) ahead of "leg" (7).
    for (int target : {7, 4}) {
        KaVertexFlex2Effect* flex2 = new KaVertexFlex2Effect;
        flex2->bodyId = target;
        flex2->weight = 0.25f;
        corners[1].addEffect(flex2);
    }
    KaVertexFlex2Effect* nowhere = new KaVertexFlex2Effect;
    // No body has id 99, so this effect must be dropped, leaving two flex records and not three.
    nowhere->bodyId = 99;
    corners[2].addEffect(nowhere);
    m.model.addPolygon(1, Triangle(corners[0], corners[1], corners[2], 1));

    KaModelData data = m.convert();
    ASSERT_EQ(data.vertices.count(), 1);
    ASSERT_EQ(data.vertices[0]->effects.count(), 1);
    KaMDVEffects* effects = ListAt(data.vertices[0]->effects, 0);
    ASSERT_EQ(effects->blendEffects.count(), 3);
    for (int i = 0; i < 3; ++i) {
        KaMDBlendVEffects* blend = ListAt(effects->blendEffects, i);
        ASSERT_EQ(blend->vectors.count(), 1);
        EXPECT_EQ(blend->vectors[0].vertexIndex, i + 1);
        EXPECT_EQ(blend->sliderName, "smile");
    }
    ASSERT_EQ(effects->flexEffects.count(), 2);
    EXPECT_EQ(ListAt(effects->flexEffects, 0)->bodyName, "arm");
    EXPECT_EQ(ListAt(effects->flexEffects, 1)->bodyName, "leg");
    // Both flex effects sit on corners[1], which is vertex 2 when counted from 1.
    EXPECT_EQ(ListAt(effects->flexEffects, 0)->weights[0].vertexIndex, 2);
}

TEST_F(ModelToModelDataTest, TextureCoordinatesAreShared)
{
    TestModel m({{1, 0, "face"}});
    KtArray<KaTextureCoords> coords;
    coords.append(KaTextureCoords(0.0f, 0.0f));
    coords.append(KaTextureCoords(1.0f, 0.0f));
    coords.append(KaTextureCoords(0.0f, 1.0f));
    m.model.addTexturedPolygonCopy(1, KaTexturedPolygon(Triangle(At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), 1), coords));
    KaTexturedTMesh strip;
    strip.materialId = 1;
    // Gives the corners (5, 0, 0), (6, 0, 0) and (5, 1, 0). The third differs from the first only
    // because two vertices are already in the strip when its y is worked out.
    for (float x : {5.0f, 6.0f, 5.0f})
        strip.vertices.append(At(x, x == 5.0f && strip.vertices.count() == 2 ? 1.0f : 0.0f, 0));
    strip.swapFlags = KtDArray<int>();
    // One swap flag for each of the three vertices, all 0.
    strip.swapFlags.resize(3, 0);
    strip.setTextureCoords(coords);
    m.model.addTexturedTMesh(1, strip);

    KaModelData data = m.convert();
    ASSERT_EQ(data.geometries.count(), 1);
    // The polygon and the strip lie at different positions but use equal texture coordinates, so
    // the geometry stores three and not six, and the last corner of both points to number 3.
    EXPECT_EQ(data.geometries[0]->textureCoordinates.count(), 3);
    KaMDMaterialGroup* group = ListAt(data.geometries[0]->materialGroups, 0);
    ASSERT_EQ(group->texturedTriangleStrips.indices.count(), 3);
    EXPECT_EQ(group->texturedTriangleStrips.indices[2].textureCoordinateIndex, 3);
    EXPECT_EQ(group->texturedPolygons.indices[2].textureCoordinateIndex, 3);
}

TEST_F(ModelToModelDataTest, RecordsAreAppendedAndConvertBack)
{
    TestModel m({{1, 0, "hips"}, {2, 1, "spine"}});
    KtCoordSystem placed;
    // Two rotations about different axes plus a translation fill the matrix with distinct values,
    // so a transposed matrix or a swapped order of rotations would fail the comparison below.
    placed.rotateZ(0.5f);
    placed.rotateX(0.25f);
    placed.setTranslation(KtPoint(1, 2, 3));
    m.model.body(2)->setTransform(placed);
    m.model.addPolygon(2, Triangle(At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), 1));
    KaTMesh strip;
    strip.materialId = 1;
    // Gives (0, 0, 2), (1, 1, 3), (0, 0, 2), (1, 1, 3). The repeated positions can share
    // coordinates in the records, yet the strip must return with all four vertices.
    for (float x : {0.0f, 1.0f, 0.0f, 1.0f})
        strip.vertices.append(At(x, x == 0.0f ? 0.0f : 1.0f, 2.0f + x));
    strip.swapFlags.resize(4, 0);
    m.model.addTMeshCopy(1, strip);

    KaModelData data;
    KaMDBody earlier;
    earlier.name = "earlier";
    data.addBody(earlier);
    KaModelToModelData(data, m.model, 1);
    ASSERT_EQ(data.bodies.count(), 3);
    EXPECT_EQ(data.bodies[0]->name, "earlier");
    // Removes the earlier record before converting back: its object is deleted, the other two
    // pointers move down one place, and the size is cut to 2. Without the cut, the last record
    // would be listed twice.
    delete data.bodies[0];
    for (int i = 0; i + 1 < data.bodies.count(); ++i)
        data.bodies[i] = data.bodies[i + 1];
    data.bodies.setSize(2);

    KaModel back;
    data.toModel(back);
    // The message text is read only when the check fails, so an empty message list is not indexed.
    ASSERT_FALSE(gMessageList.errorPending()) << MessageTexts()[0];
    ASSERT_NE(back.findBody("spine"), nullptr);
    const KtCoordSystem& t = back.findBody("spine")->transform();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(t.m[i], placed.m[i], 1e-5f) << i;
    EXPECT_EQ(back.findBody("spine")->polygons().count(), 1);
    ASSERT_EQ(back.findBody("hips")->tmeshes().count(), 1);
    EXPECT_EQ(back.findBody("hips")->tmeshes()[0]->vertices.count(), 4);
    EXPECT_EQ(back.findBody("hips")->tmeshes()[0]->vertices[3].z, 3.0f);
}

} // namespace

// The steps of the conversion, called one by one, append what the whole
// conversion writes for those bodies.
TEST_F(ModelToModelDataTest, StepsAppendTheirRecords)
{
    TestModel m({{1, 0, "hips"}, {2, 1, "left leg"}, {3, 0, "prop"}});
    KaMaterial stray;
    stray.id = 9;
    stray.name = "stray";
    m.model.addPolygon(2, Triangle(At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), 1));
    // Shares two corners with the first triangle, so the body has four distinct positions among
    // six corners.
    m.model.addPolygon(2, Triangle(At(0, 0, 0), At(0, 1, 0), At(0, 0, 1), 4)); // no material 4
    KaModelData data;
    data.addBodyTree(*m.model.body(1));
    ASSERT_EQ(data.bodies.count(), 2);
    EXPECT_EQ(data.bodies[1]->name, "left_leg");
    EXPECT_EQ(data.bodies[1]->parentName, "hips");
    data.addBody(*m.model.body(3));
    EXPECT_EQ(data.bodies[2]->id.value(), 3);
    // The steps do not look for records already present: two from the tree, one single body and
    // all three again make six.
    data.addBodies(m.model);
    EXPECT_EQ(data.bodies.count(), 6);
    EXPECT_EQ(data.bodies[5]->name, "prop");

    // This material is not part of the model. Added first, it must stay ahead of "skin".
    data.addMaterial(stray);
    data.addMaterials(m.model);
    ASSERT_EQ(data.materials.count(), 2);
    EXPECT_EQ(data.materials[0]->name, "stray");
    EXPECT_EQ(data.materials[1]->name, "skin");
    EXPECT_FALSE(data.materials[1]->diffuse.isNull());

    const KaBody& leg = *m.model.body(2);
    // The same pool goes to both calls below, so the indices in the geometry match the coordinates
    // written in the vertex set. All four positions are written, even the one used only by the
    // polygon without a material.
    KaVertexPool pool(leg);
    data.addBodyVertices(m.model, leg, pool);
    ASSERT_EQ(data.vertices.count(), 1);
    EXPECT_EQ(data.vertices[0]->name, "left_leg_vertices");
    EXPECT_EQ(data.vertices[0]->coordinates.count(), 4);
    data.addBodyGeometry(m.model, leg, &pool);
    ASSERT_EQ(data.geometries.count(), 1);
    // The polygon of the missing material is left out.
    ASSERT_EQ(data.geometries[0]->materialGroups.count(), 1);
    KaMDMaterialGroup* group = ListAt(data.geometries[0]->materialGroups, 0);
    EXPECT_EQ(IndicesOf(group->polygons), (std::vector<int> {1, 2, 3}));

    // A body without geometry: a record without vertex set or groups.
    data.addBodyGeometry(m.model, *m.model.body(3), nullptr);
    ASSERT_EQ(data.geometries.count(), 2);
    EXPECT_TRUE(data.geometries[1]->verticesName.isNull());
    EXPECT_EQ(data.geometries[1]->materialGroups.count(), 0);
}

// Names of the material groups, each once, geometries and groups in order;
// names the list holds already are not added again.
TEST_F(ModelToModelDataTest, MaterialNamesOfTheGroups)
{
    KaModelData data;
    // Adds a geometry whose groups carry nothing but a material name, which is all that collecting
    // names needs.
    auto geometry = [&data](std::initializer_list<const char*> names) {
        KaMDGeometry g;
        for (const char* name : names) {
            KaMDMaterialGroup group;
            group.materialName = name;
            g.addMaterialGroup(group);
        }
        data.addGeometry(g);
    };
    geometry({"skin", "cloth"});
    geometry({"metal", "skin"});
    geometry({});
    // Copies to std::string so that the lists are compared by text.
    auto names = [](const KtList<KtStr>& list) {
        std::vector<std::string> out;
        for (const KtStr& s : KtListRange<KtStr>(list))
            out.push_back(s.c_str());
        return out;
    };
    KtList<KtStr> list;
    data.collectMaterialNames(list);
    EXPECT_EQ(names(list), (std::vector<std::string> {"skin", "cloth", "metal"}));
    KtList<KtStr> held;
    held.append(KtStr("metal"));
    data.collectMaterialNames(held);
    // The name already held keeps its place at the front, and only "skin" and "cloth" are added
    // behind it.
    EXPECT_EQ(names(held), (std::vector<std::string> {"metal", "skin", "cloth"}));
    KaModelData empty;
    KtList<KtStr> none;
    empty.collectMaterialNames(none);
    EXPECT_EQ(none.count(), 0);

    // Unused materials go, the used ones stay in order.
    for (const char* name : {"metal", "wood", "skin"}) {
        KaMDMaterial m;
        m.name = name;
        data.addMaterial(m);
    }
    // No group names "wood", so it goes. The rest keep the order of the material list, "metal"
    // before "skin", although the groups name "skin" first.
    data.removeUnusedMaterials();
    ASSERT_EQ(data.materials.count(), 2);
    EXPECT_EQ(data.materials[0]->name, "metal");
    EXPECT_EQ(data.materials[1]->name, "skin");
}
