#pragma once

#include "motion/loaded_anim.h"
#include "motion/transform_wrapper.h"
#include "toolkit/interp_curve.h"

class KaFrame;
class KaLockableMapping;
class KaMotion;

// The part of the frames one body map drives, a fraction t from a to b: its
// variables linearly, except that three rotations turn along the rotation
// between the two poses; scales and numeric attributes too.
void KaBlendBodyMap(KaFrame& out, const KaFrame& a, const KaFrame& b, KaWritableBodyMapWrapper wrapper, float t);
// out (holding the wanted number of values) becomes the blend of a and b.
// Without mergeTags, tags and master timecode come from the nearer frame;
// with it, the tags of both are merged.
void KaBlendFrames(
    KaFrame& out, const KaFrame& a, const KaFrame& b, const KaLockableMapping& mapping, bool mergeTags, float t);
// The frame at u (through the curve when given) between the frames idA and
// idB. An id between them without a frame stands for the nearest frame.
void KaInterpolateFrame(KaFrame& out, const KaMotion& motion, const KaLockableMapping& mapping, int idA, int idB,
    const KtInterpCurve* curve, float u);

// The span keyA..keyB resampled to count frames spaced by the ease curve of
// the two speeds (frame numbers per output frame).
bool KaInBetweenWithEase(KaLoadedAnim& anim, int keyA, int keyB, int count, KaMotion& destination,
    KaInBetweenCallback callback, float startSpeed, float endSpeed, void* data);
// The same with the count KaCountInBetweenFrames gives.
bool KaInBetweenWithSpeeds(KaLoadedAnim& anim, int keyA, int keyB, KaMotion& destination, KaInBetweenCallback callback,
    void* data, float startSpeed, float endSpeed);

// Appends copies of the source frames from srcId to the end, the first at
// dstId and the gaps between ids kept; both ids end past the last frame
// (srcId -1).
void KaAppendRenumberedFrames(int& srcId, const KaMotion& source, int& dstId, KaMotion& destination);

// Output frame d takes a copy of the source frame nearest d·b/a, where the
// source has one. A ratio that is not a positive number, or one that needs
// ids beyond the frame-id range, is refused with an error.
void KaResampleMotion(KaMotion& destination, const KaMotion& source, float a, float b);

// The frames a span from one frame number to another takes while the speed
// (frame numbers per frame) changes evenly from startSpeed to endSpeed.
// Speeds summing to 0, or a count beyond the frame-id range, give an error
// and 0.
int KaCountInBetweenFrames(int from, int to, float startSpeed, float endSpeed);

// The ease curve over count output frames from keyA to keyB: the fraction of
// the span covered, starting at startSpeed and ending at endSpeed (frame
// numbers per output frame). Equal keys or a count below 2 give an error
// and false.
bool KaMakeEaseCurve(KtInterpFloatArrayCurve& curve, int keyA, int keyB, int count, float startSpeed, float endSpeed);
