/*
 * Edits the motion of an animation node: filling between keys, retiming, blending, smoothing,
 * splicing, and saving or restoring motions and single frames. Methods that take an out motion
 * read the node's own motion and write their result there, while the solving and delta methods
 * change the node's frames in place. A body is reached through a wrapper that pairs its map with
 * the mapping's locks, and a body whose wrapper is null is not written. Frame numbers belong to
 * the node at hand, so the walks over child nodes subtract each child's frameOffset on the way
 * down. Where a progress callback is given, a false return from it ends the work early.
 */
#include "scene/anim_motion_edit.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "motion/frame.h"
#include "motion/frame_blend.h"
#include "motion/loaded_anim.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/motion_group.h"
#include "motion/motion_solve.h"
#include "motion/motion_transfer.h"
#include "motion/pose.h"
#include "scene/anim_matrices.h"
#include "scene/anim_pose.h"
#include "toolkit/interp_curve.h"
#include "toolkit/interpolation.h"
#include "toolkit/matrix3.h"

#include <algorithm>

namespace {

// Without a curve the fraction passes through unchanged, which gives linear timing.
float shaped(const KtInterpCurve* curve, float t) { return curve ? curve->value(t) : t; }

// Builds the wrapper for callers that have a mapping but no node. The result can be null for a
// body with no map, so callers test isNull before they write.
KaWritableBodyMapWrapper wrapperIn(KaLockableMapping& mapping, const KagBody& body)
{
    return KaWritableBodyMapWrapper {mapping.bodyMap(body.id()), &mapping.locks};
}

// Holds the node's motion pointer for the length of one edit and puts the
// old one back however the edit ends.
class MotionSwap {
public:
    MotionSwap(KaMotion*& slot, KaMotion* replacement)
        : mSlot(slot)
        , mOld(slot)
    {
        mSlot = replacement;
    }
    ~MotionSwap() { mSlot = mOld; }
    // A copy would put the old motion back a second time, at a moment of its own.
    MotionSwap(const MotionSwap&) = delete;
    MotionSwap& operator=(const MotionSwap&) = delete;

private:
    // A reference to the node's own pointer, so the node has to outlive the swap.
    KaMotion*& mSlot;
    KaMotion* mOld;
};

// The loader's span operations call back with their own record; this hands
// the node to the caller's callback instead.
struct CallbackBridge {
    KagAnim* anim;
    KagMotionEditCallback callback;
    void* data;
};

bool bridgeCallback(KaLoadedAnim*, KaMotion* out, void* data, int frame)
{
    // The record argument is ignored, since it is only the temporary borrower. The caller's
    // callback gets the node and its own data pointer.
    auto* b = static_cast<CallbackBridge*>(data);
    return b->callback(b->anim, out, b->data, frame);
}

// A loaded-animation record that borrows the node's mapping and motion.
struct BorrowedRecord {
    BorrowedRecord(KaLockableMapping* mapping, KaMotion* motion)
    {
        rec.mapping = mapping;
        rec.motion = motion;
    }
    ~BorrowedRecord()
    {
        // Both pointers are cleared before rec's own destructor runs, so it can't release what
        // still belongs to the node.
        rec.mapping = nullptr;
        rec.motion = nullptr;
    }
    KaLoadedAnim rec;
};

// The comparison is exact, with no tolerance: the slightest difference counts as a change.
bool isIdentity(const KtMatrix3& r, const KtPoint& t)
{
    return r == KtMatrix3() && t.x == 0.0f && t.y == 0.0f && t.z == 0.0f;
}

// One step beyond q from p.
KtCoordSystem extrapolate(const KtCoordSystem& p, const KtCoordSystem& q)
{
    // The transpose serves as the inverse, which holds only for pure rotations. The result is q ·
    // p^-1 · q: about one axis, 10 degrees and then 30 lead to 50. The translation is 2q - p, so 2
    // and then 5 lead to 8.
    KtMatrix3 rp(p), rq(q), rpT, r;
    rpT.setTranspose(rp);
    r.setProduct(rq, rpT);
    r.setProduct(r, rq);
    KtPoint tp = p.translation(), tq = q.translation();
    return KtCoordSystem(r, KtPoint(2 * tq.x - tp.x, 2 * tq.y - tp.y, 2 * tq.z - tp.z));
}

KtCoordSystem interp(const KtCoordSystem& a, const KtCoordSystem& b, float s)
{
    KtCoordSystem out;
    KtInterpCoordSystem(out, a, b, s);
    return out;
}

} // namespace

