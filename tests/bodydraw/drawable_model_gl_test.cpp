#include "bodydraw/drawable_model.h"

#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_light.h"
#include "bodydraw/drawable_material.h"
#include "modeldata/model_data.h"
#include "tests/bodydraw/draw_helpers.h"
#include "tests/graphics/gl_test_helpers.h"
#include "toolkit/message_list.h"

#include <GL/gl.h>

#include <sstream>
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
    // The model drawn with all its elements in a view of [-5, 5] x [-5, 5].
    std::vector<uint32_t> drawModel(KagModel& model)
    {
        setOrthoView(-5, 5, -5, 5);
        KagBodyDrawContext ctx;
        ctx.preDraw = drawEverything;
        model.draw(ctx);
        KagMaterial::endCurrent();
        glFinish();
        return readBack(0, 0, kWidth, kHeight);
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
    std::vector<uint32_t> pixels = drawModel(model);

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
    EXPECT_EQ(findColour(pixels, kWidth, 0x000000).count + findColour(pixels, kWidth, 0xff0000).count
            + findColour(pixels, kWidth, 0x0000ff).count,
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

// Moving an element deleted it while the source body's render elements
// still pointed at it, and neither body rebuilt its arrays: the next draw
// read freed memory and the moved triangle was never drawn. The red
// triangle follows a by most of its weight and moves there in place; the
// blue one stays with b.
TEST_F(DrawableModelGL, ElementsReassignedByFlexWeightsDrawWhereTheyWere)
{
    const char* text
        = "Kor Graphic Model File\nv2.00\n"
          "MATERIAL {\n NAME: red\n EMISSION: 1 0 0\n AMBIENT: 0 0 0\n DIFFUSE: 0 0 0\n}\n"
          "MATERIAL {\n NAME: blue\n EMISSION: 0 0 1\n AMBIENT: 0 0 0\n DIFFUSE: 0 0 0\n}\n"
          "BODY {\n NAME: a\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n"
          " PARENT_NAME: GLOBAL\n}\n"
          "BODY {\n NAME: b\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 2 0\n  ROTATION: 0 0 0 X Y Z\n }\n"
          " PARENT_NAME: a\n}\n"
          "VERTICES {\n NAME: b_vertices\n COORDINATES {\n  -4 -1 0\n  -2 -1 0\n  -4 1 0\n  2 -1 0\n  4 -1 0\n"
          "  4 1 0\n }\n EFFECTS {\n  FLEX {\n   BODY: a\n   WEIGHTS {\n    0.8 1\n    0.8 2\n    0.8 3\n   }\n"
          "  }\n }\n}\n"
          "GEOMETRY {\n BODY: b\n VERTICES: b_vertices\n"
          " MATERIAL_GROUP {\n  MATERIAL: red\n  POLYGONS {\n   1 2 3\n  }\n }\n"
          " MATERIAL_GROUP {\n  MATERIAL: blue\n  POLYGONS {\n   4 5 6\n  }\n }\n}\n";
    auto column = [](float x) { return (x + 5) / 10 * kWidth; };
    auto row = [](float y) { return (y + 5) / 10 * kHeight; };
    // Both triangles span 2 x 2 from (x0, 1), right-angled at the bottom.
    auto drawAndFind = [&](KagModel& model, float redX0, float blueX0) {
        std::vector<uint32_t> pixels = drawModel(model);
        for (auto [rgb, x0] : {std::pair {0xff0000u, redX0}, {0x0000ffu, blueX0}}) {
            PixelBox box = findColour(pixels, kWidth, rgb);
            EXPECT_NEAR(box.count, 128 * 96 / 2, 200) << std::hex << rgb;
            EXPECT_NEAR(box.x0, column(x0), 1.5) << std::hex << rgb;
            EXPECT_NEAR(box.x1 + 1, column(x0 + 2), 1.5) << std::hex << rgb;
            EXPECT_NEAR(box.y0, row(1), 1.5) << std::hex << rgb;
            EXPECT_NEAR(box.y1 + 1, row(3), 1.5) << std::hex << rgb;
        }
    };
    KagModel model;
    std::istringstream in(text);
    ASSERT_TRUE(model.read(in, "."));
    model.compileLists();
    drawAndFind(model, -4, 2);
    model.reassignElementsByFlexWeights();
    ASSERT_EQ(model.findBody("a")->elementCount, 1);
    ASSERT_EQ(model.findBody("b")->elementCount, 1);
    drawAndFind(model, -4, 2);
    EXPECT_TRUE(model.isValid());
    model.deleteLists();

    // Moving all of b's elements to a, taken into a's frame, draws them there.
    KagModel other;
    std::istringstream again(text);
    ASSERT_TRUE(other.read(again, "."));
    other.compileLists();
    drawAndFind(other, -4, 2);
    KtCoordSystem intoA;
    intoA.setTranslation(KtPoint(0, 2, 0));
    other.moveElements(other.findBody("b")->id(), other.findBody("a")->id(), intoA, true);
    ASSERT_EQ(other.findBody("a")->elementCount, 2);
    drawAndFind(other, -4, 2);
    other.deleteLists();
}
