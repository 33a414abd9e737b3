/*
 * Converts motions to and from a text form and a big-endian binary form, and reads single-frame
 * prediction files and bare frame ids. A function taking a path opens the stream and hands it to a
 * reader that takes the header, which settles the format, and then the counts and frames in file
 * order. Failures go to the message list; many helpers return nothing, so their callers set a
 * KaErrorMark beforehand and ask it whether anything was pushed since. Frames are collected apart
 * and join the motion only when the last one has been read, and ids, values and properties are
 * checked before a motion is written.
 */
#include "motion/sysvar_file.h"

#include "motion/error_mark.h"
#include "motion/stream_scanner.h"
#include "toolkit/comp_stream.h"
#include "toolkit/cstring_helpers.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"
#include "toolkit/tagged_text.h"
#include "toolkit/timecode.h"
#include "toolkit/tree_set.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <vector>

const char* const kKaSysVarFileId = "Kor System Variable File";
const char* const kKaSysVarBinaryFileId = "Kor System Variable File Binary";
const char* const kKaSysVarPredictionFileId = "Kor System Variable Prediction File";

namespace {

// Only the whole part decides whether a file is accepted, see readVersion. The header writer
// prints it with two decimals, as v1.00.
const double kAppVersion = 1.0;
const int kMaxFrameId = 10000000;
// Bounds the header id lines and also how far the reader looks for a line end when it skips the
// rest of a line.
const int kLineLimit = 80;
const char* const kColumnHeader = "    Value      #   Description";
// Packed timecodes hold rates 0 to 157.
const int kTimecodeRates = 158;

// Reads n bytes, growing the buffer only as the bytes arrive, so that a
// size claimed by a file costs no more memory than the file holds.
bool readBlock(std::istream& in, long long n, std::string& buffer)
{
    // 100000 bytes are read as 65536 and then 34464. For n of zero or less nothing is read and the
    // call succeeds.
    const long long chunk = 1 << 16;
    buffer.clear();
    while ((long long)buffer.size() < n) {
        std::size_t old = buffer.size();
        std::size_t want = std::size_t(std::min(chunk, n - (long long)old));
        buffer.resize(old + want);
        in.read(&buffer[old], std::streamsize(want));
        // After a short read the buffer is cut back to the bytes that came, so its size never
        // counts bytes that were not read.
        if (std::size_t(in.gcount()) != want) {
            buffer.resize(old + std::size_t(in.gcount()));
            return false;
        }
    }
    return true;
}

bool readBlock(std::istream& in, long long n, std::string& buffer, bool pushError)
{
    if (readBlock(in, n, buffer))
        return true;
    if (pushError)
        KtPushError("Error reading %lld bytes.", n);
    return false;
}

// Most significant byte first: 00 00 01 02 gives 258. Reading through unsigned char keeps bytes
// above 127 from being sign extended. The caller has to make sure that four bytes follow at.
uint32_t getU32(const std::string& b, std::size_t at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void putU32(char* p, uint32_t v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

void appendU32(std::string& b, uint32_t v)
{
    char bytes[4];
    putU32(bytes, v);
    b.append(bytes, 4);
}

bool readU32(std::istream& in, uint32_t& v)
{
    std::string b;
    if (!readBlock(in, 4, b))
        return false;
    v = getU32(b, 0);
    return true;
}

// The bytes between the read position and the end, or -1 when the stream
// cannot tell (a pipe).
long long bytesLeft(std::istream& in)
{
    std::streambuf* buf = in.rdbuf();
    if (!buf || !in)
        return -1;
    std::streampos here = buf->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1))
        return -1;
    std::streampos end = buf->pubseekoff(0, std::ios::end, std::ios::in);
    // The position is restored before the end is examined, so that a failed seek to the end does
    // not leave the reader somewhere else.
    buf->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1))
        return -1;
    return (long long)(end - here);
}

void skipLine(std::istream& in) { in.ignore(kLineLimit, '\n'); }

bool validFrameId(int id) { return id >= 1 && id <= kMaxFrameId; }

bool readVersion(std::istream& in, bool binary, float* version)
{
    // Takes the letter in front of the number, written as 'v', whatever it is.
    in.get();
    double v = 0;
    in >> v;
    // The binary form goes on with a length word right after the line end, so that character has
    // to be taken here. In the text form the count extraction skips it as white space.
    if (binary)
        in.get();
    if (!in) {
        KtPushError("Unable to read datafile version number.");
        return false;
    }
    // Versions with the same whole part are compatible: 1.75 is accepted, 2.0 is not.
    if (std::floor(v) != std::floor(kAppVersion)) {
        KtPushError("Unsupported datafile version %.2f.  Application uses version %.2f.", v, kAppVersion);
        return false;
    }
    if (version)
        *version = float(v);
    return true;
}

} // namespace

// ---- headers ----

bool KaReadSysVarFileHeader(std::istream& in, float* version, int* format)
{
    // Set first, so that a header that fails does not leave the caller with an earlier format.
    if (format)
        *format = 0;
    std::string line;
    if (!KaReadBoundedLine(in, line, kLineLimit)) {
        KtPushError("Error reading file.");
        return false;
    }
    int form;
    // Compared whole, because the text id is the beginning of the binary id and a test of the
    // first characters would take one for the other.
    if (line == kKaSysVarBinaryFileId)
        form = KaMotion::BinaryFormat;
    else if (line == kKaSysVarFileId)
        form = KaMotion::TextFormat;
    else {
        KtPushError("Invalid datafile header id.");
        return false;
    }
    if (!readVersion(in, form == KaMotion::BinaryFormat, version))
        return false;
    if (format)
        *format = form;
    return true;
}

