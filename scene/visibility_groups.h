#pragma once

// Groups of (animation, body) pairs: the bodies of a node by subtree, the
// map from animations to their bodies and the set of animations.

#include "scene/display_state.h"
#include "toolkit/array.h"
#include "toolkit/linked_list.h"

#include <map>
#include <set>

class KagAnim;
class KagBody;

struct KagAnimBodyLess {
    bool operator()(const KagAnimBody_t& a, const KagAnimBody_t& b) const
    {
        return a.anim != b.anim ? a.anim < b.anim : a.body < b.body;
    }
};
typedef std::set<KagAnimBody_t, KagAnimBodyLess> KagAnimBodyPairSet;

class KagAnimBodySet {
public:
    bool contains(KagAnim* a) const { return mMap.count(a) > 0; }
    bool contains(KagAnim* a, KagBody* b) const;
    // False when the pair was there already.
    bool add(KagAnim* a, KagBody* b);
    void assign(const KtArray<KagAnimBody_t>& pairs);
    int bodyCount() const;
    bool hasBodies() const;
    void appendAnims(KtList<KagAnim*>& list) const;
    const std::map<KagAnim*, std::set<KagBody*>>& entries() const { return mMap; }

private:
    std::map<KagAnim*, std::set<KagBody*>> mMap;
};

class KagAnimSet {
public:
    void addAnimsOf(const KtArray<KagAnimBody_t>& pairs);
    void copyInto(KagAnimSet& other) const;
    const std::set<KagAnim*>& anims() const { return mSet; }

private:
    std::set<KagAnim*> mSet;
};

// Every body below the branch top of the body (pre-order), then the top.
void KagBranchBodies(KtList<KagBody*>& out, KagAnim& anim, int bodyId);
void KagMotionRootList(KtList<KagBody*>& out, KagAnim& anim, KagBody* body);
void KagAppendBodySubtree(KtArray<KagAnimBody_t>& out, KagAnim* anim, KagBody* body);
// Body 0 is never listed.
void KagCollectAnimBodies(KtArray<KagAnimBody_t>& out, KagAnim* anim, bool recursive);
void KagAddSubtreeToSet(KagAnimBodyPairSet& set, KagAnim* anim, KagBody* body);
// Each pair once, sorted by animation and body pointer.
void KagExpandToDescendants(KtArray<KagAnimBody_t>& out, const KtArray<KagAnimBody_t>& pairs);
// The caller owns the new arrays.
void KagGroupBodiesByAnim(
    KtList<KagAnim*>& anims, KtList<KtDArray<KagBody*>*>& bodyArrays, const KtArray<KagAnimBody_t>& pairs);
