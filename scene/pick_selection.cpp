/*
 * Turns clicks and sets of bodies into changes of the scene's selection. A click is resolved to a
 * body, the mode decides whether that body replaces, toggles or extends the selection, and the
 * body is then selected once more so that the scene's anchor choice falls on it. The time of the
 * last click is kept in the scene and decides whether the next one starts afresh.
 */
#include "scene/picking.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "scene/anim.h"
#include "scene/display_state.h"
#include "scene/scene.h"
#include "toolkit/system_info.h"

#include <unistd.h>

namespace {

// (anim, body) becomes the anchor and the current body: the newest
// selection is the one the scene anchors on.
void anchorOn(KagScene& scene, KagAnim* anim, KagBody* body)
{
    if (!anim->isBodySelected(body->id()))
        return;
    // The anchor may move to another node, so the old anchor's node gives up its current body
    // first.
    if (KagAnim* old = scene.anchorAnim())
        old->clearCurrent();
    anim->setSelected(*anim->bodyRecord(body->id()), true); // newest of all
    scene.chooseAnchor();
}

} // namespace

void KagSceneSelectBody(KagScene& scene, KagAnim* anim, int bodyId, int mode)
{
    if (!anim || !scene.passesPickFilter(anim, bodyId))
        return;
    KagBody* body = anim->model() ? anim->model()->getBody(bodyId) : nullptr;
    if (!body || !anim->bodyRecord(bodyId))
        return;
    // Without an anchor there is nothing to extend from, so the body simply becomes the whole
    // selection.
    if (mode == 0 || !scene.hasAnchor()) {
        scene.clearSelection();
        scene.select(anim, body);
    } else if (mode == 1) {
        if (anim->isBodySelected(bodyId)) {
            scene.deselect(anim, body);
            return;
        }
        scene.anchorAnim()->clearCurrent();
        scene.select(anim, body);
    } else if (mode == 2) {
        KtDArray<KagAnimBody_t> path;
        KagCollectPickPath(path, scene.anchorAnim(), scene.anchorBody(), anim, body);
        for (int i = 0; i < path.count(); ++i)
            scene.select(path[i].anim, path[i].body);
    } else {
        return;
    }
    anchorOn(scene, anim, body);
}

void KagSceneSelectBodies(
    KagScene& scene, const std::map<KagAnim*, std::set<KagBody*>>& bodies, KagAnim* anim, KagBody* body)
{
    bool first = true;
    for (const auto& entry : bodies)
        for (KagBody* b : entry.second) {
            // Held back for the call after the loop, because the last body selected becomes the
            // anchor.
            if (b == body)
                continue;
            // The first call replaces the old selection and the later ones add to it: bodies A, B
            // and a given C run with modes 0, 1 and 1.
            KagSceneSelectBody(scene, entry.first, b->id(), first ? 0 : 1);
            first = false;
        }
    if (anim && body)
        KagSceneSelectBody(scene, anim, body->id(), first ? 0 : 1);
}

void KagScenePickSelect(KagScene& scene, int mode, float x, float y)
{
    if (mode != 1) {
        int64_t now = KtElapsedTicks();
        // The division drops fractions, so a restart needs three full seconds: at 100 ticks per
        // second, 299 ticks give 2 and 300 give 3.
        bool restart = (now - scene.lastPickTime) / sysconf(_SC_CLK_TCK) > 2;
        KagAnim* anim = nullptr;
        KagBody* body = nullptr;
        scene.pickAt(anim, body, restart, x, y);
        scene.lastPickTime = now;
        if (!anim || !body)
            scene.clearSelection();
        else
            KagSceneSelectBody(scene, anim, body->id(), mode);
        return;
    }
    KtDArray<KagPickAnimBody> hits;
    // The corners are inclusive, which makes a window of 5 by 5 pixels. The hits come back
    // filtered and nearest first, so the first one is enough.
    KagScenePick(scene, hits, scene.pickHiddenBodies, x - 2, y - 2, x + 2, y + 2);
    if (hits.count() == 0 || !hits[0].body)
        return;
    KagAnim* anim = hits[0].anim;
    KagBody* body = hits[0].body;
    if (anim->isBodySelected(body->id())) {
        scene.deselect(anim, body);
        return;
    }
    scene.select(anim, body);
    anchorOn(scene, anim, body);
}
