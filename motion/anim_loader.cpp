/*
 * Turns an animation description into a loaded record: its files are read into a temporary holder,
 * moved to the record once all of them succeed, then placement, child animations and the callback
 * follow. Success is judged by watching the error list around each read, since the readers'
 * results are not otherwise checked. Children are loaded by the same function recursively, so a
 * sub-animation may have its own children. The file-based entry points first read the description
 * and then take the same path, while the creating variants add only ownership of a new record.
 */
#include "motion/anim_loader.h"

#include "model/body.h"
#include "model/model.h"
#include "motion/anim_data.h"
#include "motion/body_scaling.h"
#include "motion/camera_model.h"
#include "motion/error_mark.h"
#include "motion/global_coord_systems.h"
#include "motion/loaded_anim.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <memory>

namespace {

const char* const kCameraName = "[camera]";

// What one call builds; freed unless handed to the record.
struct Loaded {
    std::unique_ptr<KaModel> model;
    std::unique_ptr<KaLockableMapping> mapping;
    std::unique_ptr<KaMotion> motion;
    std::unique_ptr<KaBodyScalingSet> scalings;

    // After a successful load the scalings pointer has been released and is null here, so the set
    // now owned by the record is not cleared. Only an abandoned load reaches clear().
    ~Loaded()
    {
        if (scalings)
            scalings->clear();
    }
};

// A null path skips its block and leaves that pointer null, which is no failure. Each block starts
// its own mark, so errors already pending before the call do not make a good file fail.
bool loadOwnFiles(Loaded& out, const KaAnimData& d)
{
    if (!d.modelFile.path.isNull()) {
        KaErrorMark mark;
        out.model = std::make_unique<KaModel>();
        if (d.modelFile.path == kCameraName)
            KaBuildCameraModel(*out.model);
        else
            out.model->readFile(d.modelFile.path.c_str());
        if (mark.errorSince())
            return false;
    }
    if (!d.mappingFile.path.isNull()) {
        KaErrorMark mark;
        out.mapping = std::make_unique<KaLockableMapping>();
        if (d.mappingFile.path == kCameraName)
            KaAddCameraBodyMaps(*out.mapping, KtEulerZYX);
        else
            out.mapping->readFile(d.mappingFile.path, true);
        if (mark.errorSince())
            return false;
    }
    if (!d.motionFile.path.isNull()) {
        KaErrorMark mark;
        out.motion = std::make_unique<KaMotion>();
        out.motion->readFile(d.motionFile.path.c_str());
        if (mark.errorSince())
            return false;
    }
    if (!d.scalingFile.path.isNull()) {
        KaErrorMark mark;
        out.scalings = std::make_unique<KaBodyScalingSet>();
        out.scalings->readFile(d.scalingFile.path.c_str(), true);
        if (mark.errorSince())
            return false;
        // Needs the model block to have run first. Without a model the scalings are still kept for
        // the record, just not applied.
        if (out.model)
            KaApplyScalings(*out.model, *out.scalings);
    }
    // Posing reads the variables a motion lacks as 0; say so, since the
    // animation will not move as its mapping means.
    if (out.motion && out.mapping && out.motion->sysVarCount() < out.mapping->numSysVars) {
        // With 60 variables in the motion and 64 in the mapping this warns, yet the load succeeds;
        // 64 or more in the motion stays silent.
        KtStr text;
        text.format("The motion holds %d system variables, but the mapping uses %d; the missing ones are taken as 0.",
            out.motion->sysVarCount(), out.mapping->numSysVars);
        KtPushWarning(KtStr("Motion '") + d.motionFile.path + "': " + text);
    }
    return true;
}

void loadChild(KaLoadedAnim& parent, const KaAnimData& sub, KaLoadedAnimCallback callback, void* data)
{
    KaLoadedAnim child;
    KaErrorMark mark;
    if (!KaLoadAnimFromAnimData(child, sub, true, callback, data)) {
        // The child's own errors become warnings; the parent goes on.
        mark.warnSince();
        return;
    }
    // Resolved only after the child's own load, so a callback for the child runs before attachBody
    // is set here. When the body can't be found, the child is still appended, with a warning.
    if (!sub.parentBody.isNull()) {
        if (!parent.model) {
            KtPushWarning(
                KtStr("Animation is a child of body ") + sub.parentBody + " but the parent animation has no model.");
        } else if (KaBody* body = parent.model->findBody(sub.parentBody.c_str())) {
            child.attachBody = body;
        } else {
            KtPushWarning(KtStr("Animation is a child of body ") + sub.parentBody
                + " but the parent animation has no body with that name.");
        }
    }
    parent.children.append(child);
}

} // namespace

