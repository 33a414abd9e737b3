#pragma once
// Pairs each animation of the loaded tree with the description it was built
// from, so that the set-up can read the descriptions' tags.

#include <map>

class KaAnimData;
class KagAnim;

class AnimDataMap {
public:
    AnimDataMap(KagAnim* root, KaAnimData* description) { add(root, description); }

    // Maps the animation, then child i to sub-animation i. A child without a
    // sub-animation of its index (one the loader left out) stays unmapped.
    void add(KagAnim* anim, KaAnimData* description);
    // Null for an animation that is not mapped.
    KaAnimData* find(KagAnim* anim) const;

private:
    std::map<KagAnim*, KaAnimData*> map_; // owns neither side
};