// Writes a copy of the node's motion to out, with a blended frame at each number between the keys
// from the first key at or after from, up to to. Keys outside that span are copied. With keys 1
// and 5 and the span 1 to 5, frames 2, 3 and 4 get fractions 0.25, 0.5 and 0.75 before the curve
// shapes them. A false return leaves out partly filled.
bool KagAnim::interpolateKeyFrames(
    int from, int to, KaMotion& out, const KtInterpCurve* curve, KagMotionEditCallback callback, void* data)
{
    // The walk goes over the frame index: a node whose index was never
    // built has no keys to fill between.
    if (!hasFrames() || !mMapping || frameIndex.count() == 0)
        return false;
    // Frames numbered below 1 are never shown: they are kept as they are.
    for (int i = 0; i < mMotion->frameCount() && mMotion->frame(i)->id < kLowestFrame; ++i)
        out.appendFrame(*mMotion->frame(i));
    int k = nextKeyFrame(0);
    while (k != -1 && k < from) {
        if (KaFrame* f = exactFrame(k))
            out.appendFrame(*f);
        k = nextKeyFrame(k);
    }
    // With no key at or after from, out already holds all the keys and nothing is left to fill.
    if (k == -1)
        return true;
    // c is the key last passed and d the next one. Both start at k, so the first turn takes the
    // key branch and sets a real pair before anything is divided by d - c.
    int c = k, d = k;
    int n = k;
    for (; n < to; ++n) {
        if (n == d) {
            KaFrame* key = exactFrame(n);
            if (!key)
                return false; // the index no longer matches the motion
            out.appendFrame(*key);
            c = n;
            d = nextKeyFrame(n);
            // Past the last key there is nothing to blend towards.
            if (d == -1)
                break;
            continue;
        }
        if (callback && !callback(this, &out, data, n))
            return false;
        KaFrame* fc = exactFrame(c);
        KaFrame* fd = exactFrame(d);
        if (!fc || !fd)
            return false;
        KaFrame blended(*fc);
        blended.id = n;
        float t = shaped(curve, float(n - c) / float(d - c));
        KaBlendFrames(blended, *fc, *fd, *mMapping, false, t);
        out.appendFrame(blended);
    }
    // The loop stops before to, so the copying goes on from n itself if it is a key, otherwise
    // from the next one. When d is -1 the last key has already been written, and starting again
    // would append it twice.
    for (int key = d == -1 ? -1 : (hasFrame(n) ? n : nextKeyFrame(n)); key != -1; key = nextKeyFrame(key))
        if (KaFrame* f = exactFrame(key))
            out.appendFrame(*f);
    return true;
}

// Rewrites the poses of frames that out already has strictly between from and to, reading them
// from the node's motion at times shaped by the curve. With a body only that body's values change,
// with recursive its children's too; with a null body the whole frame does.
void KagAnim::retimeSpan(KaMotion& out, KagBody* body, bool recursive, int from, int to, const KtInterpCurve* curve,
    KagMotionEditCallback callback, void* data)
{
    if (!mMotion || !mMapping || to <= from)
        return;
    KaWritableBodyMapWrapper wrapper;
    if (body) {
        wrapper = bodyMapWrapper(body->id());
        if (wrapper.isNull())
            return;
    }
    for (int e = from + 1; e < to; ++e) {
        KaFrame* target = out.findFrame(e);
        if (!target)
            continue;
        if (callback && !callback(this, &out, data, e))
            return;
        float f = shaped(curve, float(e - from) / float(to - from));
        // The shaped fraction becomes a position in the source, split into a frame and a weight.
        // For the span 10 to 20, a curve value of 0.25 at frame 15 gives x = 12.5: frames 12 and
        // 13 blended half and half.
        float x = float(from) + float(to - from) * f;
        int h = int(x);
        float w = x - float(h);
        KaFrame* fh = exactFrame(h);
        KaFrame* fh1 = exactFrame(h + 1);
        if (!fh)
            continue;
        // For a single body, a source position with no following frame leaves the target as it is.
        // The whole-frame case takes the values of frame h instead.
        if (body) {
            if (fh1)
                KaBlendBodyMap(*target, *fh, *fh1, wrapper, w);
        } else if (w > 0 && fh1) {
            KaBlendFrames(*target, *fh, *fh1, *mMapping, false, w);
        } else {
            target->setValues(fh->values);
        }
    }
    if (body && recursive)
        for (KagBody* c : body->children)
            if (c)
                retimeSpan(out, c, true, from, to, curve, callback, data);
}

