/*
 * Checks what a drawing area paints when it is cleared: the background colour, then the background
 * images of the back pass. The tests set fields of the area directly, call clear or
 * drawBackgroundImages, and read single pixels back to find where an image begins and ends. Image
 * placement goes through both forms of setBackgroundImage, because the short one depends on the
 * image already stored.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "gl_test_helpers.h"
#include "graphics/drawing_area.h"
#include "graphics/gl_wrapper.h"

using DrawingAreaTest = GLTest;

TEST_F(DrawingAreaTest, ClearUsesTheBackgroundColourWithoutAlpha)
{
    area->backgroundColor = 0x00FF8040; // bytes 0x40, 0x80, 0xFF, 0
    area->clear();
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(clear[1], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(clear[2], 1.0f);
    EXPECT_FLOAT_EQ(clear[3], 0.0f);
    // backgroundColor has red in its lowest byte while a read-back word has red in its highest, so
    // 0x40, 0x80, 0xFF appear in reverse order. Alpha reads FF despite the clear value 0, as GL
    // gives for a buffer that stores no alpha.
    EXPECT_EQ(readBack(3, 3, 1, 1)[0], 0x4080FFFFu);
}

TEST_F(DrawingAreaTest, BackgroundImageIsCentredThenOffset)
{
    std::vector<uint32_t> image(100 * 50, 0xFFFFFFFFu);
    struct Case {
        int offsetX, offsetY;
        // Expected lower left corner: (640 - 100) / 2 = 270 and (480 - 50) / 2 = 215, then the
        // offset is added, so (10, -5) gives (280, 210) with y counted upwards.
        int x, y;
    } cases[] = {{0, 0, 270, 215}, {10, -5, 280, 210}};
    for (const Case& c : cases) {
        area->backgroundColor = 0;
        area->setBackgroundImage(image.data(), 100, 50, true, FLT_MAX);
        KgDrawingArea::BackgroundImage placed = area->backgroundImages[0];
        placed.offsetX = c.offsetX;
        placed.offsetY = c.offsetY;
        area->setBackgroundImage(placed);
        // The short form keeps the offset of the image it replaces.
        area->setBackgroundImage(image.data(), 100, 50, true, FLT_MAX);
        ASSERT_EQ(area->backgroundImages.count(), 1);
        int ox = 0, oy = 0;
        area->getBackgroundImageOffset(&ox, &oy, 0);
        EXPECT_EQ(ox, c.offsetX);
        EXPECT_EQ(oy, c.offsetY);

        area->clear();
        std::vector<uint32_t> pixels = readBack(0, 0, 640, 480);
        auto at = [&](int x, int y) { return pixels[size_t(x) + size_t(y) * 640]; };
        EXPECT_EQ(at(c.x, c.y), 0xFFFFFFFFu) << c.offsetX;
        EXPECT_EQ(at(c.x + 99, c.y + 49), 0xFFFFFFFFu);
        // One pixel outside the image must still show the black background, which pins the
        // placement to the exact pixel.
        EXPECT_EQ(at(c.x - 1, c.y), 0x000000FFu);
        EXPECT_EQ(at(c.x + 100, c.y + 49), 0x000000FFu);
        EXPECT_EQ(at(c.x, c.y - 1), 0x000000FFu);
    }
    // The back pass leaves blending off and depth writes on.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
}

TEST_F(DrawingAreaTest, ImagesDrawInTheirPassOnlyAndNotWhenOff)
{
    std::vector<uint32_t> image(4 * 4, 0xFFFFFFFFu);
    area->setBackgroundImage(image.data(), 4, 4, false, FLT_MAX); // translucent, no depth
    area->drawFrontImagesOnClear = false;
    KgClearColor(0);
    KgClearColorBuffer();
    area->drawBackgroundImages(true); // the front pass holds only images with depth
    // Centred at 4 x 4, the image would cover columns 318 to 321 and rows 238 to 241, so this
    // pixel shows whether it was drawn.
    EXPECT_EQ(readBack(320, 240, 1, 1)[0], 0x000000FFu);
    area->backgroundImagesOff = true;
    area->drawBackgroundImages(false);
    EXPECT_EQ(readBack(320, 240, 1, 1)[0], 0x000000FFu);
    area->backgroundImagesOff = false;
    // Drawing it at last proves that the black results above came from the pass and the switch,
    // not from an image that cannot show.
    area->drawBackgroundImages(false);
    EXPECT_EQ(readBack(320, 240, 1, 1)[0], 0xFFFFFFFFu);
}
