// The tree of animation nodes and what hangs on their roots and bodies.

#include "scene/anim.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"

#include <algorithm>

namespace {

// Null without a model, so callers need no test of their own.
KagBody* modelBody(const KagModel* model, int id) { return model ? model->getBody(id) : nullptr; }

// Takes d out of the list and detaches it, but deletes nothing: the pointer goes back to the
// caller. Null means d was not listed, and then its attachment is left alone because it may hang
// elsewhere.
KagDrawable* removeFrom(KtList<KagDrawable*>& list, KagDrawable* d)
{
    if (!KagListRemove(list, d))
        return nullptr;
    d->detach();
    return d;
}

} // namespace

// Does the work of the four public insert calls. A bodyId of -1 hangs the child on the root. The
// position orders only the children array; the draw lists are appended to whatever it is. A
// refused call changes nothing, since both refusals come before the child is unhung.
void KagAnim::attachChild(KagAnim* child, int position, int bodyId)
{
    // A node cannot hang below itself: every walk of the tree would loop.
    if (!child || child == this || hasAncestor(child))
        return;
    KagAnimBodyData_t* r = nullptr;
    if (bodyId != -1) {
        // A body the model does not have cannot take the child.
        r = bodyRecord(bodyId);
        if (!r)
            return;
    }
    // A child that hangs elsewhere moves: its old parent must not keep it;
    // one this scene only shared is listed once, now as its own.
    child->unhang();
    // Needed when the child was only shared here: unhang clears the lists of its real parent, not
    // this node's entry, which would become a duplicate.
    forgetChild(child);
    KagListRemove(drawables, static_cast<KagDrawable*>(child));
    // The position counts after the child's old entry is gone. Moving A to position 2 in A, B, C
    // leaves B, C first, so 2 reaches the end and the result is B, C, A.
    if (position < 0 || position >= int(children.size()))
        children.push_back(child);
    else
        children.insert(children.begin() + position, child);
    child->parent = this;
    if (!r) {
        child->parentBody = nullptr;
        drawables.append(child);
        child->attachTo(this, nullptr);
    } else {
        KagBody* body = modelBody(mModel, bodyId);
        // unhang reads the body id back from this pointer to find the record that lists the child.
        child->parentBody = body;
        // A child on a body stands in two lists of the record, as a node and as something to draw.
        // Taking it off must clear both.
        r->childAnims.append(child);
        r->bodyDrawables.append(child);
        child->attachTo(this, body);
    }
    child->setAxesLabelled(axesLabelled);
    // Subtracting in long long keeps an extreme offset from overflowing before clampFrame sees the
    // result. At frame 100, an offset of 30 puts the child at 70.
    child->setFrame(clampFrame((long long)currentFrame - child->frameOffset));
}

void KagAnim::addChild(KagAnim* child) { attachChild(child, -1, -1); }

void KagAnim::insertChild(KagAnim* child, int position) { attachChild(child, position, -1); }

void KagAnim::addChildToBody(int bodyId, KagAnim* child) { attachChild(child, -1, bodyId); }

void KagAnim::insertChildOnBody(int bodyId, KagAnim* child, int position) { attachChild(child, position, bodyId); }

// Undoes attachChild, choosing the lists by parentBody. A node without a parent is left as it is.
// Unlike removeChild it does not deselect, so a node being moved does not lose its selection here.
void KagAnim::unhang()
{
    KagAnim* old = parent;
    if (!old)
        return;
    if (parentBody) {
        int id = parentBody->id();
        if (KagAnimBodyData_t* r = old->bodyRecord(id))
            removeFrom(r->bodyDrawables, this);
        old->unlistChildOfBody(id, this);
        parentBody = nullptr;
    } else {
        removeFrom(old->drawables, this);
    }
    old->forgetChild(this);
}