bool KaLoadAnimFromAnimData(
    KaLoadedAnim& record, const KaAnimData& d, bool recursive, KaLoadedAnimCallback callback, void* data)
{
    Loaded loaded;
    switch (d.type) {
    case KaAnimData::kVantoType:
        if (!loadOwnFiles(loaded, d))
            return false;
        break;
    // Unsupported types leave the holder empty, but placement, children and the callback below are
    // still processed.
    case KaAnimData::kAsfType: KtPushError("ASF type animations are not supported."); break;
    case KaAnimData::kBvhType: KtPushError("BVH type animations are not supported."); break;
    case KaAnimData::kHtrType: KtPushError("HTR type animations are not supported."); break;
    default: break;
    }
    // Ownership moves only past the last early return, so a failed load leaves the record
    // untouched.
    record.model = loaded.model.release();
    record.setMapping(loaded.mapping.release());
    record.motion = loaded.motion.release();
    record.scalings = loaded.scalings.release();
    record.updateFrameRate();

    KtPoint rotation;
    d.getTranslation(record.translation);
    d.getRotation(rotation);
    d.getScale(record.scale);
    const float radiansPerDegree = 0.017453292f;
    // Descriptions give angles in degrees, records hold radians: 90 becomes about 1.5708.
    record.rotation
        = KtPoint(rotation.x * radiansPerDegree, rotation.y * radiansPerDegree, rotation.z * radiansPerDegree);

    // Must follow the model assignment above, because children look up their parent body in
    // record.model.
    if (recursive)
        for (KaAnimData* sub : KtListRange<KaAnimData*>(d.subAnimations))
            loadChild(record, *sub, callback, data);
    if (callback)
        callback(&record, &d, data);
    return true;
}

KaLoadedAnim* KaCreateLoadedAnim(
    const KaAnimData& description, bool recursive, KaLoadedAnimCallback callback, void* data)
{
    auto record = std::make_unique<KaLoadedAnim>();
    if (!KaLoadAnimFromAnimData(*record, description, recursive, callback, data))
        return nullptr;
    return record.release();
}

bool KaLoadAnimFromFile(
    KaLoadedAnim& record, const KtStr& path, bool recursive, KaLoadedAnimCallback callback, void* data)
{
    // Local to this call, so the description pointer a callback receives must not be kept.
    KaAnimData description;
    KaErrorMark mark;
    description.load(path);
    if (mark.errorSince())
        return false;
    if (recursive) {
        description.loadSubAnimations();
        // The same mark covers both reads. An error while reading sub-animation descriptions fails
        // the whole load, whereas a child whose model or motion fails later is merely dropped.
        if (mark.errorSince())
            return false;
    }
    return KaLoadAnimFromAnimData(record, description, recursive, callback, data);
}

KaLoadedAnim* KaCreateLoadedAnimFromFile(const KtStr& path, bool recursive, KaLoadedAnimCallback callback, void* data)
{
    auto record = std::make_unique<KaLoadedAnim>();
    if (!KaLoadAnimFromFile(*record, path, recursive, callback, data))
        return nullptr;
    return record.release();
}

// Returns the id stored in the frame, not its index: frames with ids 10 to 13 give 10 here and 13
// from the function below.
int KaLoadedAnimFirstFrameId(const KaLoadedAnim& anim)
{
    if (!anim.motion || anim.motion->frameCount() == 0)
        return -1;
    return anim.motion->frame(0)->id;
}

int KaLoadedAnimLastFrameId(const KaLoadedAnim& anim)
{
    if (!anim.motion || anim.motion->frameCount() == 0)
        return -1;
    return anim.motion->frame(anim.motion->frameCount() - 1)->id;
}
