/*
 * Runs a scene as the root of a tree of anims: its lights, its drawing with stencil shadows, frame
 * stepping, selection and placement relative to the floor. By default scenes share one set of
 * light slots, and they share one lighting model and one texture environment; the sScenes list
 * lets them hand shared children to each other. standardRender draws opaque parts first, lets
 * shadowPasses add the light of each shadow caster, and ends with transparent parts, overlays and
 * ghosts. The selection is recorded both here and in the anims, so changes go through select and
 * deselect, which keep the two in step.
 */
#include "scene/scene.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_model.h"
#include "bodydraw/pick_state.h"
#include "graphics/gl_config.h"
#include "graphics/gl_wrapper.h"
#include "model/light_attr.h"
#include "model/lighting_model.h"
#include "motion/motion.h"
#include "scene/anim_matrices.h"
#include "scene/picking.h"
#include "scene/render_passes.h"
#include "scene/shadow_mesh.h"
#include "toolkit/matrix3.h"
#include "toolkit/rotation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include <GL/gl.h>

KagSceneLights gKagSceneLights;
KagLightingModel gKagLightingModel;
KgTextureEnv gKagTextureEnv;

KagSceneLights::KagSceneLights()
    : KtArray<KagLight*>(kSlots, nullptr)
{
}

KagSceneLights::~KagSceneLights()
{
    for (int i = 0; i < count(); ++i) {
        delete (*this)[i];
        (*this)[i] = nullptr;
    }
}

// The slot takes over the light, and the destructor deletes it. A light already there is
// overwritten, not deleted, so take it out first. An index out of range changes nothing and leaves
// the light with the caller.
void KagSceneLights::put(KagLight* light, int slot)
{
    if (slot < 0 || slot >= count())
        return;
    (*this)[slot] = light;
    if (light)
        light->id = slot + 1;
}

bool KagSceneLights::isFull() const
{
    for (int i = 0; i < count(); ++i)
        if (!(*this)[i])
            return false;
    return true;
}

// Fills the first free slot. On -1 the caller still owns the light.
int KagSceneLights::add(KagLight* light)
{
    for (int i = 0; i < count(); ++i) {
        if (!(*this)[i]) {
            put(light, i);
            return i;
        }
    }
    return -1;
}

// Ownership passes to the caller; an empty slot or an index out of range gives null.
KagLight* KagSceneLights::take(int slot)
{
    if (slot < 0 || slot >= count())
        return nullptr;
    KagLight* l = (*this)[slot];
    (*this)[slot] = nullptr;
    return l;
}

// Sets up only the lights whose fixedToCamera equals eyeSpace, so one render calls this twice,
// under two different modelview matrices. skipCasters leaves shadow casters to shadowPasses.
void KagSceneLights::enableLights(bool eyeSpace, bool skipCasters)
{
    for (int i = 0; i < count(); ++i) {
        KagLight* l = (*this)[i];
        if (l && l->fixedToCamera == eyeSpace && !(skipCasters && l->castsShadows))
            l->setupGL(i);
    }
}

void KagSceneLights::acquireGLIds()
{
    for (int i = 0; i < count(); ++i)
        if ((*this)[i])
            (*this)[i]->acquireGLId();
}

void KagSceneLights::releaseGLIds()
{
    for (int i = 0; i < count(); ++i)
        if ((*this)[i])
            (*this)[i]->releaseGLId();
}

namespace {
void aimAll(KagSceneLights& lights, float x, float y, float z)
{
    for (int i = 0; i < lights.count(); ++i) {
        KagLight* l = lights[i];
        if (!l)
            continue;
        for (auto& a : l->attributes) {
            if (a->index == Ka_LightAttr::POSITION) {
                auto* p = static_cast<KaLightPosAttr*>(a.get());
                p->x = x;
                p->y = y;
                p->z = z;
                // A w of 0 makes the light directional, so x, y and z are a direction towards it
                // rather than a place.
                p->w = 0;
                break;
            }
        }
    }
}

// Wrapper-layer indexes.
constexpr int kModelview = 0;
constexpr int kProjection = 1;
constexpr int kDepthLess = 1;
constexpr int kDepthLequal = 3;
constexpr int kDepthGreater = 4;
constexpr int kBlendZero = 0;
constexpr int kBlendOne = 1;
constexpr int kBlendSrcAlpha = 6;
constexpr int kBlendOneMinusSrcAlpha = 7;

// Black fog is for the additive light passes, as the opaque pass has already added the fog colour.
// At a fog factor of 0.25 that pass leaves 0.25 of the surface plus 0.75 of the fog; a light pass
// then adds 0.25 of its light and nothing more. With the real colour, each light would add the fog
// again.
void setFog(int packed, float density, bool black)
{
    float c[4] = {0, 0, 0, 1};
    if (!black)
        KtUnpackColor(&c[0], &c[1], &c[2], packed);
    glEnable(GL_FOG);
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, c);
}
} // namespace

