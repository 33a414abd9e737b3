/*
 * Draws an animation node and its subtree in separate passes, and runs the tree-wide work on
 * display lists, alpha, lights and override materials. drawContents is the core: its flags choose
 * the pass, it applies the node's transform, and the model drawing it starts calls back into
 * preDrawBody and postDrawBody for each body's look, motion matrix and attached drawables. The
 * tree passes draw a node's own contents first and then walk its children under the node's matrix.
 * Posing has to come before anything that reads a body's globalMatrix, which is why
 * drawAttachedDrawables poses the bodies again itself.
 */
#include "scene/anim_draw.h"

#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_model.h"
#include "bodydraw/pick_state.h"
#include "graphics/drawing_area.h"
#include "graphics/gl_wrapper.h"
#include "graphics/texture.h"
#include "model/material.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "scene/anim.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

// 0 outlines selected bodies, 1 draws them with a highlight material, and other values leave them
// unmarked.
int gKagHighlightMode = 0;
// In both highlight arrays entry 0 is for the current body and entry 1 for the other selected
// ones. A material entry may be null.
int gKagHighlightColours[2] = {0x00ffff, 0xffffff};
KagMaterial* gKagHighlightMaterials[2] = {nullptr, nullptr};

namespace {

constexpr int kModelview = 0;
constexpr int kProjection = 1;

// Innermost last; a null entry while root drawables draw.
std::vector<KagAnim*> gDrawStack;

// Ties the stack entry to a scope so that push and pop stay paired. Copying is forbidden because
// the copy's destructor would pop an entry it never pushed.
struct DrawStackEntry {
    explicit DrawStackEntry(KagAnim* a) { gDrawStack.push_back(a); }
    ~DrawStackEntry() { gDrawStack.pop_back(); }
    DrawStackEntry(const DrawStackEntry&) = delete;
    DrawStackEntry& operator=(const DrawStackEntry&) = delete;
};

// Outside a pick only the hidden flag counts; during one the drawable must also be pickable.
bool drawnNow(const KagDrawable* d) { return !d->hidden && (!KagPickInProgress() || d->isPickable()); }

// Draws the list's visible entries, the last one without a matrix push;
// after each entry the hook runs (drawn or not).
template <class After> void drawList(const KtList<KagDrawable*>& list, bool lastPushes, After after)
{
    int n = list.count(), i = 0;
    for (KagDrawable*& d : KtListRange<KagDrawable*>(list)) {
        // Position in the list decides this, not visibility. With three entries and lastPushes
        // false the flags are true, true, false, and if the third is hidden the second still
        // pushes. An unpushed entry may leave the matrix changed, so callers pass false only when
        // they can accept that.
        bool last = ++i == n;
        if (drawnNow(d))
            d->draw(last ? lastPushes : true);
        after();
    }
}

bool preDrawHook(KagBody* body, const KagBodyDrawContext& ctx, KtCoordSystem& pose, void* data)
{
    return static_cast<KagAnim*>(data)->preDrawBody(body, ctx, pose);
}

void postDrawHook(KagBody* body, const KagBodyDrawContext& ctx, bool hasChildren, void* data)
{
    static_cast<KagAnim*>(data)->postDrawBody(body, ctx, hasChildren);
}

// -64 / 2^e with e the depth bits (at most 16); the power is the 32-bit
// shift, so an area that records no bit count (-1) gives 2^-25.
float depthOffsetAmount()
{
    int bits = gKgCurrentDrawingArea ? gKgCurrentDrawingArea->depthBits : -1;
    // The mask keeps the shift count below 32, where the shift is defined. 24 bits are capped to
    // 16, giving -64 / 65536 = -0.0009765625. For -1 the mask gives 31, and 1 << 31 read as a
    // signed value is negative, so the quotient turns positive.
    unsigned e = unsigned(std::min(bits, 16)) & 31u;
    int32_t power = int32_t(uint32_t(1) << e);
    return -64.0f / float(power);
}

KagMaterial* highlightMaterial(const KagAnimBodyData_t& r) { return gKagHighlightMaterials[r.current ? 0 : 1]; }

} // namespace

