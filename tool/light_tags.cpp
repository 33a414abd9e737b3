#include "tool/light_tags.h"

#include "motion/anim_data.h"
#include "toolkit/message_list.h"
#include "toolkit/tag_node.h"

#include <cstdio>

bool GetAnimStringTag(const KaAnimData& description, const char* path, KtStr& text) {
  const KtTagNode* node = description.findUserTag(path);
  if (!node) return false;
  text = node->value.isNull() ? KtStr("") : node->value;
  return true;
}

bool GetAnimFloatTag(const KaAnimData& description, const char* path, float& value) {
  KtStr text;
  if (!GetAnimStringTag(description, path, text)) return false;
  float read = 0;
  if (!text.takeFloat(read)) {
    KtPushWarning("Invalid value for %s tag.", path);
    return false;
  }
  value = read;
  return true;
}

LightTags ReadLightTags(const KaAnimData& description) {
  LightTags light;
  KtStr text;
  bool colorGiven = false;
  if (GetAnimStringTag(description, "LIGHT.COLOR", text)) {
    unsigned r = 0, g = 0, b = 0;
    if (text.c_str()[0] == '#' && std::sscanf(text.c_str() + 1, "%02x%02x%02x", &r, &g, &b) == 3) {
      light.color = int(r | g << 8 | b << 16);
      colorGiven = true;
    } else {
      KtPushWarning("Invalid value for %s tag.", "LIGHT.COLOR");
    }
  }
  KtStr type("SPOT");
  bool typeGiven = GetAnimStringTag(description, "LIGHT.TYPE", type);
  if (!colorGiven && !typeGiven) return light;
  light.wanted = true;
  GetAnimFloatTag(description, "LIGHT.SPREAD_ANGLE", light.spread);
  GetAnimFloatTag(description, "LIGHT.EXPONENT", light.exponent);
  if (GetAnimStringTag(description, "LIGHT.CASTS_SHADOWS", text)) {
    if (text == "YES") {
      light.castsShadows = true;
    } else if (text != "NO") {
      int flag = 0;
      int before = gMessageList.count();
      if (text.takeInt(flag)) {
        light.castsShadows = flag != 0;
      } else {
        if (gMessageList.count() > before) gMessageList.top()->setWarning();
        KtPushWarning("Invalid value for %s tag.", "LIGHT.CASTS_SHADOWS");
      }
    }
  }
  if (type == "POINT")
    light.kind = LightTags::kPoint;
  else if (type == "DIRECTIONAL")
    light.kind = LightTags::kDirectional;
  return light;
}
