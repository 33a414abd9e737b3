/*
 * Finds the driven bodies of an animation tree, answers whether their roots can move, and moves
 * motion over frame ranges. The questions collect bodies and their owning nodes in two parallel
 * lists and test the channels bound in the mapping. The moves work out one matrix, or one per key
 * frame, and apply it to motion roots, so that the bodies below follow. Edits on a motion other
 * than the node's own install it for the duration and put the old one back, so an early return
 * must not be added between the two steps.
 */
#include "scene/anim_range_move.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "motion/body_map.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/motion_group.h"
#include "scene/anim_matrices.h"
#include "scene/anim_pose.h"

namespace {

// The translation that takes from to to, without the axes whose mask flag is false; a null mask
// keeps all three. From (1, 2, 3) to (4, 6, 3) with the mask true, false, true gives (3, 0, 0).
KtCoordSystem maskedOffset(const KtPoint& from, const KtPoint& to, const bool* mask)
{
    KtPoint d(to.x - from.x, to.y - from.y, to.z - from.z);
    if (mask) {
        if (!mask[0])
            d.x = 0;
        if (!mask[1])
            d.y = 0;
        if (!mask[2])
            d.z = 0;
    }
    KtCoordSystem m;
    m.setTranslation(d);
    return m;
}

// Lists can only be walked, so they are copied to arrays where a body and its node have to be
// found by the same index.
template <class T> KtDArray<T> toArray(const KtList<T>& list)
{
    KtDArray<T> out;
    for (T& x : KtListRange<T>(list))
        out.append(x);
    return out;
}

KagBody* firstOf(const KtList<KagBody*>& list)
{
    for (KagBody*& b : KtListRange<KagBody*>(list))
        return b;
    return nullptr;
}

} // namespace

// The question is asked of the body's motion root, not of the body itself, and holds only when all
// three translation channels are bound.
bool KagAnim::rootTranslates(KagBody* body) const
{
    if (!mMapping || !mMotion)
        return false;
    KagBody* root = motionRoot(body);
    const KaUnlockedBodyMap* m = root ? mMapping->bodyMap(root->id()) : nullptr;
    return m && m->hasBoundTx() && m->hasBoundTy() && m->hasBoundTz();
}

bool KagAnim::rootIsFree(KagBody* body) const
{
    if (!mModel || !rootTranslates(body))
        return false;
    // rootTranslates has already shown that the mapping, the root and its body map exist, so none
    // of them is tested again.
    const KaUnlockedBodyMap* m = mMapping->bodyMap(motionRoot(body)->id());
    return m->hasBoundRx() && m->hasBoundRy() && m->hasBoundRz();
}

bool KagAnim::hasTranslatingRoot() const
{
    if (!mModel || !mMapping || !mMotion)
        return false;
    KtList<KagBody*> bodies;
    drivenBodies(bodies, false);
    for (KagBody*& b : KtListRange<KagBody*>(bodies))
        if (rootTranslates(b))
            return true;
    return false;
}

// Looks at the bodies of this node alone; KagTreeHasFreeRoot asks the same of the nodes below as
// well.
bool KagHasFreeRoot(KagAnim& a)
{
    if (!a.hasAnimatedNodes())
        return false;
    KtList<KagBody*> bodies;
    a.drivenBodies(bodies, false);
    for (KagBody*& b : KtListRange<KagBody*>(bodies))
        if (a.rootIsFree(b))
            return true;
    return false;
}

namespace {

// Entry i of one list belongs to entry i of the other, so each body is tested against the node
// that owns it. The search stops at the first hit.
template <class Test> bool anyTreePair(KagAnim& a, Test test)
{
    if (!a.hasAnimatedNodes())
        return false;
    KtList<KagBody*> bodies;
    KtList<KagAnim*> anims;
    a.collectDrivenBodies(bodies, anims, false);
    KtDArray<KagBody*> b = toArray(bodies);
    KtDArray<KagAnim*> n = toArray(anims);
    for (int i = 0; i < b.count() && i < n.count(); ++i)
        if (test(*n[i], b[i]))
            return true;
    return false;
}

} // namespace

bool KagTreeHasTranslatingRoot(KagAnim& a)
{
    return anyTreePair(a, [](KagAnim& n, KagBody* b) { return n.rootTranslates(b); });
}

bool KagTreeHasFreeRoot(KagAnim& a)
{
    return anyTreePair(a, [](KagAnim& n, KagBody* b) { return n.rootIsFree(b); });
}

bool KagAnim::hasMovableBodies() const
{
    if (mModel) {
        KtList<KagBody*> bodies;
        drivenBodies(bodies, false);
        if (bodies.count() > 0)
            return true;
    }
    for (KagAnim* c : children)
        if (c->hasMovableBodies())
            return true;
    return false;
}

