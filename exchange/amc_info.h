#pragma once

#include "toolkit/str.h"

// The documentation text and frame range of an AMC header, as the
// animation library keeps them beside a motion.
struct KaAMCInfo {
    KtStr documentation;
    bool startUnknown = true;
    float start = 0.0f;
    bool endUnknown = true;
    float end = 0.0f;
    float fps = 0.0f;
};

using KaAMCDocumentation = KaAMCInfo;