// Turns a frame number counted from 1 into an index counted from 0, clamped to the frames there
// are. With count 4, 2.7 gives 1, 9 gives 3 and -5 gives 0. A count below 1 also gives 0, which is
// no usable index, so callers check the count themselves.
int KagTextureFrameIndex(float value, int count)
{
    if (count < 1)
        return 0;
    // NaN is replaced before the clamp because converting it to int is undefined. Clamping in
    // double also keeps huge values within int range.
    double f = std::isnan(value) ? 1.0 : std::min(std::max(double(value), 1.0), double(count));
    return int(f) - 1;
}

// Null has two meanings: nothing is being drawn, or drawContents is drawing the node's own
// drawables. Drawables hung on a body still see the node, since postDrawBody runs while its entry
// is on top.
KagAnim* KagDrawnAnim() { return gDrawStack.empty() ? nullptr : gDrawStack.back(); }

void KagAnim::compileOwnMaterial()
{
    // A displayList of 0 means not compiled yet. Palette materials are handled apart, through
    // paletteDirty in drawContents.
    if (KagMaterial* m = drawAttributes.material)
        if (m->displayList == 0)
            m->compileLists();
}

void KagAnim::draw(bool pushMatrix)
{
    compileOwnMaterial();
    drawContents(pushMatrix, false, false, false);
}

void KagAnim::drawFrame(bool pushMatrix, int frame)
{
    compileOwnMaterial();
    // The frame stays current after the draw, so later passes use it too.
    currentFrame = frame;
    drawContents(pushMatrix, false, false, false);
}

// Sets the frame as drawFrame does, but leaves the override material's display list as it is.
void KagAnim::drawOpaqueAt(bool pushMatrix, int n)
{
    currentFrame = n;
    drawContents(pushMatrix, false, false, false);
}

void KagAnim::drawHiddenBodies(bool pushMatrix)
{
    // hiddenPass lifts two tests in drawContents, the one for transparent parts and the one for
    // allBodiesHidden. The transparent flag beside it keeps the node's attached drawables out.
    if (hasHiddenBodies(false))
        drawContents(pushMatrix, true, false, true);
}

void KagAnim::drawBodiesOnly(bool pushMatrix)
{
    bool was = drawAttached;
    // postDrawBody reads this flag as well, so drawables hung on bodies are left out along with
    // the node's own.
    drawAttached = false;
    drawContents(pushMatrix, false, false, false);
    drawAttached = was;
}

