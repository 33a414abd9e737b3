#pragma once

#include "toolkit/array.h"
#include "toolkit/linked_list.h"
#include "toolkit/str.h"
#include "toolkit/str_pair.h"

#include <iosfwd>

// The [Header] section of an HTR file; units are only recorded.
class KaHTRHeader {
public:
    // The scale factor 1 and the five strings null; NumSegments and
    // NumFrames 0; the other fields stay.
    void reset();
    // Reads up to and with the [Header] section; false for a stream that
    // holds no valid header. The header's own messages are removed, older
    // ones stay.
    static bool readSection(std::istream& in, KaHTRHeader* out);

    KtStr fileType;
    KtStr dataType;
    float fileVersion = 0.0f;
    int numSegments = 0;
    int numFrames = 0;
    float dataFrameRate = 0.0f;
    KtStr eulerRotationOrder;
    KtStr calibrationUnits;
    KtStr rotationUnits;
    char globalAxisOfGravity = 0;
    char boneLengthAxis = 0;
    float scaleFactor = 1.0f;
};

struct KaHTRBasePosition {
    KtStr name;
    float tx = 0.0f, ty = 0.0f, tz = 0.0f, rx = 0.0f, ry = 0.0f, rz = 0.0f, boneLength = 0.0f;
};

struct KaHTRFrame {
    int frame = 0;
    float tx = 0.0f, ty = 0.0f, tz = 0.0f, rx = 0.0f, ry = 0.0f, rz = 0.0f, scaleFactor = 1.0f;
};

// The motion of one segment.
class KaHTRSegMotion {
public:
    // Seven flags for Tx, Ty, Tz, Rx, Ry, Rz, SF: a value other than 0 (SF:
    // other than 1) in any frame.
    void getUsedColumns(KtArray<int>& flags) const;

    KtStr name;
    KtDArray<KaHTRFrame> frames;
};

// The contents of an HTR file.
class KaHTR : public KaHTRHeader {
public:
    KaHTR() = default;
    KaHTR(const KaHTR& other) { *this = other; }
    KaHTR& operator=(const KaHTR& other);

    // Succeed when no error is pending afterwards.
    void readFile(const char* path);
    void readFileFirstFrame(const char* path);
    // A limit of 0 keeps NumFrames frames per segment, a positive one at
    // most that many (the other lines are still checked).
    void read(std::istream& in, int frameLimit);
    void writeFile(const char* path, const char* comment) const;
    void write(std::ostream& out) const;

    void clear();
    const KtStrPair* findSegment(const KtStr& name) const;
    const KaHTRSegMotion* findSegmentMotion(const KtStr& name) const;
    // Inches per CalibrationUnits unit.
    float getInchesPerUnit() const;

    KtList<KtStrPair> hierarchy;
    KtList<KaHTRBasePosition> basePositions;
    KtDArray<KaHTRSegMotion> segments;

private:
    void readFileLimited(const char* path, int frameLimit);
};

bool KaIsHTRFile(const KtStr& path);
