#pragma once

// The scene: the root of the drawable animation tree, whose children are
// the loaded animations. It owns a floor and axes, holds the scene settings
// and the selection, steps frames over the whole tree and renders a frame
// in passes: floor and axes, the opaque pass, stencil shadows per
// shadow-casting light, the transparent pass, overlays and ghosts. All
// scenes share the eight light slots and the lighting model.

#include "bodydraw/drawable_light.h"
#include "graphics/texture.h"
#include "scene/anim.h"
#include "scene/floor_axes.h"
#include "scene/picking.h"
#include "scene/shadow_volume.h"
#include "toolkit/array.h"
#include "toolkit/coord_system.h"

#include <cstdint>

class KgGLConfig;
class KagScene;
struct KagShadowFrustum;

// The clip-space point of a scene point: (x, y, z, 1) times the matrix,
// divided by w when w is positive or not a number; otherwise (0, 0, -2),
// outside the clip range.
void KagProjectPoint(KtPoint& out, const KtPoint& point, const KtCoordSystem& matrix);

// The eight light slots; a light's id is its slot + 1. The slots own their
// lights.
class KagSceneLights : public KtArray<KagLight*> {
public:
    static constexpr int kSlots = 8;

    KagSceneLights();
    KagSceneLights(const KagSceneLights&) = delete;
    KagSceneLights& operator=(const KagSceneLights&) = delete;
    ~KagSceneLights() override;

    void put(KagLight* light, int slot);
    bool isFull() const;
    // The first empty slot, or -1 when all are taken.
    int add(KagLight* light);
    KagLight* take(int slot);
    // Sets up every light whose eye-space flag equals the key, leaving out
    // the shadow casters when asked.
    void enableLights(bool eyeSpace, bool skipCasters);
    void acquireGLIds();
    void releaseGLIds();
    void aimAlongZ();
    void aimAlongX();
};

extern KagSceneLights gKagSceneLights;
extern KagLightingModel gKagLightingModel;
extern KgTextureEnv gKagTextureEnv;

typedef void (*KagRenderCallback)(KagScene* scene, void* data);
typedef void (*KagBeforeRender)(KagScene* scene, void* data, KagRenderCallback render, void* renderData);
typedef void (*KagAfterRender)(KagScene* scene, void* data);
typedef bool (*KagScenePickFilter)(KagScene* scene, KagAnim* anim, int bodyId, void* data);

class KagScene : public KagAnim {
public:
    KagScene();
    // The node part as a node copy, scene settings at their defaults, then
    // copySceneParts.
    KagScene(const KagScene& other);
    KagScene& operator=(const KagScene& other)
    {
        copyFrom(other);
        return *this;
    }
    ~KagScene() override;

    // The node part as a node assignment, then copySceneParts.
    void copyFrom(const KagScene& other);
    // Drops the selection and takes the other scene's children, floor
    // surface and grid (not its axes order), axes, selection entries and
    // render hooks; the anchor stays empty. The children are shared, not
    // copied: each hangs on this scene's root and follows its frames, and
    // the other scene still lists and draws it where it hung, on its root or
    // on a body. Either scene may be destroyed first.
    void copySceneParts(const KagScene& other);

    void deselectAnim(KagAnim* anim) override;
    virtual void render(KgGLConfig& config, KagRenderCallback callback, void* data) = 0;
    // An override that answers true renders without shadows.
    virtual bool suppressShadows() { return false; }

    // Rendering.
    void redraw(KgGLConfig& config, KagRenderCallback callback, void* data);
    void standardRender(KgGLConfig& config, KagRenderCallback callback, void* data);
    // What a render of the current frame leaves for the next one, without
    // drawing: the shadow meshes' light caches (a light that moved by less
    // than their tolerance keeps the cached one).
    void updateShadowState(KgGLConfig& config);
    // The projection the last render drew the depth buffer with: with
    // shadows the one with the far plane at infinity. Depth read-back
    // unprojects with it.
    const KtCoordSystem& renderProjection() const { return mRenderProjection; }
    void prepareGL();
    void releaseGL();
    void prepareLights();
    void releaseLights();
    void compileTreeLists();
    void deleteTreeLists();
    void setShadows(bool on);
    bool shadowsOn() const { return mShadows; }
    void updateShadowMeshes();

