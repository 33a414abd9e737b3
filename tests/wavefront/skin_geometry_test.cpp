/*
 * Checks how parsed OBJ faces, B-spline surfaces and MTL materials become model data and bodies.
 * The fixture's convert() parses text into obj and hands over to run(), which feeds elements and
 * then surfaces through one builder for "hips" into data. Tests then look at the first geometry's
 * groups, the stored positions and the program-wide message list, which holds the newest message
 * first. Tests that must change the parsed model before conversion call ReadObjText and run()
 * themselves. The last tests go past the builder to the material conversion and to
 * KaWavefrontToBodies.
 */
#include "wavefront/skin_geometry.h"

#include "modeldata/model_data.h"
#include "tests/wavefront/skin_helpers.h"
#include "tests/wavefront/wavefront_helpers.h"
#include "wavefront/skin_materials.h"

namespace {

using Messages = std::vector<std::string>;

class SkinGeometryTest : public WavefrontTest {
protected:
    void SetUp() override
    {
        WavefrontTest::SetUp();
        // This list is program-wide and the base fixture clears only the messages, so names noted
        // by an earlier test would still be here.
        gMissingMaterialNames.clear();
        AddSkeleton(model);
    }

    // The faces of an OBJ text into the hips of the model data.
    void convert(const std::string& text, bool removeDuplicates, bool report)
    {
        // A failed ASSERT returns from convert() only: run() is skipped, but the calling test goes
        // on with empty data.
        ASSERT_TRUE(ReadObjText(obj, text)) << testing::PrintToString(MessageTexts());
        run(removeDuplicates, report);
    }
    void run(bool removeDuplicates, bool report)
    {
        KaWFGeometryBuilder builder(KtStr("hips"), data);
        KtCoordSystem identity;
        identity.setDiagonal(1.0f);
        // The 1.0f is the length scale; BuilderContinuesAnExistingGeometry passes 2.0f here and
        // gets doubled positions.
        const KaWFElementTarget target {&builder, false, 1.0f, &identity};
        for (const KaWFElement* e : obj.elements)
            KaAddWFFace(model, target, obj, *e, removeDuplicates, report);
        for (const KaWFBSplineSurface* s : obj.bsplineSurfaces)
            KaAddWFSurface(model, target, obj, *s);
        // With no content there is no commit, so data stays as it was and positions() can still be
        // 0 afterwards.
        if (builder.hasContent())
            builder.commit();
    }
    const KaMDMaterialGroup* group() const
    {
        if (data.geometries.count() == 0)
            return nullptr;
        // The return inside the loop picks the first group; an empty list falls through to
        // nullptr.
        for (const KaMDMaterialGroup* g : KtListRange<KaMDMaterialGroup*>(data.geometries[0]->materialGroups))
            return g;
        return nullptr;
    }
    int positions() const { return data.vertices.count() ? data.vertices[0]->coordinates.count() : 0; }

