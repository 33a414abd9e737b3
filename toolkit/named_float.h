#pragma once

#include "toolkit/str.h"

// A named factor: the scale of one root or bone, or of one top-level body;
// a null name stands for every one not named elsewhere in its list.
struct KaNamedFloat {
    float value = 1.0f;
    KtStr name;
    bool operator==(const KaNamedFloat& o) const { return value == o.value && name == o.name; }
};
