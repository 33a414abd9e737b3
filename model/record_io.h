#pragma once

#include <iosfwd>

struct KtPoint;

// Helpers shared by the readers of the version-1 model records.

// Floats are read in double precision and stored as 32-bit floats. A
// number beyond the float range is refused with an error and fails the
// stream.
bool KaReadFloat(std::istream& in, float& value);

// out << KaFiniteNumber(x) writes x as out would; a value that is not
// finite, which no reader reads back, is refused with an error and fails
// the stream instead.
struct KaFiniteNumber {
    explicit KaFiniteNumber(double value);
    double value;
};
std::ostream& operator<<(std::ostream& out, const KaFiniteNumber& number);
bool KaReadPoint(std::istream& in, KtPoint& point);

// A mark on the program-wide message list: tells whether an error was pushed
// after it was taken, so that an older error does not make a good step fail.
class KaMessageMark {
public:
    KaMessageMark();
    bool errorPushed() const;
    // Makes every message pushed since the mark a warning.
    void warnPushed() const;

private:
    int mCount;
};

// n floats, stopping at the first that fails.
bool KaReadFloats(std::istream& in, float* values, int n);
// An on/off flag: only 0 and 1 are accepted.
bool KaReadOnFlag(std::istream& in, bool& on);

// The body id and material id that open an element record.
bool KaReadElementIds(std::istream& in, int& bodyId, int& materialId);
// A vertex count; a negative one is refused. Arrays are not sized from it.
bool KaReadVertexCount(std::istream& in, int& count, const char* failure);
