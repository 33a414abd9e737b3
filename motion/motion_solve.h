#pragma once

#include "motion/transform_wrapper.h"
#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/point.h"

class KaFrame;
class KaGenericBody;
class KaLockableMapping;
class KaMotion;
class KaUnlockedTransformList;

// How a body's degrees of freedom are solved. With verify, the pose is
// rebuilt and compared with the request; strict is read by motion transfer.
struct KaSolveOptions {
    bool verify;
    bool strict;
    float rotationTolerance; // radians
    float translationTolerance; // inches
};

// What every operation that solves on its own behalf passes.
constexpr KaSolveOptions kKaPlainSolveOptions {false, true, 0.1f, 0.1f};

// The axes (1 X, 2 Y, 3 Z) of the body's rotations in list order, each
// once; axes without a rotation transform follow in the order X, Y, Z, as
// fixed rotations.
void KaGetBodyRotationOrder(int axes[3], const KaUnlockedTransformList& transforms);

// Sets each rotation (or translation) transform to the value of its axis
// (angles indexed by axis), changing only unlocked variables.
void KaSetBodyRotationAngles(KaFrame& frame, KaWritableBodyMapWrapper wrapper, const float angles[3]);
void KaSetBodyRotationAngles(KaFrame& frame, KaWritableBodyMapWrapper wrapper, const KtArray<float>& angles);
void KaSetBodyTranslations(KaFrame& frame, KaWritableBodyMapWrapper wrapper, const float values[3]);

// Writes the frame's values so that the body map reproduces the local
// rotation and translation as closely as its degrees of freedom allow; the
// Euler angles nearest those of the reference frame are chosen. False only
// when verification fails (its errors pushed; the values stay written).
bool KaSolveBodyDofs(const KtMatrix3& rotation, const KtPoint& translation, KaFrame& frame,
    KaWritableBodyMapWrapper wrapper, const KaFrame* reference, KaSolveOptions options);
bool KaSolveBodyPose(const KtCoordSystem& desired, KaFrame& frame, KaWritableBodyMapWrapper wrapper,
    const KaFrame* reference, KaSolveOptions options);

// The body's pose in the reference frame changed by (r, t): mode 1 in the
// parent's axes, any other mode in the body's own axes.
bool KaChangeBodyCoordSystem(KaFrame& frame, KaWritableBodyMapWrapper wrapper, const KtMatrix3& r, const KtPoint& t,
    const KaFrame& reference, int mode);
// dest takes the pose of a relative to b. Without rotations about all three
// axes the angles are copied axis by axis and the result is false.
bool KaCopyBodyPose(KaFrame& dest, KaWritableBodyMapWrapper wrapper, const KaFrame& a, const KaFrame& b, int mode);
// dest becomes base changed by the body's pose in delta; false as above.
bool KaApplyBodyPoseDelta(
    KaFrame& dest, KaWritableBodyMapWrapper wrapper, const KaFrame& delta, const KaFrame& base, int mode);
void KaApplyBodyPoseDeltaRecursive(KaFrame& dest, const KaGenericBody& body, KaLockableMapping& mapping,
    const KaFrame& delta, const KaFrame& base, int mode, bool descendants);

// Solves the frames between ascending key frames of one body onto a
// Catmull-Rom spline of the keys' local coordinate systems. Keys that are
// missing or do not ascend leave the motion alone.
void KaFillKeyFramesCatmullRom(KaMotion& motion, const KtArray<int>& keyIds, KaWritableBodyMapWrapper wrapper);

template <class T> class KtCatmullRomSpline;

// Knots ascending, one key per knot; the keys stay the caller's. Outside
// the middle intervals the spline follows the parabola through the first or
// last three keys.
template <> class KtCatmullRomSpline<KtCoordSystem> {
public:
    KtCatmullRomSpline(const KtArray<float>& knots, const KtArray<KtCoordSystem>* keys)
        : mKnots(knots)
        , mKeys(keys)
    {
    }
    virtual ~KtCatmullRomSpline() = default;

    void evaluate(KtCoordSystem& out, float x);

protected:
    // Sees the two parabolas that a middle interval blends.
    virtual void intermediate(const KtCoordSystem&) { }

private:
    void evaluateSegment(KtCoordSystem& out, int first, float x);

    KtArray<float> mKnots;
    const KtArray<KtCoordSystem>* mKeys;
};
