/*
 * Turns the LIGHT tags of animation descriptions into lights of the scene. AddTagLights walks the
 * tree through AddLightsFromTags, which reads each description into a LightTags, takes a slot in
 * the scene and has PlaceLight fill that light's attributes from the tags and the animation's
 * matrix. The scene-wide settings, the default light and the shadows, are changed once after the
 * walk, from the totals it gathered.
 */
#include "tool/light_tags.h"

#include "model/light.h"
#include "motion/anim_data.h"
#include "scene/anim.h"
#include "scene/anim_matrices.h"
#include "scene/scene.h"
#include "tool/anim_data_map.h"
#include "toolkit/message_list.h"
#include "toolkit/tag_node.h"

#include <cstdio>

bool GetAnimStringTag(const KaAnimData& description, const char* path, KtStr& text)
{
    const KtTagNode* node = description.findUserTag(path);
    if (!node)
        return false;
    // A tag without a value gives an empty text, so callers can compare it or look at its first
    // character.
    text = node->value.isNull() ? KtStr("") : node->value;
    return true;
}

bool GetAnimFloatTag(const KaAnimData& description, const char* path, float& value)
{
    KtStr text;
    if (!GetAnimStringTag(description, path, text))
        return false;
    // Read into a local, so that a bad value leaves the caller's default standing.
    float read = 0;
    if (!text.takeFloat(read)) {
        KtPushWarning("Invalid value for %s tag.", path);
        return false;
    }
    value = read;
    return true;
}

LightTags ReadLightTags(const KaAnimData& description)
{
    LightTags light;
    KtStr text;
    bool colorGiven = false;
    if (GetAnimStringTag(description, "LIGHT.COLOR", text)) {
        unsigned r = 0, g = 0, b = 0;
        // Two hex digits for each channel, red lowest in the packed word: "#FF8000" reads as 255,
        // 128, 0 and packs to 0x0080FF. Characters after the sixth digit are not looked at.
        if (text.c_str()[0] == '#' && std::sscanf(text.c_str() + 1, "%02x%02x%02x", &r, &g, &b) == 3) {
            light.color = int(r | g << 8 | b << 16);
            colorGiven = true;
        } else {
            KtPushWarning("Invalid value for %s tag.", "LIGHT.COLOR");
        }
    }
    // Stays "SPOT" when the tag is absent, as the lookup leaves its text alone then.
    KtStr type("SPOT");
    bool typeGiven = GetAnimStringTag(description, "LIGHT.TYPE", type);
    // A spread or exponent alone asks for no light. An invalid colour does not count as given
    // either, but with a type the light is still made, in the default white.
    if (!colorGiven && !typeGiven)
        return light;
    light.wanted = true;
    GetAnimFloatTag(description, "LIGHT.SPREAD_ANGLE", light.spread);
    GetAnimFloatTag(description, "LIGHT.EXPONENT", light.exponent);
    if (GetAnimStringTag(description, "LIGHT.CASTS_SHADOWS", text)) {
        if (text == "YES") {
            light.castsShadows = true;
        } else if (text != "NO") {
            int flag = 0;
            // Tells whether takeInt pushed a message of its own, which is then lowered to a
            // warning: a bad flag only leaves the shadows off.
            int before = gMessageList.count();
            if (text.takeInt(flag)) {
                light.castsShadows = flag != 0;
            } else {
                if (gMessageList.count() > before)
                    gMessageList.top()->setWarning();
                KtPushWarning("Invalid value for %s tag.", "LIGHT.CASTS_SHADOWS");
            }
        }
    }
    // Any other text, an empty one included, keeps the spot.
    if (type == "POINT")
        light.kind = LightTags::kPoint;
    else if (type == "DIRECTIONAL")
        light.kind = LightTags::kDirectional;
    return light;
}

