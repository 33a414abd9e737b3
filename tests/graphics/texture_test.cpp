/*
 * Checks how image files become OpenGL textures: reading, alpha replacement, caching by key,
 * upload, binding per unit, cube faces and frame patterns. A test writes small images into a
 * scratch directory, fetches a texture through Get, and compares its texels, the GL state or the
 * queued messages with expected values. The texture cache, the record of bound textures and the
 * message list outlive a single test, so the fixture resets them around it. GL state is looked at
 * after upload and then bind, in that order, and unbindAll takes the texture off again.
 */
#include "graphics/texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <type_traits>

#include "graphics/texture_cache.h"
#include "graphics/texture_image.h"
#include "tests/graphics/gl_test_helpers.h"
#include "tests/graphics/image_helpers.h"
#include "toolkit/message_list.h"

namespace {

using Bytes = std::vector<unsigned char>;

// PAM can carry an alpha channel, which the P5 and P6 files written below cannot. PamHeader(5, 1,
// 4, "RGB_ALPHA") announces one row of five texels with four samples each; depth and type must
// agree with the samples that follow the ENDHDR line.
std::string PamHeader(int w, int h, int depth, const char* type)
{
    return "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " + std::to_string(depth)
        + "\nMAXVAL 255\nTUPLTYPE " + type + "\nENDHDR\n";
}

// Every kind of texture is a KtTexture, which adds nothing to it.
TEST(TextureBase, EveryKindIsAnEmptyKtTexture)
{
    // A data member added to the base stops the build here, before any test runs.
    static_assert(std::is_empty<KtTexture>::value, "KtTexture holds no data");
    EXPECT_TRUE((std::is_base_of<KtTexture, KgTexture2d>::value));
    EXPECT_TRUE((std::is_base_of<KtTexture, KgTextureCube>::value));
    EXPECT_TRUE((std::is_base_of<KtTexture, KgTextureSphere>::value));
    // Having no virtual functions also means no virtual destructor, so a texture must not be
    // deleted through a KtTexture pointer.
    EXPECT_FALSE(std::is_polymorphic<KtTexture>::value);
}

class TextureTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // Drops messages left from earlier work, because several tests compare the whole list and
        // expect nothing but their own.
        TakeMessages();
    }
    void TearDown() override
    {
        // Undoes things in reverse: bindings first, then the cached textures, then the GL fixture.
        // The record of bound textures hands out plain pointers, which must not outlast the
        // textures in the cache.
        KgTexture::unbindAll();
        KgTexture::clearCache();
        GLTest::TearDown();
    }
    // An RGB image of w x h, top row first, every texel (x, y) from `colour`.
    std::string Rgb(
        const std::string& name, int w, int h, uint32_t (*colour)(int x, int yTop) = [](int, int) { return 0x808080u; })
    {
        // The colour is 0xRRGGBB, and the shifts 16, 8 and 0 pull out red, green and blue in the
        // order P6 stores them: 0x30C050 gives 0x30, 0xC0, 0x50. As colour is a plain function
        // pointer, a lambda passed for it cannot capture anything.
        std::vector<uint16_t> samples;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int shift : {16, 8, 0})
                    samples.push_back(uint16_t(colour(x, y) >> shift & 0xFF));
        return WriteNetpbm(dir_, name, "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n", samples, false);
    }
    // One sample per texel, top row first. The vector must hold w * h values to agree with the
    // header; nothing here checks it.
    std::string Grey(const std::string& name, int w, int h, const std::vector<uint16_t>& values)
    {
        return WriteNetpbm(dir_, name, "P5 " + std::to_string(w) + " " + std::to_string(h) + " 255\n", values, false);
    }
    // Goes through the cache, so an equal key gives back the same pointer and callers do not
    // delete it. The result is null when loading fails; a null alpha asks for no override.
    KgTexture* Get(const std::string& path, int kind = KgTexture::k2d, const char* alpha = nullptr)
    {
        return KgTexture::get(KgTextureKey(path.c_str(), alpha), kind);
    }
    // GoogleTest makes a new fixture object for each test, so file names can repeat between tests
    // without clashing.
    ScratchDir dir_;
};

// Alpha of texel (x, y) counted from the bottom row.
int Alpha(const KgTexture* t, int x, int y)
{
    // Needs a texture with texels of its own; a frame pattern such as walk%N.png has null there.
    return KgGetPixelAlpha(t->texels(), t->width(), t->height(), t->components(), x, y);
}

