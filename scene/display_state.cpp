/*
 * Keeps the display state of an animation node: hidden, selection, current, axes and override
 * settings per body, plus settings for the node as a whole. The per-body methods reach their
 * record through bodyRecord, which maps a body id to an entry of bodyData. Methods that change
 * hidden marks finish by refreshing allBodiesHidden, and recursive ones repeat the work on the
 * child animations. The listing methods at the end walk the body tree or the records and combine
 * these marks with the model and the mapping.
 */
#include "scene/display_state.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "motion/body_map.h"
#include "motion/mapping.h"
#include "scene/anim.h"
#include "scene/visibility_groups.h"

// Starts at 1 because an order of 0 means not selected, and lastSelectedBody relies on real orders
// being above 0.
int64_t gKagSelectionCounter = 1;

// The members first take their default initialisers, so the assignment works on a complete, empty
// record.
KagAnimBodyData_t::KagAnimBodyData_t(const KagAnimBodyData_t& other) { *this = other; }

KagAnimBodyData_t& KagAnimBodyData_t::operator=(const KagAnimBodyData_t& other)
{
    if (this == &other)
        return *this;
    bodyId = other.bodyId;
    // The lists are copied entry by entry, but the entries are pointers: both records then refer
    // to the same animations and drawables.
    KagListAssign(childAnims, other.childAnims);
    KagListAssign(bodyDrawables, other.bodyDrawables);
    KagListAssign(overlayDrawables, other.overlayDrawables);
    current = other.current;
    hidden = other.hidden;
    showAxes = other.showAxes;
    overrides = other.overrides;
    selected = other.selected;
    selectionOrder = other.selectionOrder;
    return *this;
}

KagAnimBodyData_t::~KagAnimBodyData_t()
{
    childAnims.clear();
    bodyDrawables.clear();
    overlayDrawables.clear();
    overrides.colour.setNull();
}

// Records. Every operation taking a body id leaves ids without a body of
// the model alone: motion frames and files name them.

KagAnimBodyData_t* KagAnim::bodyRecord(int id)
{
    // Two range checks are needed: the id may lie outside bodyIndex, and the index stored there
    // may be negative or past the end of bodyData. The pointer returned refers into bodyData, so
    // it must not be kept across a change of that array's size.
    if (id < 0 || id >= bodyIndex.count())
        return nullptr;
    int i = bodyIndex[id];
    return i >= 0 && i < bodyData.count() ? &bodyData[i] : nullptr;
}

// Casting const away is harmless here, as the lookup itself changes nothing.
const KagAnimBodyData_t* KagAnim::bodyRecord(int id) const { return const_cast<KagAnim*>(this)->bodyRecord(id); }

KagAnimDrawAttributes* KagAnim::bodyOverrides(int id)
{
    KagAnimBodyData_t* r = bodyRecord(id);
    return r ? &r->overrides : nullptr;
}

// Hidden marks.

void KagAnim::markBodyHidden(int bodyId)
{
    // Leaves allBodiesHidden as it was, so a caller must run updateAllBodiesHidden afterwards;
    // bulk operations do that once after their loop instead of once per body.
    if (KagAnimBodyData_t* r = bodyRecord(bodyId))
        r->hidden = true;
}

void KagAnim::markBodyShown(int bodyId)
{
    if (KagAnimBodyData_t* r = bodyRecord(bodyId))
        r->hidden = false;
}

void KagAnim::updateAllBodiesHidden()
{
    // A node without records counts as having all bodies hidden, since no record contradicts the
    // starting value.
    allBodiesHidden = true;
    for (const KagAnimBodyData_t& r : bodyData)
        if (!r.hidden)
            allBodiesHidden = false;
}

void KagAnim::hideBody(int id)
{
    markBodyHidden(id);
    updateAllBodiesHidden();
}

void KagAnim::showBody(int id)
{
    markBodyShown(id);
    updateAllBodiesHidden();
}

void KagAnim::hideAllBodies(bool recursive)
{
    for (int i = 0; i < bodyData.count(); ++i)
        markBodyHidden(bodyData[i].bodyId);
    updateAllBodiesHidden();
    if (recursive)
        for (KagAnim* c : children)
            c->hideAllBodies(true);
}

