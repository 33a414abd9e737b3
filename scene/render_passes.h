#pragma once

// Pieces of the scene's render that the shadow passes share: the
// projection with the far plane at infinity and the stencil state of the
// six volume passes.

#include "toolkit/coord_system.h"

class KgGLConfig;
struct KagShadowVolumeState;

// The view volume of a shadow render in eye space: the near rectangle at
// -near and the far distance.
struct KagShadowFrustum {
    float left = 0, right = 0, bottom = 0, top = 0, near = 0, far = 0;
};

constexpr int kKagVolumePassCount = 6;

// The perspective projection of the frustum (left, right, bottom, top,
// near) with the far plane at infinity, as GL loads it.
KtCoordSystem KagInfiniteProjection(float left, float right, float bottom, float top, float near);

// The projection a shadow render draws with, whose far plane is at
// infinity so that the volumes' points at infinity stay in view, and its
// view volume. Perspective: from the frustum the configuration last set up.
// Orthographic: the current (orthographic) projection seen from an eye far
// behind its near plane, where shapes at the far end of the box shrink by
// 0.2 %; a point at infinity has no place in a true orthographic view.
KtCoordSystem KagShadowProjection(const KgGLConfig& config, KagShadowFrustum& frustum);

// Sets culling and stencil operations of volume pass 0..5 and what the
// state's draw walk emits in it. Passes 0 and 1 count the sides of closed
// pieces that need no caps as the eye sees them in front of the scene;
// passes 2 to 5 count the caps and sides of the other pieces behind it.
void KagSetVolumePass(int pass, KagShadowVolumeState& state);