TEST_F(TextureTest, AlphaSnapsToOpaqueFrom250)
{
    std::vector<uint16_t> samples;
    // 249 and 250 lie on either side of the limit: the first keeps its value, the second becomes
    // 255. The cast to uint16_t is needed because a braced list refuses to narrow an int variable.
    for (int a : {0, 249, 250, 254, 255})
        samples.insert(samples.end(), {9, 9, 9, uint16_t(a)});
    std::string path = WriteNetpbm(dir_, "alpha.pam", PamHeader(5, 1, 4, "RGB_ALPHA"), samples, false);
    KgTexture* t = Get(path);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->components(), 4);
    std::vector<int> alpha;
    for (int x = 0; x < 5; ++x)
        alpha.push_back(Alpha(t, x, 0));
    EXPECT_EQ(alpha, (std::vector<int> {0, 249, 255, 255, 255}));
    // 0 and 249 stay below 255, so the image still counts as transparent after the snap.
    EXPECT_TRUE(t->hasTransparency());
}

TEST_F(TextureTest, AlphaOverride)
{
    std::string image = Rgb("image.ppm", 3, 3);
    struct Case {
        const char* name;
        int w, h;
        std::vector<uint16_t> grey; // top row first
        // Texels outside the override are opaque, and the snap from 250 applies to overrides as
        // well, so 10, 252 becomes 10, 255. In the 4 x 4 case the bottom row is 13 to 16; the
        // lowest three rows, cut to three columns, give 13 14 15, 9 10 11 and 5 6 7.
        std::vector<int> alpha; // texture alpha, bottom row first
    } cases[] = {
        // Smaller: only the lower-left corner changes (rows run bottom-up).
        {"small.pgm", 2, 1, {10, 252}, {10, 255, 255, 255, 255, 255, 255, 255, 255}},
        // Larger: cut to the texture.
        {"large.pgm", 4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {13, 14, 15, 9, 10, 11, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string alpha = Grey(c.name, c.w, c.h, c.grey);
        KgTexture* t = Get(image, KgTexture::k2d, alpha.c_str());
        ASSERT_NE(t, nullptr);
        // The image brings three components and the override adds the fourth.
        EXPECT_EQ(t->components(), 4);
        std::vector<int> got;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                got.push_back(Alpha(t, x, y));
        EXPECT_EQ(got, c.alpha);
        EXPECT_TRUE(t->hasTransparency());
        // The cast relies on a k2d request having made a KgTexture2d.
        EXPECT_EQ(static_cast<KgTexture2d*>(t)->alphaFile().path, KtStr(alpha.c_str()));
    }
    // An override of another size is accepted without a message, whether it is smaller or larger.
    EXPECT_TRUE(TakeMessages().empty());
    // Without an override the same image is another texture, opaque, of 3
    // components.
    KgTexture* plain = Get(image);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->components(), 3);
    EXPECT_FALSE(plain->hasTransparency());
}

TEST_F(TextureTest, BadAlphaOverridesAreWarnings)
{
    std::string image = Rgb("image.ppm", 2, 2);
    std::string colour = Rgb("colour.ppm", 2, 2);
    // A three-component override is refused, yet the image still loads and reads as opaque. The
    // fault costs a warning, not the texture.
    KgTexture* t = Get(image, KgTexture::k2d, colour.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Alpha(t, 1, 1), 255);
    // The severity has to be read before TakeMessages empties the list, since the strings it
    // returns do not carry it.
    ASSERT_TRUE(gMessageList.top() && gMessageList.top()->isWarning());
    EXPECT_EQ(TakeMessages(),
        std::vector<std::string> {"Invalid alpha override image " + colour
            + ". This image has 3 components. Expecting an image with 1 "
              "component (grayscale) or 2 components (grayscale+alpha)."});
    std::string missing = dir_.file("missing.pgm");
    // An override that cannot be opened is treated the same way: the texture is made and one
    // warning is left.
    t = Get(image, KgTexture::k2d, missing.c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(gMessageList.top() && gMessageList.top()->isWarning());
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Unable to open \"" + missing + "\"."});
}

