/*
 * Builds new motions by blending, renumbering or resampling the frames of existing ones. An
 * in-between request turns speeds into a frame count, then into an ease curve, and resampleSpan
 * copies the frames before the span, interpolates the inner ones and appends the rest with shifted
 * ids. Each interpolated frame picks two neighbouring source frames and blends them, first
 * variable by variable and then body by body, so that rotations, scales and attributes get their
 * own treatment. Refused input is reported on gMessageList, and the callers return false or leave
 * the destination as it was.
 */
#include "motion/frame_blend.h"

#include "motion/body_map.h"
#include "motion/error_mark.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/motion_solve.h"
#include "motion/pose.h"
#include "toolkit/interpolation.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace {

// The largest frame id of the system-variable files.
const int kMaxFrameId = 10000000;
const int kEaseTableSize = 100;

// The frame with the id, or the nearest one.
const KaFrame* frameOrNearest(const KaMotion& motion, int id)
{
    if (const KaFrame* f = motion.findFrame(id))
        return f;
    // An id of -1 means that no frame was found, so the result is then null.
    int nearest = motion.nearestFrameId(id, 0);
    return nearest == -1 ? nullptr : motion.findFrame(nearest);
}

// The sum is made in double, so a large key plus a large count cannot overflow an int before the
// test. Key 9999990 with 20 frames gives 10000010 and is refused.
bool spanFits(int keyA, double frames)
{
    if (std::isfinite(frames) && std::fabs(double(keyA) + frames) <= kMaxFrameId)
        return true;
    gMessageList.pushError("Unable to make %g frames after frame %d.", frames, keyA);
    return false;
}

} // namespace

void KaBlendBodyMap(KaFrame& out, const KaFrame& a, const KaFrame& b, KaWritableBodyMapWrapper wrapper, float t)
{
    const KaUnlockedBodyMap* map = wrapper.bodyMap;
    if (!map)
        return;
    // Rotation angles are gathered here and written only after the loop, because three of them
    // must be blended as one rotation. With one or two, the linear values are used as they are.
    int rotations = 0;
    float angles[3] = {0.0f, 0.0f, 0.0f};
    const KaUnlockedTransform* byAxis[3] = {nullptr, nullptr, nullptr};
    for (KaUnlockedTransform* transform : *map) {
        if (transform->isSimple() && transform->sysVar() == 0)
            continue;
        // The axis indexes the three-element arrays below, so other values must not get past this
        // point.
        if (transform->axis < XAxis || transform->axis > ZAxis)
            continue;
        float va = transform->getValue(a), vb = transform->getValue(b);
        float v = va + t * (vb - va);
        KaTransformWrapper wrapped(transform, wrapper.locks);
        if (transform->isTranslation()) {
            wrapped.setValue(out, v);
        } else {
            ++rotations;
            angles[transform->axis] = v;
            byAxis[transform->axis] = transform;
        }
    }
    // Blending three angles one by one could swing through unrelated poses, so both poses become
    // matrices, the rotation between them is interpolated, and the result is turned back into
    // angles in the body's own order.
    if (rotations == 3) {
        KtMatrix3 ra, rb, r;
        KaGetBodyRotationMatrix(ra, a, map);
        KaGetBodyRotationMatrix(rb, b, map);
        KtInterpRotation(r, ra, rb, t);
        int order[3];
        KaGetBodyRotationOrder(order, *map);
        float euler[3] = {0.0f, 0.0f, 0.0f}, ref[3];
        KtRotationToEuler(euler, order, r);
        // The same rotation has many sets of Euler angles. Taking the set nearest to the angles of
        // frame a keeps the curves free of jumps such as 179 to -179. The count of three does not
        // prove three different axes, so an axis without a transform gets the reference 0.
        for (int axis = 0; axis < 3; ++axis)
            ref[axis] = byAxis[axis] ? byAxis[axis]->getValue(a) : 0.0f;
        KtNearestEulerAngles(angles, ref, euler, order);
    }
    KaSetBodyRotationAngles(out, wrapper, angles);

    KtPoint sa, sb;
    KaGetFrameScales(a, *map, sa);
    KaGetFrameScales(b, *map, sb);
    KaSetFrameScales(out, *map, sa + (sb - sa) * t);

    for (const KaBodyMapAttribute& attribute : map->attributes) {
        if (!attribute.isNumeric())
            continue;
        double va, vb;
        bool hasA = attribute.getValue(va, map->bodyId, a), hasB = attribute.getValue(vb, map->bodyId, b);
        // A value that only one frame has is taken over whole, not faded by t.
        if (hasA)
            KaSetBodyMapAttributeValue(attribute, out, map->bodyId, hasB ? va + t * (vb - va) : va);
        else if (hasB)
            KaSetBodyMapAttributeValue(attribute, out, map->bodyId, vb);
    }
}

