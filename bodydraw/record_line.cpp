/*
 * Reads text records line by line and takes numbers off the front of each line. A KagRecordFields
 * keeps its place in mPos, which the scan and take methods move on, so fields must be read in the
 * order they stand. Numbers are parsed as double or long first and then narrowed by KagToFloat or
 * KagToInt.
 */
#include "bodydraw/record_line.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {
constexpr size_t kLineLimit = 80;

const char* skipSpace(const char* p)
{
    // Without the cast a negative char would reach isspace, which is undefined.
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

const char* skipDigits(const char* p)
{
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}
} // namespace

bool KagReadRecordLine(FILE* f, std::string& line)
{
    line.clear();
    int c = std::getc(f);
    // Only an end of stream before the first character fails; a blank line gives true and an empty
    // string.
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::getc(f))
        if (line.size() < kLineLimit)
            line.push_back(static_cast<char>(c));
    return true;
}

float KagToFloat(double value)
{
    // A NaN fails both tests and passes through the cast unchanged.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
}

int KagToInt(long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

float KagRecordFields::scanFloat()
{
    const char* start = skipSpace(mPos);
    float value = KagToFloat(std::strtod(start, nullptr));
    // The position is worked out apart from strtod: for "1.5e3 7" the value is 1500 and the steps
    // below stop at the space before the 7.
    const char* p = start;
    if (*p == '+' || *p == '-')
        ++p;
    p = skipDigits(p);
    if (*p == '.')
        p = skipDigits(p + 1);
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        p = skipDigits(q);
    }
    mPos = p;
    return value;
}

int KagRecordFields::scanInt()
{
    const char* start = skipSpace(mPos);
    int value = KagToInt(std::strtol(start, nullptr, 10));
    mPos = skipDigits(start);
    return value;
}

int KagRecordFields::restInt() const { return KagToInt(std::strtol(mPos, nullptr, 10)); }

bool KagRecordFields::takeFloat(float& value)
{
    char* end = nullptr;
    double d = std::strtod(mPos, &end);
    // On failure neither value nor mPos changes, so the same field can be tried another way.
    if (end == mPos)
        return false;
    value = KagToFloat(d);
    mPos = end;
    return true;
}

bool KagRecordFields::takeInt(int& value)
{
    char* end = nullptr;
    long v = std::strtol(mPos, &end, 10);
    if (end == mPos)
        return false;
    value = KagToInt(v);
    mPos = end;
    return true;
}

bool KagScanFloat(FILE* f, float& value)
{
    double d = 0.0;
    if (std::fscanf(f, "%lg", &d) != 1)
        return false;
    value = KagToFloat(d);
    return true;
}
