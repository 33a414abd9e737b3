/*
 * Turns wanted body poses into values of the variables that drive a body, and fills frames between
 * keys. The core is KaSolveBodyDofs, which splits a rotation into angles in the body's own order,
 * solves the translations around them and writes both to a frame. The functions that change, copy
 * or add poses first work out a target rotation and translation, then hand it over. Key filling
 * evaluates a spline of coordinate systems at each frame id and solves the result the same way.
 * Axis orders use 1 to 3, while angle and value arrays are indexed 0 to 2.
 */
#include "motion/motion_solve.h"

#include "model/body_obj.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"
#include "toolkit/interpolation.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <cmath>
#include <sstream>

namespace {

const float kPi = 3.1415927f;
const float kHalfPi = 1.5707964f;

bool isBound(const KaUnlockedTransform* t) { return t->isCombination() || (t->isSimple() && t->sysVar() != 0); }

// Guards the axis before it is used as an index into three-element arrays.
bool validAxis(const KaUnlockedTransform* t) { return t->axis >= XAxis && t->axis <= ZAxis; }

// Sets every transform of the family to the value of its axis.
void setByAxis(KaFrame& frame, KaWritableBodyMapWrapper wrapper, const float values[3], bool rotations)
{
    if (!wrapper.bodyMap)
        return;
    for (KaUnlockedTransform* t : *wrapper.bodyMap) {
        if (t->isRotation() != rotations || !validAxis(t))
            continue;
        // A locked transform has no variable to write to.
        if (t->isSimple() && t->sysVar() == 0)
            continue;
        KaTransformWrapper(t, wrapper.locks).setValue(frame, values[t->axis]);
    }
}

// Decides between composing rotations as matrices and falling back to adding or subtracting single
// angles.
bool allRotationsBound(const KaUnlockedTransformList& transforms)
{
    return transforms.hasBoundRx() && transforms.hasBoundRy() && transforms.hasBoundRz();
}

std::string triple(const float v[3])
{
    std::ostringstream s;
    s << v[0] << "," << v[1] << "," << v[2];
    return s.str();
}

void rotateAbout(KtMatrix3& m, int axis, float angle)
{
    switch (axis) {
    case 0: m.rotateX(angle); break;
    case 1: m.rotateY(angle); break;
    default: m.rotateZ(angle); break;
    }
}

} // namespace

// Axes come in the order in which their rotations first appear in the list, locked ones included;
// axes without one follow in ascending order. A list with rz then rx gives 3, 1, 2. The result is
// a permutation of 1 to 3, so it is a usable Euler order even for a body with few rotations.
void KaGetBodyRotationOrder(int axes[3], const KaUnlockedTransformList& transforms)
{
    bool seen[3] = {false, false, false};
    int n = 0;
    for (const KaUnlockedTransform* t : transforms) {
        if (!t->isRotation() || !validAxis(t) || seen[t->axis])
            continue;
        seen[t->axis] = true;
        axes[n++] = int(t->axis) + 1;
    }
    for (int a = 0; a < 3; ++a)
        if (!seen[a])
            axes[n++] = a + 1;
}

void KaSetBodyRotationAngles(KaFrame& frame, KaWritableBodyMapWrapper wrapper, const float angles[3])
{
    setByAxis(frame, wrapper, angles, true);
}

void KaSetBodyRotationAngles(KaFrame& frame, KaWritableBodyMapWrapper wrapper, const KtArray<float>& angles)
{
    // Angles missing from a short array are set as 0.
    float a[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3 && i < angles.count(); ++i)
        a[i] = angles[i];
    setByAxis(frame, wrapper, a, true);
}

void KaSetBodyTranslations(KaFrame& frame, KaWritableBodyMapWrapper wrapper, const float values[3])
{
    setByAxis(frame, wrapper, values, false);
}

