/*
 * Checks how a material's attributes, overrides and textures end up in OpenGL state and which
 * colours they draw. A lit material is compiled into a display list and then applied, which also
 * makes it the current one; a flat colour goes out as the GL colour with lighting off. The
 * conversion tests build materials from body-model and model-data records and export them again.
 * The current material, the texture cache and the message list are shared by the whole process, so
 * the fixture resets them after each test.
 */
#include "bodydraw/drawable_material.h"

#include "graphics/texture.h"
#include "graphics/texture_cache.h"
#include "modeldata/model_data.h"
#include "tests/bodydraw/text_stream_helpers.h"
#include "tests/graphics/gl_test_helpers.h"
#include "tests/graphics/image_helpers.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
std::vector<float> materialParam(GLenum pname, int n)
{
    std::vector<float> v(4, -99.0f);
    glGetMaterialfv(GL_FRONT, pname, v.data());
    v.resize(n);
    return v;
}

// With both matrices at identity, -1 to 1 covers the whole viewport. The quad takes its colour
// from whatever material was applied last, so apply must come first.
void fillViewport()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
}

// Appends a clone straight to the attribute list, past the material's own methods. That allows two
// attributes of one index and leaves the cached transparent flag as it was.
template <class A> A* add(KagMaterial& m, const A& attr)
{
    auto* a = static_cast<A*>(attr.clone());
    m.attributes.append(a);
    return a;
}
} // namespace

class DrawableMaterialGL : public GLTest {
protected:
    void TearDown() override
    {
        // Ending a material switches off GL lighting, so it comes before the base class takes down
        // its own state. Messages are drained so that none carries over into the next test.
        KagMaterial::endCurrent();
        KgTexture::clearCache();
        TakeMessages();
        GLTest::TearDown();
    }
    // A 2 x 1 texture image, its first texel with the given alpha.
    std::string image(const char* name, int alpha)
    {
        // Depth 4 and a size of 2 x 1 call for eight values. The second texel is opaque, so the
        // alpha argument alone decides whether the texture counts as transparent.
        std::string header = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        return WriteNetpbm(dir, name, header, {9, 9, 9, uint16_t(alpha), 9, 9, 9, 255}, false);
    }
    KgTexture* texture(const char* name, int alpha)
    {
        // The file is written first and the texture then fetched through the shared cache. Users
        // of the pointer neither delete it nor keep it past clearCache in TearDown.
        return KgTexture::get(KgTextureKey(image(name, alpha).c_str()), KgTexture::k2d);
    }
    ScratchDir dir;
};

