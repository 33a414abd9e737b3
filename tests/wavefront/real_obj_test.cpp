#include "wavefront/obj_model.h"

#include "tests/wavefront/skin_helpers.h"
#include "tests/wavefront/wavefront_helpers.h"
#include "wavefront/material_library.h"
#include "wavefront/skin_import.h"

namespace {

using Texts = std::vector<std::string>;

class RealObjTest : public WavefrontTest { };

const std::string kObj = WavefrontFixture("blender_textured.obj");
const std::string kMtl = WavefrontFixture("blender_textured.mtl");

// What a shell pipeline over a fixture prints, one entry a line.
Texts ToolLines(const std::string& script, const std::string& path)
{
    std::string out;
    RunTool({"sh", "-c", script, path}, &out);
    return Lines(out);
}

std::vector<int> AttributeKinds(const KaMaterial& material)
{
    std::vector<int> kinds;
    for (const Ka_MatAttr* a : KtListRange<Ka_MatAttr*>(material.attributes))
        kinds.push_back(a->kind());
    return kinds;
}

// Blender's exporter writes maps, with options, in place of "Kd" and "d".
TEST_F(RealObjTest, BlenderTexturedLibraryKeepsMapsAndAlpha)
{
    KaWFMaterialLibrary library;
    library.readFile(kMtl.c_str());
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    ASSERT_EQ(library.materials.count(), int(ToolLines("grep '^newmtl ' \"$0\"", kMtl).size()));

    // "Kd 0.200000 0.600000 0.400000", "d 0.250000", "Ns 360.000000", no map.
    const KaWFMaterial* glass = library.findMaterial("Glass");
    ASSERT_TRUE(glass);
    EXPECT_FLOAT_EQ(glass->diffuse.value().g, 0.6f);
    EXPECT_FLOAT_EQ(glass->specular.value().r, 0.5f);
    EXPECT_FLOAT_EQ(glass->ambient.value().b, 1.0f);
    EXPECT_FLOAT_EQ(glass->alpha.value(), 0.25f);
    EXPECT_FLOAT_EQ(glass->shininess.value(), 360.0f);
    EXPECT_TRUE(glass->textureMap.isNull());
    EXPECT_TRUE(glass->alphaMap.isNull());

    // No "Kd" nor "d": "map_Kd textures/wood.png", "map_d
    // textures/wood_alpha.png", and a "map_Bump -bm 0.500000 ..." the
    // reader passes over.
    const KaWFMaterial* wood = library.findMaterial("Painted_Wood");
    ASSERT_TRUE(wood);
    EXPECT_TRUE(wood->diffuse.isNull());
    EXPECT_TRUE(wood->alpha.isNull());
    EXPECT_FLOAT_EQ(wood->shininess.value(), 562.5f);
    EXPECT_EQ(Texts {wood->textureMap.c_str()}, ToolLines("sed -n 's/^map_Kd //p' \"$0\"", kMtl));
    EXPECT_EQ(Texts {wood->alphaMap.c_str()}, ToolLines("sed -n 's/^map_d //p' \"$0\"", kMtl));
    EXPECT_TRUE(wood->reflectionMap.isNull());
}

// Faces take the material of the "usemtl" above them.
TEST_F(RealObjTest, BlenderTexturedCubeReadsWithItsMaterialRuns)
{
    KaWFModel model;
    model.readFile(kObj.c_str(), false);
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(model.vertices.size(), ToolLines("grep '^v ' \"$0\"", kObj).size());
    EXPECT_EQ(model.textureVertices.size(), ToolLines("grep '^vt ' \"$0\"", kObj).size());
    EXPECT_EQ(model.normals.size(), ToolLines("grep '^vn ' \"$0\"", kObj).size());
    EXPECT_EQ(std::string(model.mtllibName.c_str()), "blender_textured.mtl");
    Texts materials;
    for (const KaWFElement* e : model.elements) {
        materials.push_back(e->material.c_str());
        EXPECT_EQ(e->count, 4);
        EXPECT_EQ(e->textureIndices.count(), 4);
        EXPECT_EQ(e->normalIndices.count(), 4);
    }
    EXPECT_EQ(materials, ToolLines("awk '/^usemtl /{m = $2} /^f /{print m}' \"$0\"", kObj));
    EXPECT_EQ(model.materialNames.count(), 2);
}

// Imported as a skin, the maps are found beside the library and the
// transparent material keeps its alpha.
TEST_F(RealObjTest, BlenderTexturedSkinImportResolvesMapsBesideTheLibrary)
{
    KaModel model;
    model.addReferenceBody();
    KaSkinFileParams skin;
    skin.path = kObj.c_str();
    KtPath library;
    KaImportSkin(model, skin, &library, true, false, false);
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(std::string(library.path.c_str()), kMtl);
    EXPECT_EQ(PolygonCount(model, "stray_element_body"), 6);
    EXPECT_EQ(MaterialNames(model), (Texts {"Painted_Wood", "Glass"}));

    // The attributes in slot order: ambient, diffuse, specular, shininess,
    // alpha; each only where the file gives it.
    const KaMaterial& wood = *model.findMaterial("Painted_Wood");
    EXPECT_EQ(AttributeKinds(wood), (std::vector<int> {2, 4, 5}));
    ASSERT_EQ(wood.textures.count(), 1);
    EXPECT_EQ(wood.textures[0].type, KaTexture::DECAL_2D);
    EXPECT_EQ(std::string(wood.textures[0].fileName.c_str()), WavefrontFixture("textures/wood.png"));
    EXPECT_EQ(std::string(wood.textures[0].alphaOverrideImage.c_str()), WavefrontFixture("textures/wood_alpha.png"));

    const KaMaterial& glass = *model.findMaterial("Glass");
    EXPECT_EQ(AttributeKinds(glass), (std::vector<int> {2, 3, 4, 5, 7}));
    for (const Ka_MatAttr* a : KtListRange<Ka_MatAttr*>(glass.attributes))
        if (const auto* alpha = dynamic_cast<const KaMatAlphaAttr*>(a)) {
            EXPECT_FLOAT_EQ(alpha->value, 0.25f);
        }
    EXPECT_EQ(glass.textures.count(), 0);
}

} // namespace
