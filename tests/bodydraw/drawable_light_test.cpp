/*
 * Checks how lights and the lighting model reach OpenGL state and how they pass through their text
 * blocks. The GL tests fill an object with attributes, apply it and read the result back from the
 * context, so they derive from GLTest. The block tests need no context: they write an object to a
 * scratch stream, compare the text and parse it again from just behind its leading letter.
 * Messages and GL light ids sit in process-wide lists, which the tests clear around their checks.
 */
#include "bodydraw/drawable_light.h"

#include "tests/bodydraw/text_stream_helpers.h"
#include "tests/graphics/gl_test_helpers.h"
#include "toolkit/message_list.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Reads into four slots, the most that a glGetLightfv parameter fills, and then keeps the first n.
// A slot GL leaves alone shows as -99 rather than as a plausible 0.
std::vector<float> lightParam(GLenum light, GLenum pname, int n)
{
    std::vector<float> v(4, -99.0f);
    glGetLightfv(light, pname, v.data());
    v.resize(n);
    return v;
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed write is recorded and
// the text is returned all the same.
template <class T> std::string written(const T& block)
{
    FilePtr f = openScratch();
    EXPECT_TRUE(block.writeBlock(f.get()));
    return readAll(f.get());
}

// A block of text, whether it reads, how many attributes it leaves and the
// message on top.
struct BlockCase {
    const char* what;
    std::string text;
    bool ok;
    size_t attributes;
    const char* message;
};

template <class T> void expectBlocks(const std::vector<BlockCase>& cases)
{
    for (const BlockCase& c : cases) {
        // Without this, the message of an earlier case could be taken for this one's. An empty
        // expected message means that none may be left.
        gMessageList.clear();
        T block;
        FilePtr f = openText(c.text);
        EXPECT_EQ(block.readBlock(f.get()), c.ok) << c.what;
        EXPECT_EQ(block.attributes.size(), c.attributes) << c.what;
        EXPECT_EQ(takeTopMessage(), c.message) << c.what;
    }
}

// The block read back after its letter and the blanks that follow it.
template <class T> bool readBack(T& into, const std::string& text)
{
    // Dropping one character turns "I   4   1" into "   4   1", so readBlock has to skip the
    // blanks itself. The text must not be empty, or substr throws.
    FilePtr f = openText(text.substr(1));
    return into.readBlock(f.get());
}
} // namespace

class DrawableLightGL : public GLTest { };

TEST_F(DrawableLightGL, SetupSetsEveryParameter)
{
    KagLight light;
    light.on = true;
    // Intensity scales the colours but not their alpha: ambient 0.4 reads back as 0.2 while its
    // fourth value stays 1. Position, attenuation and spot values are not scaled.
    light.intensity = 0.5f;
    light.addAttribute(KaLightDiffuseAttr(1, 1, 1));
    light.addAttribute(KaLightAmbientAttr(0.2f, 0.4f, 0.6f));
    light.addAttribute(KaLightSpecularAttr(1, 0, 1));
    light.addAttribute(KaLightPosAttr(1, 2, 3, 1));
    light.addAttribute(KaLightAttenuationAttr(1, 0.1f, 0.01f));
    light.addAttribute(KaLightSpotDirectionAttr(0, -1, 0));
    light.addAttribute(KaLightSpotLightAttr(2, 45));
    glMatrixMode(GL_MODELVIEW);
    // GL multiplies a light's position and spot direction by the current modelview matrix when
    // they are set. With the identity they read back as given.
    glLoadIdentity();
    ASSERT_TRUE(light.setupGL(3));
    GLenum l = GL_LIGHT3;
    EXPECT_EQ(light.glLight, int(l));
    EXPECT_TRUE(glIsEnabled(l));

    struct {
        GLenum pname;
        std::vector<float> want;
    } cases[] = {
        {GL_DIFFUSE, {0.5f, 0.5f, 0.5f, 1}},
        {GL_AMBIENT, {0.1f, 0.2f, 0.3f, 1}},
        {GL_SPECULAR, {0.5f, 0, 0.5f, 1}},
        {GL_POSITION, {1, 2, 3, 1}},
        {GL_CONSTANT_ATTENUATION, {1}},
        {GL_LINEAR_ATTENUATION, {0.1f}},
        {GL_QUADRATIC_ATTENUATION, {0}}, // never passed: GL's default
        {GL_SPOT_DIRECTION, {0, -1, 0}},
        {GL_SPOT_EXPONENT, {2}},
        {GL_SPOT_CUTOFF, {45}},
    };
    for (const auto& c : cases) {
        std::vector<float> got = lightParam(l, c.pname, int(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], c.want[i]) << "parameter " << c.pname << " value " << i;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDisable(l);
}

TEST_F(DrawableLightGL, OffLightsAndBadIndices)
{
    KagLight off;
    off.addAttribute(KaLightDiffuseAttr(1, 0, 0));
    // An off light counts as success but is given no GL light, so glLight stays -1.
    EXPECT_TRUE(off.setupGL(1));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_EQ(off.glLight, -1);

    KagLight on;
    on.on = true;
    // -1 and 8 lie on either side of the eight lights that GL guarantees. The closing glGetError
    // shows that no invalid light enum reached GL.
    for (int index : {-1, 8, 1000}) {
        gMessageList.clear();
        EXPECT_FALSE(on.setupGL(index));
        EXPECT_EQ(takeTopMessage(), "Invalid light index " + std::to_string(index) + ".");
    }
    EXPECT_EQ(on.glLight, -1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// With no ambient attribute the model sets black, not GL's own default of 0.2 grey. Later the
// attenuation attribute is passed over and the first of the two ambient ones wins, so the white
// one has no effect.
TEST_F(DrawableLightGL, LightingModelAmbient)
{
    KagLightingModel model;
    float v[4];
    model.applyGL();
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float> {0, 0, 0, 1}));

    model.addAttribute(KaLightAttenuationAttr(1, 0, 0));
    model.addAttribute(KaLightAmbientAttr(0.25f, 0.5f, 0.75f));
    model.addAttribute(KaLightAmbientAttr(1, 1, 1));
    model.applyGL();
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float> {0.25f, 0.5f, 0.75f, 1}));
}