    KaModel model;
    KaModelData data;
    KaWFModel obj;
};

// Vertices 3 and 4 have different indices but the same position, so a face using both has a
// duplicate that index comparison alone would miss.
const std::string kQuad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 1 1 0\n";

TEST_F(SkinGeometryTest, DuplicatePositionsAndDegenerateFaces)
{
    convert(kQuad + "f 1 2 3 4\nf 1 2 1\nf 3 4 3\n", true, true);
    // Newest first means the last face leads, and within a face the degenerate notice stands above
    // the duplicate notice that preceded it. "3 4 3" has one distinct position and "1 2 1" has
    // two, both too few for a polygon, while "1 2 3 4" keeps three and survives.
    EXPECT_EQ(MessageTexts(),
        (Messages {"Degenerate polygon removed.",
            "Duplicate vertex position of 1,1,0 removed from polygon.  Offending OBJ (f)ace element has "
            "these vertex indices: 3 4 3 \n",
            "Degenerate polygon removed.",
            "Duplicate vertex position of 0,0,0 removed from polygon.  Offending OBJ (f)ace element has "
            "these vertex indices: 1 2 1 \n",
            "Duplicate vertex position of 1,1,0 removed from polygon.  Offending OBJ (f)ace element has "
            "these vertex indices: 1 2 3 4 \n"}));
    ASSERT_NE(group(), nullptr);
    EXPECT_EQ(group()->polygons.elementCount(), 1);
    // Stored indices count from 1, as in the OBJ text.
    EXPECT_EQ(Indices(group()->polygons.indices), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(std::string(group()->materialName.c_str()), "default_material");
}

TEST_F(SkinGeometryTest, WithoutRemovalFacesKeepEveryVertex)
{
    ASSERT_TRUE(ReadObjText(obj, kQuad + "vt 0 0\nf 1 2 3 4\nf 1 2\nf 1/1 2/1 3/1\nf 4/1 2/1 1/1\n"));
    // A texture index past the texture vertices (which only a model built
    // by a caller holds) makes a plain polygon.
    obj.elements[2]->textureIndices[2] = 2;
    run(false, false);
    EXPECT_FALSE(gMessageList.hasMessages());
    EXPECT_EQ(group()->polygons.elementCount(), 2);
    // 4 indices from the quad and 3 from the face whose texture index was spoilt. The two-vertex
    // face adds nothing and gives no message, even with removal off.
    EXPECT_EQ(group()->polygons.indices.count(), 7);
    ASSERT_EQ(group()->texturedPolygons.elementCount(), 1);
    // Vertices 3 and 4 coincide, yet both stay as separate positions when removal is off.
    EXPECT_EQ(positions(), 4);
    EXPECT_EQ(data.geometries[0]->textureCoordinates.count(), 1);
}

// A 4 by 4 grid of control points with x running fastest: i = 6 gives "v 2 1 0". The i % 3 term
// keeps the points out of one plane.
std::string Vertices16()
{
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += "v " + std::to_string(i % 4) + " " + std::to_string(i / 4) + " " + std::to_string(i % 3) + "\n";
    return text;
}

TEST_F(SkinGeometryTest, SurfacesBecome441PositionsAnd800Triangles)
{
    convert(Vertices16()
            + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
              "parm u 0 0 0 0 1 1 1 1\nparm v 0 0 0 0 1 1 1 1\nend\n",
        true, false);
    // 441 is 21 * 21 samples, and 800 is 20 * 20 cells of two triangles each.
    EXPECT_EQ(positions(), 441);
    EXPECT_EQ(group()->polygons.elementCount(), 800);
    // The corners of a clamped patch are its corner control points.
    const KtDArray<KtPoint>& p = data.vertices[0]->coordinates;
    EXPECT_TRUE(KtPointsNearlyEqual(p[0], KtPoint(0, 0, 0)));
}

// Equal knots once sampled into 441 positions that were all NaN.
TEST_F(SkinGeometryTest, KnotsThatCannotBeSampledAreRefused)
{
    ASSERT_TRUE(ReadObjText(obj,
        Vertices16()
            + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
              "parm u 0 0 0 0 1 1 1 1\nparm v 0 0 0 0 1 1 1 1\nend\n"));
    // A model built by a caller is not checked by the reader.
    const struct {
        std::vector<float> u;
        Messages messages;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0},
            {"The u knots of the B-spline surface give an empty parameter range; it cannot be sampled."}},
        {{0, 0, 0, 0, 1, 1, 1, 0}, {"The u knots of the B-spline surface decrease; it cannot be sampled."}},
    };
    // Each case overwrites all eight knots of the same surface, so nothing carries over from the
    // case before. The first leaves a range from 0 to 0; the second falls from 1 to 0 at the last
    // knot. Both must stop before any position reaches data.
    for (const auto& c : cases) {
        gMessageList.clear();
        KtDArray<float>& knots = obj.bsplineSurfaces[0]->uKnots;
        for (int i = 0; i < 8; ++i)
            knots[i] = c.u[size_t(i)];
        run(true, false);
        EXPECT_EQ(MessageTexts(), c.messages);
        EXPECT_EQ(positions(), 0);
    }
}

TEST_F(SkinGeometryTest, BuilderContinuesAnExistingGeometry)
{
    convert(kQuad + "vt 0.5 0.5\nf 1/1 2/1 3/1\n", false, false);
    KaWFModel more;
    ASSERT_TRUE(ReadObjText(more, "v 5 5 5\nv 6 5 5\nv 6 6 5\nvt 0.5 0.5\nf 1/1 2/1 3/1\n"));
    // A second builder for the same name and data has to extend the "hips" geometry that convert()
    // committed, not replace it.
    KaWFGeometryBuilder builder(KtStr("hips"), data);
    KtCoordSystem identity;
    identity.setDiagonal(1.0f);
    const KaWFElementTarget target {&builder, false, 2.0f, &identity};
    KaAddWFFace(model, target, more, *more.elements[0], true, false);
    builder.commit();
    // New positions come after the three there; equal coordinates are
    // shared.
    EXPECT_EQ(positions(), 6);
    EXPECT_EQ(data.geometries[0]->textureCoordinates.count(), 1);
    // Entries 0 to 2 belong to the first triangle, so entry 3 is the first corner of the new one.
    // It was vertex 1 in its own OBJ and becomes position 4 after the three already stored.
    EXPECT_EQ(group()->texturedPolygons.indices[3].vertexIndex, 4);
    EXPECT_EQ(group()->texturedPolygons.indices[3].textureCoordinateIndex, 1);
    // The scale of 2 takes (5, 5, 5) to (10, 10, 10).
    EXPECT_TRUE(KtPointsNearlyEqual(data.vertices[0]->coordinates[3], KtPoint(10, 10, 10)));
}