void KagAnim::drawContents(bool pushMatrix, bool transparentPass, bool lateNodes, bool hiddenPass)
{
    // Both early returns come before any matrix push or stack entry, so there is nothing to undo.
    if (KagPickInProgress() && !pickable)
        return;
    if (transparentPass && !hiddenPass && (!mModel || !mModel->hasTransparentParts()))
        return;
    // tintPalette only marks the palette; the lists are rebuilt here, at the next draw that gets
    // this far.
    if (paletteDirty) {
        for (KagMaterial* m : palette)
            m->compileLists();
        paletteDirty = false;
    }
    DrawStackEntry self(this);
    if (depthOffset) {
        // The offset goes into the projection, leaving the modelview matrices unaffected. The mode
        // must return to modelview before the node's own push, or that push would land on the
        // projection stack.
        KgMatrixMode(kProjection);
        KgPushMatrix();
        KtCoordSystem shift;
        shift.m[14] = depthOffsetAmount();
        float p[16];
        KgGetProjectionMatrix(p);
        KgMultMatrices(p, p, shift.m);
        KgLoadMatrix(p);
        KgMatrixMode(kModelview);
    }
    uint16_t token = 0;
    if (pushMatrix)
        token = KgPushMatrix();
    // Without a push this transform stays on the current matrix after the return, so the caller
    // must either be finished with that matrix or restore it.
    KgMultMatrix(transform.m);

    // A node's bodies belong to either the normal or the late pass, depending on lateDraw. Its
    // attached drawables don't follow that flag: they draw in the normal pass even for a late
    // node.
    bool drawBodies = lateNodes == lateDraw && mModel;
    // Hidden bodies don't end the matter: a selected body or a child hung on a body still needs
    // the model drawn.
    if (drawBodies && allBodiesHidden && !hiddenPass) {
        bool anySelected = anyBodySelected();
        drawBodies = anySelected || hasChildOnBody();
    }
    // A node with motion draws no bodies while currentFrame is below 1 or has no motion frame. Its
    // attached drawables still draw.
    if (drawBodies && hasMotion())
        drawBodies = currentFrame > 0 && currentMotionFrame(false);
    if (drawBodies) {
        const KaFrame* frame = mMapping && hasMotion() ? currentMotionFrame(false) : nullptr;
        if (needsOverlayPass(true) || (drawAttributes.drawStyle != 2 && drawElements))
            poseBodies(mModel->getBody(0), frame);
        applySliderValues(frame);
        if (frame) {
            for (KaTextureIndexMap& map : KtListRange<KaTextureIndexMap>(mMapping->textureIndexMaps)) {
                KagMaterial* m = mModel->getMaterial(map.materialId);
                // Only a variable the frame holds selects a texture frame.
                if (!m || map.sysVarId < 1 || map.sysVarId > frame->sysVarCount() || m->textures.count() == 0)
                    continue;
                // Variable ids count from 1 and the values from 0, so id 3 reads values[2]. Each
                // texture clamps that value to its own frame count; null textures and those
                // without frames are skipped.
                float v = frame->values[map.sysVarId - 1].value;
                for (KgTexture* t : m->textures) {
                    int c = t ? int(t->frames().size()) : 0;
                    if (c > 0)
                        t->setCurrentFrame(KagTextureFrameIndex(v, c));
                }
            }
        }
        KagBodyDrawContext ctx;
        ctx.preDraw = preDrawHook;
        ctx.preDrawData = this;
        ctx.postDraw = postDrawHook;
        ctx.postDrawData = this;
        ctx.transparentPass = transparentPass;
        ctx.hiddenPass = hiddenPass;
        ctx.recomputeNormals = drawAttributes.recomputeNormals;
        ctx.axesOfHiddenBodies = axesOfHiddenBodies;
        ctx.overlayPass = overlayPass;
        // The palette is handed over only when it holds exactly 8 materials; drawAttachedDrawables
        // applies the same test for bones.
        ctx.palette = usePalette && palette.count() == 8 ? &palette : nullptr;
        // The transparent and hidden passes force culling on whatever the attribute says. The
        // choice is kept in a member so that postDrawBody can restore it after a drawable has
        // changed it.
        cullingInForce = transparentPass || hiddenPass ? true : drawAttributes.backFaceCulling;
        KgSetBackFaceCulling(cullingInForce);
        KgSetFlatShading(flatShading);
        mModel->draw(ctx);
    }

    if (drawAttached && !transparentPass && !lateNodes) {
        // The null entry makes KagDrawnAnim return null while these drawables draw.
        DrawStackEntry none(nullptr);
        drawList(drawables, false, [] {});
    }
    // The projection has to be popped in its own mode, and modelview selected again before the
    // node's matrix is popped below.
    if (depthOffset) {
        KgMatrixMode(kProjection);
        KgPopMatrix(0);
        KgMatrixMode(kModelview);
    }
    if (pushMatrix)
        KgPopMatrix(token);
}