// The destructor takes one matching id off the global list, here the first 5, leaving 7 and 5. The
// copy starts with glId 0; had it inherited the 5, its destructor would have removed the second
// one as well.
TEST(DrawableLight, ReleasingTheGLIdRemovesOneEntry)
{
    gKagLightGLIds.append(5);
    gKagLightGLIds.append(7);
    gKagLightGLIds.append(5);
    {
        KagLight light;
        light.glId = 5;
        KagLight copy(light);
        EXPECT_EQ(copy.glId, 0);
    }
    ASSERT_EQ(gKagLightGLIds.count(), 2);
    EXPECT_EQ(*static_cast<int*>(gKagLightGLIds[0]), 7);
    EXPECT_EQ(*static_cast<int*>(gKagLightGLIds[1]), 5);
    gKagLightGLIds.clear();
}

// Seven attributes go in and five lines come out: specular and attenuation have no line in a light
// block, so the reader cannot restore them. The first line holds the id and the on flag, and a
// lone 0 ends the block.
TEST(DrawableLightBlock, LightRoundTripLosesWhatIsNotWritten)
{
    KagLight light;
    light.id = 4;
    light.on = true;
    light.addAttribute(KaLightDiffuseAttr(1, 0.5f, 0.25f));
    light.addAttribute(KaLightSpecularAttr(1, 1, 1));
    light.addAttribute(KaLightAmbientAttr(0.1f, 0.2f, 0.3f));
    light.addAttribute(KaLightPosAttr(1, 2, 3, 0));
    light.addAttribute(KaLightAttenuationAttr(1, 0.5f, 0.25f));
    light.addAttribute(KaLightSpotDirectionAttr(0, 0, -1));
    light.addAttribute(KaLightSpotLightAttr(8, 30));
    std::string text = written(light);
    EXPECT_EQ(text,
        "I   4   1\n"
        "101   1.000000   0.500000   0.250000\n"
        "2   0.100000   0.200000   0.300000\n"
        "102   1.000000   2.000000   3.000000   0.000000\n"
        "103   0.000000   0.000000   -1.000000\n"
        "104   8.000000   30.000000\n"
        "0\n");

    KagLight back;
    ASSERT_TRUE(readBack(back, text));
    EXPECT_EQ(back.id, 4);
    EXPECT_TRUE(back.on);
    ASSERT_EQ(back.attributes.size(), 5u);
    int indices[] = {Ka_LightAttr::DIFFUSE, Ka_LightAttr::AMBIENT, Ka_LightAttr::POSITION, Ka_LightAttr::SPOT_DIRECTION,
        Ka_LightAttr::SPOT_LIGHT};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(back.attributes[i]->index, indices[i]);
    EXPECT_EQ(back.findSpecularAttr(), nullptr);
    EXPECT_EQ(written(back), text);
}

