/*
 * Walks an animation tree and its description tree in step, filling one map that later look-ups
 * only read.
 */
#include "tool/anim_data_map.h"

#include "motion/anim_data.h"
#include "scene/anim.h"

void AnimDataMap::add(KagAnim* anim, KaAnimData* description)
{
    map_[anim] = description;
    KtListRange<KaAnimData*> subs(description->subAnimations);
    auto sub = subs.begin();
    for (KagAnim* child : anim->children) {
        // Surplus children and everything below them get no entry.
        if (!(sub != subs.end()))
            break;
        add(child, *sub);
        ++sub;
    }
}

KaAnimData* AnimDataMap::find(KagAnim* anim) const
{
    auto it = map_.find(anim);
    return it == map_.end() ? nullptr : it->second;
}
