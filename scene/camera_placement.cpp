/*
 * Ties the camera to an animated body and turns its matrix into the root's transform. Attaching
 * looks up the rig handles, and the update methods read the lens through them from a motion frame.
 * The applying functions then use that lens, so an update has to come first.
 */
#include "scene/camera.h"

#include "bodydraw/drawable_body.h"
#include "graphics/gl_config.h"
#include "motion/frame.h"
#include "scene/anim.h"

void KagCamera::attachTo(KagAnim* a, KagBody* b)
{
    anim = a;
    body = b;
    lookUpRigHandles();
}

void KagCamera::lookUpRigHandles()
{
    // Clearing first keeps handles of the previous body from surviving when the new one has no
    // camera rig.
    rigHandles.clear();
    if (body && anim && anim->mapping() && KagIsCameraPoseBody(*body))
        KagGetCameraRigHandles(rigHandles, *body, *anim->mapping());
}

void KagCamera::updateLensFromFrame()
{
    if (!anim || !(rigHandles.has(0) || rigHandles.has(1) || rigHandles.has(2)))
        return;
    if (KaFrame* frame = anim->currentMotionFrame(false))
        lensFromFrame(*frame);
}

void KagCamera::updateLensAndImageFromFrame(KagImageTransform& out)
{
    if (!anim || !(rigHandles.has(0) || rigHandles.has(1) || rigHandles.has(2)))
        return;
    if (KaFrame* frame = anim->currentMotionFrame(false)) {
        lensFromFrame(*frame);
        KagImageTransformFromFrame(out, rigHandles, *frame);
    }
}

bool KagCamera::updateLensFromCurrentFrame()
{
    if (!anim || !anim->model() || !anim->motion())
        return false;
    KaFrame* frame = anim->currentMotionFrame(false);
    // False means either that there is no frame or that the lens did not change.
    return frame && lensFromFrame(*frame);
}

bool KagCamera::updateLensAtFrame(KagAnim& ancestor, int frame)
{
    if (!anim || !anim->model() || !anim->mapping() || !anim->motion())
        return false;
    int n = frame;
    // Each node below the ancestor shifts time by its own offset: ancestor frame 100 with offsets
    // 10 and 20 on the way gives frame 70.
    for (const KagAnim* node = anim; node && node != &ancestor; node = node->parent)
        n -= node->frameOffset;
    KaFrame* f = anim->exactFrame(n);
    return f && lensFromFrame(*f);
}

bool KagCamera::updateLensAtFrame(int frame) { return anim && updateLensAtFrame(*anim, frame); }

void KagApplyCamera(KagAnim& root, const KtCoordSystem& cameraMatrix, KgGLConfig& config, const KagCamera& camera)
{
    camera.applyFieldOfView(config);
    camera.applyAspectRatio(config);
    KtCoordSystem m = config.viewingMatrix();
    KtMultiplyCoordSystems(m, m, cameraMatrix);
    KtCoordSystem inverse;
    // A rigid inverse holds only for rotation plus translation, so the camera matrix must carry no
    // scale.
    inverse.setRigidInverse(m);
    root.setTransform(inverse);
}

void KagApplyCameraWithLens(KagAnim& root, const KtCoordSystem& cameraMatrix, KgGLConfig& config, KagCamera& camera)
{
    camera.updateLensFromFrame();
    KagApplyCamera(root, cameraMatrix, config, camera);
}