// Works inside one motion: both end frames must exist and stay unchanged, and only frames already
// present between them are written. With ends 10 and 20, frame 13 gets the fraction 0.3 before
// shaping.
void KagAnim::blendSpan(KaMotion& motion, int a, int b, KaWritableBodyMapWrapper wrapper, const KtInterpCurve* curve)
{
    const KaFrame* fa = motion.findFrame(a);
    const KaFrame* fb = motion.findFrame(b);
    if (!fa || !fb || b <= a || wrapper.isNull())
        return;
    // The ends are read while frames between them change.
    KaFrame ca(*fa), cb(*fb);
    for (int i = 0; i < motion.frameCount(); ++i) {
        KaFrame* f = motion.frame(i);
        if (f->id > a && f->id < b)
            KaBlendBodyMap(*f, ca, cb, wrapper, shaped(curve, float(f->id - a) / float(b - a)));
    }
}

// A body with no map is passed over, but its children are still visited.
void KagBlendBodySpan(KagBody& body, KaMotion& motion, KaLockableMapping& mapping, int a, int b, bool recursive,
    const KtInterpCurve* curve)
{
    KaWritableBodyMapWrapper w = wrapperIn(mapping, body);
    if (!w.isNull())
        KagAnim::blendSpan(motion, a, b, w, curve);
    if (recursive)
        for (KagBody* c : body.children)
            if (c)
                KagBlendBodySpan(*c, motion, mapping, a, b, true, curve);
}

void KagFillKeyFramesCatmullRom(
    KagBody& body, KaMotion& motion, KaLockableMapping& mapping, const KtArray<int>& keys, bool recursive)
{
    KaWritableBodyMapWrapper w = wrapperIn(mapping, body);
    if (!w.isNull())
        KaFillKeyFramesCatmullRom(motion, keys, w);
    if (recursive)
        for (KagBody* c : body.children)
            if (c)
                KagFillKeyFramesCatmullRom(*c, motion, mapping, keys, true);
}

bool KagAnim::resampleSpan(
    int a, int b, int count, KaMotion& out, const KtInterpCurve* curve, KagMotionEditCallback callback, void* data)
{
    BorrowedRecord r(mMapping, mMotion);
    CallbackBridge bridge {this, callback, data};
    // A null callback is passed on as null rather than through the bridge, which would otherwise
    // call a null pointer.
    return r.rec.resampleSpan(a, b, count, out, curve, callback ? bridgeCallback : nullptr, &bridge);
}

bool KagAnim::inBetweenWithEase(int a, int b, int count, KaMotion& out, KagMotionEditCallback callback,
    float startSpeed, float endSpeed, void* data)
{
    BorrowedRecord r(mMapping, mMotion);
    CallbackBridge bridge {this, callback, data};
    return KaInBetweenWithEase(
        r.rec, a, b, count, out, callback ? bridgeCallback : nullptr, startSpeed, endSpeed, &bridge);
}

bool KagAnim::stretchSpan(
    int a, int b, KaMotion& out, const KtInterpCurve* curve, KagMotionEditCallback callback, float factor, void* data)
{
    BorrowedRecord r(mMapping, mMotion);
    CallbackBridge bridge {this, callback, data};
    return r.rec.stretchSpan(a, b, out, curve, callback ? bridgeCallback : nullptr, factor, &bridge);
}

int KagAnim::countInBetweenFrames(int from, int to, float startSpeed, float endSpeed)
{
    return KaCountInBetweenFrames(from, to, startSpeed, endSpeed);
}