void KaBlendFrames(
    KaFrame& out, const KaFrame& a, const KaFrame& b, const KaLockableMapping& mapping, bool mergeTags, float t)
{
    // The blend overwrites values early and reads a and b again later for rotations and timecodes.
    // If out were one of them, those reads would see blended data, so the work is done on a copy.
    if (&out == &a || &out == &b) {
        KaFrame blended(out);
        KaBlendFrames(blended, a, b, mapping, mergeTags, t);
        out = blended;
        return;
    }
    // Values of out beyond the shortest of the three frames keep what they held.
    int n = std::min({out.values.count(), a.values.count(), b.values.count()});
    for (int i = 0; i < n; ++i)
        out.values[i].value = a.values[i].value * (1.0f - t) + t * b.values[i].value;
    // At exactly 0.5 the later frame b counts as nearer. This must come before the body maps,
    // whose blended numeric attributes would otherwise be overwritten by the copied tags.
    if (!mergeTags) {
        const KaFrame& nearer = (t >= 0.5f || std::isnan(t)) ? b : a;
        out.masterTimecode = nearer.masterTimecode;
        out.subFrame = nearer.subFrame;
        out.tags.assign(nearer.tags, true);
    }
    std::set<KtStr> attributeTags;
    for (KaUnlockedBodyMap* map : KtListRange<KaUnlockedBodyMap*>(mapping.bodyMaps)) {
        KaBlendBodyMap(out, a, b, KaWritableBodyMapWrapper {map, nullptr}, t);
        // These tags already hold blended values in out. Collecting their names keeps the merge
        // below from adding the source values again under numbered names.
        for (const KaBodyMapAttribute& attribute : map->attributes)
            if (attribute.isNumeric())
                attributeTags.insert(attribute.getTagName(map->bodyId));
    }
    KtStr master(kKaMasterStream);
    // Replaces the timecode taken from the nearer frame. When only one frame has a master timecode
    // there is nothing to interpolate, and out keeps what it has.
    if (a.hasTimecode(master) && b.hasTimecode(master)) {
        int packed;
        float fraction;
        KaLerpMasterTimecode(packed, fraction, a, b, t);
        out.masterTimecode = packed;
        out.subFrame = fraction;
    }
    if (mergeTags) {
        out.addTagsUnique(a, &attributeTags);
        out.addTagsUnique(b, &attributeTags);
    }
}

void KaInterpolateFrame(KaFrame& out, const KaMotion& motion, const KaLockableMapping& mapping, int idA, int idB,
    const KtInterpCurve* curve, float u)
{
    float v = curve ? curve->value(u) : u;
    // The position is a fractional frame id: from 10 to 20 at v = 0.25 it is 12.5, so frames 12
    // and 13 are blended half and half. The difference is taken in long long because two int ids
    // can lie further apart than an int holds.
    float c = float(idA) + float(idB - (long long)idA) * v;
    // Written as a negated test so that NaN also falls back to idA before the conversion to int.
    if (!(c >= float(INT_MIN) && c <= float(kMaxFrameId)))
        c = float(idA);
    int d = int(c);
    const KaFrame* first = frameOrNearest(motion, d);
    if (!first)
        return;
    // The copy gives out its value count, tags and timecode, and is the whole result when the
    // position falls on a frame id. The id is the source's, so callers set their own afterwards.
    out = *first;
    if (c - float(d) > 0.0f)
        KaBlendFrames(out, *first, *frameOrNearest(motion, d + 1), mapping, false, c - float(d));
}

// Returns the id of the first frame beyond last, or -1 when the source ran out. The source must be
// a different motion, since its frame count is read again on each pass.
int KaMotion::appendFrameRange(const KaMotion& source, int first, int last)
{
    // By index, so that frames sharing an id are each taken once.
    for (int i = source.frameIndex(first); i < source.frameCount(); ++i) {
        const KaFrame& frame = *source.frame(i);
        if (frame.id > last)
            return frame.id;
        appendFrame(frame);
    }
    return -1;
}