TEST_F(TextureTest, UnreadableImagesFailAndAreNotCached)
{
    std::string bad = dir_.file("bad.png");
    // Three bytes cannot be a PNG, whose signature alone takes eight. The failure gives two
    // messages, one for the file and one for the texture.
    WriteBytes(bad, {1, 2, 3});
    EXPECT_EQ(Get(bad), nullptr);
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {"Unable to open \"" + bad + "\".", "Unable to read texture '" + bad + "'."}));
    EXPECT_EQ(Get(dir_.file("none.png")), nullptr);
    EXPECT_EQ(TakeMessages().front(), "File does not exist.");
    // The same bad file with an unknown kind gives no message about opening it, so the kind is
    // refused before the image is reported on.
    EXPECT_EQ(Get(bad, 3), nullptr);
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {"Not a valid texture type: 3", "Insufficient memory to load texture."}));
}

TEST_F(TextureTest, OneRowIsA1dTextureAndMoreRowsAMipmapped2dTexture)
{
    // The height alone selects the case: both images are 6 texels wide, a width that is not a
    // power of two and so has to be scaled.
    struct Case {
        int h;
        GLenum target, binding;
        GLint minFilter, wrap;
    } cases[] = {{1, GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, GL_NEAREST, GL_CLAMP},
        {2, GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        KgTexture* t = Get(Rgb("rows" + std::to_string(c.h) + ".ppm", 6, c.h));
        ASSERT_NE(t, nullptr);
        // Get reads the image but makes no GL texture. That is left to upload, which needs a
        // current context and must come before bind.
        EXPECT_FALSE(t->isLoaded());
        t->upload();
        ASSERT_TRUE(t->isLoaded());
        t->bind();
        EXPECT_TRUE(glIsEnabled(c.target));
        GLint bound = 0, minFilter = 0, wrap = 0, width = 0;
        // This query answers for the active unit, which is unit 0 here; a texture stays on that
        // unit unless setUnit moves it.
        glGetIntegerv(c.binding, &bound);
        EXPECT_EQ(bound, t->glName());
        glGetTexParameteriv(c.target, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(c.target, GL_TEXTURE_WRAP_S, &wrap);
        glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(minFilter, c.minFilter);
        EXPECT_EQ(wrap, c.wrap);
        if (c.h == 1) {
            EXPECT_EQ(width, 4); // scaled to the largest power of two below 6
        } else {
            GLint level1 = 0; // the mipmap builder made the smaller levels
            glGetTexLevelParameteriv(c.target, 1, GL_TEXTURE_WIDTH, &level1);
            // The size of level 0 is left to the mipmap builder: widths of 4 and 8 would both
            // pass, as long as level 1 is 2 or 4.
            EXPECT_GT(width, 0);
            EXPECT_EQ(level1, width / 2);
        }
        KgTexture::unbindAll();
        EXPECT_FALSE(glIsEnabled(c.target));
    }
}

// Rows of 3 x 2 and 1 x 7 texels are not a multiple of 4 bytes wide: with
// the unpack alignment of 4 the mipmap builder read half of level 0 as zero
// (and past the end of the 1 x 7 grey image). A one-colour image must give a
// level 0 of that colour throughout, whatever size GL made it.
TEST_F(TextureTest, NarrowTexturesUploadEveryTexelOfLevelZero)
{
    // What counts is the bytes in a row: 3 RGB texels take 9 and 1 grey texel takes 1, while 4 RGB
    // texels take 12, a multiple of 4 for contrast. The 5 x 1 image takes the 1D path.
    struct Case {
        int w, h;
        bool grey;
        int kind;
    } cases[] = {{3, 2, false, KgTexture::k2d}, {6, 2, false, KgTexture::k2d}, {300, 2, false, KgTexture::k2d},
        {2, 3, false, KgTexture::k2d}, {1, 7, true, KgTexture::k2d}, {3, 2, true, KgTexture::k2d},
        {1, 7, false, KgTexture::k2d}, {5, 1, true, KgTexture::k2d}, {3, 4, false, KgTexture::k2d},
        {5, 5, false, KgTexture::k2d}, {12, 2, false, KgTexture::k2d}, {3, 2, false, KgTexture::kSphere},
        {6, 3, true, KgTexture::kSphere}, {4, 2, false, KgTexture::k2d}};
    for (const Case& c : cases) {
        // The kind must be part of the name. 3 x 2 RGB occurs both as k2d and as kSphere, and the
        // cache does not compare kinds, so a shared file could bring back the texture of the
        // earlier case.
        std::string name
            = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.grey ? "grey" : "rgb") + std::to_string(c.kind);
        SCOPED_TRACE(name);
        KgTexture* t = c.grey
            ? Get(Grey(name + ".pgm", c.w, c.h, std::vector<uint16_t>(size_t(c.w * c.h), 200)), c.kind)
            : Get(Rgb(name + ".ppm", c.w, c.h, [](int, int) { return 0x30C050u; }), c.kind);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->components(), c.grey ? 1 : 3);
        t->upload();
        t->bind();
        // The size queries and the read back must ask the target that upload used, which is the 1D
        // one for a single row.
        const GLenum target = c.h == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
        ASSERT_GT(w, 0);
        ASSERT_GT(h, 0);
        // The 64 bytes after the texels are a guard. The fill value 0x5A occurs in neither test
        // colour, so texels that GL left unwritten are counted as wrong too.
        std::vector<unsigned char> rgba(size_t(w * h) * 4 + 64, 0x5A);
        // Governs reading from GL and keeps rows free of padding. The unpack alignment, on which
        // the upload depends, is a separate setting.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // Grey 200 is 0xC8, expected in all three colour channels.
        const uint32_t want = c.grey ? 0xC8C8C8u : 0x30C050u;
        int wrong = 0;
        for (int i = 0; i < w * h; ++i) {
            const unsigned char* p = &rgba[size_t(i) * 4];
            // The whole comparison yields 0 or 1, so wrong counts texels. Alpha must read 255,
            // because neither format has an alpha channel. One count replaces a separate failure
            // for each bad texel.
            wrong += (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) != want || p[3] != 255;
        }
        EXPECT_EQ(wrong, 0) << "of " << w << " x " << h << " texels";
        EXPECT_EQ(rgba[size_t(w * h) * 4], 0x5A); // nothing written past level 0
        KgTexture::unbindAll();
    }
    // Scaled along its rows, a 3 x 2 image keeps its two rows: red on top,
    // blue at the bottom (row 0).
    KgTexture* rows = Get(Rgb("rows.ppm", 3, 2, [](int, int yTop) { return yTop == 0 ? 0xFF0000u : 0x0000FFu; }));
    ASSERT_NE(rows, nullptr);
    rows->upload();
    rows->bind();
    // Sized for a level 0 of 4 x 2 RGBA texels: width 3 scaled to 4, height 2 kept. glGetTexImage
    // is not told the buffer size, so another scaling rule would need another size here.
    std::vector<unsigned char> rgba(4 * 2 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Texels 0 to 3 are the bottom row and 4 to 7 the top one. Exact colours show that scaling
    // along the rows did not blend them.
    for (int i = 0; i < 8; ++i) {
        const unsigned char* p = &rgba[size_t(i) * 4];
        EXPECT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], i < 4 ? 0x0000FFu : 0xFF0000u) << i;
    }
    KgTexture::unbindAll();
    // GL keeps an error until it is asked for, so one check at the end covers the calls before it.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureTest, TextureRowZeroIsTheBottomOfTheImage)
{
    // Top half red, bottom half blue, drawn over the whole viewport.
    KgTexture* t = Get(Rgb("halves.ppm", 4, 4, [](int, int yTop) { return yTop < 2 ? 0xFF0000u : 0x0000FFu; }));
    ASSERT_NE(t, nullptr);
    t->upload();
    // With identity matrices the corners at -1 and 1 are the edges of the viewport, so texture
    // coordinate t = 0 falls on the bottom edge.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    t->bind();
    // Takes the texel colour as it is. The default mode would multiply it by the current colour.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Filters belong to the bound texture, so they are set after bind. GL_NEAREST avoids mixed
    // colours and the smaller mipmap levels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    glFinish();
    KgTexture::unbindAll();
    // Rows count from the bottom, so kHeight - 10 is near the top. The shift drops the low byte,
    // which is not part of the colour.
    EXPECT_EQ(readBack(kWidth / 2, kHeight - 10, 1, 1)[0] >> 8, 0xFF0000u);
    EXPECT_EQ(readBack(kWidth / 2, 10, 1, 1)[0] >> 8, 0x0000FFu);
}