    // Lights, by slot 0..7; a slot outside is refused (null, -1, nothing).
    int addLight();
    void ensureDefaultLight();
    void setLightSlots(KagSceneLights* slots);
    KagLight* light(int slot) const;
    void removeLight(int slot);
    void setLightCastsShadows(int slot, bool on);
    void setLightShowsShadowVolume(int slot, bool on);
    int lastLightIndex() const { return KagSceneLights::kSlots - 1; }
    KagSceneLights* lightSlots() const { return lights; }
    void setUpLights(bool eyeSpace, bool shadowRender);

    // Frames over the whole tree.
    int rangeStart() { return firstFrameInTree(); }
    int rangeEnd() { return lastFrameInTree(); }
    void goToFirstFrame() { setFrame(rangeStart()); }
    void goToLastFrame() { setFrame(rangeEnd()); }
    bool isAtFirstFrame() { return currentFrame == rangeStart(); }
    bool isAtLastFrame() { return currentFrame == rangeEnd(); }
    void goToFrame(int n) { setFrame(n); }
    int nextFrameAfter(int n);
    int previousFrameBefore(int n);
    int nextFrame() { return nextFrameAfter(currentFrame); }
    int previousFrame() { return previousFrameBefore(currentFrame); }
    void stepForward();
    void stepBackward();
    void setFrameFrom(const KagAnim* descendant, int n);
    bool isBeforeStart(const KagAnim* descendant, int n) const;

    // Selection of (animation, body) pairs; the anchor is the current entry.
    void select(KagAnim* anim, KagBody* body);
    void clearSelection();
    void dropSelection();
    void deselect(KagAnim* anim, KagBody* body);
    void removeAnimEntries(KagAnim* anim);
    void removeAnimFromSelection(KagAnim* anim, bool recursive);
    void chooseAnchor();
    // Takes a node that is being destroyed out of every scene that shares
    // it as a child and out of the selection of every scene; where it was
    // the anchor, the newest selection left takes over.
    static void forgetAnim(KagAnim* anim);
    void getSelection(KtDArray<KagAnimBody_t>& out) const;
    bool hasSelection() const { return selection.count() > 0; }
    bool hasAnchor() const { return mAnchorAnim != nullptr; }
    KagAnim* anchorAnim() const { return mAnchorAnim; }
    KagBody* anchorBody() const { return mAnchorBody; }
    bool passesPickFilter(KagAnim* anim, int bodyId);
    // The body under the window point (x, y); repeated calls walk from the
    // anchor to the next hit behind it, back to the nearest after the last.
    void pickAt(KagAnim*& anim, KagBody*& body, bool restart, float x, float y);
    // Sorts the depths between left and right, ascending for order 0 and
    // descending for 1, moving the hits with them.
    static void sortPickHits(KtArray<float>& depths, KtArray<KagPickAnimBody>& hits, int order, int left, int right);

    // Sweeps over the selected bodies, each in its own animation.
    void showSelectedBodies() { forEachSelected(&KagAnim::showBody); }
    void hideSelectedBodies() { forEachSelected(&KagAnim::hideBody); }
    void showSelectedSubtrees() { forEachSelected(&KagAnim::showSubtree); }
    void hideSelectedSubtrees() { forEachSelected(&KagAnim::hideSubtree); }
    void showSelectedBranches() { forEachSelected(&KagAnim::showBranch); }
    void hideSelectedBranches() { forEachSelected(&KagAnim::hideBranch); }
    void hideSelectedChains() { forEachSelected(&KagAnim::hideChain); }
    void hideAllButAnchor();
    // Sweeps over animations.
    void showAllBodiesOf(KagAnim* anim) { anim->showAllBodies(true); }
    void hideAllBodiesOf(KagAnim* anim) { anim->hideAllBodies(true); }
    // Only for direct children of the scene.
    void showChildBody(KagAnim* anim, int bodyId);
    void hideChildBody(KagAnim* anim, int bodyId);
    void showAllChildBodies();
    void hideAllAxes();
    void showAllAxes();
    bool checkMotions();

