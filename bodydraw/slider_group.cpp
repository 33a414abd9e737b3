/*
 * Keeps a named list of sliders and finds them by name through sortedIndex, which lists slider
 * positions in name order. The order comes from KaSetSliderNames by way of a temporary record, so
 * whatever changes names or their positions must call buildSortedIndex before the next findSlider.
 */
#include "bodydraw/slider_group.h"

#include "modeldata/model_data.h"

KagSliderGroup::KagSliderGroup(const KtStr& name_, const KtArray<KtStr>& sliderNames)
    : name(name_)
{
    sliders.resize(sliderNames.count());
    for (int i = 0; i < sliderNames.count(); ++i) {
        sliders[i].index = i;
        sliders[i].name = sliderNames[i];
    }
    buildSortedIndex();
}

void KagSliderGroup::buildSortedIndex()
{
    KaMDSliderGroup record;
    toModelData(record);
    sortedIndex = record.sortedIndex;
}

void KagSliderGroup::toModelData(KaMDSliderGroup& record) const
{
    record.name = name;
    KtDArray<KtStr> names;
    names.resize(sliders.count());
    for (int i = 0; i < sliders.count(); ++i)
        names[i] = sliders[i].name;
    KaSetSliderNames(record, names);
}

int KagSliderGroup::findSlider(const KtStr& wanted) const
{
    // Binary search over sortedIndex, returning a position in sliders. An empty group starts with
    // hi at -1, skips the loop and gives -1.
    int lo = 0, hi = sortedIndex.count() - 1;
    while (hi >= lo) {
        int mid = (lo + hi) / 2;
        int s = sortedIndex[mid];
        if (wanted == sliders[s].name)
            return s;
        if (wanted < sliders[s].name)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

void KagSliderGroup::setSliders(const KtArray<KagSlider>& source)
{
    static_cast<KtArray<KagSlider>&>(sliders) = source;
    buildSortedIndex();
}

void KagSliderGroup::setValues(const KtArray<float>& values)
{
    // Extra values are ignored and sliders beyond the last value keep theirs.
    int n = values.count() < sliders.count() ? values.count() : sliders.count();
    for (int i = 0; i < n; ++i)
        sliders[i].value = values[i];
}
