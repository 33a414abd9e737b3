#include "scene/render_passes.h"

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