// Solves the body's values in frame n so that its motion matrix becomes wanted. It needs an
// existing frame and a body map. The reference pose comes from the previous key if asked for and
// present, otherwise from the frame itself.
bool KagAnim::solveBodyInFrame(KagBody* body, const KtCoordSystem& wanted, int n, bool fromPreviousKey)
{
    KaFrame* frame = exactFrame(n);
    if (!body || !frame)
        return false;
    KaWritableBodyMapWrapper w = bodyMapWrapper(body->id());
    if (w.isNull())
        return false;
    const KaFrame* ref = frame;
    if (fromPreviousKey) {
        int p = previousKeyFrame(n);
        if (const KaFrame* pf = p == -1 ? nullptr : exactFrame(p))
            ref = pf;
    }
    // The solver writes the frame it may also read the angles from.
    KaFrame reference(*ref);
    return KaSolveBodyPose(wanted, *frame, w, &reference, kKaPlainSolveOptions);
}

namespace {

enum class Side { Pre, Post };

// Takes frame from, if it exists, and then each key up to to, and replaces the body's motion
// matrix t by m · t or t · m. The left factor acts first here, so Pre applies m before the body's
// motion and Post applies it after.
bool multiplyOverRange(
    KagAnim& anim, KagBody* body, const KtCoordSystem& m, int from, int to, bool fromPreviousKey, Side side)
{
    if (!body || !anim.mapping())
        return false;
    bool ok = true;
    // The order must stay ascending: with fromPreviousKey, each solve takes its reference from the
    // key before it, which by then already holds its new pose.
    for (int n = from; n != -1 && n <= to; n = anim.nextKeyFrame(n)) {
        KaFrame* f = anim.exactFrame(n);
        if (!f)
            continue;
        KtCoordSystem t, wanted;
        KagBodyMotionTransform(t, f, anim.mapping(), body);
        if (side == Side::Pre)
            KtMultiplyCoordSystems(wanted, m, t);
        else
            KtMultiplyCoordSystems(wanted, t, m);
        // The solve stands before && so that it runs even after an earlier failure. One bad frame
        // makes the result false but doesn't stop the rest.
        ok = anim.solveBodyInFrame(body, wanted, n, fromPreviousKey) && ok;
    }
    return ok;
}

} // namespace

bool KagAnim::preMultiplyBody(KagBody* body, const KtCoordSystem& m, int from, int to)
{
    return multiplyOverRange(*this, body, m, from, to, true, Side::Pre);
}

bool KagAnim::postMultiplyBody(KagBody* body, const KtCoordSystem& m, int from, int to, bool fromPreviousKey)
{
    return multiplyOverRange(*this, body, m, from, to, fromPreviousKey, Side::Post);
}

// Turns a root-space transform w into a factor for the body's motion. With q the rest matrix, m =
// q · w · q^-1, so motion · m · q equals motion · q · w. As q uses only the rest pose, one m
// serves the whole range.
bool KagAnim::transformBodyInRoot(KagBody* body, const KtCoordSystem& w, int from, int to, bool fromPreviousKey)
{
    if (!body)
        return false;
    KtCoordSystem q, qi, m;
    KagBodyRestGlobalMatrix(q, body);
    float s = body->scale();
    // The body's own scale is divided out of q, because the motion matrix that m multiplies
    // doesn't contain it. A zero scale can't be divided out, so q is then used as it is.
    if (s != 0.0f)
        q.scaleRows(1.0f / s, 1.0f / s, 1.0f / s);
    qi.setAffineInverse(q);
    KtMultiplyCoordSystems(m, q, w);
    KtMultiplyCoordSystems(m, m, qi);
    return postMultiplyBody(body, m, from, to, fromPreviousKey);
}

