// The renderer's road: pixels and depths read back from the pixel buffer,
// written as images, checked with ImageMagick's own tools.

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "graphics/image.h"
#include "tests/graphics/gl_test_helpers.h"
#include "tests/graphics/image_helpers.h"

namespace {

// Lets ImageMagick's fx expressions do the decoding: each channel comes as a fraction of 1, is
// multiplied by `scale` and rounded. Here y counts from the top of the file.
std::vector<long> Probe(const std::string& path, int x, int y, int scale = 255)
{
    std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}", s = std::to_string(scale);
    std::string out = RunProgram({"identify", "-format",
        "%[fx:round(" + s + "*" + at + ".r)] %[fx:round(" + s + "*" + at + ".g)] %[fx:round(" + s + "*" + at + ".b)]",
        path});
    // Entries that sscanf does not fill keep -1, so callers can index three values whatever the
    // tool printed.
    std::vector<long> v(3, -1);
    sscanf(out.c_str(), "%ld %ld %ld", &v[0], &v[1], &v[2]);
    return v;
}

class ImageReadbackTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // Drops earlier messages, so that the checks for an empty list see only what the test
        // caused.
        TakeMessages();
    }
    // Black, with the top-left quarter red and the bottom-right quarter green;
    // depth 0.25, 0.75 in the top-left quarter.
    void Draw()
    {
        // glClear obeys the scissor box, so the test must be off for the clear that covers the
        // whole buffer.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClearDepth(0.25);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // Scissor boxes start at the bottom-left corner, so y from kHeight / 2 upwards is the top
        // half.
        glScissor(0, kHeight / 2, kWidth / 2, kHeight / 2);
        glClearColor(1, 0, 0, 1);
        glClearDepth(0.75);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glScissor(kWidth / 2, 0, kWidth / 2, kHeight / 2);
        glClearColor(0, 1, 0, 1);
        // Only colour is cleared here, so the green quarter keeps depth 0.25.
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glFinish();
    }
    ScratchDir dir_;
};

TEST_F(ImageReadbackTest, ColourImagesShowTheFrameBufferUpright)
{
    Draw();
    std::vector<uint32_t> pixels = readBack(0, 0, kWidth, kHeight);
    struct Case {
        int code;
        const char* name;
        const char* format;
        // JPEG is lossy and gets some slack; the other formats must match exactly.
        long tolerance;
    } cases[] = {{kKgWriteSgi, "c.sgi", "Format: SGI", 0}, {kKgWriteJpeg, "c.jpg", "Format: JPEG", 12},
        {kKgWritePpm, "c.ppm", "Format: PPM", 0}, {kKgWritePng24, "c.png", "Format: PNG", 0},
        {kKgWritePng32, "c32.png", "Format: PNG", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.file(c.name);
        KgWriteImage(path.c_str(), kWidth, kHeight, 95, pixels.data(), c.code);
        EXPECT_TRUE(TakeMessages().empty());
        std::string info = RunProgram({"identify", "-verbose", path});
        EXPECT_NE(info.find(c.format), std::string::npos);
        EXPECT_NE(info.find("Geometry: 640x480+0+0"), std::string::npos);
        struct Point {
            int x, y;
            // Points count y from the top, so an image written upside down would show red at (20,
            // 460) instead of (20, 20).
            std::vector<long> rgb;
        } points[] = {{20, 20, {255, 0, 0}}, {620, 460, {0, 255, 0}}, {20, 460, {0, 0, 0}}, {620, 20, {0, 0, 0}}};
        for (const Point& p : points) {
            std::vector<long> got = Probe(path, p.x, p.y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[size_t(k)], p.rgb[size_t(k)], c.tolerance) << p.x << "," << p.y;
        }
    }
}

TEST_F(ImageReadbackTest, DepthImagesHoldTheDepthBuffer)
{
    Draw();
    std::vector<uint16_t> depth(size_t(kWidth * kHeight));
    // Rows of 16-bit values then follow each other without padding at any width, as the indexing
    // below needs.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depth.data());
    const long near = depth[0], far = depth[size_t((kHeight - 1) * kWidth)]; // bottom-left, top-left
    // 0.25 x 65535 is 16383.75 and 0.75 x 65535 is 49151.25; the slack of 2 covers the depth
    // buffer's own rounding.
    EXPECT_NEAR(near, 16384, 2);
    EXPECT_NEAR(far, 49151, 2);
    std::string deep = dir_.file("d16.png"), flat = dir_.file("d8.png");
    KgWriteDepthImage(deep.c_str(), kWidth, kHeight, 0, depth.data(), kKgWriteDepth16);
    KgWriteDepthImage(flat.c_str(), kWidth, kHeight, 0, depth.data(), kKgWriteDepth8);
    EXPECT_TRUE(TakeMessages().empty());
    std::string info = RunProgram({"identify", "-verbose", deep});
    EXPECT_NE(info.find("png:IHDR.bit-depth-orig: 16"), std::string::npos);
    EXPECT_NE(info.find("png:IHDR.color-type-orig: 0"), std::string::npos);
    // Compared with the values read back, not the ideal ones, so the 16-bit file must be exact.
    EXPECT_EQ(Probe(deep, 20, 20, 65535)[0], far);
    EXPECT_EQ(Probe(deep, 20, 460, 65535)[0], near);
    info = RunProgram({"identify", "-verbose", flat});
    EXPECT_NE(info.find("png:IHDR.bit-depth-orig: 8"), std::string::npos);
    EXPECT_NE(info.find("png:IHDR.color-type-orig: 3"), std::string::npos);
    // Dividing by 257 and taking the high byte can differ by one: 16384 / 257 gives 63, while its
    // high byte is 64.
    EXPECT_NEAR(Probe(flat, 20, 20)[0], far / 257, 1);
    EXPECT_NEAR(Probe(flat, 620, 460)[0], near / 257, 1);
}

} // namespace