void KagSceneLights::aimAlongZ() { aimAll(*this, 0, 0, 1); }
void KagSceneLights::aimAlongX() { aimAll(*this, 1, 0, 0); }

unsigned KagNewDisplayList() { return glGenLists(1); }
void KagDeleteDisplayList(unsigned list) { glDeleteLists(list, 1); }

KagScene* KagScene::sScenes = nullptr;

KagScene::KagScene()
    : lights(&gKagSceneLights)
{
    enlist();
    name = "Scene";
    axes.hidden = true;
    KagInstallShadowMeshFactory();
    // The lighting model is global, so only a scene that finds it empty fills in the defaults and
    // the first light.
    if (gKagLightingModel.attributes.empty()) {
        gKagLightingModel.id = 1;
        gKagLightingModel.on = true;
        gKagLightingModel.addAttribute(KaLightAmbientAttr(0.2f, 0.2f, 0.2f));
        gKagLightingModel.addAttribute(KaLightLocalViewerAttr(0));
        gKagLightingModel.addAttribute(KaLightAttenuationAttr(1, 0, 0));
        ensureDefaultLight();
    }
}

KagScene::~KagScene()
{
    // The selection is dropped without calling the anims in it. Children are handed back before
    // the base class is destroyed, while their parent pointers can still be compared with this
    // scene.
    dropSelection();
    handBackChildren();
    for (KagScene** s = &sScenes; *s; s = &(*s)->mNextScene) {
        if (*s == this) {
            *s = mNextScene;
            break;
        }
    }
}

KagScene::KagScene(const KagScene& other)
    : KagAnim(other)
    , lights(&gKagSceneLights)
{
    enlist();
    copySceneParts(other);
}

void KagScene::enlist()
{
    mNextScene = sScenes;
    sScenes = this;
}

void KagScene::copyFrom(const KagScene& other)
{
    if (&other == this)
        return;
    KagAnim::copyFrom(other);
    dropSelection();
    copySceneParts(other);
}

void KagScene::copySceneParts(const KagScene& other)
{
    dropSelection();
    for (KagAnim* c : other.children)
        adoptChild(c);
    floor.assignExceptAxes(other.floor);
    axes.assign(other.axes);
    // Copies the entries only: no anim is told that it was selected, and the anchor stays empty.
    for (const KagAnimBody_t& e : other.selection)
        selection.append(e);
    beforeRender = other.beforeRender;
    beforeRenderData = other.beforeRenderData;
    afterRender = other.afterRender;
    afterRenderData = other.afterRenderData;
}

// Compares addresses without reading through anim, so null simply gives false.
bool KagScene::isScene(const KagAnim* anim)
{
    for (const KagScene* s = sScenes; s; s = s->mNextScene)
        if (s == anim)
            return true;
    return false;
}

// Hung on this scene's root as addChild hangs it, so that this scene drives
// its frames; a scene it hung on, by the root or by a body, keeps listing
// and drawing it (shared).
void KagScene::adoptChild(KagAnim* child)
{
    // Checked before letting go: addChild refuses these too, but would
    // leave the child unhung.
    if (child == this || hasAncestor(child))
        return;
    // Clearing the parent first lets the old scene keep the child in its list, which
    // copySceneParts may be walking at this moment.
    if (child->parent != this && isScene(child->parent))
        child->parent = nullptr;
    addChild(child);
}

// A child hung here must not name this scene once it is gone: it hangs
// again where a scene still lists it, and follows that scene's frames, or
// is left unhung.
void KagScene::handBackChildren()
{
    for (KagAnim* c : children) {
        if (c->parent != this)
            continue;
        c->parent = nullptr;
        c->parentBody = nullptr;
        c->detach();
        for (KagScene* s = sScenes; s; s = s->mNextScene)
            if (s != this && s->takeBack(c))
                break;
    }
}

// Succeeds only if this scene still lists the child and its anchor can be found: the root when the
// child is among the drawables, otherwise the body whose childAnims hold it. On false nothing has
// changed.
bool KagScene::takeBack(KagAnim* child)
{
    if (std::find(children.begin(), children.end(), child) == children.end())
        return false;
    KagBody* body = nullptr;
    if (!KagListContains(drawables, static_cast<KagDrawable*>(child))) {
        auto r = std::find_if(bodyData.begin(), bodyData.end(),
            [child](const KagAnimBodyData_t& d) { return KagListContains(d.childAnims, child); });
        body = r != bodyData.end() && model() ? model()->getBody(r->bodyId) : nullptr;
        if (!body)
            return false;
    }
    child->parent = this;
    child->parentBody = body;
    child->attachTo(this, body);
    child->followParentFrame();
    return true;
}

