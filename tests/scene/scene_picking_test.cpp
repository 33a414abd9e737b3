#include "scene/picking.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "modeldata/model_file_v2.h"
#include "scene/anim.h"
#include "scene/scene.h"
#include "tests/graphics/gl_test_helpers.h"
#include "toolkit/message_list.h"

#include <GL/gl.h>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

class PlainScene : public KagScene {
public:
    void render(KgGLConfig& config, KagRenderCallback callback, void* data) override
    {
        standardRender(config, callback, data);
    }
};

// Two plates of 4 x 4 around the view's centre, seen from +z in an
// orthographic view of [-5, 5]²: "far" at z = 0, "near" at z = 2 and moved
// right by 1, so both cover the centre.
class ScenePickGL : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        KaInstallModelDataFormat();
        gMessageList.clear();
        for (float z : {0.0f, 2.0f}) {
            auto* model = new KagModel;
            ASSERT_TRUE(model->readFile(PIXREEL_TEST_DATA "/scene/plate.mdl"));
            models.emplace_back(model);
            anims.emplace_back(new KagAnim(model, nullptr, nullptr, nullptr));
            anims.back()->setPlacement(KtPoint(z / 2, 0, z), KtPoint(0, 0, 0), KtPoint(1, 1, 1));
        }
        // Added near first, so that the order of drawing is not the answer.
        scene.addChild(anims[1].get());
        scene.addChild(anims[0].get());
        scene.floor.hidden = true;
        scene.axes.hidden = true;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-5, 5, -5, 5, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        scene.removeChild(anims[0].get());
        scene.removeChild(anims[1].get());
        GLTest::TearDown();
    }
    KagAnim* farAnim() { return anims[0].get(); }
    KagAnim* nearAnim() { return anims[1].get(); }

    std::vector<std::unique_ptr<KagModel>> models;
    std::vector<std::unique_ptr<KagAnim>> anims;
    PlainScene scene;
};

TEST_F(ScenePickGL, SelectionBufferGivesTheNearerFirst)
{
    KtDArray<KagPickAnimBody> hits;
    KagScenePick(scene, hits, false, 318, 238, 322, 242);
    ASSERT_EQ(hits.count(), 2);
    EXPECT_EQ(hits[0].anim, nearAnim());
    EXPECT_EQ(hits[1].anim, farAnim());
    EXPECT_EQ(hits[0].body, nearAnim()->model()->findBody("plate"));
    EXPECT_LT(hits[0].depth, hits[1].depth);

    // Corners in reverse order pick the same; left of the near plate only
    // the far one lies.
    KagScenePick(scene, hits, false, 322, 242, 318, 238);
    EXPECT_EQ(hits.count(), 2);
    KagScenePick(scene, hits, false, 200, 240, 200, 240);
    ASSERT_EQ(hits.count(), 1);
    EXPECT_EQ(hits[0].anim, farAnim());

    // The scene's pick filter drops what it rejects.
    scene.pickFilter = [](KagScene*, KagAnim* anim, int, void* data) { return anim != data; };
    scene.pickFilterData = nearAnim();
    KagScenePick(scene, hits, false, 318, 238, 322, 242);
    ASSERT_EQ(hits.count(), 1);
    EXPECT_EQ(hits[0].anim, farAnim());
}

TEST_F(ScenePickGL, CpuPickGivesTheNearerTheSmallerDepth)
{
    struct Hits {
        std::vector<KagPickHit> elements;
        std::vector<KagPickVertexHit> vertices;
    } got;
    auto onElement = [](const KagPickHit* hit, void* data) { static_cast<Hits*>(data)->elements.push_back(*hit); };
    auto onVertex = [](const KagPickVertexHit* hit, void* data, KagVertex*) {
        static_cast<Hits*>(data)->vertices.push_back(*hit);
    };
    KagScenePickCpu(scene, 0, 639, 0, 479, 318, 238, 322, 242, false, false, onElement, onVertex, &got);
    ASSERT_EQ(got.elements.size(), 2u);
    std::sort(got.elements.begin(), got.elements.end(),
        [](const KagPickHit& a, const KagPickHit& b) { return a.depth < b.depth; });
    EXPECT_EQ(got.elements[0].anim, nearAnim());
    EXPECT_EQ(got.elements[1].anim, farAnim());
    EXPECT_EQ(got.elements[0].elementIndex, 0);
    EXPECT_NEAR(got.elements[0].point.z, 0, 1e-4); // on the plate, in body coordinates
    EXPECT_NEAR(got.elements[0].point.x, -1, 0.05); // the view's centre is x = -1 of the moved plate
    EXPECT_TRUE(got.vertices.empty()); // no corner lies at the centre

    // A hidden animation is not picked.
    got.elements.clear();
    nearAnim()->hidden = true;
    KagScenePickCpu(scene, 0, 639, 0, 479, 318, 238, 322, 242, false, false, onElement, nullptr, &got);
    ASSERT_EQ(got.elements.size(), 1u);
    EXPECT_EQ(got.elements[0].anim, farAnim());
    nearAnim()->hidden = false;
}

} // namespace

namespace {

TEST_F(ScenePickGL, ClickTogglesTheNearestBody)
{
    KagBody* nearPlate = nearAnim()->model()->findBody("plate");
    KagScenePickSelect(scene, 1, 320, 240);
    EXPECT_TRUE(nearAnim()->isBodySelected(nearPlate->id()));
    EXPECT_FALSE(farAnim()->isBodySelected(1));
    EXPECT_EQ(scene.anchorAnim(), nearAnim());
    EXPECT_TRUE(nearAnim()->isCurrent(nearPlate->id()));
    KagScenePickSelect(scene, 1, 320, 240);
    EXPECT_FALSE(nearAnim()->isBodySelected(nearPlate->id()));
    KagScenePickSelect(scene, 1, 20, 20); // nothing there
    EXPECT_FALSE(scene.hasSelection());
}

} // namespace

namespace {

TEST_F(ScenePickGL, QuickClicksWalkToTheHitBehind)
{
    scene.lastPickTime = 0; // long ago
    KagScenePickSelect(scene, 0, 320, 240);
    EXPECT_EQ(scene.anchorAnim(), nearAnim());
    KagScenePickSelect(scene, 0, 320, 240); // again at once: the one behind
    EXPECT_EQ(scene.anchorAnim(), farAnim());
    EXPECT_EQ(scene.selection.count(), 1);
    KagScenePickSelect(scene, 0, 320, 240); // past the last: the nearest again
    EXPECT_EQ(scene.anchorAnim(), nearAnim());
    scene.lastPickTime -= 10 * sysconf(_SC_CLK_TCK); // seconds later: from the nearest
    KagScenePickSelect(scene, 0, 320, 240);
    EXPECT_EQ(scene.anchorAnim(), nearAnim());
    KagScenePickSelect(scene, 0, 20, 20);
    EXPECT_FALSE(scene.hasSelection());
}

} // namespace
