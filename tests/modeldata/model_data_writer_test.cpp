/*
 * Checks the version-2 text that model data is written as. The usual path is to read or build
 * data, write it, read the text back, compare the two field by field and write once more, where
 * the second text must equal the first. Other tests compare exact text, or provoke values, names
 * and streams that must be refused with messages in gMessageList. The later tests go through real
 * files, plain and compressed, and through body models.
 */
#include "tests/modeldata/model_data_helpers.h"

#include "model/body.h"
#include "model/model.h"
#include "modeldata/model_data_cache.h"
#include "modeldata/model_file_v2.h"
#include "modeldata/model_to_model_data.h"
#include "toolkit/comp_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <streambuf>

namespace {

std::string Str(const KtStr& s) { return s.isNull() ? std::string("<null>") : std::string(s.c_str()); }

// Gives a list indexed access as a vector. The pointers still belong to the list and are valid
// only as long as its records are.
template <class T> std::vector<T*> Items(const KtList<T*>& list)
{
    std::vector<T*> items;
    for (T* p : KtListRange<T*>(list))
        items.push_back(p);
    return items;
}

// Numbers are written with six significant digits: a value read back is
// within half a unit of the sixth digit, and the text it writes is the same.
bool SameNumber(float a, float b) { return a == b || std::fabs(a - b) <= 5e-6f * std::fabs(a); }

// EXPECT_PRED2 prints both values when they differ. As an example of the tolerance, 2/3 is written
// as 0.666667, about 3e-7 off, while the bound is 5e-6 * 0.667, about 3.3e-6.
#define EXPECT_SAME_NUMBER(a, b) EXPECT_PRED2(SameNumber, a, b)

void ExpectSamePoint(const KtPoint& a, const KtPoint& b, const std::string& where)
{
    EXPECT_SAME_NUMBER(a.x, b.x) << where;
    EXPECT_SAME_NUMBER(a.y, b.y) << where;
    EXPECT_SAME_NUMBER(a.z, b.z) << where;
}

void ExpectSameColour(const KtNullable<KtPoint>& a, const KtNullable<KtPoint>& b, const std::string& where)
{
    // Stops the helper before value() is read from a side that is null. The calling test goes on,
    // so several differences can be reported in one run.
    ASSERT_EQ(a.isNull(), b.isNull()) << where;
    if (!a.isNull())
        ExpectSamePoint(a.value(), b.value(), where);
}

void ExpectSameFloat(const KtNullable<float>& a, const KtNullable<float>& b, const std::string& where)
{
    ASSERT_EQ(a.isNull(), b.isNull()) << where;
    if (!a.isNull()) {
        EXPECT_SAME_NUMBER(a.value(), b.value()) << where;
    }
}

template <class List> void ExpectSameIndexList(const List& a, const List& b, const std::string& where)
{
    // The loops below index both lists by the length of the first, so the lengths have to agree
    // before they start.
    ASSERT_EQ(a.indices.count(), b.indices.count()) << where;
    ASSERT_EQ(a.offsets.count(), b.offsets.count()) << where;
    for (int i = 0; i < a.offsets.count(); ++i)
        EXPECT_EQ(a.offsets[i], b.offsets[i]) << where;
    // The entries are plain ints in some lists and vertex/texture pairs in others. Comparing bytes
    // lets one template serve both.
    for (int i = 0; i < a.indices.count(); ++i)
        EXPECT_EQ(std::memcmp(&a.indices[i], &b.indices[i], sizeof(a.indices[i])), 0) << where << " index " << i;
}

// Every field of two model data, record by record.
void ExpectSameModelData(const KaModelData& a, const KaModelData& b)
{
    EXPECT_EQ(a.bodiesExternal, b.bodiesExternal);
    EXPECT_EQ(a.materialsExternal, b.materialsExternal);
    EXPECT_EQ(a.combineVertexNormals, b.combineVertexNormals);
    EXPECT_EQ(Str(a.lengthUnits), Str(b.lengthUnits));
    EXPECT_SAME_NUMBER(a.lengthScale, b.lengthScale);
    EXPECT_EQ(Str(a.angleUnits), Str(b.angleUnits));
    EXPECT_SAME_NUMBER(a.angleScale, b.angleScale);

    ASSERT_EQ(a.bodies.count(), b.bodies.count());
    for (int i = 0; i < a.bodies.count(); ++i) {
        // Slots are dereferenced without a check, so the data compared here must have no null
        // entries.
        const KaMDBody &x = *a.bodies[i], &y = *b.bodies[i];
        std::string where = "body " + Str(x.name);
        EXPECT_EQ(Str(x.name), Str(y.name));
        EXPECT_EQ(Str(x.parentName), Str(y.parentName)) << where;
        ASSERT_EQ(x.id.isNull(), y.id.isNull()) << where;
        if (!x.id.isNull()) {
            EXPECT_EQ(x.id.value(), y.id.value()) << where;
        }
        ExpectSamePoint(x.coordinateSystem.translation, y.coordinateSystem.translation, where);
        ExpectSamePoint(x.coordinateSystem.rotation, y.coordinateSystem.rotation, where);
        ASSERT_EQ(x.coordinateSystem.rotationOrder.count(), y.coordinateSystem.rotationOrder.count()) << where;
        for (int k = 0; k < x.coordinateSystem.rotationOrder.count(); ++k)
            EXPECT_EQ(x.coordinateSystem.rotationOrder[k], y.coordinateSystem.rotationOrder[k]) << where;
    }

    ASSERT_EQ(a.materials.count(), b.materials.count());
    for (int i = 0; i < a.materials.count(); ++i) {
        const KaMDMaterial &x = *a.materials[i], &y = *b.materials[i];
        std::string where = "material " + Str(x.name);
        EXPECT_EQ(Str(x.name), Str(y.name));
        ExpectSameColour(x.emission, y.emission, where);
        ExpectSameColour(x.ambient, y.ambient, where);
        ExpectSameColour(x.diffuse, y.diffuse, where);
        ExpectSameColour(x.specular, y.specular, where);
        ExpectSameFloat(x.shininess, y.shininess, where);
        ExpectSameFloat(x.alpha, y.alpha, where);
        ASSERT_EQ(x.textures.count(), y.textures.count()) << where;
        for (int k = 0; k < x.textures.count(); ++k) {
            EXPECT_EQ(Str(x.textures[k].name), Str(y.textures[k].name)) << where;
            EXPECT_EQ(Str(x.textures[k].alphaOverrideImage), Str(y.textures[k].alphaOverrideImage)) << where;
            EXPECT_EQ(x.textures[k].type, y.textures[k].type) << where;
            EXPECT_EQ(x.textures[k].unit, y.textures[k].unit) << where;
        }
    }

    ASSERT_EQ(a.sliderGroups.count(), b.sliderGroups.count());
    for (int i = 0; i < a.sliderGroups.count(); ++i) {
        const KaMDSliderGroup &x = *a.sliderGroups[i], &y = *b.sliderGroups[i];
        EXPECT_EQ(Str(x.name), Str(y.name));
        ASSERT_EQ(x.sliderNames.count(), y.sliderNames.count());
        for (int k = 0; k < x.sliderNames.count(); ++k) {
            // Position counts. The reader sorts slider names, so the comparison suits data that
            // was itself read from text, not a group filled by hand in another order.
            EXPECT_EQ(Str(x.sliderNames[k]), Str(y.sliderNames[k]));
            EXPECT_EQ(x.sortedIndex[k], y.sortedIndex[k]);
        }
    }

    ASSERT_EQ(a.vertices.count(), b.vertices.count());
    for (int i = 0; i < a.vertices.count(); ++i) {
        const KaMDVertices &x = *a.vertices[i], &y = *b.vertices[i];
        std::string where = "vertex set " + Str(x.name);
        EXPECT_EQ(Str(x.name), Str(y.name));
        ASSERT_EQ(x.coordinates.count(), y.coordinates.count()) << where;
        for (int k = 0; k < x.coordinates.count(); ++k)
            ExpectSamePoint(x.coordinates[k], y.coordinates[k], where);
        std::vector<KaMDVEffects*> ex = Items(x.effects), ey = Items(y.effects);
        ASSERT_EQ(ex.size(), ey.size()) << where;
        for (std::size_t e = 0; e < ex.size(); ++e) {
            std::vector<KaMDFlexVEffects*> fx = Items(ex[e]->flexEffects), fy = Items(ey[e]->flexEffects);
            ASSERT_EQ(fx.size(), fy.size()) << where;
            for (std::size_t f = 0; f < fx.size(); ++f) {
                EXPECT_EQ(Str(fx[f]->bodyName), Str(fy[f]->bodyName)) << where;
                ASSERT_EQ(fx[f]->weights.count(), fy[f]->weights.count()) << where;
                for (int w = 0; w < fx[f]->weights.count(); ++w) {
                    EXPECT_SAME_NUMBER(fx[f]->weights[w].weight, fy[f]->weights[w].weight) << where;
                    // Indices are compared exactly. The tolerance is for the floating-point values
                    // alone.
                    EXPECT_EQ(fx[f]->weights[w].vertexIndex, fy[f]->weights[w].vertexIndex) << where;
                }
            }
            std::vector<KaMDBlendVEffects*> bx = Items(ex[e]->blendEffects), by = Items(ey[e]->blendEffects);
            ASSERT_EQ(bx.size(), by.size()) << where;
            for (std::size_t f = 0; f < bx.size(); ++f) {
                EXPECT_EQ(Str(bx[f]->sliderGroupName), Str(by[f]->sliderGroupName)) << where;
                EXPECT_EQ(Str(bx[f]->sliderName), Str(by[f]->sliderName)) << where;
                ASSERT_EQ(bx[f]->vectors.count(), by[f]->vectors.count()) << where;
                for (int w = 0; w < bx[f]->vectors.count(); ++w) {
                    // A blend vector keeps x, y and z beside its vertex index. Building points
                    // from them reuses the tolerant comparison.
                    const KaMDBlendVEffects::Vector &p = bx[f]->vectors[w], &q = by[f]->vectors[w];
                    ExpectSamePoint(KtPoint(p.x, p.y, p.z), KtPoint(q.x, q.y, q.z), where);
                    EXPECT_EQ(p.vertexIndex, q.vertexIndex) << where;
                }
            }
        }
    }

    ASSERT_EQ(a.geometries.count(), b.geometries.count());
    for (int i = 0; i < a.geometries.count(); ++i) {
        const KaMDGeometry &x = *a.geometries[i], &y = *b.geometries[i];
        std::string where = "geometry of " + Str(x.bodyName);
        EXPECT_EQ(Str(x.bodyName), Str(y.bodyName));
        EXPECT_EQ(Str(x.verticesName), Str(y.verticesName)) << where;
        ASSERT_EQ(x.textureCoordinates.count(), y.textureCoordinates.count()) << where;
        for (int k = 0; k < x.textureCoordinates.count(); ++k) {
            EXPECT_SAME_NUMBER(x.textureCoordinates[k].s, y.textureCoordinates[k].s) << where;
            EXPECT_SAME_NUMBER(x.textureCoordinates[k].t, y.textureCoordinates[k].t) << where;
        }
        std::vector<KaMDMaterialGroup*> gx = Items(x.materialGroups), gy = Items(y.materialGroups);
        ASSERT_EQ(gx.size(), gy.size()) << where;
        for (std::size_t g = 0; g < gx.size(); ++g) {
            // Str keeps null and empty apart, so a group without a material that came back with an
            // empty name would fail here.
            EXPECT_EQ(Str(gx[g]->materialName), Str(gy[g]->materialName)) << where;
            ASSERT_EQ(gx[g]->bones.count(), gy[g]->bones.count()) << where;
            for (int k = 0; k < gx[g]->bones.count(); ++k) {
                ExpectSamePoint(gx[g]->bones[k].start, gy[g]->bones[k].start, where);
                ExpectSamePoint(gx[g]->bones[k].end, gy[g]->bones[k].end, where);
            }
            ExpectSameIndexList(gx[g]->polygons, gy[g]->polygons, where + " polygons");
            ExpectSameIndexList(gx[g]->triangleStrips, gy[g]->triangleStrips, where + " strips");
            ExpectSameIndexList(gx[g]->texturedPolygons, gy[g]->texturedPolygons, where + " textured polygons");
            ExpectSameIndexList(
                gx[g]->texturedTriangleStrips, gy[g]->texturedTriangleStrips, where + " textured strips");
        }
    }

    // Includes can be compared because the reads in these tests leave them as records. A merge
    // would have removed them.
    ASSERT_EQ(a.includes.count(), b.includes.count());
    for (int i = 0; i < a.includes.count(); ++i) {
        EXPECT_EQ(Str(a.includes[i]->fileName), Str(b.includes[i]->fileName));
        EXPECT_EQ(a.includes[i]->bodyIdOffset, b.includes[i]->bodyIdOffset);
        EXPECT_EQ(Str(a.includes[i]->bodyNameSuffix), Str(b.includes[i]->bodyNameSuffix));
    }
}

std::string Written(const KaModelData& data)
{
    std::ostringstream out;
    data.write(out);
    return out.str();
}

// The written text read back.
bool ReadBack(KaModelData& data, const std::string& text)
{
    KtISStream in(text.c_str());
    // With false the INCLUDE records are kept instead of followed, so the text may name files that
    // do not exist.
    data.read(in, KtStr("/"), false);
    return !gMessageList.errorPending();
}

class WriterTest : public ModelDataTest {
protected:
    ScopedEnv dataDir {"PIXREEL_MODELDATA", (std::string(PIXREEL_TEST_DATA) + "/modeldata").c_str()};
    ScopedEnv texDir {"PIXREEL_TEX", "/textures"};
};

TEST_F(WriterTest, EveryFixtureReadsBackEqual)
{
    // The file that includes itself can be used too, because its include is read as a record and
    // not followed.
    for (const char* name : {"full.mdl", "include_main.mdl", "include_part.mdl", "self_include.mdl"}) {
        SCOPED_TRACE(name);
        KaModelData original;
        original.readFile(ModelDataFixture(name).c_str(), false);
        ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
        std::string text = Written(original);
        // Writing returns no status. Trouble shows up as a pending error in the message list.
        ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
        KaModelData back;
        ASSERT_TRUE(ReadBack(back, text)) << testing::PrintToString(MessageTexts()) << text;
        ExpectSameModelData(original, back);
        std::string again = Written(back);
        // Stronger than the tolerant comparison: numbers may be rounded by the first write, but
        // from then on the text must not change.
        EXPECT_EQ(again, text);
        KaModelData backAgain;
        ASSERT_TRUE(ReadBack(backAgain, again));
        ExpectSameModelData(back, backAgain);
    }
}

TEST_F(WriterTest, DefaultModelDataAndTheFlagLines)
{
    KaModelData data;
    // UNITS is written even with default values, while the three flag lines appear only once they
    // differ from the defaults.
    EXPECT_EQ(Written(data), "Kor Graphic Model File\nv2.00\nUNITS {\n  LENGTH: 1 INCHES\n  ANGLE: 1 RADIANS\n}\n");
    data.bodiesExternal = true;
    data.materialsExternal = true;
    data.combineVertexNormals = false;
    // Six significant digits turn 2/3 into 0.666667, and 1e8 is large enough for the exponent form
    // 1e+08.
    data.lengthScale = 2.0f / 3.0f;
    data.angleScale = 1e8f;
    EXPECT_EQ(Written(data),
        "Kor Graphic Model File\nv2.00\nBODIES: EXTERNAL\nMATERIALS: EXTERNAL\n"
        "COMBINE_VERTEX_NORMALS: false\nUNITS {\n  LENGTH: 0.666667 INCHES\n"
        "  ANGLE: 1e+08 RADIANS\n}\n");
}

TEST_F(WriterTest, NumbersUseTheGeneralFormatWhateverTheStreamHolds)
{
    KaMDVertices set;
    // The values sit on both sides of the switch to exponent form: 123456 still fits six digits
    // while 1e6 becomes 1e+06, and 0.1 stays plain while 1e-5 does not.
    for (float v : {1.0f, 0.1f, 1.0f / 3.0f, 1e6f, 1e-5f, -2.5e-7f, 123456.0f})
        set.coordinates.append(KtPoint(v, 0.0f, 0.0f));
    std::ostringstream out;
    // With these settings taken over, the first value would come out as +1.00.
    out.setf(std::ios::fixed | std::ios::showpos);
    out.precision(2);
    set.write(out);
    EXPECT_EQ(out.str(),
        "VERTICES {\n  COORDINATES {\n    1 0 0\n    0.1 0 0\n    0.333333 0 0\n    1e+06 0 0\n"
        "    1e-05 0 0\n    -2.5e-07 0 0\n    123456 0 0\n  }\n}\n");
    EXPECT_EQ(out.precision(), 2) << "the caller's settings come back";
}

TEST_F(WriterTest, WhatTheWriterLeavesOut)
{
    KaModelData data;
    KaMDMaterial material;
    material.name = "m";
    KaMDTexture plain;
    plain.name = "/t/plain.png";
    // Unit 0 with the default type is the case that needs no extra lines, so the first texture
    // block has its NAME alone.
    plain.unit = 0;
    KaMDTexture cube;
    cube.name = "/t/cube.png";
    cube.type = 2;
    cube.unit = 3;
    material.textures.append(plain);
    material.textures.append(cube);
    data.addMaterial(material);

    KaMDSliderGroup group;
    group.name = "g";
    KtDArray<KtStr> names;
    // Deliberately not in alphabetical order, to tell the writer's order from the reader's.
    names.append("zeta");
    names.append("alpha");
    KaSetSliderNames(group, names);
    data.addSliderGroup(group);

    KaMDVertices set;
    set.name = "s";
    set.coordinates.append(KtPoint(0, 0, 0));
    // Two effects records on one set. The text has a single EFFECTS block for both, so their split
    // does not survive a round trip.
    KaMDVEffects first, second;
    KaMDFlexVEffects flex;
    flex.bodyName = "b";
    flex.weights.append({0.5f, 1});
    KaMDBlendVEffects blend;
    blend.sliderGroupName = "g";
    blend.sliderName = "alpha";
    blend.vectors.append({1.0f, 2.0f, 3.0f, 1});
    // The flex goes in before the blend, yet the text expected below has BLEND first. The order
    // comes from the writer and not from the calls.
    first.addFlexVEffects(flex);
    first.addBlendVEffects(blend);
    second.addFlexVEffects(flex);
    set.addEffects(first);
    set.addEffects(second);
    data.addVertices(set);

    std::string text = Written(data);
    EXPECT_NE(text.find("  TEXTURE {\n    NAME: /t/plain.png\n  }\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find("  TEXTURE {\n    NAME: /t/cube.png\n    UNIT: 3\n    TYPE: CUBE_ENV\n  }\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  SLIDERS {\n    zeta\n    alpha\n  }\n"), std::string::npos) << "stored order";
    // The blend of the first record is followed by the flexes of both, inside one block.
    const char* effects = "  EFFECTS {\n    BLEND {\n      SLIDER_GROUP: g\n      SLIDER_NAME: alpha\n      VECTORS {\n"
                          "        1 2 3 1\n      }\n    }\n    FLEX {\n      BODY: b\n      WEIGHTS {\n"
                          "        0.5 1\n      }\n    }\n    FLEX {\n      BODY: b\n      WEIGHTS {\n"
                          "        0.5 1\n      }\n    }\n  }\n";
    EXPECT_NE(text.find(effects), std::string::npos) << text;

    KaModelData back;
    ASSERT_TRUE(ReadBack(back, text)) << testing::PrintToString(MessageTexts());
    ASSERT_EQ(back.materials[0]->textures.count(), 2);
    // The unit was 0 when written. Without a UNIT line the reader leaves its own default of -1, so
    // this field does not come back equal.
    EXPECT_EQ(back.materials[0]->textures[0].unit, -1) << "unit 0 is not written";
    EXPECT_EQ(back.materials[0]->textures[0].type, 0);
    EXPECT_EQ(back.vertices[0]->effects.count(), 1) << "one EFFECTS block";
    EXPECT_EQ(ListAt(back.vertices[0]->effects, 0)->flexEffects.count(), 2);
    EXPECT_EQ(Str(back.sliderGroups[0]->sliderNames[0]), "alpha") << "sorted when read";
}

TEST_F(WriterTest, ExternalBodiesDropBodiesBonesAndBoneOnlyGeometry)
{
    KaModelData original;
    original.readFile(ModelDataFixture("full.mdl").c_str(), false);
    ASSERT_FALSE(gMessageList.errorPending());
    // A group with only bones beside one with faces, in the arm's geometry.
    KaMDMaterialGroup bonesOnly;
    // No material of this name is defined. That does no harm, because the groups using it are left
    // out of the text.
    bonesOnly.materialName = "bone_material";
    bonesOnly.bones.append({KtPoint(0, 0, 0), KtPoint(1, 0, 0)});
    KaMDGeometry boneGeometry;
    boneGeometry.bodyName = "hand";
    boneGeometry.addMaterialGroup(bonesOnly);
    original.addGeometry(boneGeometry);
    // This geometry also has a group with faces, so only the added group may vanish and not the
    // geometry.
    original.geometries[1]->addMaterialGroup(bonesOnly);

    // Set after reading, so the body records are still in memory and it is the writer that has to
    // hold them back.
    original.bodiesExternal = true;
    std::string text = Written(original);
    // The search includes the brace because geometries still have BODY: lines.
    EXPECT_EQ(text.find("BODY {"), std::string::npos);
    EXPECT_EQ(text.find("BONES"), std::string::npos);
    EXPECT_EQ(text.find("BODY: hand"), std::string::npos) << "the bone-only geometry is left out";
    KaModelData back;
    // The geometries name bodies that the text does not define. That is accepted because the text
    // declares its bodies external.
    ASSERT_TRUE(ReadBack(back, text)) << testing::PrintToString(MessageTexts()) << text;
    // Three geometries were in memory. The one for hand had bones alone and is gone.
    ASSERT_EQ(back.geometries.count(), 2);
    EXPECT_EQ(back.geometries[1]->materialGroups.count(), 1) << "the group without faces is skipped";
    EXPECT_EQ(ListAt(back.geometries[1]->materialGroups, 0)->bones.count(), 0);
}

TEST_F(WriterTest, PathsBelowTheDataDirectoryAreShortened)
{
    // The value ends in a slash, but the shortened path must still have exactly one between the
    // variable and the rest.
    ScopedEnv vanto("VANTO_DATA_DIR", "/data/models/");
    KaModelData data;
    KaMDMaterial material;
    material.name = "m";
    KaMDTexture texture;
    texture.name = "/data/models/tex/skin.png";
    // Outside the data directory, so this path is written in full.
    texture.alphaOverrideImage = "/elsewhere/mask.png";
    material.textures.append(texture);
    data.addMaterial(material);
    KaMDInclude include;
    include.fileName = "/data/models/parts/arm.mdl";
    include.bodyIdOffset = 7;
    include.bodyNameSuffix = "_R";
    data.addInclude(include);

    std::string text = Written(data);
    EXPECT_NE(text.find("    NAME: $VANTO_DATA_DIR/tex/skin.png\n    ALPHA_OVERRIDE_IMAGE: /elsewhere/mask.png\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("INCLUDE {\n  FILE_NAME: $VANTO_DATA_DIR/parts/arm.mdl\n  BODY_ID_OFFSET: 7\n"
                        "  BODY_NAME_SUFFIX: _R\n}\n"),
        std::string::npos)
        << text;
    KaModelData back;
    ASSERT_TRUE(ReadBack(back, text)) << testing::PrintToString(MessageTexts());
    // Reading expands the variable again, so memory holds full paths whichever form the text used.
    EXPECT_EQ(Str(back.materials[0]->textures[0].name), "/data/models/tex/skin.png");
    EXPECT_EQ(Str(back.includes[0]->fileName), "/data/models/parts/arm.mdl");

    std::ostringstream nested;
    // Written through the record itself the block is indented one level. The same block within the
    // model data text above starts at the margin.
    include.write(nested);
    EXPECT_EQ(nested.str(),
        "  INCLUDE {\n    FILE_NAME: $VANTO_DATA_DIR/parts/arm.mdl\n    BODY_ID_OFFSET: 7\n"
        "    BODY_NAME_SUFFIX: _R\n  }\n");
}

// The reader joins texture names to the file's directory and the writer
// wrote the joined path: sub/t.png, written and read again, sub/sub/t.png.
TEST_F(WriterTest, TexturePathsDoNotGrowOnEachRoundTrip)
{
    ScratchDir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    mkdir(dir.file("other").c_str(), 0755);
    // Covers a name beside the model, one reached through the parent directory and an absolute
    // one.
    const std::string model = std::string(kModelHead)
        + "MATERIAL {\n NAME: m\n TEXTURE {\n  NAME: t.png\n  ALPHA_OVERRIDE_IMAGE: ../masks/a.png\n"
          " }\n TEXTURE {\n  NAME: /textures/x.png\n }\n}\n";
    dir.write("sub/m.mdl", model);
    char here[4096];
    // The relative pass changes the working directory of the whole process, so the old one is kept
    // to return to.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    for (bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "relative paths" : "absolute paths");
        // An empty base makes the paths below relative to the scratch directory entered next.
        std::string base = relative ? std::string() : dir.path() + "/";
        if (relative) {
            ASSERT_EQ(chdir(dir.path().c_str()), 0);
        }
        KaModelData first;
        first.readFile((base + "sub/m.mdl").c_str(), false);
        ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
        const KaMDMaterial& m = *first.materials[0];
        // In memory the name is already joined to the model's directory. Writing it in this form
        // would add sub/ once more on the next read.
        EXPECT_EQ(Str(m.textures[0].name), base + "sub/t.png");
        // One copy stays in the model's directory and the other goes to a sibling, where names
        // relative to sub would no longer lead to the same files.
        for (const char* copy : {"sub/again.mdl", "other/moved.mdl"}) {
            SCOPED_TRACE(copy);
            first.writeFile((base + copy).c_str());
            ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
            KaModelData back;
            back.readFile((base + copy).c_str(), false);
            ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
            const KaMDMaterial& b = *back.materials[0];
            for (int i = 0; i < 2; ++i) {
                // Normalised because a moved copy may spell the same path differently:
                // other/../sub/t.png and sub/t.png name one file.
                EXPECT_EQ(std::filesystem::path(Str(b.textures[i].name)).lexically_normal(),
                    std::filesystem::path(Str(m.textures[i].name)).lexically_normal());
            }
            EXPECT_EQ(std::filesystem::path(Str(b.textures[0].alphaOverrideImage)).lexically_normal(),
                std::filesystem::path(Str(m.textures[0].alphaOverrideImage)).lexically_normal());
        }
        // In its own directory the file keeps the names as it had them.
        std::string again = ReadWholeFile(dir.file("sub/again.mdl"));
        EXPECT_NE(again.find("    NAME: t.png\n    ALPHA_OVERRIDE_IMAGE: ../masks/a.png\n"), std::string::npos)
            << again;
        EXPECT_NE(again.find("    NAME: /textures/x.png\n"), std::string::npos) << again;
        // Inside the loop, so each pass ends where it began and later tests do not inherit the
        // scratch directory.
        ASSERT_EQ(chdir(here), 0);
    }
}

// Infinity was written as "inf", which no reader takes back.
TEST_F(WriterTest, ValuesThatAreNotFiniteAreRefused)
{
    KaModelData data;
    ASSERT_TRUE(ReadModelText(data, "VERTICES {\n NAME: s\n COORDINATES: 1 2 3\n}\n"));
    // Put in after reading, straight into the record, so that the writer meets the value and not
    // the reader.
    data.vertices[0]->coordinates[0].y = std::numeric_limits<float>::infinity();
    std::string text = Written(data);
    std::vector<std::string> texts = MessageTexts();
    ASSERT_FALSE(texts.empty());
    // Newest comes first, so the last entry is the original cause.
    EXPECT_EQ(texts.back(), "The value inf cannot be written: it is not a finite number.");
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    ScratchDir dir;
    // Cleared so that the messages examined next come from writeFile alone.
    gMessageList.clear();
    data.writeFile(dir.file("bad.mdl").c_str());
    // The outermost message names the file, as a caller of writeFile would need.
    EXPECT_EQ(MessageTexts().front(), "Unable to write '" + dir.file("bad.mdl") + "'.");
}

TEST_F(WriterTest, NullNamesWriteNothingInsteadOfCrashing)
{
    KaModelData data;
    // Null where a name is expected in the text: the units here, then the body's name and the
    // geometry's body.
    data.lengthUnits = KtStr();
    data.addBody(KaMDBody());
    KaMDGeometry geometry;
    KaMDMaterialGroup group;
    group.polygons.indices.append(1);
    // The list starts with offset 0, so adding 1 makes {0, 1}: one element with one index. The
    // group then counts as having faces.
    group.polygons.offsets.append(1UL);
    geometry.addMaterialGroup(group);
    data.addGeometry(geometry);
    std::string text = Written(data);
    // The value and its separator are still written and just the name is missing, hence the space
    // at the end of the line.
    EXPECT_NE(text.find("  LENGTH: 1 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("BODY {\n  NAME: \n"), std::string::npos) << text;
    // MATERIAL_GROUP goes straight on to POLYGONS. A null material name gives no MATERIAL line,
    // whereas the null body name gives an empty BODY line.
    EXPECT_NE(text.find("GEOMETRY {\n  BODY: \n  MATERIAL_GROUP {\n    POLYGONS {\n"), std::string::npos) << text;
}

// An INCLUDE whose FILE_NAME ends in '{' once a NUL byte has cut its block
// short was written as a line that opens a block.
TEST_F(WriterTest, IncludeFileNamesThatCannotBeWrittenBackAreRefused)
{
    const std::string header = "Kor Graphic Model File\nv2.00\n";
    // The length 5 is given because the literal starts with a NUL, where a plain C string would
    // end. It counts the NUL, x, a newline, the closing brace and a newline. The second case has
    // two backslashes at the end of the FILE_NAME line.
    const std::string cases[] = {
        header + "INCLUDE {\n  FILE_NAME: part.md L {" + std::string("\0x\n}\n", 5),
        header + "INCLUDE {\n  FILE_NAME: part\\\\\n.mdl\n}\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        gMessageList.clear();
        KaModelData data;
        // A standard stream made from the whole string carries the NUL along. ReadBack passes
        // c_str(), whose text ends at the first NUL.
        std::istringstream in(text);
        data.read(in, KtStr("/"), false);
        std::vector<std::string> texts = MessageTexts();
        // The message may stand anywhere in the list, since the sections around it add their own.
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Invalid value for FILE_NAME."), texts.end())
            << testing::PrintToString(texts);
    }
    gMessageList.clear();
    KaModelData plain;
    // The same header and block with an ordinary name are accepted, so the refusals above are due
    // to the names.
    EXPECT_TRUE(ReadBack(plain, header + "INCLUDE {\n  FILE_NAME: part.mdl\n}\n"));
}

// A MATERIAL_GROUP read without MATERIAL was written with "MATERIAL: ",
// which names the material '' and does not read back.
TEST_F(WriterTest, MaterialGroupWithoutMaterialReadsBack)
{
    // The MATERIAL line is commented out, which leaves a group with faces and no material name.
    const std::string text = "Kor Graphic Model File\nv2.00\n"
                             "BODY {\n  NAME: wall\n  ID: 1\n  COORDINATE_SYSTEM {\n    TRANSLATION: 0 0 0\n"
                             "    ROTATION: 0 0 0 X Y Z\n  }\n  PARENT_NAME: GLOBAL\n}\n"
                             "VERTICES {\n  NAME: v\n  COORDINATES {\n    0 0 0\n    1 0 0\n    0 1 0\n  }\n}\n"
                             "GEOMETRY {\n  BODY: wall\n  VERTICES: v\n  MATERIAL_GROUP {\n"
                             "    # MATERIAL: plaster\n    POLYGONS {\n      1 2 3\n    }\n  }\n}\n";
    KaModelData original;
    ASSERT_TRUE(ReadBack(original, text)) << testing::PrintToString(MessageTexts());
    const std::string first = Written(original);
    // The colon matters: MATERIAL_GROUP is in the text but does not match this search.
    EXPECT_EQ(first.find("MATERIAL:"), std::string::npos) << first;
    KaModelData back;
    ASSERT_TRUE(ReadBack(back, first)) << testing::PrintToString(MessageTexts()) << first;
    ExpectSameModelData(original, back);
    EXPECT_EQ(Written(back), first);
}

// A name ending in '\' joined the next line to it when written.
TEST_F(WriterTest, NameEndingInABackslashReadsBack)
{
    // In the text the backslash is followed by a space, so it is not the last character of its
    // line and does not join the next line to it.
    const std::string text = "Kor Graphic Model File\nv2.00\n"
                             "MATERIAL {\n  NAME: hips\\ \n}\n";
    KaModelData original;
    ASSERT_TRUE(ReadBack(original, text)) << testing::PrintToString(MessageTexts());
    ASSERT_EQ(original.materials.count(), 1);
    // The blank after the backslash is dropped and the backslash itself belongs to the name.
    EXPECT_STREQ(original.materials[0]->name.c_str(), "hips\\");
    const std::string first = Written(original);
    KaModelData back;
    ASSERT_TRUE(ReadBack(back, first)) << testing::PrintToString(MessageTexts()) << first;
    ExpectSameModelData(original, back);
    // The writer has to keep the backslash away from the line end each time, not just for the
    // first text.
    EXPECT_EQ(Written(back), first);
}

// Names that would open a block where they are written are refused.
TEST_F(WriterTest, NamesThatWouldOpenABlockAreRefused)
{
    // Braces balance if those in the names are counted: three open and three close in the first
    // text, two and two in the second. The refusal is therefore due to the name and not to a
    // missing brace.
    const struct {
        const char* section;
        const char* newest;
    } cases[] = {
        {"MATERIAL {\n  NAME: ch{{\n}\n}\n}\n", "Invalid value for NAME in MATERIAL section."},
        {"BODY {\n  NAME: wall{\n}\n}\n", "Body name \"wall{\" has invalid characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        KaModelData data;
        EXPECT_FALSE(ReadBack(data, std::string("Kor Graphic Model File\nv2.00\n") + c.section));
        std::vector<std::string> texts = MessageTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.newest), texts.end()) << testing::PrintToString(texts);
    }
}

// A stream that accepts the first n characters and fails after them.
class FailingBuf : public std::streambuf {
public:
    // No buffer area is set up, so each character written goes through overflow and can be
    // counted.
    explicit FailingBuf(std::size_t n)
        : mLeft(n)
    {
    }

protected:
    int_type overflow(int_type c) override
    {
        // End-of-file tells the output stream that the character was not taken, and the stream
        // then goes into a failed state.
        if (mLeft == 0)
            return traits_type::eof();
        --mLeft;
        return c;
    }

private:
    std::size_t mLeft;
};

TEST_F(WriterTest, FailedStreamsGiveTheSectionsMessages)
{
    KaModelData data;
    data.readFile(ModelDataFixture("full.mdl").c_str(), false);
    ASSERT_FALSE(gMessageList.errorPending());
    // A complete text from a working stream, used as a map to find where each section's output
    // begins.
    std::string text = Written(data);
    // Each case lists the messages from the outermost section inward. A failure in a flex weight
    // passes through FLEX, EFFECTS and VERTICES.
    struct Case {
        const char* marker;
        std::vector<std::string> messages; // newest first
    } cases[] = {
        {"Kor", {"Unable to write file."}},
        {"    TRANSLATION: 0 2 0",
            {"Unable to write BODY section.", "Unable to write COORDINATE_SYSTEM section.", "Error writing file."}},
        {"  SHININESS", {"Unable to write MATERIAL section.", "Unable to write file."}},
        {"        0.25 2",
            {"Unable to write VERTICES section.", "Unable to write EFFECTS section.", "Unable to write FLEX effect.",
                "Unable to write file."}},
        {"      1/1 2/2 4/4",
            {"Unable to write GEOMETRY section.", "Unable to write MATERIAL_GROUP section.", "Unable to write file."}},
    };
    for (const Case& c : cases) {
        std::size_t at = text.find(c.marker);
        ASSERT_NE(at, std::string::npos) << c.marker;
        // The marker's offset equals the number of characters before it, so the first one refused
        // is the first of the marker.
        FailingBuf buf(at);
        std::ostream out(&buf);
        gMessageList.clear();
        // Writes the same data as before, so the output runs parallel to text up to the failure.
        data.write(out);
        std::vector<std::string> got = MessageTexts();
        ASSERT_GE(got.size(), c.messages.size()) << c.marker;
        // Older messages beyond the expected ones are cut off before comparing. The check above
        // makes sure there are enough.
        got.resize(c.messages.size());
        EXPECT_EQ(got, c.messages) << c.marker;
    }
}

TEST_F(WriterTest, FilesPlainAndCompressedWithTheCache)
{
    ScratchDir dir;
    KaModelData data;
    data.readFile(ModelDataFixture("full.mdl").c_str(), false);
    ASSERT_FALSE(gMessageList.errorPending());

    KaDefaultModelDataCache cache;
    KaSetModelDataCache(&cache);
    for (const char* name : {"plain.mdl", "packed.mdl.gz"}) {
        std::string path = dir.file(name);
        data.writeFile(path.c_str());
        ASSERT_FALSE(gMessageList.errorPending()) << name << testing::PrintToString(MessageTexts());
        // Writing a file also stores its data in the installed cache, under the path as it was
        // given.
        EXPECT_EQ(cache.entries.count(KtStr(path.c_str())), 1u) << name;
    }
    // Besides ending the cache's use before it goes out of scope, this makes the reads below parse
    // the files instead of being served the stored data.
    KaSetModelDataCache(nullptr);

    std::string unpacked;
    // Unpacking with the gzip tool checks the file independently of the reader, and its content
    // must be the very text that a plain stream gets.
    ASSERT_EQ(RunTool({"gzip", "-dc", dir.file("packed.mdl.gz")}, &unpacked), 0);
    EXPECT_EQ(unpacked, Written(data));
    for (const char* name : {"plain.mdl", "packed.mdl.gz"}) {
        KaModelData back;
        back.readFile(dir.file(name).c_str(), false);
        ASSERT_FALSE(gMessageList.errorPending()) << name << testing::PrintToString(MessageTexts());
        ExpectSameModelData(data, back);
    }

    // The directories do not exist, so opening fails before anything is written.
    std::string missing = dir.file("no/such/dir/model.mdl");
    data.writeFile(missing.c_str());
    ASSERT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(MessageTexts().front(), "Unable to open '" + missing + "'.");
}

TEST_F(WriterTest, BodyModelsWrittenAsVersionTwoReadBackTheSame)
{
    KaInstallModelDataFormat();
    ScratchDir dir;
    KaModel model;
    model.readFile(ModelDataFixture("full.mdl").c_str());
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
    std::string path = dir.file("again.mdl");
    // Goes from bodies back to version-2 text, the opposite direction to the reading done just
    // before.
    model.writeV2File(path.c_str());
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
    KaModel back;
    back.readFile(path.c_str());
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());

    // Rest transforms as matrices: a turn near a quarter about Y may come
    // back as other Euler angles of the same rotation.
    ASSERT_EQ(back.countBodies(), model.countBodies());
    for (int id = 1; id <= 21; ++id) {
        // A body must exist in both models or in neither. After this, a null check on one side is
        // enough for both.
        ASSERT_EQ(back.body(id) != nullptr, model.body(id) != nullptr) << id;
        if (!model.body(id))
            continue;
        KtCoordSystem a, b;
        model.body(id)->getTransform(a);
        back.body(id)->getTransform(b);
        // Compares the 16 matrix entries with a small absolute tolerance, since angles printed
        // with six digits do not give back identical floats.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(a.m[i], b.m[i], 1e-5f) << "body " << id << " element " << i;
    }
    KaModelData first, second;
    // Both models are turned into model data, so the remaining fields can be compared as written
    // text.
    KaModelToModelData(first, model, 1);
    KaModelToModelData(second, back, 1);
    // Coordinate systems are reset in both, because equal rotations may be written with different
    // angles. The matrices compared above have already covered them.
    for (KaModelData* data : {&first, &second})
        for (KaMDBody* body : data->bodies)
            body->coordinateSystem = KaMDCoordinateSystem();
    EXPECT_EQ(Written(second), Written(first));

    // Writing from a body model has to report an unopenable path with the same newest message as
    // writing model data does.
    std::string missing = dir.file("no/such/dir/model.mdl");
    model.writeV2File(missing.c_str());
    ASSERT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(MessageTexts().front(), "Unable to open '" + missing + "'.");
}

} // namespace
