/*
 * Places the camera against the body it follows. KagPlaceCamera gets the camera matrix from
 * KagCameraMatrix, which multiplies the camera's pose by the masked body matrix of
 * KagFollowMatrix, and passes it to KagApplyCamera, which sets the root's transform. The other two
 * placing functions wrap this one and differ in how they treat the target point and the lens.
 */
#include "scene/camera.h"

#include "bodydraw/drawable_body.h"
#include "graphics/gl_config.h"
#include "motion/frame.h"
#include "scene/anim.h"
#include "scene/anim_matrices.h"
#include "toolkit/matrix3.h"
#include "toolkit/rotation.h"

namespace {

// y, then x, then z.
const int kFollowAxes[3] = {2, 1, 3};

} // namespace

void KagPlaceCamera(KagAnim& root, KagCamera& camera, const KtPoint& point, KgGLConfig& config, const KagDofMask& mask,
    KtPoint& followedPoint)
{
    if (camera.anim) {
        KtCoordSystem m;
        KagCameraMatrix(m, followedPoint, root, camera, point, mask);
        KagApplyCamera(root, m, config, camera);
    } else {
        // The root's transform and followedPoint stay untouched here, so a caller that reads the
        // point must initialise it.
        camera.applyFieldOfView(config);
        camera.applyAspectRatio(config);
    }
}

void KagPlaceViewCamera(
    KagAnim& root, KagCamera& camera, const KtPoint& point, KgGLConfig& config, const KagDofMask& mask, KtPoint& target)
{
    KtPoint followed(0, 0, 0);
    KagPlaceCamera(root, camera, point, config, mask, followed);
    if (camera.anim)
        target = followed;
}

void KagPlaceCameraWithLens(
    KagAnim& root, KagCamera& camera, const KtPoint& point, KgGLConfig& config, const KagDofMask& mask, KtPoint& target)
{
    // The lens must be current before placing, since the viewing angle is taken from it.
    camera.updateLensFromFrame();
    KagPlaceViewCamera(root, camera, point, config, mask, target);
}

void KagFollowMatrix(KtCoordSystem& out, KagAnim* anim, KagBody* body, KagAnim& root, const KagDofMask& mask)
{
    out.setDiagonal(1.0f);
    if (!anim || !body)
        return;
    KtCoordSystem b;
    // Without a motion or a current frame, the body's rest matrix stands in.
    KaFrame* frame = anim->motion() ? anim->currentMotionFrame(false) : nullptr;
    if (frame)
        KagBodyToRootMatrix(b, frame, anim->mapping(), body);
    else
        KagBodyRestGlobalMatrix(b, body);
    KtCoordSystem a;
    KagGetAnimMatrixRelativeTo(&root, a, anim);
    KtMultiplyCoordSystems(b, b, a);

    KtMatrix3 rotation;
    // The rotation is split into angles so that single ones can be zeroed; splitting and
    // rebuilding must use the same axis sequence.
    b.getRotation(rotation);
    float angles[3] = {0, 0, 0};
    KtRotationToEuler(angles, kFollowAxes, rotation);
    KtPoint t = b.translation();
    if (!mask.tx)
        t.x = 0;
    if (!mask.ty)
        t.y = 0;
    if (!mask.tz)
        t.z = 0;
    if (!mask.rx)
        angles[0] = 0;
    if (!mask.ry)
        angles[1] = 0;
    if (!mask.rz)
        angles[2] = 0;
    rotation.setFromEuler(angles, kFollowAxes);
    b.setRotation(rotation);
    b.setTranslation(t);
    out = b;
}

void KagCameraMatrix(KtCoordSystem& out, KtPoint& followedPoint, KagAnim& root, const KagCamera& camera,
    const KtPoint& point, const KagDofMask& mask)
{
    KtCoordSystem follow;
    KagFollowMatrix(follow, camera.anim, camera.body, root, mask);
    KtMultiplyCoordSystems(out, camera.pose, follow);
    follow.transformPoint(followedPoint, point);
}
