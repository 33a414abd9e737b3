/*
 * Carries camera settings between the frames of a rig of named bodies and the film back, lens and
 * image transform. KagFindCameraRig recognises the rig by name, KagGetCameraRigHandles turns its
 * mapped degrees of freedom into handles, and the FromFrame and ToFrame functions read and write
 * frames through them. The slots are fixed: 0 and 1 hold film width and height, 2 focal length, 3
 * and 4 image offset, 5 and 6 image scale. Handles must therefore be filled before frames have any
 * effect on a camera. The remaining functions build, recognise and colour the camera model.
 */
#include "scene/camera.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_model.h"
#include "graphics/gl_config.h"
#include "model/model.h"
#include "motion/camera_map.h"
#include "motion/camera_model.h"
#include "motion/error_mark.h"
#include "motion/mapping.h"

#include <cmath>

namespace {

const float kRadToDeg = 57.295776f;

KagMaterial* cameraMaterial(const KagModel& model)
{
    KtList<KagMaterial*> found;
    model.findMaterials("camera", found);
    for (KagMaterial* m : KtListRange<KagMaterial*>(found))
        return m;
    return nullptr;
}

// A negative parentId accepts any parent.
bool hasBody(const KagModel& model, const char* name, int id, int parentId)
{
    KagBody* b = model.findBody(name);
    return b && b->id() == id && (parentId < 0 || b->parentId() == parentId);
}

// Equal values only; a NaN on either side is a change.
bool same(float a, float b) { return a == b; }

} // namespace

// Shares the pointers of from and leaves the slot's tag as it was.
void KagCameraRigHandles::set(int i, const KaTransformWrapper& from)
{
    handle[i].transform = from.transform;
    handle[i].locks = from.locks;
}

void KagCameraRigHandles::clear()
{
    for (KaTransformWrapper& h : handle) {
        h.transform = nullptr;
        h.locks = nullptr;
    }
}

// Callers ask has(i) first, because the transform is dereferenced untested.
float KagCameraRigHandles::value(int i, const KaFrame& frame) const { return handle[i].transform->getValue(frame); }

KagCamera::~KagCamera()
{
    for (KaTransformWrapper& h : rigHandles.handle)
        h.tag = 0;
}

// The angle follows from film width and focal length, in radians until converted here. An
// orthographic view has no use for it, and an angle that is not positive keeps the configured one.
void KagCamera::applyFieldOfView(KgGLConfig& config) const
{
    if (config.orthoMode)
        return;
    float angle = lens.fieldOfView(filmBack.width());
    if (angle > 0.0f)
        config.viewingAngle = angle * kRadToDeg;
}

// An aspect of 0, which KagFilmBackFromFrame stores for a film without height, keeps the
// configured value.
void KagCamera::applyAspectRatio(KgGLConfig& config) const
{
    if (filmBack.aspect > 0.0f)
        config.viewingAspect = filmBack.aspect;
}

// True means a value changed, not that handles exist. Old values are taken first because the calls
// below overwrite them; missing handles leave them alone.
bool KagCamera::lensFromFrame(const KaFrame& frame)
{
    float width = filmBack.width(), height = filmBack.height(), focal = lens.focalLength;
    KagFilmBackFromFrame(filmBack, rigHandles, frame);
    KagLensFocalFromFrame(lens, rigHandles, frame);
    return !same(width, filmBack.width()) || !same(height, filmBack.height()) || !same(focal, lens.focalLength);
}

// The result tells whether the focal length was written; the film back is written when both its
// handles exist.
bool KagCamera::writeLensToFrame(KaFrame& frame) const
{
    KagFilmBackToFrame(frame, rigHandles, filmBack);
    return KagLensFocalToFrame(frame, rigHandles, lens);
}

// Needs both handles, as neither stored value follows from one side alone. A film of 36 by 24
// gives a diagonal of about 43.27 and an aspect of 1.5.
bool KagFilmBackFromFrame(KtFilmBack& filmBack, const KagCameraRigHandles& handles, const KaFrame& frame)
{
    if (!handles.has(0) || !handles.has(1))
        return false;
    float w = handles.value(0, frame);
    float h = handles.value(1, frame);
    filmBack.diagonal = std::sqrt(w * w + h * h);
    filmBack.aspect = h > 0.0f ? w / h : 0.0f;
    return true;
}

bool KagLensFocalFromFrame(KtLens& lens, const KagCameraRigHandles& handles, const KaFrame& frame)
{
    if (!handles.has(2))
        return false;
    lens.focalLength = handles.value(2, frame);
    return true;
}

