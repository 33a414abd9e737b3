#pragma once

#include "toolkit/interp_curve.h"

class KaMotion;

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
bool KaMakeEaseCurve(KtInterpFloatArrayCurve& curve, int keyA, int keyB, int count, float startSpeed,
                     float endSpeed);