    // Placement of the scene transform in the floor's axis order.
    void floorAngles(KtPoint& out) const;
    void setFloorAngles(const KtPoint& angles);
    void floorTranslation(KtPoint& out) const;
    void setFloorTranslation(const KtPoint& t);
    void setYUp();
    void setZUp();

    // Scene coordinates to clip space through the scene transform and the
    // current GL modelview and projection, and back.
    KtCoordSystem sceneToClipMatrix() const;
    KtCoordSystem clipToSceneMatrix() const;
    // The scene points at the near and far plane under the clip point (x, y).
    void unprojectRay(KtPoint& nearPoint, KtPoint& farPoint, float x, float y) const;
    // The body's origin now, in scene coordinates; found is false without a
    // frame to pose.
    void bodyPosition(KtPoint& out, KagAnim* anim, const KagBody* body, bool& found);
    // Moves the scene so that the point lies at 0 on the up and the first
    // floor axis.
    void centreOn(const KtPoint& point);

    // Settings read by the render; the tool writes transparencyMode and the
    // floor's surface and grid.
    bool stepByKeys = true;
    bool ghostHiddenBodies = false;
    bool pickHiddenBodies = false;
    bool fog = false;
    int fogColor = 0; // 0x00BBGGRR
    float fogDensity = 0.01f;
    KagFloor floor;
    KagAxes axes;
    int renderStyle = 0; // 1 adds a wireframe overlay pass
    int transparencyMode = 1; // 1 alpha blending without depth writes, else additive
    KagShadowPass shadowPass;
    KagBeforeRender beforeRender = nullptr;
    void* beforeRenderData = nullptr;
    KagAfterRender afterRender = nullptr;
    void* afterRenderData = nullptr;
    KagScenePickFilter pickFilter = nullptr;
    void* pickFilterData = nullptr;
    KtDArray<KagAnimBody_t> selection;
    int64_t lastPickTime = 0;
    KagSceneLights* lights;

private:
    void enlist();
    static bool isScene(const KagAnim* anim);
    void adoptChild(KagAnim* child);
    void handBackChildren();
    // Hangs the child again where this scene lists it, on the root or on a
    // body; false when it lists it nowhere.
    bool takeBack(KagAnim* child);
    void forEachSelected(void (KagAnim::*op)(int));
    void switchFloorAxes(void (KagFloor::*op)());
    void clearAnchor();
    void removeEntriesOf(KagAnim* anim, bool deselectBodies);
    void shadowPasses(const KagShadowFrustum& frustum);
    // The update walk of the shadow meshes for one light.
    void prepareShadowLight(const KagLight& light, const KagShadowFrustum& frustum);

    // Every live scene, for forgetAnim.
    static KagScene* sScenes;
    KagScene* mNextScene = nullptr;
    bool mShadows = false;
    KagAnim* mAnchorAnim = nullptr;
    KagBody* mAnchorBody = nullptr;
    KtCoordSystem mRenderProjection;
};

// The animation to the root of its tree at frame n of the animation (the
// root's own placement left out); the second form at its current frame.
void KagGetAnimRootMatrix(KtCoordSystem& out, const KagAnim* anim, int n);
void KagGetAnimRootMatrix(KtCoordSystem& out, const KagAnim* anim);

// A new GL display list name, and its release.
unsigned KagNewDisplayList();
void KagDeleteDisplayList(unsigned list);
