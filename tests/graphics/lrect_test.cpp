/*
 * Exercises pixel rectangles against the OpenGL frame buffer and in plain memory. The fixture
 * tests draw a known scene, read it back and compare single pixels or depths with values worked
 * out by hand. The others need no drawing: they follow assignment, copying and key replacement.
 * Where buffer reuse matters, a ledger hooked into the rectangle's callbacks records each
 * allocation and free.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cfloat>
#include <vector>

#include "gl_test_helpers.h"
#include "graphics/gl_wrapper.h"
#include "graphics/lrect.h"

namespace {

// Counts what a rectangle allocates and frees through its callbacks.
struct Ledger {
    // In pixels, not bytes: a 640 x 480 read books 307200.
    std::vector<int> allocations;
    int frees = 0;
};

// A copy takes the callbacks without the user data; it books nothing.
uint32_t* ledgerAlloc(int count, void* data)
{
    if (data)
        static_cast<Ledger*>(data)->allocations.push_back(count);
    return new uint32_t[size_t(count)];
}

void ledgerFree(uint32_t* pixels, void* data)
{
    if (data)
        ++static_cast<Ledger*>(data)->frees;
    delete[] pixels;
}

// Call this before the rectangle holds pixels, since ledgerFree may only delete[] what ledgerAlloc
// made. The ledger must outlive the rectangle, whose destructor still books a free.
void watch(KgLRect& rect, Ledger& ledger)
{
    rect.allocPixels = ledgerAlloc;
    rect.freePixels = ledgerFree;
    rect.userData = &ledger;
}

} // namespace

using LRectTest = GLTest;

TEST_F(LRectTest, ReadsClearAndTriangleExactly)
{
    KgClearColor(0xFF102030); // red 0x30, green 0x20, blue 0x10
    KgClearColorBuffer();
    KgLoadOrtho2D(0, 640, 0, 480);
    KgLoadIdentity();
    KgSetColor(0x00FF00);
    KgBeginPolygon();
    KgVertex2f(100, 100);
    KgVertex2f(300, 100);
    KgVertex2f(100, 300);
    KgEndPolygon();
    KgLRect rect;
    ASSERT_EQ(rect.readPixels(0, 0, 639, 479), 1);
    EXPECT_EQ(rect.width(), 640);
    EXPECT_EQ(rect.height(), 480);
    // Colours are set as 0xAABBGGRR but pixels read as 0xRRGGBBAA, so the clear colour 0xFF102030
    // comes back as 0x302010FF.
    EXPECT_EQ(rect.getPixel(5, 5), 0x302010FFu);
    EXPECT_EQ(rect.getPixel(110, 110), 0x00FF00FFu);
    EXPECT_EQ(rect.getPixel(250, 250), 0x302010FFu);
    // Every pixel whose centre lies inside, and no other.
    int covered = 0;
    for (int row = 0; row < 480; ++row)
        for (int column = 0; column < 640; ++column)
            covered += rect.getPixel(column, row) == 0x00FF00FFu;
    // The centre of pixel (100 + i, 100 + j) is inside when i + j + 1 < 200, so row j holds 199 -
    // j pixels: 199 + 198 + ... + 0 = 19900. The 200 centres exactly on the hypotenuse do not
    // count.
    EXPECT_EQ(covered, 200 * 199 / 2) << "centres below the hypotenuse";
}

TEST_F(LRectTest, ReadKeepsTheBufferWhileThePixelCountStays)
{
    Ledger ledger;
    {
        KgLRect rect;
        watch(rect, ledger);
        ASSERT_EQ(rect.readPixels(0, 0, 639, 479), 1);
        // 480 x 640 is another shape with the same 307200 pixels, so the first buffer serves
        // again.
        ASSERT_EQ(rect.readPixels(0, 0, 479, 639), 1);
        EXPECT_EQ(ledger.allocations, std::vector<int> {307200});
        ASSERT_EQ(rect.readPixels(0, 0, 99, 99), 1);
        EXPECT_EQ(ledger.allocations, (std::vector<int> {307200, 10000}));
        EXPECT_EQ(ledger.frees, 1);
    }
    // The destructor frees the 10000-pixel buffer; the first one went when the count changed.
    EXPECT_EQ(ledger.frees, 2);
}

TEST(LRect, AssignmentCopiesExactlyTheOthersPixels)
{
    const uint32_t small[4] = {1, 2, 3, 4};
    KgLRect source(small, 0, 1, 0, 1);
    Ledger ledger;
    KgLRect target;
    watch(target, ledger);
    ASSERT_TRUE(target.setSize(0, 0, 3, 3));
    // The target keeps its own callbacks and ledger: its 16 pixels are freed and exactly 4
    // allocated, both booked.
    target = source;
    EXPECT_EQ(ledger.allocations, (std::vector<int> {16, 4}));
    EXPECT_EQ(ledger.frees, 1);
    EXPECT_EQ(target.width(), 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(target.pixels[i], small[i]);

    KgLRect copy(target);
    EXPECT_EQ(copy.allocPixels, ledgerAlloc);
    EXPECT_EQ(copy.userData, nullptr);
    // Row 1, column 1 of a width of 2 is word 1 * 2 + 1 = 3, which holds 4.
    EXPECT_EQ(copy.getPixel(1, 1), 4u);
}

TEST(LRect, CopyingAnEmptyRectangleCopiesNoPixels)
{
    KgLRect empty; // corners 0,0,0,0: one pixel, none held
    KgLRect cornersOnly(nullptr, 0, 9, 0, 9); // corners of 100 pixels, none held
    // Corners alone don't prove that pixels exist; a copy sized from them would read 100 words
    // through a null pointer. The target starts with pixels, so assignment must also drop what it
    // held.
    for (const KgLRect* source : {&empty, &cornersOnly}) {
        const uint32_t some[4] = {7, 7, 7, 7};
        KgLRect target(some, 0, 1, 0, 1);
        target = *source;
        EXPECT_TRUE(target.isEmpty());
        KgLRect copy(*source);
        EXPECT_TRUE(copy.isEmpty());
    }
}

TEST(LRect, ReplaceKeyTouchesOnlyTheCommonCorner)
{
    KgLRect a, b;
    ASSERT_TRUE(a.setSize(0, 0, 3, 2)); // 4 x 3
    ASSERT_TRUE(b.setSize(0, 0, 1, 4)); // 2 x 5
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            a.setPixel(column, row, 0xAA);
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 2; ++column)
            b.setPixel(column, row, 0xB0 + row);
    // All of a matches the key, so only the sizes limit the change: columns 0 to 1 and rows 0 to 2
    // take b's words. Pixel (1, 2) becomes 0xB2, while (2, 2) stays 0xAA.
    a.replaceKey(b, 0xAA);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(a.getPixel(column, row), column < 2 ? 0xB0u + row : 0xAAu) << column << "," << row;
}

TEST_F(LRectTest, DrawPutsPixelsBackAtTheirCorners)
{
    KgClearColor(0);
    KgClearColorBuffer();
    std::vector<uint32_t> block(6, 0xFF8040FFu);
    // The constructor takes both x corners and then both y corners, unlike setSize and readPixels,
    // which take x, y, x, y.
    KgLRect rect(block.data(), 10, 12, 20, 21); // 3 x 2
    rect.draw();
    // Covers columns -1 to 1, of which 0 and 1 are visible. OpenGL discards a whole image whose
    // raster position is clipped, so the visible part needs its own handling.
    rect.drawAt(-1, 470); // partly outside: the inside part still lands
    KgLRect back;
    ASSERT_EQ(back.readPixels(0, 0, 639, 479), 1);
    EXPECT_EQ(back.getPixel(10, 20), 0xFF8040FFu);
    EXPECT_EQ(back.getPixel(12, 21), 0xFF8040FFu);
    EXPECT_EQ(back.getPixel(13, 21), 0x000000FFu);
    EXPECT_EQ(back.getPixel(0, 470), 0xFF8040FFu);
    EXPECT_EQ(back.getPixel(1, 471), 0xFF8040FFu);
    EXPECT_EQ(back.getPixel(2, 471), 0x000000FFu);
}

TEST_F(LRectTest, DrawPixelsDepthIsClampedToTheClipRange)
{
    KgMatrixMode(1);
    KgLoadIdentity();
    KgFrustum(-1, 1, -1, 1, 1, 10);
    KgMatrixMode(0);
    KgEnableDepthTest();
    KgDepthFunc(7); // always
    // Matches none of the expected depths, so a pixel that was never drawn fails the comparison.
    glClearDepth(0.5);
    KgClearDepthBuffer();
    const uint32_t pixel = 0xFFFFFFFF;
    struct Case {
        float depth;
        float window;
    } cases[] = {
        {0.5f, 0.0f}, // nearer than the near plane: raster z 1
        {100.0f, 0.99995f}, // beyond the far plane: raster z -0.9999
        {FLT_MAX, 0.99995f},
    };
    int x = 0;
    for (const Case& c : cases) {
        // Window depth is (1 - raster z) / 2: raster z 1 gives 0, and -0.9999 gives 0.99995.
        KgDrawPixels(&pixel, x, 0, 1, 1, c.depth, 1);
        float depth = -1;
        KgReadDepth(&depth, x, x, 0, 0);
        EXPECT_NEAR(depth, c.window, 1e-4) << c.depth;
        x += 2;
    }
    KgDepthFunc(1);
    KgDisableDepthTest();
}