// Spreads an edit made at frames a and b over the keys between them. The edit is the difference
// between the node and src at each end, and each inner key gets src's pose changed by the
// interpolated difference. The end frames already hold the edit and aren't touched.
void KagAnim::blendBodyDelta(
    const KaMotion& src, int a, int b, KaWritableBodyMapWrapper wrapper, int mode, const KtInterpCurve* curve)
{
    const KaFrame* na = exactFrame(a);
    const KaFrame* nb = exactFrame(b);
    const KaFrame* sa = src.findFrame(a);
    const KaFrame* sb = src.findFrame(b);
    if (wrapper.isNull() || !na || !nb || !sa || !sb || b <= a)
        return;
    KtMatrix3 r0, r1;
    KtPoint t0, t1;
    KaGetBodyPoseDelta(r0, t0, wrapper.bodyMap, *na, *sa, mode);
    KaGetBodyPoseDelta(r1, t1, wrapper.bodyMap, *nb, *sb, mode);
    // Neither end differs from src, so there is no edit to spread and the inner keys keep their
    // values.
    if (isIdentity(r0, t0) && isIdentity(r1, t1))
        return;
    if (a >= indexedLastFrame())
        return;
    int k = nextKeyFrame(a);
    for (; k != -1 && k < b; k = nextKeyFrame(k)) {
        KaFrame* f = exactFrame(k);
        const KaFrame* ref = src.findFrame(k);
        if (!f || !ref)
            continue;
        // With a = 10, b = 20 and end offsets of 2 and 4 along x, key 15 has t = 0.5 and gets an
        // offset of 3. The rotation is interpolated with the same t.
        float t = shaped(curve, float(k - a) / float(b - a));
        KtMatrix3 r;
        KtInterpRotation(r, r0, r1, t);
        KtPoint tr((1 - t) * t0.x + t * t1.x, (1 - t) * t0.y + t * t1.y, (1 - t) * t0.z + t * t1.z);
        KaChangeBodyCoordSystem(*f, wrapper, r, tr, *ref, mode);
    }
}

void KagAnim::blendAllBodyDeltas(const KaMotion& src, int a, int b, int mode, const KtInterpCurve* curve)
{
    if (!mMapping || !mModel)
        return;
    // Body maps that are empty or whose body isn't in the model are left out.
    for (KaUnlockedBodyMap*& m : KtListRange<KaUnlockedBodyMap*>(mMapping->bodyMaps))
        if (m && mModel->getBody(m->bodyId))
            blendBodyDelta(src, a, b, bodyMapWrapper(m->bodyId), mode, curve);
}

// Takes the bodies' poses relative to src at the given keys, fills the frames between by
// Catmull-Rom, and lays the result back on the node's motion. The keys must ascend, since the
// first and last are taken as the limits of the range.
void KagAnim::copyBodiesPose(const KtArray<int>& keys, const KtArray<KagBody*>& bodies, const KaMotion& src, int mode)
{
    if (keys.count() == 0 || !mMotion || !mMapping)
        return;
    int k0 = keys[0], k1 = keys[keys.count() - 1];
    if (k1 < k0)
        return;
    int vars = mMotion->sysVarCount();
    KaMotion work;
    work.setSysVarCount(vars);
    // The work motion gets a frame for each number in the range, because the fill needs frames to
    // write to. Keys 4, 8 and 12 make nine frames, 4 to 12, and the poses at 4, 8 and 12 are set
    // before the fill.
    for (int id = k0; id <= k1; ++id)
        work.appendFrame(KaFrame(id, vars));
    for (KagBody* body : bodies) {
        KaWritableBodyMapWrapper w = body ? bodyMapWrapper(body->id()) : KaWritableBodyMapWrapper {};
        if (w.isNull())
            continue;
        for (int c : keys) {
            KaFrame* dest = work.findFrame(c);
            const KaFrame* a = exactFrame(c);
            const KaFrame* b = src.findFrame(c);
            if (dest && a && b)
                KaCopyBodyPose(*dest, w, *a, *b, mode);
        }
        KaFillKeyFramesCatmullRom(work, keys, w);
    }
    // The work frames hold poses relative to src: laid back onto it.
    for (KagBody* body : bodies)
        if (body && !bodyMapWrapper(body->id()).isNull())
            KaChangeBodyMotion(
                *body, *mMapping, *mMotion, *body, *mMapping, work, k0, k1, k0, false, &src, mode, nullptr);
}

