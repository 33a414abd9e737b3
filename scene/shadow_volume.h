#pragma once

// The walks of the stencil shadow passes over the animation tree: one
// update walk per shadow-casting light brings the light into every
// body's object space and renews silhouettes and caps decisions, then each
// of the six volume passes walks the tree again to draw.

#include "scene/shadow_mesh.h"

class KagAnim;
class KagBody;
class KagLight;
class KagScene;

struct KagShadowPass : KagShadowVolumeState {
    // Update walk for the light, whose position GL has just been given.
    void prepareLight(const KagLight& light);
    // Draw walk with the current flags.
    void drawVolumes();

    void walkAnim(KagAnim* anim);
    // Under the matrix the body draws with: its draw matrix, its pose in
    // the current frame, then its uniform scale, which its child bodies
    // and the animations hung on it inherit as they do when drawn.
    void walkBody(KagAnim* anim, KagBody* body);

    KagScene* scene = nullptr;
};
