/*
 * Shows and hides groups of bodies chosen by their place in the body tree, and gathers animation
 * and body pairs into lists and sets. The visibility methods share one pattern: collect the
 * bodies, mark each one, then call updateAllBodiesHidden once after the last mark. Branches are
 * found through branchTop and motion roots through motionRoots, and both serve the hiding methods
 * as well as outside callers.
 */
#include "scene/visibility_groups.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "scene/anim.h"

#include <vector>

// Visibility groups of a node.

void KagAnim::showSubtree(int bodyId)
{
    // The body itself goes through showBody, while those below it are only marked, which leaves a
    // single update for the whole group at the end.
    showBody(bodyId);
    KtList<KagBody*> below;
    descendantBodies(below, mModel ? mModel->getBody(bodyId) : nullptr);
    for (KagBody*& b : KtListRange<KagBody*>(below))
        markBodyShown(b->id());
    updateAllBodiesHidden();
}

void KagAnim::hideSubtree(int bodyId)
{
    hideBody(bodyId);
    KtList<KagBody*> below;
    descendantBodies(below, mModel ? mModel->getBody(bodyId) : nullptr);
    for (KagBody*& b : KtListRange<KagBody*>(below))
        markBodyHidden(b->id());
    updateAllBodiesHidden();
}

// A selected body is not marked itself unless it also lies below another selected one.
void KagAnim::hideBelowSelectedBodies()
{
    KtArray<KagBody*> selected;
    selectedBodies(selected);
    for (KagBody* s : selected) {
        KtList<KagBody*> below;
        descendantBodies(below, s);
        for (KagBody*& b : KtListRange<KagBody*>(below))
            markBodyHidden(b->id());
    }
    updateAllBodiesHidden();
}

// Returns the first body in drivenBodies' order that is the given body or an ancestor of it, so
// that order decides when several qualify. Null means that none does.
KagBody* KagAnim::branchTop(KagBody* body) const
{
    if (!body)
        return nullptr;
    KtList<KagBody*> tops;
    drivenBodies(tops, false);
    for (KagBody*& t : KtListRange<KagBody*>(tops))
        if (t->id() == body->id() || body->isDescendantOf(t))
            return t;
    return nullptr;
}

void KagBranchBodies(KtList<KagBody*>& out, KagAnim& anim, int bodyId)
{
    out.clear();
    KagBody* b = anim.model() ? anim.model()->getBody(bodyId) : nullptr;
    if (!b)
        return;
    KagBody* t = anim.branchTop(b);
    // With no driven body at or above it, the body serves as its own top, so the branch is just
    // its subtree.
    if (!t)
        t = b;
    anim.descendantBodies(out, t);
    out.append(t);
}

void KagAnim::showBranch(int bodyId)
{
    KtList<KagBody*> branch;
    KagBranchBodies(branch, *this, bodyId);
    for (KagBody*& b : KtListRange<KagBody*>(branch))
        markBodyShown(b->id());
    updateAllBodiesHidden();
}

void KagAnim::hideBranch(int bodyId)
{
    KtList<KagBody*> branch;
    KagBranchBodies(branch, *this, bodyId);
    for (KagBody*& b : KtListRange<KagBody*>(branch))
        markBodyHidden(b->id());
    updateAllBodiesHidden();
}

void KagAnim::hideChain(int bodyId)
{
    KtList<KagBody*> chain;
    bodyPath(chain, mModel ? mModel->getBody(bodyId) : nullptr);
    for (KagBody*& b : KtListRange<KagBody*>(chain))
        markBodyHidden(b->id());
    updateAllBodiesHidden();
}

void KagAnim::hideMotionRootsOfSelection()
{
    KtArray<KagBody*> selected;
    selectedBodies(selected);
    if (selected.count() == 0)
        return;
    // Several selected bodies can share one root, which is then marked more than once.
    for (KagBody* s : selected)
        if (KagBody* root = motionRoot(s))
            markBodyHidden(root->id());
    updateAllBodiesHidden();
    for (KagAnim* c : children)
        c->hideMotionRootsOfSelection();
}

namespace {

// Goes down each path only as far as its first driven body, so no listed body lies below another.
// The starting body is not tested. If 0 has child 1, 1 has child 2 and 2 has child 3, with 2 and 3
// driven, only 2 is listed.
void listMotionRoots(const KagAnim& anim, const KagBody* b, KtList<KagBody*>& out)
{
    for (KagBody* c : b->children) {
        if (!c)
            continue;
        if (anim.isDriven(c))
            out.append(c);
        else
            listMotionRoots(anim, c, out);
    }
}

} // namespace

void KagAnim::motionRoots(KtList<KagBody*>& out) const
{
    out.clear();
    // Without a model or a mapping the list stays empty.
    KagBody* root = mModel && mMapping ? mModel->getBody(0) : nullptr;
    if (root)
        listMotionRoots(*this, root, out);
}

