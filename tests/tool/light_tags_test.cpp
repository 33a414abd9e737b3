// The LIGHT tags of a description read into the light they ask for.
#include "motion/anim_data.h"
#include "tests/toolkit/scratch_dir.h"
#include "tool/light_tags.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A row spells out the whole light, defaults included, so a tag that changes a field it should not
// touch fails the row too.
struct Case {
    const char* tags; // description lines
    bool wanted;
    int color;
    LightTags::Kind kind;
    float spread;
    bool castsShadows;
    std::vector<std::string> messages; // newest first
};

// Only LIGHT.TYPE makes a light wanted; a colour alone is read, and complained about, without
// asking for one.
TEST(LightTags, TagsGiveTheLightAndBadValuesWarn)
{
    // A type in lower case still asks for a light but leaves the kind at spot. #FF8000 becomes
    // 0x0080FF, as red is kept in the lowest byte. "30deg" is read as 30, and a number other than
    // zero, such as 2, turns shadows on just as YES does.
    const Case cases[] = {
        {"", false, 0xFFFFFF, LightTags::kSpot, 45, false, {}},
        {"LIGHT.TYPE: POINT\n", true, 0xFFFFFF, LightTags::kPoint, 45, false, {}},
        {"LIGHT.TYPE: point\n", true, 0xFFFFFF, LightTags::kSpot, 45, false, {}},
        {"LIGHT.TYPE: DIRECTIONAL\nLIGHT.COLOR: #FF8000\n", true, 0x0080FF, LightTags::kDirectional, 45, false, {}},
        {"LIGHT.COLOR: FF0000\n", false, 0xFFFFFF, LightTags::kSpot, 45, false, {"Invalid value for LIGHT.COLOR tag."}},
        {"LIGHT.COLOR: FF0000\nLIGHT.TYPE: SPOT\n", true, 0xFFFFFF, LightTags::kSpot, 45, false,
            {"Invalid value for LIGHT.COLOR tag."}},
        {"LIGHT.TYPE: SPOT\nLIGHT.SPREAD_ANGLE: 30deg\n", true, 0xFFFFFF, LightTags::kSpot, 30, false, {}},
        {"LIGHT.TYPE: SPOT\nLIGHT.CASTS_SHADOWS: YES\n", true, 0xFFFFFF, LightTags::kSpot, 45, true, {}},
        {"LIGHT.TYPE: SPOT\nLIGHT.CASTS_SHADOWS: 2\n", true, 0xFFFFFF, LightTags::kSpot, 45, true, {}},
        {"LIGHT.TYPE: SPOT\nLIGHT.CASTS_SHADOWS: NO\n", true, 0xFFFFFF, LightTags::kSpot, 45, false, {}},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        std::istringstream in(std::string("Kor Animation File\nv1.00\n") + c.tags);
        KaAnimData description;
        description.read(in);
        // Reading the description must add no message, so those compared at the end of the loop
        // come from ReadLightTags alone.
        ASSERT_FALSE(gMessageList.hasMessages()) << c.tags;
        LightTags light = ReadLightTags(description);
        EXPECT_EQ(light.wanted, c.wanted) << c.tags;
        EXPECT_EQ(light.color, c.color) << c.tags;
        EXPECT_EQ(light.kind, c.kind) << c.tags;
        EXPECT_EQ(light.spread, c.spread) << c.tags;
        EXPECT_EQ(light.castsShadows, c.castsShadows) << c.tags;
        EXPECT_EQ(MessageTexts(), c.messages) << c.tags;
    }
    gMessageList.clear();
}

// A value that cannot be read as a number leaves two messages, the reader's own and, newer, the
// one naming the tag. Lower-case "yes" is not taken for YES and ends up here as well.
TEST(LightTags, UnreadableNumbersKeepTheDefaultsBehindWarnings)
{
    gMessageList.clear();
    std::istringstream in("Kor Animation File\nv1.00\nLIGHT.TYPE: SPOT\nLIGHT.SPREAD_ANGLE: wide\n"
                          "LIGHT.CASTS_SHADOWS: yes\n");
    KaAnimData description;
    description.read(in);
    LightTags light = ReadLightTags(description);
    EXPECT_EQ(light.spread, 45);
    EXPECT_FALSE(light.castsShadows);
    std::vector<std::string> texts = MessageTexts();
    // Stops the test before the indexing and the chain of next() calls below, which rely on four
    // messages.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Invalid value for LIGHT.CASTS_SHADOWS tag.");
    EXPECT_TRUE(gMessageList.top()->next()->isWarning());
    EXPECT_EQ(texts[2], "Invalid value for LIGHT.SPREAD_ANGLE tag.");
    EXPECT_TRUE(gMessageList.top()->next()->next()->next()->isError());
    gMessageList.clear();
}

} // namespace
