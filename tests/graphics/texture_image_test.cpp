/*
 * Checks how netpbm images turn into texels of one to four components, and the helpers that read,
 * change and scan such texels. The expected bytes fix the layout: components interleaved, rows
 * from the bottom up unless top-down is asked for, and each row padded with zeros to a multiple of
 * 4 bytes. The caller hands texels from the reader back through KgFreeTexels. A failed read gives
 * null and leaves a message in the global list.
 */
#include "graphics/texture_image.h"

#include <gtest/gtest.h>

#include "tests/graphics/image_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Headers only; the samples follow from each case. P7 is the netpbm format whose tuple types can
// include alpha.
const char* const kGreyAlpha = "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
const char* const kRgbAlpha = "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";

class TextureImageTest : public ::testing::Test {
protected:
    void SetUp() override { TakeMessages(); }
    ScratchDir dir_;
};

TEST_F(TextureImageTest, RowsArePackedAndPadded)
{
    // Forcing alpha adds an opaque component where there is none, so 1 becomes 2 and 3 becomes 4,
    // while an image that has alpha keeps its own. In the first case 5 RGB pixels take 15 bytes,
    // padded to 16.
    struct Case {
        const char* name;
        std::string header;
        std::vector<uint16_t> samples; // top row first
        bool wide, forceAlpha;
        int components;
        Bytes bottomUp;
    } cases[] = {
        {"rgb5.ppm", "P6 5 1 255\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, false, false, 3,
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
        {"grey1.pgm", "P5 1 2 255\n", {7, 9}, false, false, 1, {9, 0, 0, 0, 7, 0, 0, 0}},
        {"grey3.pgm", "P5 3 1 255\n", {10, 20, 30}, false, false, 1, {10, 20, 30, 0}},
        {"ga2.pam", kGreyAlpha, {1, 2, 3, 4, 5, 6, 7, 8}, false, false, 2, {5, 6, 7, 8, 1, 2, 3, 4}},
        {"grey forced", "P5 1 1 255\n", {66}, false, true, 2, {66, 255, 0, 0}},
        {"rgb forced", "P6 1 1 255\n", {1, 2, 3}, false, true, 4, {1, 2, 3, 255}},
        {"rgba", kRgbAlpha, {1, 2, 3, 4, 5, 6, 7, 8}, false, false, 4, {5, 6, 7, 8, 1, 2, 3, 4}},
        {"rgba forced", kRgbAlpha, {1, 2, 3, 4, 5, 6, 7, 8}, false, true, 4, {5, 6, 7, 8, 1, 2, 3, 4}},
        // The low byte of a 16-bit sample is dropped, never rounded.
        {"grey16.pgm", "P5 2 1 65535\n", {0x80FF, 0x0101}, true, false, 1, {0x80, 0x01, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name is the same for each case, so each image replaces the one before; c.name
        // only labels failures.
        std::string path = WriteNetpbm(dir_, "image", c.header, c.samples, c.wide);
        int w = 0, h = 0, n = 0;
        unsigned char* texels = KgReadTextureImage(path.c_str(), w, h, n, false, c.forceAlpha);
        ASSERT_NE(texels, nullptr);
        EXPECT_EQ(n, c.components);
        // The size must agree before the next check, which reads that many bytes from texels.
        ASSERT_EQ(KgTexelStride(w, n) * size_t(h), c.bottomUp.size());
        EXPECT_EQ(Bytes(texels, texels + c.bottomUp.size()), c.bottomUp);
        KgFreeTexels(texels);
        // Top-down gives the same rows in the other order.
        texels = KgReadTextureImage(path.c_str(), w, h, n, true, c.forceAlpha);
        ASSERT_NE(texels, nullptr);
        size_t stride = KgTexelStride(w, n);
        // With two rows of stride 4, top-down row 0 is compared with bytes 4 to 7 of bottomUp, its
        // last row.
        for (int row = 0; row < h; ++row)
            EXPECT_EQ(Bytes(texels + size_t(row) * stride, texels + size_t(row + 1) * stride),
                Bytes(c.bottomUp.begin() + long(size_t(h - 1 - row) * stride),
                    c.bottomUp.begin() + long(size_t(h - row) * stride)));
        KgFreeTexels(texels);
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TextureImageTest, Accessors)
{
    // 3 wide grey: values in bytes 0, 1, 2 of each row.
    Bytes grey = {10, 20, 30, 0, 40, 50, 60, 0};
    // Row 1 starts at byte 4, after the padding, so x = 2 finds byte 6, which is 60.
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(KgGetPixelValue(grey.data(), 3, 2, 1, x, 1), 40 + 10 * x);
    EXPECT_EQ(KgGetPixelAlpha(grey.data(), 3, 2, 1, 2, 1), 255);
    Bytes rgb = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}; // 2 x 2
    // The texel holds 10, 11 and 12, but the value lookup gives 0 for RGB.
    EXPECT_EQ(KgGetPixelValue(rgb.data(), 2, 2, 3, 1, 1), 0);
    EXPECT_EQ(KgGetPixelAlpha(rgb.data(), 2, 2, 3, 1, 1), 255);
    Bytes before = rgb;
    // Without an alpha component, setting alpha must leave every byte as it was, padding included.
    KgSetPixelAlpha(rgb.data(), 2, 2, 3, 1, 1, 7);
    EXPECT_EQ(rgb, before);
    EXPECT_FALSE(KgHasTransparentTexels(rgb.data(), 2, 2, 3));
    Bytes ga = {9, 255, 8, 255, 7, 255, 0, 0, 6, 255, 5, 255, 4, 255, 0, 0}; // 3 x 2 grey+alpha
    // Byte 7 is padding but lies where a fourth texel's alpha would be; its zero must not count as
    // transparent.
    EXPECT_FALSE(KgHasTransparentTexels(ga.data(), 3, 2, 2));
    KgSetPixelAlpha(ga.data(), 3, 2, 2, 2, 1, 254);
    // The stride is 8, so the alpha at (2, 1) is byte 8 + 2 * 2 + 1 = 13. Even 254, one below
    // opaque, counts as transparent.
    EXPECT_EQ(ga[13], 254);
    EXPECT_EQ(KgGetPixelAlpha(ga.data(), 3, 2, 2, 2, 1), 254);
    EXPECT_EQ(KgGetPixelValue(ga.data(), 3, 2, 2, 2, 1), 4);
    EXPECT_TRUE(KgHasTransparentTexels(ga.data(), 3, 2, 2));
    Bytes rgba = {1, 2, 3, 255, 4, 5, 6, 0};
    EXPECT_EQ(KgGetPixelAlpha(rgba.data(), 1, 2, 4, 0, 1), 0);
    EXPECT_TRUE(KgHasTransparentTexels(rgba.data(), 1, 2, 4));
}

TEST_F(TextureImageTest, UnreadableImagesAreReported)
{
    std::string path = dir_.file("bad.png");
    WriteBytes(path, {'x', 'y', 'z'});
    // Starts at -1 so the last check can show that a failed read leaves the width untouched.
    int w = -1, h = -1, n = -1;
    EXPECT_EQ(KgReadTextureImage(path.c_str(), w, h, n, false), nullptr);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Unable to open \"" + path + "\"."});
    EXPECT_EQ(w, -1);
}

} // namespace
