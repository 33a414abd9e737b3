/*
 * Parses the header of an AMC stream and starts the reading of whole motions. KaAMCHeader::read
 * takes one line at a time and passes keyword lines to readKeyword, which stores simple values
 * itself and leaves longer ones to a reader for that section. Failures are pushed as messages,
 * inner cause first, and callers learn of them through a false result or KtErrorPending. The
 * version line has to come before the keywords that depend on it. The file functions open the
 * stream, work out the directory for relative names and add the path to any error.
 */
#include "exchange/amc.h"

#include "exchange/asf_scanner.h"
#include "exchange/axis_order.h"
#include "exchange/documentation.h"
#include "exchange/message_scope.h"
#include "toolkit/byte_order_mark.h"
#include "toolkit/comp_stream.h"
#include "toolkit/file_system.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/string_stream.h"
#include "toolkit/string_utils.h"

#include <istream>
#include <string>

namespace {

const int kTokenSize = 81;

const char* const kBlanks = " \t\r\n";

bool is(const KtStr& word, const char* keyword) { return word.compareNoCase(keyword) == 0; }

// The next blank-separated word of a value text, null when none is left.
KtStr takeWord(KtStr& text)
{
    if (text.isNull())
        return KtStr();
    return text.takeToken(kBlanks);
}

// Works on a copy because trimLeft changes its string. Trailing blanks do not count as leftover
// text.
bool remains(const KtStr& text)
{
    KtStr t = text;
    return !t.isNull() && t.trimLeft().length() > 0;
}

// A scanner for a section that runs to the next ':' line.
struct SectionScanner : KaASFScanner {
    explicit SectionScanner(std::istream& in)
        : KaASFScanner(in)
    {
        // The keyword line has already been taken from the stream when a scanner is made, so
        // scanning begins inside the section.
        sectionOpen = true;
        noLinePrefix = true;
    }
};

// Takes three words off the front of the text and leaves the rest for the caller. The output may
// be partly filled on failure, so callers pass a local array.
bool readVector(KtStr& text, float out[3], const char* keyword)
{
    static const char* const axes[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        KtStr word = takeWord(text);
        if (word.isNull()) {
            KtPushError("Expecting value for %s.", axes[i]);
        } else if (!word.toFloat(out[i])) {
            KtPushError("Invalid value for %s.", axes[i]);
        } else {
            // Only a good value skips the shared failure code below, which adds the keyword to the
            // specific message.
            continue;
        }
        KtPushError("Unable to read the offset vector for :%s.", keyword);
        return false;
    }
    return true;
}

// Reads a factor and an optional name: "2.5 hips" gives 2.5 for hips, while "2.5" alone has a null
// name and is the global scale. The list is changed only after every check has passed, and a name
// may appear once.
bool readScale(KtStr text, const char* keyword, std::vector<KaNamedFloat>& list)
{
    KaNamedFloat entry;
    KtStr word = takeWord(text);
    if (word.isNull()) {
        KtPushError("Expecting factor for :%s.", keyword);
        return false;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (!word.toFloat(entry.value) || !(entry.value > 0.0f)) {
        KtPushError("Invalid factor for :%s.", keyword);
        return false;
    }
    entry.name = takeWord(text);
    for (const KaNamedFloat& e : list)
        if (e.name == entry.name) {
            if (entry.name.isNull())
                KtPushError("A global scale factor can only be specified once.");
            else
                KtPushError("A scale factor for %s has been specified more than once.", entry.name.c_str());
            return false;
        }
    if (remains(text)) {
        KtPushError("Unexpected \"%s\" encountered.", text.trimLeft().c_str());
        return false;
    }
    list.push_back(entry);
    return true;
}

// Reports the error itself, so callers just return false. Two null names also match, which limits
// the default entry to one.
template <class T> bool duplicateOffset(const std::vector<T>& list, const KtStr& name, const char* keyword)
{
    for (const T& e : list)
        if (e.name == name) {
            if (name.isNull())
                KtPushError("More than one default :%s is specified.", keyword);
            else
                KtPushError("More than one :%s specified for %s.", keyword, name.c_str());
            return true;
        }
    return false;
}

// The text holds x, y, z, the rotation order and an optional name. The order is required, so a
// missing one is an error even when a name follows the numbers.
bool readRotateOffset(KtStr text, const char* keyword, KaAMCHeader& header)
{
    KaAMCRotateOffset entry;
    float v[3];
    if (!readVector(text, v, keyword))
        return false;
    KtStr order = takeWord(text);
    if (order.isNull()) {
        KtPushError("Expecting the rotation order for :%s.", keyword);
        return false;
    }
    KtArray<int> axes = KaParseAxisOrder(order, "rotation order");
    // Any other count means the order could not be parsed.
    if (axes.count() != 3) {
        KtPushError("Unable to read the rotation order for :%s.", keyword);
        return false;
    }
    entry.name = takeWord(text);
    if (remains(text)) {
        KtPushError("Unexpected value \"%s\" for :%s.", text.trimLeft().c_str(), keyword);
        return false;
    }
    if (duplicateOffset(header.rotateOffsets, entry.name, keyword))
        return false;
    entry.x = v[0], entry.y = v[1], entry.z = v[2];
    entry.axisOrder = axes;
    header.rotateOffsets.push_back(entry);
    return true;
}

// Same layout as the rotate offset but without an order, so the word after the three numbers is
// the name.
bool readTranslateOffset(KtStr text, const char* keyword, KaAMCHeader& header)
{
    KaAMCTranslateOffset entry;
    float v[3];
    if (!readVector(text, v, keyword))
        return false;
    entry.name = takeWord(text);
    if (remains(text)) {
        KtPushError("Unexpected \"%s\" encountered for :%s.", text.trimLeft().c_str(), keyword);
        return false;
    }
    if (duplicateOffset(header.translateOffsets, entry.name, keyword))
        return false;
    entry.x = v[0], entry.y = v[1], entry.z = v[2];
    header.translateOffsets.push_back(entry);
    return true;
}

// Reads start, end and frame rate, where either frame may be "unknown". For example, "unknown 240
// 30" sets startUnknown, startFrame 0, endFrame 240 and fps 30. Values stay in locals until all
// are checked, so a bad line leaves the header as it was.
bool readFrameRange(KtStr text, const char* keyword, KaAMCHeader& header)
{
    bool unknown[2];
    float frame[2];
    static const char* const which[] = {"start", "end"};
    for (int i = 0; i < 2; ++i) {
        KtStr word = takeWord(text);
        if (word.isNull()) {
            KtPushError("Expecting %s frame for :%s.", which[i], keyword);
            return false;
        }
        unknown[i] = is(word, "unknown");
        frame[i] = 0.0f;
        if (!unknown[i] && !word.toFloat(frame[i])) {
            KtPushError("Invalid value for the %s frame of :%s.", which[i], keyword);
            return false;
        }
    }
    // The order can only be judged when both ends are known. Equal frames are accepted as a range
    // of one.
    if (!unknown[0] && !unknown[1] && frame[0] > frame[1]) {
        KtPushError("The end frame cannot be before the start frame for :%s.", keyword);
        return false;
    }
    KtStr word = takeWord(text);
    float fps;
    if (word.isNull()) {
        KtPushError("Expecting fps for :%s.", keyword);
        return false;
    }
    if (!word.toFloat(fps)) {
        KtPushError("Invalid value for the fps of :%s.", keyword);
        return false;
    }
    if (!(fps > 0.0f)) {
        KtPushError("Invalid value for fps of :%s.", keyword);
        return false;
    }
    header.startUnknown = unknown[0];
    header.startFrame = frame[0];
    header.endUnknown = unknown[1];
    header.endFrame = frame[1];
    header.fps = fps;
    return true;
}

// Each line holds a stream name, a base rate and any number of bodies. The specs collect in a
// local list that replaces the header's list on success, so an error keeps the old one.
bool readTimecodeSpecs(std::istream& in, KaAMCHeader& header)
{
    SectionScanner scanner(in);
    std::vector<KaAMCTimecodeSpec> specs;
    std::string word, rate;
    for (;;) {
        scanner.nextWord(word, kTokenSize);
        if (word.empty() || word == gASFSectionEndToken)
            break;
        KaAMCTimecodeSpec spec;
        spec.stream = word.c_str();
        // nextToken reports line ends, which is how a line without a rate is noticed and where the
        // bodies stop.
        scanner.nextToken(rate, kTokenSize);
        if (rate.empty()) {
            KtPushError("Unexpected end of input.");
            return false;
        }
        if (rate == gASFLineEndToken || rate == gASFSectionEndToken) {
            KtPushError("Expected timecode base rate.");
            return false;
        }
        KtStr r(rate.c_str());
        if (is(r, "unknown")) {
            spec.rateUnknown = true;
        } else {
            spec.rateUnknown = false;
            KtStr number = r;
            spec.dropFrameUnknown = false;
            // A suffix needs a number before it, so texts of one or two characters are taken as
            // plain rates. "29.97df" gives 29.97 with drop frame, "30--" gives 30 with drop frame
            // unknown, and "30" gives 30 without drop frame.
            if (r.length() > 2) {
                KtStr suffix = r.right(2);
                if (is(suffix, "df")) {
                    spec.dropFrame = true;
                } else if (suffix == "--") {
                    spec.dropFrameUnknown = true;
                }
                if (is(suffix, "df") || suffix == "--")
                    number = r.left(r.length() - 2);
            }
            if (!number.toFloat(spec.baseRate) || !(spec.baseRate > 0.0f) || !spec.rateFitsInt()) {
                KtPushError("Invalid value specified for base rate of timecode (%s).", rate.c_str());
                return false;
            }
        }
        for (;;) {
            scanner.nextToken(word, kTokenSize);
            if (word.empty() || word == gASFLineEndToken)
                break;
            // The section may end on the same line as the last bodies, so the current spec has to
            // be stored before returning.
            if (word == gASFSectionEndToken) {
                specs.push_back(spec);
                header.timecodeSpecs = specs;
                return true;
            }
            spec.bodies.push_back(word.c_str());
        }
        specs.push_back(spec);
        // An empty word is the end of input, which is accepted here with the spec just read.
        if (word.empty())
            break;
    }
    header.timecodeSpecs = specs;
    return true;
}

// Each line is a name followed by a quoted value. Names must be unique within the section, and the
// finished list replaces the header's constants.
bool readConstants(std::istream& in, KaAMCHeader& header)
{
    SectionScanner scanner(in);
    std::vector<KaAMCTag> constants;
    std::string word;
    for (;;) {
        scanner.nextWord(word, kTokenSize);
        if (word.empty() || word == gASFSectionEndToken)
            break;
        KtStr name(word.c_str());
        for (const KaAMCTag& c : constants)
            if (c.name == name) {
                KtPushError("Multiple consts are named %s\".", name.c_str());
                return false;
            }
        KtStr rest;
        if (!scanner.readRestOfLine(rest, false)) {
            KtPushError("Unexpected end of input.");
            return false;
        }
        KtISStream line(rest.c_str());
        KtStr quoted;
        KaAMCReadQuoted(line, quoted);
        // The quoted reader reports a malformed value only through the pending messages, so they
        // are checked before the value is used.
        if (KtErrorPending())
            return false;
        // One pass over the escapes, so that an escaped backslash before an
        // escaped quote reads back as written.
        constants.push_back({name, KaAMCUnquote(quoted)});
    }
    header.constants = constants;
    return true;
}

// Collects the lines up to the end marker as one text. A non-null reference marks the section as
// already read; an empty section leaves it null and so does not count.
bool readAsfReference(std::istream& in, KaAMCHeader& header, const KtStr& keyword)
{
    if (!header.asfReference.isNull()) {
        KtPushError("The :%s section is specified more than once.", keyword.c_str());
        return false;
    }
    std::string text, line;
    while (std::getline(in, line)) {
        // Only the first 18 characters are compared, in any letter case, so a carriage return or
        // other text after the marker does no harm.
        if (line.size() >= 18 && KtStr(line.substr(0, 18).c_str()).compareNoCase(":ASF-REFERENCE-END") == 0)
            break;
        text += line;
        text += '\n';
    }
    if (in.bad()) {
        KtPushError("Read error.");
        return false;
    }
    // Running out of input sets failbit, which is cleared here, while eofbit stays. A missing end
    // marker therefore passes here, and the header loop reports the end of input on its next read.
    in.clear(in.rdstate() & ~std::ios::failbit);
    if (!text.empty())
        header.asfReference = text.c_str();
    return true;
}

// One keyword line; false after an error.
bool readKeyword(std::istream& in, KaAMCHeader& header, const KtStr& keyword, KtStr value, const KtStr& directory,
    bool& samples, bool& formatSeen, bool& angleSeen)
{
    // Uses the version read so far. A keyword that needs version 2.1 and comes while a lower one
    // is set ends up as unrecognized.
    const bool v2 = header.version >= 2.1f;
    const char* k = keyword.c_str();
    if (is(keyword, "version")) {
        float v;
        if (value.isNull() || !value.toFloat(v)) {
            KtPushError("Invalid value for \"version\".");
            return false;
        }
        // Only these three versions are accepted; 2.0, for instance, is refused.
        if (v != 1.1f && v != 2.1f && v != 2.2f) {
            KtPushError("Unsupported AMC version (%.2f).", double(v));
            return false;
        }
        header.version = v;
    } else if (is(keyword, "samples-per-second")) {
        float v;
        if (value.isNull() || !value.toFloat(v) || !(v > 0.0f)) {
            KtPushError("Invalid value for \"samples-per-second\".");
            return false;
        }
        header.samplesPerSecond = v;
    } else if (v2 && is(keyword, "sample-offset")) {
        if (value.isNull() || !value.toInt(header.sampleOffset)) {
            KtPushError("Invalid value for \"samples-offset\".");
            return false;
        }
    } else if (is(keyword, "fully-specified")) {
        // Format 0 is plain fully specified data and 1 is by channel. The flag matters to versions
        // below 2.1, which must name a format.
        header.dataFormat = 0;
        formatSeen = true;
    } else if (is(keyword, "fully-specified-by-channel")) {
        header.dataFormat = 1;
        formatSeen = true;
    } else if (is(keyword, "custom-specified")) {
        KtPushError("The AMC data format mode, custom-specified is not supported.");
        return false;
    } else if (!v2 && (is(keyword, "degrees") || is(keyword, "radians"))) {
        // Code 1 means degrees and 2 radians; setGlobalRotateOffset tests for the 1. Later
        // versions give the angle through the units section instead.
        header.angleUnit = {1.0f, true, is(keyword, "degrees") ? 1 : 2};
        angleSeen = true;
    } else if (v2 && is(keyword, "units")) {
        SectionScanner scanner(in);
        // The section is read into locals with a factor of 1, so a failure leaves the header's
        // units alone and a unit the section omits falls back to these.
        KaUnitSpec mass {1.0f, true, 0}, length {1.0f, true, 0}, angle {1.0f, true, 0};
        KaReadUnitsSection(scanner, mass, length, angle);
        if (KtErrorPending()) {
            KtPushError("Unable to read :units section.");
            return false;
        }
        header.massUnit = mass, header.lengthUnit = length, header.angleUnit = angle;
    } else if (v2 && is(keyword, "name")) {
        header.name = value;
    } else if (v2 && is(keyword, "asf")) {
        if (value.isNull()) {
            KtPushError("Expecting a file name for :%s.", k);
            return false;
        }
        // Variables are expanded first, since the expanded text decides whether the name is
        // already absolute.
        header.asfFile = KtMakeAbsolutePath(KtExpandEnv(value).c_str(), directory.c_str());
    } else if (v2 && is(keyword, "frame-range")) {
        return readFrameRange(value, k, header);
    } else if (v2 && is(keyword, "documentation")) {
        SectionScanner scanner(in);
        KtStr text;
        KaReadDocumentation(scanner, text);
        if (KtErrorPending()) {
            KtPushError("Unable to read :%s section.", k);
            return false;
        }
        header.documentation = text;
    } else if (v2 && is(keyword, "timecode-specification")) {
        if (!readTimecodeSpecs(in, header)) {
            KtPushError("Unable to read :%s section.", k);
            return false;
        }
    } else if (v2 && is(keyword, "asf-reference-begin")) {
        if (!readAsfReference(in, header, keyword)) {
            KtPushError("Unable to read :%s section.", k);
            return false;
        }
    } else if (v2 && is(keyword, "scale")) {
        return readScale(value, k, header.scales);
    } else if (v2 && is(keyword, "rotate-offset")) {
        return readRotateOffset(value, k, header);
    } else if (v2 && is(keyword, "translate-offset")) {
        return readTranslateOffset(value, k, header);
    } else if (is(keyword, "asf-scale")) {
        return readScale(value, k, header.asfScales);
    } else if (v2 && is(keyword, "samples")) {
        // Ends the loop in KaAMCHeader::read, leaving the stream at the line after this keyword,
        // where the sample data starts.
        samples = true;
    } else if (v2 && is(keyword, "const")) {
        if (!readConstants(in, header)) {
            KtPushError("Unable to read :%s section.", k);
            return false;
        }
    } else {
        KtPushError(KtStr("Unrecognized key word \"") + keyword + "\".");
        return false;
    }
    return true;
}

} // namespace

// A bare file name has no directory part and falls back to the current directory. Relative names
// in the header are thus resolved against the place of the AMC file.
KtStr KaAMCBaseDirectory(const char* path)
{
    KtStr dir = KtPathDirName(path);
    return dir.isNull() ? KtCurrentDir() : KtMakeAbsolutePath(dir.c_str(), nullptr);
}

// Reads from the start of the stream up to the sample data. It returns nothing; the caller must
// ask KtErrorPending, and after an error the header may be partly filled.
void KaAMCHeader::read(std::istream& in, const KtStr& directory, bool checkOnly)
{
    reset();
    KtSkipByteOrderMark(in);
    KtStr commentText("");
    bool commentSeen = false, keywordHandled = false, samples = false, formatSeen = false, angleSeen = false;
    for (;;) {
        int c = in.get();
        // Running out of input within the header is an error in every version, because data is
        // expected after it.
        if (c == std::char_traits<char>::eof() || in.fail()) {
            KtPushError("Error reading file.");
            return;
        }
        if (c == '#') {
            std::string line;
            std::getline(in, line);
            // Comment lines after the first keyword are dropped whole.
            if (!(commentSeen && keywordHandled)) {
                // Drops the carriage return of a CRLF line, so the stored comment has plain
                // newlines. The '#' taken by get is put back in front.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                commentText = commentText + "#" + line.c_str() + "\n";
            }
            // Set after the test above, so the first comment line is kept even if a keyword came
            // before it.
            commentSeen = true;
            if (in.bad()) {
                KtPushError("Error reading file.");
                return;
            }
            in.clear(in.rdstate() & ~std::ios::failbit);
            continue;
        }
        if (c != ':') {
            // The first character that starts neither a comment nor a keyword belongs to the data
            // and goes back to the stream. A blank line ends the header in the same way.
            in.unget();
            break;
        }
        std::string raw;
        std::getline(in, raw);
        if (in.bad()) {
            KtPushError("Error reading file.");
            return;
        }
        KtStr line(raw.c_str());
        int hash;
        // The cut comes before the keyword is split off, so a value on a keyword line cannot
        // contain '#'.
        if (line.find('#', &hash))
            line = line.left(hash);
        line.trimLeft();
        line.trimRight();
        KtStr keyword = line.takeToken(kBlanks);
        if (keyword.isNull() || keyword.length() == 0) {
            KtPushError("Expected key word after \":\".\n");
            return;
        }
        KtStr value = line;
        // A blank value becomes null, so that readKeyword need only test isNull to find it
        // missing.
        if (!value.isNull()) {
            value.trimLeft();
            if (value.length() == 0)
                value = KtStr();
        }
        if (!readKeyword(in, *this, keyword, value, directory, samples, formatSeen, angleSeen))
            return;
        keywordHandled = true;
        if (samples)
            break;
    }
    // Below version 2.1 there is no :samples line, so the format and angle keywords are what show
    // the header to be complete.
    if (version < 2.1f) {
        if (!formatSeen) {
            KtPushError("Expecting :fully-specified.");
            return;
        }
        if (!angleSeen) {
            KtPushError("Expecting :degrees or :radians.");
            return;
        }
    }
    if (commentText.length() > 0)
        comment = commentText;
    if (version >= 2.1f && !samples) {
        KtPushError("Expecting :samples.");
        return;
    }
    // Comes last, when the whole header has been read without an error. A check of the header
    // alone skips it.
    if (!checkOnly)
        readReferenceSkeletons();
}

// With a null header the result goes into a temporary, so the call just tells whether the header
// can be read. The stream is left where the header ended.
bool KaReadAMCHeader(std::istream& in, KaAMCHeader* header, const KtStr& directory, bool checkOnly)
{
    KaMessageScope scope;
    KaAMCHeader temporary({1.0f, true, 0}, {1.0f, true, 0}, {1.0f, true, 0});
    KaAMCHeader& h = header ? *header : temporary;
    h.read(in, directory, checkOnly);
    return !KtErrorPending();
}

namespace {

// Lets a decompressing program finish. A plain file needs no drain, and a
// device such as /dev/zero would never end it.
void drain(KtCompIFStream& in)
{
    if (!in.pipePath())
        return;
    char piece[1024];
    // The contents are discarded. A read that comes up short sets failbit, which ends the loop.
    while (in.read(piece, sizeof piece))
        ;
}

} // namespace

bool KaReadAMCHeaderFile(const char* path, KaAMCHeader* header, bool checkOnly)
{
    KaMessageScope scope;
    KtCompIFStream in(path);
    if (in.fail()) {
        KtPushError("Unable to open \"%s\".", path);
        return false;
    }
    // The message with the path is added after the specific ones. The drain runs on failure too,
    // since the header reader may stop long before the end of the stream.
    bool ok = KaReadAMCHeader(in, header, KaAMCBaseDirectory(path), checkOnly);
    if (!ok)
        KtPushError("Unable to read \"%s\".", path);
    drain(in);
    return ok;
}

void KaAMC::readFile(const char* path, float skip)
{
    KaMessageScope scope;
    KtCompIFStream in(path);
    // An error already reported while opening is left as it stands, without the general message on
    // top.
    if (KtErrorPending())
        return;
    if (in.fail()) {
        KtPushError("Unable to open \"%s\".", path);
        return;
    }
    read(in, KaAMCBaseDirectory(path), skip);
    if (KtErrorPending())
        KtPushError("Unable to read \"%s\".", path);
}

void KaAMC::read(std::istream& in, const KtStr& directory, float skip) { readFrom(in, directory, 0, skip); }

void KaAMC::readFirstSample(const char* path)
{
    KaMessageScope scope;
    KtCompIFStream in(path);
    if (in.fail()) {
        KtPushError("Unable to open '%s'.", path);
        return;
    }
    // Passes 1 where read passes 0, and may leave the rest of the stream unread, which is why a
    // drain follows.
    readFrom(in, KaAMCBaseDirectory(path), 1, 0.0f);
    if (KtErrorPending())
        KtPushError("Unable to read '%s'.", path);
    drain(in);
}