// Motion roots never lie below one another, so at most one can match and their order does not
// matter. A body above the roots gets null.
KagBody* KagAnim::motionRoot(KagBody* body) const
{
    if (!body)
        return nullptr;
    KtList<KagBody*> roots;
    motionRoots(roots);
    for (KagBody*& r : KtListRange<KagBody*>(roots))
        if (r->id() == body->id() || body->isDescendantOf(r))
            return r;
    return nullptr;
}

int KagAnim::countMotionRoots() const
{
    KtList<KagBody*> roots;
    motionRoots(roots);
    return roots.count();
}

// The list ends up with exactly one entry, which is null when the body has no motion root.
void KagMotionRootList(KtList<KagBody*>& out, KagAnim& anim, KagBody* body)
{
    out.clear();
    out.append(anim.motionRoot(body));
}

// Pair lists.

void KagAppendBodySubtree(KtArray<KagAnimBody_t>& out, KagAnim* anim, KagBody* body)
{
    // A parent is appended before its children, and the body passed in must not be null.
    out.append(KagAnimBody_t {anim, body});
    for (KagBody* c : body->children)
        if (c)
            KagAppendBodySubtree(out, anim, c);
}

// Starts at the children of body 0, so the root body itself is left out. Pairs are added to what
// out already holds.
void KagCollectAnimBodies(KtArray<KagAnimBody_t>& out, KagAnim* anim, bool recursive)
{
    if (KagBody* root = anim->model() ? anim->model()->getBody(0) : nullptr)
        for (KagBody* c : root->children)
            if (c)
                KagAppendBodySubtree(out, anim, c);
    if (recursive)
        for (KagAnim* c : anim->children)
            KagCollectAnimBodies(out, c, true);
}

void KagAddSubtreeToSet(KagAnimBodyPairSet& set, KagAnim* anim, KagBody* body)
{
    set.insert(KagAnimBody_t {anim, body});
    for (KagBody* c : body->children)
        if (c)
            KagAddSubtreeToSet(set, anim, c);
}

void KagExpandToDescendants(KtArray<KagAnimBody_t>& out, const KtArray<KagAnimBody_t>& pairs)
{
    // The set drops duplicates: a body and its child, both given, yield the child once. Pairs with
    // a null body are kept but add nothing below them.
    KagAnimBodyPairSet set(pairs.begin(), pairs.end());
    for (const KagAnimBody_t& p : pairs)
        if (p.body)
            for (KagBody* c : p.body->children)
                if (c)
                    KagAddSubtreeToSet(set, p.anim, c);
    // out is first touched after the last read of pairs, so both may be the same array. The result
    // follows the set's order, not the input's.
    out.setSize(int(set.size()));
    int i = 0;
    for (const KagAnimBody_t& p : set)
        out[i++] = p;
}

// Entry i of the appended anims belongs to entry i of the appended arrays. The arrays are
// allocated here and handed over through the list. Bodies keep their input order and duplicates,
// but the map sorts the animations by pointer, so their order can differ between runs.
void KagGroupBodiesByAnim(
    KtList<KagAnim*>& anims, KtList<KtDArray<KagBody*>*>& bodyArrays, const KtArray<KagAnimBody_t>& pairs)
{
    std::map<KagAnim*, std::vector<KagBody*>> byAnim;
    for (const KagAnimBody_t& p : pairs)
        byAnim[p.anim].push_back(p.body);
    for (auto& entry : byAnim) {
        anims.append(entry.first);
        auto* array = new KtDArray<KagBody*>;
        for (KagBody* b : entry.second)
            array->append(b);
        bodyArrays.append(array);
    }
}

// Sets.

bool KagAnimBodySet::contains(KagAnim* a, KagBody* b) const
{
    // find is used because operator[] would add an empty entry for an animation that was merely
    // asked about.
    auto it = mMap.find(a);
    return it != mMap.end() && it->second.count(b) > 0;
}

// True only when the pair was not there yet.
bool KagAnimBodySet::add(KagAnim* a, KagBody* b) { return mMap[a].insert(b).second; }

void KagAnimBodySet::assign(const KtArray<KagAnimBody_t>& pairs)
{
    mMap.clear();
    for (const KagAnimBody_t& p : pairs)
        add(p.anim, p.body);
}

// Sums over the animations, so a body held under two of them counts twice.
int KagAnimBodySet::bodyCount() const
{
    int n = 0;
    for (const auto& e : mMap)
        n += int(e.second.size());
    return n;
}

bool KagAnimBodySet::hasBodies() const
{
    for (const auto& e : mMap)
        if (!e.second.empty())
            return true;
    return false;
}

// Adds to the list without clearing it, and includes animations whose body set is empty.
void KagAnimBodySet::appendAnims(KtList<KagAnim*>& list) const
{
    for (const auto& e : mMap)
        list.append(e.first);
}

void KagAnimSet::addAnimsOf(const KtArray<KagAnimBody_t>& pairs)
{
    for (const KagAnimBody_t& p : pairs)
        mSet.insert(p.anim);
}

// Merges into the other set, which keeps the animations it already had.
void KagAnimSet::copyInto(KagAnimSet& other) const { other.mSet.insert(mSet.begin(), mSet.end()); }
