// Frame numbers of an animation node: the frame index, the frame shown at
// the current number, and numbers passed down the tree.

#include "scene/anim.h"

#include "motion/motion.h"
#include "scene/key_frame_search.h"

#include <algorithm>
#include <cstdint>

// Slot n-1 ends up with the position of the last key at or before frame n, or -1 ahead of the
// first key. Keys numbered 2 and 5 give {-1, 0, 0, 0, 1}. The other frame lookups here read this
// table, so it must be rebuilt when the motion's keys change.
void KagAnim::rebuildFrameIndex()
{
    frameIndex.clear();
    if (!mMotion || mMotion->frameCount() == 0)
        return;
    // The last key's number sets the size, which relies on keys being stored in ascending order.
    int last = mMotion->frame(mMotion->frameCount() - 1)->id;
    if (last < 1)
        return;
    frameIndex.resize(last, -1);
    for (int k = 0; k < mMotion->frameCount(); ++k) {
        int id = mMotion->frame(k)->id;
        if (id >= 1 && id <= last)
            frameIndex[id - 1] = k;
    }
    int carried = -1;
    for (int& e : frameIndex) {
        if (e == -1)
            e = carried;
        else
            carried = e;
    }
}

bool KagAnim::hasFrames() const { return mMotion && mMotion->frameCount() > 0; }

KaFrame* KagAnim::exactFrame(int n) const
{
    if (!mMotion || n < 1 || n > frameIndex.count())
        return nullptr;
    int k = frameIndex[n - 1];
    // The index is the motion's as of the last rebuild.
    if (k < 0 || k >= mMotion->frameCount())
        return nullptr;
    KaFrame* f = mMotion->frame(k);
    // A gap slot leads to an earlier key, so only this comparison tells a key from a gap: with
    // keys 2 and 5, frame 3 finds key 2 and gives null.
    return f->id == n ? f : nullptr;
}

int KagAnim::indexedLastFrame() const { return frameIndex.count() > 0 ? frameIndex.count() : -1; }

int KagAnim::clampFrame(long long n) { return int(std::min<long long>(std::max<long long>(n, INT32_MIN), INT32_MAX)); }

// Strictly after n, or -1. With keys 2 and 5, frame 3 has slot value 0, so the walk starts at
// position 1 and returns 5; any n below 1 asks for the first key that can be shown.
int KagAnim::nextKeyFrame(int n) const
{
    if (!hasFrames() || frameIndex.count() == 0)
        return -1;
    if (n < 1)
        n = 0;
    int last = frameIndex.count();
    if (n >= last)
        return -1;
    int k = n == 0 ? -1 : frameIndex[n - 1];
    // Frames numbered below 1 (a shifted motion) are never shown and are no
    // keys; stepping past them, and past any frame not after n, keeps every
    // walk moving forward.
    int next = k == -1 ? 0 : k + 1;
    while (next < mMotion->frameCount() && mMotion->frame(next)->id <= n)
        ++next;
    return next < mMotion->frameCount() ? mMotion->frame(next)->id : -1;
}

int KagAnim::previousKeyFrame(int n) const
{
    if (!hasFrames() || frameIndex.count() == 0)
        return -1;
    int first = nextKeyFrame(0);
    if (first == -1 || first >= n || n <= kLowestFrame)
        return -1;
    int last = frameIndex.count();
    // Past the end the answer is the last key itself, whose number equals the table size.
    if (n > last)
        return last;
    // The slot of frame n-1 is read, not that of n, so a key at n does not find itself: with keys
    // 2 and 5, frame 5 gives 2.
    int k = frameIndex[n - 2];
    if (k < 0 || k >= mMotion->frameCount())
        return -1;
    int id = mMotion->frame(k)->id;
    return id < 1 ? -1 : id;
}

int KagAnim::firstKeyFrame()
{
    KagDefaultRangeFinder finder;
    return finder.firstKey(*this);
}

int KagAnim::firstFrame() { return firstKeyFrame(); }

int KagAnim::lastFrame()
{
    KagDefaultRangeFinder finder;
    return finder.lastKey(*this);
}

KaFrame* KagAnim::currentMotionFrame(bool exactOnly)
{
    int n = currentFrame;
    if (KaFrame* f = exactFrame(n))
        return f;
    // In frame mode 1 a gap shows the key before it, and numbers past the end keep showing the
    // last key. Before the first key there is nothing to hold, so the result is null.
    if (exactOnly || frameMode != 1 || !mMotion)
        return nullptr;
    int first = firstKeyFrame();
    if (first == -1 || first > n)
        return nullptr;
    return exactFrame(previousKeyFrame(n));
}

void KagAnim::setFrame(int frame)
{
    // Stored before the children are visited, because each child reads it to work out its own
    // number and then passes that on.
    currentFrame = frame;
    for (KagAnim* c : children)
        c->followParentFrame();
}