bool KaReadSysVarPredictionHeader(std::istream& in, float* version)
{
    std::string line;
    if (!KaReadBoundedLine(in, line, kLineLimit)) {
        KtPushError("Error reading file.");
        return false;
    }
    // Only the beginning has to match here, so a prediction's first line may carry more text after
    // the id.
    if (line.compare(0, std::strlen(kKaSysVarPredictionFileId), kKaSysVarPredictionFileId) != 0) {
        KtPushError("Invalid datafile header id.");
        return false;
    }
    return readVersion(in, false, version);
}

void KaWriteSysVarFileHeader(std::ostream& out, int format)
{
    out << (format == KaMotion::TextFormat ? kKaSysVarFileId : kKaSysVarBinaryFileId) << '\n';
    if (!out) {
        KtPushError("Unable to write data file id.");
        return;
    }
    // Fixed notation and left adjustment stay set, as the value lines expect.
    std::streamsize precision = out.precision(2);
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.setf(std::ios::left, std::ios::adjustfield);
    out << 'v' << kAppVersion << '\n';
    out.precision(precision);
    if (!out)
        KtPushError("Unable to write data file version.");
}

// ---- counts, info block, properties ----

void KaReadSysVarCounts(std::istream& in, int& frameCount, int& sysVarCount, int format)
{
    if (format == KaMotion::TextFormat) {
        if (!(in >> frameCount)) {
            KtPushError("Unable to read number of frames.");
            return;
        }
        if (!(in >> sysVarCount)) {
            KtPushError("Unable to read number of variables.");
            return;
        }
        // The first frame record starts with a prefix that is skipped by its length, so the stream
        // has to stand at the start of that line and not at the end of this one.
        skipLine(in);
        return;
    }
    uint32_t length;
    std::string block;
    // The block is read by its stated length, so one longer than the two counts is accepted and
    // the stream still ends up behind it.
    if (!readU32(in, length) || !readBlock(in, length, block, true)) {
        KtPushError("Unexpected end of file.");
        return;
    }
    if (block.size() < 4) {
        KtPushError("Unable to read number of frames.");
        return;
    }
    if (block.size() < 8) {
        KtPushError("Unable to read number of system variables.");
        return;
    }
    // A count above INT_MAX comes out negative, which is why the readers of frames test for
    // negative counts afterwards.
    frameCount = int(getU32(block, 0));
    sysVarCount = int(getU32(block, 4));
}

void KaReadSysVarInfoBlock(std::istream& in, bool& hasTimecodes, int& recordSize, KaPropertyMap& properties)
{
    uint32_t length;
    std::string block;
    if (!readU32(in, length) || !readBlock(in, length, block, true)) {
        KtPushError("Unexpected end of file.");
        return;
    }
    if (block.empty()) {
        KtPushError("Unable to read existence of timecode.");
        return;
    }
    if (block.size() < 5) {
        KtPushError("Unable to read frame size.");
        return;
    }
    // Byte 0 is the timecode flag, bytes 1 to 4 the record size, and from byte 5 the properties
    // follow as text closed by a NUL. Without that NUL the flag and size still count and the
    // properties stay as they were.
    hasTimecodes = block[0] != 0;
    recordSize = int(getU32(block, 1));
    std::size_t end = block.find('\0', 5);
    if (end == std::string::npos)
        return;
    std::istringstream text(block.substr(5, end - 5));
    properties = KaReadProperties(text);
}

KaPropertyMap KaReadProperties(std::istream& in)
{
    KaPropertyMap properties;
    while (in) {
        KtStr tag, value;
        // An entry that cannot be read discards those already collected, so the caller gets an
        // empty map and not a part of one. A null tag is the regular end, and a repeated tag keeps
        // its last value.
        if (!KtReadTaggedEntry(in, tag, value, nullptr))
            return KaPropertyMap();
        if (tag.isNull())
            break;
        properties[tag] = value;
    }
    return properties;
}

void KaWriteProperties(std::ostream& out, const KaPropertyMap& properties)
{
    for (const auto& p : properties)
        out << p.first << ": " << p.second << '\n';
}

void KaWritePropertyBlock(std::string& buffer, const KaPropertyMap& properties)
{
    for (const auto& p : properties) {
        buffer.append(p.first.c_str());
        buffer.push_back(':');
        buffer.append(p.second.c_str());
        buffer.push_back('\n');
    }
    // KaReadSysVarInfoBlock looks for this NUL as the end of the properties. A NUL inside a key or
    // value would cut off the rest, and propertiesWritable refuses those.
    buffer.push_back('\0');
}

namespace {

// What the readers take back as written: finite values, a timecode the form
// holds, tags that fit one line. Pushes an error naming the frame.
bool frameWritable(const KaFrame& frame, const KaTags* frameTags, int valueCount, bool text)
{
    // Variables past the frame's own count are filled in by the writers and need no check.
    int n = valueCount < 0 ? frame.values.count() : std::min(valueCount, frame.values.count());
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(frame.values[k].value)) {
            KtPushError("The value of system variable %d in frame %d is not a finite number.", k + 1, frame.id);
            return false;
        }
    }
    if (!frame.masterTimecode.isNull()) {
        KtTimecodeFields f;
        KtUnpackTimecode(frame.masterTimecode.value(), f);
        int packed;
        // For text the timecode is formatted and parsed back as a trial. The binary form stores
        // one byte per field, so there the fields themselves are checked.
        bool ok = text ? KtParseTimecode(KtFormatTimecode(frame.masterTimecode.value(), false).c_str(), packed, false)
                       : f.rate >= 0 && f.rate < kTimecodeRates && KtTimecodeFieldsValid(f);
        if (!ok) {
            KtPushError("Frame %d has a timecode that the file cannot hold.", frame.id);
            return false;
        }
    }
    if (text && frameTags && !KaTagsWritable(frameTags->list())) {
        KtPushError("Unable to write the tags of frame %d.", frame.id);
        return false;
    }
    return true;
}