// Fills out completely, with unit scale and zero offset where a handle is absent. False means all
// of it is default.
bool KagImageTransformFromFrame(KagImageTransform& out, const KagCameraRigHandles& handles, const KaFrame& frame)
{
    out.scaleX = handles.has(5) ? handles.value(5, frame) : 1.0f;
    out.scaleY = handles.has(6) ? handles.value(6, frame) : 1.0f;
    out.offsetX = handles.has(3) ? handles.value(3, frame) : 0.0f;
    out.offsetY = handles.has(4) ? handles.value(4, frame) : 0.0f;
    return handles.has(3) || handles.has(4) || handles.has(5) || handles.has(6);
}

// Inverts KagFilmBackFromFrame: width is aspect times height, so the diagonal is height times
// sqrt(aspect² + 1). Aspect 1.5 and diagonal 43.27 give a divisor of about 1.803, hence 36 by 24.
bool KagFilmBackToFrame(KaFrame& frame, const KagCameraRigHandles& handles, const KtFilmBack& filmBack)
{
    if (!handles.has(0) || !handles.has(1))
        return false;
    float a = filmBack.aspect, d = filmBack.diagonal;
    float c = std::sqrt(a * a + 1.0f);
    handles.handle[0].setValue(frame, a * d / c);
    handles.handle[1].setValue(frame, d / c);
    return true;
}

bool KagLensFocalToFrame(KaFrame& frame, const KagCameraRigHandles& handles, const KtLens& lens)
{
    if (!handles.has(2))
        return false;
    handles.handle[2].setValue(frame, lens.focalLength);
    return true;
}

void KagImageTransformToFrame(KaFrame& frame, const KagCameraRigHandles& handles, const KagImageTransform& in)
{
    // The three leading zeros only make the index match the slot; the loop starts at 3 and leaves
    // film and lens alone.
    const float values[KagCameraRigHandles::kCount] = {0, 0, 0, in.offsetX, in.offsetY, in.scaleX, in.scaleY};
    for (int i = 3; i < KagCameraRigHandles::kCount; ++i)
        if (handles.has(i))
            handles.handle[i].setValue(frame, values[i]);
}

KagBody* KagFindChildBody(KagBody& parent, const KtStr& name)
{
    for (int i = 0; i < parent.numChildren(); ++i) {
        KagBody* child = parent.child(i);
        if (*child->name() == name)
            return child;
    }
    return nullptr;
}

// Text around "CameraPose" must recur in the other names: "leftCameraPose2" asks for
// "leftCameraFilmBack2". The parts must be direct children of the pose. out is written only on
// success, so a failed try leaves it usable for another.
bool KagFindCameraRig(KagBody& pose, bool withImages, KagCameraRigBodies& out)
{
    const KtStr& name = *pose.name();
    int at = 0;
    if (name.isNull() || !name.find("CameraPose", &at))
        return false;
    KtStr prefix(name.c_str(), at);
    // 10 is the length of "CameraPose".
    KtStr suffix(name.c_str() + at + 10);
    KagCameraRigBodies rig;
    rig.pose = &pose;
    rig.filmBack = KagFindChildBody(pose, prefix + "CameraFilmBack" + suffix);
    rig.focalLength = KagFindChildBody(pose, prefix + "CameraFocalLength" + suffix);
    if (!rig.filmBack || !rig.focalLength)
        return false;
    if (withImages) {
        rig.imageOffset = KagFindChildBody(pose, prefix + "CameraImageOffset" + suffix);
        rig.imageScale = KagFindChildBody(pose, prefix + "CameraImageScale" + suffix);
        if (!rig.imageOffset || !rig.imageScale)
            return false;
    }
    out = rig;
    return true;
}

bool KagIsCameraPoseBody(KagBody& body)
{
    KagCameraRigBodies rig;
    return KagFindCameraRig(body, true, rig) || KagFindCameraRig(body, false, rig);
}

// The wrapper points at the locks inside the mapping, so the mapping must outlive it and the
// handles made from it.
KaWritableBodyMapWrapper KagRigBodyMap(KaLockableMapping& mapping, KagBody& body)
{
    return KaWritableBodyMapWrapper {mapping.bodyMap(body.id()), &mapping.locks};
}

