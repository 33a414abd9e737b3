/*
 * Pins down the frame rate lookups, the packed, unpacked and written forms of a timecode, frame
 * arithmetic and the KtTimecodeStream record by exact results. Fields built with tc go through a
 * conversion and are checked by expectFields, often in both directions, so a change to one
 * direction shows up against the other. Tables of cases run under SCOPED_TRACE, which names the
 * failing row. gMessageList is shared by the whole program, so tests that look at it clear it
 * before the call and again at the end; a message left over would count in the next check.
 */
#include "toolkit/timecode.h"
#include "toolkit/timecode_stream.h"

#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

KtTimecodeFields tc(int h, int m, int s, int f, int rate = 0) { return KtTimecodeFields {h, m, s, f, rate}; }

void expectFields(const KtTimecodeFields& f, int h, int m, int s, int fr, int rate)
{
    EXPECT_EQ(f.hours, h);
    EXPECT_EQ(f.minutes, m);
    EXPECT_EQ(f.seconds, s);
    EXPECT_EQ(f.frames, fr);
    EXPECT_EQ(f.rate, rate);
}

uint32_t bitsOf(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

TEST(FrameRate, TableOfNamesAndValues)
{
    // Rates over 1.001 are written as float divisions, since the EXPECT_EQ on the value below
    // allows no rounding difference. 29.97 and 29.97df share one value and differ only in code and
    // name.
    struct Case {
        KtFrameRate code;
        const char* name;
        float value;
    } cases[] = {
        {KtFrameRate23_976, "23.976", 24 / 1.001f},
        {KtFrameRate24, "24", 24},
        {KtFrameRate25, "25", 25},
        {KtFrameRate29_97, "29.97", 30 / 1.001f},
        {KtFrameRate29_97DF, "29.97df", 30 / 1.001f},
        {KtFrameRate30, "30", 30},
        {KtFrameRate47_952, "47.952", 48 / 1.001f},
        {KtFrameRate48, "48", 48},
        {KtFrameRate59_94, "59.94", 60 / 1.001f},
        {KtFrameRate60, "60", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KtFrameRateName(c.code), c.name);
        EXPECT_EQ(KtFrameRateValue(c.code), c.value);
        if (c.code != KtFrameRate29_97DF) {
            EXPECT_EQ(KtFrameRateFromName(KtStr(c.name)), c.code);
        }
    }
    EXPECT_EQ(bitsOf(KtFrameRateValue(KtFrameRate23_976)), 0x41BFCEE5u);
    EXPECT_EQ(bitsOf(KtFrameRateValue(KtFrameRate29_97)), 0x41EFC29Eu);
    EXPECT_EQ(bitsOf(KtFrameRateValue(KtFrameRate47_952)), 0x423FCEE5u);
    EXPECT_EQ(bitsOf(KtFrameRateValue(KtFrameRate59_94)), 0x426FC29Eu);
    EXPECT_EQ(KtFrameRateFromName(KtStr("29.97df")), KtFrameRate29_97DF);
    EXPECT_EQ(KtFrameRateFromName(KtStr("29.97DF")), KtFrameRateUnsupported);
    EXPECT_EQ(KtFrameRateValue(KtFrameRateUnsupported), 0.0f);
    EXPECT_TRUE(KtFrameRateName(KtFrameRateUnsupported).isNull());
}

TEST(FrameRate, FindAndSnap)
{
    // The first argument asks for drop frame, the second for an exact match. Without the exact
    // match the greatest rate not above the value is taken: 27 gives 25, 100 gives 60, and 10 lies
    // below 23.976 and gives none.
    EXPECT_EQ(KtFindFrameRate(false, false, 27), KtFrameRate25);
    EXPECT_EQ(KtFindFrameRate(false, true, 27), KtFrameRateUnsupported);
    EXPECT_EQ(KtFindFrameRate(true, true, 29.97f), KtFrameRate29_97DF);
    EXPECT_EQ(KtFindFrameRate(false, true, 29.97f), KtFrameRate29_97);
    EXPECT_EQ(KtFindFrameRate(false, false, 10), KtFrameRateUnsupported);
    EXPECT_EQ(KtFindFrameRate(false, false, 100), KtFrameRate60);

    // Here the value snaps upwards instead: 27 goes to 29.97 and 29.98 to 30, with 60 as the
    // ceiling for 100. Drop frame overrides the value, so 25 gives 29.97 although 25 is a
    // supported rate.
    EXPECT_FLOAT_EQ(KtCheckTimecodeRate(false, 27), 30 / 1.001f);
    EXPECT_FLOAT_EQ(KtCheckTimecodeRate(false, 29.98f), 30);
    EXPECT_FLOAT_EQ(KtCheckTimecodeRate(false, 100), 60);
    EXPECT_FLOAT_EQ(KtCheckTimecodeRate(false, 10), 24 / 1.001f);
    EXPECT_FLOAT_EQ(KtCheckTimecodeRate(true, 25), 30 / 1.001f);
    EXPECT_FLOAT_EQ(KtCheckTimecodeRate(false, 48), 48);
}

TEST(Timecode, PackingIsMixedRadix)
{
    // The packed int is (((h * 60 + m) * 60 + s) * 157 + f) * 158 + rate, so frames run to 156 and
    // rates to 157. For 01:02:03:04 at 25 that is 3723 seconds, 3723 * 157 + 4 = 584515, and
    // 584515 * 158 + 25 = 92353395. The third row is the largest timecode within a day and still
    // fits in an int.
    struct Case {
        KtTimecodeFields fields;
        int packed;
    } cases[] = {
        {tc(1, 2, 3, 4, 25), 92353395},
        {tc(10, 0, 0, 0, 30), 893016030},
        {tc(23, 59, 59, 156, 157), 2143238399},
        {tc(0, 0, 0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        int packed = 0;
        EXPECT_EQ(KtPackTimecode(c.fields, packed), c.packed);
        EXPECT_EQ(packed, c.packed);
        KtTimecodeFields back;
        KtUnpackTimecode(c.packed, back);
        expectFields(back, c.fields.hours, c.fields.minutes, c.fields.seconds, c.fields.frames, c.fields.rate);
        EXPECT_EQ(KtTimecodeRateOf(c.packed), c.fields.rate);
    }
}

TEST(Timecode, Formats)
{
    int packed = KtPackTimecodeParts(1, 2, 3, 4, 25);
    // The two flags of KtFormatTimecode are rate first, then drop frame; KtFormatTimecodeFields
    // takes them the other way round. Swapping them still compiles, as both are bool.
    EXPECT_EQ(KtFormatTimecode(packed, true, true, 0.5f), "01:02:03;04.5000/25");
    // A negative fraction means none and leaves the decimals out.
    EXPECT_EQ(KtFormatTimecode(packed, false, false, -1.0f), "01:02:03:04");
    EXPECT_EQ(KtFormatTimecode(packed, true), "01:02:03:04/25");
    // Only the part of the fraction after the point is written: 1.25 gives .2500 and the frame
    // stays 1, without a carry.
    EXPECT_EQ(KtFormatTimecodeFields(tc(0, 0, 0, 1, 30), false, false, 1.25f), "00:00:00:01.2500");
    // The rate is asked for but is 0, so no slash part appears.
    EXPECT_EQ(KtFormatTimecodeFields(tc(0, 0, 0, 1), false, true, -1.0f), "00:00:00:01");
    EXPECT_EQ(KtFormatTimecodeFields(tc(100, 0, 0, 1), false), "100:00:00:01");
}

struct ParseCase {
    const char* text;
    const char* message; // null when the text parses
};

TEST(Timecode, ParseMessagesWordForWord)
{
    // The frame range depends on the rate that follows it: 30 is refused with /30, where frames
    // run 0-29, while without a rate 156 is still accepted. An hour too long for an int is refused
    // with its digits quoted in full. A ';' is accepted before the frames, where it marks drop
    // frame, but not after the hour.
    const ParseCase cases[] = {
        {"01:02:03;04", nullptr},
        {"00:00:00:156", nullptr},
        {"1:2:3:4.5/157", nullptr},
        {"01;02:03:04", "Expecting separator character ';' after hour."},
        {"01:02:03-04", "Expecting separator character '-' after second."},
        {"24:00:00:00", "Invalid value (24) for hour.  Valid range of value is 0-23."},
        {"00:60:00:00", "Invalid value (60) for minute.  Valid range of value is 0-59."},
        {"00:00:-1:00", "Invalid value (-1) for second.  Valid range of value is 0-59."},
        {"00:00:00:30/30", "Invalid value (30) for frame.  Valid range of value is 0-29."},
        {"00:00:00:157", "Invalid value (157) for frame.  Valid range of value is 0-156."},
        {"99999999999:00:00:00", "Invalid value (99999999999) for hour.  Valid range of value is 0-23."},
        {"00:00:00:00/158", "The timecode frame rate cannot be greater than 157."},
        {"00:00:00:00/99999999999999999999", "The timecode frame rate cannot be greater than 157."},
        {"00:00:00:00/", "No value given for timecode frame rate."},
        {"00:00:00:00/0", "Invalid value \"0\" given for timecode frame rate."},
        {"00:00:00:00/x", "Invalid value \"x\" given for timecode frame rate."},
        {"00:00:00:00/30x", "Invalid value \"30x\" given for timecode frame rate."},
        {"00:00", "No value given for second."},
        {"", "No value given for hour."},
        {"00::00:00", "No value given for minute."},
        {"00:ab:00:00", "Invalid value (ab) for minute."},
        {" 00:00:00:00", "Invalid character ' ' in timecode."},
        {"00:\t00:00:00", "Invalid character ' ' in timecode."},
        {"00:00:00:00x", "Unexpected extra characters \"x\" in timecode."},
        {"00:00:00:00.5x", "Invalid value \".5x\" for timecode fraction."},
        {"00:00:00:00.9e99", "Invalid value \".9e99\" for timecode fraction."},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        KtTimecodeFields fields = tc(0, 0, 0, 0, 99);
        float fraction;
        bool drop;
        bool ok = KtParseTimecodeFields(c.text, fields, fraction, drop, true);
        if (!c.message) {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(gMessageList.hasMessages());
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(gMessageList.count(), 1);
        EXPECT_EQ(gMessageList.top()->text(), c.message);
        EXPECT_EQ(fields.rate, 99); // the rate field is written only on success

        // Without reporting the same text fails silently.
        gMessageList.clear();
        EXPECT_FALSE(KtParseTimecodeFields(c.text, fields, false));
        EXPECT_FALSE(gMessageList.hasMessages());
    }
    gMessageList.clear();
}

TEST(Timecode, ParseResults)
{
    KtTimecodeFields f = tc(9, 9, 9, 9, 9);
    float fraction = 0;
    bool drop = false;
    ASSERT_TRUE(KtParseTimecodeFields("01:02:03;04.25/30", f, fraction, drop, true));
    expectFields(f, 1, 2, 3, 4, 30);
    EXPECT_FLOAT_EQ(fraction, 0.25f);
    EXPECT_TRUE(drop);
    ASSERT_TRUE(KtParseTimecodeFields("01:02:03:04", f, fraction, drop, true));
    // Without a rate, fraction or ';' the parser writes 0, -1 and false instead of keeping the
    // earlier 30, 0.25 and true; -1 is also what the formatter takes as no fraction.
    expectFields(f, 1, 2, 3, 4, 0);
    EXPECT_EQ(fraction, -1.0f);
    EXPECT_FALSE(drop);

    // A failed parse leaves the packed value untouched, so callers keep their old timecode.
    int packed = 12345;
    EXPECT_FALSE(KtParseTimecode("24:00:00:00", packed, false));
    EXPECT_EQ(packed, 12345);
    ASSERT_TRUE(KtParseTimecode("01:02:03:04/25", packed, false));
    EXPECT_EQ(packed, 92353395);
    // Written text reads back to the same packed value.
    ASSERT_TRUE(KtParseTimecode(KtFormatTimecode(packed, true, true, 0.5f).c_str(), packed, fraction, drop, false));
    EXPECT_EQ(packed, 92353395);
    EXPECT_EQ(fraction, 0.5f);
    EXPECT_TRUE(drop);
}

TEST(Timecode, DropFrameAtThirty)
{
    // At rate 30, drop frame skips the numbers 0 and 1 at each minute not divisible by ten. The
    // first minute has 1800 frames and the next nine 1798 each, so ten minutes hold 1800 + 9 *
    // 1798 = 17982 and an hour 107892. Frame 3598 is 1800 + 1798, hence 00:02:00;02.
    struct Case {
        int frames;
        KtTimecodeFields fields;
    } cases[] = {
        {0, tc(0, 0, 0, 0, 30)},
        {1799, tc(0, 0, 59, 29, 30)},
        {1800, tc(0, 1, 0, 2, 30)},
        {3598, tc(0, 2, 0, 2, 30)},
        {17982, tc(0, 10, 0, 0, 30)},
        {17983, tc(0, 10, 0, 1, 30)},
        {19782, tc(0, 11, 0, 2, 30)},
        {107892, tc(1, 0, 0, 0, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        KtTimecodeFields f;
        KtFramesToTimecodeFields(f, c.frames, 30, true);
        expectFields(f, c.fields.hours, c.fields.minutes, c.fields.seconds, c.fields.frames, 30);
        EXPECT_EQ(KtTimecodeFieldsToFrames(c.fields, 30, true), c.frames);
    }
    KtTimecodeFields f;
    KtFramesToTimecodeFields(f, 1800, 30, true);
    EXPECT_EQ(KtFormatTimecodeFields(f, true, false, -1), "00:01:00;02");
    KtFramesToTimecodeFields(f, 1800, 30, false);
    expectFields(f, 0, 1, 0, 0, 30);
    KtFramesToTimecodeFields(f, -1, 25, false); // one day back
    expectFields(f, 23, 59, 59, 24, 25);
}

TEST(Timecode, ArithmeticAndComparison)
{
    KtTimecodeFields f = tc(23, 59, 59, 24);
    // The rate to count in is the argument; the rate field stays 0 throughout. Increment,
    // decrement and normalize wrap at midnight.
    KtIncrementTimecodeFields(f, 25);
    expectFields(f, 0, 0, 0, 0, 0);
    KtDecrementTimecodeFields(f, 25);
    expectFields(f, 23, 59, 59, 24, 0);

    f = tc(1, 59, 59, 31);
    KtNormalizeTimecodeFields(f, 30);
    expectFields(f, 2, 0, 0, 1, 0);
    f = tc(23, 59, 59, 30);
    KtNormalizeTimecodeFields(f, 30);
    expectFields(f, 0, 0, 0, 0, 0);

    int packed = KtPackTimecodeParts(0, 0, 59, 20, 25);
    // 20 + 10 frames at 25 are one second and 5 frames. Unlike the calls on fields, adding to a
    // packed timecode does not wrap at midnight: the next check reaches hour 24.
    EXPECT_EQ(KtAddFramesToTimecode(packed, 10), KtPackTimecodeParts(0, 1, 0, 5, 25));
    EXPECT_EQ(KtAddFramesToTimecode(KtPackTimecodeParts(23, 59, 59, 24, 25), 1), KtPackTimecodeParts(24, 0, 0, 0, 25));

    EXPECT_EQ(KtCompareTimecodes(KtPackTimecodeParts(1, 0, 0, 0, 25), KtPackTimecodeParts(0, 59, 59, 29, 30)), 1);
    EXPECT_EQ(KtCompareTimecodes(KtPackTimecodeParts(0, 0, 0, 1, 25), KtPackTimecodeParts(0, 0, 0, 2, 25)), -1);
    EXPECT_EQ(KtCompareTimecodes(KtPackTimecodeParts(0, 0, 0, 2, 25), KtPackTimecodeParts(0, 0, 0, 2, 30)), 0);

    // The difference takes the short way round midnight: 00:00:10 minus 23:59:50 is 20 seconds,
    // not minus 86380.
    EXPECT_DOUBLE_EQ(
        KtTimecodeDifference(KtPackTimecodeParts(0, 0, 10, 0, 25), KtPackTimecodeParts(23, 59, 50, 0, 25)), 20);
    EXPECT_DOUBLE_EQ(
        KtTimecodeDifference(KtPackTimecodeParts(23, 59, 50, 0, 25), KtPackTimecodeParts(0, 0, 10, 0, 25)), -20);
    // A rate given as third argument replaces the packed ones: 5 frames at 10 make 0.5, where 25
    // would make 0.2.
    EXPECT_DOUBLE_EQ(
        KtTimecodeDifference(KtPackTimecodeParts(0, 0, 1, 5, 25), KtPackTimecodeParts(0, 0, 0, 0, 10), 10), 1.5);
    // A timecode without rate counts its frames for nothing.
    EXPECT_DOUBLE_EQ(KtTimecodeDifference(KtPackTimecodeParts(0, 0, 2, 5, 0), KtPackTimecodeParts(0, 0, 1, 0, 0)), 1);

    // The half second is 12.5 frames and the part of a frame is dropped, so the way back gives
    // 3661 + 12 / 25 = 3661.48.
    KtSecondsToTimecodeFields(f, 25, 3661.5);
    expectFields(f, 1, 1, 1, 12, 25);
    EXPECT_DOUBLE_EQ(KtTimecodeFieldsToSeconds(tc(1, 1, 1, 12), 25), 3661.48);
}

TEST(Timecode, Interpolation)
{
    int a = KtPackTimecodeParts(0, 0, 0, 1, 30), b = KtPackTimecodeParts(0, 0, 0, 2, 30);
    int out;
    float fraction;
    // Each end is frame plus fraction: a is 1.5 and b is 2.25, halfway is 1.875, split again into
    // frame 1 and 0.875.
    KtLerpTimecode(out, fraction, a, b, 0.5f, 0.25f, 0.5f);
    EXPECT_EQ(out, a);
    EXPECT_FLOAT_EQ(fraction, 0.875f);
    KtLerpTimecode(out, fraction, a, b, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(out, b);
    EXPECT_FLOAT_EQ(fraction, 0.25f);
    KtLerpTimecode(out, fraction, a, a, 0.0f, 0.5f, 0.5f);
    EXPECT_EQ(out, a);
    EXPECT_FLOAT_EQ(fraction, 0.25f);
}

TEST(Timecode, AtSample)
{
    float fraction = 0;
    // 48000 samples at 48 kHz is one second: 30 frames at rate 30.
    int packed = KtTimecodeAtSample("00:00:59:00", false, 1000, 49000, &fraction, 30, 48000);
    EXPECT_EQ(packed, KtPackTimecodeParts(0, 1, 0, 0, 30));
    EXPECT_FLOAT_EQ(fraction, 0);
    // 2400 samples are 1.5 frames. Frame 1799 plus one is 1800, which drop frame writes as
    // 00:01:00;02, and the half is left as the fraction.
    packed = KtTimecodeAtSample("00:00:59:29", true, 0, 2400, &fraction, 30, 48000);
    EXPECT_EQ(packed, KtPackTimecodeParts(0, 1, 0, 2, 30));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    // No rate to count in: a defined answer, not a division by zero.
    EXPECT_EQ(KtTimecodeAtSample("00:00:01:00", false, 0, 100, &fraction, 0, 48000), 0);
    EXPECT_EQ(fraction, 0.0f);
}

TEST(Timecode, AddingFramesBeyondWhatThePackedFormHoldsIsRefused)
{
    // 23:59:59:29 plus 4,000,000,000 frames at rate 78 came out as
    // 20:50:28:15: hours are not wrapped, so such a sum cannot be packed.
    gMessageList.clear();
    int start = KtPackTimecodeParts(23, 59, 59, 29, 78);
    EXPECT_EQ(KtAddFramesToTimecode(start, 4000000000u), start);
    ASSERT_EQ(gMessageList.count(), 1);
    EXPECT_STREQ(gMessageList.top()->text().c_str(),
        "Adding 4000000000 frames to the timecode 23:59:59:29/78 gives a timecode too large to hold.");
    gMessageList.clear();
    // 24:02:51:21 at rate 25 is the last one that fits.
    int day = KtPackTimecodeParts(24, 0, 0, 0, 25);
    EXPECT_EQ(KtAddFramesToTimecode(day, 171 * 25 + 21), KtPackTimecodeParts(24, 2, 51, 21, 25));
    EXPECT_FALSE(gMessageList.hasMessages());
    // 21 frames pack to 2147483569; one more frame adds 158 and passes the int limit of
    // 2147483647.
    EXPECT_EQ(KtAddFramesToTimecode(day, 171 * 25 + 22), day);
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();
}

TEST(Timecode, PartsAndValidity)
{
    EXPECT_STREQ(KtTimecodePartName(KtTimecodeHour), "hour");
    EXPECT_STREQ(KtTimecodePartName(KtTimecodeFrame), "frame");
    // A rate of 0 allows frames up to 156, the packed limit; a known rate allows up to rate - 1.
    EXPECT_EQ(KtTimecodePartMax(KtTimecodeFrame, 0), 156);
    EXPECT_EQ(KtTimecodePartMax(KtTimecodeFrame, 24), 23);
    // Part value 5 gives 0 rather than ending the program, unlike the name lookup of
    // KtTimecodeNoPart below.
    EXPECT_EQ(KtTimecodePartMax(KtTimecodePart(5), 24), 0);
    EXPECT_EQ(KtTimecodePartFromIndex(KtTimecodePartIndex(KtTimecodeSecond)), KtTimecodeSecond);
    EXPECT_TRUE(KtTimecodeFieldsValid(tc(23, 59, 59, 29, 30)));
    EXPECT_FALSE(KtTimecodeFieldsValid(tc(23, 59, 59, 30, 30)));
    EXPECT_FALSE(KtTimecodeFieldsValid(tc(0, -1, 0, 0, 30)));
    EXPECT_DEATH(KtTimecodePartName(KtTimecodeNoPart), "Invalid timecode part.");
    EXPECT_DEATH(KtFrameRateValue(KtFrameRateCount), "");
}

TEST(Timecode, OutsideValuesStayDefined)
{
    // Counts and rates from files must not overflow or divide by zero.
    const int big = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    EXPECT_EQ(KtTimecodeFieldsToFrames(tc(big, big, big, big), big, false), big);
    // The count stops at the int range before the drop-frame correction.
    EXPECT_EQ(KtTimecodeFieldsToFrames(tc(-big, big, -big, big), big, true),
        int(least + 2LL * (least / 18000) - 2LL * (least / 1800)));
    KtTimecodeFields f;
    // One day back, then the drop-frame numbers skipped in it.
    KtFramesToTimecodeFields(f, -big, big, true);
    expectFields(f, 24, 1, 25, 1042572140, big);
    KtFramesToTimecodeFields(f, 5, 0, false);
    expectFields(f, 0, 0, 0, 0, 0);
    // The frame count stops at the largest int: one second at that rate.
    KtSecondsToTimecodeFields(f, big, 1e300);
    expectFields(f, 0, 0, 1, 0, big);
    // Infinitely many frames count as the largest int, with the drop-frame
    // numbers after it; a rate beyond the packed form wraps as packing does.
    float fraction = 0;
    // The span from -big to big does not fit in an int either. The largest int holds 119424 blocks
    // of 17982 frames with 18 skipped numbers each, which makes 2149632 frames beyond one second.
    EXPECT_EQ(KtTimecodeAtSample("00:00:00:00", true, -big, big, &fraction, 1e30f, 1e-30f),
        KtPackTimecodeParts(0, 0, 1, 2149632, big));
    EXPECT_TRUE(std::isnan(fraction));
    // No sample rate: no samples to count.
    EXPECT_EQ(KtTimecodeAtSample("00:00:00:00", false, 0, 10, &fraction, 30, 0), KtPackTimecodeParts(0, 0, 0, 0, 30));
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_EQ(KtAddFramesToTimecode(KtPackTimecodeParts(0, 0, 1, 0, 0), 5), KtPackTimecodeParts(0, 0, 1, 0, 0));
    // Parts beyond their ranges wrap modulo 2^32.
    uint32_t u = uint32_t(big);
    EXPECT_EQ(KtPackTimecodeParts(big, big, big, big, big), int((u * 565200u + u * 9420u + u * 157u + u) * 158u + u));
    EXPECT_EQ(KtFrameRateValue(KtFrameRate(-1)), 0.0f);
    EXPECT_TRUE(KtFrameRateName(KtFrameRate(12)).isNull());
}

TEST(TimecodeStream, DefaultsEqualityAndRate)
{
    KtTimecodeStream s;
    EXPECT_EQ(s.validTag, 0x82A72F);
    EXPECT_TRUE(s.name.isNull());
    EXPECT_EQ(s.bodies.count(), 0);
    EXPECT_EQ(s.framesPerSecond, 0.0f);
    EXPECT_EQ(s.dropFrame, -1);
    EXPECT_EQ(s.frameRate(), KtFrameRateUnsupported);

    s.name = "master";
    s.bodies.append(KtStr("root"));
    s.framesPerSecond = 30 / 1.001f;
    s.dropFrame = 1;
    EXPECT_EQ(s.frameRate(), KtFrameRate29_97DF);
    s.dropFrame = 0;
    EXPECT_EQ(s.frameRate(), KtFrameRate29_97);

    KtTimecodeStream copy(s);
    EXPECT_TRUE(copy == s);
    copy.bodies[0] = "hips";
    EXPECT_FALSE(copy == s);
    copy = s;
    copy.hasSubFrames = true;
    EXPECT_FALSE(copy == s);
    copy = s;
    // NaN is unequal to itself, so the comparison goes by float value, not by bytes: a stream
    // holding NaN does not equal its own copy.
    copy.framesPerSecond = s.framesPerSecond = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(copy == s);
}

} // namespace
