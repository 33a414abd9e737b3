/*
 * Checks the conversions between packed colours, float channels, bytes and text. Two channel
 * orders meet here: the float functions keep red in the low byte, while the byte and text
 * functions put their first component in bits 16 to 23. The tests fix both orders, the rounding of
 * each conversion, and exactly which texts are accepted.
 */
#include "toolkit/color.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace {

TEST(Color, PackingPutsRedInTheLowByte)
{
    struct Case {
        float r, g, b;
        int packed;
    } cases[] = {
        {1, 0, 0, 0x000000FF},
        {0, 1, 0, 0x0000FF00},
        {0, 0, 1, 0x00FF0000},
        {0.5f, 0.5f, 0.5f, 0x00808080}, // 127.5 + 0.5 rounds up
        {0.2f, 0.4f, 0.6f, 0x00996633},
        {0, 0, 0, 0},
    };
    // For 0.2, 0.4 and 0.6 the bytes are 51, 102 and 153, that is 0x33, 0x66 and 0x99, stacked
    // from the low byte upwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(KtPackColor(c.r, c.g, c.b), c.packed);
    }
    float r, g, b;
    KtUnpackColor(&r, &g, &b, 0x00996633);
    EXPECT_FLOAT_EQ(r, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(g, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(b, 0x99 / 255.0f);
    KtUnpackColor(&r, &g, &b, 0x000000FF);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 0.0f);
}

TEST(Color, OutOfRangeChannelsStayDefined)
{
    // Channels from files are not clamped, but must not overflow either.
    KtPackColor(1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN());
    // 510 is 0x1FE: the red byte holds 0xFE, and the carry sets the lowest bit of green.
    EXPECT_EQ(KtPackColor(2, 0, 0), 510); // spills into green, as stored files expect
}

TEST(Color, ByteAccessIsInTextOrder)
{
    unsigned char first, second, third;
    KtUnpackColorBytes(&first, &second, &third, 0x00A0B1C2);
    EXPECT_EQ(first, 0xA0);
    EXPECT_EQ(second, 0xB1);
    EXPECT_EQ(third, 0xC2);
    int packed = 0;
    KtPackColorBytes(&packed, 0x1A0, 0xB1, 0xC2); // bits above a byte dropped
    EXPECT_EQ(packed, 0x00A0B1C2);
}

TEST(Color, InterpolationClampsAndTruncates)
{
    KtFColor black(0, 0, 0), white(1, 1, 1);
    // The position is limited to 0 to 1, so 2 gives the second colour and -1 the first.
    KtFColor beyond = KtLerpColor(black, white, 2);
    EXPECT_EQ(beyond.r, 1.0f);
    EXPECT_EQ(beyond.g, 1.0f);
    EXPECT_EQ(beyond.b, 1.0f);
    KtFColor before = KtLerpColor(black, white, -1);
    EXPECT_EQ(before.r, 0.0f);
    EXPECT_EQ(before.b, 0.0f);
    KtFColor mid = KtLerpColor(KtFColor(0.2f, 0.4f, 1), white, 0.5f);
    EXPECT_FLOAT_EQ(mid.r, 0.6f);
    EXPECT_FLOAT_EQ(mid.g, 0.7f);
    EXPECT_FLOAT_EQ(mid.b, 1.0f);

    // 0.5 * 255 = 127.5 truncates to 0x7F, where KtPackColor would round.
    EXPECT_EQ(KtLerpPackedColor(0, 0x00FFFFFF, 0.5f), 0x007F7F7F);
    EXPECT_EQ(KtLerpPackedColor(0x000000FF, 0x00FF0000, 1.0f), 0x00FF0000);
    float r, g, b;
    // A quarter of the way from red to blue leaves 0.75 in the low channel and puts 0.25 in the
    // high one.
    KtLerpPackedColorFloats(&r, &g, &b, 0x000000FF, 0x00FF0000, 0.25f);
    EXPECT_FLOAT_EQ(r, 0.75f);
    EXPECT_FLOAT_EQ(g, 0.0f);
    EXPECT_FLOAT_EQ(b, 0.25f);
}

TEST(Color, PrintsInBrackets)
{
    std::ostringstream out;
    out << KtFColor(0.5f, 0.25f, 1);
    EXPECT_EQ(out.str(), "[ 0.5, 0.25, 1 ]");
}

TEST(Color, ParsesTextForms)
{
    struct Case {
        const char* text;
        bool ok;
        int packed, start, end;
    } cases[] = {
        {"  #A0b1C2 rest", true, 0x00A0B1C2, 2, 9},
        {"#ff0000", true, 0x00FF0000, 0, 7}, // first pair in bits 16-23
        {"#0000ff\n", true, 0x000000FF, 0, 7},
        {"0x1f", true, 0x1F, 0, 4},
        {"\t0xFFFFFFFF", true, -1, 1, 11},
        {"0x123456789", true, 0x23456789, 0, 11}, // low 32 bits
        {"#12345", false, 0, 0, 0},
        {"#1234567", false, 0, 0, 0},
        {"#123456x", false, 0, 0, 0},
        {"0X1f", false, 0, 0, 0},
        {"1f", false, 0, 0, 0},
        {"0x", false, 0, 0, 0},
        {"#", false, 0, 0, 0},
        {"0xfg", false, 0, 0, 0},
        {"   ", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    // A # needs exactly six hex digits followed by white space or the end, in either case. The 0x
    // form needs a lower-case x and at least one digit, and keeps the low 32 bits. Leading white
    // space is skipped, and start and end enclose the colour itself: two blanks before #A0b1C2
    // give 2 and 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int packed = 7, start = -1, end = -1;
        ASSERT_EQ(KtParseColorText(&packed, &start, &end, c.text), c.ok);
        // After a refusal only the result is checked, so nothing is promised here about the three
        // outputs.
        if (!c.ok)
            continue;
        EXPECT_EQ(packed, c.packed);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(Color, WholeTextAndFormatRoundTrip)
{
    int packed = 0;
    // Unlike the parser above, this one accepts no white space on either side.
    EXPECT_FALSE(KtParseWholeColorText(&packed, " #a0b1c2"));
    EXPECT_FALSE(KtParseWholeColorText(&packed, "#a0b1c2 "));
    ASSERT_TRUE(KtParseWholeColorText(&packed, "#a0b1c2"));
    EXPECT_EQ(packed, 0x00A0B1C2);
    EXPECT_EQ(KtFormatColorText(0x00A0B1C2), "#a0b1c2");
    // Leading zeros are written out, so the text has six digits whatever the value.
    EXPECT_EQ(KtFormatColorText(0x000000FF), "#0000ff");

    // Text read and written again is unchanged, while the channel that
    // KtUnpackColor sees is the reverse of the text order.
    ASSERT_TRUE(KtParseWholeColorText(&packed, "#ff0000"));
    EXPECT_EQ(KtFormatColorText(packed), "#ff0000");
    float r, g, b;
    KtUnpackColor(&r, &g, &b, packed);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(b, 1.0f);
}

} // namespace