// With no attributes at all, the applied values equal GL's initial material state: ambient 0.2,
// diffuse 0.8, the rest black and a shininess of 0.
TEST_F(DrawableMaterialGL, DefaultsReadBack)
{
    KagMaterial m;
    EXPECT_TRUE(m.isValid());
    EXPECT_EQ(m.kind, Kag_ModelComponent::MATERIAL);
    m.compileLists();
    EXPECT_GT(m.displayList, 0);
    m.apply();
    EXPECT_EQ(gKagCurrentMaterial, &m);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(materialParam(GL_EMISSION, 4), (std::vector<float> {0, 0, 0, 1}));
    EXPECT_EQ(materialParam(GL_AMBIENT, 4), (std::vector<float> {0.2f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(materialParam(GL_DIFFUSE, 4), (std::vector<float> {0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(materialParam(GL_SPECULAR, 4), (std::vector<float> {0, 0, 0, 1}));
    EXPECT_EQ(materialParam(GL_SHININESS, 1), (std::vector<float> {0}));
    EXPECT_FALSE(m.transparent);
}

TEST_F(DrawableMaterialGL, AttributesReachTheList)
{
    struct Case {
        const char* what;
        // Shininess is clamped to 0..128, the range glMaterial accepts; a value outside it would
        // show up in the closing glGetError. Alpha goes into the diffuse colour because GL takes a
        // lit vertex's alpha from there. Blending blue halfway towards red gives (0.5, 0, 0.5).
        void (*build)(KagMaterial&);
        GLenum pname;
        std::vector<float> want;
    } cases[] = {
        {"later diffuse wins",
            [](KagMaterial& m) {
                add(m, KaMatDiffuseAttr(1, 0, 0));
                add(m, KaMatDiffuseAttr(0, 1, 0));
            },
            GL_DIFFUSE, {0, 1, 0, 1}},
        {"shininess above 128", [](KagMaterial& m) { add(m, KaMatShininessAttr(200)); }, GL_SHININESS, {128}},
        {"negative shininess", [](KagMaterial& m) { add(m, KaMatShininessAttr(-5)); }, GL_SHININESS, {0}},
        {"alpha in the diffuse colour", [](KagMaterial& m) { add(m, KaMatAlphaAttr(0.25f)); }, GL_DIFFUSE,
            {0.8f, 0.8f, 0.8f, 0.25f}},
        {"alpha override replaces the attribute",
            [](KagMaterial& m) {
                add(m, KaMatAlphaAttr(0.25f));
                m.setAlpha(0.5f);
            },
            GL_DIFFUSE, {0.8f, 0.8f, 0.8f, 0.5f}},
        {"blend towards a colour",
            [](KagMaterial& m) {
                add(m, KaMatDiffuseAttr(0, 0, 1));
                m.setColorBlend(1, 0, 0, 0.5f);
            },
            GL_DIFFUSE, {0.5f, 0, 0.5f, 1}},
        {"emission and specular keep alpha 1",
            [](KagMaterial& m) {
                add(m, KaMatSpecularAttr(0.5f, 0.5f, 0.5f));
                add(m, KaMatAlphaAttr(0.1f));
            },
            GL_SPECULAR, {0.5f, 0.5f, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        KagMaterial m;
        c.build(m);
        m.compileLists();
        m.apply();
        std::vector<float> got = materialParam(c.pname, int(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.what << " value " << i;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An override settles the question first: below 1 is transparent, 1 or more is opaque, even with a
// transparent texture or an alpha attribute of 0.2. Without one, an alpha attribute below 1 or a
// transparent texture with textures enabled makes the material transparent.
TEST_F(DrawableMaterialGL, TransparencyRule)
{
    KgTexture* clear = texture("clear.pam", 100);
    KgTexture* solid = texture("solid.pam", 255);
    ASSERT_NE(clear, nullptr);
    ASSERT_NE(solid, nullptr);
    ASSERT_TRUE(clear->hasTransparency());
    ASSERT_FALSE(solid->hasTransparency());
    struct Case {
        const char* what;
        float override; // NAN for none
        KgTexture* tex;
        bool texturesOn;
        float alphaAttr; // NAN for none
        bool transparent;
    } cases[] = {
        {"nothing", NAN, nullptr, true, NAN, false},
        {"override 1 beats a transparent texture", 1.0f, clear, true, NAN, false},
        {"override above 1", 3.0f, clear, true, 0.2f, false},
        {"override 0.5", 0.5f, solid, true, NAN, true},
        {"override 0.5 beats alpha 1", 0.5f, nullptr, true, 1.0f, true},
        {"alpha attribute 0.3", NAN, nullptr, true, 0.3f, true},
        {"alpha attribute 1", NAN, nullptr, true, 1.0f, false},
        {"transparent texture", NAN, clear, true, NAN, true},
        {"transparent texture switched off", NAN, clear, false, NAN, false},
        {"opaque texture", NAN, solid, true, NAN, false},
    };
    for (const Case& c : cases) {
        KagMaterial m;
        if (!std::isnan(c.alphaAttr))
            add(m, KaMatAlphaAttr(c.alphaAttr));
        m.texturesEnabled = c.texturesOn;
        if (c.tex)
            m.addTexture(c.tex);
        if (!std::isnan(c.override))
            m.setAlpha(c.override);
        // Recomputed by hand, since add and texturesEnabled change the inputs without refreshing
        // the cached flag.
        m.transparent = m.computeTransparency();
        EXPECT_EQ(m.transparent, c.transparent) << c.what;
    }

    KagMaterial m;
    m.addTexture(clear);
    EXPECT_TRUE(m.transparent);
    m.removeTexture(clear);
    EXPECT_FALSE(m.transparentTexture);
    EXPECT_TRUE(m.transparent); // the cached flag waits for the next recompute
    m.addTexture(clear);
    m.clearTextures();
    EXPECT_FALSE(m.transparent);
}

// The setters report whether anything changed, so repeating a value returns false. A blend factor
// of 0 means no blend: setting it returns false when none is active and true when it ends one.
TEST_F(DrawableMaterialGL, OverrideChanges)
{
    KagMaterial m;
    EXPECT_FALSE(m.clearAlpha());
    EXPECT_TRUE(m.setAlpha(0.5f));
    EXPECT_TRUE(m.transparent);
    EXPECT_FALSE(m.setAlpha(0.5f));
    EXPECT_TRUE(m.clearAlpha());
    EXPECT_FALSE(m.transparent);
    EXPECT_FALSE(m.setColorBlend(1, 1, 1, 0));
    EXPECT_TRUE(m.setColorBlend(1, 1, 1, 0.5f));
    EXPECT_FALSE(m.setColorBlend(1, 1, 1, 0.5f));
    EXPECT_TRUE(m.setColorBlend(0, 1, 1, 0.5f));
    EXPECT_TRUE(m.setColorBlend(0, 1, 1, 0));

    // setAttribute updates the first of an index or appends, and leaves the
    // cached transparent flag alone.
    m.addDiffuseAttr();
    m.addDiffuseAttr();
    m.setAttribute(KaMatDiffuseAttr(0.5f, 0, 0));
    EXPECT_EQ(static_cast<Ka_MatRGBAttr*>(m.findAttribute(Ka_MatAttr::DIFFUSE))->r, 0.5f);
    EXPECT_EQ(m.attributes.count(), 2);
    m.setAttribute(KaMatAlphaAttr(0.2f));
    EXPECT_EQ(m.attributes.count(), 3);
    EXPECT_FALSE(m.transparent);
    EXPECT_TRUE(m.computeTransparency());
    m.clearAttributes();
    EXPECT_EQ(m.attributes.count(), 0);
}

TEST_F(DrawableMaterialGL, LitAndFlatPixels)
{
    KagMaterial lit;
    // Emission alone colours the lit quad: with ambient and diffuse at black, no light can add to
    // the green.
    add(lit, KaMatEmissionAttr(0, 1, 0));
    add(lit, KaMatAmbientAttr(0, 0, 0));
    add(lit, KaMatDiffuseAttr(0, 0, 0));
    lit.compileLists();
    lit.apply();
    fillViewport();
    // Shifting by 8 drops the lowest byte and leaves 0xRRGGBB. The flat colour below is packed the
    // other way round, so its 0x0000ff reads back as 0xff0000.
    EXPECT_EQ(readBack(320, 240, 1, 1)[0] >> 8, 0x00ff00u);

    KagMaterial flat;
    flat.flatColor.set(0x0000ff); // red in the lowest byte
    flat.compileLists();
    flat.apply();
    EXPECT_EQ(gKagCurrentMaterial, nullptr); // the lit one was ended
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    fillViewport();
    EXPECT_EQ(readBack(320, 240, 1, 1)[0] >> 8, 0xff0000u);
}

// The override is scaled by 255, rounded and cut to its low eight bits instead of being clamped.
// 1.5 gives 382.5, rounded to 383, and 383 - 256 = 127; -0.5 gives -127.5, rounded to -127, which
// wraps to 129.
TEST_F(DrawableMaterialGL, FlatColourAlpha)
{
    struct Case {
        float override; // NAN for none
        int alphaByte;
    } cases[] = {{NAN, 255}, {0.5f, 128}, {1.0f, 255}, {0.0f, 0}, {1.5f, 127}, {-0.5f, 129}, {100.0f, 156}};
    for (const Case& c : cases) {
        KagMaterial m;
        m.flatColor.set(0x204060);
        if (!std::isnan(c.override))
            m.setAlpha(c.override);
        m.apply();
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(int(std::lround(colour[3] * 255)), c.alphaByte) << c.override;
        EXPECT_EQ(int(std::lround(colour[0] * 255)), 0x60) << c.override;
    }
    // The alpha argument wraps as well: 256 has a low byte of 0. The 0xff in the top byte of the
    // colour does not reach the alpha.
    KagSetFlatColor(0xff0000ffu, 256);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[3], 0.0f);
    EXPECT_EQ(colour[0], 1.0f);
}

// C++ leaves the conversion of an out-of-range float to an integer undefined, so the extreme rows
// fix an answer for huge, infinite and NaN input. At the first step, 0.0019 scales to 0.48 and
// rounds to 0, while 0.002 scales to 0.51 and rounds to 1.
TEST(DrawableMaterialAlpha, AlphaByteStaysDefined)
{
    struct {
        float alpha;
        unsigned byte;
    } cases[] = {{0.5f, 128}, {1.0f, 255}, {2.0f, 254}, {-1.0f, 2}, {1e30f, 0}, {-1e30f, 0}, {INFINITY, 255},
        {-INFINITY, 0}, {NAN, 0}, {3.4e38f, 255}, {0.0019f, 0}, {0.002f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(KagAlphaByte(c.alpha), c.byte) << c.alpha;
}

TEST_F(DrawableMaterialGL, CurrentMaterialLifetime)
{
    glEnable(GL_LIGHTING);
    KagMaterial::endCurrent(); // nothing current: GL untouched
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));

    auto* m = new KagMaterial;
    m->compileLists();
    m->apply();
    ASSERT_EQ(gKagCurrentMaterial, m);
    // Deleting the current material must end it; otherwise gKagCurrentMaterial would point at
    // freed memory, which the next endCurrent would use.
    delete m;
    EXPECT_EQ(gKagCurrentMaterial, nullptr);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(DrawableMaterialGL, TexturesFromTheBodyModel)
{
    KaMaterial src;
    src.id = 3;
    src.name = "skin";
    src.addDiffuse();
    KaTexture good;
    good.fileName = image("good.pam", 255).c_str();
    good.unit = 2;
    KaTexture missing;
    missing.fileName = dir.file("missing.png").c_str();
    src.textures.append(good);
    src.textures.append(missing);

    // A texture that cannot be read is left out with a message, and the material is still built
    // with the other one.
    KagMaterial m(src);
    std::vector<std::string> messages = TakeMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.back(), "Could not read texture.");
    EXPECT_EQ(m.id(), 3);
    EXPECT_EQ(m.name, "skin");
    ASSERT_EQ(m.textures.count(), 1);
    EXPECT_EQ(m.textures[0]->unit(), 2);
    EXPECT_EQ(m.textures[0]->name(), good.fileName);
    EXPECT_NE(m.findAttribute(Ka_MatAttr::DIFFUSE), nullptr);

    m.compileLists();
    EXPECT_EQ(m.textures[0]->unit(), 0); // units follow the list order
    EXPECT_TRUE(m.textures[0]->isLoaded());
    m.apply();
    EXPECT_EQ(KgTexture::boundTexture(0), m.textures[0]);
    // This flag takes effect at the next apply, without compiling again, and with it off nothing
    // stays bound on unit 0.
    m.texturesEnabled = false;
    m.apply();
    EXPECT_EQ(KgTexture::boundTexture(0), nullptr);
    m.texturesEnabled = true;
    // The copy gets a display list of its own but shares the cached texture.
    KagMaterial copy(m);
    EXPECT_GT(copy.displayList, 0);
    EXPECT_NE(copy.displayList, m.displayList);
    ASSERT_EQ(copy.textures.count(), 1);
    EXPECT_EQ(copy.textures[0], m.textures[0]);

    KaMaterial back;
    m.toKaMaterial(back);
    EXPECT_EQ(back.id, 3);
    EXPECT_EQ(back.name, "skin");
    EXPECT_EQ(back.attributes.count(), 1);
    ASSERT_EQ(back.textures.count(), 1);
    EXPECT_EQ(back.textures[0].fileName, good.fileName);
    EXPECT_TRUE(back.textures[0].alphaOverrideImage.isNull());
    EXPECT_EQ(back.textures[0].type, int(KgTexture::k2d));
}

TEST_F(DrawableMaterialGL, ModelDataRecords)
{
    KaMDMaterial record;
    record.name = "paint";
    record.ambient.set(KtPoint(0.2f, 0.7f, 0.5f));
    record.diffuse.set(KtPoint(0.1f, 0.2f, 0.3f));
    // Above GL's limit on purpose: the attribute and the export keep 300, while GL receives 128.
    record.shininess.set(300);
    record.alpha.set(0.4f);
    KaMDTexture tex;
    tex.name = image("t.pam", 255).c_str();
    tex.unit = 1;
    record.textures.append(tex);
    KaMDTexture gone;
    gone.name = dir.file("gone.png").c_str();
    record.textures.append(gone);

    KagMaterial m(record, 7);
    EXPECT_EQ(TakeMessages().back(), "Could not read texture.");
    EXPECT_EQ(m.id(), 7);
    EXPECT_EQ(m.name, "paint");
    // Ambient, diffuse, shininess and alpha were set; a field left null in the record makes no
    // attribute, and a missing attribute exports as null again.
    EXPECT_EQ(m.attributes.count(), 4);
    EXPECT_EQ(m.findAttribute(Ka_MatAttr::EMISSION), nullptr);
    EXPECT_TRUE(m.transparent); // alpha 0.4
    ASSERT_EQ(m.textures.count(), 1);
    m.compileLists();
    m.apply();
    EXPECT_EQ(materialParam(GL_AMBIENT, 4), (std::vector<float> {0.2f, 0.7f, 0.5f, 1}));
    EXPECT_EQ(materialParam(GL_DIFFUSE, 4), (std::vector<float> {0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(materialParam(GL_SHININESS, 1), (std::vector<float> {128}));

    KaMDMaterial back;
    m.setAlpha(1.0f); // overrides are not exported
    m.toModelData(back);
    EXPECT_EQ(back.name, "paint");
    EXPECT_TRUE(back.emission.isNull());
    EXPECT_EQ(back.ambient.value(), KtPoint(0.2f, 0.7f, 0.5f));
    EXPECT_EQ(back.shininess.value(), 300.0f);
    EXPECT_EQ(back.alpha.value(), 0.4f);
    ASSERT_EQ(back.textures.count(), 1);
    EXPECT_EQ(back.textures[0].name, tex.name);
    EXPECT_EQ(back.textures[0].unit, 0);
    EXPECT_TRUE(back.textures[0].alphaOverrideImage.isNull());

    // Each ambient channel goes to the far end: 0.2 becomes 1, while 0.7 and 0.5 become 0. The
    // caller owns the returned material and deletes it.
    KagMaterial* contrast = KagMaterial::makeContrasting(m, 9, KtStr("paint_contrast"));
    EXPECT_EQ(contrast->id(), 9);
    EXPECT_EQ(contrast->name, "paint_contrast");
    auto* ambient = dynamic_cast<const Ka_MatRGBAttr*>(contrast->findAttribute(Ka_MatAttr::AMBIENT));
    ASSERT_NE(ambient, nullptr);
    EXPECT_EQ(ambient->r, 1.0f);
    EXPECT_EQ(ambient->g, 0.0f);
    EXPECT_EQ(ambient->b, 0.0f);
    EXPECT_EQ(contrast->textures.count(), 1);
    delete contrast;
}
