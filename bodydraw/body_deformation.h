#pragma once

// The link between a mapping's blend-effect group and the model's slider
// group of that name: which system variable drives which slider.

#include "toolkit/array.h"

struct KaBlendEffectMap;
class KagSliderGroup;

struct KagSliderMap {
    int sliderIndex = -1; // in the group
    int sysvar = -1; // from 1
};

struct KagSliderGroupMap {
    // Finds the group by name (error when none) and maps each slider of the
    // mapping group that the model group has (warning for the others).
    void setUp(const KaBlendEffectMap& mapGroup, const KtDArray<KagSliderGroup*>& modelGroups);

    KtDArray<KagSliderMap> entries;
    KagSliderGroup* group = nullptr; // the model's
};