// Smooths one body from src into out. Reading and writing different motions keeps a smoothed frame
// from feeding into its neighbours within the pass.
void KagAnim::smoothBodyMotion(KaMotion& out, const KaMotion& src, int from, int to, KaWritableBodyMapWrapper wrapper)
{
    if (wrapper.isNull())
        return;
    auto w = [&](int i, KtCoordSystem& m) {
        const KaFrame* f = src.findFrame(i);
        if (!f)
            return false;
        KagBodyMapMatrix(m, f, wrapper);
        return true;
    };
    // Each frame needs two neighbours on both sides inside the range, so the span 1 to 10 changes
    // only frames 3 to 8. If one of the five is absent, the frame is left alone.
    for (int n = from + 2; n + 1 < to; ++n) {
        KtCoordSystem w0, w1, w2, w3, w4;
        KaFrame* target = out.findFrame(n);
        const KaFrame* ref = src.findFrame(n);
        if (!target || !ref || !w(n - 2, w0) || !w(n - 1, w1) || !w(n, w2) || !w(n + 1, w3) || !w(n + 2, w4))
            continue;
        // a is the guess for frame n carried on from both sides, b the midpoint of its neighbours,
        // and d lies halfway between their mix and the old pose. For a translation this weighs w0
        // to w4 by -1/12, 1/3, 1/2, 1/3, -1/12: a lone spike of 12 drops to 6, while an even run
        // 0, 1, 2, 3, 4 keeps its 2.
        KtCoordSystem a = interp(extrapolate(w0, w1), extrapolate(w4, w3), 0.5f);
        KtCoordSystem b = interp(w1, w3, 0.5f);
        KtCoordSystem c = interp(b, a, 1.0f / 3.0f);
        KtCoordSystem d = interp(c, w2, 0.5f);
        KaSolveBodyPose(d, *target, wrapper, ref, kKaPlainSolveOptions);
    }
}

// Returns false only when the callback stops the walk; a null body or a node without motion counts
// as done. The callback runs once per body and gets the pass number, not a frame number.
bool KagAnim::smoothBodyTree(KaMotion& out, KagBody* body, bool recursive, int from, int to, int pass,
    KagMotionEditCallback callback, void* data)
{
    if (!body || !mMotion)
        return true;
    KaWritableBodyMapWrapper w = bodyMapWrapper(body->id());
    if (!w.isNull())
        smoothBodyMotion(out, *mMotion, from, to, w);
    if (callback && !callback(this, &out, data, pass))
        return false;
    if (recursive)
        for (KagBody* c : body->children)
            if (c && !smoothBodyTree(out, c, true, from, to, pass, callback, data))
                return false;
    return true;
}

bool KagAnim::smoothMotion(KaMotion& out, KagBody* body, bool recursive, int from, int to, int passes,
    KagMotionEditCallback callback, void* data)
{
    if (!mMotion)
        return false;
    // out starts as a full copy because the smoothing only rewrites frames that exist there. With
    // passes below 1 that copy is the result.
    out = *mMotion;
    for (int pass = 1; pass <= passes; ++pass) {
        if (pass == 1) {
            if (!smoothBodyTree(out, body, recursive, from, to, pass, callback, data))
                return false;
            continue;
        }
        // Each pass filters the result of the one before; the copy keeps
        // the ids, so the frame index stays right.
        KaMotion previous(out);
        // The swap is declared after the copy, so it is undone first and the node never points at
        // a destroyed motion. This also holds for the early return.
        MotionSwap swap(mMotion, &previous);
        if (!smoothBodyTree(out, body, recursive, from, to, pass, callback, data))
            return false;
    }
    return true;
}

bool KagAnim::smoothAll(KaMotion& out, int from, int to, int passes, KagMotionEditCallback callback, void* data)
{
    if (!mModel)
        return false;
    return smoothMotion(out, mModel->getBody(0), true, from, to, passes, callback, data);
}