// A null parent turns the node into a root of its own. A move that attachChild refuses, below
// itself or onto an unknown body, leaves the node where it hangs.
void KagAnim::moveTo(KagAnim* newParent, int bodyId, int position)
{
    if (!newParent) {
        unhang();
        return;
    }
    if (bodyId == -1)
        newParent->insertChild(this, position);
    else
        newParent->insertChildOnBody(bodyId, this, position);
}

// For children on the root: the lists in the body records are not touched, which is the task of
// removeChildFromBody. The child is not deleted.
void KagAnim::removeChild(KagAnim* child)
{
    // A child shared from another scene stays attached where it hangs.
    if (child->parent == this)
        removeFrom(drawables, child);
    else
        KagListRemove(drawables, static_cast<KagDrawable*>(child));
    forgetChild(child);
    deselectAnim(child);
}

// With an unknown body id the two record lists are skipped, but the child still leaves the
// children array and is deselected.
void KagAnim::removeChildFromBody(int bodyId, KagAnim* child)
{
    unlistChildOfBody(bodyId, child);
    if (KagAnimBodyData_t* r = bodyRecord(bodyId))
        removeFrom(r->bodyDrawables, child);
    forgetChild(child);
    deselectAnim(child);
}

// Drops every entry of the child, but clears its links only when they point here, so a shared
// child keeps its real parent. The draw lists are the caller's task.
void KagAnim::forgetChild(KagAnim* child)
{
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
    if (child->parent == this) {
        child->parent = nullptr;
        child->parentBody = nullptr;
    }
}

// Purges the child from every list of this node while leaving its own parent, body and attachment
// as they are.
void KagAnim::unlistChild(KagAnim* child)
{
    for (KagAnimBodyData_t& r : bodyData) {
        KagListRemove(r.childAnims, child);
        KagListRemove(r.bodyDrawables, static_cast<KagDrawable*>(child));
    }
    KagListRemove(drawables, static_cast<KagDrawable*>(child));
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
}

// Clears only the node list; callers take the child out of bodyDrawables themselves, with a
// detach.
void KagAnim::unlistChildOfBody(int bodyId, KagAnim* child)
{
    if (KagAnimBodyData_t* r = bodyRecord(bodyId))
        KagListRemove(r->childAnims, child);
}

// Passes the request up from parent to parent; a node without one ends it.
void KagAnim::deselectAnim(KagAnim* anim)
{
    if (parent)
        parent->deselectAnim(anim);
}

// Drawables.

void KagAnim::addDrawable(KagDrawable* d)
{
    drawables.append(d);
    d->attachTo(this, nullptr);
}

void KagAnim::addTransparentDrawable(KagDrawable* d)
{
    transparentDrawables.append(d);
    d->attachTo(this, nullptr);
}

void KagAnim::addOverlayDrawable(KagDrawable* d)
{
    overlayDrawables.append(d);
    d->attachTo(this, nullptr);
}

// An id without a record leaves d neither listed nor attached, and the caller is not told.
void KagAnim::addBodyDrawable(int bodyId, KagDrawable* d)
{
    if (KagAnimBodyData_t* r = bodyRecord(bodyId)) {
        r->bodyDrawables.append(d);
        d->attachTo(this, modelBody(mModel, bodyId));
    }
}

void KagAnim::addBodyOverlayDrawable(int bodyId, KagDrawable* d)
{
    if (KagAnimBodyData_t* r = bodyRecord(bodyId)) {
        r->overlayDrawables.append(d);
        d->attachTo(this, modelBody(mModel, bodyId));
    }
}

KagDrawable* KagAnim::removeDrawable(KagDrawable* d) { return removeFrom(drawables, d); }

KagDrawable* KagAnim::removeTransparentDrawable(KagDrawable* d) { return removeFrom(transparentDrawables, d); }

KagDrawable* KagAnim::removeOverlayDrawable(KagDrawable* d) { return removeFrom(overlayDrawables, d); }