void KagAnim::showAllBodies(bool recursive)
{
    for (int i = 0; i < bodyData.count(); ++i)
        markBodyShown(bodyData[i].bodyId);
    updateAllBodiesHidden();
    if (recursive)
        for (KagAnim* c : children)
            c->showAllBodies(true);
}

void KagAnim::hideAllBodiesBut(int id)
{
    // The excepted body keeps its mark: if it was hidden before, it stays hidden.
    for (int i = 0; i < bodyData.count(); ++i)
        if (bodyData[i].bodyId != id)
            markBodyHidden(bodyData[i].bodyId);
    updateAllBodiesHidden();
}

void KagAnim::hideSelectedBodies()
{
    for (int i = 0; i < bodyData.count(); ++i)
        if (bodyData[i].selected)
            markBodyHidden(bodyData[i].bodyId);
    updateAllBodiesHidden();
}

void KagAnim::hideUnselectedBodies()
{
    for (int i = 0; i < bodyData.count(); ++i)
        if (!bodyData[i].selected)
            markBodyHidden(bodyData[i].bodyId);
    updateAllBodiesHidden();
}

bool KagAnim::isBodyHidden(int id) const
{
    const KagAnimBodyData_t* r = bodyRecord(id);
    return r && r->hidden;
}

int KagAnim::countHiddenBodies() const
{
    int n = 0;
    for (const KagAnimBodyData_t& r : bodyData)
        n += r.hidden;
    return n;
}

int KagAnim::countHiddenBodiesInTree() const
{
    int n = countHiddenBodies();
    for (const KagAnim* c : children)
        n += c->countHiddenBodiesInTree();
    return n;
}

bool KagAnim::hasHiddenBodies(bool recursive) const
{
    // Testing this node first lets the search end before any child is visited.
    if (countHiddenBodies() > 0)
        return true;
    if (recursive)
        for (const KagAnim* c : children)
            if (c->hasHiddenBodies(true))
                return true;
    return false;
}

void KagAnim::hiddenBodyIds(KtList<int>& out) const
{
    // Ids are added to what the list already holds; it is not cleared.
    for (const KagAnimBodyData_t& r : bodyData)
        if (r.hidden)
            out.append(r.bodyId);
}

// Selection marks.

void KagAnim::setSelected(KagAnimBodyData_t& record, bool on)
{
    if (on) {
        // Selecting an already selected body gives it a new order, which makes it the most recent
        // one again.
        record.selectionOrder = gKagSelectionCounter++;
        record.selected = true;
    } else {
        record.selected = false;
        record.selectionOrder = 0;
    }
}

void KagAnim::selectBody(int id)
{
    if (KagAnimBodyData_t* r = bodyRecord(id))
        setSelected(*r, true);
}

void KagAnim::deselectBody(int id)
{
    if (KagAnimBodyData_t* r = bodyRecord(id))
        setSelected(*r, false);
}

bool KagAnim::isBodySelected(int id) const
{
    const KagAnimBodyData_t* r = bodyRecord(id);
    return r && r->selected;
}

bool KagAnim::anyBodySelected() const { return countSelectedBodies() > 0; }

int KagAnim::countSelectedBodies() const
{
    int n = 0;
    for (const KagAnimBodyData_t& r : bodyData)
        n += r.selected;
    return n;
}

void KagAnim::lastSelectedBody(KagBody*& body, int64_t& order) const
{
    body = nullptr;
    order = 0;
    // Finds the highest selection order. With orders 4, 9 and 7 the body of order 9 is returned.
    // Without a selection or a model the results stay null and 0.
    for (const KagAnimBodyData_t& r : bodyData) {
        if (r.selected && r.selectionOrder > order && mModel) {
            body = mModel->getBody(r.bodyId);
            order = r.selectionOrder;
        }
    }
}

void KagAnim::selectedBodies(KtArray<KagBody*>& out) const
{
    // The array is sized by the same test that fills it, so i ends exactly at its size. Without a
    // model the entries are null, but their number still equals the number of selected records.
    out.setSize(countSelectedBodies());
    int i = 0;
    for (const KagAnimBodyData_t& r : bodyData)
        if (r.selected)
            out[i++] = mModel ? mModel->getBody(r.bodyId) : nullptr;
}