void KaAppendRenumberedFrames(int& srcId, const KaMotion& source, int& dstId, KaMotion& destination)
{
    if (srcId == -1)
        return;
    for (int i = source.frameIndex(srcId); i < source.frameCount(); ++i) {
        KaFrame copy(*source.frame(i));
        copy.id = dstId;
        destination.appendFrame(copy);
        // Adds the gap to the next source frame: source ids 20, 21, 25 starting at 15 become 15,
        // 16, 20.
        if (i + 1 < source.frameCount())
            dstId += source.frame(i + 1)->id - source.frame(i)->id;
    }
    srcId = -1;
}

void KaResampleMotion(KaMotion& destination, const KaMotion& source, float a, float b)
{
    if (source.frameCount() == 0)
        return;
    float r = b / a;
    int lastId = source.frame(source.frameCount() - 1)->id;
    // Output ids run to about lastId / r.
    if (!(r > 0.0f) || !std::isfinite(r) || (double(lastId) + 0.5) / r > kMaxFrameId) {
        gMessageList.pushError("Unable to resample a motion by the ratio %g / %g.", double(b), double(a));
        return;
    }
    // With r = 2 the output frames 1, 2, 3 take source frames 2, 4, 6; with r = 0.5 source frame 1
    // serves outputs 1 and 2. Source ids without a frame leave a gap in the output ids.
    for (int d = 1;; ++d) {
        int e = int(double(float(d) * r) + 0.5);
        if (e > lastId)
            break;
        if (e <= 0)
            continue;
        if (const KaFrame* frame = source.findFrame(e)) {
            KaFrame copy(*frame);
            copy.id = d;
            destination.insertFrame(copy);
        }
    }
}

int KaCountInBetweenFrames(int from, int to, float startSpeed, float endSpeed)
{
    // Distance over mean speed gives the steps; the 1.5 adds the starting frame and rounds to
    // nearest. From 10 to 20 at speeds 1 and 3 this is 10 / 2 = 5 steps, so 6 frames.
    float span = float(to - (long long)from) / ((startSpeed + endSpeed) * 0.5f);
    double count = double(span) + 1.5;
    if (!std::isfinite(count) || std::fabs(count) > kMaxFrameId) {
        gMessageList.pushError("Unable to count the frames from %d to %d at speeds %g and %g.", from, to,
            double(startSpeed), double(endSpeed));
        return 0;
    }
    return int(count);
}

bool KaMakeEaseCurve(KtInterpFloatArrayCurve& curve, int keyA, int keyB, int count, float startSpeed, float endSpeed)
{
    if (keyA == keyB) {
        gMessageList.pushError("Unable to ease between a key frame and itself (%d).", keyA);
        return false;
    }
    if (count < 2) {
        gMessageList.pushError("Unable to ease over fewer than two frames (%d).", count);
        return false;
    }
    float D = float(keyB - (long long)keyA);
    float E = float(count - 1);
    float vs = startSpeed, ve = endSpeed;
    // Coefficients of a cubic in the output step s that covers 0 at s = 0 and D at s = E, with
    // slope vs at the start and ve at the end. For D = 10, E = 10 and both speeds 0, f is -0.2 and
    // g is 3, which gives about 1.56 at s = 2.5 and 5 at s = 5.
    float f = (-2.0f * D / E + vs + ve) / E;
    float g = 3.0f * D / E - 2.0f * vs - ve;
    KtDArray<float>& table = curve.table;
    table.resize(kEaseTableSize);
    // The table stores the part of the span still to go, so it starts at 1 and ends at 0. Both
    // ends are set directly to keep them free of rounding.
    table[0] = 1.0f;
    table[kEaseTableSize - 1] = 0.0f;
    for (int i = 1; i < kEaseTableSize - 1; ++i) {
        float s = float(i) * E / float(kEaseTableSize - 1);
        float h = ((f * s + g) * s / E + vs) * s;
        // Speeds that are steep for the span can make the cubic swing below its start or past its
        // end, hence this limit and the min below.
        if (h < 0.0f)
            h = 0.0f;
        table[i] = 1.0f - std::min(D, h) / D;
    }
    return true;
}

