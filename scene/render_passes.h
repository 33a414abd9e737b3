#pragma once

// Pieces of the scene's render that the shadow passes share: the
// projection with the far plane at infinity and the stencil state of the
// six volume passes.

#include "toolkit/coord_system.h"

struct KagShadowVolumeState;

constexpr int kKagVolumePassCount = 6;

// The perspective projection of the frustum (left, right, bottom, top,
// near) with the far plane at infinity, as GL loads it.
KtCoordSystem KagInfiniteProjection(float left, float right, float bottom, float top, float near);

// Sets culling and stencil operations of volume pass 0..5 and what the
// state's draw walk emits in it. Passes 0 and 1 count the sides of closed
// pieces that need no caps as the eye sees them in front of the scene;
// passes 2 to 5 count the caps and sides of the other pieces behind it.
void KagSetVolumePass(int pass, KagShadowVolumeState& state);