namespace {

// The light's attribute of that index, which a light made by the scene has.
template <class Attr> Attr* LightAttr(KaLight& light, int index)
{
    // The cast is unchecked: the class asked for must be the one the scene keeps under that index.
    return static_cast<Attr*>(const_cast<Ka_LightAttr*>(light.findAttr(index)));
}

void PlaceLight(KaLight& light, const LightTags& tags, const KtCoordSystem& m)
{
    light.fixedToCamera = false;
    // Unpacks red from the low byte: 0x0080FF gives 1, about 0.502 and 0.
    float r = float(tags.color & 0xFF) / 255.0f, g = float((tags.color >> 8) & 0xFF) / 255.0f,
          b = float((tags.color >> 16) & 0xFF) / 255.0f;
    for (int index : {Ka_LightAttr::DIFFUSE, Ka_LightAttr::SPECULAR}) {
        if (auto* c = LightAttr<Ka_LightRGBAttr>(light, index)) {
            c->r = r;
            c->g = g;
            c->b = b;
        }
    }
    auto* spot = LightAttr<KaLightSpotLightAttr>(light, Ka_LightAttr::SPOT_LIGHT);
    auto* position = LightAttr<KaLightPosAttr>(light, Ka_LightAttr::POSITION);
    auto* direction = LightAttr<KaLightSpotDirectionAttr>(light, Ka_LightAttr::SPOT_DIRECTION);
    if (!spot || !position || !direction)
        return;
    switch (tags.kind) {
    case LightTags::kSpot:
        spot->cutoff = tags.spread;
        spot->exponent = tags.exponent;
        // Elements 4 to 6 are the matrix's second axis, so the spot shines along the animation's
        // own negative y; an identity matrix gives (0, -1, 0).
        direction->x = -m.m[4];
        direction->y = -m.m[5];
        direction->z = -m.m[6];
        *static_cast<KtHomogenCoord*>(position) = KtHomogenCoord(m.m[12], m.m[13], m.m[14], 1);
        break;
    case LightTags::kPoint:
        // In OpenGL a cut-off of 180 means no cone: the light shines all around.
        spot->cutoff = 180;
        *static_cast<KtHomogenCoord*>(position) = KtHomogenCoord(m.m[12], m.m[13], m.m[14], 1);
        break;
    case LightTags::kDirectional:
        spot->cutoff = 180;
        *static_cast<KtHomogenCoord*>(position) = KtHomogenCoord(m.m[8], m.m[9], m.m[10], m.m[11]);
        break;
    }
}

} // namespace

int AddLightsFromTags(KagScene& scene, KagAnim* anim, const AnimDataMap& descriptions, bool& castsShadows)
{
    int count = 0;
    if (const KaAnimData* description = descriptions.find(anim)) {
        LightTags tags = ReadLightTags(*description);
        if (tags.wanted) {
            std::fputs("Found a light\n", stderr);
            // A negative slot means no light was added; the children are still visited.
            int slot = scene.addLight();
            if (slot >= 0) {
                std::fprintf(stderr, "casts_shadows=%d\n", tags.castsShadows ? 1 : 0);
                scene.setLightCastsShadows(slot, tags.castsShadows);
                KtCoordSystem m;
                KagGetAnimMatrixRelativeTo(&scene, m, anim);
                PlaceLight(*scene.light(slot), tags, m);
                // Only ever turned on, so one light with shadows anywhere in the tree is enough.
                castsShadows = castsShadows || tags.castsShadows;
                count = 1;
            }
        }
    }
    for (KagAnim* child : anim->children)
        count += AddLightsFromTags(scene, child, descriptions, castsShadows);
    return count;
}

void AddTagLights(KagScene& scene, KagAnim* root, const AnimDataMap& descriptions)
{
    bool castsShadows = false;
    int count = AddLightsFromTags(scene, root, descriptions, castsShadows);
    std::fprintf(stderr, "%d lights\n", count);
    // Without tag lights the default one stays on, or nothing would light the scene.
    if (count > 0 && scene.light(0))
        scene.light(0)->on = false;
    if (castsShadows) {
        scene.setShadows(true);
        std::fputs("enabled shadows.\n", stderr);
    }
}