void KagAnim::makeCurrent(int id)
{
    // Clearing first keeps at most one body current. An id without a record therefore leaves the
    // node with no current body.
    clearCurrent();
    if (KagAnimBodyData_t* r = bodyRecord(id))
        r->current = true;
}

void KagAnim::clearCurrent()
{
    for (KagAnimBodyData_t& r : bodyData)
        r.current = false;
}

bool KagAnim::isCurrent(int id) const
{
    const KagAnimBodyData_t* r = bodyRecord(id);
    return r && r->current;
}

KagBody* KagAnim::currentBody() const
{
    if (!mModel)
        return nullptr;
    // Deselecting does not reset the current mark, so both marks are tested: a body that is
    // current but no longer selected is not reported.
    for (const KagAnimBodyData_t& r : bodyData)
        if (r.selected && r.current)
            return mModel->getBody(r.bodyId);
    return nullptr;
}

// Axes.

void KagAnim::setShowAxes(int id, bool on)
{
    if (KagAnimBodyData_t* r = bodyRecord(id))
        r->showAxes = on;
}

void KagAnim::showAxesOf(KagBody* body)
{
    if (body)
        setShowAxes(body->id(), true);
}

int KagAnim::countShowAxes() const
{
    int n = 0;
    for (const KagAnimBodyData_t& r : bodyData)
        n += r.showAxes;
    return n;
}

void KagAnim::setAllBodyAxes(bool on)
{
    // Body 0, the root of the body tree, is left out and keeps its own setting.
    for (KagAnimBodyData_t& r : bodyData)
        if (r.bodyId != 0)
            r.showAxes = on;
    for (KagAnim* c : children)
        c->setAllBodyAxes(on);
}

void KagAnim::setAxesSize(float percent)
{
    axesSize = percent;
    for (KagAnim* c : children)
        c->setAxesSize(percent);
}

void KagAnim::setAxesOfHiddenBodies(bool on)
{
    axesOfHiddenBodies = on;
    for (KagAnim* c : children)
        c->setAxesOfHiddenBodies(on);
}

void KagAnim::setAxesLabelled(bool on)
{
    axesLabelled = on;
    for (KagAnim* c : children)
        c->setAxesLabelled(on);
}

// Per-body overrides.

void KagAnim::setBodyOverrides(int id, const KagAnimDrawAttributes& a, bool descendants)
{
    KagAnimBodyData_t* r = bodyRecord(id);
    if (!r)
        return;
    r->overrides = a;
    if (!descendants || !mModel)
        return;
    // Descendants are found through the model, but each still needs a record of its own; those
    // without one are skipped.
    KtList<KagBody*> below;
    descendantBodies(below, mModel->getBody(id));
    for (KagBody*& b : KtListRange<KagBody*>(below))
        if (KagAnimBodyData_t* d = bodyRecord(b->id()))
            d->overrides = a;
}

void KagAnim::clearBodyOverrides(bool recursive)
{
    // Lowering the two flags is enough to switch off the style and flag overrides; the values
    // behind them stay stored. The colour has no such flag and is set to null.
    for (KagAnimBodyData_t& r : bodyData) {
        r.overrides.styleSet = false;
        r.overrides.flagsSet = false;
        r.overrides.colour.setNull();
    }
    if (recursive)
        for (KagAnim* c : children)
            c->clearBodyOverrides(true);
}

void KagAnim::forgetMaterial(KagMaterial* m, bool recursive)
{
    // The records hold the material without owning it, so each pointer to it has to be dropped
    // before the material goes away. The model's bodies can refer to it as well and are cleared
    // too.
    for (KagAnimBodyData_t& r : bodyData)
        if (r.overrides.material == m)
            r.overrides.material = nullptr;
    if (mModel)
        for (KagBody* b : mModel->bodies)
            if (b && b->overrideMaterial == m)
                b->clearMaterial(false);
    if (recursive)
        for (KagAnim* c : children)
            c->forgetMaterial(m, true);
}

