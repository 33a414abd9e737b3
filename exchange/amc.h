#pragma once

#include "exchange/amc_info.h"
#include "exchange/unit_spec.h"
#include "toolkit/array.h"
#include "toolkit/named_float.h"
#include "toolkit/str.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class KaASF;
struct KaAMCHeader;
struct KtNameRewriter;
struct KtPoint;

// A (name, value) text pair: a tag of a sample, a constant of the header.
struct KaAMCTag {
    KtStr name;
    KtStr value;
    bool operator==(const KaAMCTag& o) const { return name == o.name && value == o.value; }
};

// Tags of a sample: a pair whose name exists takes the new value.
void KaAMCSetTag(std::vector<KaAMCTag>& tags, const KtStr& name, const KtStr& value);
// Pairs as :name "value", two blanks apart, quotes and backslashes escaped.
KtStr KaAMCTagsToText(const std::vector<KaAMCTag>& tags);
// Reads pairs off the front of the text: colon form ":name value" pairs up
// to the first word without ':', plain form "name value" pairs. Broken
// pairs end the reading quietly.
void KaAMCParseTags(KtStr text, std::vector<KaAMCTag>& tags, bool colonForm);

// One value of a node line.
class KaAMCChannelValue {
public:
    enum Type_t { Float = 0, Double = 1, Int = 2, Bool = 3, String = 4, UserDefined = 5 };

    // Writes the value's text; an invalid number pushes an error and writes
    // nothing.
    void write(std::ostream& os) const;
    bool isNonFinite() const;
    bool operator==(const KaAMCChannelValue& o) const;

    KtStr name; // the channel name in by-channel data, else null
    int kind = Double;
    bool unknown = false;
    KtStr text; // of String and UserDefined values
    double value = 0.0;
};

void KaAMCWriteValue(std::ostream& os, const KaAMCChannelValue& value);

struct KaAMCTimecodeSpec {
    void write(std::ostream& os) const;
    // Whether the base rate, rounded to whole frames, fits an int.
    bool rateFitsInt() const { return rateUnknown || baseRate + 0.5f < 2147483648.0f; }
    bool operator==(const KaAMCTimecodeSpec& o) const;

    KtStr stream;
    bool rateUnknown = true;
    float baseRate = 0.0f;
    bool dropFrameUnknown = true;
    bool dropFrame = false;
    std::vector<KtStr> bodies;
};

struct KaAMCTimecodeValue {
    void toText(KtStr& out) const;
    void write(std::ostream& os) const;
    // Reads one timecode word; adjusted is set when the frames had to be
    // brought into the rate.
    void read(std::istream& in, const KaAMCTimecodeSpec& spec, bool& adjusted);
    bool operator==(const KaAMCTimecodeValue& o) const;

    bool unknown = false;
    int timecode = 0;
    float subFrame = -1.0f;
    bool dropFrame = false;
};

// Reads one double-quoted value, quotes and escapes kept as written; a
// quote ends it unless a backslash escapes it.
void KaAMCReadQuoted(std::istream& in, KtStr& out);
// The text between the quotes of a quoted value, each backslash escape
// (\" or \\) resolved.
KtStr KaAMCUnquote(const KtStr& quoted);
// A text in double quotes, its quotes and backslashes escaped.
KtStr KaAMCQuote(const KtStr& text);

struct KaAMCTranslateOffset {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    KtStr name;
    bool operator==(const KaAMCTranslateOffset& o) const { return x == o.x && y == o.y && z == o.z && name == o.name; }
};

struct KaAMCRotateOffset {
    KaAMCRotateOffset()
        : axisOrder(3)
    {
        axisOrder[0] = 1, axisOrder[1] = 2, axisOrder[2] = 3;
    }
    float x = 0.0f, y = 0.0f, z = 0.0f;
    KtStr name;
    KtArray<int> axisOrder;
};

struct KaAMCUnits {
    KaAMCUnits(const KaASF& skeleton, const KaAMCHeader& header);
    KaUnitSpec length, angle, mass;
};

