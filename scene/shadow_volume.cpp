/*
 * Walks the animation tree with the GL matrix stack kept in step, so that each shadow mesh is
 * visited under its body's drawing matrix. prepareLight sets eyeLight and walks once to update the
 * meshes; drawVolumes makes the same walk with eyeLight null, which makes walkBody draw instead.
 * prepareLight must come first for each light, since drawing uses what its update left in the
 * meshes.
 */
#include "scene/shadow_volume.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_light.h"
#include "bodydraw/drawable_model.h"
#include "graphics/gl_wrapper.h"
#include "scene/scene.h"

void KagShadowPass::prepareLight(const KagLight& light)
{
    KagShadowLight eye;
    if (const auto* pos = static_cast<const KaLightPosAttr*>(light.findPositionAttr()))
        eye = {pos->x, pos->y, pos->z, pos->w};
    // The position of such a light is in scene space, so the scene transform and the current
    // modelview bring it to eye space.
    if (!light.fixedToCamera) {
        KtCoordSystem modelview, m;
        KgGetModelviewMatrix(modelview.m);
        KtMultiplyCoordSystems(m, scene->transform, modelview);
        float in[4] = {eye.x, eye.y, eye.z, eye.w}, out[4];
        m.transformHomogen(out, in);
        eye = {out[0], out[1], out[2], out[3]};
    }
    eyeLight = &eye;
    showVolume = light.showsShadowVolumes;
    lightDiffuse = static_cast<const Ka_LightRGBAttr*>(light.findDiffuseAttr());
    walkAnim(scene);
    // eye is a local, so the pointer must not outlive this call; null also switches walkBody to
    // drawing.
    eyeLight = nullptr;
}

void KagShadowPass::drawVolumes() { walkAnim(scene); }

void KagShadowPass::walkAnim(KagAnim* anim)
{
    // A child hung on a body is walked amid its parent's bodies: the
    // parent's setting must hold again for the bodies after it.
    const bool parentSkipsLitFaces = skipLitFaces;
    skipLitFaces = anim->drawAttributes.backFaceCulling;
    uint16_t token = KgPushMatrix();
    KgMultMatrix(anim->transform.m);
    if (anim->model() && !anim->hidden)
        if (KagBody* root = anim->model()->getBody(0))
            walkBody(anim, root);
    // Children hung on a body are walked under that body's matrix, as they
    // are drawn.
    for (KagAnim* child : anim->children)
        if (!child->parentBody)
            walkAnim(child);
    KgPopMatrix(token);
    skipLitFaces = parentSkipsLitFaces;
}

void KagShadowPass::walkBody(KagAnim* anim, KagBody* body)
{
    uint16_t token = KgPushMatrix();
    KgMultMatrix(body->drawMatrix.m);
    if (const KaFrame* frame = anim->currentMotionFrame(false)) {
        KtCoordSystem pose;
        if (anim->bodyMotionMatrix(pose, body, frame))
            KgMultMatrix(pose.m);
    }
    KgScale(body->scaleFactor, body->scaleFactor, body->scaleFactor);
    // The cast gives null when there is no mesh or one of another class. Such a body is skipped,
    // but its children are still walked.
    auto* mesh = dynamic_cast<KagSceneShadowMesh*>(body->shadowMesh);
    if (mesh && anim->bodyCastsShadows(body->id())) {
        if (eyeLight)
            mesh->update(*this);
        else
            mesh->draw(*this);
    }
    if (KagAnimBodyData_t* record = anim->bodyRecord(body->id()))
        for (KagAnim* child : KtListRange<KagAnim*>(record->childAnims))
            walkAnim(child);
    for (int i = 0; i < body->children.count(); ++i)
        walkBody(anim, body->children[i]);
    KgPopMatrix(token);
}
