#pragma once

#include "model/slider_group.h"
#include "toolkit/array.h"
#include "toolkit/str.h"

// A named value that scales the blend shapes tied to it.
struct KagSlider {
    int index = -1; // position in the group; -1 while only room was made
    KtStr name;
    float value = 0.0f;
};

template <> struct KtIsBitwiseMovable<KagSlider> : std::true_type {
};

// The sliders of one blend-shape group, found by name through an index
// sorted by name.
class KagSliderGroup {
public:
    // Sliders in the order of the names, all at 0.
    KagSliderGroup(const KtStr& name, const KtArray<KtStr>& sliderNames);
    // The record's own sorted index is not used.
    explicit KagSliderGroup(const KaMDSliderGroup& record)
        : KagSliderGroup(record.name, record.sliderNames)
    {
    }

    // The position of the slider with that name, -1 when there is none.
    int findSlider(const KtStr& name) const;
    // The index is rebuilt from the names of the copy.
    void setSliders(const KtArray<KagSlider>& sliders);
    // Slider i takes values[i]; no more values than sliders.
    void setValues(const KtArray<float>& values);
    // Name and slider names, the record's index rebuilt.
    void toModelData(KaMDSliderGroup& record) const;

    int id = -1;
    KtStr name;
    KtDArray<KagSlider> sliders;
    KtDArray<int> sortedIndex; // slider positions in ascending name order

private:
    void buildSortedIndex();
};