TEST(DrawableLightBlock, LightingModelRoundTrip)
{
    KagLightingModel model;
    model.id = 2;
    model.on = false;
    // A 202 line carries the constant and linear terms, so the quadratic 0.25 comes back as 0.
    model.addAttribute(KaLightAttenuationAttr(1, 0.5f, 0.25f));
    model.addAttribute(KaLightLocalViewerAttr(1));
    model.addAttribute(KaLightAmbientAttr(0.5f, 0.5f, 0.5f));
    std::string text = written(model);
    EXPECT_EQ(text,
        "G   2   0\n"
        "202   1.000000   0.500000\n"
        "201   1.000000\n"
        "2   0.500000   0.500000   0.500000\n"
        "0\n");
    KagLightingModel back;
    ASSERT_TRUE(readBack(back, text));
    EXPECT_EQ(back.id, 2);
    EXPECT_FALSE(back.on);
    ASSERT_EQ(back.attributes.size(), 3u);
    auto* att = dynamic_cast<const KaLightAttenuationAttr*>(back.attributes[0].get());
    ASSERT_NE(att, nullptr);
    EXPECT_EQ(att->constant, 1.0f);
    EXPECT_EQ(att->linear, 0.5f);
    EXPECT_EQ(att->quadratic, 0.0f);
    EXPECT_EQ(written(back), text);
}

// A light skips a kind it does not know, such as 105, and goes on, while a lighting model fails on
// one. In the last case the values stand behind 93 characters, beyond the 80 that are read, so the
// 101 line counts as having none.
TEST(DrawableLightBlock, HostileLightBlocks)
{
    expectBlocks<KagLight>({
        {"unknown kind skipped", "  1 1\n105 1 2 3\n101 1 1 1\n0\n", true, 1, ""},
        {"blank line skipped", "  1 1\n\n0\n", true, 0, ""},
        {"no end", "  1 1\n101 1 1 1\n", false, 1, "Unexpected end of light block."},
        {"short values", "  1 1\n102 1 2 3\n0\n", false, 0, "Unable to read light element 102."},
        {"no header", "", false, 0, "Unable to read the id and on flag of a light."},
        {"bad header", " x\n0\n", false, 0, "Unable to read the id and on flag of a light."},
        {"long line cut at 80", "  1 1\n101 1 1 1" + std::string(100, ' ') + "0\n0\n", true, 1, ""},
        {"values past 80 characters are not read", "  1 1\n101" + std::string(90, ' ') + "1 1 1\n0\n", false, 0,
            "Unable to read light element 101."},
    });
}

TEST(DrawableLightBlock, HostileLightingModelBlocks)
{
    expectBlocks<KagLightingModel>({
        {"unknown kind", " 1 1\n2 1 1 1\n3 1 1 1\n0\n", false, 1, "Unknown lighting model element type 3."},
        {"no end", " 1 1\n201 1\n", false, 1, "Unexpected end of lighting model block."},
        {"short values", " 1 1\n202 1\n0\n", false, 0, "Unable to read lighting model element 202."},
        {"no kind", " 1 1\nabc\n0\n", false, 0, "Unable to read lighting model element type."},
        {"no header", "", false, 0, "Unable to read the id and on flag of a lighting model."},
    });
}

TEST(DrawableLightBlock, EveryCutShortBlockFails)
{
    KagLight light;
    light.on = true;
    light.addAttribute(KaLightDiffuseAttr(1, 1, 1));
    light.addAttribute(KaLightPosAttr(0, 0, 1, 0));
    KagLightingModel model;
    model.addAttribute(KaLightAmbientAttr(0.2f, 0.2f, 0.2f));
    model.addAttribute(KaLightLocalViewerAttr(0));
    for (bool isLight : {true, false}) {
        std::string full = isLight ? written(light) : written(model);
        // Cuts after each line end except the last, so the whole text is never tried. A light with
        // two attributes has four lines and gives three cuts, none with the closing 0.
        for (size_t cut = full.find('\n'); cut + 1 < full.size(); cut = full.find('\n', cut + 1)) {
            gMessageList.clear();
            std::string part = full.substr(0, cut + 1);
            KagLight l;
            KagLightingModel m;
            EXPECT_FALSE(isLight ? readBack(l, part) : readBack(m, part)) << part;
            EXPECT_TRUE(gMessageList.errorPending()) << part;
        }
    }
    gMessageList.clear();
}
