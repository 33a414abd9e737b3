/*
 * Reads text from a stream buffer through a block in memory, so that numbers are parsed by pointer
 * instead of by stream calls. The characters from mPos up to mEnd are unread; refill slides them
 * to the front of the block and adds more, which makes older pointers into it useless. The number
 * readers start right at mPos without skipping white space, and what they took stays consumed when
 * they fail. Destruction gives unread characters back to the stream.
 */
#include "wavefront/text_input.h"

#include "toolkit/message_list.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

// With at most 15 digits the mantissa is below 2^53 and, like the powers up to 1e15, exact as a
// double, so the single division is correctly rounded. "-12.5" gives 125 / 10, then the sign.
// Exponents, a second point and longer numbers are refused with p and value untouched.
bool KaWFPlainDecimal(const char*& p, double& value)
{
    static const double powers[]
        = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* q = p;
    const bool minus = *q == '-';
    if (minus || *q == '+')
        ++q;
    uint64_t mantissa = 0;
    int digits = 0, scale = 0;
    for (; digits <= 15 && KaWFIsDigit(*q); ++q, ++digits)
        mantissa = mantissa * 10 + uint64_t(*q - '0');
    if (*q == '.')
        for (++q; digits <= 15 && KaWFIsDigit(*q); ++q, ++digits, ++scale)
            mantissa = mantissa * 10 + uint64_t(*q - '0');
    if (digits == 0 || digits > 15 || KaWFIsDigit(*q) || *q == '.' || *q == 'e' || *q == 'E')
        return false;
    value = double(mantissa) / powers[scale];
    if (minus)
        value = -value;
    p = q;
    return true;
}

KaWFInput::KaWFInput(std::istream& is)
    : mBuf(is.rdbuf())
{
}

KaWFInput::~KaWFInput()
{
    // Hand back what was taken and not used, where the stream can seek.
    if (mBuf && mEnd + mHeld > mPos)
        mBuf->pubseekoff(-(mEnd + mHeld - mPos), std::ios::cur, std::ios::in);
}

// Returns the next character without taking it. Unless the input ends, at least n characters are
// then in memory: the loop gathers more than n because a final CR may be held back. For n = 64 it
// reads on to 65 or more, which leaves 64 even then.
int KaWFInput::refill(size_t n)
{
    size_t left = size_t(mEnd - mPos);
    if (left < n && !mAtEnd) {
        if (!mBuf) {
            mAtEnd = true;
        } else {
            // The block is kept: freeing and making blocks of this size
            // between millions of small records costs more than the
            // reading itself.
            const size_t offset = mPos ? size_t(mPos - mBlock.data()) : 0;
            // The held CR lies just past mEnd, so it moves along with the unread characters and is
            // examined again at index left.
            size_t have = left + mHeld;
            if (mBlock.size() < std::max(Block, n + 1))
                mBlock.resize(std::max(Block, n + 1));
            if (have > 0)
                std::memmove(&mBlock[0], mBlock.data() + offset, have);
            while (have <= n) {
                std::streamsize got = mBuf->sgetn(&mBlock[have], std::streamsize(mBlock.size() - have));
                if (got <= 0) {
                    mAtEnd = true;
                    break;
                }
                have += size_t(got);
            }
            // Old Mac tools end lines with a CR alone: it becomes a line
            // end. A CR last in memory is held back until the character
            // after it is known.
            char* block = &mBlock[0];
            // "a\rb\r\n" becomes "a\nb\r\n": a CR before a newline stays, and readLine drops it.
            for (size_t i = left; i < have; ++i)
                if (block[i] == '\r' && (i + 1 < have ? block[i + 1] != '\n' : mAtEnd))
                    block[i] = '\n';
            mHeld = !mAtEnd && have > 0 && block[have - 1] == '\r' ? 1 : 0;
            mPos = mBlock.data();
            mEnd = mPos + have - mHeld;
        }
    }
    return mPos < mEnd ? (unsigned char)*mPos : End;
}

// Takes up to six characters and leaves the rest of a longer word unread: "surface" gives
// "surfac", with the e still to come. If the input ends first, the result is false and keyword
// holds what was read.
bool KaWFInput::readKeyword(char (&keyword)[7])
{
    int n = 0;
    while (n < 6) {
        int c = peek();
        if (c == End) {
            keyword[n] = 0;
            return false;
        }
        if (KaWFIsSpace(c) || KaWFIsControl(c))
            break;
        keyword[n++] = char(c);
        ++mPos;
    }
    keyword[n] = 0;
    return true;
}

// Takes at most 80 characters, the newline included: with 100 characters before the newline, the
// last 20 and the newline stay unread.
void KaWFInput::skipLine()
{
    for (int n = 0; n < 80; ++n) {
        int c = get();
        if (c == End || c == '\n')
            return;
    }
}