bool KagAnim::bodyCastsShadows(int id) const
{
    const KagAnimBodyData_t* r = bodyRecord(id);
    if (lateDraw || !r || r->hidden)
        return false;
    // The flags are taken as one set, either all from the body or all from the node. A body with
    // flagsSet and wireframe on casts no shadow, whatever the node says.
    const KagAnimDrawAttributes& a = r->overrides.flagsSet ? r->overrides : drawAttributes;
    return a.castsShadows && !a.wireframe;
}

// Node display settings.

#define KAG_NODE_SETTER(func, type, field)                                                                             \
    void KagAnim::func(type v, bool recursive)                                                                         \
    {                                                                                                                  \
        field = v;                                                                                                     \
        if (recursive)                                                                                                 \
            for (KagAnim * c : children)                                                                               \
                c->func(v, true);                                                                                      \
    }

// Each line defines a setter that stores the value in this node and, when recursive, calls itself
// on the children, so the whole subtree ends up with the same value.
KAG_NODE_SETTER(setDrawStyle, int, drawAttributes.drawStyle)
KAG_NODE_SETTER(setWireframe, bool, drawAttributes.wireframe)
KAG_NODE_SETTER(setRecomputeNormals, bool, drawAttributes.recomputeNormals)
KAG_NODE_SETTER(setBackFaceCulling, bool, drawAttributes.backFaceCulling)
KAG_NODE_SETTER(setBonesOnTop, bool, drawAttributes.bonesOnTop)
KAG_NODE_SETTER(setDrawElements, bool, drawElements)
KAG_NODE_SETTER(setDrawBones, bool, drawBones)
KAG_NODE_SETTER(setOverlayPass, bool, overlayPass)
KAG_NODE_SETTER(setFlatShading, int, flatShading)
#undef KAG_NODE_SETTER

void KagAnim::setDrawAttributes(const KagAnimDrawAttributes& a, bool recursive)
{
    drawAttributes = a;
    if (recursive)
        for (KagAnim* c : children)
            c->setDrawAttributes(a, true);
}

void KagAnim::setDeform(bool on, bool recursive)
{
    drawAttributes.deform = on;
    // Turning deformation off puts the rest vertices back over the full vertex range, as deformed
    // positions would otherwise remain in the model's bodies.
    if (!on && mModel)
        for (KagBody* b : mModel->bodies)
            if (b)
                b->restoreRestVertices(0, b->effectVertices.count());
    if (recursive)
        for (KagAnim* c : children)
            c->setDeform(on, true);
}

// Body listings.

void KagAnim::bodyPath(KtList<KagBody*>& out, KagBody* body) const
{
    out.clear();
    // Runs from the body upward, so the list starts with the body itself and ends just below body
    // 0, which is not included.
    for (KagBody* b = body; b && b->id() != 0; b = b->parent())
        out.append(b);
}

namespace {

// Appends depth first, each body before its own children, so a parent precedes its descendants in
// the list.
void appendBelow(KtList<KagBody*>& out, const KagBody* body)
{
    for (KagBody* c : body->children) {
        if (!c)
            continue;
        out.append(c);
        appendBelow(out, c);
    }
}

} // namespace

void KagAnim::descendantBodies(KtList<KagBody*>& out, KagBody* body) const
{
    out.clear();
    if (body)
        appendBelow(out, body);
}

bool KagAnim::isDriven(const KagBody* body) const
{
    if (!mMapping || !body)
        return false;
    const KaUnlockedBodyMap* m = mMapping->bodyMap(body->id());
    // One bound translation or rotation is enough; a body without a body map is not driven.
    return m && (m->hasBoundTranslation() || m->hasBoundRotation());
}

namespace {

struct DrivenWalk {
    const KagAnim& anim;
    KtList<KagBody*>& out;
    bool skipHidden;

    bool hidden(const KagBody* b) const { return skipHidden && anim.isBodyHidden(b->id()); }

    // Searches below an undriven body for driven ones. A driven body is appended and its subtree
    // is not entered, while hidden and undriven bodies are passed through.
    bool inner(const KagBody* d)
    {
        bool report = false;
        for (KagBody* e : d->children) {
            if (!e)
                continue;
            if (hidden(e) || !anim.isDriven(e)) {
                report = inner(e);
            } else {
                out.append(e);
                report = true;
            }
        }
        return report;
    }