void KagFirstDrivenBody(KagAnim& a, KagBody*& out)
{
    KtList<KagBody*> bodies;
    a.drivenBodies(bodies, false);
    out = firstOf(bodies);
}

void KagFindDrivenBodyInTree(KagAnim& a, KagAnim*& outAnim, KagBody*& outBody)
{
    outAnim = nullptr;
    outBody = nullptr;
    if (a.model()) {
        KagFirstDrivenBody(a, outBody);
        if (outBody) {
            outAnim = &a;
            return;
        }
    }
    for (KagAnim* c : a.children) {
        KagFindDrivenBodyInTree(*c, outAnim, outBody);
        // A non-null body ends the search, and outAnim was set together with it; when nothing is
        // found both stay null.
        if (outBody)
            return;
    }
}

// Appends one entry to each list per body, which keeps them parallel. A model without a mapping
// contributes the direct children of its root body instead, and skipHidden has no effect on those.
void KagAnim::collectDrivenBodies(KtList<KagBody*>& bodies, KtList<KagAnim*>& anims, bool skipHidden)
{
    if (mModel) {
        KtList<KagBody*> own;
        if (mMapping) {
            drivenBodies(own, skipHidden);
        } else if (KagBody* root = mModel->getBody(0)) {
            for (KagBody* c : root->children)
                if (c)
                    own.append(c);
        }
        for (KagBody*& b : KtListRange<KagBody*>(own)) {
            bodies.append(b);
            anims.append(this);
        }
    }
    for (KagAnim* c : children)
        c->collectDrivenBodies(bodies, anims, skipHidden);
}

// Leaves out nodes without a mapping, unlike collectDrivenBodies. A lone model with no mapping and
// three bodies under its root counts 3 in KagCountDrivenBodies and 0 in KagCountTreeDrivenBodies.
void KagAnim::collectTreeDrivenBodies(KtList<KagBody*>& bodies, KtList<KagAnim*>& anims)
{
    if (mModel && mMapping) {
        KtList<KagBody*> own;
        drivenBodies(own, false);
        for (KagBody*& b : KtListRange<KagBody*>(own)) {
            bodies.append(b);
            anims.append(this);
        }
    }
    for (KagAnim* c : children)
        c->collectTreeDrivenBodies(bodies, anims);
}

int KagCountDrivenBodies(KagAnim& a)
{
    KtList<KagBody*> bodies;
    KtList<KagAnim*> anims;
    a.collectDrivenBodies(bodies, anims, false);
    return bodies.count();
}

int KagCountTreeDrivenBodies(KagAnim& a)
{
    KtList<KagBody*> bodies;
    KtList<KagAnim*> anims;
    a.collectTreeDrivenBodies(bodies, anims);
    return bodies.count();
}

// The plain average of the root translations: roots at x = 2 and x = 6 give x = 4. A null frame
// makes each root's transform the identity, and the centre is then the origin.
void KagAnim::motionRootsCentre(KtPoint& out, int frame) const
{
    KtList<KagBody*> roots;
    motionRoots(roots);
    const KaFrame* f = exactFrame(frame);
    KtPoint sum(0, 0, 0);
    for (KagBody*& r : KtListRange<KagBody*>(roots)) {
        KtCoordSystem t;
        KagBodyMotionTransform(t, f, mMapping, r);
        KtPoint p = t.translation();
        sum = KtPoint(sum.x + p.x, sum.y + p.y, sum.z + p.z);
    }
    // No roots: the root origin, so that moves about it stay finite.
    int n = roots.count();
    out = n > 0 ? KtPoint(sum.x / n, sum.y / n, sum.z / n) : KtPoint(0, 0, 0);
}

bool KagDrivenBodiesCentre(
    KagAnim& ancestor, KtPoint& out, KagAnim& subtree, bool skipHidden, const std::set<KtStr>* excludedNames)
{
    KtList<KagBody*> bodies;
    KtList<KagAnim*> anims;
    subtree.collectDrivenBodies(bodies, anims, skipHidden);
    KtDArray<KagBody*> b = toArray(bodies);
    KtDArray<KagAnim*> n = toArray(anims);
    KtDArray<KagBody*> keptBodies;
    KtDArray<KagAnim*> keptAnims;
    for (int i = 0; i < b.count() && i < n.count(); ++i) {
        // A name in the set drops the body in whichever node it occurs. Body and node are kept or
        // dropped together, so the filtered arrays still match.
        if (excludedNames && excludedNames->count(*b[i]->name()))
            continue;
        keptBodies.append(b[i]);
        keptAnims.append(n[i]);
    }
    bool ok = false;
    KtPoint centre;
    subtree.selectionCentre(true, centre, keptAnims, keptBodies, ok);
    // The centre is found in the subtree's space and then converted to the ancestor's; out is not
    // written when there is no centre.
    if (ok)
        KagNodeToAncestorPoint(&ancestor, out, &subtree, centre);
    return ok;
}