struct KaAMCHeader {
    enum Difference {
        Comment,
        Version,
        Name,
        Documentation,
        AsfFile,
        AsfReference,
        SamplesPerSecond,
        SampleOffset,
        FrameRange,
        Units,
        DataFormat,
        TimecodeSpecs,
        AsfFileSkeleton,
        AsfReferenceSkeleton,
        ReferenceDirectory,
        AsfScales,
        TranslateOffsets,
        RotateOffsets,
        Scales,
        Constants
    };

    KaAMCHeader(const KaUnitSpec& mass, const KaUnitSpec& length, const KaUnitSpec& angle);
    KaAMCHeader(const KaAMCHeader& other);
    KaAMCHeader& operator=(const KaAMCHeader& other);
    ~KaAMCHeader();

    void reset();
    void compare(const KaAMCHeader& other, std::vector<Difference>& out) const;
    bool operator==(const KaAMCHeader& other) const;
    static void allDifferences(std::vector<Difference>& out);
    void setDocumentationAndFrameRange(const KaAMCInfo& info);
    void getDocumentationAndFrameRange(KaAMCInfo& info) const;
    void setAsfFileSkeleton(const KaASF& skeleton);
    void setReferenceSkeleton(const KaASF& skeleton);
    void deleteAsfFileSkeleton();
    void deleteReferenceSkeleton();
    // Reads the :asf file and the embedded reference (version 2.1 on).
    void readReferenceSkeletons();

    // The header grammar, up to ":samples" or the first line that is no
    // keyword; the header is reset first.
    void read(std::istream& in, const KtStr& directory, bool checkOnly);
    void write(std::ostream& os) const;

    KaNamedFloat* findScale(const KtStr& n);
    bool removeScale(const KtStr& n);
    KaNamedFloat* findAsfScale(const KtStr& n);
    bool removeAsfScale(const KtStr& n);
    KaAMCTranslateOffset* findTranslateOffset(const KtStr& n);
    bool removeTranslateOffset(const KtStr& n);
    KaAMCRotateOffset* findRotateOffset(const KtStr& n);
    bool removeRotateOffset(const KtStr& n);
    KaAMCTimecodeSpec* findTimecodeSpec(const KtStr& stream, int* position = nullptr);
    bool removeTimecodeSpec(const KtStr& stream);
    bool hasAsfScales() const;
    // Set the global entries from inches and radians; true when changed.
    bool setGlobalScale(float factor);
    bool setGlobalTranslateOffset(const KtPoint& offset);
    bool setGlobalRotateOffset(const float angles[3], const KtArray<int>& axisOrder);
    KaAMCTag* findConst(const KtStr& n);
    void mergeConsts(const std::vector<KaAMCTag>& other, bool replace);
    void removeConst(const KtStr& n);
    void renameNodes(const KtNameRewriter& rewriter);

    KtStr comment;
    float version = 1.1f;
    KtStr name;
    KtStr documentation;
    KtStr asfFile;
    KtStr asfReference;
    float samplesPerSecond = -1.0f;
    int sampleOffset = 0;
    bool startUnknown = true;
    float startFrame = 0.0f;
    float endFrame = 0.0f;
    bool endUnknown = true;
    float fps = 0.0f;
    KaUnitSpec massUnit, lengthUnit, angleUnit;
    std::unique_ptr<KaAMCUnits> units;
    int dataFormat = 0; // 0 values by position, 1 named by channel
    std::vector<KaAMCTimecodeSpec> timecodeSpecs;
    std::unique_ptr<KaASF> asfFileSkeleton;
    std::unique_ptr<KaASF> referenceSkeleton;
    KtStr referenceDirectory;
    std::vector<KaNamedFloat> scales;
    std::vector<KaNamedFloat> asfScales;
    std::vector<KaAMCTranslateOffset> translateOffsets;
    std::vector<KaAMCRotateOffset> rotateOffsets;
    std::vector<KaAMCTag> constants;
};

// The root and bone names of the sample lines, with a case-insensitive
// index to the first position of each name.
struct KaAMCNameTable {
    // The position of a name, -1 when absent.
    int find(const char* n) const;

    std::vector<KtStr> names;
    std::map<std::string, int> index; // upper-cased name -> position
};

class KaAMC;