// Keys and values that the tagged-text reader gives back unchanged.
bool propertiesWritable(const KaPropertyMap& properties)
{
    // Blanks are allowed inside a key or value but not at its ends: "take 1" passes, " take" does
    // not. An empty string counts as unspaced and is judged by the tests below.
    auto spaced = [](const KtStr& s) {
        int n = s.length();
        return n > 0 && (std::isspace((unsigned char)s.c_str()[0]) || std::isspace((unsigned char)s.c_str()[n - 1]));
    };
    for (const auto& p : properties) {
        const KtStr& key = p.first;
        const KtStr& value = p.second;
        // The colon divides key from value and a line break ends the entry, so a key such as "a:b"
        // could not come back whole.
        bool keyOk = !key.isNull() && key.length() > 0 && key.c_str()[0] != '#' && !KaHoldsNul(key)
            && !std::strpbrk(key.c_str(), ":\n\r") && !spaced(key);
        bool valueOk = value.isNull()
            || (!KaHoldsNul(value) && !std::strpbrk(value.c_str(), "\n\r") && !spaced(value)
                && (value.length() == 0 || value.c_str()[value.length() - 1] != '\\'));
        if (!keyOk || !valueOk) {
            KtPushError(KtStr("The property \"") + key + "\" cannot be written as it is.");
            return false;
        }
    }
    return true;
}

// Every frame writable with an id the readers take, once each.
bool motionWritable(const KaMotion& motion, bool text)
{
    for (int i = 0; i < motion.frameCount(); ++i) {
        const KaFrame* f = motion.frame(i);
        // Comparing with the frame before is enough to find duplicates, because a motion keeps its
        // frames in ascending id order.
        if (!validFrameId(f->id) || (i > 0 && motion.frame(i - 1)->id == f->id)) {
            KtPushError("Frame id %d cannot be written: ids run from 1 to %d, once each.", f->id, kMaxFrameId);
            return false;
        }
        if (!frameWritable(*f, &f->tags, motion.sysVarCount(), text))
            return false;
    }
    return propertiesWritable(motion.properties());
}

} // namespace

// ---- value lines ----

void KaVar::write(std::ostream& out, int k) const
{
    out << "    ";
    std::ios::fmtflags flags = out.flags();
    std::streamsize precision = out.precision(8);
    // With fixed notation off, the precision of 8 counts significant digits and not decimals.
    // 2^-20 prints as 9.5367432e-07, where fixed notation would leave 0.00000095. Flags and
    // precision are put back for whatever is written next.
    out.unsetf(std::ios::fixed);
    out << std::setw(9) << value;
    out.precision(precision);
    out.flags(flags);
    if (!out) {
        KtPushError("Unable to write system variable value.");
        return;
    }
    out << ' ' << std::setw(3) << k << '\n';
    if (!out)
        KtPushError("Unable to write system variable id.");
}

namespace {

enum VarRead { kVarRead, kVarMissing, kVarFailed };

// One value line. A value or id that cannot be read is kVarMissing with
// nothing pushed, which ends a prediction's list; the last line may end
// at the end of the input.
VarRead readVar(KaStreamScanner& scan, KaVar& var, int k)
{
    float v = 0.0f;
    int id = 0;
    KaStreamScanner::Number n = scan.readFloat(v);
    if (n == KaStreamScanner::kOutOfRange) {
        KtPushError("The value of system variable %d, %s, is out of range.", k, scan.token().c_str());
        return kVarFailed;
    }
    if (n != KaStreamScanner::kNumber || !scan.readInt(id))
        return kVarMissing;
    // The id has to be the running number, so a lost, repeated or swapped line is noticed where it
    // happens and does not shift later values.
    if (id != k) {
        KtPushError("Invalid id for system variable %d.", k);
        return kVarFailed;
    }
    // The rest of the line may hold a description. The result is ignored because the last line may
    // lack a line end. var is set only after this, so a refused line leaves it unchanged.
    scan.skipLine(kLineLimit);
    var.value = v;
    return kVarRead;
}

} // namespace

void KaVar::read(std::istream& in, int k)
{
    KaStreamScanner scan(in);
    // A failed line has already pushed its own message. Only the missing case is reported here,
    // and only that one sets the stream's fail state.
    if (readVar(scan, *this, k) == kVarMissing) {
        KtPushError("Error reading file");
        in.setstate(std::ios::failbit);
    }
}

// ---- text frame records ----

namespace {

bool readFrameId(KaStreamScanner& scan, KaFrame& frame)
{
    // Skips " Results for frame " as KaFrame::writeText prints it, 19 characters with both outer
    // blanks. The text itself is not compared.
    scan.ignore(19);
    int id;
    if (!scan.readInt(id)) {
        KtPushError("Error reading file.");
        return false;
    }
    if (!validFrameId(id)) {
        KtPushError("Invalid frame id %d.", id);
        return false;
    }
    frame.id = id;
    return true;
}

void pushValueError(int k)
{
    if (k == 1)
        KtPushError("Unable to read first system variable.");
    else
        KtPushError("Unable to the read system variable after system variable id %d.", k - 1);
}

} // namespace