void KagScene::forgetAnim(KagAnim* anim)
{
    for (KagScene* s = sScenes; s; s = s->mNextScene) {
        // Out of the children first: a new anchor is looked for among them.
        s->unlistChild(anim);
        // Passing false skips deselectBody on the anim. It must still be alive, though: if it is
        // the anchor, clearAnchor calls clearCurrent on it.
        s->removeEntriesOf(anim, false);
    }
}

// ---- Lights ----

int KagScene::addLight()
{
    // Tested before the light is allocated, so a full set leaves no light without an owner.
    if (lights->isFull())
        return -1;
    auto* l = new KagLight;
    l->on = true;
    l->fixedToCamera = true;
    l->addAttribute(KaLightAmbientAttr(0, 0, 0));
    l->addAttribute(KaLightDiffuseAttr(1, 1, 1));
    l->addAttribute(KaLightSpecularAttr(1, 1, 1));
    l->addAttribute(KaLightPosAttr(0, 0, 1, 0));
    l->addAttribute(KaLightSpotDirectionAttr(0, 0, -1));
    l->addAttribute(KaLightSpotLightAttr(0, 180));
    l->addAttribute(KaLightAttenuationAttr(1, 0, 0));
    return lights->add(l);
}

void KagScene::ensureDefaultLight()
{
    // Looking at slot 0 is enough to place the light there, because add takes the first free slot.
    if (!(*lights)[0])
        addLight();
}

// The scene does not own the slots and uses them at once, so they must not be null and must
// outlive its use of them.
void KagScene::setLightSlots(KagSceneLights* slots)
{
    lights = slots;
    ensureDefaultLight();
}

KagLight* KagScene::light(int slot) const { return slot >= 0 && slot < lights->count() ? (*lights)[slot] : nullptr; }

void KagScene::removeLight(int slot) { delete lights->take(slot); }

void KagScene::setLightCastsShadows(int slot, bool on)
{
    if (KagLight* l = light(slot))
        l->castsShadows = on;
}

void KagScene::setLightShowsShadowVolume(int slot, bool on)
{
    if (KagLight* l = light(slot))
        l->showsShadowVolumes = on;
}

// GL transforms a light's position by the modelview current at the time of the call. Camera lights
// are therefore set before the scene transform is multiplied in, and scene lights after it.
void KagScene::setUpLights(bool eyeSpace, bool shadowRender)
{
    gKagLightingModel.applyGL();
    lights->enableLights(eyeSpace, shadowRender && mShadows);
}

// ---- GL resources ----

void KagScene::prepareLights()
{
    if (!gKagLightingModel.prepared)
        gKagLightingModel.prepareGL();
    lights->acquireGLIds();
}

void KagScene::releaseLights()
{
    if (gKagLightingModel.prepared)
        gKagLightingModel.releaseGL();
    lights->releaseGLIds();
    KtList<KagAnim*> tree;
    collectDescendants(tree);
    for (KagAnim* a : KtListRange<KagAnim*>(tree))
        if (KagModel* m = a->model())
            m->releaseLights();
}

void KagScene::prepareGL()
{
    prepareLights();
    if (!gKagTextureEnv.created())
        gKagTextureEnv.create();
    gKagTextureEnv.apply();
    compileTreeLists();
}

void KagScene::releaseGL()
{
    releaseLights();
    if (gKagTextureEnv.created())
        gKagTextureEnv.reset();
    deleteTreeLists();
}

void KagScene::compileTreeLists() { compileDisplayLists(true); }

void KagScene::deleteTreeLists()
{
    KagMaterial::endCurrent();
    deleteDisplayLists(true);
}

void KagScene::setShadows(bool on)
{
    if (on == mShadows)
        return;
    mShadows = on;
    updateShadowMeshes();
}

void KagScene::updateShadowMeshes()
{
    // The scene is appended by hand because collectDescendants gives only what lies below it.
    // Anims with lateDraw are passed over both when building and when freeing.
    KtList<KagAnim*> tree;
    tree.append(this);
    collectDescendants(tree);
    for (KagAnim* a : KtListRange<KagAnim*>(tree)) {
        KagModel* m = a->model();
        if (!m || a->lateDraw)
            continue;
        for (int i = 0; i < m->bodies.count(); ++i) {
            KagBody* b = m->bodies[i];
            if (!b)
                continue;
            if (mShadows)
                b->buildShadowMesh();
            else
                b->freeShadowMesh();
        }
    }
}

// ---- Rendering ----

void KagScene::redraw(KgGLConfig& config, KagRenderCallback callback, void* data)
{
    if (beforeRender)
        beforeRender(this, beforeRenderData, callback, data);
    gKagPickState.reset();
    render(config, callback, data);
    KagMaterial::endCurrent();
    if (afterRender)
        afterRender(this, afterRenderData);
}