// Null covers both an unknown body and a drawable that is not in its list.
KagDrawable* KagAnim::removeBodyDrawable(int bodyId, KagDrawable* d)
{
    KagAnimBodyData_t* r = bodyRecord(bodyId);
    return r ? removeFrom(r->bodyDrawables, d) : nullptr;
}

KagDrawable* KagAnim::removeBodyOverlayDrawable(int bodyId, KagDrawable* d)
{
    KagAnimBodyData_t* r = bodyRecord(bodyId);
    return r ? removeFrom(r->overlayDrawables, d) : nullptr;
}

bool KagAnim::hasDrawable(KagDrawable* d) const { return KagListContains(drawables, d); }

bool KagAnim::hasTransparentDrawable(KagDrawable* d) const { return KagListContains(transparentDrawables, d); }

bool KagAnim::hasBodyDrawable(int bodyId, KagDrawable* d) const
{
    const KagAnimBodyData_t* r = bodyRecord(bodyId);
    return r && KagListContains(r->bodyDrawables, d);
}

// Queries.

bool KagAnim::hasChildOnBody() const
{
    for (const KagAnim* c : children)
        if (c->parentBody)
            return true;
    return false;
}

int KagAnim::countBodyChildren() const
{
    int n = 0;
    for (const KagAnimBodyData_t& r : bodyData)
        n += r.childAnims.count();
    return n;
}

bool KagAnim::hasBodyChildren() const { return countBodyChildren() > 0; }

bool KagAnim::hasBodyDrawables() const
{
    for (const KagAnimBodyData_t& r : bodyData)
        if (r.bodyDrawables.count() > 0)
            return true;
    return false;
}

// The node itself is not counted. With two children, one of which has three leaves, the result is
// 2, or 5 when recursive.
int KagAnim::countChildren(bool recursive) const
{
    int n = int(children.size());
    if (recursive)
        for (const KagAnim* c : children)
            n += c->countChildren(true);
    return n;
}

// Model, mapping and motion must all sit on the same node; parts spread over several nodes do not
// add up.
bool KagAnim::hasAnimatedNodes() const
{
    if (mModel && mMapping && mMotion)
        return true;
    return std::any_of(children.begin(), children.end(), [](const KagAnim* c) { return c->hasAnimatedNodes(); });
}

// -1 for a root, and also when the parent does not list this node.
int KagAnim::indexInParent() const
{
    if (!parent)
        return -1;
    auto it = std::find(parent->children.begin(), parent->children.end(), this);
    return it == parent->children.end() ? -1 : int(it - parent->children.begin());
}

void KagAnim::childAnimsOfBody(KtList<KagAnim*>& out, int bodyId) const
{
    out.clear();
    if (const KagAnimBodyData_t* r = bodyRecord(bodyId))
        KagListAssign(out, r->childAnims);
}

// Fills two parallel arrays: anims[i] hangs on bodyIds[i]. The order follows the body records, not
// the children array. The sizes come from the same lists the loop walks, so i stays in range.
void KagAnim::collectBodyChildren(KtArray<KagAnim*>& anims, KtArray<int>& bodyIds) const
{
    int n = countBodyChildren();
    anims.setSize(n);
    bodyIds.setSize(n);
    int i = 0;
    for (const KagAnimBodyData_t& r : bodyData) {
        for (KagAnim*& c : KtListRange<KagAnim*>(r.childAnims)) {
            anims[i] = c;
            bodyIds[i++] = r.bodyId;
        }
    }
}

// Parents come before their own descendants. The list is not cleared first, because the recursion
// adds to it.
void KagAnim::collectDescendants(KtList<KagAnim*>& out) const
{
    for (KagAnim* c : children) {
        out.append(c);
        c->collectDescendants(out);
    }
}

// The search starts at the parent, so a node is not its own ancestor; attachChild tests that case
// separately.
bool KagAnim::hasAncestor(const KagAnim* a) const
{
    for (const KagAnim* p = parent; p; p = p->parent)
        if (p == a)
            return true;
    return false;
}