// A record is the frame line with id and optional timecode, one line of tags or column titles, and
// then count value lines. Whether it succeeded shows in the message list and not in the frame.
void KaFrame::readText(std::istream& in, int count)
{
    clear();
    KaErrorMark mark;
    KaStreamScanner scan(in);
    if (!readFrameId(scan, *this))
        return;
    std::string line;
    if (!scan.getLine(line)) {
        KtPushError("Error reading file.");
        return;
    }
    KtStr rest(line.c_str());
    rest.trimLeft().trimRight();
    // Nothing but blanks after the id means that the frame has no timecode, which is not an error.
    if (rest.length() > 0) {
        int packed;
        if (!KtParseTimecode(rest.c_str(), packed, false)) {
            KtPushError("Unable to convert \"%s\" to timecode.", rest.c_str());
            clear();
            return;
        }
        masterTimecode = packed;
    }
    if (!scan.getLine(line)) {
        KtPushError("Unexpected end of file encountered.");
        clear();
        return;
    }
    KtStr tagLine(line.c_str());
    // The column titles that writeText puts here for a frame without tags go through this parser
    // as well. Its failures are visible only through the mark tested next.
    KaParseColonTags(tagLine, tags, gMessageList);
    if (mark.errorSince()) {
        clear();
        return;
    }
    // The values grow as they are read, so a count the file cannot back
    // costs nothing.
    values.resize(std::min(count, 4096));
    for (int k = 1; k <= count; ++k) {
        // For a count of 10000 the array grows from 4096 to 8192 and then to 10000. Doubling in
        // long long keeps a large count from overflowing.
        if (k > values.count())
            values.resize(int(std::min<long long>(count, 2LL * values.count())));
        if (readVar(scan, values[k - 1], k) != kVarRead) {
            // A missing line pushes nothing by itself, so a general message is added before the
            // one that names the variable.
            if (!mark.errorSince())
                KtPushError("Error reading file");
            pushValueError(k);
            clear();
            return;
        }
    }
}

void KaFrame::readTextUncounted(std::istream& in)
{
    clear();
    KaErrorMark mark;
    KaStreamScanner scan(in);
    if (!readFrameId(scan, *this))
        return;
    // The rest of the frame line and the line below it are passed over, so a timecode or tags in a
    // prediction are not kept.
    if (!scan.skipLine(kLineLimit) || !scan.skipLine(kLineLimit)) {
        KtPushError("Unexpected end of file encountered.");
        clear();
        return;
    }
    int n = 0;
    for (int k = 1;; ++k) {
        KaVar v;
        VarRead r = readVar(scan, v, k);
        // Other text ends the list just as the end of input does. A prediction without a single
        // value is therefore accepted as an empty frame.
        if (r == kVarMissing)
            break;
        if (r == kVarFailed) {
            pushValueError(k);
            clear();
            return;
        }
        // Doubling, so that a long file costs no quadratic copying.
        if (n == values.count())
            values.resize(int(std::min<long long>(INT_MAX, std::max(50LL, 2LL * n))));
        values[n++] = v;
    }
    // Drops the spare entries of the last doubling; with 60 values read the array had grown from
    // 50 to 100.
    values.setSize(n);
}

void KaFrame::writeText(std::ostream& out, const KaTags* frameTags, int valueCount) const
{
    if (!frameWritable(*this, frameTags, valueCount, true))
        return;
    // This prefix has to keep its 19 characters, since readFrameId and KaSkipTextFrame skip it by
    // length. An id of more than four digits only makes the line longer.
    out << " Results for frame " << std::setw(4) << id;
    if (!out) {
        KtPushError("Unable to write frame number.");
        return;
    }
    if (!masterTimecode.isNull()) {
        out << ' ' << KtFormatTimecode(masterTimecode.value(), false);
        if (!out) {
            KtPushError("Unable to write timecode.");
            return;
        }
    }
    out << '\n';
    // One line is written here in either case, because the readers take exactly one between the
    // frame line and the values.
    if (frameTags && frameTags->list())
        out << frameTags->toText(true);
    else
        out << kColumnHeader;
    out << '\n';
    if (!out) {
        KtPushError("Unable to write system variable header.");
        return;
    }
    // A negative valueCount writes the frame's own values. A larger one than the frame holds is
    // filled up with default variables, so that the record has as many lines as the file's count
    // promises.
    int n = valueCount < 0 ? values.count() : valueCount;
    for (int k = 1; k <= n; ++k) {
        (k <= values.count() ? values[k - 1] : KaVar()).write(out, k);
        if (!out) {
            KtPushError("Unable to write system variable.");
            return;
        }
    }
}

// ---- binary frame records ----

