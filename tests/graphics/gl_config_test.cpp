/*
 * Checks the projection and view that KgGLConfig derives from its box size, aspect ratio and mode,
 * and the drawing of an arrow. setupProjection both fills the frustum fields of the config and
 * loads the matrices into GL, so the tests compare the two with each other and with worked values.
 * The arrow test sets up its own pixel-sized projection and looks at single pixels. The last test
 * covers reset and the printed form and needs no context.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <sstream>

#include "gl_test_helpers.h"
#include "graphics/arrow.h"
#include "graphics/gl_config.h"
#include "graphics/gl_wrapper.h"

using GLConfigTest = GLTest;

TEST_F(GLConfigTest, PerspectiveFrustumsFitTheImageArea)
{
    // At distance 1 a 45 degree view reaches tan(22.5) = 0.41421 to each side. With aspect 1 the
    // 640 x 480 region is wider than the image, so the height takes 0.41421 and the width grows to
    // 0.41421 x 640 / 480 = 0.55228. With aspect 2 the image is wider than the region, so the
    // width takes 0.41421 and the height becomes 0.41421 x 480 / 640 = 0.31066.
    struct Case {
        float aspectRatio, aaShiftX;
        float left, right, bottom, top;
    } cases[] = {
        {1, 0, -0.55228f, 0.55228f, -0.41421f, 0.41421f},
        {2, 0, -0.41421f, 0.41421f, -0.31066f, 0.31066f},
        // Half a pixel of jitter moves both sides by (right - left) / 2W
        // before the region scaling (x 640/480).
        {1, 0.5f, -0.55228f - 0.82843f * 0.5f / 640 * 640 / 480, 0.55228f - 0.82843f * 0.5f / 640 * 640 / 480,
            -0.41421f, 0.41421f},
    };
    for (const Case& c : cases) {
        KgGLConfig config;
        config.aspectRatio = c.aspectRatio;
        config.imageAaShift[0] = c.aaShiftX;
        config.setupProjection(640, 480);
        EXPECT_NEAR(config.frustumLeft, c.left, 1e-5) << c.aspectRatio << " " << c.aaShiftX;
        EXPECT_NEAR(config.frustumRight, c.right, 1e-5);
        EXPECT_NEAR(config.frustumBottom, c.bottom, 1e-5);
        EXPECT_NEAR(config.frustumTop, c.top, 1e-5);
        EXPECT_EQ(config.frustumClosest, 1);
        EXPECT_EQ(config.frustumFarthest, 3600);

        // What GL holds is that frustum and the view from the eye.
        float projection[16], expected[16];
        // Must be read before the expected frustum is loaded below, which overwrites the
        // projection.
        KgGetProjectionMatrix(projection);
        KgMatrixMode(1);
        KgLoadIdentity();
        KgFrustum(config.frustumLeft, config.frustumRight, config.frustumBottom, config.frustumTop, 1, 3600);
        KgGetProjectionMatrix(expected);
        KgMatrixMode(0);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(projection[i], expected[i]) << i;
    }
    float modelview[16];
    KgGetModelviewMatrix(modelview);
    // The eye stands where half the 144 box fills half the angle: 72 / 0.41421 = 173.82. Element
    // 14 is the z translation, negative because the view moves the world away from the eye.
    EXPECT_NEAR(modelview[14], -173.82f, 0.01f) << "eye at (0, 0, 173.82)";
    EXPECT_NEAR(modelview[12], 0, 1e-5);
    EXPECT_NEAR(modelview[0], 1, 1e-6);
    int x0, x1, y0, y1;
    KgGetViewport(x0, x1, y0, y1);
    EXPECT_EQ(x1, 639) << "the viewport is left alone";
}

TEST_F(GLConfigTest, OrthographicWithZUpOnlyRotates)
{
    KgGLConfig config;
    config.orthoMode = 1;
    config.setZUp();
    KtCoordSystem view = config.viewingMatrix();
    EXPECT_EQ(view.translation(), KtPoint(0, 0, 0));
    // z up: the world's z axis becomes the view's y axis.
    KtPoint up(0, 0, 1);
    // transform changes the point in place, turning (0, 0, 1) into (0, 1, 0).
    up.transform(view);
    EXPECT_NEAR(up.x, 0, 1e-6);
    EXPECT_NEAR(up.y, 1, 1e-6);
    EXPECT_NEAR(up.z, 0, 1e-6);

    config.setupProjection(640, 480);
    float projection[16];
    KgGetProjectionMatrix(projection);
    // Box 144 wide at 640/480: x spans 192, y 144, z 3600 around 0.
    EXPECT_NEAR(projection[0], 2 / 192.0f, 1e-6);
    EXPECT_NEAR(projection[5], 2 / 144.0f, 1e-6);
    // The sign is negative because the view looks down -z while depth grows away from the eye.
    EXPECT_NEAR(projection[10], -2 / 3600.0f, 1e-8);
}

TEST_F(GLConfigTest, ArrowWithHeadDrawsLineThenPyramid)
{
    // One unit a pixel at 200 x 200, deep enough for the pyramid.
    KgViewport(0, 199, 0, 199);
    KgMatrixMode(1);
    KgLoadIdentity();
    KgOrtho(-100, 100, -100, 100, -100, 100);
    KgMatrixMode(0);
    KgLoadIdentity();
    KgClearColor(0);
    KgClearColorBuffer();
    KgSetColor(0xFFFFFF);
    KgArrow arrow;
    // y = 0.5 runs through the centres of pixel row 0, so the one pixel wide line does not fall on
    // the border between two rows.
    arrow.start = KtPoint(-50, 0.5f, 0);
    // The direction carries the length too: the tip lies at x = -50 + 100 = 50, between the probes
    // at 48 and 52.
    arrow.direction = KtPoint(100, 0, 0);
    arrow.width = 2;
    arrow.head = 1;
    arrow.lineWidth = 1;
    arrow.draw();
    glFinish();
    std::vector<uint32_t> pixels = readBack(0, 0, 200, 200);
    // Takes world coordinates; adding 100 turns (0, 0) into column 100 of row 100.
    auto lit
        = [&](int x, int y) { return pixels[size_t(x + 100) + size_t(y + 100) * 200] >> 8 != 0; }; // colour, not alpha
    EXPECT_TRUE(lit(0, 0)) << "shaft";
    EXPECT_FALSE(lit(0, 4)) << "a line shaft has no box";
    EXPECT_TRUE(lit(34, 4)) << "pyramid base";
    EXPECT_FALSE(lit(34, 10)) << "beyond the base corners";
    EXPECT_TRUE(lit(48, 0)) << "near the tip";
    EXPECT_FALSE(lit(52, 0)) << "beyond the tip";
    KgViewport(0, 639, 0, 479);
}

TEST(GLConfig, ResetKeepsClipsAndPrintsEveryField)
{
    KgGLConfig config;
    config.nearClip = 5;
    config.zUp = 1;
    config.orthoMode = 1;
    config.reset();
    // reset does not return to the constructed state: the size becomes zero, whereas a new config
    // prints 144, 144, 3600 below.
    EXPECT_EQ(config.size, KtPoint(0, 0, 0));
    EXPECT_EQ(config.nearClip, 5);
    EXPECT_EQ(config.zUp, 1);
    EXPECT_EQ(config.orthoMode, 0);
    // With the box emptied by reset, both distances come out as 1 even though nearClip still holds
    // 5.
    EXPECT_EQ(config.nearDistance(), 1);
    EXPECT_EQ(config.farDistance(), 1);

    std::ostringstream out;
    // Prints a new config, as the one above has been changed; its frustum fields stay 0 until
    // setupProjection fills them.
    out << KgGLConfig();
    EXPECT_EQ(out.str(),
        "GLConfig:\n  center: 0, 0, 0\n  size: 144, 144, 3600\n  aspect ratio: 1\n"
        "  viewing aspect: 0\n  scaling factor: 1\n  viewing angle: 45\n  near clip: 1\n"
        "  far clip: 3600\n  image shift: 0, 0\n  image aa shift: 0, 0\n"
        "  region size: 0, 0\n  ortho mode: 0\n  zup: 0\n  frustrum dimensions:\n"
        "    left: 0\n    right: 0\n    bottom: 0\n    top: 0\n    closest: 0\n"
        "    farthest: 0\n");
}