bool KaLoadedAnim::stretchSpan(int keyA, int keyB, KaMotion& destination, const KtInterpCurve* curve,
    KaInBetweenCallback callback, float length, void* data)
{
    if (!motion || !mapping || motion->frameCount() == 0 || !spanFits(keyA, double(length)))
        return false;
    const KaMotion& source = *motion;
    // The length counts both keys, so there is one step fewer than frames. For key 10 and length 5
    // the loop makes frames 11 to 14 at 0.25, 0.5, 0.75 and 1, the last standing for keyB.
    float m = length - 1.0f;
    destination.appendFrameRange(source, source.frame(0)->id, keyA);
    for (int i = 1; float(i) <= m; ++i) {
        // A callback returning false stops the work, and the frames appended so far stay in the
        // destination.
        if (callback && !callback(this, &destination, data, keyA + i))
            return false;
        KaFrame frame;
        KaInterpolateFrame(frame, source, *mapping, keyA, keyB, curve, float(i) / m);
        frame.id = keyA + i;
        destination.appendFrame(frame);
    }
    int dstId = int(float(keyA) + length - 1.0f);
    int next = source.nextFrameId(keyB, 1);
    if (next != -1) {
        // Keeps the distance the next frame had from keyB, now measured from the new end of the
        // span.
        int nextDst = dstId + next - keyB;
        KaAppendRenumberedFrames(next, source, nextDst, destination);
    }
    return true;
}

bool KaLoadedAnim::resampleSpan(int keyA, int keyB, int count, KaMotion& destination, const KtInterpCurve* curve,
    KaInBetweenCallback callback, void* data)
{
    if (!motion || !mapping || motion->frameCount() == 0 || !spanFits(keyA, double(count)))
        return false;
    const KaMotion& source = *motion;
    int firstId = source.frame(0)->id;
    if (count >= 2) {
        destination.appendFrameRange(source, firstId, keyA);
        // Only the inner frames are interpolated, since both keys are copied from the source. With
        // key 10 and count 5 these are 11, 12 and 13, and keyB lands on 14.
        for (int i = 1; i <= count - 2; ++i) {
            if (callback && !callback(this, &destination, data, keyA + i))
                return false;
            KaFrame frame;
            KaInterpolateFrame(frame, source, *mapping, keyA, keyB, curve, float(i) / float(count - 1));
            frame.id = keyA + i;
            destination.appendFrame(frame);
        }
        int srcId = keyB, dstId = keyA + count - 1;
        KaAppendRenumberedFrames(srcId, source, dstId, destination);
        return true;
    }
    // Below two frames there is no room for both keys, so copying stops before keyA. A count of 1
    // puts the middle of the span at keyA, and a count of 0 lets the first frame after keyB take
    // that id.
    destination.appendFrameRange(source, firstId, keyA - 1);
    int dstId = keyA + count;
    if (count == 1) {
        KaFrame frame;
        KaInterpolateFrame(frame, source, *mapping, keyA, keyB, curve, 0.5f);
        frame.id = keyA;
        destination.appendFrame(frame);
    }
    int srcId = source.nextFrameId(keyB, 1);
    KaAppendRenumberedFrames(srcId, source, dstId, destination);
    return true;
}

bool KaInBetweenWithEase(KaLoadedAnim& anim, int keyA, int keyB, int count, KaMotion& destination,
    KaInBetweenCallback callback, float startSpeed, float endSpeed, void* data)
{
    // The ease curve needs at least two frames, so shorter spans go on without one.
    if (count < 2)
        return anim.resampleSpan(keyA, keyB, count, destination, nullptr, callback, data);
    KtInterpFloatArrayCurve curve;
    if (!KaMakeEaseCurve(curve, keyA, keyB, count, startSpeed, endSpeed))
        return false;
    return anim.resampleSpan(keyA, keyB, count, destination, &curve, callback, data);
}

bool KaInBetweenWithSpeeds(KaLoadedAnim& anim, int keyA, int keyB, KaMotion& destination, KaInBetweenCallback callback,
    void* data, float startSpeed, float endSpeed)
{
    // A count of 0 can also be a regular result, so failure is recognised by a new error, and the
    // mark has to be set before the call.
    KaErrorMark mark;
    int count = KaCountInBetweenFrames(keyA, keyB, startSpeed, endSpeed);
    if (mark.errorSince())
        return false;
    return KaInBetweenWithEase(anim, keyA, keyB, count, destination, callback, startSpeed, endSpeed, data);
}