// Compares pointers, not just ids, since bodies of different models can share an id.
bool KagAnim::containsBody(const KaGenericBody* body) const
{
    if (!body)
        return false;
    for (const KagAnim* c : children)
        if (c->containsBody(body))
            return true;
    return mModel && mModel->getBody(body->id()) == body;
}

bool KagAnim::isEmptyTree() const
{
    for (const KagAnim* c : children)
        if (!c->isEmptyTree())
            return false;
    return !mModel && !mMapping && !mMotion && !mScalings;
}

// Calls op on direct children only; going deeper is up to op. It must not add or remove children
// here, as that would invalidate the loop.
void KagAnim::forEachChild(void (KagAnim::*op)())
{
    for (KagAnim* c : children)
        (c->*op)();
}

void KagAnim::forEachChild(void (KagAnim::*op)(bool), bool flag)
{
    for (KagAnim* c : children)
        (c->*op)(flag);
}

void KagAnim::forEachChild(void (KagAnim::*op)(bool, bool), bool flag)
{
    for (KagAnim* c : children)
        (c->*op)(flag, true);
}

// Common ancestors.

void KagAnim::ancestorPath(KtList<KagAnimBody_t>& out, KagAnim* a)
{
    out.clear();
    std::vector<KagAnimBody_t> path;
    path.push_back(KagAnimBody_t {a, nullptr});
    for (KagAnim* n = a; n && n->parent; n = n->parent)
        path.push_back(KagAnimBody_t {n->parent, n->parentBody});
    // The empty entry gives any two paths a common start, so nodes in different trees end with a
    // null ancestor.
    out.append(KagAnimBody_t {});
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        out.append(*it);
}

// Walks both paths down while they agree and keeps the last shared node. Two nodes on bodies 3 and
// 7 of n give n with a null body; two on body 3 give n with that body.
void KagAnim::commonAncestor(KagAnimBody_t& out, KagAnim* a, KagAnim* b)
{
    KtList<KagAnimBody_t> pa, pb;
    ancestorPath(pa, a);
    ancestorPath(pb, b);
    KtDLListReadCursor ca(pa), cb(pb);
    for (; !ca.atEnd() && !cb.atEnd(); ca.next(), cb.next()) {
        const KagAnimBody_t& x = *static_cast<KagAnimBody_t*>(ca.data());
        const KagAnimBody_t& y = *static_cast<KagAnimBody_t*>(cb.data());
        if (x.anim != y.anim)
            return;
        out.anim = x.anim;
        if (x.body != y.body) {
            out.body = nullptr;
            return;
        }
        out.body = x.body;
    }
}

// Folds the list pairwise, each result meeting the next node, and stops once nothing is shared. A
// single node is its own answer; an empty list gives an empty entry.
void KagAnim::commonAncestorOf(KagAnimBody_t& out, const KtList<KagAnim*>& nodes)
{
    out = KagAnimBody_t {};
    KtDLListReadCursor c(nodes);
    if (c.atEnd())
        return;
    KagAnim* first = *static_cast<KagAnim**>(c.data());
    c.next();
    if (c.atEnd()) {
        out = KagAnimBody_t {first, nullptr};
        return;
    }
    KagAnim* current = first;
    for (; !c.atEnd() && current; c.next()) {
        out = KagAnimBody_t {};
        commonAncestor(out, current, *static_cast<KagAnim**>(c.data()));
        current = out.anim;
    }
}

// Only the nodes of the entries count; their bodies are ignored.
void KagAnim::commonAncestorOfSet(KagAnimBody_t& out, const KtArray<KagAnimBody_t>& entries)
{
    KtList<KagAnim*> nodes;
    for (const KagAnimBody_t& e : entries)
        nodes.append(e.anim);
    commonAncestorOf(out, nodes);
}