// Settles how one body looks before it is drawn. It starts from a copy of the node's attributes
// and lets the body's record, if there is one, replace style, flags, colour and material
// independently. The result is true when a motion matrix was multiplied onto the current matrix.
bool KagAnim::preDrawBody(KagBody* body, const KagBodyDrawContext& ctx, KtCoordSystem& matrix)
{
    KagAnimBodyData_t* r = bodyRecord(body->id());
    KagAnimDrawAttributes attrs = drawAttributes;
    if (r) {
        if (r->overrides.styleSet)
            attrs.drawStyle = r->overrides.drawStyle;
        if (r->overrides.flagsSet) {
            attrs.wireframe = r->overrides.wireframe;
            attrs.deform = r->overrides.deform;
        }
        if (!r->overrides.colour.isNull())
            attrs.colour = r->overrides.colour;
        if (r->overrides.material)
            attrs.material = r->overrides.material;
    }
    bool materialChosen = false;
    // Picking draws without highlights. A highlight material also sets materialChosen, so the
    // colour and material choice below can't replace it.
    if (r && r->selected && !KagPickInProgress()) {
        if (gKagHighlightMode == 0) {
            body->outlined = true;
            body->outlineColour = gKagHighlightColours[r->current ? 0 : 1];
        } else if (gKagHighlightMode == 1) {
            body->setMaterial(highlightMaterial(*r), true, ctx.hiddenPass);
            materialChosen = true;
        }
    }
    // These three are written on every draw, with or without a record, so no older value survives.
    // The flags further down are only raised: a false attribute leaves the body's flag as it was.
    body->frozen = !attrs.deform;
    body->axesSize = axesSize;
    body->hidden = r && r->hidden;
    if (r && r->showAxes)
        body->axesMode = axesLabelled ? 2 : 1;
    // Body 0, where poseBodies starts, takes no style, colour or material from the attributes.
    if (body->id() != 0) {
        if (attrs.drawStyle == 1)
            body->flatShading = true;
        if (attrs.drawStyle == 2)
            body->drawAsBox = true;
        if (attrs.wireframe)
            body->wireframe = true;
        if (!materialChosen) {
            // Colour beats material, even when the colour comes from the node and the material
            // from the body's own record.
            if (!attrs.colour.isNull())
                body->setColor(attrs.colour.value());
            else if (attrs.material)
                body->setMaterial(attrs.material, !usePalette, ctx.hiddenPass);
            else {
                body->clearColor();
                body->clearMaterial(ctx.hiddenPass);
            }
        }
        if (drawElements)
            body->drawElements = true;
        if (drawBones)
            body->drawBonesFlag = true;
        if (drawAttributes.bonesOnTop)
            body->bonesOnTop = true;
    }
    if (mMapping && hasMotion()) {
        // drawContents has already refused to draw the bodies of a motion without a current frame.
        const KaFrame* frame = currentMotionFrame(false);
        if (bodyMotionMatrix(matrix, body, frame)) {
            KgMultMatrix(matrix.m);
            return true;
        }
    }
    return false;
}

void KagAnim::postDrawBody(KagBody* body, const KagBodyDrawContext& ctx, bool hasChildren)
{
    KagAnimBodyData_t* r = bodyRecord(body->id());
    if (!r)
        return;
    if (drawAttached) {
        // Child bodies still need this body's matrix, so the last drawable pushes exactly when
        // there are children. Culling and shading are set again after each entry because a
        // drawable may change them.
        drawList(r->bodyDrawables, hasChildren, [this] {
            KgSetBackFaceCulling(cullingInForce);
            KgSetFlatShading(flatShading);
        });
    }
    // Takes the highlight material off again, so that it doesn't stay on the body once the
    // selection changes.
    if (gKagHighlightMode == 1 && r->selected)
        body->clearMaterial(ctx.hiddenPass);
}

// Draws the overlay drawables and on-top bones of the node and its subtree. The check covers the
// subtree, so a branch without overlay work is left at its root.
void KagAnim::drawAttachedDrawables(bool pushMatrix)
{
    if (!needsOverlayPass(true))
        return;
    uint16_t token = 0;
    if (pushMatrix)
        token = KgPushMatrix();
    KgMultMatrix(transform.m);
    for (KagAnim* c : children)
        if (!c->hidden && !c->parentBody)
            c->drawAttachedDrawables(true);
    for (KagDrawable*& d : KtListRange<KagDrawable*>(overlayDrawables))
        if (drawnNow(d))
            d->draw(true);
    const KaFrame* frame = currentMotionFrame(false);
    // A node without motion is posed with a null frame. One with motion but no current frame skips
    // its bodies and whatever hangs on them.
    if (!hasMotion() || frame) {
        if (mModel)
            poseBodies(mModel->getBody(0), frame);
        for (KagAnimBodyData_t& r : bodyData) {
            bool bones = drawAttributes.bonesOnTop && drawBones;
            if (r.overlayDrawables.count() == 0 && r.childAnims.count() == 0 && !bones)
                continue;
            KagBody* body = mModel ? mModel->getBody(r.bodyId) : nullptr;
            if (!body)
                continue;
            uint16_t t = KgPushMatrix();
            // globalMatrix is relative to the node, so it is multiplied after the node's
            // transform, and poseBodies must have run first.
            KgMultMatrix(body->globalMatrix.m);
            for (KagAnim*& c : KtListRange<KagAnim*>(r.childAnims))
                c->drawAttachedDrawables(true);
            drawList(r.overlayDrawables, false, [] {});
            if (!r.hidden && bones) {
                KagMaterial* m = highlightMaterial(r);
                // A missing highlight material falls back to the body without a material. Material
                // and colour are both cleared after the bones, so neither carries over to the next
                // draw.
                if (gKagHighlightMode == 1 && r.selected && m)
                    body->setMaterial(m, true, false);
                else
                    body->clearMaterial(false);
                body->drawBones(
                    true, false, usePalette && palette.count() == 8 ? &palette : nullptr, drawAttributes.wireframe);
                body->clearMaterial(false);
                body->clearColor();
            }
            KgPopMatrix(t);
        }
    }
    if (pushMatrix)
        KgPopMatrix(token);
}

