#include "bodydraw/drawable_model.h"

#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_light.h"
#include "bodydraw/drawable_material.h"
#include "tests/bodydraw/draw_helpers.h"
#include "tests/graphics/gl_test_helpers.h"
#include "modeldata/model_data.h"
#include "toolkit/message_list.h"

#include <GL/gl.h>

#include <string>

namespace {
bool drawEverything(KagBody* body, const KagBodyDrawContext&, KtCoordSystem&, void*)
{
    body->drawElements = true;
    return false;
}

class DrawableModelGL : public GLTest {
protected:
    void TearDown() override
    {
        gMessageList.clear();
        GLTest::TearDown();
    }
};
} // namespace

// The red square sits on the left body at x = -3; the blue bar hangs on it
// 6 further right, turned upright by its quarter turn about z.
TEST_F(DrawableModelGL, ModelFromAFileDrawsItsBodiesWhereTheirGeometryIs)
{
    KagModel model;
    ASSERT_TRUE(model.readFile((std::string(PIXREEL_TEST_DATA) + "/bodydraw/two_colours.mdl").c_str()));
    model.compileLists();
    setOrthoView(-5, 5, -5, 5);
    KagBodyDrawContext ctx;
    ctx.preDraw = drawEverything;
    model.draw(ctx);
    KagMaterial::endCurrent();
    glFinish();
    std::vector<uint32_t> pixels = readBack(0, 0, kWidth, kHeight);

    auto column = [](float x) { return (x + 5) / 10 * kWidth; };
    auto row = [](float y) { return (y + 5) / 10 * kHeight; };
    struct Expect {
        uint32_t rgb;
        float x0, x1, y0, y1;
    };
    const Expect boxes[] = {{0xff0000, -4, -2, -1, 1}, {0x0000ff, 2.5f, 3.5f, -1, 1}};
    for (const Expect& e : boxes) {
        PixelBox box = findColour(pixels, kWidth, e.rgb);
        ASSERT_GT(box.count, 0) << std::hex << e.rgb;
        EXPECT_NEAR(box.x0, column(e.x0), 1.5) << std::hex << e.rgb;
        EXPECT_NEAR(box.x1 + 1, column(e.x1), 1.5) << std::hex << e.rgb;
        EXPECT_NEAR(box.y0, row(e.y0), 1.5) << std::hex << e.rgb;
        EXPECT_NEAR(box.y1 + 1, row(e.y1), 1.5) << std::hex << e.rgb;
        EXPECT_NEAR(box.count, (box.x1 - box.x0 + 1) * (box.y1 - box.y0 + 1), 0) << "a filled rectangle";
    }
    EXPECT_EQ(findColour(pixels, kWidth, 0x000000).count + findColour(pixels, kWidth, 0xff0000).count +
                  findColour(pixels, kWidth, 0x0000ff).count,
              kWidth * kHeight);
    model.deleteLists();
}

TEST_F(DrawableModelGL, AtMostSevenLightsAreSetUp)
{
    KagModel model;
    ASSERT_TRUE(model.build(KaModelData()));
    for (int i = 0; i < 9; ++i) {
        auto* light = new KagLight;
        light->on = true;
        model.lights.append(light);
    }
    for (int i = 0; i < 8; ++i)
        glDisable(GL_LIGHT0 + i);
    model.enableLights();
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + i)) << i;
    EXPECT_FALSE(glIsEnabled(GL_LIGHT7));
    ASSERT_TRUE(gMessageList.warningPending());
    EXPECT_EQ(std::string(gMessageList.top()->text().c_str()), "Too many lights are on.  Ignoring extra lights.");
    EXPECT_EQ(gMessageList.count(), 1);
    model.releaseLights();
}