// The values of one node line. The group holds its node's name itself, so
// that copies of samples never point into a table.
class KaAMCDOFGroup {
public:
    // Reads the values of a node line, continuation lines joined; false
    // after an error.
    bool readValues(const char* begin, const char* end, const KaAMC& amc);
    void write(std::ostream& os, const KaAMC& amc) const;
    bool checkFloats(const KaAMC& amc) const;

    KtStr name;
    std::vector<KaAMCChannelValue> values;
};

class KaAMCSample {
public:
    void bindNames(const KaAMCNameTable& table);
    // The group of a node, the name compared without regard to case.
    KaAMCDOFGroup* dofGroup(const char* n);
    const KaAMCDOFGroup* dofGroup(const char* n) const;
    int compare(const KaAMCSample& o) const { return number == o.number ? 0 : number > o.number ? 1 : -1; }
    void setDOFGroups(const std::vector<KaAMCDOFGroup>& groups);
    void setDOFGroupCount(int n) { dofGroups.resize(size_t(n < 0 ? 0 : n)); }
    bool hasSubFrames() const;
    void write(std::ostream& os, const KaAMC& amc) const;
    bool checkFloats(const KaAMC& amc) const;

    std::vector<KaAMCTag> tags;
    int number = 0;
    std::vector<KaAMCTimecodeValue> timecodes;
    std::vector<KaAMCDOFGroup> dofGroups;
};

// The groups of a sample by name, found as KaAMCSample::dofGroup finds
// them (the first whose name is the same but for case) without comparing
// every name: for many look-ups while the group names stay as they are.
class KaAMCGroupIndex {
public:
    explicit KaAMCGroupIndex(const KaAMCSample& sample);
    // Whether the sample's group names are the indexed sample's, in order,
    // so that the index finds its groups too.
    bool fits(const KaAMCSample& sample) const;
    // The position of the group in the sample, -1 when there is none.
    int find(const char* n) const;

private:
    const KaAMCSample* mSample; // not owned
    std::unordered_map<std::string, int> mFirst;
};

class KaAMC {
public:
    KaAMC();

    void reset();
    void setNames(const std::vector<KtStr>& names);
    void setSamples(const std::vector<KaAMCSample>& samples);

    // Reads an AMC file, keeping every sample when skip is 0, one in two
    // when it is 0.5 ...
    void readFile(const char* path, float skip = 0.0f);
    void read(std::istream& in, const KtStr& directory, float skip = 0.0f);
    void readFrom(std::istream& in, const KtStr& directory, int limit, float skip);
    void readFirstSample(const char* path);
    void writeFile(const char* path) const;
    void write(std::ostream& os) const;

    // Checks against a skeleton and conversions.
    void checkChannels(const KaASF& skeleton, bool warnOnly) const;
    void applySkeleton(const KaASF& skeleton);
    void convertAttributes(const KaASF& skeleton);
    // True when an invalid value was found (and reported).
    bool checkFloats() const;

    // Samples by number.
    int sampleIndex(int number) const;
    KaAMCSample* sample(int number);
    int nextSampleNumber(int number, int n) const;
    int previousSampleNumber(int number, int n) const;
    int nearestSampleNumber(int number, int direction) const;
    int removeSamples(const std::vector<int>& numbers, bool renumber);
    int cropSamples(int first, int last, bool renumber);
    KaAMCSample* appendSample(int number);

    void clearSubFrames(const KtStr& stream);
    void keepTimecodeSpecs(const std::vector<KtStr>& streams);
    void subFrameStreams(std::vector<KtStr>& out) const;
    bool fixDropFrameFlags(std::set<KtStr>& changed);
    void renameNodes(const KtNameRewriter& rewriter);

    KaAMCHeader header;
    KaAMCNameTable nameTable;
    std::vector<KaAMCSample> samples;
};

// Reads only the header; true when it read without error.
bool KaReadAMCHeader(std::istream& in, KaAMCHeader* header, const KtStr& directory, bool checkOnly);
bool KaReadAMCHeaderFile(const char* path, KaAMCHeader* header, bool checkOnly);
KtStr KaAMCBaseDirectory(const char* path);
// An optional '-' and digits only. The value stored is INT_MIN for a number
// beyond an int, which no reader takes.
bool KaAMCIsSampleNumber(const char* word, int* value = nullptr);