// Tree passes.

namespace {

// Children in order; one hung on a body is drawn with that body's matrix.
template <class NodePass> void drawChildren(KagAnim& node, NodePass pass)
{
    // The last child can work on the parent's matrix directly, because nothing after it needs that
    // matrix and treePass pops it if it pushed. With three plain children the push flags are true,
    // true, false. A child hung on a body gets false because the push around it already protects
    // the matrix.
    int n = int(node.children.size());
    for (int i = 0; i < n; ++i) {
        KagAnim* c = node.children[size_t(i)];
        if (c->hidden)
            continue;
        if (c->parentBody) {
            uint16_t t = KgPushMatrix();
            KgMultMatrix(c->parentBody->globalMatrix.m);
            pass(*c, false);
            KgPopMatrix(t);
        } else {
            pass(*c, i + 1 < n);
        }
    }
}

// Runs own and then the children under the node's transform. The matrix is restored only if
// pushMatrix was set.
template <class NodePass, class Own> void treePass(KagAnim& node, bool pushMatrix, Own own, NodePass pass)
{
    uint16_t token = 0;
    if (pushMatrix)
        token = KgPushMatrix();
    KgMultMatrix(node.transform.m);
    own();
    drawChildren(node, pass);
    if (pushMatrix)
        KgPopMatrix(token);
}

} // namespace

void KagAnim::drawTreeBodiesOnly(bool pushMatrix)
{
    // This must push: drawContents multiplies the node's transform itself, and treePass multiplies
    // it again for the children. Without the push they would get it twice. The other tree passes
    // follow the same pattern.
    drawBodiesOnly(true);
    treePass(
        *this, pushMatrix, [] {}, [](KagAnim& c, bool push) { c.drawTreeBodiesOnly(push); });
}

void KagAnim::drawTreeHiddenBodies(bool pushMatrix)
{
    drawHiddenBodies(true);
    treePass(
        *this, pushMatrix, [] {}, [](KagAnim& c, bool push) { c.drawTreeHiddenBodies(push); });
}

void KagAnim::drawTreeLateNodes(bool pushMatrix)
{
    drawContents(true, false, true, false);
    treePass(
        *this, pushMatrix, [] {}, [](KagAnim& c, bool push) { c.drawTreeLateNodes(push); });
}

void KagAnim::drawTreeTransparent(bool pushMatrix)
{
    // Tested again at each level, so a branch with nothing transparent is cut at its root.
    if (!hasTransparentInTree())
        return;
    drawTransparentParts(true);
    treePass(
        *this, pushMatrix,
        [this] {
            for (KagDrawable*& d : KtListRange<KagDrawable*>(transparentDrawables))
                if (drawnNow(d))
                    d->draw(true);
        },
        [](KagAnim& c, bool push) { c.drawTreeTransparent(push); });
}

// Queries.

bool KagAnim::needsOverlayPass(bool recursive) const
{
    for (KagDrawable*& d : KtListRange<KagDrawable*>(overlayDrawables))
        if (!d->hidden)
            return true;
    if (drawAttributes.bonesOnTop && mModel)
        return true;
    for (const KagAnimBodyData_t& r : bodyData)
        for (KagDrawable*& d : KtListRange<KagDrawable*>(r.overlayDrawables))
            if (!d->hidden)
                return true;
    if (recursive)
        for (const KagAnim* c : children)
            if (c->needsOverlayPass(true))
                return true;
    return false;
}

