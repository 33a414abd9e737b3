/*
 * Checks how a slider group finds sliders by name and how it converts to and from model data
 * records. A group keeps its sliders in the order given, beside a list of slider indices in name
 * order; lookup answers a position in the first list, or -1. The tests build groups from names,
 * from a slider array and from a record, and check that lookup answers for the sliders then held.
 */
#include "bodydraw/slider_group.h"

#include <gtest/gtest.h>

namespace {
KagSliderGroup makeGroup(std::initializer_list<const char*> names)
{
    KtArray<KtStr> n;
    for (const char* s : names)
        n.append(KtStr(s));
    return KagSliderGroup(KtStr("face"), n);
}
} // namespace

TEST(SliderGroup, SortedIndexAndLookup)
{
    KagSliderGroup g = makeGroup({"mouth", "brow", "eye"});
    EXPECT_EQ(g.id, -1);
    ASSERT_EQ(g.sortedIndex.count(), 3);
    // By name the order is brow, eye, mouth, which stand at 1, 2 and 0 among the sliders.
    EXPECT_EQ(g.sortedIndex[0], 1);
    EXPECT_EQ(g.sortedIndex[1], 2);
    EXPECT_EQ(g.sortedIndex[2], 0);
    // Of the missing names, "a" sorts before the first slider, and "nose" and "zz" sort after the
    // last.
    struct {
        const char* name;
        int found;
    } cases[] = {{"eye", 2}, {"mouth", 0}, {"brow", 1}, {"nose", -1}, {"", -1}, {"zz", -1}, {"a", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(g.findSlider(KtStr(c.name)), c.found) << c.name;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.sliders[i].index, i);
        EXPECT_EQ(g.sliders[i].value, 0.0f);
    }
}

TEST(SliderGroup, EmptyGroupAndNullNames)
{
    KagSliderGroup empty = makeGroup({});
    EXPECT_EQ(empty.findSlider(KtStr("x")), -1);
    EXPECT_EQ(empty.sortedIndex.count(), 0);

    // Both names start out null and the first stays so: a null name finds slider 0, while an empty
    // one finds nothing.
    KtArray<KtStr> names(2);
    names[1] = KtStr("b");
    KagSliderGroup g(KtStr("g"), names);
    EXPECT_EQ(g.findSlider(KtStr()), 0);
    EXPECT_EQ(g.findSlider(KtStr("")), -1);
    EXPECT_EQ(g.findSlider(KtStr("b")), 1);
}

TEST(SliderGroup, SetSlidersRebuildsIndexAndSetValues)
{
    KagSliderGroup g = makeGroup({"a"});
    KtArray<KagSlider> s(3);
    const char* names[] = {"z", "m", "a"};
    for (int i = 0; i < 3; ++i) {
        s[i].index = i;
        s[i].name = names[i];
        s[i].value = float(i);
    }
    g.setSliders(s);
    EXPECT_EQ(g.findSlider(KtStr("z")), 0);
    EXPECT_EQ(g.findSlider(KtStr("a")), 2);
    // Two values for three sliders: the third keeps the 2.0 set above.
    KtArray<float> v(2, 0.5f);
    g.setValues(v);
    EXPECT_EQ(g.sliders[0].value, 0.5f);
    EXPECT_EQ(g.sliders[1].value, 0.5f);
    EXPECT_EQ(g.sliders[2].value, 2.0f);
}

TEST(SliderGroup, ModelDataRecords)
{
    KaMDSliderGroup record;
    record.name = "face";
    const char* names[] = {"mouth", "brow", "eye"};
    for (const char* n : names)
        record.sliderNames.append(KtStr(n));
    record.sortedIndex.resize(3, 0); // a stale index is not used
    KagSliderGroup g(record);
    EXPECT_EQ(g.name, "face");
    EXPECT_EQ(g.findSlider(KtStr("eye")), 2);
    EXPECT_EQ(g.sortedIndex[0], 1);

    KaMDSliderGroup back;
    g.toModelData(back);
    EXPECT_EQ(back.name, "face");
    ASSERT_EQ(back.sliderNames.count(), 3);
    EXPECT_EQ(back.sliderNames[0], "mouth");
    ASSERT_EQ(back.sortedIndex.count(), 3);
    EXPECT_EQ(back.sortedIndex[0], 1);
    EXPECT_EQ(back.sortedIndex[2], 0);

    KaMDSliderGroup none;
    makeGroup({}).toModelData(none);
    EXPECT_EQ(none.sliderNames.count(), 0);
}