// Writes the DOF values that come closest to the given local pose. Without options.verify it
// returns true with no check that the pose was reached; with it, false means an error beyond a
// tolerance, though the frame has been written either way.
bool KaSolveBodyDofs(const KtMatrix3& rotation, const KtPoint& translation, KaFrame& frame,
    KaWritableBodyMapWrapper wrapper, const KaFrame* reference, KaSolveOptions options)
{
    if (!wrapper.bodyMap)
        return true;
    const KaUnlockedBodyMap& map = *wrapper.bodyMap;
    int order[3];
    KaGetBodyRotationOrder(order, map);
    float euler[3] = {0.0f, 0.0f, 0.0f};
    KtRotationToEuler(euler, order, rotation);

    // Equivalent angles can differ by full turns; the set nearest the reference keeps a motion
    // from jumping between frames. Without a reference, angles near zero are preferred.
    float ref[3] = {0.0f, 0.0f, 0.0f};
    if (reference) {
        KtPoint r;
        KaGetBodyRotationAngles(r, *reference, &map);
        ref[0] = r.x, ref[1] = r.y, ref[2] = r.z;
    }
    float angles[3];
    KtNearestEulerAngles(angles, ref, euler, order);

    // An axis the body cannot turn about takes the other solution when that
    // one keeps it within a quarter turn.
    bool bound[3] = {map.hasBoundRx(), map.hasBoundRy(), map.hasBoundRz()};
    for (int a = 0; a < 3; ++a) {
        if (!bound[a] && std::fabs(angles[a]) > kHalfPi) {
            // Three distinct axes allow a second solution for the same rotation: outer angles plus
            // pi, middle angle pi minus itself. In order z, y, x with rx locked, x = -3.1, y =
            // 3.0, z = 0.1 becomes about 0.04, 0.14, 3.24, leaving little to lose when x is
            // zeroed.
            angles[order[0] - 1] += kPi;
            angles[order[1] - 1] = kPi - angles[order[1] - 1];
            angles[order[2] - 1] += kPi;
            // Applied at most once, since a second switch would lead back to the first solution.
            break;
        }
    }
    float modified[3];
    // A locked axis counts as unturned, so the translation step below works with the rotations the
    // body really gets.
    for (int a = 0; a < 3; ++a)
        modified[a] = bound[a] ? angles[a] : 0.0f;
    KaSetBodyRotationAngles(frame, wrapper, modified);

    // Each of the first three translations takes the offset in the axes the
    // rotations before it leave.
    float values[3] = {0.0f, 0.0f, 0.0f};
    // Collects the rotations met so far in list order. A translation listed before any of them
    // takes its component of the offset unchanged; one listed after them takes it in the turned
    // axes.
    KtMatrix3 p(1.0f);
    int handled = 0;
    for (const KaUnlockedTransform* t : map) {
        if (handled == 3)
            break;
        if (!validAxis(t))
            continue;
        if (t->isTranslation()) {
            KtPoint local;
            p.transformVectorTransposed(local, translation);
            values[t->axis] = t->axis == XAxis ? local.x : t->axis == YAxis ? local.y : local.z;
            // Locked translations count towards the three as well.
            ++handled;
        } else if (isBound(t)) {
            rotateAbout(p, t->axis, modified[t->axis]);
        }
    }
    KaSetBodyTranslations(frame, wrapper, values);
    if (!options.verify)
        return true;

    bool ok = true;
    KtPoint set;
    // Read back from the frame instead of reusing the computed angles, because locked or combined
    // transforms may not have taken them.
    KaGetBodyRotationAngles(set, frame, &map);
    float a2[3] = {set.x, set.y, set.z};
    KtMatrix3 m, mt, e;
    m.setFromEuler(a2, order);
    mt.setTranspose(m);
    // The product is the identity when the wanted rotation was reached; otherwise the length of
    // its rotation vector is the error angle in radians.
    e.setProduct(rotation, mt);
    KtPoint v;
    e.getRotationVector(v);
    float rotationError = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (rotationError > options.rotationTolerance) {
        KtPushError(
            KtStr(("Desired angles = " + triple(angles) + "\nModified angles = " + triple(modified) + "\n").c_str()));
        std::ostringstream s;
        s << "Rotation would be off by " << rotationError << " radians.\n";
        KtPushError(KtStr(s.str().c_str()));
        // Noted without returning, so that a translation error is reported too.
        ok = false;
    }
    float t2[3];
    KaGetBodyTranslations(frame, &map, t2);
    // Compared with the per-axis values solved above, not with the translation passed in, which is
    // in different axes.
    float dx = t2[0] - values[0], dy = t2[1] - values[1], dz = t2[2] - values[2];
    float translationError = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (translationError > options.translationTolerance) {
        std::ostringstream s;
        s << "Translation would be off by " << translationError << " inches.";
        KtPushError(KtStr(s.str().c_str()));
        KtPushError(KtStr(("Desired translation: " + triple(values) + "\nActual translation: " + triple(t2)).c_str()));
        return false;
    }
    return ok;
}

bool KaSolveBodyPose(const KtCoordSystem& desired, KaFrame& frame, KaWritableBodyMapWrapper wrapper,
    const KaFrame* reference, KaSolveOptions options)
{
    KtMatrix3 r;
    desired.getRotation(r);
    return KaSolveBodyDofs(r, desired.translation(), frame, wrapper, reference, options);
}

