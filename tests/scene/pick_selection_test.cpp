/*
 * Drives selection in a scene by anim and body id and checks which pairs end up selected and which
 * one is the anchor. The fixture puts two copies of the same figure under one scene, and state()
 * turns selection and anchor into a short text, so one comparison covers both. The third argument
 * of KagSceneSelectBody's ids is followed by a mode: 0 replaces the selection, 1 toggles a body
 * and 2 extends from the anchor.
 */
#include "scene/picking.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "modeldata/model_file_v2.h"
#include "scene/anim.h"
#include "scene/scene.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Gives the tests a scene to select in; rendering is simply handed to standardRender.
class PlainScene : public KagScene {
public:
    void render(KgGLConfig& config, KagRenderCallback callback, void* data) override
    {
        standardRender(config, callback, data);
    }
};

// Two figures (hips 1 with hand 2 below) under a scene.
class PickSelection : public testing::Test {
protected:
    void SetUp() override
    {
        KaInstallModelDataFormat();
        for (int i = 0; i < 2; ++i) {
            models[i].reset(new KagModel);
            ASSERT_TRUE(models[i]->readFile(PIXREEL_TEST_DATA "/scene/figure.mdl"));
            anims[i].reset(new KagAnim(models[i].get(), nullptr, nullptr, nullptr));
            scene.addChild(anims[i].get());
        }
    }
    void TearDown() override
    {
        // The selection refers to anims and bodies, so it is emptied before they go. The scene is
        // declared first and thus destroyed last, so the anims must also be taken out of it here.
        scene.clearSelection();
        for (auto& a : anims)
            scene.removeChild(a.get());
        gMessageList.clear();
    }
    KagBody* body(int anim, int id) { return models[anim]->getBody(id); }
    // "anim:body" of every selected pair, then the anchor after '|'.
    std::string state()
    {
        std::string text;
        for (int i = 0; i < scene.selection.count(); ++i)
            text += std::to_string(scene.selection[i].anim == anims[0].get() ? 0 : 1) + ":"
                + std::to_string(scene.selection[i].body->id()) + " ";
        text += "|";
        if (scene.hasAnchor())
            text += " " + std::to_string(scene.anchorAnim() == anims[0].get() ? 0 : 1) + ":"
                + std::to_string(scene.anchorBody()->id());
        return text;
    }

    PlainScene scene;
    std::unique_ptr<KagModel> models[2];
    std::unique_ptr<KagAnim> anims[2];
};

TEST_F(PickSelection, SetToggleAndExtend)
{
    KagAnim* a = anims[0].get();
    KagAnim* b = anims[1].get();
    KagSceneSelectBody(scene, a, 2, 0);
    EXPECT_EQ(state(), "0:2 | 0:2");
    EXPECT_TRUE(a->isCurrent(2));
    // The toggled body becomes anchor and current body, and the other figure loses its current
    // body although 0:2 stays selected.
    KagSceneSelectBody(scene, b, 1, 1);
    EXPECT_EQ(state(), "0:2 1:1 | 1:1");
    EXPECT_FALSE(a->isCurrent(2));
    EXPECT_TRUE(b->isCurrent(1));
    KagSceneSelectBody(scene, b, 1, 1); // toggled off, not current
    EXPECT_FALSE(b->isBodySelected(1));
    EXPECT_FALSE(b->isCurrent(1));
    KagSceneSelectBody(scene, a, 1, 0);
    KagSceneSelectBody(scene, a, 2, 2); // from hips down to the hand
    EXPECT_EQ(state(), "0:1 0:2 | 0:2");
    KagSceneSelectBody(scene, b, 2, 2); // into the other figure: up to a's top, down b's
    EXPECT_EQ(state(), "0:1 0:2 1:1 1:2 | 1:2");
    KagSceneSelectBody(scene, a, 1, 2); // already selected: only the anchor moves
    EXPECT_EQ(state(), "0:1 0:2 1:1 1:2 | 0:1");
}

TEST_F(PickSelection, RefusedBodiesAndModesChangeNothing)
{
    KagAnim* a = anims[0].get();
    KagSceneSelectBody(scene, a, 2, 0);
    const std::string before = state();
    KagSceneSelectBody(scene, a, 1, 7); // no such mode
    KagSceneSelectBody(scene, a, 40, 0); // no such body
    KagSceneSelectBody(scene, nullptr, 1, 0);
    scene.pickFilter = [](KagScene*, KagAnim*, int bodyId, void*) { return bodyId != 1; };
    KagSceneSelectBody(scene, a, 1, 0);
    EXPECT_EQ(state(), before);
    // The filter also refuses body 1, so it must be gone for the next refusal to come from the
    // missing model.
    scene.pickFilter = nullptr;

    KagAnim empty;
    scene.addChild(&empty);
    KagSceneSelectBody(scene, &empty, 1, 0); // a node without model
    EXPECT_EQ(state(), before);
    // empty is a local that dies before the scene does, so it cannot stay a child.
    scene.removeChild(&empty);
}

TEST_F(PickSelection, SetsEndOnTheGivenBody)
{
    std::map<KagAnim*, std::set<KagBody*>> sets;
    sets[anims[0].get()] = {body(0, 1), body(0, 2)};
    sets[anims[1].get()] = {body(1, 2)};
    // Both containers are ordered by pointer, so the order of selection can differ between runs.
    // The test therefore checks count and anchor, not state().
    KagSceneSelectBodies(scene, sets, anims[0].get(), body(0, 2));
    EXPECT_EQ(scene.selection.count(), 3);
    EXPECT_EQ(scene.anchorAnim(), anims[0].get());
    EXPECT_EQ(scene.anchorBody(), body(0, 2));
    EXPECT_TRUE(anims[1]->isBodySelected(2));
}

} // namespace