TEST_F(TextureTest, SphereAndCubeSizesArePowersOfTwoAtMost)
{
    KgTexture* sphere = Get(Rgb("sphere.ppm", 300, 200), KgTexture::kSphere);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->kind(), 1);
    sphere->upload();
    sphere->bind();
    GLint w = 0, h = 0, mode = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    // Each side goes down to a power of two on its own: 300 to 256 and 200 to 128. Rounding to the
    // nearest would have made 200 into 256.
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(mode, GL_SPHERE_MAP);
    // Sphere mapping lets GL generate the texture coordinates. If unbindAll left this on, later
    // drawing would ignore its own glTexCoord values.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
    KgTexture::unbindAll();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));

    for (const char* s : {"_r", "_l", "_u", "_d", "_f", "_b"})
        Rgb(std::string("sky") + s + ".ppm", 300, 300);
    // No sky.ppm exists. The path stands for six files whose names carry a suffix before the
    // extension.
    KgTexture* cube = Get(dir_.file("sky.ppm"), KgTexture::kCube);
    ASSERT_NE(cube, nullptr);
    cube->upload();
    cube->bind();
    // Positive X and negative Z are the first and last of GL's six face targets, so both ends of
    // the upload are covered.
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_R));
    KgTexture::unbindAll();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TextureTest, CubeFaces)
{
    // The suffix goes before the last dot, so sky.tar.gz becomes sky.tar_d.gz; a name without a
    // dot gets it at the end.
    struct Name {
        const char* path;
        int face;
        const char* file;
    } names[] = {{"/a/sky.png", 0, "/a/sky_r.png"}, {"/a/sky.png", 5, "/a/sky_b.png"}, {"sky", 2, "sky_u"},
        {"d/sky.tar.gz", 3, "d/sky.tar_d.gz"}};
    for (const Name& n : names)
        EXPECT_EQ(KgTextureCube::facePath(n.path, n.face), KtStr(n.file));

    // The position in this list is the face number: 0 is _r and 5 is _b. faceFiles must report the
    // files in the same order.
    const char* order[] = {"_r", "_l", "_u", "_d", "_f", "_b"};
    for (const char* s : order)
        Rgb(std::string("box") + s + ".ppm", 4, 4);
    KgTexture* cube = Get(dir_.file("box.ppm"), KgTexture::kCube);
    ASSERT_NE(cube, nullptr);
    const std::vector<KtPath>& files = static_cast<KgTextureCube*>(cube)->faceFiles();
    ASSERT_EQ(files.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(files[size_t(i)].path, KtStr(dir_.file(std::string("box") + order[i] + ".ppm").c_str()));

    // A missing face stops the load; faces must be square and alike.
    for (const char* s : {"_r", "_l", "_u"})
        Rgb(std::string("part") + s + ".ppm", 4, 4);
    // _r, _l and _u exist, so _d is the first face to fail. The general reason comes first in the
    // list, then a message naming the file.
    EXPECT_EQ(Get(dir_.file("part.ppm"), KgTexture::kCube), nullptr);
    std::vector<std::string> messages = TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "File does not exist.");
    EXPECT_NE(messages[1].find("part_d.ppm"), std::string::npos);

    for (const char* s : order)
        Rgb(std::string("odd") + s + ".ppm", 4, std::string(s) == "_f" ? 2 : 4);
    EXPECT_EQ(Get(dir_.file("odd.ppm"), KgTexture::kCube), nullptr);
    EXPECT_EQ(TakeMessages(),
        std::vector<std::string> {"Cube map face '" + dir_.file("odd_f.ppm")
            + "' is 4x2 with 3 components; the faces must be square and alike."});
    // mix_b is 8 x 8, which is square but unlike the 4 x 4 faces before it, so here the comparison
    // between faces fails.
    for (const char* s : order)
        Rgb(std::string("mix") + s + ".ppm", std::string(s) == "_b" ? 8 : 4, std::string(s) == "_b" ? 8 : 4);
    EXPECT_EQ(Get(dir_.file("mix.ppm"), KgTexture::kCube), nullptr);
    EXPECT_EQ(TakeMessages().size(), 1u);
}

