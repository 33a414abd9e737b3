#pragma once
// The light an animation's description asks for with its LIGHT tags.

#include "toolkit/str.h"

class KaAnimData;

// True and the value text when the description has the user tag at the
// dotted path (a block counts, with an empty value); false otherwise.
bool GetAnimStringTag(const KaAnimData& description, const char* path, KtStr& text);

// True and the number when the tag is present and reads as a float; an
// unreadable value leaves the reader's error and the warning
// "Invalid value for <tag> tag." and `value` untouched.
bool GetAnimFloatTag(const KaAnimData& description, const char* path, float& value);

struct LightTags {
    enum Kind { kSpot, kPoint, kDirectional };
    bool wanted = false; // a colour or a type was given
    int color = 0xFFFFFF; // packed 0x00BBGGRR
    Kind kind = kSpot;
    float spread = 45; // degrees, the spot cut-off
    float exponent = 0;
    bool castsShadows = false;
};

// Reads the LIGHT tags of one description; bad values push warnings.
LightTags ReadLightTags(const KaAnimData& description);

class AnimDataMap;
class KagAnim;
class KagScene;

// Adds a scene light for each animation of the subtree whose description
// asks for one, placed where the animation is; returns how many were added
// and sets `castsShadows` when one of them casts shadows.
int AddLightsFromTags(KagScene& scene, KagAnim* anim, const AnimDataMap& descriptions, bool& castsShadows);

// The set-up's step: the lights of the whole tree, the default light off
// when any was added, shadows on when one casts them.
void AddTagLights(KagScene& scene, KagAnim* root, const AnimDataMap& descriptions);
