/*
 * Exercises the GL wrapper layer by calling it and then asking GL itself, or the wrapper's own
 * getters, what state resulted. Covered are the matrix stacks with their push tokens, blending,
 * colours, viewport, error reports, the look-at matrix, hooks and pixel words. Fixture tests run
 * in the buffer made by SetUp; the hook and pixel tests need no context. Some wrapper state, such
 * as the colour override and the hooks, outlives a call, so the tests put it back when done.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <string>

#include "gl_test_helpers.h"
#include "graphics/gl_wrapper.h"

using GLWrapperTest = GLTest;

namespace {
void expectMatrix(const float* actual, const float* expected, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}
} // namespace

TEST_F(GLWrapperTest, ModelviewPushesFromDepth32GoToTheOverflowList)
{
    KgMatrixMode(KG_MODELVIEW);
    KgLoadIdentity();
    int base = KgGetMatrixStackDepth(0);
    uint16_t token = 0;
    for (int i = 0; i < 31; ++i)
        token = KgPushMatrix();
    // Tokens count the pushes, so the 31st returns 31. GL promises a modelview stack of only 32
    // entries, the current matrix included, which 31 pushes fill.
    EXPECT_EQ(token, 31);
    EXPECT_EQ(KgGetMatrixStackDepth(0), base + 31);

    KgTranslate(1, 2, 3);
    float saved[16];
    KgGetModelviewMatrix(saved);
    uint16_t deep = KgPushMatrix();
    EXPECT_EQ(deep, 32);
    EXPECT_EQ(KgGetMatrixStackDepth(0), base + 31) << "the 32nd push must not reach GL";
    uint16_t deeper = KgPushMatrix();
    KgRotateZ(1.0f);
    // Pops must go in reverse order of the pushes: this one undoes the rotation, and the pop of
    // deep undoes the scale.
    KgPopMatrix(deeper);
    KgScale(5, 5, 5);
    KgPopMatrix(deep);
    float restored[16];
    KgGetModelviewMatrix(restored);
    // Exact equality is asked for, since popping should bring back the stored matrix and not
    // compute it anew.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(restored[i], saved[i]) << "element " << i;
    EXPECT_EQ(KgGetMatrixStackDepth(0), base + 31);

    KgPopMatrix(token); // back on the GL stack
    EXPECT_EQ(KgGetMatrixStackDepth(0), base + 30);
    // Of the 31 pushes that reached GL one was popped just above, leaving 30; token 0 also pops
    // the GL stack.
    for (int i = 0; i < 30; ++i)
        KgPopMatrix(0);
    EXPECT_EQ(KgGetMatrixStackDepth(0), base);
    EXPECT_FALSE(KgCheckGLError());
}

TEST_F(GLWrapperTest, ProjectionPushesAlwaysReachGL)
{
    KgMatrixMode(KG_PROJECTION);
    int base = KgGetMatrixStackDepth(1);
    uint16_t token = KgPushMatrix();
    EXPECT_EQ(token, 1);
    EXPECT_EQ(KgGetMatrixStackDepth(1), base + 1);
    KgPopMatrix(token);
    EXPECT_EQ(KgGetMatrixStackDepth(1), base);
    KgMatrixMode(KG_MODELVIEW);
}

TEST_F(GLWrapperTest, BlendFuncSwitchesBlending)
{
    // Factor one for the source and zero for the destination merely copies the source, so blending
    // can be off. Zero and zero paints black and therefore still needs blending on.
    struct Case {
        int src, dst;
        bool blend;
        GLenum glSrc, glDst;
    } cases[] = {
        {1, 0, false, GL_ONE, GL_ZERO},
        {0, 0, true, GL_ZERO, GL_ZERO},
        {6, 7, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {2, 11, true, GL_DST_COLOR, GL_CONSTANT_COLOR},
    };
    for (const Case& c : cases) {
        KgBlendFunc(c.src, c.dst);
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend) << c.src << "," << c.dst;
        EXPECT_EQ(GLenum(src), c.glSrc);
        EXPECT_EQ(GLenum(dst), c.glDst);
    }
}

TEST_F(GLWrapperTest, ColoursAndOverride)
{
    glEnable(GL_LIGHTING);
    // The first value selects the bits to replace and the second supplies them, so the alpha of
    // 128 passed below becomes 0x3F = 63 while red keeps its full value.
    KgSetColorOverride(0xFF000000, 0x3F000000);
    KgSetColor(0x0000FF, 128);
    // Clears the override so it does not leak into later colours; the colour already sent to GL is
    // unaffected.
    KgSetColorOverride(0, 0);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[1], 0.0f);
    EXPECT_FLOAT_EQ(colour[2], 0.0f);
    EXPECT_NEAR(colour[3], 63 / 255.0f, 1e-6);
    // Lighting was switched on at the start, so setting a plain colour must have turned it off.
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));

    // Here the top byte is alpha, 0x80 = 128, followed by blue, green and red, so only the blue
    // component is 1.
    KgClearColor(0x80FF0000);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.0f);
    EXPECT_FLOAT_EQ(clear[1], 0.0f);
    EXPECT_FLOAT_EQ(clear[2], 1.0f);
    EXPECT_NEAR(clear[3], 128 / 255.0f, 1e-6);
}

TEST_F(GLWrapperTest, ViewportAndPolygonModeRoundTrip)
{
    // The bounds are the first and last pixel, both included: the width is 99 - 10 + 1 = 90 and
    // the height 59 - 20 + 1 = 40.
    KgViewport(10, 99, 20, 59);
    int x0, x1, y0, y1;
    KgGetViewport(x0, x1, y0, y1);
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(x1, 99);
    EXPECT_EQ(y0, 20);
    EXPECT_EQ(y1, 59);
    int64_t width, height;
    KgGetViewportSize(width, height);
    EXPECT_EQ(width, 90);
    EXPECT_EQ(height, 40);
    KgViewport(0, 639, 0, 479);

    for (int mode : {KG_POINT, KG_LINE, KG_FILL}) {
        KgPolygonMode(mode);
        EXPECT_EQ(KgGetPolygonMode(), mode);
    }
}

TEST_F(GLWrapperTest, ReportsEachPendingError)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(KgReportGLErrors("quiet"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // GL answers with GL_INVALID_ENUM, 0x0500 or 1280 in decimal, and keeps it pending until it is
    // asked for.
    glEnable(0x1234); // not a capability
    testing::internal::CaptureStderr();
    EXPECT_TRUE(KgReportGLErrors("step"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        std::string("step: (1280) ") + reinterpret_cast<const char*>(gluErrorString(GL_INVALID_ENUM)) + "\n");
    // Reporting has used up the pending error, so none is left.
    EXPECT_FALSE(KgCheckGLError());
}

TEST_F(GLWrapperTest, LookAtMatchesGluAndRolls)
{
    struct View {
        float eye[3], center[3];
    } views[] = {
        {{0, 0, 173.82f}, {0, 0, 0}},
        {{10, -4, 3}, {1, 2, -7}},
        {{-3, 8, 1}, {5, 5, 5}},
    };
    for (const View& v : views) {
        float ours[16], glu[16];
        KgLookAtMatrix(ours, v.eye[0], v.eye[1], v.eye[2], v.center[0], v.center[1], v.center[2], 0);
        KgMatrixMode(KG_MODELVIEW);
        KgLoadIdentity();
        // gluLookAt multiplies onto the current matrix, hence the identity before it. Its up
        // vector is (0, 1, 0), which corresponds to roll 0.
        gluLookAt(v.eye[0], v.eye[1], v.eye[2], v.center[0], v.center[1], v.center[2], 0, 1, 0);
        KgGetModelviewMatrix(glu);
        expectMatrix(ours, glu, 1e-4f);
        // KgLookAt multiplies the same matrix onto the current one.
        KgLoadIdentity();
        KgLookAt(v.eye[0], v.eye[1], v.eye[2], v.center[0], v.center[1], v.center[2], 0);
        KgGetModelviewMatrix(glu);
        expectMatrix(ours, glu, 1e-6f);
    }

    // Roll 90: a point one unit right of the view axis ends one unit below it.
    float m[16];
    KgLookAtMatrix(m, 0, 0, 0, 0, 0, -1, 90);
    float p[3] = {1, 0, -5};
    // The matrix is stored by columns, so the first row is made of elements 0, 4, 8 and 12.
    float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, -1, 1e-6);

    // Straight down the y axis the matrix stays finite.
    KgLookAtMatrix(m, 0, 10, 0, 0, 0, 0, 0);
    // The view direction is parallel to the up vector here, so their cross product has length
    // zero, and dividing by that length would give NaN.
    for (float e : m)
        EXPECT_TRUE(std::isfinite(e));
}

TEST_F(GLWrapperTest, InsideBeginAndRasterPositionAreTracked)
{
    KgLoadOrtho2D(0, 640, 0, 480);
    EXPECT_EQ(KgIsInsideBegin(), 0);
    KgBeginLineStrip();
    EXPECT_EQ(KgIsInsideBegin(), 1);
    KgVertex2f(0, 0);
    KgVertex2f(1, 1);
    KgEndLineStrip();
    EXPECT_EQ(KgIsInsideBegin(), 0);
    KgRasterPos3(5, 6, 0.5f);
    float x, y, z;
    KgGetRasterPos(x, y, z);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    // z comes back as it was passed in, not mapped to a window depth.
    EXPECT_EQ(z, 0.5f);
    EXPECT_FALSE(KgCheckGLError());
}

namespace {
std::string gHookText;
void recordText(const char* text) { gHookText = text; }
} // namespace

TEST(GLWrapperHooks, TextGoesToTheInstalledHookOnly)
{
    KgDrawText("nobody listens"); // no hook installed: nothing happens
    // Without an installed hook the call yields 0.
    EXPECT_EQ(KgCallHook3(nullptr), 0);
    KgHooks hooks;
    hooks.text = recordText;
    KgSetHooks(hooks);
    KgDrawText("label");
    EXPECT_EQ(gHookText, "label");
    // Puts back the empty hooks, or recordText would stay installed for later tests.
    KgSetHooks(KgHooks());
}

TEST(GLWrapperPixels, AlphaInversionAndTransparency)
{
    // Alpha is the lowest byte: opaque, clear and half. Only the first pixel is looked at for size
    // 1 x 1, and none for width 0. Inversion gives 255 - alpha, so 0x80 becomes 0x7F, and leaves
    // the colour bytes alone.
    uint32_t pixels[] = {0x112233FF, 0x44556600, 0x77889980};
    EXPECT_TRUE(KgHasTransparency(pixels, 3, 1));
    EXPECT_FALSE(KgHasTransparency(pixels, 1, 1));
    EXPECT_FALSE(KgHasTransparency(pixels, 0, 5));
    KgInvertAlpha(pixels, 3, 1);
    EXPECT_EQ(pixels[0], 0x11223300u);
    EXPECT_EQ(pixels[1], 0x445566FFu);
    EXPECT_EQ(pixels[2], 0x7788997Fu);
}
