#pragma once

// A body's local motion transform in a frame, from its body map.

#include "motion/transform_wrapper.h"
#include "toolkit/coord_system.h"
#include "toolkit/point.h"

class KaFrame;
class KaGenericBody;
class KaLockableMapping;

// Identity, then the body map's transforms applied with the frame.
void KagBodyMapMatrix(KtCoordSystem& out, const KaFrame* frame, const KaWritableBodyMapWrapper& wrapper);
// Identity without frame or without a body map for the body's id.
void KagBodyMotionTransform(
    KtCoordSystem& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body);
// Multiplies the GL modelview by KagBodyMapMatrix.
void KagMultiplyBodyMapMatrix(const KaFrame* frame, const KaWritableBodyMapWrapper& wrapper);
void KagBodyRotationAngles(KtPoint& out, const KaFrame* frame, const KaWritableBodyMapWrapper& wrapper);
float KagVectorLength(const KtPoint& v);
