/*
 * Checks pixel buffers on a live GLX display: size and viewport, drawn pixels, nesting of drawing
 * areas, saved contexts, shared display lists and refused sizes. The fixture's tests start with
 * area, a 640 by 480 buffer that is already current with a nesting count of 1, and some open
 * further buffers on the same display. The current area, the nesting count and the bound context
 * are global, so each beginDrawing needs its endDrawing, in reverse order.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "graphics/pbuffer.h"

#include <string>

#include "gl_test_helpers.h"
#include "graphics/gl_wrapper.h"

TEST_F(GLTest, OpensWithStencilAndFullViewport)
{
    EXPECT_TRUE(area->isValid());
    EXPECT_EQ(gKgCurrentDrawingArea, area);
    EXPECT_TRUE(area->rgbaMode);
    EXPECT_EQ(area->width, 640);
    EXPECT_EQ(area->height, 480);
    int x0, x1, y0, y1;
    KgGetViewport(x0, x1, y0, y1);
    EXPECT_EQ(x0, 0);
    // The corners are inclusive, so 640 columns run from 0 to 639.
    EXPECT_EQ(x1, 639);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 479);
    GLint stencil = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_GE(stencil, 8);
    EXPECT_GE(KgGetDepthBits(), 16);
}

TEST_F(GLTest, ClearAndTriangleReadBackExactly)
{
    KgClearColor(0xFF204080); // red 0x80, green 0x40, blue 0x20, alpha 0xFF
    KgClearColorBuffer();
    // One unit per pixel, so the vertices below are pixel positions.
    KgLoadOrtho2D(0, 640, 0, 480);
    KgLoadIdentity();
    // Red is the low byte here, but readBack puts it at the top and alpha at the bottom, so this
    // colour comes back as 0xFF0000FF.
    KgSetColor(0x0000FF);
    KgBeginPolygon();
    KgVertex2f(0, 0);
    KgVertex2f(320, 0);
    KgVertex2f(0, 240);
    KgEndPolygon();
    glFinish();
    // Pixels are indexed as x + y * 640. The slanted edge runs from (320, 0) to (0, 240), so a
    // point is inside while x / 320 + y / 240 is below 1: about 0.07 for (10, 10), but 1.77 for
    // (300, 200).
    std::vector<uint32_t> pixels = readBack(0, 0, 640, 480);
    EXPECT_EQ(pixels[10 + 10 * 640], 0xFF0000FFu) << "inside the triangle";
    EXPECT_EQ(pixels[600 + 400 * 640], 0x804020FFu) << "cleared background";
    EXPECT_EQ(pixels[300 + 200 * 640], 0x804020FFu) << "beyond the hypotenuse";
    EXPECT_FALSE(KgReportGLErrors("triangle"));
}

TEST_F(GLTest, NestedAreasComeBackInOrder)
{
    KgxPBuffer other;
    ASSERT_TRUE(other.init(display, 16, 16));
    ASSERT_TRUE(other.beginDrawing());
    EXPECT_EQ(gKgCurrentDrawingArea, &other);
    EXPECT_EQ(other.previousArea, area);
    EXPECT_EQ(gKgDrawingNesting, 2);
    // A nested begin on the current area keeps what it replaced.
    ASSERT_TRUE(other.beginDrawing());
    EXPECT_EQ(other.previousArea, area);
    // One end is enough to hand back to area, although other was begun twice; the second end
    // brings the count back to 1.
    other.endDrawing();
    EXPECT_EQ(gKgCurrentDrawingArea, area);
    EXPECT_EQ(glXGetCurrentDrawable(), area->glxDrawable());
    other.endDrawing();
    EXPECT_EQ(gKgDrawingNesting, 1);
    // Destroying a current area forgets it.
    ASSERT_TRUE(other.beginDrawing());
    other.release();
    EXPECT_EQ(gKgCurrentDrawingArea, nullptr);
    EXPECT_FALSE(other.isValid());
    other.release(); // a second release does nothing
    // The release left no current area, so area is made current by hand. The end after it balances
    // the begin made before the release.
    EXPECT_TRUE(area->makeCurrentArea());
    other.endDrawing();
}

TEST_F(GLTest, SameAreaTwiceStaysCurrent)
{
    ASSERT_TRUE(area->beginDrawing());
    // Beginning on the area that is already current records no predecessor, so the matching end
    // has nothing to switch back to.
    EXPECT_EQ(area->previousArea, nullptr);
    area->endDrawing();
    EXPECT_EQ(gKgCurrentDrawingArea, area);
    EXPECT_EQ(gKgDrawingNesting, 1);
}

TEST_F(GLTest, AlphaBufferDrawsWithoutXError)
{
    // Single-buffered configurations with alpha are handed out here but fail
    // on the first draw; the buffer must end up on one that works.
    XErrorCounter errors(display);
    KgxPBuffer withAlpha;
    withAlpha.requestStencil(true);
    withAlpha.requestAlpha(true);
    ASSERT_TRUE(withAlpha.init(display, 64, 32));
    ASSERT_TRUE(withAlpha.beginDrawing());
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    EXPECT_EQ(alphaBits, 8);
    // Alpha 0x40, blue 0x30, green 0x20 and red 0x10 read back as 0x10203040, so each channel
    // shows its own value.
    KgClearColor(0x40302010);
    KgClearColorBuffer();
    glFinish();
    EXPECT_EQ(readBack(5, 5, 1, 1)[0], 0x10203040u);
    withAlpha.endDrawing();
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(GLTest, BadSizesAreRefusedBeforeAnyBuffer)
{
    // The last two messages are only beginnings, which the match at position 0 allows. The 16385
    // case needs a driver whose largest viewport is at most 16384 wide.
    struct Case {
        int width, height;
        const char* message;
    } cases[] = {
        {0, 480, "Error: pbuffer init - Invalid size 0 x 480\n"},
        {640, -1, "Error: pbuffer init - Invalid size 640 x -1\n"},
        {16385, 10, "Error: pbuffer init - Size 16385 x 10 is beyond the largest viewport"},
        {10, 100000, "Error: pbuffer init - Size 10 x 100000 is beyond the largest viewport"},
    };
    for (const Case& c : cases) {
        KgxPBuffer buffer;
        testing::internal::CaptureStdout();
        bool ok = buffer.init(display, c.width, c.height);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << c.width << " x " << c.height;
        EXPECT_FALSE(buffer.isValid());
        EXPECT_EQ(out.find(c.message), 0u) << out;
    }
    // The caller's context is still bound after the refused set-ups.
    EXPECT_EQ(glXGetCurrentDrawable(), area->glxDrawable());
}

TEST_F(GLTest, SavedContextComesBack)
{
    KgxPBuffer other;
    ASSERT_TRUE(other.init(display, 8, 8));
    EXPECT_FALSE(other.hasSavedContext());
    // Remembers the binding of area. Restoring brings back both its drawable and its context, and
    // uses up the saved record.
    other.saveCurrentContext();
    EXPECT_TRUE(other.hasSavedContext());
    ASSERT_TRUE(other.makeCurrent());
    EXPECT_EQ(glXGetCurrentDrawable(), other.glxDrawable());
    other.restoreSavedContext();
    EXPECT_FALSE(other.hasSavedContext());
    EXPECT_EQ(glXGetCurrentDrawable(), area->glxDrawable());
    EXPECT_EQ(glXGetCurrentContext(), area->privateRecord()->context);
}

TEST(GLWrapperDeathTest, StackDepthOfAnUnknownModeAborts)
{
    // This style runs the test program afresh for the child instead of carrying on from a bare
    // fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(KgGetMatrixStackDepth(3), "Invalid mode.");
}

TEST_F(GLTest, ShareSlotTakesOnlyAContextThatStands)
{
    // The slot works both ways: a failed init leaves it null, the first success stores its context
    // there, and a later init shares with that context and leaves the slot alone.
    GLXContext slot = nullptr;
    KgxPBuffer refused;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(refused.init(display, 20000, 8, &slot));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(slot, nullptr);

    KgxPBuffer first, second;
    ASSERT_TRUE(first.init(display, 8, 8, &slot));
    EXPECT_EQ(slot, first.privateRecord()->context);
    ASSERT_TRUE(second.init(display, 8, 8, &slot));
    EXPECT_EQ(slot, first.privateRecord()->context);
    // Display lists made in one context are seen in the other.
    ASSERT_TRUE(first.beginDrawing());
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEndList();
    ASSERT_TRUE(second.beginDrawing());
    // Asked in second's context, which made no list itself, so a true answer comes from sharing.
    EXPECT_TRUE(glIsList(list));
    second.endDrawing();
    first.endDrawing();
}