void KagTreeOriginsCentreAt(KagAnim& a, KtPoint& out, int frame, bool& ok)
{
    KtList<KagBody*> bodies;
    KtList<KagAnim*> anims;
    a.collectTreeDrivenBodies(bodies, anims);
    a.selectionCentreAt(false, out, toArray(anims), toArray(bodies), frame, ok);
}

// Moves the other body's motion root over from..to so that the other body at otherFrame takes the
// pose that body has at frame.
bool KagAnim::matchBodyPose(KagBody* body, int frame, KagBody* other, int otherFrame, int from, int to)
{
    if (!body || !other)
        return false;
    KtCoordSystem g, h, hi, m;
    bodyToRootAt(g, body, frame);
    bodyToRootAt(h, other, otherFrame);
    hi.setRigidInverse(h);
    KtMultiplyCoordSystems(m, hi, g);
    // With h the other body's pose and g the wanted one, m is inverse(h) * g, so at otherFrame h *
    // m gives g. The remaining frames of the range get the same matrix and keep their movement
    // relative to that frame.
    return postMultiplyBody(motionRoot(other), m, from, to, true);
}

// Applies m in the axes the body has at the given frame. That one frame fixes the matrix for the
// whole range, even where the body is turned differently.
bool KagAnim::transformInBodyFrame(KagBody* body, const KtCoordSystem& m, int frame, int from, int to)
{
    if (!body)
        return false;
    KtCoordSystem g, gi, t;
    bodyToRootAt(g, body, frame);
    gi.setRigidInverse(g);
    KtMultiplyCoordSystems(t, gi, m);
    // t is operand and result at once, so KtMultiplyCoordSystems has to go on accepting the same
    // object for both.
    KtMultiplyCoordSystems(t, t, g);
    return postMultiplyBody(motionRoot(body), t, from, to, true);
}

bool KagAnim::transformAboutPoint(KagBody* body, const KtCoordSystem& m, const KtPoint& pivot, int from, int to)
{
    KtCoordSystem p;
    KagAboutPivot(p, m, pivot);
    return postMultiplyBody(motionRoot(body), p, from, to, true);
}

bool KagAnim::transformAboutRoot(KagBody* body, const KtCoordSystem& m, int from, int to, int frame)
{
    KagBody* root = motionRoot(body);
    if (!root)
        return false;
    KtCoordSystem t, p;
    // The pivot is the root's own position at frame, so a pure rotation leaves the root in place
    // there, while at other frames it swings about that same point.
    KagBodyMotionTransform(t, exactFrame(frame), mMapping, root);
    KagAboutPivot(p, m, t.translation());
    return postMultiplyBody(root, p, from, to, true);
}

// Brings a point of the body to the target at from and at each later key frame up to to. The
// offset is worked out anew per frame because the body's pose differs. With keys 10, 20 and 30,
// from 10 and to 25, frames 10 and 20 are moved and 30 is returned; -1 means no key frame follows.
int KagAnim::moveBodyPointTo(KagBody* body, const KtPoint& localPoint, const KtPoint& target, int from, int to)
{
    KagBody* root = motionRoot(body);
    int k = from;
    // The test comes last, so from is moved even when it is not a key frame.
    do {
        KtCoordSystem g;
        bodyToRootAt(g, body, k);
        KtPoint q;
        g.transformPoint(q, localPoint);
        KtCoordSystem m;
        m.setTranslation(KtPoint(target.x - q.x, target.y - q.y, target.z - q.z));
        postMultiplyBody(root, m, k, k, true);
        k = nextKeyFrame(k);
    } while (k != -1 && k <= to);
    return k;
}

bool KagAnim::transformMotionRoots(const KtCoordSystem& m, int from, int to, bool continuity)
{
    KtList<KagBody*> roots;
    motionRoots(roots);
    bool ok = true;
    // The call stands before && so that one root's failure does not keep the remaining roots from
    // being moved.
    for (KagBody*& r : KtListRange<KagBody*>(roots))
        ok = transformBodyInRoot(r, m, from, to, continuity) && ok;
    return ok;
}

// Roots lacking a bound rotation or translation channel are passed over without counting as
// failures, so a node with no free root returns true.
bool KagAnim::transformFreeRoots(const KtCoordSystem& m, int from, int to, bool continuity)
{
    KtList<KagBody*> roots;
    motionRoots(roots);
    bool ok = true;
    for (KagBody*& r : KtListRange<KagBody*>(roots))
        if (rootIsFree(r))
            ok = transformBodyInRoot(r, m, from, to, continuity) && ok;
    return ok;
}