TEST_F(SkinGeometryTest, MaterialsOfTheLibrary)
{
    KaWFMaterial wf;
    wf.name = "glass";
    wf.diffuse = KtFColor(0.8f, 0.8f, 0.8f);
    wf.shininess = 50.0f;
    KaMaterial m;
    KaWFMaterialToMaterial(m, wf, 4, KtStr());
    EXPECT_EQ(m.id, 4);
    std::vector<int> kinds;
    for (const Ka_MatAttr* a : KtListRange<Ka_MatAttr*>(m.attributes))
        kinds.push_back(a->index);
    // Values the MTL material leaves unset produce no attribute, so just the two assigned above
    // appear.
    EXPECT_EQ(kinds, (std::vector<int> {Ka_MatAttr::DIFFUSE, Ka_MatAttr::SHININESS}));
    EXPECT_EQ(m.textures.count(), 0);
    wf.textureMap = "wood.png";
    wf.reflectionMap = "chrome.rgb";
    KaMaterial both;
    KaWFMaterialToMaterial(both, wf, 5, KtStr("/lib"));
    EXPECT_EQ(MessageTexts(),
        (Messages {"Material 'glass' contains both a texture map and a reflection map.  The "
                   "reflection map will be ignored."}));
    ASSERT_EQ(both.textures.count(), 1);
    EXPECT_EQ(both.textures[0].type, int(KaTexture::DECAL_2D));
    EXPECT_EQ(std::string(both.textures[0].fileName.c_str()), "/lib/wood.png");
    // With the texture map gone, the reflection map is no longer ignored and becomes the
    // environment texture.
    wf.textureMap.release();
    KaMaterial reflection;
    KaWFMaterialToMaterial(reflection, wf, 6, KtStr());
    EXPECT_EQ(reflection.textures[0].type, int(KaTexture::ENV_2D));
}

TEST_F(SkinGeometryTest, SkinsThatNameNoMaterial)
{
    ASSERT_TRUE(ReadObjText(obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\ng hips\nf 1 2 3\n"));
    ASSERT_TRUE(ReadMtlText(obj.materialLibrary, "newmtl unused\n"));
    KaWavefrontToBodies(model, data, obj, KtStr(), "", "", 1.0f, "", "", false, true, false, false);
    EXPECT_EQ(MessageTexts(),
        (Messages {"Skin file does not specify any materials to be used.\nDefault material "
                   "'default_material' created for use with all elements."}));
    // The library's "unused" is not copied into the model, because no element refers to it.
    EXPECT_EQ(MaterialNames(model), (std::vector<std::string> {"default_material"}));
    EXPECT_EQ(model.findBody("stray_element_body"), nullptr);
}

TEST_F(SkinGeometryTest, TwentyOneGroupNamesAtMost)
{
    // 21 names run from n0 to n20, and the mark appears at exactly 21 as well as beyond it. The
    // element count in the message still covers the groups whose names were cut off.
    for (int groups : {21, 25}) {
        gMessageList.clear();
        KaModel m;
        AddSkeleton(m);
        KaModelData d;
        KaWFModel o;
        std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
        for (int i = 0; i < groups; ++i)
            text += "g n" + std::to_string(i) + "\nf 1 2 3\n";
        ASSERT_TRUE(ReadObjText(o, text));
        KaWavefrontToBodies(m, d, o, KtStr(), "", "", 1.0f, "", "", false, true, false, false);
        const std::string top = MessageTexts()[0];
        EXPECT_NE(top.find("n20 [TRUNCATED] to body"), std::string::npos) << top;
        EXPECT_EQ(top.find("n21"), std::string::npos);
        // rfind with position 0 can match at the start only, so this is a prefix test.
        EXPECT_EQ(top.rfind("Added " + std::to_string(groups) + " elements from group(s) n0, n1,", 0), 0u) << top;
    }
}

} // namespace
