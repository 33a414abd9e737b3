/*
 * Converts colours between float channels, packed integers, bytes and text. Two channel orders
 * meet here: KtPackColor and KtUnpackColor keep red in the lowest byte, while the byte functions
 * and the text form put the first channel in bits 16-23, so "#ff0000" parsed and then given to
 * KtUnpackColor yields blue 1 and red 0. Blending of packed colours unpacks to floats, mixes and
 * clamps there, and packs again by truncation.
 */
#include "toolkit/color.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>

KtFColor::~KtFColor() = default;

namespace {

// Float to int truncating toward zero as a C cast does, but saturating
// instead of overflowing: colours may come from files.
int64_t truncateChannel(double v)
{
    // NaN is unequal to itself; casting it to an integer would be undefined.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483648LL;
    return static_cast<int64_t>(v);
}

// Places a channel value in its byte without masking, as the packed form
// always has; unsigned arithmetic keeps out-of-range channels defined.
uint32_t place(int64_t value, int shift) { return static_cast<uint32_t>(value) << shift; }

float clamp01(float v)
{
    // Written as a negation so that NaN also ends up as 0.
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

float byteOf(int packed, int shift)
{
    return static_cast<float>((static_cast<uint32_t>(packed) >> shift) & 255u) / 255.0f;
}

// Expects a character that isxdigit accepted; whatever is left after the first two tests is taken
// as A-F.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

} // namespace

// Adding 0.5 rounds to nearest: 0.999 gives 254.745 + 0.5, cut to 255. Channels above 1 are not
// clamped and spill into the next byte: a red of 2.0 gives 510, or 0x1FE, which sets green's
// lowest bit.
int KtPackColor(float r, float g, float b)
{
    uint32_t packed = place(truncateChannel(double(r * 255.0f) + 0.5), 0)
        | place(truncateChannel(double(g * 255.0f) + 0.5), 8) | place(truncateChannel(double(b * 255.0f) + 0.5), 16);
    return static_cast<int>(packed);
}

void KtUnpackColor(float* r, float* g, float* b, int packed)
{
    *r = byteOf(packed, 0);
    *g = byteOf(packed, 8);
    *b = byteOf(packed, 16);
}

void KtUnpackColorBytes(unsigned char* first, unsigned char* second, unsigned char* third, int packed)
{
    uint32_t bits = static_cast<uint32_t>(packed);
    *first = static_cast<unsigned char>(bits >> 16);
    *second = static_cast<unsigned char>(bits >> 8);
    *third = static_cast<unsigned char>(bits);
}

void KtPackColorBytes(int* packed, unsigned first, unsigned second, unsigned third)
{
    *packed = static_cast<int>((first & 255u) << 16 | (second & 255u) << 8 | (third & 255u));
}

// Clamping comes after mixing, so t may lie outside 0..1: going from 0.2 to 0.8 with t = 2 gives
// 1.4, stored as 1.
KtFColor KtLerpColor(const KtFColor& a, const KtFColor& b, float t)
{
    return KtFColor(
        clamp01((1 - t) * a.r + t * b.r), clamp01((1 - t) * a.g + t * b.g), clamp01((1 - t) * a.b + t * b.b));
}

void KtLerpPackedColorFloats(float* r, float* g, float* b, int a, int bColor, float t)
{
    KtFColor from, to;
    KtUnpackColor(&from.r, &from.g, &from.b, a);
    KtUnpackColor(&to.r, &to.g, &to.b, bColor);
    KtFColor mixed = KtLerpColor(from, to, t);
    *r = mixed.r;
    *g = mixed.g;
    *b = mixed.b;
}

int KtLerpPackedColor(int a, int b, float t)
{
    float r, g, bl;
    KtLerpPackedColorFloats(&r, &g, &bl, a, b, t);
    // No rounding here, unlike KtPackColor: 0.999 gives 254.
    uint32_t packed = place(static_cast<int64_t>(r * 255.0f), 0) | place(static_cast<int64_t>(g * 255.0f), 8)
        | place(static_cast<int64_t>(bl * 255.0f), 16);
    return static_cast<int>(packed);
}

std::ostream& operator<<(std::ostream& os, const KtFColor& c)
{
    return os << "[ " << c.r << ", " << c.g << ", " << c.b << " ]";
}

// The outputs are written only once the checks have passed, so a false result leaves them as they
// were.
bool KtParseColorText(int* packed, int* start, int* end, const char* text)
{
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    size_t i = 0;
    while (text[i] != '\0' && isSpace(text[i]))
        ++i;
    size_t first = i;
    size_t digits;
    bool hashForm;
    if (text[i] == '#') {
        hashForm = true;
        digits = i + 1;
    } else if (text[i] == '0' && text[i + 1] == 'x') {
        hashForm = false;
        digits = i + 2;
    } else {
        return false;
    }
    size_t last = digits;
    while (isHex(text[last]))
        ++last;
    size_t count = last - digits;
    if (hashForm ? count != 6 : count == 0)
        return false;
    // The digits must be followed by white space or the end of the string: "#ff8000;" is refused.
    if (text[last] != '\0' && !isSpace(text[last]))
        return false;

    uint32_t value = 0; // low 32 bits of the number, however long it is
    for (size_t k = digits; k < last; ++k)
        value = value << 4 | static_cast<uint32_t>(hexDigit(text[k]));
    *packed = static_cast<int>(value);
    *start = static_cast<int>(first);
    *end = static_cast<int>(last);
    return true;
}

// Surrounding white space makes the answer false, though *packed has been written by then: "
// #ff8000" gives start 1.
bool KtParseWholeColorText(int* packed, const char* text)
{
    int start = 0, end = 0;
    if (!KtParseColorText(packed, &start, &end, text))
        return false;
    return start == 0 && static_cast<size_t>(end) == std::strlen(text);
}

KtStr KtFormatColorText(const int& packed)
{
    unsigned char first, second, third;
    KtUnpackColorBytes(&first, &second, &third, packed);
    KtStr text;
    // Bits 24-31 are dropped: 0x12ff8000 gives "#ff8000".
    text.format("#%02x%02x%02x", first, second, third);
    return text;
}