    void outer(const KagBody* b)
    {
        for (KagBody* c : b->children) {
            if (!c)
                continue;
            // A hidden body is replaced by its children, which are judged as if they stood in its
            // place. Without a mapping nothing can be driven, so each visible body reached here is
            // listed itself.
            if (hidden(c))
                outer(c);
            else if (anim.mapping() && !anim.isDriven(c)) {
                if (!inner(c))
                    out.append(c);
            } else
                out.append(c);
        }
    }
};

} // namespace

void KagAnim::drivenBodies(KtList<KagBody*>& out, bool skipHidden) const
{
    out.clear();
    KagBody* root = mModel ? mModel->getBody(0) : nullptr;
    if (!root)
        return;
    DrivenWalk walk {*this, out, skipHidden};
    walk.outer(root);
}

// Walks down until a body matches, collects it and leaves its subtree alone. With only driven set,
// an undriven arm is passed over and a driven hand below it collected, but not the fingers below
// the hand. With topLevelOnly the walk does not go below the first bodies under the root, matched
// or not.
void KagAnim::collectBodiesBelow(KagBody* b, const KagBodyFilter& f, KagAnimBodySet& collector)
{
    for (KagBody* c : b->children) {
        if (!c)
            continue;
        bool descend = true;
        bool match = false;
        if (c->id() != 0) {
            descend = !f.topLevelOnly;
            match = true;
            if (f.driven || f.allTranslations || f.allRotations) {
                const KaUnlockedBodyMap* m = mMapping ? mMapping->bodyMap(c->id()) : nullptr;
                if (!m)
                    match = false;
                else if (f.driven && !(m->hasBoundTranslation() || m->hasBoundRotation()))
                    match = false;
                else if (f.allTranslations && !(m->hasBoundTx() && m->hasBoundTy() && m->hasBoundTz()))
                    match = false;
                else if (f.allRotations && !(m->hasBoundRx() && m->hasBoundRy() && m->hasBoundRz()))
                    match = false;
            }
            // A hidden body that passed the other conditions is dropped together with its subtree,
            // so nothing below it is collected. One that failed them does not end the walk.
            if (match && f.visibleOnly && isBodyHidden(c->id())) {
                match = false;
                descend = false;
            } else if (match) {
                descend = false;
            }
        }
        if (match)
            collector.add(this, c);
        if (descend)
            collectBodiesBelow(c, f, collector);
    }
}

void KagAnim::collectBodies(KagAnimBodySet& collector, const KagBodyFilter& f, bool recursive)
{
    if (KagBody* root = mModel ? mModel->getBody(0) : nullptr)
        collectBodiesBelow(root, f, collector);
    if (recursive)
        for (KagAnim* c : children)
            c->collectBodies(collector, f, true);
}

void KagAnim::highlightedBodies(KtList<KagAnimBody_t>& out, bool recursive)
{
    // A hidden node returns before the recursion, which leaves out its child animations as well.
    if (hidden)
        return;
    for (const KagAnimBodyData_t& r : bodyData) {
        KagBody* b = mModel ? mModel->getBody(r.bodyId) : nullptr;
        if (!b)
            continue;
        // A selected body is listed even when hidden or without anything to draw; others must be
        // visible and have elements or bones of a kind the node draws.
        if (r.selected)
            out.append(KagAnimBody_t {this, b});
        else if (!r.hidden && ((drawElements && b->elementCount > 0) || (drawBones && b->bones.count() > 0)))
            out.append(KagAnimBody_t {this, b});
    }
    if (recursive)
        for (KagAnim* c : children)
            c->highlightedBodies(out, true);
}

void KagAnim::highlightedBodies(KtArray<KagAnimBody_t>& out, bool recursive)
{
    // The number of pairs is known only after the walk, so they are gathered in a list before the
    // array is sized.
    KtList<KagAnimBody_t> list;
    highlightedBodies(list, recursive);
    out.setSize(list.count());
    int i = 0;
    for (KagAnimBody_t& p : KtListRange<KagAnimBody_t>(list))
        out[i++] = p;
}