// Applies a rotation and offset to the reference pose and solves the result into frame. In mode 1
// the new rotation multiplies on the right and the offset is added as it is; in other modes it
// multiplies on the left and the offset is first turned by the reference rotation.
bool KaChangeBodyCoordSystem(KaFrame& frame, KaWritableBodyMapWrapper wrapper, const KtMatrix3& r, const KtPoint& t,
    const KaFrame& reference, int mode)
{
    KtMatrix3 rref;
    KtPoint tref;
    KaGetBodyLocalRotationAndTranslation(rref, tref, reference, wrapper.bodyMap);
    KtMatrix3 rotation;
    KtPoint translation;
    if (mode == 1) {
        rotation.setProduct(rref, r);
        translation = tref + t;
    } else {
        rotation.setProduct(r, rref);
        KtPoint moved;
        rref.transformVector(moved, t);
        translation = tref + moved;
    }
    return KaSolveBodyDofs(rotation, translation, frame, wrapper, nullptr, kKaPlainSolveOptions);
}

bool KaCopyBodyPose(KaFrame& dest, KaWritableBodyMapWrapper wrapper, const KaFrame& a, const KaFrame& b, int mode)
{
    if (!wrapper.bodyMap)
        return false;
    KtMatrix3 r;
    KtPoint t;
    KaGetBodyPoseDelta(r, t, wrapper.bodyMap, a, b, mode);
    if (allRotationsBound(*wrapper.bodyMap))
        return KaSolveBodyDofs(r, t, dest, wrapper, nullptr, kKaPlainSolveOptions);
    // Must come before the angles are set, because solving with an identity rotation also writes
    // zero angles.
    KaSolveBodyDofs(KtMatrix3(1.0f), t, dest, wrapper, nullptr, kKaPlainSolveOptions);
    KtPoint pa, pb;
    KaGetBodyRotationAngles(pa, a, wrapper.bodyMap);
    KaGetBodyRotationAngles(pb, b, wrapper.bodyMap);
    float angles[3] = {pa.x - pb.x, pa.y - pb.y, pa.z - pb.z};
    KaSetBodyRotationAngles(dest, wrapper, angles);
    return false;
}

// The counterpart of KaCopyBodyPose: adds a stored difference to the base pose. If a rotation is
// locked, just the translation goes through the solver, the angles of base and delta are then
// summed, and the result is false.
bool KaApplyBodyPoseDelta(
    KaFrame& dest, KaWritableBodyMapWrapper wrapper, const KaFrame& delta, const KaFrame& base, int mode)
{
    if (!wrapper.bodyMap)
        return false;
    KtMatrix3 r;
    KtPoint t;
    KaGetBodyLocalRotationAndTranslation(r, t, delta, wrapper.bodyMap);
    bool all = allRotationsBound(*wrapper.bodyMap);
    // Drops the delta's rotation so that the solver sees the base rotation alone; the summed
    // angles replace what it writes.
    if (!all)
        r.setDiagonal(1.0f);
    bool result = KaChangeBodyCoordSystem(dest, wrapper, r, t, base, mode);
    if (all)
        return result;
    KtPoint pb, pd;
    KaGetBodyRotationAngles(pb, base, wrapper.bodyMap);
    KaGetBodyRotationAngles(pd, delta, wrapper.bodyMap);
    float angles[3] = {pb.x + pd.x, pb.y + pd.y, pb.z + pd.z};
    KaSetBodyRotationAngles(dest, wrapper, angles);
    return false;
}

void KaApplyBodyPoseDeltaRecursive(KaFrame& dest, const KaGenericBody& body, KaLockableMapping& mapping,
    const KaFrame& delta, const KaFrame& base, int mode, bool descendants)
{
    // A body without a map is left alone, but its children are still visited. Individual results
    // are ignored.
    if (KaUnlockedBodyMap* map = mapping.bodyMap(body.id()))
        KaApplyBodyPoseDelta(dest, KaWritableBodyMapWrapper {map, &mapping.locks}, delta, base, mode);
    if (!descendants)
        return;
    for (int i = 0; i < body.numChildren(); ++i)
        if (const KaGenericBody* child = body.child(i))
            KaApplyBodyPoseDeltaRecursive(dest, *child, mapping, delta, base, mode, true);
}