// Gives an empty handle when the body map or degree of freedom is missing, and also for a simple
// transform on system variable 0.
KaTransformWrapper KagMakeRigHandle(const KaWritableBodyMapWrapper& bodyMap, int dof)
{
    KaUnlockedTransform* t = bodyMap.bodyMap ? bodyMap.bodyMap->findDof(dof) : nullptr;
    if (!t || (t->isSimple() && t->sysVar() == 0))
        return KaTransformWrapper(nullptr, nullptr);
    return KaTransformWrapper(t, bodyMap.locks);
}

// Tries the rig with images first and falls back to the plain one. Slots that are not found keep
// their contents: all of them without a rig, 3 to 6 without images. Clear handles before reusing
// them.
void KagGetCameraRigHandles(KagCameraRigHandles& handles, KagBody& pose, KaLockableMapping& mapping)
{
    KagCameraRigBodies rig;
    bool withImages = KagFindCameraRig(pose, true, rig);
    if (!withImages && !KagFindCameraRig(pose, false, rig))
        return;
    KaWritableBodyMapWrapper filmBack = KagRigBodyMap(mapping, *rig.filmBack);
    KaWritableBodyMapWrapper focal = KagRigBodyMap(mapping, *rig.focalLength);
    handles.set(0, KagMakeRigHandle(filmBack, 1));
    handles.set(1, KagMakeRigHandle(filmBack, 2));
    handles.set(2, KagMakeRigHandle(focal, 1));
    if (withImages) {
        KaWritableBodyMapWrapper offset = KagRigBodyMap(mapping, *rig.imageOffset);
        KaWritableBodyMapWrapper scale = KagRigBodyMap(mapping, *rig.imageScale);
        handles.set(3, KagMakeRigHandle(offset, 1));
        handles.set(4, KagMakeRigHandle(offset, 2));
        handles.set(5, KagMakeRigHandle(scale, 1));
        handles.set(6, KagMakeRigHandle(scale, 2));
    }
}

bool KagIsCameraMapping(const KaMapping* mapping) { return KaIsCameraMapping(mapping); }

bool KagIsStandardCameraMapping(const KaLockableMapping& mapping) { return KaIsStandardCameraMapping(&mapping); }

bool KagCameraRigAvailable() { return KaAlwaysTrue(); }

// Packs 4 into the low byte and 255 into the next, which makes 65284.
int KagDefaultCameraColour() { return 4 | (255 << 8); }

// Asks for the plain names with fixed ids, without the prefix or suffix that KagFindCameraRig
// allows. Without images there must be exactly three bodies; with them three or more pass, and the
// image bodies are left to KagIsCameraModelWithImages.
bool KagIsCameraModel(const KagModel* model, bool withImages)
{
    if (!model)
        return false;
    if (withImages ? model->bodyCount <= 2 : model->bodyCount != 3)
        return false;
    if (!hasBody(*model, "CameraPose", 1, 0) || !hasBody(*model, "CameraFilmBack", 2, -1))
        return false;
    KagBody* focal = model->findBody("CameraFocalLength");
    return focal && focal->id() == 3 && focal->parentId() == 1;
}

bool KagIsCameraModelWithImages(const KagModel* model)
{
    return KagIsCameraModel(model, true) && hasBody(*model, "CameraImageOffset", 4, 1)
        && hasBody(*model, "CameraImageScale", 5, 1);
}

void KagBuildCameraModel(KagModel& model)
{
    KaModel bodies;
    KaBuildCameraModel(bodies);
    // Set after the bodies are made, so it notices only errors from building the drawable model;
    // after one, no colour is applied.
    KaErrorMark mark;
    model.build(bodies);
    if (mark.errorSince())
        return;
    if (KagMaterial* m = cameraMaterial(model)) {
        // Cleared before the colour is set, so the clearing cannot undo it.
        m->clearAttributes();
        m->flatColor = KagDefaultCameraColour();
    }
}

// The mapping gets its body maps only if the model was built without an error; otherwise it stays
// untouched.
void KagBuildCameraModelAndMapping(KagModel& model, KaMapping& mapping, int rotationOrder)
{
    KaErrorMark mark;
    KagBuildCameraModel(model);
    if (!mark.errorSince())
        KaAddCameraBodyMaps(mapping, rotationOrder);
}

void KagSetCameraColour(KagModel& model, int packedColour)
{
    if (KagMaterial* m = cameraMaterial(model))
        m->flatColor = packedColour;
}

// -1 stands both for a model without a camera material and for a material without a flat colour.
int KagCameraColour(const KagModel& model)
{
    KagMaterial* m = cameraMaterial(model);
    return m && !m->flatColor.isNull() ? m->flatColor.value() : -1;
}