void KagScene::standardRender(KgGLConfig& config, KagRenderCallback callback, void* data)
{
    if (hidden)
        return;
    const bool picking = KagPickInProgress();
    const bool shadowRender = !picking && mShadows && !suppressShadows();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_RESCALE_NORMAL);
    uint16_t projectionToken = 0;
    KagShadowFrustum frustum;
    if (shadowRender) {
        KgMatrixMode(kProjection);
        // The shadow projection serves the whole render, not just the volumes: the light passes
        // test depth with GL_EQUAL, so the opaque pass must write its depths through the same
        // matrix. glPushAttrib does not save matrices, hence the token for the pop at the end.
        mRenderProjection = KagShadowProjection(config, frustum);
        projectionToken = KgPushMatrix();
        KgLoadMatrix(mRenderProjection.m);
        KgMatrixMode(kModelview);
    } else {
        KgGetProjectionMatrix(mRenderProjection.m);
    }

    if (hasLateNodes()) {
        // With the colour mask off, this pass leaves only depth, so that later drawing behind the
        // late nodes is hidden there.
        KgColorMask(0, 0, 0, 0);
        KgDepthFunc(kDepthLequal);
        drawTreeLateNodes(true);
        KgColorMask(1, 1, 1, 1);
    }

    setUpLights(true, shadowRender);
    uint16_t token = KgPushMatrix();
    KgMultMatrix(transform.m);
    setUpLights(false, shadowRender);
    if (!picking) {
        if (!floor.hidden)
            floor.draw(true);
        if (!axes.hidden)
            axes.draw(true);
    }
    KgPopMatrix(token);

    uint16_t overlayToken = 0;
    if (renderStyle == 1)
        overlayToken = KgPushMatrix();
    if (fog)
        setFog(fogColor, fogDensity, false);
    if (isPickable() || !picking)
        drawOpaque(true);
    if (fog)
        glDisable(GL_FOG);

    if (renderStyle == 1) {
        // Back to the modelview the first opaque pass started from, so the second one lands on the
        // same shapes. Wireframe is switched on and off only if it was not already set, and flat
        // shading gets its old value back.
        KgPopMatrix(overlayToken);
        depthOffset = true;
        setOverlayPass(true, true);
        const bool wire = !drawAttributes.wireframe;
        if (wire)
            setWireframe(true, true);
        const int kept = flatShading;
        setFlatShading(1, false);
        if (isPickable() || !picking)
            drawOpaque(true);
        if (wire)
            setWireframe(false, true);
        setFlatShading(kept, false);
        setOverlayPass(false, true);
        depthOffset = false;
    }

    // Must follow the opaque pass, whose depths the shadow volumes are tested against and whose
    // colours the casters' light is added to.
    if (shadowRender)
        shadowPasses(frustum);

    // Mode 1 blends by alpha and stops depth writes, so one transparent surface does not hide
    // another. The other modes add colours, with depth writes left on. The callback draws under
    // the same settings.
    if (transparencyMode == 1) {
        KgBlendFunc(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
        KgDepthMask(0);
    } else {
        KgBlendFunc(kBlendOne, kBlendOne);
    }
    drawTreeTransparent(true);
    if (callback)
        callback(this, data);
    KgDepthMask(1);
    KgBlendFunc(kBlendOne, kBlendZero);

    if (needsOverlayPass(true)) {
        // Attached drawables are drawn twice: first blended in the override colour where the scene
        // hides them, without writing depth, and then normally where they are in front.
        KgSetColorOverride(0xFF000000u, 0x3F000000u);
        KgDepthMask(0);
        KgDepthFunc(kDepthGreater);
        KgBlendFunc(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
        drawAttachedDrawables(true);
        KgSetColorOverride(0, 0);
        KgDepthMask(1);
        KgDepthFunc(kDepthLess);
        KgBlendFunc(kBlendOne, kBlendZero);
        drawAttachedDrawables(true);
    }

    if (ghostHiddenBodies && hasHiddenBodies(true)) {
        // A display list keeps the values it was compiled with, so the lists have to be rebuilt
        // for the changed alpha to show, and again after it is put back. Each render with ghosts
        // therefore compiles the tree twice.
        deleteTreeLists();
        applyAlpha(true, 0.35f);
        compileTreeLists();
        KgBlendFunc(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
        KgDepthMask(0);
        drawTreeHiddenBodies(true);
        KgDepthMask(1);
        KgBlendFunc(kBlendOne, kBlendZero);
        deleteTreeLists();
        reapplyAlpha(true);
        compileTreeLists();
    }

    for (int i = 0; i < KagSceneLights::kSlots; ++i)
        KgDisableLight(i);
    if (shadowRender) {
        KgMatrixMode(kProjection);
        KgPopMatrix(projectionToken);
        KgMatrixMode(kModelview);
    }
    glPopAttrib();
    KagMaterial::endCurrent();
}

void KagScene::prepareShadowLight(const KagLight& light, const KagShadowFrustum& frustum)
{
    shadowPass.scene = this;
    shadowPass.left = frustum.left;
    shadowPass.right = frustum.right;
    shadowPass.bottom = frustum.bottom;
    shadowPass.top = frustum.top;
    shadowPass.near = frustum.near;
    shadowPass.far = frustum.far;
    shadowPass.prepareLight(light);
}

void KagScene::updateShadowState(KgGLConfig& config)
{
    if (hidden || !mShadows || suppressShadows())
        return;
    // Only the frustum is wanted here; the returned projection is dropped and nothing is drawn.
    // The conditions match those of shadowPasses, so the same lights are prepared.
    KagShadowFrustum frustum;
    KagShadowProjection(config, frustum);
    for (int j = 0; j < lights->count(); ++j) {
        KagLight* l = (*lights)[j];
        if (l && l->on && l->castsShadows)
            prepareShadowLight(*l, frustum);
    }
}

// Adds the light of each shadow caster to the finished opaque picture. For each one the stencil is
// cleared, the volumes are counted into it, and the bodies are drawn again, lit by that light
// alone, where the count is 0. Ambient light is set to zero meanwhile, since the opaque pass
// included it and every pass would add it again.
void KagScene::shadowPasses(const KagShadowFrustum& frustum)
{
    float ambient[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const float none[4] = {0, 0, 0, 0};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glEnable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glBlendFunc(GL_ONE, GL_ONE);
    glDepthMask(GL_FALSE);
    // The opaque pass drew emission and flat colours; each lit pass adds
    // its light only.
    gKagLightOnlyPass = true;
    const int slots = lights->count();
    for (int j = 0; j < slots; ++j) {
        KagLight* l = (*lights)[j];
        if (!l || !l->castsShadows)
            KgDisableLight(j);
    }
    for (int j = 0; j < slots; ++j) {
        KagLight* l = (*lights)[j];
        if (!l || !l->on || !l->castsShadows)
            continue;
        glClear(GL_STENCIL_BUFFER_BIT);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_LIGHTING);
        glShadeModel(GL_FLAT);
        KagMaterial::endCurrent();
        // The opaque pass skipped the casters, so each is set up here, under the same modelview
        // that setUpLights would have used for it.
        if (l->fixedToCamera) {
            l->setupGL(j);
        } else {
            uint16_t token = KgPushMatrix();
            KgMultMatrix(transform.m);
            l->setupGL(j);
            KgPopMatrix(token);
        }
        prepareShadowLight(*l, frustum);

        glEnable(GL_CULL_FACE);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glStencilMask(~0u);
        // Raising passes come before lowering ones, because GL_DECR stops at 0 and an early
        // decrement would be lost. For a closed piece in passes 0 and 1, a point behind the whole
        // volume gets +1 and -1 and ends at 0, lit; a point inside gets only the +1, as the
        // volume's back lies behind it, and stays dark.
        for (int pass = 0; pass < kKagVolumePassCount; ++pass) {
            KagSetVolumePass(pass, shadowPass);
            shadowPass.drawVolumes();
        }

        glEnable(GL_LIGHTING);
        glStencilFunc(GL_EQUAL, 0, ~0u);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glEnable(GL_CULL_FACE);
        // Light falls only on the surfaces the opaque pass left visible. This relies on the bodies
        // being drawn with the same matrices, so that their depths come out equal.
        glDepthFunc(GL_EQUAL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glCullFace(GL_BACK);
        glShadeModel(GL_SMOOTH);
        if (fog)
            setFog(fogColor, fogDensity, true);
        drawTreeBodiesOnly(true);
        if (fog)
            glDisable(GL_FOG);
        // The next light's volumes need the ordinary depth test again; under GL_EQUAL hardly any
        // of them would be counted.
        glDepthFunc(GL_LESS);
        KgDisableLight(j);
    }
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // The material applied last still has its emission off in GL.
    gKagLightOnlyPass = false;
    KagMaterial::endCurrent();
    // Only the lights the opaque pass set up come back on: an empty slot or
    // a light that is off would light the rest with GL's own light.
    for (int j = 0; j < slots; ++j) {
        KagLight* l = (*lights)[j];
        if (l && l->on && !l->castsShadows)
            KgEnableLight(j);
    }
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDepthMask(GL_TRUE);
}

// ---- Frames ----

int KagScene::nextFrameAfter(int n)
{
    if (!hasKeyFramesInTree())
        return -1;
    // Without stepByKeys the argument n is ignored and counting goes on from currentFrame.
    if (!stepByKeys)
        return currentFrame < INT_MAX ? currentFrame + 1 : -1; // no number after the last
    if (n >= rangeEnd())
        return -1;
    return stepKeyFrameInTree(n, 1);
}

int KagScene::previousFrameBefore(int n)
{
    if (!hasKeyFramesInTree())
        return -1;
    // As -1 also means no frame, stepping back from frame 0 yields -1 and stepBackward stays at 0.
    if (!stepByKeys)
        return currentFrame > INT_MIN ? currentFrame - 1 : -1;
    if (n <= rangeStart())
        return -1;
    return previousKeyFrameInTree(n);
}

void KagScene::stepForward()
{
    int n = nextFrame();
    if (n != -1)
        setFrame(n);
}

void KagScene::stepBackward()
{
    int n = previousFrame();
    if (n != -1)
        setFrame(n);
}

void KagScene::setFrameFrom(const KagAnim* descendant, int n) { setFrame(toAncestorFrame(this, descendant, n)); }

// Climbs from the descendant, adding each frameOffset, and answers true as soon as a sum is 0 or
// less. With n = 5 and an offset of -10 the first sum is -5, so it is true. The long long keeps
// large offsets from overflowing.
bool KagScene::isBeforeStart(const KagAnim* descendant, int n) const
{
    long long m = n;
    for (const KagAnim* a = descendant; a && a != this; a = a->parent) {
        m += a->frameOffset;
        if (m <= 0)
            return true;
    }
    return false;
}

// ---- Selection ----

void KagScene::select(KagAnim* anim, KagBody* body)
{
    // An id of -1 stands for the anim as a whole, with no body. The test for an existing selection
    // keeps the same pair from being listed twice. The anchor is not moved here.
    int id = body ? body->id() : -1;
    if (anim->isBodySelected(id))
        return;
    anim->selectBody(id);
    selection.append(KagAnimBody_t {anim, body});
}

void KagScene::clearAnchor()
{
    if (mAnchorAnim)
        mAnchorAnim->clearCurrent();
    mAnchorAnim = nullptr;
    mAnchorBody = nullptr;
}

void KagScene::clearSelection()
{
    for (int i = 0; i < selection.count(); ++i)
        if (selection[i].anim)
            selection[i].anim->deselectBody(selection[i].body ? selection[i].body->id() : -1);
    selection.clear();
    clearAnchor();
}

// Forgets the entries without touching the anims, unlike clearSelection, which tells each of them.
void KagScene::dropSelection()
{
    selection.clear();
    mAnchorAnim = nullptr;
    mAnchorBody = nullptr;
}

void KagScene::deselect(KagAnim* anim, KagBody* body)
{
    for (int i = 0; i < selection.count(); ++i) {
        if (selection[i].anim != anim || selection[i].body != body)
            continue;
        anim->deselectBody(body ? body->id() : -1);
        KtDArray<KagAnimBody_t> rest;
        for (int k = 0; k < selection.count(); ++k)
            if (k != i)
                rest.append(selection[k]);
        selection = rest;
        // Losing the anchor passes that role on to the most recent selection that is left.
        if (anim == mAnchorAnim && body == mAnchorBody) {
            clearAnchor();
            chooseAnchor();
        }
        return;
    }
}

void KagScene::removeEntriesOf(KagAnim* anim, bool deselectBodies)
{
    KtDArray<KagAnimBody_t> rest;
    for (int i = 0; i < selection.count(); ++i) {
        if (selection[i].anim == anim) {
            if (deselectBodies)
                anim->deselectBody(selection[i].body ? selection[i].body->id() : -1);
        } else {
            rest.append(selection[i]);
        }
    }
    selection = rest;
    if (anim == mAnchorAnim) {
        clearAnchor();
        chooseAnchor();
    }
}

void KagScene::removeAnimEntries(KagAnim* anim) { removeEntriesOf(anim, true); }

void KagScene::removeAnimFromSelection(KagAnim* anim, bool recursive)
{
    removeEntriesOf(anim, true);
    if (recursive)
        for (KagAnim* c : anim->children)
            removeAnimFromSelection(c, true);
}

void KagScene::deselectAnim(KagAnim* anim) { removeAnimFromSelection(anim, true); }

void KagScene::chooseAnchor()
{
    KtList<KagAnim*> tree;
    collectDescendants(tree);
    KagAnim* bestAnim = nullptr;
    KagBody* bestBody = nullptr;
    // Starting at 0 means that only a positive order can win; on a tie the first anim found stays.
    // If nothing is selected the anchor is not written, so callers clear it beforehand.
    int64_t best = 0;
    for (KagAnim* a : KtListRange<KagAnim*>(tree)) {
        if (!a->anyBodySelected())
            continue;
        KagBody* b = nullptr;
        int64_t order = 0;
        a->lastSelectedBody(b, order);
        if (order > best) {
            best = order;
            bestAnim = a;
            bestBody = b;
        }
    }
    if (!bestAnim)
        return;
    mAnchorAnim = bestAnim;
    mAnchorBody = bestBody;
    bestAnim->makeCurrent(bestBody ? bestBody->id() : -1);
}

void KagScene::getSelection(KtDArray<KagAnimBody_t>& out) const { out = selection; }

void KagScene::pickAt(KagAnim*& anim, KagBody*& body, bool restart, float x, float y)
{
    anim = nullptr;
    body = nullptr;
    const bool cycle = selection.count() > 0 && !restart && mAnchorAnim;
    KtDArray<KagPickAnimBody> hits;
    KagScenePick(*this, hits, pickHiddenBodies, x - 2, y - 2, x + 2, y + 2);
    if (hits.count() == 0)
        return;
    int chosen = 0;
    // Repeated picks at one spot step through what lies there: the hit after the anchor is taken,
    // and the first again after the last. With three hits and the anchor at 1 this gives 2; with
    // the anchor at 2 it gives 0. The selection itself is not changed.
    for (int k = 0; cycle && k < hits.count(); ++k) {
        if (hits[k].anim == mAnchorAnim && hits[k].body == mAnchorBody) {
            if (k < hits.count() - 1)
                chosen = k + 1;
            break;
        }
    }
    anim = hits[chosen].anim;
    body = hits[chosen].body;
}

bool KagScene::passesPickFilter(KagAnim* anim, int bodyId)
{
    return !pickFilter || pickFilter(this, anim, bodyId, pickFilterData);
}

void KagScene::sortPickHits(KtArray<float>& depths, KtArray<KagPickAnimBody>& hits, int order, int left, int right)
{
    if (right < 0)
        return;
    auto swap = [&](int i, int j) {
        std::swap(depths[i], depths[j]);
        std::swap(hits[i], hits[j]);
    };
    while (left < right && left < depths.count()) {
        swap(left, (left + right) / 2);
        int last = left;
        for (int i = left + 1; i <= right; ++i) {
            bool before = order == 0 ? depths[i] < depths[left] : order == 1 && depths[i] > depths[left];
            if (before)
                swap(++last, i);
        }
        swap(left, last);
        sortPickHits(depths, hits, order, left, last - 1);
        left = last + 1;
    }
}

void KagProjectPoint(KtPoint& out, const KtPoint& point, const KtCoordSystem& matrix)
{
    float in[4] = {point.x, point.y, point.z, 1}, clip[4];
    matrix.transformHomogen(clip, in);
    // A NaN w is divided through on purpose, so the result shows NaN instead of the (0, 0, -2)
    // given to points at or behind the eye.
    if (clip[3] > 0 || std::isnan(clip[3]))
        out = KtPoint(clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]);
    else
        out = KtPoint(0, 0, -2);
}

// ---- Sweeps ----

void KagScene::forEachSelected(void (KagAnim::*op)(int))
{
    // Entries for a whole anim have no body and are passed over.
    for (int i = 0; i < selection.count(); ++i)
        if (selection[i].anim && selection[i].body)
            (selection[i].anim->*op)(selection[i].body->id());
}

void KagScene::hideAllButAnchor()
{
    if (selection.count() > 0 && mAnchorAnim && mAnchorBody)
        mAnchorAnim->hideAllBodiesBut(mAnchorBody->id());
}

void KagScene::showChildBody(KagAnim* anim, int bodyId)
{
    if (anim && anim->parent == this)
        anim->showBody(bodyId);
}

void KagScene::hideChildBody(KagAnim* anim, int bodyId)
{
    if (anim && anim->parent == this)
        anim->hideBody(bodyId);
}

void KagScene::showAllChildBodies()
{
    for (KagAnim* c : children)
        c->showAllBodies(true);
}

void KagScene::hideAllAxes()
{
    axes.hidden = true;
    for (KagAnim* c : children)
        c->setAllBodyAxes(false);
}

void KagScene::showAllAxes()
{
    axes.hidden = false;
    for (KagAnim* c : children)
        c->setAllBodyAxes(true);
}

bool KagScene::checkMotions()
{
    for (KagAnim* c : children)
        if (c->motion())
            c->motion()->isValid();
    return true;
}

// ---- Floor-relative placement ----

namespace {
// Brings an angle into -pi up to, but not including, pi. For 1.5 pi the floor of 2.5 / 2 is 1, so
// one full turn comes off and -0.5 pi is left.
float intoHalfTurn(float a)
{
    const float pi = float(M_PI);
    return a - 2 * pi * std::floor((a + pi) / (2 * pi));
}
} // namespace

void KagScene::floorAngles(KtPoint& out) const
{
    const int seq[3] = {floor.floorAxis2 + 1, floor.floorAxis1 + 1, floor.upAxis + 1};
    KtMatrix3 r;
    transform.getRotation(r);
    float byAxis[3];
    KtRotationToEuler(byAxis, seq, r);
    const float pi = float(M_PI);
    float a = byAxis[floor.floorAxis1], b = byAxis[floor.upAxis], c = intoHalfTurn(byAxis[floor.floorAxis2]);
    // Two sets of angles describe the same rotation: a, b, c and pi - a, b + pi, c + pi. The one
    // with the smaller last angle is returned. For c = 3 the other is 3 + pi - 2 pi, about -0.14,
    // so the second set is chosen.
    float c2 = intoHalfTurn(c + pi);
    if (std::fabs(c2) < std::fabs(c))
        out = KtPoint(pi - a, b + pi, c2);
    else
        out = KtPoint(a, b, c);
}

void KagScene::setFloorAngles(const KtPoint& angles)
{
    // Must be the same sequence as in floorAngles, or the angles read there would not give the
    // rotation back.
    const int seq[3] = {floor.floorAxis2 + 1, floor.floorAxis1 + 1, floor.upAxis + 1};
    float byAxis[3];
    byAxis[floor.floorAxis1] = angles.x;
    byAxis[floor.upAxis] = angles.y;
    byAxis[floor.floorAxis2] = angles.z;
    KtMatrix3 r;
    r.setFromEuler(byAxis, seq);
    transform.setRotation(r);
}

void KagScene::floorTranslation(KtPoint& out) const
{
    const float* t = &transform.m[12];
    out = KtPoint(t[floor.floorAxis1], t[floor.upAxis], t[floor.floorAxis2]);
}

void KagScene::setFloorTranslation(const KtPoint& t)
{
    float* m = &transform.m[12];
    m[floor.floorAxis1] = t.x;
    m[floor.upAxis] = t.y;
    m[floor.floorAxis2] = t.z;
}

// The angles and translation are read under the old axes and written under the new ones, so the
// scene keeps its place relative to the floor. Reading them after op would pick the wrong
// components.
void KagScene::switchFloorAxes(void (KagFloor::*op)())
{
    KtPoint angles, t;
    floorAngles(angles);
    floorTranslation(t);
    (floor.*op)();
    setFloorAngles(angles);
    setFloorTranslation(t);
}

void KagScene::setYUp()
{
    switchFloorAxes(&KagFloor::setYUp);
    lights->aimAlongZ();
}

void KagScene::setZUp()
{
    switchFloorAxes(&KagFloor::setZUp);
    lights->aimAlongX();
}

// ---- View helpers ----

KtCoordSystem KagScene::sceneToClipMatrix() const
{
    // Reads the current GL matrices, so the result is right only while this scene's view is
    // loaded.
    KtCoordSystem modelview, projection, m;
    KgGetModelviewMatrix(modelview.m);
    KgGetProjectionMatrix(projection.m);
    KtMultiplyCoordSystems(m, transform, modelview);
    KtMultiplyCoordSystems(m, m, projection);
    return m;
}

KtCoordSystem KagScene::clipToSceneMatrix() const
{
    KtCoordSystem m = sceneToClipMatrix();
    m.invert();
    return m;
}

void KagScene::unprojectRay(KtPoint& nearPoint, KtPoint& farPoint, float x, float y) const
{
    KtCoordSystem m = clipToSceneMatrix();
    m.transformPoint(nearPoint, KtPoint(x, y, -1));
    m.transformPoint(farPoint, KtPoint(x, y, 1));
}

// out is written even when found comes back false, so callers should look at found first.
void KagScene::bodyPosition(KtPoint& out, KagAnim* anim, const KagBody* body, bool& found)
{
    KtPoint origin;
    anim->bodyOriginNow(origin, body, found);
    KtCoordSystem m;
    KagGetAnimMatrixRelativeTo(this, m, anim);
    m.transformPoint(out, origin);
}

void KagScene::centreOn(const KtPoint& point)
{
    KtPoint q;
    transform.transformPoint(q, point);
    const float c[3] = {q.x, q.y, q.z};
    // The shift along floorAxis2 stays 0, so the distance in that direction is kept. With
    // floorAxis1 = 0, upAxis = 1 and floorAxis2 = 2, a point that lands at (3, 4, 5) is moved by
    // (-3, -4, 0) to (0, 0, 5).
    float t[3] = {0, 0, 0};
    t[floor.upAxis] = -c[floor.upAxis];
    t[floor.floorAxis1] = -c[floor.floorAxis1];
    transform.postTranslate(t[0], t[1], t[2]);
}

// Multiplies the steps from anim up to the root; the root's own transform is not included, as the
// loop ends at the anim without a parent. Each step is taken at the node's own frame, and only
// then is n moved to the parent's count: at n = 5 with an offset of 10 the parent is read at 15.
void KagGetAnimRootMatrix(KtCoordSystem& out, const KagAnim* anim, int n)
{
    out.setDiagonal(1.0f);
    for (const KagAnim* a = anim; a && a->parent; a = a->parent) {
        KtCoordSystem step;
        a->nodeToParentAt(step, n, nullptr);
        gMultiplyCoordSystems(out, out, step);
        n += a->frameOffset;
    }
}

void KagGetAnimRootMatrix(KtCoordSystem& out, const KagAnim* anim)
{
    KagGetAnimRootMatrix(out, anim, anim->currentFrame);
}
