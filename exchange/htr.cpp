/*
 * Reads and writes HTR motion files, a line-based text format of bracketed sections. KaHTR::read
 * clears the object, has readSection find and parse the header, then lets ReadSections pick a
 * reader for each section line. The section readers stop before the next line that starts with
 * '[', which hands control back to that loop. Names must be declared in the hierarchy section
 * before base positions or motions may use them, and HTRNames carries them between the readers.
 * Failures are messages on gMessageList, and HTRMark tells those of one operation from older ones.
 */
#include "exchange/htr.h"

#include "exchange/float_text.h"
#include "toolkit/byte_order_mark.h"
#include "toolkit/comp_stream.h"
#include "toolkit/message_list.h"

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// What one section reader pushed since it began: older messages are not its.
class HTRMark {
public:
    HTRMark()
        : mTop(gMessageList.top())
    {
    }
    // A warning moves the top as well, so an error must also be pending.
    bool failed() const { return gMessageList.top() != mTop && gMessageList.errorPending(); }
    void popSince() const
    {
        while (gMessageList.top() && gMessageList.top() != mTop)
            gMessageList.pop();
    }

private:
    // Only a pointer is kept, so the marked message must stay on the list while the mark is in
    // use.
    const KtMessage* mTop;
};

enum class Line { Text, SectionEnd, Failed };

// The names one read has met, beside the lists that keep their order, so
// that each line looks its names up instead of walking a list.
struct HTRNames {
    std::unordered_set<std::string> segments;
    // A name goes in once its motion section has been read whole and accepted.
    std::unordered_set<std::string> motions;
};

// Keys keep the letter case, so segment names that differ only in case are different segments.
std::string Key(const KtStr& name) { return std::string(name.c_str(), size_t(name.length())); }

// The next line of a section: the end of input and a line starting with '['
// (left unread) end it; trailing white space is removed and empty and '#'
// lines are skipped.
Line NextSectionLine(std::istream& in, KtStr& line)
{
    typedef std::char_traits<char> traits;
    for (;;) {
        int c = in.peek();
        if (c == traits::eof()) {
            // A read failure also makes peek return eof; badbit tells it from the plain end of the
            // input.
            if (in.bad()) {
                KtPushError("Error reading line.");
                return Line::Failed;
            }
            return Line::SectionEnd;
        }
        if (c == '[')
            return Line::SectionEnd;
        line.readLine(in);
        if (line.isNull()) {
            if (in.bad()) {
                KtPushError("Error reading line.");
                return Line::Failed;
            }
            return Line::SectionEnd;
        }
        // Trimming comes first, so a line of blanks counts as empty. Leading blanks stay: a '#'
        // after them does not start a comment here.
        line.trimRight();
        if (line.length() > 0 && line.c_str()[0] != '#')
            return Line::Text;
    }
}