namespace {

// Whether the node or any node below it answers true.
template <class Pred> bool anyInTree(const KagAnim& a, Pred pred)
{
    // Checks the node before its children and stops at the first hit. Hidden nodes are searched
    // too, and child pointers must not be null.
    if (pred(a))
        return true;
    for (const KagAnim* c : a.children)
        if (anyInTree(*c, pred))
            return true;
    return false;
}

} // namespace

bool KagAnim::hasLateNodes() const
{
    return anyInTree(*this, [](const KagAnim& a) { return a.lateDraw; });
}

bool KagAnim::hasTransparentInTree() const
{
    return anyInTree(*this, [](const KagAnim& a) {
        // Hidden drawables count here, so a true answer can still lead to a pass that draws
        // nothing.
        return (a.model() && a.model()->hasTransparentParts()) || a.transparentDrawables.count() > 0;
    });
}

bool KagAnim::hasLightsOnInTree() const
{
    return anyInTree(*this, [](const KagAnim& a) { return a.model() && a.model()->countLightsOn() > 0; });
}

bool KagAnim::paletteCompiled() const
{
    // One compiled material is enough for true; the others may still lack lists.
    for (const KagMaterial* m : palette)
        if (m->displayList != 0)
            return true;
    return false;
}

bool KagAnim::hasElementsInTree() const
{
    return anyInTree(*this, [](const KagAnim& a) { return a.model() && a.model()->hasElements(); });
}

bool KagAnim::hasBonesInTree() const
{
    return anyInTree(*this, [](const KagAnim& a) { return a.model() && a.model()->hasBones(); });
}

bool KagAnim::materialsValidInTree(bool recursive) const
{
    // A node without a model counts as valid.
    if (mModel && !mModel->checkMaterials())
        return false;
    if (recursive)
        for (const KagAnim* c : children)
            if (!c->materialsValidInTree(true))
                return false;
    return true;
}

bool KagAnim::hasTransparency(bool recursive)
{
    if (mModel && mModel->hasMaterialAlpha())
        return true;
    // An alpha that is set counts whatever its value, even 1. The highlight materials are shared
    // globals, so an alpha on either makes every node answer true.
    for (KagMaterial* m : {gKagHighlightMaterials[0], gKagHighlightMaterials[1], drawAttributes.material})
        if (m && !m->alpha.isNull())
            return true;
    if (recursive)
        for (KagAnim* c : children)
            if (c->hasTransparency(true))
                return true;
    return false;
}

// Display lists.

void KagAnim::compileDisplayLists(bool recursive)
{
    if (mModel)
        mModel->compileLists();
    // The highlight materials come up again at each node of the recursion, and the zero test keeps
    // them from being compiled each time. Palette materials are compiled regardless.
    for (KagMaterial* m : {gKagHighlightMaterials[0], gKagHighlightMaterials[1], drawAttributes.material})
        if (m && m->displayList == 0)
            m->compileLists();
    for (KagMaterial* m : palette)
        m->compileLists();
    if (recursive)
        for (KagAnim* c : children)
            c->compileDisplayLists(true);
}

void KagAnim::deleteDisplayLists(bool recursive)
{
    if (mModel)
        mModel->deleteLists();
    // The highlight pair is shared, so deleting lists for one node also affects the others that
    // use it.
    for (KagMaterial* m : {gKagHighlightMaterials[0], gKagHighlightMaterials[1], drawAttributes.material})
        if (m)
            m->deleteLists();
    for (KagMaterial* m : palette)
        m->deleteLists();
    if (recursive)
        for (KagAnim* c : children)
            c->deleteDisplayLists(true);
}

// Alpha.

bool KagAnim::setAlpha(bool, bool recursive, float a)
{
    // The value is stored first so that reapplyAlpha can apply it again later. The model's
    // transparency lists are updated only when some material reports a change.
    storeAlpha(recursive, a);
    bool changed = applyAlpha(recursive, a);
    if (changed && mModel)
        mModel->updateTransparencyLists();
    return changed;
}

bool KagAnim::storeAndApplyAlpha(bool recursive, float a)
{
    storeAlpha(recursive, a);
    return applyAlpha(recursive, a);
}

void KagAnim::storeAlpha(bool recursive, float a)
{
    alpha = a;
    if (recursive)
        for (KagAnim* c : children)
            c->storeAlpha(true, a);
}

