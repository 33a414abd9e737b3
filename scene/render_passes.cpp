#include "scene/render_passes.h"

#include "graphics/gl_config.h"
#include "graphics/gl_wrapper.h"
#include "scene/shadow_mesh.h"

#include <GL/gl.h>

KtCoordSystem KagInfiniteProjection(float left, float right, float bottom, float top, float near)
{
    KtCoordSystem p(0.0f);
    p.m[0] = 2 * near / (right - left);
    p.m[5] = 2 * near / (top - bottom);
    p.m[8] = (right + left) / (right - left);
    p.m[9] = (top + bottom) / (top - bottom);
    p.m[10] = -0.9998f;
    p.m[11] = -1;
    p.m[14] = -1.9998f * near;
    return p;
}

namespace {
// The depth that points at infinity take, as in the perspective form.
constexpr float kInfiniteDepth = 0.9998f;
// The distant eye's distance behind the near plane, in halves of the box
// depth.
constexpr float kDistantEye = 1000.0f;

// The point of normalised device coordinates (x, y, z) in eye space.
KtPoint eyePoint(const KtCoordSystem& toEye, float x, float y, float z)
{
    float in[4] = {x, y, z, 1}, out[4];
    toEye.transformHomogen(out, in);
    return KtPoint(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}
} // namespace

KtCoordSystem KagShadowProjection(const KgGLConfig& config, KagShadowFrustum& frustum)
{
    if (!config.orthoMode) {
        frustum = {config.frustumLeft, config.frustumRight, config.frustumBottom, config.frustumTop,
            config.frustumClosest, config.frustumFarthest};
        return KagInfiniteProjection(frustum.left, frustum.right, frustum.bottom, frustum.top, frustum.near);
    }
    KtCoordSystem ortho, toEye;
    KgGetProjectionMatrix(ortho.m);
    toEye.setInverse(ortho);
    const KtPoint lo = eyePoint(toEye, -1, -1, -1), hi = eyePoint(toEye, 1, 1, -1), back = eyePoint(toEye, 1, 1, 1);
    frustum = {lo.x, hi.x, lo.y, hi.y, -lo.z, -back.z};
    // In device coordinates: the eye at z = -E looks at the box [-1, 1]³,
    // w grows from 1 at the near plane, and points at infinity beyond the
    // box take the depth kInfiniteDepth.
    const float e = kDistantEye;
    const float a = kInfiniteDepth / (e - 1);
    KtCoordSystem distant(0.0f);
    distant.m[0] = 1;
    distant.m[5] = 1;
    distant.m[10] = a;
    distant.m[14] = a - 1;
    distant.m[11] = 1 / (e - 1);
    distant.m[15] = e / (e - 1);
    KtCoordSystem p;
    KtMultiplyCoordSystems(p, ortho, distant);
    return p;
}

void KagSetVolumePass(int pass, KagShadowVolumeState& state)
{
    struct Pass {
        bool zpass, sides, nearCaps, farCaps;
        GLenum cull, depthFail, depthPass;
    };
    static const Pass passes[kKagVolumePassCount] = {
        {true, true, false, false, GL_BACK, GL_KEEP, GL_INCR},
        {true, true, false, false, GL_FRONT, GL_KEEP, GL_DECR},
        {false, false, true, true, GL_FRONT, GL_INCR, GL_INCR},
        {false, true, false, false, GL_FRONT, GL_INCR, GL_KEEP},
        {false, false, true, false, GL_BACK, GL_DECR, GL_KEEP},
        {false, true, false, false, GL_BACK, GL_DECR, GL_KEEP},
    };
    const Pass& p = passes[pass];
    state.zpassPieces = p.zpass;
    state.drawSides = p.sides;
    state.drawNearCaps = p.nearCaps;
    state.drawFarCaps = p.farCaps;
    glCullFace(p.cull);
    glStencilOp(GL_KEEP, p.depthFail, p.depthPass);
}