bool KagAnim::transformRootsAboutCentre(const KtCoordSystem& m, int from, int to, int frame)
{
    KtPoint c;
    // The centre is taken once before anything moves, so the roots turn as a group about one pivot
    // and keep their arrangement.
    motionRootsCentre(c, frame);
    KtCoordSystem p;
    KagAboutPivot(p, m, c);
    return transformMotionRoots(p, from, to, true);
}

bool KagAnim::alignMotion(KaMotion* motion, int from, int to, int frameA, int frameB, const bool* mask, KagBody* body)
{
    if (!motion)
        return false;
    KtPoint pA, pB;
    if (body) {
        KtCoordSystem g;
        bodyToRootAt(g, body, frameA);
        pA = g.translation();
        bodyToRootAt(g, body, frameB);
        pB = g.translation();
    } else {
        motionRootsCentre(pA, frameA);
        motionRootsCentre(pB, frameB);
    }
    // Both points were read from the node's own motion, so this has to come before the other
    // motion is installed. The offset carries the position at frameA to the one at frameB.
    KtCoordSystem m = maskedOffset(pA, pB, mask);
    // The index is rebuilt for the motion moved, so that its frames are
    // found by their ids and never by places the node's own motion has.
    KaMotion* own = mMotion;
    setMotion(motion);
    bool ok = transformMotionRoots(m, from, to, true);
    setMotion(own);
    return ok;
}

void KagAnim::transformTree(const KtCoordSystem& m, int from, int to)
{
    if (mMotion)
        transformMotionRoots(m, from, to, true);
    for (KagAnim* c : children) {
        KtCoordSystem pi, mc;
        pi.setOrthogonalInverse(c->transform);
        KtMultiplyCoordSystems(mc, m, pi);
        // The child's frames are counted from its own offset: with a frameOffset of 5, the range
        // 20..40 here is 15..35 in the child.
        int s = c->frameOffset;
        c->transformTree(mc, from - s, to - s);
    }
}

// Shifts the motions in group by the offset between two positions measured on the motions the tree
// has now. The positions are those of a body in other when both are given, else the centres of the
// tree's driven bodies.
void KagAnim::matchTreePositions(
    KaMotionGroup& group, int from, int to, int frameA, int frameB, const bool* mask, KagAnim* other, KagBody* body)
{
    KtPoint pA, pB;
    if (body && other) {
        // s is other's frame 0 counted in this node's frames, so subtracting it turns frameA and
        // frameB into other's frames. The points are brought back into this node's space before
        // they are compared.
        int s = toAncestorFrame(this, other, 0);
        KtCoordSystem toHere, g;
        KagGetAnimMatrixRelativeTo(this, toHere, other);
        other->bodyToRootAt(g, body, frameB - s);
        toHere.transformPoint(pB, g.translation());
        other->bodyToRootAt(g, body, frameA - s);
        toHere.transformPoint(pA, g.translation());
    } else {
        KtList<KagBody*> bodies;
        KtList<KagAnim*> anims;
        collectTreeDrivenBodies(bodies, anims);
        KtDArray<KagBody*> b = toArray(bodies);
        KtDArray<KagAnim*> n = toArray(anims);
        bool okA = false, okB = false;
        selectionCentreAt(true, pB, n, b, frameB, okB);
        selectionCentreAt(true, pA, n, b, frameA, okA);
        // If either centre is missing, equal points make the offset zero.
        if (!okA || !okB)
            pA = pB;
    }
    KtCoordSystem m = maskedOffset(pA, pB, mask);
    // transformTree works on the installed motions, so the tree's own are set aside, the group's
    // are moved in their place and read back, and the tree gets its own again.
    KaMotionGroup saved;
    saveMotions(saved);
    restoreMotions(group);
    transformTree(m, from, to);
    saveMotions(group);
    restoreMotions(saved);
}

bool KagSpliceWithinMatched(KagAnim& a, KaMotionGroup& result, int start, int length, int end, const bool* mask,
    KagMotionEditCallback callback, void* data, const KtInterpCurve* curve, KagAnim* other, KagBody* body,
    KtList<KagSpliceRecord>* records)
{
    KaMotionGroup original;
    a.saveMotions(original);
    KaMotionGroup work(original);
    // Frame end is matched to frame start, and the shift runs from end to the last frame of the
    // tree, so what follows the cut moves as a whole.
    a.matchTreePositions(work, end, a.lastFrameInTree(), end, start, mask, other, body);
    a.restoreMotions(work);
    bool r = a.spliceWithin(start, length, end, callback, data, curve, records);
    // The result is taken and the original motions are put back whether or not the splice
    // succeeded; the return value tells which.
    a.saveMotions(result);
    a.restoreMotions(original);
    return r;
}