void KaFrame::readBinary(std::istream& in, int count, bool hasTimecodes, int recordSize)
{
    clear();
    std::string r;
    // The whole record is taken at once, so the stream stands at the next one whatever is in this
    // one. Inside it come the id, the timecode part if the file has one, four bytes per value, and
    // the tag block: a two-byte length, a one-byte count and the pairs.
    if (!readBlock(in, std::max(recordSize, 0), r, true))
        return;
    if (r.size() < 4) {
        KtPushError("Unable to read frame id.");
        return;
    }
    int frameId = int(getU32(r, 0));
    if (!validFrameId(frameId)) {
        KtPushError("Invalid frame id %d.", frameId);
        return;
    }
    id = frameId;
    std::size_t at = 4;
    if (hasTimecodes) {
        if (r.size() < 5) {
            KtPushError("Unable to read existence of timecode.");
            return;
        }
        // A frame without a timecode spends only this flag byte. The values thus start at byte 5
        // or 10 in a file with timecodes, and at byte 4 in one without.
        if (r[at++] != 0) {
            static const char* const parts[5] = {"hour", "minute", "second", "frame", "frame_rate"};
            int fields[5];
            for (int i = 0; i < 5; ++i) {
                if (at >= r.size()) {
                    KtPushError("Unable to read timecode (%s).", parts[i]);
                    clear();
                    return;
                }
                fields[i] = static_cast<unsigned char>(r[at++]);
            }
            // Out-of-range bytes would wrap in the packed form.
            KtTimecodeFields f {fields[0], fields[1], fields[2], fields[3], fields[4]};
            if (f.rate >= kTimecodeRates || !KtTimecodeFieldsValid(f)) {
                KtPushError("Invalid timecode %d:%d:%d:%d (rate %d) in frame %d.", f.hours, f.minutes, f.seconds,
                    f.frames, f.rate, id);
                clear();
                return;
            }
            masterTimecode = KtPackTimecodeParts(f.hours, f.minutes, f.seconds, f.frames, f.rate);
        }
    }
    // Dividing the bytes left avoids multiplying a count taken from the file, which could
    // overflow. The checks above keep at within the record, so the subtraction cannot wrap.
    if (count > 0 && (r.size() - at) / 4 < std::size_t(count)) {
        KtPushError("Unable to read sys var value.");
        clear();
        return;
    }
    values.resize(std::max(count, 0));
    for (int k = 0; k < values.count(); ++k, at += 4) {
        uint32_t bits = getU32(r, at);
        // The bits are copied, not converted. Any pattern can stand in the file, including
        // infinities and NaNs, hence the test that follows.
        std::memcpy(&values[k].value, &bits, 4);
        if (!std::isfinite(values[k].value)) {
            KtPushError("The value of system variable %d in frame %d is not a finite number.", k + 1, id);
            clear();
            return;
        }
    }
    // The tag block is optional: a record that ends here, or a length that runs past the record,
    // gives a frame without tags and no error.
    if (r.size() - at < 2)
        return;
    std::size_t length = (std::size_t(static_cast<unsigned char>(r[at])) << 8) | static_cast<unsigned char>(r[at + 1]);
    at += 2;
    if (length > r.size() - at)
        return;
    // The length includes the byte for the tag count, so even a block without tags has the length
    // 1.
    if (length == 0) {
        KtPushError("Unable to read the number of tag values.");
        clear();
        return;
    }
    std::size_t end = at + length;
    int tagCount = static_cast<unsigned char>(r[at++]);
    for (int t = 0; t < tagCount; ++t) {
        std::size_t nameEnd = r.find('\0', at);
        // The search runs through the whole record, so a NUL from the padding behind the tag block
        // can turn up. Comparing with end refuses it; the same goes for the value below.
        if (nameEnd == std::string::npos || nameEnd >= end) {
            KtPushError("Unable to read the tag.");
            clear();
            return;
        }
        std::size_t valueEnd = r.find('\0', nameEnd + 1);
        if (valueEnd == std::string::npos || valueEnd >= end) {
            KtPushError("Unable to read the tag value.");
            clear();
            return;
        }
        tags.set(KtStr(r.data() + at, int(nameEnd - at)), KtStr(r.data() + nameEnd + 1, int(valueEnd - nameEnd - 1)));
        at = valueEnd + 1;
    }
}

namespace {

// Bytes of a frame's tag pairs: name, NUL, value, NUL each.
std::size_t tagBytes(const KaFrame& frame, int* count)
{
    std::size_t bytes = 0;
    int n = 0;
    // A tag "a" with the value "bc" takes 1 + 1 + 2 + 1 = 5 bytes. Deleted nodes are passed over
    // exactly as in writeBinary; if the two differed, the stored length would not match the pairs.
    if (const KaTagList* list = frame.tags.list()) {
        for (const KtDLListNode* node = list->head(); node; node = node->next) {
            if (node->deleted)
                continue;
            const KtStrPair& pair = *static_cast<const KtStrPair*>(node->data);
            bytes += std::size_t(pair.first.length()) + 1 + std::size_t(pair.second.length()) + 1;
            ++n;
        }
    }
    if (count)
        *count = n;
    return bytes;
}

// The tag block holds at most 255 tags in at most 65,535 bytes.
bool tagsFitBinary(const KaFrame& frame)
{
    int count;
    std::size_t bytes = tagBytes(frame, &count);
    // The added byte is the tag count, which the stored length includes.
    return count <= 255 && bytes + 1 <= 0xFFFF;
}

} // namespace

void KaFrame::writeBinary(std::ostream& out, int recordSize, bool hasTimecodes, int valueCount) const
{
    // Bytes beyond the record are dropped; the motion writer sizes records so
    // that none are.
    std::string r(std::size_t(std::max(recordSize, 0)), '\0');
    std::size_t at = 0;
    // The position moves on even when the bytes do not fit, so after the first dropped field all
    // later ones are dropped too and none slides into its place.
    auto put = [&](const void* bytes, std::size_t n) {
        if (at + n <= r.size())
            std::memcpy(&r[at], bytes, n);
        at += n;
    };
    char word[4];
    putU32(word, uint32_t(id));
    put(word, 4);
    if (hasTimecodes) {
        // A frame without a timecode writes one byte where the record has room for six, so its
        // later fields move up and zeros remain at the end.
        char present = masterTimecode.isNull() ? 0 : 1;
        put(&present, 1);
        if (present) {
            KtTimecodeFields f;
            KtUnpackTimecode(masterTimecode.value(), f);
            char fields[5] = {char(f.hours), char(f.minutes), char(f.seconds), char(f.frames), char(f.rate)};
            put(fields, 5);
        }
    }
    int n = valueCount < 0 ? values.count() : valueCount;
    for (int k = 0; k < n; ++k) {
        float v = k < values.count() ? values[k].value : 0.0f;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        putU32(word, bits);
        put(word, 4);
    }
    int tagCount;
    std::size_t bytes = tagBytes(*this, &tagCount);
    // For the five bytes of a tag "a" with the value "bc" this stores 0, 6, 1: the length with the
    // count byte, high byte first, then the count.
    char head[3] = {char((bytes + 1) >> 8), char((bytes + 1) & 0xFF), char(tagCount)};
    put(head, 3);
    if (const KaTagList* list = tags.list()) {
        for (const KtDLListNode* node = list->head(); node; node = node->next) {
            if (node->deleted)
                continue;
            const KtStrPair& pair = *static_cast<const KtStrPair*>(node->data);
            // The extra byte copies the string's closing NUL, by which the reader finds the end of
            // the name.
            put(pair.first.c_str(), std::size_t(pair.first.length()) + 1);
            put(pair.second.c_str(), std::size_t(pair.second.length()) + 1);
        }
    }
    // The full size is written however much was filled, because readers step from record to record
    // by that size.
    out.write(r.data(), std::streamsize(r.size()));
}