TEST_F(TextureTest, BindingSkipsWhatIsBoundAndUnitsTheGlLacks)
{
    KgTexture* a = Get(Rgb("a.ppm", 4, 4));
    KgTexture* b = Get(Rgb("b.ppm", 4, 4));
    ASSERT_TRUE(a && b);
    a->upload();
    b->upload();
    // The unit belongs to the texture and takes effect at bind, so a on unit 0 and b on unit 3 can
    // be bound together.
    b->setUnit(3);
    a->bind();
    b->bind();
    EXPECT_EQ(KgTexture::boundTexture(0), a);
    EXPECT_EQ(KgTexture::boundTexture(3), b);
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Binding b on unit 3 must leave unit 0 active, since plain GL calls act on the active unit.
    EXPECT_EQ(active, GL_TEXTURE0);
    // The binding query answers for the active unit, so unit 3 is selected for it and unit 0 put
    // back afterwards.
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(bound, b->glName());
    // A second bind of the same texture on its unit does nothing: the GL
    // state changed behind its back stays changed.
    glDisable(GL_TEXTURE_2D);
    a->bind();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    b->setUnit(5);
    // Clears the record on unit 3 first. The bind on unit 5 must then leave no record, and
    // boundTexture must answer null for that number.
    KgTexture::unbindAll();
    b->bind();
    EXPECT_EQ(KgTexture::boundTexture(3), nullptr);
    EXPECT_EQ(KgTexture::boundTexture(5), nullptr);
    KgTexture::unbindAll(); // nothing bound: selects unit 0 only
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    KgTextureEnv env;
    // GL_MODULATE is the GL default, so another mode is set first; otherwise the check would pass
    // even if apply did nothing.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    env.apply();
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_MODULATE);
}

