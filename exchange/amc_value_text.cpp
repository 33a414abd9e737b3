/*
 * Converts single channel values and timecodes between memory and AMC text, and quotes and
 * unquotes strings. Errors are pushed to the message list rather than returned, so callers have to
 * test for a pending error after each call. The quoting functions belong together: KaAMCQuote
 * writes what KaAMCReadQuoted takes off a stream with its escapes intact, and KaAMCUnquote then
 * restores the plain text.
 */
#include "exchange/amc.h"

#include "toolkit/data_file_header.h"
#include "toolkit/message_list.h"
#include "toolkit/timecode.h"

#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

void KaAMCChannelValue::write(std::ostream& os) const
{
    // An unknown value is written as the word, whatever its kind, and the stored number is
    // ignored.
    if (unknown) {
        os << "unknown";
        return;
    }
    switch (kind) {
    case Float: {
        // Tested after narrowing, because a finite double such as 1e300 becomes inf as a float.
        float f = float(value);
        if (f != f)
            KtPushError("Single precision floating point value is not a number (nan).");
        else if (f - f != 0.0f)
            KtPushError("Invalid single precision floating point value (inf).");
        else
            KtWriteFloat(os, f);
        return;
    }
    case Double:
        if (value != value)
            KtPushError("Double precision floating point value is not a number (nan).");
        else if (value - value != 0.0)
            KtPushError("Invalid double precision floating point value (inf).");
        else
            KtWriteDouble(os, value);
        return;
    case Int: {
        // Printed, not cast, so that no value overflows an integer type.
        char digits[64];
        // Halves round upwards: 2.5 gives 3 and -2.5 gives -2. The largest float has 39 digits, so
        // the buffer is long enough.
        snprintf(digits, sizeof digits, "%.0f", std::floor(double(float(value)) + 0.5));
        os << digits;
        return;
    }
    case Bool: os << (value == 0.0 ? "false" : "true"); return;
    case String:
        // Escaped, so that both readers take the text back.
        os << KaAMCQuote(text);
        return;
    case UserDefined: os << text.c_str(); return;
    default: return;
    }
}

void KaAMCWriteValue(std::ostream& os, const KaAMCChannelValue& value) { value.write(os); }

namespace {

// ".2500" of a fraction 0.25.
void appendFraction(KtStr& out, float fraction)
{
    char text[32];
    snprintf(text, sizeof text, "%.4f", double(fraction));
    const char* point = text;
    while (*point && *point != '.')
        ++point;
    out.append(point);
}

bool timecodePart(const KtStr& text, int& out)
{
    // "--" is an unknown part and is passed on as -1.
    if (text == "--") {
        out = -1;
        return true;
    }
    return !text.isNull() && text.toInt(out);
}

} // namespace

void KaAMCTimecodeValue::toText(KtStr& out) const
{
    if (!unknown) {
        // A negative sub-frame tells the formatter that there is none.
        out = KtFormatTimecode(timecode, dropFrame, false, subFrame > 0.0f ? subFrame : -1.0f);
        return;
    }
    out = dropFrame ? "--:--:--;--" : "--:--:--:--";
    if (subFrame > 0.0f)
        appendFraction(out, subFrame);
}

void KaAMCTimecodeValue::write(std::ostream& os) const
{
    KtStr text;
    toText(text);
    os << text;
}

void KaAMCTimecodeValue::read(std::istream& in, const KaAMCTimecodeSpec& spec, bool& adjusted)
{
    KtStr word;
    word.readWord(in);
    if (word.isNull() || word.length() == 0) {
        KtPushError("Unable to read timecode.");
        return;
    }
    auto invalid = [&] { KtPushError("Invalid value \"%s\" for timecode.", word.c_str()); };
    if (!spec.rateFitsInt()) {
        invalid();
        return;
    }
    float rate = spec.rateUnknown ? -1.0f : spec.baseRate;
    KtStr rest = word;
    KtStr hoursText = rest.takeToken(":");
    KtStr minutesText = rest.takeToken(":");
    // Has to be looked up before the seconds are taken, as that consumes the ';'. "01:02:03;04.25"
    // gives 01, 02, then drop is true, 03, and "04.25" is left for frames and fraction.
    bool drop = rest.find(';');
    KtStr secondsText = rest.takeToken(":;");
    KtStr framesText = rest, fractionText;
    int point;
    if (!rest.isNull() && rest.find('.', &point)) {
        framesText = rest.left(point);
        fractionText = KtStr("0.") + rest.from(point + 1);
    }
    int hours, minutes, seconds, frames;
    if (!timecodePart(hoursText, hours) || !timecodePart(minutesText, minutes) || !timecodePart(secondsText, seconds)
        || !timecodePart(framesText, frames)) {
        invalid();
        return;
    }
    // -1 means that no fraction was given; a given one must lie from 0 up to, but not including,
    // 1.
    float fraction = -1.0f;
    if (!fractionText.isNull() && (!fractionText.toFloat(fraction) || fraction < 0.0f || fraction >= 1.0f)) {
        invalid();
        return;
    }
    // Hours, minutes and seconds decide this; a frame number after them is read but not used.
    if (hours == -1 && minutes == -1 && seconds == -1) {
        if (fraction != -1.0f) {
            invalid();
            return;
        }
        unknown = true;
        timecode = 0;
        return;
    }
    // An unknown rate counts as 30, and a fractional one is rounded: 29.97 gives 30.
    int r = rate == -1.0f ? 30 : int(std::floor(rate + 0.5f));
    KtTimecodeFields fields {hours, minutes, seconds, frames, r};
    if (!KtTimecodeFieldsValid(fields)) {
        // The last frame of the second is tried instead: at rate 30, frame 30 becomes 29. If the
        // fields are still invalid, the fault is not in the frame and the word is refused.
        fields.frames = r - 1;
        if (!KtTimecodeFieldsValid(fields)) {
            invalid();
            return;
        }
        adjusted = true;
    }
    KtPackTimecode(fields, timecode);
    unknown = false;
    dropFrame = drop;
    subFrame = fraction;
}

void KaAMCReadQuoted(std::istream& in, KtStr& out)
{
    in >> std::ws;
    if (in.peek() != '"') {
        KtPushError("Expected beginning double quote for string value.");
        return;
    }
    std::string text(1, char(in.get()));
    bool escaped = false;
    for (;;) {
        int c = in.get();
        if (c == std::char_traits<char>::eof()) {
            KtPushError("Expected ending double quote for string value.");
            break;
        }
        text.push_back(char(c));
        if (c == '"' && !escaped)
            break;
        // A backslash that is itself escaped does not escape what follows, so in "a\\" the last
        // quote closes the string.
        escaped = c == '\\' && !escaped;
    }
    out = text.c_str();
}

KtStr KaAMCUnquote(const KtStr& quoted)
{
    std::string text;
    const char* s = quoted.c_str();
    int n = quoted.length();
    for (int i = 1; i < n - 1; ++i) {
        // The character after a backslash is kept as it is. The bound stops a backslash just
        // before the closing quote from pulling that quote into the text.
        if (s[i] == '\\' && i + 1 < n - 1)
            ++i;
        text.push_back(s[i]);
    }
    return KtStr(text.c_str());
}

KtStr KaAMCQuote(const KtStr& text)
{
    KtStr e(text.c_str());
    // Backslashes must be doubled first; otherwise those added for the quotes would be doubled as
    // well.
    e.replaceAll("\\", "\\\\");
    e.replaceAll("\"", "\\\"");
    return KtStr("\"") + e + "\"";
}
