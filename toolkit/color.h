#pragma once

#include <iosfwd>

#include "toolkit/str.h"

// A colour of three channels in 0..1. Material and light colours derive
// from it.
class KtFColor {
public:
    KtFColor()
        : r(0)
        , g(0)
        , b(0)
    {
    }
    KtFColor(float red, float green, float blue)
        : r(red)
        , g(green)
        , b(blue)
    {
    }
    virtual ~KtFColor();

    float r;
    float g;
    float b;
};

// Packed colours are 32-bit integers with red in bits 0-7, green in 8-15
// and blue in 16-23.
int KtPackColor(float r, float g, float b);
void KtUnpackColor(float* r, float* g, float* b, int packed);

// Byte access in text order: first = bits 16-23, second = 8-15, third = 0-7.
void KtUnpackColorBytes(unsigned char* first, unsigned char* second, unsigned char* third, int packed);
void KtPackColorBytes(int* packed, unsigned first, unsigned second, unsigned third);

KtFColor KtLerpColor(const KtFColor& a, const KtFColor& b, float t);
void KtLerpPackedColorFloats(float* r, float* g, float* b, int a, int bColor, float t);
int KtLerpPackedColor(int a, int b, float t);

// Writes "[ r, g, b ]".
std::ostream& operator<<(std::ostream& os, const KtFColor& c);

// Colour text: '#' and six hex digits (read as 0xRRGGBB, so the first pair
// lands in bits 16-23), or "0x" and hex digits (the number's low 32 bits).
// Finds the text at the front of `text` after white space; start and end are
// the indexes of its first character and one past its last digit.
bool KtParseColorText(int* packed, int* start, int* end, const char* text);
bool KtParseWholeColorText(int* packed, const char* text);
KtStr KtFormatColorText(const int& packed);
