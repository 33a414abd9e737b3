#pragma once

#include "motion/anim_data.h"

#include "toolkit/str.h"

// The first line of an animation description file and the one version read.
extern const char* const gKaAnimFileId;
constexpr float kKaAnimFileVersion = 1.0f;

// A path as written into a description: a leading data directory becomes
// '$' and the name of its variable.
KtStr KaAnimWritePath(const KtStr& path);
