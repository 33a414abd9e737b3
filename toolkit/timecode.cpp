/*
 * Converts timecodes between text, separate fields, a single packed int, frame counts and seconds,
 * and looks up the supported frame rates. To add to, compare or subtract packed values, the code
 * first unpacks them into KtTimecodeFields. KtTimecodePartMax sets the range of each part, and the
 * parser, the validity check and the normalizer all rely on it. Bad text makes the parser return
 * false, while a bad part index aborts.
 */
#include "toolkit/timecode.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/message_list.h"

namespace {

// kRates is indexed by the KtFrameRate code, so its rows must stay in the order of the enum.
struct RateEntry {
    const char* name;
    float value;
};

// The fractional rates are the integer rate / 1.001 in single precision.
const RateEntry kRates[KtFrameRateCount] = {
    {"23.976", 24.0f / 1.001f},
    {"24", 24.0f},
    {"25", 25.0f},
    {"29.97", 30.0f / 1.001f},
    {"29.97df", 30.0f / 1.001f},
    {"30", 30.0f},
    {"47.952", 48.0f / 1.001f},
    {"48", 48.0f},
    {"59.94", 60.0f / 1.001f},
    {"60", 60.0f},
};

[[noreturn]] void invalidPart()
{
    std::fputs("Invalid timecode part.\n", stderr);
    std::abort();
}

const RateEntry& rateEntry(KtFrameRate rate)
{
    if (rate == KtFrameRateCount)
        std::abort(); // not a rate: a caller's bug
    return kRates[rate];
}

// 29.97 and 29.97df have the same value, so a search by value alone could not tell them apart. A
// drop-frame search sees just the 29.97df row, any other search every row but that one.
bool considered(int code, bool dropFrame)
{
    return dropFrame ? code == KtFrameRate29_97DF : code != KtFrameRate29_97DF;
}

// Saturating conversion for counts computed from outside values.
int clampToInt(double v)
{
    // NaN is the one value unequal to itself; it becomes 0. The limits are tested before the cast
    // because casting a double outside the int range is undefined.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

int clampToInt(long long v)
{
    if (v > 2147483647LL)
        return 2147483647;
    if (v < -2147483648LL)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

// The array order must match KtTimecodePartIndex, hours first; a part without an index aborts
// there.
int* fieldAt(KtTimecodeFields& fields, KtTimecodePart part)
{
    int* parts[4] = {&fields.hours, &fields.minutes, &fields.seconds, &fields.frames};
    return parts[KtTimecodePartIndex(part)];
}

} // namespace

float KtFrameRateValue(const KtFrameRate& rate)
{
    if (rate < 0 || rate > KtFrameRateCount)
        return 0.0f;
    return rateEntry(rate).value;
}

KtStr KtFrameRateName(const KtFrameRate& rate)
{
    if (rate < 0 || rate > KtFrameRateCount)
        return KtStr();
    return KtStr(rateEntry(rate).name);
}

KtFrameRate KtFrameRateFromName(const KtStr& name)
{
    for (int code = 0; code < KtFrameRateCount; ++code)
        if (name == kRates[code].name)
            return KtFrameRate(code);
    return KtFrameRateUnsupported;
}

// Looks for a rate within 0.0001 of fps, then, unless exactOnly is set, for the highest rate below
// it: without drop frame, 26 gives 25, while 20 gives KtFrameRateUnsupported.
KtFrameRate KtFindFrameRate(bool dropFrame, bool exactOnly, float fps)
{
    for (int code = 0; code < KtFrameRateCount; ++code)
        if (considered(code, dropFrame) && std::fabs(kRates[code].value - fps) <= 0.0001f)
            return KtFrameRate(code);
    if (exactOnly)
        return KtFrameRateUnsupported;
    KtFrameRate below = KtFrameRateUnsupported;
    for (int code = 0; code < KtFrameRateCount; ++code)
        if (considered(code, dropFrame) && kRates[code].value < fps
            && (below == KtFrameRateUnsupported || kRates[code].value > kRates[below].value))
            below = KtFrameRate(code);
    return below;
}

// Unlike KtFindFrameRate, this rounds up: without drop frame, 26 becomes 29.97 and 49 becomes
// 59.94. Values beyond the table go to its nearest end. A drop-frame request that does not match
// becomes 29.97.
float KtCheckTimecodeRate(bool dropFrame, float fps)
{
    if (KtFindFrameRate(dropFrame, true, fps) != KtFrameRateUnsupported)
        return fps;
    if (dropFrame)
        return kRates[KtFrameRate29_97DF].value;
    if (fps > kRates[KtFrameRate60].value)
        return kRates[KtFrameRate60].value;
    if (fps < kRates[KtFrameRate23_976].value)
        return kRates[KtFrameRate23_976].value;
    for (int code = 0; code < KtFrameRateCount; ++code)
        if (code != KtFrameRate29_97DF && kRates[code].value > fps)
            return kRates[code].value;
    return kRates[KtFrameRate60].value; // only a NaN gets here
}

int KtTimecodePartIndex(KtTimecodePart part)
{
    if (part < KtTimecodeHour || part > KtTimecodeFrame)
        std::abort();
    return part - KtTimecodeHour;
}

KtTimecodePart KtTimecodePartFromIndex(int index)
{
    if (index < 0 || index > 3)
        std::abort();
    return KtTimecodePart(index + KtTimecodeHour);
}

const char* KtTimecodePartName(KtTimecodePart part)
{
    switch (part) {
    case KtTimecodeHour: return "hour";
    case KtTimecodeMinute: return "minute";
    case KtTimecodeSecond: return "second";
    case KtTimecodeFrame: return "frame";
    default: invalidPart();
    }
}

int KtTimecodePartMax(KtTimecodePart part, int rate)
{
    switch (part) {
    case KtTimecodeNoPart: invalidPart();
    case KtTimecodeHour: return 23;
    case KtTimecodeMinute:
    case KtTimecodeSecond: return 59;
    case KtTimecodeFrame: return rate == 0 ? 156 : rate - 1;
    }
    return 0;
}

bool KtTimecodePartValid(KtTimecodePart part, int value, int rate)
{
    return value >= 0 && value <= KtTimecodePartMax(part, rate);
}

int KtPackTimecode(const KtTimecodeFields& f, int& packed)
{
    packed = KtPackTimecodeParts(f.hours, f.minutes, f.seconds, f.frames, f.rate);
    return packed;
}

// The parts are digits of a mixed-base number: 158 rates, 157 frame numbers, 60 seconds, 60
// minutes. 01:00:00:00 at rate 24 gives 565200 * 158 + 24 = 89301624. A part out of range spills
// into its neighbour and unpacks as something else. The largest valid value, 23:59:59:156 at rate
// 157, is 2143238399 and fits an int.
int KtPackTimecodeParts(int hours, int minutes, int seconds, int frames, int rate)
{
    // Unsigned arithmetic: out-of-range parts wrap instead of overflowing.
    uint32_t v
        = (uint32_t(hours) * 565200u + uint32_t(minutes) * 9420u + uint32_t(seconds) * 157u + uint32_t(frames)) * 158u
        + uint32_t(rate);
    return static_cast<int>(v);
}

// Takes the digits off in reverse order of packing, the rate first: 89301624 % 158 is 24, and
// 89301624 / 158 is 565200, exactly one hour.
void KtUnpackTimecode(const int& packed, KtTimecodeFields& f)
{
    f.rate = packed % 158;
    int rest = packed / 158;
    f.hours = rest / 565200;
    rest %= 565200;
    f.minutes = rest / 9420;
    rest %= 9420;
    f.seconds = rest / 157;
    f.frames = rest % 157;
}

int KtTimecodeRateOf(const int& packed) { return packed % 158; }

bool KtTimecodeFieldsValid(const KtTimecodeFields& f)
{
    return KtTimecodePartValid(KtTimecodeHour, f.hours, f.rate)
        && KtTimecodePartValid(KtTimecodeMinute, f.minutes, f.rate)
        && KtTimecodePartValid(KtTimecodeSecond, f.seconds, f.rate)
        && KtTimecodePartValid(KtTimecodeFrame, f.frames, f.rate);
}

int KtTimecodeFieldsToFrames(const KtTimecodeFields& f, int rate, bool dropFrame)
{
    // In double, so that no parts can overflow; exact for every real count.
    double nominal = double(rate) * (f.hours * 3600.0 + f.minutes * 60.0 + f.seconds) + f.frames;
    long long count = clampToInt(nominal);
    // Drop frame skips two frame numbers each minute except every tenth. At rate 30 a minute has
    // 1800 numbers and ten minutes 18000: 00:01:00:02 goes from 1802 to 1800, and 00:10:00:00 from
    // 18000 to 18000 + 2 - 20 = 17982.
    if (dropFrame)
        count += 2 * (count / 18000) - 2 * (count / 1800);
    return clampToInt(count);
}

void KtFramesToTimecodeFields(KtTimecodeFields& f, int frames, int rate, bool dropFrame)
{
    if (rate <= 0) {
        f = KtTimecodeFields {0, 0, 0, 0, 0};
        return;
    }
    long long count = frames;
    // A negative count is moved on by one day: without drop frame, -1 at rate 24 becomes 2073599,
    // which reads 23:59:59:23.
    if (count < 0)
        count += (long long)rate * 86400;
    if (dropFrame) {
        // Puts the skipped numbers back so that the plain division below works. Ten minutes hold
        // 17982 real frames and skip 18 numbers. Frame 1800 gives (1800 - 2) / 1798 = 1, so it
        // becomes 1802 and reads 00:01:00:02, while 1799 gains nothing and reads 00:00:59:29.
        long long tens = count / 17982, rest = count % 17982;
        count += 18 * tens + 2 * ((rest - 2) / 1798);
    }
    long long total = count / rate;
    f.frames = clampToInt(count % rate);
    f.hours = clampToInt(total / 3600);
    f.minutes = clampToInt((total % 3600) / 60);
    f.seconds = clampToInt(total % 60);
    f.rate = rate;
}

void KtSecondsToTimecodeFields(KtTimecodeFields& f, int rate, double seconds)
{
    // floor() rather than a plain cast puts times below zero on the earlier frame: -0.01 seconds
    // at rate 24 is frame -1, not 0.
    KtFramesToTimecodeFields(f, clampToInt(std::floor(rate * seconds)), rate, false);
}

double KtTimecodeFieldsToSeconds(const KtTimecodeFields& f, int rate)
{
    double whole = f.hours * 3600.0 + f.minutes * 60.0 + f.seconds;
    return rate == 0 ? whole : whole + double(f.frames) / rate;
}

int KtAddFramesToTimecode(const int& packed, unsigned frames)
{
    KtTimecodeFields f;
    KtUnpackTimecode(packed, f);
    if (f.rate <= 0)
        return packed;
    // 64 bits hold the sum of an int and any unsigned. The count is without drop frame, as the
    // packed form has no place for that flag.
    long long count = (long long)KtTimecodeFieldsToFrames(f, f.rate, false) + frames;
    // Hours are not wrapped, so a sum the packed form cannot hold is refused.
    long long seconds = count / f.rate;
    long long packedSum
        = ((seconds / 3600 * 565200 + seconds % 3600 / 60 * 9420 + seconds % 60 * 157) + count % f.rate) * 158 + f.rate;
    // The packed value is never smaller than the frame count, so passing this test also means that
    // int(count) below loses nothing. 23:59:59:23 plus one frame at rate 24 still fits and gives
    // 24:00:00:00.
    if (packedSum > 2147483647LL) {
        KtPushError("Adding %u frames to the timecode %s gives a timecode too large to hold.", frames,
            KtFormatTimecode(packed, true).c_str());
        return packed;
    }
    KtFramesToTimecodeFields(f, int(count), f.rate, false);
    int result;
    return KtPackTimecode(f, result);
}

// Works like an odometer: a part that is full goes to 0 and moves the next one on, so the last
// frame of the day becomes 00:00:00:00. The limit is the rate argument, not f.rate.
void KtIncrementTimecodeFields(KtTimecodeFields& f, int rate)
{
    if (++f.frames < rate)
        return;
    f.frames = 0;
    if (++f.seconds < 60)
        return;
    f.seconds = 0;
    if (++f.minutes < 60)
        return;
    f.minutes = 0;
    if (++f.hours < 24)
        return;
    f.hours = 0;
}

void KtDecrementTimecodeFields(KtTimecodeFields& f, int rate)
{
    if (--f.frames >= 0)
        return;
    f.frames = rate - 1;
    if (--f.seconds >= 0)
        return;
    f.seconds = 59;
    if (--f.minutes >= 0)
        return;
    f.minutes = 59;
    if (--f.hours >= 0)
        return;
    f.hours = 23;
}

// Carries from frames up to hours, at most 1 out of each part, and drops the carry out of hours.
// That is enough for the sum of two valid timecodes; a much larger part stays out of range. At
// rate 24, 23:59:59:30 becomes 00:00:00:06.
void KtNormalizeTimecodeFields(KtTimecodeFields& f, int rate)
{
    int carry = 0;
    for (int index = 3; index >= 0; --index) {
        KtTimecodePart part = KtTimecodePartFromIndex(index);
        int* value = fieldAt(f, part);
        int max = KtTimecodePartMax(part, rate);
        *value += carry;
        carry = 0;
        if (*value > max) {
            *value -= max + 1;
            carry = 1;
        }
    }
}

int KtCompareTimecodes(int a, int b)
{
    KtTimecodeFields fa, fb;
    KtUnpackTimecode(a, fa);
    KtUnpackTimecode(b, fb);
    // Comparing the packed ints directly would let the rate decide between equal times.
    const int va[4] = {fa.hours, fa.minutes, fa.seconds, fa.frames};
    const int vb[4] = {fb.hours, fb.minutes, fb.seconds, fb.frames};
    for (int i = 0; i < 4; ++i) {
        if (va[i] < vb[i])
            return -1;
        if (va[i] > vb[i])
            return 1;
    }
    return 0;
}

namespace {

// A difference over half a day is taken the other way: 23:59:59 minus 00:00:01 is 86398, which
// becomes -2. Exactly 43200 stays as it is.
double aroundTheClock(double d)
{
    if (d > 43200)
        return d - 86400;
    if (d < -43200)
        return d + 86400;
    return d;
}

} // namespace

double KtTimecodeDifference(const int& a, const int& b)
{
    KtTimecodeFields fa, fb;
    KtUnpackTimecode(a, fa);
    KtUnpackTimecode(b, fb);
    return aroundTheClock(KtTimecodeFieldsToSeconds(fa, fa.rate) - KtTimecodeFieldsToSeconds(fb, fb.rate));
}

double KtTimecodeDifference(const int& a, const int& b, int rate)
{
    KtTimecodeFields fa, fb;
    KtUnpackTimecode(a, fa);
    KtUnpackTimecode(b, fb);
    return aroundTheClock(KtTimecodeFieldsToSeconds(fa, rate) - KtTimecodeFieldsToSeconds(fb, rate));
}

// Treats b, when it differs from a, as the frame right after a, so its position counted from a is
// fractionB + 1. With fractions 0.5 and 0.25, t = 0.5 gives 0.875, still in a, and t = 1 gives
// 1.25, which is b with 0.25.
void KtLerpTimecode(int& out, float& outFraction, const int& a, const int& b, float fractionA, float fractionB, float t)
{
    float target = a == b ? fractionB : fractionB + 1;
    float f = (1 - t) * fractionA + t * target;
    if (f >= 1) {
        out = b;
        outFraction = f - 1;
    } else {
        out = a;
        outFraction = f;
    }
}

KtStr KtFormatTimecodeFields(const KtTimecodeFields& f, bool dropFrame, bool withRate, float fraction)
{
    KtStr text;
    text.format("%02d:%02d:%02d%c%02d", f.hours, f.minutes, f.seconds, dropFrame ? ';' : ':', f.frames);
    if (!(fraction == -1.0f)) {
        char digits[64];
        std::snprintf(digits, sizeof digits, "%.4f", double(fraction));
        // Only the part from the '.' on: 1.25 gives ".2500".
        if (const char* dot = std::strchr(digits, '.'))
            text.append(dot);
    }
    if (withRate && f.rate > 0)
        text.appendFormat("/%d", f.rate);
    return text;
}

KtStr KtFormatTimecodeFields(const KtTimecodeFields& f, bool withRate)
{
    return KtFormatTimecodeFields(f, false, withRate, -1.0f);
}

KtStr KtFormatTimecode(const int& packed, bool dropFrame, bool withRate, float fraction)
{
    KtTimecodeFields f;
    KtUnpackTimecode(packed, f);
    return KtFormatTimecodeFields(f, dropFrame, withRate, fraction);
}

KtStr KtFormatTimecode(const int& packed, bool withRate) { return KtFormatTimecode(packed, false, withRate, -1.0f); }

// Reads the rate first, although it stands last, because it sets the range of the frames; then the
// four numbers and the fraction before the '/'. On failure the parts read so far are already in
// fields, but fields.rate is not set. text must not be null.
bool KtParseTimecodeFields(const char* text, KtTimecodeFields& fields, float& fraction, bool& dropFrame, bool report)
{
    fraction = -1.0f;
    dropFrame = false;
    int rate = 0;

    std::string rest(text);
    size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        std::string rateText = rest.substr(slash + 1);
        rest.erase(slash);
        if (rateText.empty()) {
            if (report)
                KtPushError("No value given for timecode frame rate.");
            return false;
        }
        long value = 0;
        if (!KtStr(rateText.c_str()).toLong(value) || value <= 0) {
            if (report)
                KtPushError("Invalid value \"%s\" given for timecode frame rate.", rateText.c_str());
            return false;
        }
        // The packed form keeps the rate modulo 158, so 157 is the largest it can hold.
        if (value > 157) {
            if (report)
                KtPushError("The timecode frame rate cannot be greater than %d.", 157);
            return false;
        }
        rate = static_cast<int>(value);
    }

    size_t pos = 0;
    for (int index = 0; index < 4; ++index) {
        KtTimecodePart part = KtTimecodePartFromIndex(index);
        const char* name = KtTimecodePartName(part);
        if (pos >= rest.size()) {
            if (report)
                KtPushError("No value given for %s.", name);
            return false;
        }
        const char* start = rest.c_str() + pos;
        // strtol() would skip leading blanks, so they are refused here.
        if (std::isspace(static_cast<unsigned char>(*start))) {
            if (report)
                KtPushError("Invalid character ' ' in timecode.");
            return false;
        }
        char* stop = nullptr;
        long value = std::strtol(start, &stop, 10);
        if (stop == start) {
            if (!report)
                return false;
            std::string word(start);
            // In '12::05' nothing stands before the next ':', so the minutes are reported as not
            // given.
            word = word.substr(0, word.find(':'));
            if (word.empty())
                KtPushError("No value given for %s.", name);
            else
                KtPushError("Invalid value (%s) for %s.", word.c_str(), name);
            return false;
        }
        pos = static_cast<size_t>(stop - rest.c_str());
        *fieldAt(fields, part) = clampToInt((long long)value);
        int max = KtTimecodePartMax(part, rate);
        if (value < 0 || value > max) {
            if (report)
                KtPushError("Invalid value (%ld) for %s.  Valid range of value is 0-%d.", value, name, max);
            return false;
        }
        // Text that ends early, such as '12:30', goes round once more and fails at the top of the
        // loop for the missing part.
        if (part == KtTimecodeFrame || pos >= rest.size())
            continue;
        char separator = rest[pos];
        // ';' is accepted only before the frames, and it alone marks drop frame.
        if (separator == ';' && part == KtTimecodeSecond) {
            dropFrame = true;
        } else if (separator != ':') {
            if (report)
                KtPushError("Expecting separator character '%c' after %s.", separator, name);
            return false;
        }
        ++pos;
    }

    std::string tail = rest.substr(pos);
    if (!tail.empty()) {
        float value = 0;
        bool valid = tail[0] == '.' && KtStr(("0" + tail).c_str()).toFloat(value, false) && std::isfinite(value);
        if (!valid) {
            if (report) {
                if (tail[0] == '.')
                    KtPushError("Invalid value \"%s\" for timecode fraction.", tail.c_str());
                else
                    KtPushError("Unexpected extra characters \"%s\" in timecode.", tail.c_str());
            }
            return false;
        }
        fraction = value;
    }
    fields.rate = rate;
    return true;
}

bool KtParseTimecodeFields(const char* text, KtTimecodeFields& fields, bool report)
{
    float fraction;
    bool dropFrame;
    return KtParseTimecodeFields(text, fields, fraction, dropFrame, report);
}

bool KtParseTimecode(const char* text, int& packed, float& fraction, bool& dropFrame, bool report)
{
    KtTimecodeFields fields {0, 0, 0, 0, 0};
    // Packing waits for success, so a failed parse leaves packed unchanged.
    if (!KtParseTimecodeFields(text, fields, fraction, dropFrame, report))
        return false;
    KtPackTimecode(fields, packed);
    return true;
}

bool KtParseTimecode(const char* text, int& packed, bool report)
{
    float fraction;
    bool dropFrame;
    return KtParseTimecode(text, packed, fraction, dropFrame, report);
}

int KtTimecodeAtSample(
    const char* text, bool dropFrame, int fromSample, int toSample, float* fraction, float frameRate, float sampleRate)
{
    float perSample = sampleRate != 0 ? frameRate / sampleRate : 0.0f;
    float frames = float((long long)toSample - fromSample) * perSample;
    // floor() keeps the fraction from going negative when moving backwards: -1.25 frames gives -2
    // and a fraction of 0.75.
    float whole = std::floor(frames);
    KtTimecodeFields fields {0, 0, 0, 0, 0};
    // The result is not tested: parts that were not reached stay 0.
    KtParseTimecodeFields(text, fields, false);
    // Counting needs a whole rate, so 29.97 becomes 30. The returned timecode carries this rate,
    // not one given in text.
    int rate = clampToInt(std::floor(double(frameRate) + 0.5));
    long long count = KtTimecodeFieldsToFrames(fields, rate, dropFrame);
    KtFramesToTimecodeFields(fields, clampToInt(count + clampToInt(double(whole))), rate, dropFrame);
    if (fraction)
        *fraction = frames - whole;
    int packed;
    return KtPackTimecode(fields, packed);
}