// Rewrites the body's DOFs in the frames between the keys: with keys 10 and 20, existing frames 11
// to 19 are solved and the keys stay as they are.
void KaFillKeyFramesCatmullRom(KaMotion& motion, const KtArray<int>& keyIds, KaWritableBodyMapWrapper wrapper)
{
    int n = keyIds.count();
    if (n == 0 || !wrapper.bodyMap)
        return;
    KtDArray<float> knots;
    KtArray<KtCoordSystem> keys(n);
    for (int j = 0; j < n; ++j) {
        const KaFrame* key = motion.findFrame(keyIds[j]);
        // Every key needs a frame, and ids must strictly rise or the spline would divide by a zero
        // interval. The check ends before any frame is written, so bad input changes nothing.
        if (!key || (j > 0 && keyIds[j] <= keyIds[j - 1]))
            return;
        knots.append(float(keyIds[j]));
        KaGetBodyLocalCoordSystem(keys[j], *key, wrapper.bodyMap);
    }
    KtCatmullRomSpline<KtCoordSystem> spline(knots, &keys);

    // Over the ids that have frames, each id once: ids without a frame are
    // skipped anyway.
    const KaFrame* previous = nullptr;
    int nextKey = 0;
    for (int i = motion.frameIndex(keyIds[0]); i < motion.frameCount(); ++i) {
        KaFrame* frame = motion.frame(i);
        int id = frame->id;
        if (id > keyIds[n - 1])
            break;
        if (previous && previous->id == id)
            continue;
        // Moves past keys below this id, so one comparison tells whether the frame is a key.
        while (nextKey < n && keyIds[nextKey] < id)
            ++nextKey;
        if (nextKey < n && keyIds[nextKey] == id) {
            ++nextKey;
        } else {
            KtCoordSystem value;
            spline.evaluate(value, float(id));
            // The preceding frame serves as the angle reference, so the Euler angles run on
            // smoothly from key to key.
            KaSolveBodyPose(value, *frame, wrapper, previous, kKaPlainSolveOptions);
        }
        // Key frames are remembered as well, giving the next solved frame its starting angles.
        previous = frame;
    }
}

// Up to three knots are handled directly; with more, x is placed in a window of four. Six knots
// have windows starting at 0, 1 and 2: the first serves x up to t[2], the last x from t[3], the
// middle one the span between.
void KtCatmullRomSpline<KtCoordSystem>::evaluate(KtCoordSystem& out, float x)
{
    const KtArray<float>& t = mKnots;
    const KtArray<KtCoordSystem>& k = *mKeys;
    int n = t.count();
    if (n == 0) {
        out.setDiagonal(1.0f);
    } else if (n == 1) {
        out.copy(k[0]);
    } else if (n == 2) {
        KtInterpCoordSystem(out, k[0], k[1], (x - t[0]) / (t[1] - t[0]));
    } else if (n == 3) {
        KtInterpCoordSystem3(out, k[0], k[1], k[2], t[0], t[1], t[2], x);
    } else if (x <= t[2]) {
        evaluateSegment(out, 0, x);
    } else if (x >= t[n - 3]) {
        evaluateSegment(out, n - 4, x);
    } else {
        int first = 0;
        for (int j = 3; j <= n - 3; ++j)
            if (t[j - 1] <= x && x <= t[j])
                first = j - 2;
        evaluateSegment(out, first, x);
    }
}

// Needs four knots from first on. Outside the middle span, which happens at the ends of the
// spline, a single curve through the three nearest keys is used.
void KtCatmullRomSpline<KtCoordSystem>::evaluateSegment(KtCoordSystem& out, int first, float x)
{
    const float* t = mKnots.items() + first;
    const KtCoordSystem* k = mKeys->items() + first;
    if (x < t[1]) {
        KtInterpCoordSystem3(out, k[0], k[1], k[2], t[0], t[1], t[2], x);
    } else if (x > t[2]) {
        KtInterpCoordSystem3(out, k[1], k[2], k[3], t[1], t[2], t[3], x);
    } else {
        KtCoordSystem p, q;
        KtInterpCoordSystem3(p, k[0], k[1], k[2], t[0], t[1], t[2], x);
        KtInterpCoordSystem3(q, k[1], k[2], k[3], t[1], t[2], t[3], x);
        intermediate(p);
        intermediate(q);
        // The weight runs from 0 at t[1] to 1 at t[2], fading from the curve through the first
        // three keys to the one through the last three. With knots 0, 10, 20, 30 and x = 15 it is
        // 0.5.
        KtInterpCoordSystem(out, p, q, (x - t[1]) / (t[2] - t[1]));
    }
}
