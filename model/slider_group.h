#pragma once

#include "toolkit/array.h"
#include "toolkit/str.h"

// One slider group of the blend effects: its name, the slider names and the
// index of the slider names sorted by name. Copies copy all three.
struct KaMDSliderGroup {
    KtStr name;
    KtDArray<KtStr> sliderNames;
    KtDArray<int> sortedIndex;
};
