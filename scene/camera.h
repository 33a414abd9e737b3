#pragma once

#include "motion/transform_wrapper.h"
#include "toolkit/coord_system.h"
#include "toolkit/film_back.h"
#include "toolkit/lens.h"
#include "toolkit/str.h"

class KaFrame;
class KaLockableMapping;
class KaMapping;
class KagAnim;
class KagBody;
class KagModel;
class KgGLConfig;

// Which translations and rotations of the followed body the camera follows.
struct KagDofMask {
    bool tx = true, ty = true, tz = true;
    bool rx = true, ry = true, rz = true;
};

// The bodies of one camera rig, children of the pose body.
struct KagCameraRigBodies {
    KagBody* pose = nullptr;
    KagBody* filmBack = nullptr;
    KagBody* focalLength = nullptr;
    KagBody* imageOffset = nullptr;
    KagBody* imageScale = nullptr;
};

struct KagImageTransform {
    float scaleX = 1.0f, scaleY = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
};

// Handles into a camera mapping: 0 film back width, 1 film back height,
// 2 focal length, 3 and 4 image offset x and y, 5 and 6 image scale x and y.
struct KagCameraRigHandles {
    enum { kCount = 7 };
    bool has(int i) const { return handle[i].transform != nullptr; }
    // Empties every handle; the validity tags stay.
    void clear();
    // Takes the transform and locks of `from`; the validity tag stays.
    void set(int i, const KaTransformWrapper& from);
    float value(int i, const KaFrame& frame) const;

    KaTransformWrapper handle[kCount] = {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr},
        {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}};
};

// The camera of a scene: film back and lens give the field of view; pose is
// relative to the followed body, or to the world when it follows nothing.
// Owns nothing it points at.
class KagCamera {
public:
    KagCamera() = default;
    KagCamera(const KagCamera&) = default;
    KagCamera& operator=(const KagCamera&) = default;
    ~KagCamera();

    // Viewing angle from lens and film back width, unless ortho or the
    // angle is not positive.
    void applyFieldOfView(KgGLConfig& config) const;
    // Viewing aspect from the film back, when its aspect is positive.
    void applyAspectRatio(KgGLConfig& config) const;

    // Follows the body of the animation (null, null: nothing) and takes the
    // rig handles when the body is a camera pose body.
    void attachTo(KagAnim* anim, KagBody* body);
    void lookUpRigHandles();
    // The lens and film back from the followed animation's current frame.
    void updateLensFromFrame();
    void updateLensAndImageFromFrame(KagImageTransform& out);
    bool updateLensFromCurrentFrame();
    // At a frame number of the ancestor, or of the followed animation.
    bool updateLensAtFrame(KagAnim& ancestor, int frame);
    bool updateLensAtFrame(int frame);

    // True when width, height or focal length changed (NaN counts as a change).
    bool lensFromFrame(const KaFrame& frame);
    bool writeLensToFrame(KaFrame& frame) const;

    KtFilmBack filmBack;
    KtLens lens;
    KagAnim* anim = nullptr;
    KagBody* body = nullptr;
    KagCameraRigHandles rigHandles;
    KtCoordSystem pose;
    bool animated = false;
};

// Placing the camera sets the root animation's transform to the inverse of
// the camera matrix and the configuration's viewing angle and aspect.
void KagApplyCamera(KagAnim& root, const KtCoordSystem& cameraMatrix, KgGLConfig& config, const KagCamera& camera);
void KagApplyCameraWithLens(KagAnim& root, const KtCoordSystem& cameraMatrix, KgGLConfig& config, KagCamera& camera);
// Each frame: a camera that follows a body is placed anew; one that follows
// nothing only updates the view angle and aspect.
void KagPlaceCamera(KagAnim& root, KagCamera& camera, const KtPoint& point, KgGLConfig& config, const KagDofMask& mask,
    KtPoint& followedPoint);
void KagPlaceViewCamera(KagAnim& root, KagCamera& camera, const KtPoint& point, KgGLConfig& config,
    const KagDofMask& mask, KtPoint& target);
void KagPlaceCameraWithLens(KagAnim& root, KagCamera& camera, const KtPoint& point, KgGLConfig& config,
    const KagDofMask& mask, KtPoint& target);
// The body's matrix in the root's space with the unmasked translations and
// rotations (angles for the axis sequence y, x, z); the identity without
// animation.
void KagFollowMatrix(KtCoordSystem& out, KagAnim* anim, KagBody* body, KagAnim& root, const KagDofMask& mask);
// pose · follow matrix, and the point carried by the follow matrix.
void KagCameraMatrix(KtCoordSystem& out, KtPoint& followedPoint, KagAnim& root, const KagCamera& camera,
    const KtPoint& point, const KagDofMask& mask);

// Rig values of a frame. A film back height that is not positive leaves the
// aspect at 0 (unknown), so that the configured angle and aspect stay.
bool KagFilmBackFromFrame(KtFilmBack& filmBack, const KagCameraRigHandles& handles, const KaFrame& frame);
bool KagLensFocalFromFrame(KtLens& lens, const KagCameraRigHandles& handles, const KaFrame& frame);
bool KagImageTransformFromFrame(KagImageTransform& out, const KagCameraRigHandles& handles, const KaFrame& frame);
bool KagFilmBackToFrame(KaFrame& frame, const KagCameraRigHandles& handles, const KtFilmBack& filmBack);
bool KagLensFocalToFrame(KaFrame& frame, const KagCameraRigHandles& handles, const KtLens& lens);
void KagImageTransformToFrame(KaFrame& frame, const KagCameraRigHandles& handles, const KagImageTransform& in);

KagBody* KagFindChildBody(KagBody& parent, const KtStr& name);
// The rig bodies named like the pose body with "CameraPose" replaced.
bool KagFindCameraRig(KagBody& pose, bool withImages, KagCameraRigBodies& out);
bool KagIsCameraPoseBody(KagBody& body);
KaWritableBodyMapWrapper KagRigBodyMap(KaLockableMapping& mapping, KagBody& body);
KaTransformWrapper KagMakeRigHandle(const KaWritableBodyMapWrapper& bodyMap, int dof);
void KagGetCameraRigHandles(KagCameraRigHandles& handles, KagBody& pose, KaLockableMapping& mapping);

bool KagIsCameraMapping(const KaMapping* mapping);
bool KagIsStandardCameraMapping(const KaLockableMapping& mapping);
bool KagCameraRigAvailable();

// The camera bodies 1 "CameraPose" .. 3 "CameraFocalLength" (and with
// images 4 "CameraImageOffset" and 5 "CameraImageScale") in their places.
bool KagIsCameraModel(const KagModel* model, bool withImages);
bool KagIsCameraModelWithImages(const KagModel* model);

// The drawable camera model with its "camera" material in the default
// colour; an error of the build stays pending.
void KagBuildCameraModel(KagModel& model);
void KagBuildCameraModelAndMapping(KagModel& model, KaMapping& mapping, int rotationOrder);
// Packed red 4, green 255, blue 0.
int KagDefaultCameraColour();
// The flat colour of the model's first "camera" material; -1 when the model
// has none or it has no flat colour.
void KagSetCameraColour(KagModel& model, int packedColour);
int KagCameraColour(const KagModel& model);