void KagAnim::followParentFrame()
{
    int p = parent ? parent->currentFrame : -1;
    int n = -1;
    // Compared in 64 bits: an offset far below zero must not wrap.
    if (p >= 1) {
        // With the parent at 10, an offset of 4 gives 6, while an offset of 10 gives 0 and so -1.
        // That -1 spreads through the whole subtree.
        long long d = (long long)p - frameOffset;
        n = d >= 1 && d <= INT32_MAX ? int(d) : -1;
    }
    setFrame(n);
}

void KagAnim::setFrameOffset(int offset)
{
    frameOffset = offset;
    if (parent)
        followParentFrame();
}

int KagAnim::nearestKeyFrame(int n, int direction)
{
    KagDefaultRangeFinder finder;
    return finder.nearestKey(*this, n, direction);
}

int KagAnim::nearestKeyFrameInTree(int n, int direction)
{
    KagDefaultRangeFinder finder;
    return finder.nearestKeyInTree(*this, n, direction);
}

int KagAnim::stepKeyFrameInTree(int n, int count)
{
    KagDefaultRangeFinder finder;
    return finder.stepKeysInTree(*this, n, count);
}

int KagAnim::previousKeyFrameInTree(int n)
{
    KagDefaultRangeFinder finder;
    return finder.previousKeyInTree(*this, n);
}

bool KagAnim::isKeyFrameInTree(int n)
{
    KagDefaultRangeFinder finder;
    return finder.isKeyInTree(*this, n);
}

int KagAnim::firstFrameInTree()
{
    KagDefaultRangeFinder finder;
    return finder.firstKeyInTree(*this);
}

int KagAnim::lastFrameInTree()
{
    KagDefaultRangeFinder finder;
    return finder.lastKeyInTree(*this);
}

bool KagAnim::hasKeyFramesInTree() { return firstFrameInTree() != -1; }

bool KagAnim::hasKeyFrameInRange(int a, int b)
{
    if (!hasKeyFramesInTree())
        return false;
    KagDefaultRangeFinder finder;
    // The search finds keys after its start, so it begins one before a to let a itself count.
    int k = finder.nextKeyInTree(*this, std::max(a, kLowestFrame) - 1);
    return k != -1 && k <= b;
}

int KagAnim::countKeyFramesInRange(int a, int b)
{
    if (!hasKeyFramesInTree())
        return 0;
    int k = std::max(a, kLowestFrame) - 1;
    if (k >= b)
        return 0;
    KagDefaultRangeFinder finder;
    int count = 0;
    for (;;) {
        // Each key found is the next starting point. Keys 2, 5 and 9 in the range 2 to 5 are
        // searched from 1, and 9 ends the loop with a count of 2.
        k = finder.nextKeyInTree(*this, k);
        if (k == -1 || k > b)
            break;
        ++count;
    }
    return count;
}

namespace {

// The ancestor's own offset is left out. A null ancestor, or one not above the node, makes the sum
// run up to and including the root.
long long offsetsUpTo(const KagAnim* ancestor, const KagAnim* node)
{
    long long sum = 0;
    for (const KagAnim* a = node; a && a != ancestor; a = a->parent)
        sum += a->frameOffset;
    return sum;
}

} // namespace

// Going up adds the offsets that followParentFrame subtracts going down: with offsets 3 and 4 on
// the path, frame 10 becomes 17.
int KagAnim::toAncestorFrame(const KagAnim* ancestor, const KagAnim* node, int n)
{
    return int(n + offsetsUpTo(ancestor, node));
}

int KagAnim::fromAncestorFrame(const KagAnim* ancestor, const KagAnim* node, int n)
{
    return int(n - offsetsUpTo(ancestor, node));
}

int KagAnim::convertFrame(const KagAnim* ancestor, const KagAnim* from, int n, const KagAnim* to)
{
    return int(n + offsetsUpTo(ancestor, from) - offsetsUpTo(ancestor, to));
}

float KagAnim::toAncestorFrame(const KagAnim* ancestor, const KagAnim* node, float n)
{
    return n + float(offsetsUpTo(ancestor, node));
}

float KagAnim::fromAncestorFrame(const KagAnim* ancestor, const KagAnim* node, float n)
{
    return n - float(offsetsUpTo(ancestor, node));
}

float KagAnim::convertFrame(const KagAnim* ancestor, const KagAnim* from, float n, const KagAnim* to)
{
    return n + float(offsetsUpTo(ancestor, from) - offsetsUpTo(ancestor, to));
}

int KagAnim::frameInDescendant(const KagAnim* target, int n) const
{
    if (target == this)
        return n;
    for (const KagAnim* c : children) {
        // Depth first, with n renumbered at each level and held to the int range so that extreme
        // offsets cannot wrap. A child answering -1 sends the search on to its next sibling.
        int r = c->frameInDescendant(target, clampFrame((long long)n - c->frameOffset));
        if (r != -1)
            return r;
    }
    return -1;
}
