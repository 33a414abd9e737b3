#pragma once

#include "motion/tags.h"
#include "toolkit/array.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"

#include <iosfwd>
#include <set>

// The value of one system variable in one frame.
class KaVar {
public:
    KaVar() = default;
    KaVar(float v)
        : value(v)
    {
    }

    // One value line of a text file: the value and the id k; the read
    // stores the value only when the line could be read.
    void write(std::ostream& out, int k) const;
    void read(std::istream& in, int k);

    float value = 0.0f;
};

// One time sample of a motion: the values of system variables 1..n (at
// index n-1), the id, tags, and the master timecode with the sub-frame.
class KaFrame {
public:
    KaFrame() = default;
    KaFrame(int id, int count);
    KaFrame(int id, const KtArray<KaVar>& values);
    KaFrame(int id, const KtArray<float>& values);
    KaFrame(const KaFrame& other);
    KaFrame& operator=(const KaFrame& other);
    ~KaFrame();

    // Ids, tags, master timecodes and values; sub-frame and client data
    // are not compared.
    bool operator==(const KaFrame& other) const;
    bool operator!=(const KaFrame& other) const { return !(*this == other); }

    int sysVarCount() const { return values.count(); }
    void setValues(const KtArray<KaVar>& v) { static_cast<KtArray<KaVar>&>(values) = v; }
    void setSysVarCount(int n) { values.resize(n); }
    void fill(float x);
    // Value k becomes the old value of system variable ids[k]; ids outside
    // the values give 0.
    void remapValues(const KtArray<int>& ids);
    // Drops the values and the master timecode.
    void clear();
    bool isEmpty() const { return masterTimecode.isNull() && values.count() == 0; }

    // Timecode streams: "master" is the frame's own, any other lives in the
    // tag "$$tc_" + stream.
    bool hasTimecode(const KtStr& stream) const;
    // 0 when the stream has no timecode.
    int getTimecode(const KtStr& stream) const;
    // False, outputs untouched, when the stream has no timecode; a tag
    // without fraction gives -1.
    bool getTimecode(const KtStr& stream, int& packed, float& fraction) const;
    float getSubFrame(const KtStr& stream) const;
    void setTimecode(const KtStr& stream, int packed, float fraction);
    void clearTimecode(const KtStr& stream);
    void collectTimecodeStreams(std::set<KtStr>& streams) const;

    // Each tag of the other frame not excluded by name, under its own name
    // or the first free one of name2, name3, ...
    void addTagsUnique(const KaFrame& other, const std::set<KtStr>* exclude = nullptr);

    // File records; failures are errors on gMessageList.
    void readText(std::istream& in, int count);
    void readTextUncounted(std::istream& in);
    // Writers put valueCount values (the frame's own count when negative),
    // missing ones 0, so that every record agrees with the file's count.
    void writeText(std::ostream& out, const KaTags* tags, int valueCount = -1) const;
    void readBinary(std::istream& in, int count, bool hasTimecodes, int recordSize);
    void writeBinary(std::ostream& out, int recordSize, bool hasTimecodes, int valueCount = -1) const;

    KtDArray<KaVar> values;
    int id = 0;
    KaTags tags;
    KtNullable<int> masterTimecode;
    float subFrame = 0.0f;
    void* clientData = nullptr;
};

extern const char* const kKaMasterStream;

// The master timecode and sub-frame a fraction t of the way from a to b;
// both have master timecodes, b's being a's or the one after.
void KaLerpMasterTimecode(int& packed, float& fraction, const KaFrame& a, const KaFrame& b, float t);