bool KaWFInput::readLine(std::string& line)
{
    line.clear();
    int c = get();
    if (c == End)
        return false;
    while (c != End && c != '\n') {
        line += char(c);
        c = get();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void KaWFInput::skipBlanks()
{
    for (int c = peek(); c != '\n' && KaWFIsSpace(c); c = peek())
        ++mPos;
}

void KaWFInput::skipWhite()
{
    while (KaWFIsSpace(peek()))
        skip();
}

bool KaWFInput::readWord(std::string& word)
{
    skipWhite();
    word.clear();
    for (int c = peek(); c != End && !KaWFIsSpace(c); c = peek()) {
        word += char(c);
        ++mPos;
    }
    return !word.empty();
}

namespace {

// The end of the characters operator>> takes for a double: sign, digits
// with one point, and an exponent after a mantissa that has digits.
const char* scanDouble(const char* p, const char* end, bool& digits)
{
    digits = false;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    while (p < end && KaWFIsDigit(*p))
        ++p, digits = true;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && KaWFIsDigit(*p))
            ++p, digits = true;
    }
    // The exponent mark is taken even when no digits follow, so "1e+" is consumed whole and then
    // refused by convertDouble.
    if (digits && p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        while (p < end && KaWFIsDigit(*p))
            ++p;
    }
    return p;
}

bool convertDouble(const char* first, const char* last, bool digits, double& value)
{
    if (!digits)
        return false;
    const char* p = first;
    // KaWFPlainDecimal is given no end, so its result counts only if it stopped exactly at last.
    // Otherwise from_chars, which is bounded, parses the text anew; it accepts no leading plus,
    // hence the step over it.
    if (KaWFPlainDecimal(p, value) && p == last)
        return true;
    if (*first == '+')
        ++first;
    double v = 0;
    std::from_chars_result r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

bool KaWFInput::readDouble(double& value)
{
    // The whole number in memory: a window that grows until the number
    // ends inside it.
    bool digits;
    const char* end;
    for (size_t window = 64;; window *= 2) {
        if (size_t(mEnd - mPos) < window)
            refill(window);
        // A number that touches mEnd may go on in the stream, so it is scanned again from mPos
        // after a larger refill.
        end = scanDouble(mPos, mEnd, digits);
        if (end < mEnd || mAtEnd)
            break;
    }
    const char* first = mPos;
    mPos = end;
    return convertDouble(first, end, digits, value);
}

bool KaWFInput::readFloat(float& value)
{
    double v;
    // 1e39 is a finite double but above FLT_MAX; it is refused before the narrowing, whose result
    // would be undefined.
    if (!readDouble(v) || std::fabs(v) > double(FLT_MAX))
        return false;
    value = float(v);
    return true;
}

bool KaWFInput::readIntSlowly(int& value)
{
    // Twelve characters hold every int; a longer number overflows.
    constexpr size_t window = 24;
    if (size_t(mEnd - mPos) < window)
        refill(window);
    const char* p = mPos;
    bool minus = false;
    if (p < mEnd && (*p == '+' || *p == '-'))
        minus = *p++ == '-';
    if (p == mEnd || !KaWFIsDigit(*p)) {
        mPos = p;
        return false;
    }
    long long v = 0;
    // Stopping once v passes INT_MAX keeps the product well inside long long. 2147483648 is still
    // gathered whole, so that with a minus it is accepted as INT_MIN, while without one it is
    // refused below.
    while (p < mEnd && KaWFIsDigit(*p) && v <= INT_MAX)
        v = v * 10 + (*p++ - '0');
    mPos = p;
    bool overflow = false;
    // The digits left over are taken too, so that the next read does not start in the middle of
    // this number.
    while (KaWFIsDigit(peek())) {
        overflow = true;
        ++mPos;
    }
    if (minus)
        v = -v;
    if (overflow || v > INT_MAX || v < INT_MIN)
        return false;
    value = int(v);
    return true;
}

KtStr KaWFCharText(int c)
{
    KtStr text;
    if (c >= 0x20 && c < 0x7f)
        text.format("'%c'", c);
    else if (c == KaWFInput::End)
        text = "end of input";
    else
        text.format("0x%02x", unsigned(c) & 0xff);
    return text;
}

bool KaWFRefuseControl(KaWFInput& in)
{
    int c = in.peek();
    // The character is only peeked at and stays unread either way; true means that an error was
    // pushed.
    if (c == '\t' || c == '\n' || c == '\r' || !KaWFIsControl(c))
        return false;
    KtPushError("Illegal character %s encountered on line %d.", KaWFCharText(c).c_str(), in.line());
    return true;
}

std::string KaWFTrim(const std::string& text)
{
    size_t a = 0, b = text.size();
    while (a < b && KaWFIsSpace((unsigned char)text[a]))
        ++a;
    while (b > a && KaWFIsSpace((unsigned char)text[b - 1]))
        --b;
    return text.substr(a, b - a);
}

// Takes the rest of the line, inner spaces included: "  Left Arm " gives "Left Arm". A blank line
// gives an empty name and true; only the end of input gives false.
bool KaWFReadName(KaWFInput& in, KtStr& name)
{
    std::string text;
    if (!in.readLine(text))
        return false;
    text = KaWFTrim(text);
    name = KtStr(text.c_str(), int(text.size()));
    return true;
}
