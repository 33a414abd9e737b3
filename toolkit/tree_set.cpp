/*
 * Keeps untyped items ordered in a red-black tree and walks them in ascending order. Insertion
 * first searches for an equal item, then descends a second time, recolouring and rotating on the
 * way so that the new red leaf needs no pass back up. The comparison is passed in and not stored,
 * so calls on one set have to use the same ordering. The iterator moves to a successor through
 * parent links, which is why rotations must keep them right.
 */
#include "toolkit/tree_set.h"

namespace {

const int kRed = 1;
const int kBlack = 0;

bool isRed(const KtTreeSetNode* n) { return n && n->colour == kRed; }

KtTreeSetNode* smallest(KtTreeSetNode* n)
{
    while (n->smaller)
        n = n->smaller;
    return n;
}

} // namespace

KtTreeSet::~KtTreeSet()
{
    freeNodes(mRoot, mDestroyItem, mUserData);
    mRoot = nullptr;
    mCount = 0;
}

// Both subtrees go before their node, because the links to them are read from it.
void KtTreeSet::freeNodes(KtTreeSetNode* node, KtTreeSetItemFn callback, void* context)
{
    if (!node)
        return;
    freeNodes(node->smaller, callback, context);
    freeNodes(node->greater, callback, context);
    if (callback)
        callback(node->item, context);
    delete node;
}

// Rotates a node above its parent, keeping the parent links consistent.
void KtTreeSet::rotateUp(KtTreeSetNode* n)
{
    KtTreeSetNode* p = n->parent;
    KtTreeSetNode* g = p->parent;
    if (p->smaller == n) {
        p->smaller = n->greater;
        if (n->greater)
            n->greater->parent = p;
        n->greater = p;
    } else {
        p->greater = n->smaller;
        if (n->smaller)
            n->smaller->parent = p;
        n->smaller = p;
    }
    p->parent = n;
    n->parent = g;
    if (!g)
        mRoot = n;
    else if (g->smaller == p)
        g->smaller = n;
    else
        g->greater = n;
}

// Makes a node red and removes a red parent by rotation.
void KtTreeSet::repair(KtTreeSetNode* n)
{
    n->colour = kRed;
    KtTreeSetNode* p = n->parent;
    if (p && isRed(p)) {
        // The root is kept black, so a red parent is not the root and the grandparent exists.
        KtTreeSetNode* g = p->parent;
        g->colour = kRed;
        KtTreeSetNode* upper = p;
        // An inner grandchild is first rotated above its parent, and the second rotation lifts it
        // above the grandparent. An outer one needs only its parent lifted.
        if ((p->smaller == n) != (g->smaller == p)) {
            rotateUp(n);
            upper = n;
        }
        rotateUp(upper);
        upper->colour = kBlack;
    }
    mRoot->colour = kBlack;
}

void* KtTreeSet::findOrInsert(void* item, KtTreeSetCompare compare)
{
    // Searching before any split leaves the tree untouched when the item is a duplicate.
    for (KtTreeSetNode* n = mRoot; n;) {
        int c = compare(item, n->item);
        if (c == 0)
            return n->item;
        n = c < 0 ? n->smaller : n->greater;
    }

    // Top-down insertion: split every node with two red children on the way.
    KtTreeSetNode* parent = nullptr;
    bool smallerSide = false;
    for (KtTreeSetNode* n = mRoot; n;) {
        if (isRed(n->smaller) && isRed(n->greater)) {
            n->smaller->colour = kBlack;
            n->greater->colour = kBlack;
            repair(n);
        }
        // The repair may have lifted n above its old parent and grandparent, so the side is chosen
        // by comparing with n afterwards.
        parent = n;
        smallerSide = compare(item, n->item) < 0;
        n = smallerSide ? n->smaller : n->greater;
    }
    KtTreeSetNode* node = new KtTreeSetNode {nullptr, nullptr, parent, kRed, item};
    if (!parent)
        mRoot = node;
    else if (smallerSide)
        parent->smaller = node;
    else
        parent->greater = node;
    repair(node);
    ++mCount;
    return item;
}

void KtTreeSetIter::begin(KtTreeSet& set)
{
    mSet = nullptr;
    mNode = nullptr;
    if (!set.mRoot)
        return;
    mSet = &set;
    ++set.mActiveIterations;
    mNode = smallest(set.mRoot);
}

void* KtTreeSetIter::next()
{
    if (!mSet)
        return nullptr;
    void* item = mNode->item;
    KtTreeSetNode* n = mNode;
    if (n->greater) {
        n = smallest(n->greater);
    } else {
        // Without a greater subtree, the successor is the first ancestor reached from its smaller
        // side. From the largest item the climb ends at null.
        while (n->parent && n->parent->greater == n)
            n = n->parent;
        n = n->parent;
    }
    mNode = n;
    if (!n) {
        --mSet->mActiveIterations;
        mSet = nullptr;
    }
    return item;
}