// Joins a up to aEnd with b after bStart, blending until blendEnd. Frame aEnd pairs with bStart:
// with aEnd 10, blendEnd 15 and bStart 1, frames 11 to 14 blend with b's 2 to 5 at 0.2 to 0.8, and
// b's frame 6 becomes frame 15. out must start empty and be neither a nor b, since both are read
// while it grows.
bool KagAnim::spliceMotion(const KaMotion& a, int aEnd, int blendEnd, const KaMotion& b, int bStart,
    const KaLockableMapping& mapping, KaMotion& out, KagMotionEditCallback callback, KagAnim* node, void* data,
    const KtInterpCurve* curve)
{
    // The larger count of system variables is used for the result, so that frames from either
    // motion fit.
    int count = std::max(a.sysVarCount(), b.sysVarCount());
    out.setSysVarCount(count);
    for (int i = 0; i < a.frameCount() && a.frame(i)->id <= aEnd; ++i) {
        KaFrame copy(*a.frame(i));
        copy.setSysVarCount(count);
        out.appendFrame(copy);
    }
    int e = a.nextFrameId(aEnd, 1);
    int g = b.nextFrameId(bStart, 1);
    // b has nothing after bStart, so the result ends with a's part.
    if (g == -1)
        return true;
    if (e != -1) {
        while (e < blendEnd) {
            if (callback && !callback(node, &out, data, e))
                return false;
            KaFrame blended(e, count);
            float t = shaped(curve, float(e - aEnd) / float(blendEnd - aEnd));
            KaBlendFrames(blended, *a.findFrame(e), *b.findFrame(g), mapping, true, t);
            out.appendFrame(blended);
            e = a.nextFrameId(e, 1);
            g = b.nextFrameId(g, 1);
            if (g == -1)
                return true;
            if (e == -1)
                break;
        }
    }
    // With no frame of a left to take the place, b's frames follow the
    // last one written rather than taking the no-frame number.
    if (e == -1)
        e = out.frameCount() > 0 ? out.frame(out.frameCount() - 1)->id + 1 : 1;
    // The rest of b follows unblended, renumbered to start at e.
    KaAppendRenumberedFrames(g, b, e, out);
    return true;
}

static bool hasMasterTimecodes(const KaMotion* m) { return m && m->hasTimecodeStream(KtStr(kKaMasterStream)); }

// Splices this node with b into target and then does the same for children with equal index. A
// node whose motion, or b's, is too short for the blend is passed over, but its children are still
// tried. Nodes finished before a stop keep their new motion.
bool KagAnim::spliceTree(KagAnim* target, int a, int length, KagAnim* b, int bStart, KagMotionEditCallback callback,
    void* data, const KtInterpCurve* curve, KtList<KagSpliceRecord>* records)
{
    if (!target || !b)
        return false;
    if (hasFrames() && b->hasFrames() && mMapping) {
        // The blend covers length frames, both ends included. With a = 20, length = 10 and bStart
        // = 5 it runs from 20 to 29 here and from 5 to 14 in b, so the two motions must reach 29
        // and 14.
        int e = a + length - 1;
        const KaMotion& bm = *b->motion();
        if (mMotion->frame(mMotion->frameCount() - 1)->id >= e
            && bm.frame(bm.frameCount() - 1)->id >= length + bStart - 1) {
            // The splice goes into a separate motion because target may be one of the nodes being
            // read.
            KaMotion result;
            if (!spliceMotion(*mMotion, a, e, bm, bStart, *mMapping, result, callback, this, data, curve))
                return false;
            if (target->motion())
                *target->motion() = result;
            else
                target->setMotion(new KaMotion(result));
            if (records)
                records->append(KagSpliceRecord {this, a, e, hasMasterTimecodes(mMotion), b, bStart, e + bStart - a,
                    hasMasterTimecodes(&bm), target});
            target->rebuildFrameIndex();
        }
    }
    // The three trees may differ in shape, so only children present in all of them are paired.
    size_t n = std::min({children.size(), target->children.size(), b->children.size()});
    for (size_t i = 0; i < n; ++i) {
        KagAnim* ca = children[i];
        KagAnim* cb = b->children[i];
        // Each start is moved by the offset of its own child, while length is a count and stays
        // the same.
        if (!ca->spliceTree(target->children[i], a - ca->frameOffset, length, cb, bStart - cb->frameOffset, callback,
                data, curve, records))
            return false;
    }
    return true;
}