// ---- motions ----

int KaBinaryRecordSize(const KaMotion& motion)
{
    // One flag byte and five field bytes.
    long long t = motion.hasTimecodeStream(KtStr(kKaMasterStream)) ? 6 : 0;
    long long m = 0;
    for (int i = 0; i < motion.frameCount(); ++i)
        m = std::max<long long>(m, (long long)tagBytes(*motion.frame(i), nullptr));
    // All records share one size, so the frame with the most tag bytes decides. Ten variables with
    // timecodes and at most 5 tag bytes need 4 + 6 + 40 + 9 = 59. Without tags the block is 3
    // bytes: length and count. A size beyond int is answered with -1, which writeBinary refuses.
    long long size = 4 + t + 4LL * motion.sysVarCount() + (m == 0 ? 3 : m + 4);
    return size > INT_MAX ? -1 : int(size);
}

void KaMotion::readFile(const char* path)
{
    // Set before the file is opened, so that a message pushed while opening ends the call without
    // a second one.
    KaErrorMark mark;
    KtCompIFStream in(path);
    if (mark.errorSince())
        return;
    if (!in) {
        KtPushError("Unable to open file '%s'.", path);
        return;
    }
    read(in);
    in.drain();
    if (mark.errorSince())
        KtPushError("Unable to read file '%s'.", path);
}

void KaMotion::read(std::istream& in)
{
    // A refused header leaves the frames as they were, since only the readers below clear them.
    // The format has already been overwritten by then.
    if (!KaReadSysVarFileHeader(in, nullptr, &mFormat)) {
        KtPushError("Unable to validate datafile header.");
        KtPushError("Not a valid Kor System Variable File.");
        return;
    }
    if (mFormat == TextFormat)
        readText(in);
    else
        readBinary(in);
}

