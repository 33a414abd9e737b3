/*
 * Copies, frees and poses a loaded animation record. Copying shares the model, mapping, motion and
 * scalings pointers and duplicates the child records, while releaseAll() deletes the shared
 * objects through the whole child tree. The placement comes from the record's own fields; body
 * poses, frame ids and the frame rate come through the shared pointers, which may be null.
 */
#include "motion/loaded_anim.h"

#include "model/model.h"
#include "motion/body_scaling.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"

KaLoadedAnim::KaLoadedAnim(const KaLoadedAnim& other)
    : attachBody(other.attachBody)
    , model(other.model)
    , mapping(other.mapping)
    , motion(other.motion)
    , scalings(other.scalings)
    , translation(other.translation)
    , rotation(other.rotation)
    , scale(other.scale)
    , frameRate(other.frameRate)
    , name(other.name)
{
    copyChildren(other);
}

KaLoadedAnim& KaLoadedAnim::operator=(const KaLoadedAnim& other)
{
    if (this == &other)
        return *this;
    attachBody = other.attachBody;
    model = other.model;
    mapping = other.mapping;
    motion = other.motion;
    scalings = other.scalings;
    translation = other.translation;
    rotation = other.rotation;
    scale = other.scale;
    frameRate = other.frameRate;
    name = other.name;
    children.clear();
    copyChildren(other);
    return *this;
}

KaLoadedAnim::~KaLoadedAnim()
{
    children.clear();
    mMarker = 0;
}

void KaLoadedAnim::copyChildren(const KaLoadedAnim& other)
{
    for (const KaLoadedAnim& child : KtListRange<KaLoadedAnim>(other.children))
        children.append(child);
}

// Copies hold the same four pointers, so call this on one copy only; the others are left dangling.
void KaLoadedAnim::releaseAll()
{
    for (KaLoadedAnim& child : KtListRange<KaLoadedAnim>(children))
        child.releaseAll();
    children.clear();
    if (scalings)
        scalings->clear();
    delete scalings;
    scalings = nullptr;
    delete motion;
    motion = nullptr;
    // Detached before it is deleted, so the record never points at a freed mapping.
    KaLockableMapping* m = mapping;
    setMapping(nullptr);
    delete m;
    delete model;
    model = nullptr;
}

void KaLoadedAnim::placementCoordSystem(KtCoordSystem& out) const
{
    // Each later call acts ahead of the earlier ones, so the steps stand in reverse of the order a
    // point meets them.
    out.setDiagonal(1.0f);
    out.setTranslation(translation);
    out.rotateZ(rotation.z);
    out.rotateY(rotation.y);
    out.rotateX(rotation.x);
    out.scaleRows(scale.x, scale.y, scale.z);
}

void KaLoadedAnim::bodyGlobalCoordSystem(KtCoordSystem& out, int bodyIndex, int frameId) const
{
    const KaBody* body = model ? model->body(bodyIndex) : nullptr;
    // Set first, because the paths without a body or frame return it as it is.
    out.setDiagonal(1.0f);
    if (mapping && motion) {
        int index;
        const KaFrame* frame = motion->searchFrame(frameId, index);
        if (frame && body)
            KaComputeScaledGlobalCoordSystem(out, *frame, *mapping, *body);
        return;
    }
    if (body)
        KaComputeRestGlobalCoordSystem(out, *body);
}

int KaLoadedAnim::nextFrameId(int id) const
{
    if (!motion || motion->frameCount() == 0)
        return -1;
    return motion->nextFrameId(id, 1);
}

void KaLoadedAnim::updateFrameRate()
{
    if (!motion) {
        frameRate = -1.0f;
        return;
    }
    // A motion that cannot tell its rate leaves the previous frameRate in place.
    float rate;
    if (motion->getFrameRate(rate))
        frameRate = rate;
}