// Makes the node's motion jump from a to its own frame c, blending up to b. For a = 30, b = 40 and
// c = 10, frames 30 to 40 meet 10 to 20, and the motion must reach the end of both spans.
bool KagAnim::spliceWithin(int a, int b, int c, KagMotionEditCallback callback, void* data, const KtInterpCurve* curve,
    KtList<KagSpliceRecord>* records)
{
    if (hasFrames() && mMapping) {
        int last = mMotion->frame(mMotion->frameCount() - 1)->id;
        if (last >= b && last >= b + c - a) {
            KaMotion result;
            if (!spliceMotion(*mMotion, a, b, *mMotion, c, *mMapping, result, callback, this, data, curve))
                return false;
            *mMotion = result;
            if (records)
                records->append(KagSpliceRecord {
                    this, a, b, hasMasterTimecodes(mMotion), this, c, b + c - a, hasMasterTimecodes(mMotion), this});
            rebuildFrameIndex();
        }
    }
    for (KagAnim* child : children) {
        int s = child->frameOffset;
        if (!child->spliceWithin(a - s, b - s, c - s, callback, data, curve, records))
            return false;
    }
    return true;
}

namespace {

// Child group i of g, grown by ten at a time.
KaMotionGroup& childGroup(KaMotionGroup& g, int i)
{
    // One growth step is enough because callers ask for the indices in ascending order from 0.
    if (g.children.count() <= i)
        g.children.resize(g.children.count() + 10);
    return *g.children[i];
}

const KaMotionGroup* childGroup(const KaMotionGroup& g, size_t i)
{
    return i < size_t(g.children.count()) ? g.children[int(i)].get() : nullptr;
}

} // namespace

void KagAnim::saveMotions(KaMotionGroup& g) const
{
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->saveMotions(childGroup(g, int(i)));
    // Cuts off the spare slots from growing by ten, and any left from an earlier use of the group.
    g.children.resize(int(children.size()));
    if (mMotion)
        g.setMotion(*mMotion);
    else
        g.deleteMotion();
}

// Writes only where both the node and the group have a motion; a node without one isn't given one.
// The frame index is rebuilt because the restored motion may have other frame numbers.
void KagAnim::restoreMotions(const KaMotionGroup& g)
{
    for (size_t i = 0; i < children.size(); ++i)
        if (const KaMotionGroup* cg = childGroup(g, i))
            children[i]->restoreMotions(*cg);
    if (mMotion && g.motion) {
        *mMotion = *g.motion;
        rebuildFrameIndex();
    }
}

// Saves the frame shown at n as a motion of one frame per node. A node without that frame clears
// its slot, so a reused group keeps no old frame there.
void KagAnim::saveFrame(KaMotionGroup& g, int n) const
{
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->saveFrame(childGroup(g, int(i)), n - children[i]->frameOffset);
    g.children.resize(int(children.size()));
    const KaFrame* f = mMotion ? exactFrame(n) : nullptr;
    if (!f) {
        g.deleteMotion();
        return;
    }
    KaMotion one;
    one.setSysVarCount(mMotion->sysVarCount());
    one.appendFrame(*f);
    g.setMotion(one);
}

void KagAnim::restoreFrame(const KaMotionGroup& g, int a, int n)
{
    // a finds the frame in the saved group and n the one in the node. Both count in the parent's
    // frames, so both drop by the child's offset.
    for (size_t i = 0; i < children.size(); ++i) {
        int s = children[i]->frameOffset;
        if (const KaMotionGroup* cg = childGroup(g, i))
            children[i]->restoreFrame(*cg, a - s, n - s);
    }
    const KaFrame* saved = g.motion ? g.motion->findFrame(a) : nullptr;
    if (mMotion && exactFrame(n) && saved)
        mMotion->replaceFrame(*saved);
}

// Compares the tree at frame n with the frames saved at a, and stops at the first difference. A
// node without motion counts as unchanged.
bool KagAnim::frameUnchanged(const KaMotionGroup& g, int a, int n) const
{
    static const KaMotionGroup kEmpty;
    for (size_t i = 0; i < children.size(); ++i) {
        int s = children[i]->frameOffset;
        // A child with no saved group is compared with an empty one, so it counts as changed if it
        // has a frame at n.
        const KaMotionGroup* cg = childGroup(g, i);
        if (!children[i]->frameUnchanged(cg ? *cg : kEmpty, a - s, n - s))
            return false;
    }
    if (!mMotion)
        return true;
    const KaFrame* saved = g.motion ? g.motion->findFrame(a) : nullptr;
    const KaFrame* own = exactFrame(n);
    // Nothing was saved, so the node is unchanged only if it still has no frame there.
    if (!saved)
        return own == nullptr;
    return own && *own == *saved;
}