bool IsAxisLetter(char c) { return c == 'X' || c == 'Y' || c == 'Z' || c == 'x' || c == 'y' || c == 'z'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The rest of a line after its leading blanks.
KtStr AfterBlanks(const KtStr& text)
{
    int i = 0;
    while (i < text.length() && IsBlank(text.c_str()[i]))
        ++i;
    return text.from(i);
}

// Takes the keyword off the front of the line and matches it without regard to case; the lambdas
// then take the value from what is left of the line. An unknown keyword fails the header, and a
// repeated one overwrites the earlier value.
bool ReadHeaderEntry(KtStr& line, KaHTRHeader& h, bool& calibrationGiven)
{
    KtStr keyword = line.takeIdentifier(gMessageList);
    if (keyword.isNull()) {
        KtPushError("Unable to read header entry.");
        return false;
    }
    auto identifier = [&](KtStr& out, const char* name) {
        KtStr value = line.takeIdentifier(gMessageList);
        if (value.isNull()) {
            KtPushError("Unable to read value for \"%s\".", name);
            return false;
        }
        out = value;
        return true;
    };
    auto real = [&](float& out, const char* name) {
        if (!line.takeFloat(out, gMessageList)) {
            KtPushError("Unable to read value for \"%s\".", name);
            return false;
        }
        return true;
    };
    auto count = [&](int& out, const char* name) {
        if (!line.takeInt(out, gMessageList)) {
            KtPushError("Unable to read value for \"%s\".", name);
            return false;
        }
        // Zero is valid: NumFrames 0 allows motion sections without frame lines, NumSegments 0
        // allows no motion section.
        if (out < 0) {
            KtPushError("Invalid value %d for \"%s\".", out, name);
            return false;
        }
        return true;
    };
    if (keyword.compareNoCase("FileType") == 0)
        return identifier(h.fileType, "FileType");
    if (keyword.compareNoCase("DataType") == 0)
        return identifier(h.dataType, "DataType");
    if (keyword.compareNoCase("FileVersion") == 0)
        return real(h.fileVersion, "FileVersion");
    if (keyword.compareNoCase("NumSegments") == 0)
        return count(h.numSegments, "NumSegments");
    if (keyword.compareNoCase("NumFrames") == 0)
        return count(h.numFrames, "NumFrames");
    if (keyword.compareNoCase("DataFrameRate") == 0)
        return real(h.dataFrameRate, "DataFrameRate");
    if (keyword.compareNoCase("EulerRotationOrder") == 0) {
        KtStr order;
        if (!identifier(order, "EulerRotationOrder"))
            return false;
        const char* o = order.c_str();
        if (order.length() != 3 || !IsAxisLetter(o[0]) || !IsAxisLetter(o[1]) || !IsAxisLetter(o[2])) {
            KtPushError("Invalid EulerRotationOrder \"%s\".", o);
            return false;
        }
        h.eulerRotationOrder = order;
        return true;
    }
    if (keyword.compareNoCase("CalibrationUnits") == 0) {
        KtStr units;
        if (!identifier(units, "CalibrationUnits"))
            return false;
        // Only these spellings pass, so a header that was read has a unit getInchesPerUnit can
        // convert.
        if (units != "cm" && units != "mm" && units != "in") {
            KtPushError("Unrecognized value \"%s\" for CalibrationUnits.", units.c_str());
            return false;
        }
        h.calibrationUnits = units;
        calibrationGiven = true;
        return true;
    }
    if (keyword.compareNoCase("RotationUnits") == 0)
        return identifier(h.rotationUnits, "RotationUnits");
    if (keyword.compareNoCase("GlobalAxisofGravity") == 0) {
        KtStr value = AfterBlanks(line);
        if (value.length() == 0) {
            KtPushError("No value specified for \"GlobalAxisofGravity\".");
            return false;
        }
        // One character may be followed only by blanks or a comment: "Y # up" gives 'Y', while
        // "Yes" leaves "es" and fails.
        KtStr rest = AfterBlanks(value.from(1));
        if (rest.length() > 0 && rest.c_str()[0] != '#') {
            KtPushError("Invalid value \"%s\" for \"GlobalAxisofGravity\".", value.c_str());
            return false;
        }
        h.globalAxisOfGravity = value.c_str()[0];
        return true;
    }
    if (keyword.compareNoCase("BoneLengthAxis") == 0) {
        // This value may be missing. write leaves it out when the field is 0, and an empty rest is
        // read back as 0 here.
        KtStr value = AfterBlanks(line);
        if (value.length() > 1) {
            KtPushError("Invalid value \"%s\" for \"BoneLengthAxis\".", value.c_str());
            return false;
        }
        h.boneLengthAxis = value.length() == 1 ? value.c_str()[0] : '\0';
        return true;
    }
    if (keyword.compareNoCase("ScaleFactor") == 0)
        return real(h.scaleFactor, "ScaleFactor");
    KtPushError("Unexpected keyword \"%s\".", keyword.c_str());
    return false;
}

bool ReadHeaderEntries(std::istream& in, KaHTRHeader& h)
{
    bool calibrationGiven = false;
    KtStr line;
    for (;;) {
        Line l = NextSectionLine(in, line);
        if (l == Line::Failed)
            return false;
        if (l == Line::SectionEnd)
            break;
        if (!ReadHeaderEntry(line, h, calibrationGiven))
            return false;
    }
    // The one entry a header must have; the others keep their defaults when absent.
    if (!calibrationGiven) {
        KtPushError("CalibrationUnits is not specified.");
        return false;
    }
    return true;
}

// Takes a child and its parent from each line. A parent must be GLOBAL, in any case, or the child
// of an earlier line, so the hierarchy lists parents before their children.
bool ReadHierarchy(std::istream& in, KaHTR& htr, HTRNames& names)
{
    KtStr line;
    for (;;) {
        Line l = NextSectionLine(in, line);
        if (l != Line::Text)
            return l == Line::SectionEnd;
        KtStr child = line.takeIdentifier(gMessageList);
        if (child.isNull()) {
            KtPushError("Unable to read segment name.");
            return false;
        }
        if (names.segments.count(Key(child))) {
            KtPushError("Duplicate segment name \"%s\".", child.c_str());
            return false;
        }
        KtStr parent = line.takeIdentifier(gMessageList);
        if (parent.isNull()) {
            KtPushError("Unable to read segment parent name.");
            return false;
        }
        if (parent.compareNoCase("GLOBAL") != 0 && !names.segments.count(Key(parent))) {
            KtPushError("Segment \"%s\" specifies a non-existent parent \"%s\".", child.c_str(), parent.c_str());
            return false;
        }
        htr.hierarchy.append(KtStrPair {child, parent});
        // Added after the parent check, so a line like "Hips Hips" is refused.
        names.segments.insert(Key(child));
    }
}

// Seven floats off the front of a line, each with its own message.
bool TakeSeven(KtStr& line, float* const values[7], const char* const messages[7])
{
    // Each take shortens the line, so the order of the pointers is the order of the columns. What
    // follows the seventh value is not looked at.
    for (int i = 0; i < 7; ++i) {
        if (!line.takeFloat(*values[i], gMessageList)) {
            KtPushError("%s", messages[i]);
            return false;
        }
    }
    return true;
}

bool ReadBasePositions(std::istream& in, KaHTR& htr, const HTRNames& names)
{
    static const char* const messages[7] = {"Unable to read Tx.", "Unable to read Ty.", "Unable to read Tz.",
        "Unable to read Rx.", "Unable to read Ry.", "Unable to read Rz.", "Unable to read BoneLength."};
    KtStr line;
    for (;;) {
        Line l = NextSectionLine(in, line);
        if (l != Line::Text)
            return l == Line::SectionEnd;
        KaHTRBasePosition b;
        b.name = line.takeIdentifier(gMessageList);
        if (b.name.isNull()) {
            KtPushError("Unable to read segment name.");
            return false;
        }
        if (!names.segments.count(Key(b.name))) {
            KtPushError("Unknown segment \"%s\".", b.name.c_str());
            return false;
        }
        float* const values[7] = {&b.tx, &b.ty, &b.tz, &b.rx, &b.ry, &b.rz, &b.boneLength};
        if (!TakeSeven(line, values, messages))
            return false;
        htr.basePositions.append(b);
    }
}

// The frame lines of one motion section. The frames grow as lines are read,
// never from NumFrames alone, so a large count allocates nothing by itself.
bool ReadFrames(std::istream& in, KaHTRSegMotion& motion, int numFrames, int capacity)
{
    static const char* const messages[7] = {"Unable to read Tx.", "Unable to read Ty.", "Unable to read Tz.",
        "Unable to read Rx.", "Unable to read Ry.", "Unable to read Rz.", "Unable to read Scale Factor."};
    // Frames reach the motion in one step after the last line, so a failed line leaves
    // motion.frames as it was.
    std::vector<KaHTRFrame> frames;
    int read = 0, previous = 0;
    KtStr line;
    for (;;) {
        Line l = NextSectionLine(in, line);
        if (l == Line::Failed)
            return false;
        if (l == Line::SectionEnd)
            break;
        KaHTRFrame f;
        if (!line.takeInt(f.frame, gMessageList)) {
            KtPushError("Unable to read frame number.");
            return false;
        }
        if (f.frame < 1) {
            KtPushError("Invalid frame number (%d).", f.frame);
            return false;
        }
        // Numbers must rise but may have gaps: 1, 2, 5 passes, 1, 2, 2 fails. Starting previous at
        // 0 fits the lowest valid number, 1.
        if (f.frame <= previous) {
            KtPushError("Frames are not in ascending order.");
            return false;
        }
        previous = f.frame;
        float* const values[7] = {&f.tx, &f.ty, &f.tz, &f.rx, &f.ry, &f.rz, &f.scaleFactor};
        if (!TakeSeven(line, values, messages))
            return false;
        // The limit is the header's count, not the capacity. With NumFrames 3 and capacity 1, the
        // first line is kept, the next two are checked and dropped, and a fourth is an error.
        // Fewer lines than NumFrames are accepted.
        if (read >= numFrames) {
            KtPushError("Too many frames specified.");
            return false;
        }
        if (read < capacity)
            frames.push_back(f);
        ++read;
        // Cancelling is polled after every 100th line and counts as a failure, so ReadSections
        // pushes its own message and stops.
        if (read % 100 == 0 && KtCheckCancel()) {
            motion.name = KtStr();
            motion.frames.clear();
            return false;
        }
    }
    motion.frames.setSize(int(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i)
        motion.frames[int(i)] = frames[i];
    return true;
}

// The sections after the header, up to the end of the input or
// [EndOfFile]; each motion section read adds to the motions.
void ReadSections(std::istream& in, KaHTR& htr, int capacity, std::vector<KaHTRSegMotion>& motions)
{
    // Taken before the first section, so an error that a reader pushed stops the loop even when
    // the reader returned true.
    HTRMark mark;
    HTRNames names;
    KtStr line;
    for (;;) {
        line.readLine(in);
        if (line.isNull()) {
            if (in.bad())
                KtPushError("Error reading line.");
            return;
        }
        if (line.length() == 0 || line.c_str()[0] == '#')
            continue;
        // The fixed names are tested before the general '[' case, which would take them for
        // segments. Prefix matches let other text follow the bracket.
        if (line.comparePrefixNoCase("[SegmentNames&Hierarchy]") == 0) {
            if (!ReadHierarchy(in, htr, names) || mark.failed()) {
                KtPushError("Unable to read [SegmentNames&Hierarchy] section.");
                return;
            }
        } else if (line.comparePrefixNoCase("[BasePosition]") == 0) {
            if (!ReadBasePositions(in, htr, names) || mark.failed()) {
                KtPushError("Unable to read [BasePosition] section.");
                return;
            }
        } else if (line.comparePrefixNoCase("[EndOfFile]") == 0) {
            return;
        } else if (line.c_str()[0] == '[') {
            int close = 0;
            if (!line.find(']', &close)) {
                KtPushError("Expecting ']'.");
                return;
            }
            // For "[Hips]" close is 5, so mid(1, 4) gives "Hips".
            KtStr name = line.mid(1, close - 1);
            if (!names.segments.count(Key(name))) {
                KtPushError("Motion specified for unknown segment \"%s\".", name.c_str());
                return;
            }
            KaHTRSegMotion motion;
            motion.name = name;
            if (!ReadFrames(in, motion, htr.numFrames, capacity) || mark.failed()) {
                KtPushError("Unable to read motion for segment \"%s\".", name.c_str());
                return;
            }
            if (names.motions.count(Key(name))) {
                KtPushError("Motion specified for segment \"%s\" more than once.", name.c_str());
                return;
            }
            // Segments are kept as their sections are read, never sized from
            // NumSegments alone.
            if (int(motions.size()) >= htr.numSegments) {
                // With NumSegments 2, the third motion section gets here. Fewer sections than
                // announced are accepted.
                KtPushError("Too many motion segments specified for %s.", name.c_str());
                return;
            }
            names.motions.insert(Key(name));
            motions.push_back(std::move(motion));
        } else {
            KtPushError("Unexpected section \"%s\".", line.c_str());
            return;
        }
    }
}

void WriteFixed(std::ostream& out, float value)
{
    // The largest float needs a sign, 39 digits, a point and six decimals, 47 characters, so 64
    // are enough.
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", double(value));
    out << text;
}

// Six significant digits, more where they do not give back the same float.
void WriteGeneral(std::ostream& out, float value) { out << KaFloatText(value, std::chars_format::general); }

} // namespace

// The version, frame rate and axis letters are not touched, so they survive KaHTR::clear and a
// read whose header is refused.
void KaHTRHeader::reset()
{
    scaleFactor = 1.0f;
    fileType = KtStr();
    dataType = KtStr();
    eulerRotationOrder = KtStr();
    calibrationUnits = KtStr();
    rotationUnits = KtStr();
    numSegments = 0;
    numFrames = 0;
}

bool KaHTRHeader::readSection(std::istream& in, KaHTRHeader* out)
{
    // A byte order mark left in place would make the first line match neither a comment nor the
    // section.
    KtSkipByteOrderMark(in);
    // Only the start of each line before the section line is looked at, so
    // that input which is no HTR (a device of zeros is one endless line) is
    // refused without reading on.
    const KtStr section("[Header]");
    for (;;) {
        char start[16] = {};
        in.get(start, section.length() + 1, '\n');
        if (in.gcount() == 0 && (in.eof() || in.bad()))
            return false;
        // get sets failbit when it takes nothing, as on an empty line. Without clearing it, ignore
        // below would do nothing.
        in.clear(in.rdstate() & ~std::ios::failbit);
        const KtStr text(start, int(in.gcount()));
        const bool skipped = text.length() == 0 || text == "\r" || text.c_str()[0] == '#';
        if (!skipped && text.comparePrefixNoCase(section.c_str()) != 0)
            return false;
        // Drops the rest of the line: from "# made by hand", get took "# made b" and "y hand" goes
        // here with the newline.
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        if (!skipped)
            break;
    }
    HTRMark mark;
    // Parsed into a local, so *out stays unchanged when the header is refused.
    KaHTRHeader header;
    if (!ReadHeaderEntries(in, header) || mark.failed()) {
        // Only the header's own messages go; older ones stay.
        mark.popSince();
        return false;
    }
    if (out)
        *out = header;
    return true;
}

KaHTR& KaHTR::operator=(const KaHTR& other)
{
    // Without this test, clearing the hierarchy would also empty the source.
    if (this == &other)
        return *this;
    static_cast<KaHTRHeader&>(*this) = other;
    hierarchy.clear();
    for (const KtStrPair& p : KtListRange<KtStrPair>(other.hierarchy))
        hierarchy.append(p);
    basePositions.clear();
    for (const KaHTRBasePosition& b : KtListRange<KaHTRBasePosition>(other.basePositions))
        basePositions.append(b);
    segments = other.segments;
    return *this;
}

void KaHTR::clear()
{
    reset();
    hierarchy.clear();
    basePositions.clear();
    segments.clear();
}

// A walk through the list by exact name. The pointer leads into the hierarchy, so clearing or
// assigning the object ends its use.
const KtStrPair* KaHTR::findSegment(const KtStr& name) const
{
    for (const KtStrPair& p : KtListRange<KtStrPair>(hierarchy))
        if (p.first == name)
            return &p;
    return nullptr;
}

// Null also for a segment that is declared but has no motion section.
const KaHTRSegMotion* KaHTR::findSegmentMotion(const KtStr& name) const
{
    for (const KaHTRSegMotion& s : segments)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Multiply a length in file units by the result to get inches: 10 cm give 10 * 0.39370078, about
// 3.94. Reading admits only mm, cm and in; the other spellings serve code that sets the field
// itself.
float KaHTR::getInchesPerUnit() const
{
    const KtStr& u = calibrationUnits;
    if (u.compareNoCase("MM") == 0)
        return 0.03937008f;
    if (u.compareNoCase("CM") == 0)
        return 0.39370078f;
    if (u.compareNoCase("FT") == 0 || u.compareNoCase("FOOT") == 0 || u.compareNoCase("FEET") == 0)
        return 12.0f;
    if (u.compareNoCase("IN") == 0 || u.compareNoCase("INCH") == 0 || u.compareNoCase("INCHES") == 0)
        return 1.0f;
    // Any other unit ends the program, so calibrationUnits must be set before the call.
    std::fputs("Unhandled calibration units type.\n", stderr);
    std::abort();
}

void KaHTRSegMotion::getUsedColumns(KtArray<int>& flags) const
{
    flags.setSize(7);
    for (int i = 0; i < 7; ++i)
        flags[i] = 0;
    int set = 0;
    for (const KaHTRFrame& f : frames) {
        // The scale factor stays out of v because its unused value is 1, not 0.
        const float v[6] = {f.tx, f.ty, f.tz, f.rx, f.ry, f.rz};
        for (int i = 0; i < 7; ++i) {
            // Motion in Ry alone gives 0, 0, 0, 0, 1, 0, 0; no frames give seven zeros.
            if (!flags[i] && (i < 6 ? v[i] != 0.0f : f.scaleFactor != 1.0f)) {
                flags[i] = 1;
                ++set;
            }
        }
        if (set == 7)
            return;
    }
}

void KaHTR::read(std::istream& in, int frameLimit)
{
    clear();
    if (!readSection(in, this)) {
        KtPushError("File does not contain htr data.");
        return;
    }
    // The motions gather in a vector: appending to the segments one by one
    // would move every segment read before. A failed read keeps them too.
    std::vector<KaHTRSegMotion> motions;
    // numFrames is known only after the header. It keeps the header's count under a limit too, so
    // it can exceed the frames kept per segment.
    ReadSections(in, *this, frameLimit > 0 ? frameLimit : numFrames, motions);
    segments.resize(int(motions.size()));
    std::move(motions.begin(), motions.end(), segments.begin());
}

void KaHTR::readFileLimited(const char* path, int frameLimit)
{
    // Set before the stream is opened, so messages pushed while opening count as failures of this
    // call.
    HTRMark mark;
    KtCompIFStream in(path);
    if (mark.failed())
        return;
    if (!in) {
        KtPushError("Unable to open file '%s'.", path);
        return;
    }
    read(in, frameLimit);
    // read returns nothing; the messages tell whether it failed. The path goes on top of their
    // details.
    if (mark.failed())
        KtPushError("Unable to read file '%s'.", path);
}

void KaHTR::readFile(const char* path) { readFileLimited(path, 0); }

void KaHTR::readFileFirstFrame(const char* path) { readFileLimited(path, 1); }

// Writes the keywords ReadHeaderEntry knows, then hierarchy, base positions and motions, in the
// order the reader needs. numSegments and numFrames go out as stored, not counted from the lists:
// set them to match first, or the reader can refuse the file for too many segments or frames.
void KaHTR::write(std::ostream& out) const
{
    out << "# Hierarchical Translation and Rotation (.htr) file\n";
    out << "[Header]\n";
    out << "FileType " << fileType << '\n';
    out << "DataType " << dataType << '\n';
    out << "FileVersion ";
    WriteGeneral(out, fileVersion);
    out << "\nNumSegments " << numSegments << '\n';
    out << "NumFrames " << numFrames << '\n';
    out << "DataFrameRate ";
    WriteGeneral(out, dataFrameRate);
    out << "\nEulerRotationOrder " << eulerRotationOrder << '\n';
    out << "CalibrationUnits " << calibrationUnits << '\n';
    out << "RotationUnits " << rotationUnits << '\n';
    out << "GlobalAxisofGravity " << globalAxisOfGravity << '\n';
    out << "BoneLengthAxis ";
    // A 0 would put a null byte into the text.
    if (boneLengthAxis)
        out << boneLengthAxis;
    out << "\nScaleFactor ";
    WriteFixed(out, scaleFactor);
    out << '\n';
    // Later failures are not tested here; they stay in the stream for the caller, and writeFile
    // tests it after closing.
    if (!out) {
        KtPushError("Unable to write header.");
        return;
    }
    out << "[SegmentNames&Hierarchy]\n#CHILD\tPARENT\n";
    for (const KtStrPair& p : KtListRange<KtStrPair>(hierarchy))
        out << p.first << '\t' << p.second << '\n';
    out << "[BasePosition]\n#SegmentName Tx, Ty, Tz, Rx, Ry, Rz, BoneLength\n";
    for (const KaHTRBasePosition& b : KtListRange<KaHTRBasePosition>(basePositions)) {
        out << b.name;
        for (float v : {b.tx, b.ty, b.tz, b.rx, b.ry, b.rz, b.boneLength}) {
            out << '\t';
            WriteFixed(out, v);
        }
        out << '\n';
    }
    out << "#Beginning of Data. Separated by tabs.\n";
    for (const KaHTRSegMotion& s : segments) {
        out << '[' << s.name << "]\n#Fr\tTx\tTy\tTz\tRx\tRy\tRz\tSF\n";
        for (const KaHTRFrame& f : s.frames) {
            out << f.frame;
            for (float v : {f.tx, f.ty, f.tz, f.rx, f.ry, f.rz, f.scaleFactor}) {
                out << '\t';
                WriteFixed(out, v);
            }
            out << '\n';
        }
    }
}

void KaHTR::writeFile(const char* path, const char* comment) const
{
    HTRMark mark;
    KtCompOFStream out(path, std::ios::out | std::ios::trunc);
    if (mark.failed())
        return;
    if (!out) {
        KtPushError("Unable to open file '%s'.", path);
        return;
    }
    KtStr text = KtWrapText(KtStr(comment ? comment : ""), 75, 8);
    // Every line of the comment needs its own '#', or readSection would refuse the file: "a\nb"
    // becomes "# a" and "# b".
    text.replaceAll("\n", "\n# ");
    out << "# " << text << '\n';
    write(out);
    // The compressor has written the file once the stream is closed.
    out.close();
    if (out.fail() || mark.failed())
        KtPushError("Unable to write file '%s'.", path);
}

// Judges by the contents, not the name. Only the header is parsed, so a true result says nothing
// about the sections after it.
bool KaIsHTRFile(const KtStr& path)
{
    HTRMark mark;
    KtCompIFStream in(path.c_str());
    if (mark.failed() || !in)
        return false;
    return KaHTRHeader::readSection(in, nullptr);
}