namespace {

bool checkCounts(const KaErrorMark& mark, int frameCount, int sysVarCount)
{
    if (mark.errorSince())
        return false;
    if (frameCount < 0) {
        KtPushError("Invalid frame count");
        return false;
    }
    if (sysVarCount < 0) {
        KtPushError("Invalid system variable count");
        return false;
    }
    return true;
}

int compareIds(const void* a, const void* b)
{
    // The set stores ids as pointer values. They are compared and not subtracted, so the sign
    // cannot go wrong through overflow.
    intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

void KaMotion::readText(std::istream& in)
{
    clear();
    KaErrorMark mark;
    int frameCount = 0;
    // The variable count goes straight into the member, because readFrames takes it from there.
    KaReadSysVarCounts(in, frameCount, mSysVarCount, TextFormat);
    if (!checkCounts(mark, frameCount, mSysVarCount)) {
        clear();
        return;
    }
    if (!readFrames(in, frameCount, false, 0))
        return;
    // In the text form the properties follow the last frame, so they can be read only when all
    // frames have been. A failed readFrames has already cleared the motion.
    mProperties = KaReadProperties(in);
}

void KaMotion::readBinary(std::istream& in)
{
    clear();
    KaErrorMark mark;
    int frameCount = 0, sysVarCount = 0;
    KaReadSysVarCounts(in, frameCount, sysVarCount, BinaryFormat);
    if (mark.errorSince()) {
        KtPushError("Unable to read stats.");
        return;
    }
    mSysVarCount = sysVarCount;
    bool hasTimecodes = false;
    int recordSize = 0;
    // In this form the properties come before the frames, in the block that also holds the record
    // size needed to step through them.
    KaReadSysVarInfoBlock(in, hasTimecodes, recordSize, mProperties);
    if (mark.errorSince()) {
        KtPushError("Unable to read extra stats.");
        return;
    }
    if (!checkCounts(mark, frameCount, sysVarCount)) {
        clear();
        return;
    }
    readFrames(in, frameCount, hasTimecodes, recordSize);
}

bool KaMotion::readFrames(std::istream& in, int frameCount, bool hasTimecodes, int recordSize)
{
    // The table grows as frames arrive, up front only as far as the bytes
    // left in the file can back the count.
    long long reserve = std::min(frameCount, 4096);
    long long left = bytesLeft(in);
    // With 590 bytes left and records of 59 bytes, a claim of a million frames reserves room for
    // 10. Text records have no fixed size and keep the limit of 4096.
    if (mFormat == BinaryFormat && recordSize > 0 && left >= 0)
        reserve = std::min<long long>(frameCount, left / recordSize);
    std::vector<KaFrame*> frames;
    frames.reserve(std::size_t(reserve));
    // Lives only as long as the loop. Its exits are breaks and not returns, so that the deletion
    // below is reached from each of them.
    mReadIds = new KtTreeSet;
    KaErrorMark mark;
    bool ok = true;
    for (int i = 0; i < frameCount; ++i) {
        KaFrame* frame = new KaFrame;
        if (mFormat == BinaryFormat)
            frame->readBinary(in, mSysVarCount, hasTimecodes, recordSize);
        else
            frame->readText(in, mSysVarCount);
        // The frame is not in the list yet and has to be deleted here, while the earlier ones are
        // deleted after the loop. For i above 0 the list holds at least one frame, so back() is
        // valid.
        if (mark.errorSince()) {
            if (i == 0)
                KtPushError("Unable to read first frame.");
            else
                KtPushError("Unable to read frame.  Last successfully read frame was %d.", frames.back()->id);
            delete frame;
            ok = false;
            break;
        }
        int known = mReadIds->count();
        mReadIds->findOrInsert(reinterpret_cast<void*>(intptr_t(frame->id)), compareIds);
        // An id already in the set leaves the count as it was, which is how a duplicate shows.
        if (mReadIds->count() == known) {
            KtPushError("Duplicate frame #%d in file.", frame->id);
            delete frame;
            ok = false;
            break;
        }
        frames.push_back(frame);
        // Asked after every twentieth frame. Cancelling pushes no message but discards all frames,
        // as an error does.
        if ((i + 1) % 20 == 0 && KtCheckCancel()) {
            ok = false;
            break;
        }
    }
    delete mReadIds;
    mReadIds = nullptr;
    if (!ok) {
        for (KaFrame* f : frames)
            delete f;
        clear();
        return false;
    }
    // Every search is a binary search over ascending ids; a file may list its
    // frames in any order (the ids are distinct).
    std::sort(frames.begin(), frames.end(), [](const KaFrame* a, const KaFrame* b) { return a->id < b->id; });
    mFrames.reallocate((long long)frames.size());
    std::copy(frames.begin(), frames.end(), mFrames.begin());
    // Comes last, when the table is filled and in its final order.
    assignAllSubFrames();
    return true;
}

void KaMotion::readPredictionFile(const char* path)
{
    KtCompIFStream in(path);
    if (!in) {
        KtPushError("Unable to open file '%s'.", path);
        return;
    }
    readPrediction(in);
    in.drain();
}

void KaMotion::readPrediction(std::istream& in)
{
    if (!KaReadSysVarPredictionHeader(in, nullptr)) {
        KtPushError("Unable to validate datafile header.");
        KtPushError("Not a valid Kor System Variable Prediction File.");
        return;
    }
    // The old content goes only after the header has been accepted, so a file of another kind
    // leaves the motion as it was.
    clear();
    KaErrorMark mark;
    KaFrame* frame = new KaFrame;
    frame->readTextUncounted(in);
    if (mark.errorSince()) {
        delete frame;
        KtPushError("Unable to read frame.");
        return;
    }
    insertAt(0, frame);
    // A prediction file states no count, so the motion takes that of its single frame.
    mSysVarCount = frame->sysVarCount();
}

void KaMotion::write(std::ostream& out) const
{
    KaErrorMark mark;
    // Refused before anything is written.
    if ((mFormat == TextFormat || mFormat == BinaryFormat) && !motionWritable(*this, mFormat == TextFormat))
        return;
    KaWriteSysVarFileHeader(out, mFormat);
    if (mark.errorSince())
        return;
    if (mFormat == TextFormat)
        writeText(out);
    else if (mFormat == BinaryFormat)
        writeBinary(out);
}

void KaMotion::writeText(std::ostream& out) const
{
    // Repeats the test made in write, so that a direct call is covered as well.
    if (!motionWritable(*this, true))
        return;
    out << mFrames.count() << '\n';
    if (!out) {
        KtPushError("Unable to write number of frames.");
        return;
    }
    out << mSysVarCount << '\n';
    if (!out) {
        KtPushError("Unable to write number of system variables.");
        return;
    }
    for (const KaFrame* f : mFrames) {
        f->writeText(out, &f->tags, mSysVarCount);
        if (!out) {
            KtPushError("Unable to write frame.");
            return;
        }
    }
    KaWriteProperties(out, mProperties);
}

void KaMotion::writeBinary(std::ostream& out) const
{
    if (!motionWritable(*this, false))
        return;
    for (const KaFrame* f : mFrames) {
        // The tag count is stored in one byte and the block length in two. Without this test 256
        // tags would be stored as 0 and the reader would find none.
        if (!tagsFitBinary(*f)) {
            KtPushError("Frame %d has more tags than a binary record holds.", f->id);
            return;
        }
    }
    bool hasTimecodes = hasTimecodeStream(KtStr(kKaMasterStream));
    int recordSize = KaBinaryRecordSize(*this);
    if (recordSize < 0) {
        KtPushError("The frames are too large for a binary record.");
        return;
    }
    std::string head;
    // The length of the first block: two counts of four bytes each.
    appendU32(head, 8);
    appendU32(head, uint32_t(mFrames.count()));
    appendU32(head, uint32_t(mSysVarCount));
    // Built apart because its length stands before it in the file. The order of flag, record size
    // and properties is the one KaReadSysVarInfoBlock expects.
    std::string info(1, hasTimecodes ? '\1' : '\0');
    appendU32(info, uint32_t(recordSize));
    KaWritePropertyBlock(info, mProperties);
    appendU32(head, uint32_t(info.size()));
    head += info;
    out.write(head.data(), std::streamsize(head.size()));
    for (const KaFrame* f : mFrames) {
        f->writeBinary(out, recordSize, hasTimecodes, mSysVarCount);
        if (!out) {
            KtPushError("Unable to write frame %d.", f->id);
            return;
        }
    }
}

void KaMotion::writeFile(const char* path) const
{
    if (!KtCheckFileWritable(path))
        return;
    KaErrorMark mark;
    KtCompOFStream out(path);
    if (!out) {
        KtPushError("Unable to save file \"%s\".", path);
        return;
    }
    write(out);
    // Closed before the last test, since an error may show only when the remaining bytes are
    // flushed.
    out.close();
    if (!mark.errorSince() && !out)
        KtPushError("Unable to save file \"%s\".", path);
}

void KaWriteFrames(std::ostream& out, const KaMotion& motion)
{
    for (int i = 0; i < motion.frameCount(); ++i) {
        const KaFrame* f = motion.frame(i);
        // Without a value count each frame writes as many values as it holds. There is no header
        // and no count line, so KaMotion::read does not take this output.
        f->writeText(out, &f->tags);
        out << '\n';
    }
}

// ---- inspection by path ----

namespace {

// Opens the file and reads its header; false after pushing the messages
// the caller asked for.
bool openWithHeader(
    KtCompIFStream& in, const char* path, int& format, bool exactOpenMessage, const char* invalidMessage)
{
    if (!in) {
        if (exactOpenMessage)
            KtPushError(KtStr("Unable to open file '") + path + "'.");
        else
            KtPushError("Unable to open file '%s'.", path);
        return false;
    }
    if (!KaReadSysVarFileHeader(in, nullptr, &format)) {
        KtPushError("Unable to validate datafile header.");
        KtPushError("%s", invalidMessage);
        return false;
    }
    return true;
}

// Calls f with the id of each record in file order until it answers false
// or a record fails.
template <class F> void walkFrameIds(const char* path, F f)
{
    KaErrorMark mark;
    KtCompIFStream in(path);
    int format;
    // The mark is asked first, because a failed opening may have pushed a message already and
    // would otherwise be reported twice.
    if (mark.errorSince() || !openWithHeader(in, path, format, true, "Invalid Kor System Variable File.")) {
        in.drain();
        return;
    }
    int frameCount = 0, sysVarCount = 0;
    KaReadSysVarCounts(in, frameCount, sysVarCount, format);
    bool hasTimecodes = false;
    int recordSize = 0;
    KaPropertyMap properties;
    if (!mark.errorSince() && format == KaMotion::BinaryFormat)
        KaReadSysVarInfoBlock(in, hasTimecodes, recordSize, properties);
    if (!mark.errorSince() && frameCount < 0)
        KtPushError("Invalid number of frames (%d) in the motion.", frameCount);
    // Only ids are looked at and values pass unchecked, so a file that gets through here can still
    // fail a full read. A record's id reaches f only if reading it pushed no error.
    for (int i = 0; !mark.errorSince() && i < frameCount; ++i) {
        int id
            = format == KaMotion::BinaryFormat ? KaReadBinaryFrameId(in, recordSize) : KaSkipTextFrame(in, sysVarCount);
        if (mark.errorSince() || !f(id))
            break;
    }
    in.drain();
}

} // namespace

void KaReadSysVarFileCounts(const char* path, int& frameCount, int& sysVarCount)
{
    if (!KtFileExists(path)) {
        KtPushError("Unable to open file '%s'.", path);
        return;
    }
    KaErrorMark mark;
    KtCompIFStream in(path);
    int format;
    if (mark.errorSince())
        return;
    // The counts are returned as the file gives them, negative ones included. A failure to open
    // has been reported with the path, so the message below is left for a stream that is still
    // usable.
    if (openWithHeader(in, path, format, false, "Not a valid Kor System Variable File."))
        KaReadSysVarCounts(in, frameCount, sysVarCount, format);
    else if (in)
        KtPushError("Unable to read file '%s'.", path);
    in.drain();
}

bool KaReadSysVarFileVersion(const char* path, float& version, int& format)
{
    KtCompIFStream in(path);
    // When the file does not open, the header is not read and version and format keep their
    // values.
    bool ok = in && KaReadSysVarFileHeader(in, &version, &format);
    in.drain();
    return ok;
}

void KaReadSysVarFileFrameIds(const char* path, KtArray<int>& ids)
{
    // The ids grow as records are read, never ahead of what the file holds.
    ids.clear();
    std::vector<int> read;
    walkFrameIds(path, [&](int id) {
        read.push_back(id);
        return true;
    });
    // Ids read before a failing record are handed over too, in file order, so the message list has
    // to tell whether they are complete.
    ids.reallocate((long long)read.size());
    std::copy(read.begin(), read.end(), ids.begin());
}

bool KaSysVarFileHasFrame(const char* path, int id)
{
    bool found = false;
    // Files need not list their frames in ascending order.
    walkFrameIds(path, [&](int frameId) {
        // The walk stops at the first match, so damage further on in the file goes unnoticed.
        found = frameId == id;
        return !found;
    });
    return found;
}

bool KaIsSysVarPredictionFile(const char* path)
{
    KtCompIFStream in(path);
    if (!in) {
        KtPushError("Unable to open file '%s'.", path);
        return false;
    }
    // A file of another kind leaves the header reader's error in the message list besides the
    // answer false.
    bool ok = KaReadSysVarPredictionHeader(in, nullptr);
    in.drain();
    return ok;
}

int KaSkipTextFrame(std::istream& in, int sysVarCount)
{
    KaStreamScanner scan(in);
    scan.ignore(19);
    int id;
    if (!scan.readInt(id)) {
        KtPushError("Unable to read frame number.");
        return 0;
    }
    // The rest of the frame line, the tag line and one line per value; only
    // the last may end at the end of the file.
    for (long long i = 0; i <= (long long)sysVarCount + 1; ++i) {
        // For 3 variables this skips 5 lines: the rest of the frame line, the tag line and 3 value
        // lines. The loop counts in long long so that adding 1 to a large count cannot overflow.
        if (!scan.skipLine(kLineLimit)) {
            KtPushError("File read error.");
            return 0;
        }
    }
    return id;
}

int KaReadBinaryFrameId(std::istream& in, int recordSize)
{
    std::string r;
    // The record is read whole although only its first four bytes are used, which leaves the
    // stream at the next one.
    if (!readBlock(in, std::max(recordSize, 0), r, true))
        return 0;
    if (r.size() < 4) {
        KtPushError("Unable to read frame id.");
        return 0;
    }
    // The range is not tested here as it is in KaFrame::readBinary. A failure returns 0, and the
    // caller has to tell it by the message list.
    return int(getU32(r, 0));
}
