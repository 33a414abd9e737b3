#pragma once

#include <cstdio>
#include <string>

// Helpers of the line-oriented text records (vertices, polygons, lights).

// The next line of the stream without its line break. Only the first 80
// characters of a line count; the rest of a longer line is passed over.
// False at the end of the stream when nothing was read.
bool KagReadRecordLine(FILE* f, std::string& line);

// Fields read from the front of one record line.
class KagRecordFields {
public:
    explicit KagRecordFields(const char* text)
        : mPos(text)
    {
    }

    // White space, an optional sign, digits, an optional fraction and an
    // optional exponent are passed over; the value is what strtod reads at
    // the start of the field (0 when nothing converts).
    float scanFloat();
    // White space, then digits only (no sign); the value is what strtol
    // reads at the start of the field.
    int scanInt();
    // strtol of what is left of the line.
    int restInt() const;

    // Whitespace-separated values; false when nothing converts.
    bool takeFloat(float& value);
    bool takeInt(int& value);

private:
    const char* mPos;
};

// Narrowing that stays defined: beyond the float range gives an infinity,
// beyond the int range the nearest int.
float KagToFloat(double value);
int KagToInt(long value);

// One "%g" conversion from the stream (white space first); false when
// nothing converts.
bool KagScanFloat(FILE* f, float& value);
