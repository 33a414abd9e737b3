#pragma once

#include "toolkit/coord_system.h"
#include "toolkit/linked_list.h"
#include "toolkit/point.h"
#include "toolkit/str.h"

#include <cstdint>

class KaBody;
class KaBodyScalingSet;
class KaLockableMapping;
class KaModel;
class KaMotion;
class KtInterpCurve;
class KaLoadedAnim;

// Called before each in-between frame is made, with the frame's id; false
// stops the operation.
using KaInBetweenCallback = bool (*)(KaLoadedAnim* anim, KaMotion* destination, void* data, int frameId);

// One loaded animation: the objects read for it, its placement and the
// records of its sub-animations. The record does not own model, mapping,
// motion and scalings: whoever loaded it takes them over, or frees them
// with releaseAll(). Copies share those four and copy the children.
class KaLoadedAnim {
public:
    KaLoadedAnim() = default;
    KaLoadedAnim(const KaLoadedAnim& other);
    KaLoadedAnim& operator=(const KaLoadedAnim& other);
    ~KaLoadedAnim();

    bool isValid() const { return mMarker == kMarker; }
    void setMapping(KaLockableMapping* m) { mapping = m; }
    // Releases the children first, then deletes scalings, motion, mapping
    // and model of this record and sets them to null.
    void releaseAll();

    // S·Rx·Ry·Rz·T: scaled, turned about X, then Y, then Z, then moved.
    void placementCoordSystem(KtCoordSystem& out) const;
    // Body number bodyIndex of the model at a frame of the own motion; the
    // identity for a frame the motion lacks, the rest pose without mapping
    // or motion.
    void bodyGlobalCoordSystem(KtCoordSystem& out, int bodyIndex, int frameId) const;
    int nextFrameId(int id) const;
    void updateFrameRate();

    // ---- In-betweening (frame_blend.cpp) ----
    // Copies the motion into destination with the span keyA..keyB replaced
    // by interpolated frames: stretched to length frames, or resampled to
    // count frames; the frames after the span follow with their gaps kept.
    // False when the callback stopped it, or without motion or mapping.
    bool stretchSpan(int keyA, int keyB, KaMotion& destination, const KtInterpCurve* curve,
        KaInBetweenCallback callback, float length, void* data);
    bool resampleSpan(int keyA, int keyB, int count, KaMotion& destination, const KtInterpCurve* curve,
        KaInBetweenCallback callback, void* data);
    // ---- End of in-betweening ----

    KaBody* attachBody = nullptr;
    KaModel* model = nullptr;
    KaLockableMapping* mapping = nullptr;
    KaMotion* motion = nullptr;
    KaBodyScalingSet* scalings = nullptr;
    KtPoint translation;
    KtPoint rotation;
    KtPoint scale {1.0f, 1.0f, 1.0f};
    float frameRate = -1.0f;
    KtStr name;
    KtList<KaLoadedAnim> children;

private:
    void copyChildren(const KaLoadedAnim& other);

    static constexpr uint64_t kMarker = 11048500;
    uint64_t mMarker = kMarker;
};