TEST_F(TextureTest, CacheSharesOneTexturePerKey)
{
    std::string image = Rgb("shared.ppm", 2, 2);
    std::string alpha = Grey("alpha.pgm", 2, 2, {1, 2, 3, 4});
    std::string other = Grey("other.pgm", 2, 2, {5, 6, 7, 8});
    KgTexture* first = Get(image, KgTexture::k2d, alpha.c_str());
    KgTexture* second = Get(image, KgTexture::k2d, alpha.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The caller gets the 2D texture made first, so the requested kind does not tell which class
    // to cast the result to.
    EXPECT_EQ(Get(image, KgTexture::kSphere, alpha.c_str()), first); // the kind is not compared
    KgTexture* plain = Get(image);
    KgTexture* withOther = Get(image, KgTexture::k2d, other.c_str());
    EXPECT_NE(plain, first);
    EXPECT_NE(withOther, first);
    EXPECT_NE(withOther, plain);
    // A modified file makes a new texture; the old one stays cached.
    struct utimbuf times = {1000, 1000};
    // Moves the file time far back, so the change shows without waiting for the clock to advance.
    ASSERT_EQ(utime(image.c_str(), &times), 0);
    EXPECT_TRUE(plain->fileChanged());
    KgTexture* fresh = Get(image);
    // Comparing addresses is meaningful because plain still exists; the address of a freed texture
    // could be used again.
    EXPECT_NE(fresh, plain);
    EXPECT_FALSE(fresh->fileChanged());
    KgTextureKey old(image.c_str());
    old.image.time = 12;
    KgTextureKey later = old;
    later.image.time = 13;
    // Two keys that differ only in file time must be ordered one way and not the other, or the
    // cache would take a changed file for the old one.
    EXPECT_TRUE(old < later);
    EXPECT_FALSE(later < old);
    // Environment references in paths are expanded.
    setenv("PIXREEL_TEXTURE_DIR", dir_.path().c_str(), 1);
    // The expanded path gives an equal key, so the existing texture comes back and not a second
    // copy.
    EXPECT_EQ(Get("$PIXREEL_TEXTURE_DIR/shared.ppm"), fresh);
}

TEST(KgCompareFileNames, NaturalOrder)
{
    // Digit runs compare as numbers: 9 comes before 10, and leading zeros do not count, so img007
    // equals img7. 4294967296 is 2 to the power 32 and sorts before 1, as a 32-bit number that
    // wrapped to 0 would.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"frame9", "frame10", -1}, {"img007.png", "img7.png", 0}, {"a01b", "a1b", 0}, {"a1b", "a1c", -1},
        {"walk.png", "walk1.png", -1}, {"abc", "ab", 1}, {"ab", "abc", -1}, {"x4294967296", "x1", -1}};
    for (const Case& c : cases) {
        int r = KgCompareFileNames(c.a, c.b);
        // Just the sign of the result matters, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

class FrameTest : public TextureTest {
protected:
    // Writes P6 data whatever the extension, so these tests need a loader that goes by content and
    // not by file name.
    void Touch(const std::string& name) { Rgb(name, 2, 2); }
    std::vector<std::string> FrameNames(KgTexture* t)
    {
        std::vector<std::string> names;
        // Keeps the order of frames(), which the tests compare. The cast holds for patterns
        // fetched as k2d.
        for (KgTexture* f : t->frames())
            names.push_back(static_cast<KgTexture2d*>(f)->imageFile().path.c_str());
        return names;
    }
};

TEST_F(FrameTest, PatternsListFramesInNaturalOrder)
{
    for (const char* name : {"walk10.png", "walk2.png", "walk1.png", "walk.png", "xwalk5.png.bak", "run1.png"})
        Touch(name);
    // %N stands for a number that may be absent, so walk.png matches. The pattern may also sit
    // inside a longer name, which lets in xwalk5.png.bak; run1.png does not contain it.
    KgTexture* t = Get(dir_.file("walk%N.png"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(FrameNames(t),
        (std::vector<std::string> {dir_.file("walk.png"), dir_.file("walk1.png"), dir_.file("walk2.png"),
            dir_.file("walk10.png"), dir_.file("xwalk5.png.bak")}));
    // The pattern texture has no pixels itself; they are in its frames, and upload on it loads
    // those.
    EXPECT_EQ(t->texels(), nullptr);
    // Frames are cached textures of their own.
    EXPECT_EQ(t->frames()[1], Get(dir_.file("walk1.png")));
    // The bound texture is the current frame, on the frame's unit.
    t->upload();
    EXPECT_TRUE(t->frames()[3]->isLoaded());
    // Frame 3 in natural order is walk10.png. In plain character order it would have been
    // walk2.png.
    t->setCurrentFrame(3);
    t->bind();
    EXPECT_EQ(KgTexture::boundTexture(0), t->frames()[3]);
    // Without %N the percent sign is an ordinary character, so these are looked up as single
    // files.
    for (const char* plain : {"walk%d.png", "walk%"}) {
        EXPECT_EQ(Get(dir_.file(plain)), nullptr) << plain;
        EXPECT_EQ(TakeMessages().front(), "File does not exist.");
    }
}

TEST_F(FrameTest, AFailedFrameFailsTheTexture)
{
    Touch("jump1.png");
    WriteBytes(dir_.file("jump2.png"), {0, 1, 2});
    Touch("jump3.png");
    // The bad file lies between two good ones, so a load that merely skipped it would return two
    // frames and not null.
    EXPECT_EQ(Get(dir_.file("jump%N.png")), nullptr);
    std::vector<std::string> messages = TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Unable to read texture '" + dir_.file("jump2.png") + "'.");
    EXPECT_NE(Get(dir_.file("jump1.png")), nullptr); // earlier frames stay cached
}

TEST_F(FrameTest, CubeCandidatesNeedAllSixFaces)
{
    // sky01 gets six faces while sky02 lacks _u, so one of the two sets is complete.
    for (const char* s : {"_b", "_d", "_f", "_l", "_r", "_u"}) {
        Touch(std::string("sky01") + s + ".png");
        if (std::string(s) != "_u")
            Touch(std::string("sky02") + s + ".png");
    }
    Touch("readme.txt");
    Touch("ab.png");
    struct dirent** entries = nullptr;
    // With no filter, scandir also returns "." and "..", so count includes them.
    int count = scandir(dir_.path().c_str(), &entries, nullptr, KgCompareFileNames);
    ASSERT_GT(count, 0);
    KgTexture* any = Get(dir_.file("readme.txt"));
    ASSERT_NE(any, nullptr);
    // A 2D texture offers each entry as a candidate, whatever its name.
    std::vector<KtStr> plain = any->fileNames(entries, count);
    EXPECT_EQ(plain.size(), size_t(count));
    // The cube's own candidates come from a cube texture.
    for (const char* s : {"_r", "_l", "_u", "_d", "_f", "_b"})
        Touch(std::string("c") + s + ".png");
    // These faces were written after the scan, so they are not among the entries and cannot add a
    // second candidate.
    KgTexture* cube = Get(dir_.file("c.png"), KgTexture::kCube);
    ASSERT_NE(cube, nullptr);
    std::vector<KtStr> sets = cube->fileNames(entries, count);
    ASSERT_EQ(sets.size(), 1u);
    // Six files become one name without the suffix, the form that Get expects for a cube.
    EXPECT_EQ(sets[0], KtStr("sky01.png"));
    // scandir allocates the entries and the array separately, so the caller frees both, entries
    // first.
    for (int i = 0; i < count; ++i)
        free(entries[i]);
    free(entries);
}

} // namespace
