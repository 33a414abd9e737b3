#pragma once

#include "toolkit/point.h"

class KaFrame;
class KaLockableMapping;
class KaMapping;
class KaModel;
class KaMotion;

// The camera as a model: body 1 "CameraPose" (position and orientation,
// variables 1 to 6) with the children "CameraFilmBack" (7, 8),
// "CameraFocalLength" (9) and, unless basic, "CameraImageOffset" (10, 11)
// and "CameraImageScale" (12, 13).

// Fills an empty model with the camera bodies, its material and geometry.
void KaFillCameraModel(KaModel& model, bool basic);
void KaBuildCameraModel(KaModel& model);
void KaBuildBasicCameraModel(KaModel& model);
// Strict asks for exactly the camera bodies with their ids; loose only for
// the named bodies in their hierarchy.
bool KaIsCameraModel(const KaModel* model, bool strict, bool basic);

// Adds the camera body maps, body 1 with its rotations in the order of the
// rotation order code (0 xyz .. 5 zyx).
void KaAddCameraBodyMaps(KaMapping& mapping, bool basic, int rotationOrder);
void KaAddCameraBodyMaps(KaMapping& mapping, int rotationOrder);
// The full camera mapping with locks enabled and empty.
void KaMakeCameraMapping(KaLockableMapping& mapping, int rotationOrder);
void KaSetCameraMapping(KaLockableMapping& mapping, int rotationOrder);
// The basic camera mapping of order zyx, made once for the program.
const KaLockableMapping& KaGetStandardCameraMapping();
bool KaIsStandardCameraMapping(const KaLockableMapping* mapping);
bool KaIsStandardCameraMapping(const KaMapping* mapping);
bool KaIsCameraMapping(const KaMapping* mapping);
int KaStandardCameraSysVarCount();
int KaCameraSysVarCount();

bool KaIsStandardCameraMotion(const KaMotion* motion);
bool KaIsCameraMotion(const KaMotion* motion);
// Frames firstId to lastId of the 13 camera variables at their defaults.
void KaMakeCameraMotion(KaMotion& motion, int firstId, int lastId);
// A basic camera motion gets the image offset and scale variables.
void KaExtendToCameraMotion(KaMotion& motion);

// Camera values of a frame through the variables a camera mapping names.
// Values the frame or the mapping lacks are left alone (setters) or read
// as the defaults (getters).
void KaSetCameraPose(KaFrame& frame, const KaMapping& mapping, const KtPoint& translation, const KtPoint& rotation);
void KaSetCameraFilmBack(KaFrame& frame, const KaMapping& mapping, float width, float height);
void KaGetCameraFilmBack(const KaFrame& frame, const KaMapping& mapping, float& width, float& height);
void KaSetCameraFocalLength(KaFrame& frame, const KaMapping& mapping, float focalLength);
void KaGetCameraFocalLength(const KaFrame& frame, const KaMapping& mapping, float& focalLength);
void KaSetCameraImageOffset(KaFrame& frame, const KaMapping& mapping, float x, float y);
void KaGetCameraImageOffset(const KaFrame& frame, const KaMapping& mapping, float& x, float& y);
void KaSetCameraImageScale(KaFrame& frame, const KaMapping& mapping, float x, float y);
void KaGetCameraImageScale(const KaFrame& frame, const KaMapping& mapping, float& x, float& y);