bool KagAnim::applyAlpha(bool recursive, float a)
{
    bool changed = mModel && mModel->setMaterialAlpha(a);
    for (KagMaterial* m : {gKagHighlightMaterials[0], gKagHighlightMaterials[1], drawAttributes.material})
        if (m)
            changed |= m->setAlpha(a);
    for (KagMaterial* m : palette)
        changed |= m->setAlpha(a);
    if (recursive)
        for (KagAnim* c : children)
            changed |= c->applyAlpha(true, a);
    return changed;
}

bool KagAnim::resetAlpha(bool, bool recursive)
{
    bool changed = clearAlpha(recursive);
    if (changed && mModel)
        mModel->updateTransparencyLists();
    return changed;
}

bool KagAnim::clearAlpha(bool recursive)
{
    bool changed = mModel && mModel->clearMaterialAlpha();
    for (KagMaterial* m : {gKagHighlightMaterials[0], gKagHighlightMaterials[1], drawAttributes.material})
        if (m)
            changed |= m->clearAlpha();
    // -1 marks a node without a stored alpha. It is assigned and compared as the same exact float,
    // so the test in reapplyAlpha is reliable.
    alpha = -1.0f;
    if (recursive)
        for (KagAnim* c : children)
            changed |= c->clearAlpha(true);
    return changed;
}

void KagAnim::reapplyAlpha(bool recursive)
{
    // Each node uses its own stored value, hence the non-recursive calls. With 0.5 on the parent
    // and -1 on a child, the parent's materials get 0.5 and the child's are cleared.
    if (alpha != -1.0f)
        applyAlpha(false, alpha);
    else
        clearAlpha(false);
    if (recursive)
        for (KagAnim* c : children)
            c->reapplyAlpha(true);
}

// Lights of the subtree's models.

void KagAnim::enableLightsInTree()
{
    if (mModel)
        mModel->enableLights();
    for (KagAnim* c : children)
        c->enableLightsInTree();
}

void KagAnim::forEachLightInTree(const std::function<void(KagLight&)>& visit)
{
    if (mModel)
        mModel->forEachLight(visit);
    for (KagAnim* c : children)
        c->forEachLightInTree(visit);
}

void KagAnim::releaseLightsInTree()
{
    if (mModel)
        mModel->releaseLights();
    for (KagAnim* c : children)
        c->releaseLightsInTree();
}

// Override material and palette tint.

void KagAnim::setOverrideMaterial(KagMaterial* m, bool recursive)
{
    KagMaterial* before = drawAttributes.material;
    drawAttributes.material = m;
    if (mModel) {
        // Bodies keep the material preDrawBody gave them, so the old override is taken off them
        // when it is replaced.
        if (before)
            mModel->clearBodyMaterials();
        if (m) {
            KtFColor c(1, 1, 1);
            // A material without this attribute, or with one of another type, leaves the cast null
            // and the tint white.
            if (const auto* d = dynamic_cast<const Ka_MatRGBAttr*>(m->findAttribute(2)))
                c = KtFColor(d->r, d->g, d->b);
            tintPalette(c, drawAttributes.tintFactor);
        } else {
            untintPalette();
        }
    }
    if (recursive)
        for (KagAnim* c : children)
            c->setOverrideMaterial(m, true);
}

void KagAnim::tintPalette(const KtFColor& c, float f)
{
    bool dirty = false;
    for (KagMaterial* m : palette)
        dirty |= m->setColorBlend(c.r, c.g, c.b, f) || m->displayList == 0;
    paletteDirty = dirty;
}

// Removing the tint is a tint with factor 0, so it marks the palette for recompiling in the same
// way.
void KagAnim::untintPalette() { tintPalette(KtFColor(0, 0, 0), 0.0f); }

// Lists the node's own drawables, hidden ones included, but not its overlay, transparent or body
// drawables.
void KagAnim::listDrawables(std::ostream& out) const
{
    if (drawables.count() == 0) {
        out << "  There are no drawables on this animation.\n";
        return;
    }
    out << "  The list of drawables on this animation are:\n";
    for (KagDrawable*& d : KtListRange<KagDrawable*>(drawables))
        out << "    " << d->name << "\n";
}
