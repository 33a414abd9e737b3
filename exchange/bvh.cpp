/*
 * Reads and writes BVH text: a tree of joints, then one row of numbers per frame. KaBVHScanner
 * does the reading by recursive descent, with readBVH at the top, readJoint calling itself for
 * children and readMotion splitting rows by the channel count of the roots read before it. Errors
 * travel through the global message list, to which callers add their context on the way up.
 * Results are gathered in locals and stored in the KaBVH once the input has ended without an
 * error. The writer walks the tree in the same order, so rows and channels line up again.
 */
#include "exchange/bvh.h"

#include "exchange/float_text.h"
#include "toolkit/byte_order_mark.h"
#include "toolkit/comp_stream.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

namespace {

typedef std::char_traits<char> Traits;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The first word of the input, after a byte-order mark; false when the input
// ends before it. Only as much is taken as "HIERARCHY" and one character
// more, so that input which is no BVH (a device of zeros is one endless
// word) is refused without reading on.
bool TakeFirstWord(std::istream& in, std::string& word)
{
    KtSkipByteOrderMark(in);
    std::streambuf* sb = in.rdbuf();
    int c = sb->sgetc();
    while (c != Traits::eof() && IsBlank(c))
        c = sb->snextc();
    word.clear();
    // The limit is tested before the append, so at most ten characters are taken: "HIERARCHY" has
    // nine, and a tenth makes "HIERARCHYX" differ from it.
    while (c != Traits::eof() && !IsBlank(c) && word.size() <= std::strlen("HIERARCHY")) {
        word += char(c);
        c = sb->snextc();
    }
    if (c == Traits::eof())
        in.setstate(std::ios::eofbit);
    return !word.empty();
}

// The token reader of the BVH reader. Numbers are taken straight from the
// stream buffer (the motion section is nearly all numbers); words go through
// the toolkit's word extraction.
class KaBVHScanner {
public:
    explicit KaBVHScanner(std::istream& in)
        : in(in)
        , mTop(gMessageList.top())
    {
    }

    // An error pushed since the scanner began: older messages are not ours.
    bool failed() const { return gMessageList.top() != mTop && gMessageList.errorPending(); }

    bool readBVH(KaBVH& bvh);

private:
    enum class Token { Ok, End, Bad };

    bool readWord(KtStr& word);
    bool readInt(int& value);
    bool readFloat(float& value);
    bool expectKeyword(const char* keyword);
    bool readName(KtStr& name, bool& braceRead);
    bool readOffset(KtPoint& offset);
    bool readChannels(KtDArray<KaBVHJoint::Channel>& channels);
    bool readJoint(KaBVHJoint& joint, bool root, int depth);
    bool readEndSite(KtPoint& site);
    bool readMotion(float& frameTime, KtDArray<KaBVHFrame>& frames, int channelCount);
    // The blanks up to and with the next line end; Bad at other text.
    Token takeLineEnd();
    // Warns when the input ends after blanks, before any line end: the
    // motion's last number may be cut short. Other text is left unread.
    void warnOfOpenLastLine();

    // Collects one number's characters as the stream extraction does: a
    // sign, digits and, for a real, a point and an exponent; the first
    // character that does not fit ends it, so "10-20" is 10, then -20. End
    // when the input ended before any of them.
    Token takeNumber(char* text, int& n, int capacity, bool real);
    bool endMet(const char* valueMessage);

public:
    std::istream& in;
    // Set once the input has run out; readBVH uses it to tell a normal end from a read error.
    int atEnd = 0;
    // Zero while readBVH waits for a section keyword, where the end of the input is the normal
    // finish and not an error.
    int reportEnd = 1;

private:
    const KtMessage* mTop;
};

// Returns false in each case, so that readers can return its result directly. With reportEnd at 0
// it records the end and pushes nothing; otherwise the general message comes first and
// valueMessage, when given, after it.
bool KaBVHScanner::endMet(const char* valueMessage)
{
    atEnd = 1;
    if (reportEnd) {
        KtPushError("Unexpected end of file.");
        if (valueMessage)
            KtPushError("%s", valueMessage);
    }
    return false;
}

bool KaBVHScanner::readWord(KtStr& word)
{
    word.readWord(in);
    if (in.eof())
        return endMet(nullptr);
    if (in.fail()) {
        KtPushError("Error reading file.");
        return false;
    }
    return true;
}

// Peeks with sgetc and moves on with snextc, so that the character ending the number stays in the
// buffer for the next reader. "-1.5e-3" passes whole: the second sign is taken because it follows
// the e. Bad means no fitting character, or more of them than capacity. The text gets no
// terminating null; n is its length.
KaBVHScanner::Token KaBVHScanner::takeNumber(char* text, int& n, int capacity, bool real)
{
    std::streambuf* sb = in.rdbuf();
    int c = sb->sgetc();
    while (c != Traits::eof() && IsBlank(c))
        c = sb->snextc();
    n = 0;
    bool digits = false, point = false, exponent = false;
    int previous = 0;
    for (;;) {
        const bool sign = (c == '+' || c == '-') && (n == 0 || previous == 'e' || previous == 'E');
        if (IsDigit(c))
            digits = true;
        else if (real && c == '.' && !point && !exponent)
            point = true;
        else if (real && (c == 'e' || c == 'E') && digits && !exponent)
            exponent = true;
        else if (!sign)
            break;
        if (n == capacity)
            return Token::Bad;
        text[n++] = char(c);
        previous = c;
        c = sb->snextc();
    }
    if (c == Traits::eof()) {
        in.setstate(std::ios::eofbit);
        if (n == 0)
            return Token::End;
    }
    return n == 0 ? Token::Bad : Token::Ok;
}

// At Bad the foreign character stays unread; at Ok the line end has been taken, so that the next
// call starts on the next line. Since '\r' is a blank, "\r\n" counts as one line end.
KaBVHScanner::Token KaBVHScanner::takeLineEnd()
{
    std::streambuf* sb = in.rdbuf();
    for (int c = sb->sgetc();; c = sb->snextc()) {
        if (c == Traits::eof()) {
            in.setstate(std::ios::eofbit);
            return Token::End;
        }
        if (c == '\n') {
            sb->sbumpc();
            return Token::Ok;
        }
        if (!IsBlank(c))
            return Token::Bad;
    }
}

void KaBVHScanner::warnOfOpenLastLine()
{
    std::streambuf* sb = in.rdbuf();
    for (int c = sb->sgetc();; c = sb->snextc()) {
        if (c == Traits::eof()) {
            KtPushWarning("The last line of the motion has no line end: the file may be cut short.");
            return;
        }
        if (c == '\n' || c == '\r' || !IsBlank(c))
            return;
    }
}

bool KaBVHScanner::readInt(int& value)
{
    char text[32];
    int n = 0;
    Token t = takeNumber(text, n, int(sizeof text), false);
    if (t == Token::End)
        return endMet("Unable to read integer value.");
    // from_chars accepts a minus but no plus, so a leading plus is stepped over: "+12" is parsed
    // as "12".
    const char* p = text[0] == '+' ? text + 1 : text;
    if (t == Token::Ok) {
        std::from_chars_result r = std::from_chars(p, text + n, value);
        // A lone sign, or a number beyond int such as 3000000000, gives an error code here and
        // falls through to the message.
        if (r.ec == std::errc() && r.ptr == text + n)
            return true;
    }
    KtPushError("Unable to read integer value.");
    return false;
}

// Parses as double and narrows afterwards; value is written only on success. "1e" is collected by
// takeNumber, but from_chars stops after the 1, so the ptr test refuses it. "1e39" is a valid
// double but above FLT_MAX, about 3.4e38, and is refused too.
bool KaBVHScanner::readFloat(float& value)
{
    char text[128];
    int n = 0;
    Token t = takeNumber(text, n, int(sizeof text), true);
    if (t == Token::End)
        return endMet("Unable to read floating point value.");
    const char* p = text[0] == '+' ? text + 1 : text;
    if (t == Token::Ok) {
        double d = 0.0;
        std::from_chars_result r = std::from_chars(p, text + n, d);
        // Values beyond the float range would turn into infinities.
        if (r.ec == std::errc() && r.ptr == text + n && std::fabs(d) <= FLT_MAX) {
            value = float(d);
            return true;
        }
    }
    KtPushError("Unable to read floating point value.");
    return false;
}

bool KaBVHScanner::expectKeyword(const char* keyword)
{
    KtStr word;
    if (!readWord(word)) {
        if (failed())
            KtPushError("Expecting \"%s\" keyword.", keyword);
        return false;
    }
    if (word != keyword) {
        KtPushError("Unexpected keyword \"%s\".  Expecting \"%s\".", word.c_str(), keyword);
        return false;
    }
    return true;
}

// Takes the rest of the line as the name, so that names may hold blanks. A brace on the same line
// ends the name and is consumed: "Left Arm {" gives "Left Arm" with braceRead true, and readJoint
// must then not expect another brace. Input that ends before the line does is an error.
bool KaBVHScanner::readName(KtStr& name, bool& braceRead)
{
    std::streambuf* sb = in.rdbuf();
    std::string text;
    braceRead = false;
    for (;;) {
        int c = sb->sbumpc();
        if (c == Traits::eof()) {
            in.setstate(std::ios::eofbit);
            return endMet(nullptr);
        }
        if (c == '\r' || c == '\n')
            break;
        if (c == '{') {
            braceRead = true;
            break;
        }
        text += char(c);
    }
    name = KtStr(text.c_str(), int(text.size()));
    name.trimLeft().trimRight();
    return true;
}

bool KaBVHScanner::readOffset(KtPoint& offset)
{
    KtPoint p(0.0f, 0.0f, 0.0f);
    if (expectKeyword("OFFSET") && readFloat(p.x) && readFloat(p.y) && readFloat(p.z))
        offset = p;
    if (failed()) {
        KtPushError("Unable to read offset section.");
        return false;
    }
    return true;
}

// Channels are kept in the file's order, since the motion rows follow it. A count of 0 gives an
// empty list, a negative one is an error, and channels is changed only when all names were read.
bool KaBVHScanner::readChannels(KtDArray<KaBVHJoint::Channel>& channels)
{
    // The index in this table is the Channel value: "Zrotation" is found at 5, so the order must
    // match the enum's.
    static const char* const names[] = {"Xposition", "Yposition", "Zposition", "Xrotation", "Yrotation", "Zrotation"};
    int n = 0;
    if (expectKeyword("CHANNELS") && readInt(n)) {
        if (n < 0)
            KtPushError("Invalid channel count %d.", n);
        // The list grows from the names actually read, so that a huge count
        // allocates nothing the file does not hold.
        std::vector<KaBVHJoint::Channel> read;
        for (int i = 0; i < n && !failed(); ++i) {
            KtStr word;
            if (!readWord(word)) {
                if (failed())
                    KtPushError("Expecting channel value.");
                break;
            }
            int code = 0;
            while (code < 6 && word != names[code])
                ++code;
            if (code == 6) {
                KtPushError("Invalid value \"%s\" for channel.", word.c_str());
                break;
            }
            read.push_back(KaBVHJoint::Channel(code));
        }
        if (!failed()) {
            channels.setSize(int(read.size()));
            if (!read.empty())
                std::memcpy(channels.items(), read.data(), read.size() * sizeof read[0]);
        }
    }
    if (failed()) {
        KtPushError("Unable to read channels section.");
        return false;
    }
    return true;
}

bool KaBVHScanner::readEndSite(KtPoint& site)
{
    KtPoint offset(0.0f, 0.0f, 0.0f);
    if (expectKeyword("{")) {
        if (readOffset(offset))
            expectKeyword("}");
        else
            return false;
    }
    if (failed()) {
        KtPushError("Unable to read end site section.");
        return false;
    }
    site = offset;
    return true;
}

// Parses one joint after its keyword has been read: name, brace, OFFSET and CHANNELS in this fixed
// order, then children or one end site up to the closing brace. depth is 0 for a root and grows by
// one per nested call, so levels 0 to 999 pass. joint is filled only at its closing brace and
// stays untouched on failure.
bool KaBVHScanner::readJoint(KaBVHJoint& joint, bool root, int depth)
{
    if (depth >= KaBVHMaxDepth) {
        KtPushError("Joints are nested deeper than %d levels.", KaBVHMaxDepth);
        return false;
    }
    KtStr name;
    bool braceRead = false;
    if (!readName(name, braceRead))
        return false;
    if (!braceRead && !expectKeyword("{"))
        return false;
    KtPoint offset(0.0f, 0.0f, 0.0f);
    if (!readOffset(offset))
        return false;
    KtDArray<KaBVHJoint::Channel> channels;
    if (!readChannels(channels))
        return false;
    std::vector<KaBVHJoint> children;
    KtNullable<KtPoint> endSite;
    const char* kind = root ? "Root" : "Joint";
    for (;;) {
        KtStr word;
        if (!readWord(word))
            return false;
        if (word == "}") {
            joint.name = name;
            joint.offset = offset;
            joint.channels = channels;
            joint.children = std::move(children);
            joint.endSite = endSite;
            return true;
        }
        if (word == "JOINT" || word == "ROOT") {
            // A joint has either children or one end site; this test and its counterpart under
            // "End" refuse the mixture in both orders.
            if (!endSite.isNull()) {
                KtPushError("%s \"%s\" has both child joints and an end site.", kind, name.c_str());
                return false;
            }
            KaBVHJoint child;
            // The result is not looked at: a failed child has pushed an error, which failed()
            // sees, and each level on the way up adds its own message.
            readJoint(child, false, depth + 1);
            if (failed()) {
                KtPushError("Unable to read joint section.");
                return false;
            }
            children.push_back(std::move(child));
        } else if (word == "End") {
            if (!endSite.isNull()) {
                KtPushError("Mutliple end sites specified for %s \"%s\".", root ? "root" : "joint", name.c_str());
                return false;
            }
            if (!children.empty()) {
                KtPushError("%s \"%s\" has both child joints and an end site.", kind, name.c_str());
                return false;
            }
            KtStr site;
            if (!readWord(site))
                return false;
            if (site != "Site") {
                KtPushError("Unexpected keyword \"%s %s\".", "End", site.c_str());
                return false;
            }
            KtPoint p;
            if (!readEndSite(p))
                return false;
            endSite = p;
        }
    }
}

// "Frames:" is one word with its colon, while "Frame Time:" is read as two. frameTime and frames
// are assigned only after the last frame, so a failed motion changes neither. A count of 0 or less
// reads no frames.
bool KaBVHScanner::readMotion(float& frameTime, KtDArray<KaBVHFrame>& frames, int channelCount)
{
    int count = 0;
    if (!expectKeyword("Frames:") || !readInt(count))
        return false;
    KtStr word;
    if (!readWord(word))
        return false;
    if (word != "Frame") {
        KtPushError("Expecting \"Frame Time:\" keyword.");
        return false;
    }
    if (!readWord(word))
        return false;
    if (word != "Time:") {
        KtPushError("Expecting \"Frame Time:\" keyword.");
        return false;
    }
    float time = 0.0f;
    if (!readFloat(time))
        return false;
    // Frames without channels are lines of their own; the frame time's
    // line end comes first.
    if (channelCount == 0 && count > 0 && takeLineEnd() == Token::Bad) {
        KtPushError("Unable to read frame %d.", 1);
        return false;
    }
    // Grown as frames are actually read, to twice the size each time: a
    // frame count larger than the file allocates nothing extra.
    KtDArray<KaBVHFrame> read;
    int used = 0;
    KtDArray<float> values;
    values.setSize(channelCount);
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < channelCount; ++k) {
            if (!readFloat(values[k])) {
                KtPushError("Unable to read frame %d.", i + 1);
                return false;
            }
        }
        if (channelCount == 0) {
            // With no channels a frame is an empty line, so line ends are what is counted; input
            // that ends too early is an error, as it is with numbers.
            Token t = takeLineEnd();
            if (t == Token::End)
                endMet(nullptr);
            if (t != Token::Ok) {
                KtPushError("Unable to read frame %d.", i + 1);
                return false;
            }
        }
        // Room grows to 1000, 2000, 4000: 2500 frames end with 4000 places, which the resize after
        // the loop cuts to 2500. The long long arithmetic keeps the doubling from overflowing int
        // before the cap applies.
        if (used == read.count())
            read.resize(int(std::min<long long>(INT_MAX, std::max(1000LL, 2LL * used))));
        read[used++].values = values;
    }
    read.resize(used);
    // Frames without channels have each ended their line already.
    if (channelCount > 0 || count <= 0)
        warnOfOpenLastLine();
    frameTime = time;
    frames = std::move(read);
    return true;
}

// After the first word, reads ROOT and MOTION sections until the input ends. bvh is written at
// that point alone, so that an error before it leaves the object as it was. frameTime starts from
// the object's value, which survives when there is no MOTION.
bool KaBVHScanner::readBVH(KaBVH& bvh)
{
    std::string first;
    if (!TakeFirstWord(in, first))
        endMet(nullptr);
    if (first != "HIERARCHY") {
        KtPushError("Expecting \"HIERARCHY\" keyword.");
        KtPushError("Not a valid BVH file.");
        return false;
    }
    KtStr word;
    // A vector, moved into the roots at the end: appending to the toolkit's
    // array would copy every root for each one read.
    std::vector<KaBVHJoint> roots;
    KtDArray<KaBVHFrame> frames;
    float frameTime = bvh.frameTime;
    for (;;) {
        reportEnd = 0;
        if (!readWord(word)) {
            if (!atEnd)
                return false;
            bvh.roots.resize(int(roots.size()));
            std::move(roots.begin(), roots.end(), bvh.roots.begin());
            bvh.frameTime = frameTime;
            bvh.frames = std::move(frames);
            return true;
        }
        // Inside a section the end of the input is an error again.
        reportEnd = 1;
        if (word == "ROOT" || word == "JOINT") {
            KaBVHJoint joint;
            readJoint(joint, true, 0);
            if (failed()) {
                KtPushError("Unable to read ROOT section.");
                return false;
            }
            roots.push_back(std::move(joint));
        } else if (word == "MOTION") {
            if (frames.count() != 0) {
                KtPushError("MOTION specified more than once.");
                return false;
            }
            int channels = 0;
            // The number of values in a row: a root with 6 channels and two joints with 3 each
            // give 12. Roots must therefore come before MOTION.
            for (const KaBVHJoint& root : roots)
                channels += root.countChannels();
            if (!readMotion(frameTime, frames, channels))
                return false;
        } else {
            KtPushError("Unexpected keyword \"%s\".", word.c_str());
            return false;
        }
    }
}

// Fixed notation with six decimals. The largest float has 39 digits before the point, so with
// sign, point and decimals it needs 47 characters and fits the buffer.
void WriteFloat(std::ostream& out, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", double(value));
    out << text;
}

void WritePoint(std::ostream& out, const KtPoint& p)
{
    out << "OFFSET\t";
    WriteFloat(out, p.x);
    out << '\t';
    WriteFloat(out, p.y);
    out << '\t';
    WriteFloat(out, p.z);
    out << '\n';
}

// Expects "ROOT " or "JOINT " to be on the line already and continues with the name. depth is the
// number of tabs before the joint's braces, and its contents get one more.
void WriteJoint(std::ostream& out, const KaBVHJoint& joint, int depth)
{
    const std::string tabs(depth, '\t');
    out << joint.name << '\n' << tabs << "{\n" << tabs << '\t';
    WritePoint(out, joint.offset);
    out << tabs << "\tCHANNELS " << joint.channels.count();
    for (KaBVHJoint::Channel c : joint.channels)
        out << ' ' << KaBVHChannelName(c);
    out << '\n';
    // Children take precedence over an end site, so that the output never has both in one joint,
    // which readJoint would refuse.
    if (!joint.children.empty()) {
        for (const KaBVHJoint& child : joint.children) {
            out << tabs << "\tJOINT ";
            WriteJoint(out, child, depth + 1);
        }
    } else if (!joint.endSite.isNull()) {
        out << tabs << "\tEnd Site\n" << tabs << "\t{\n" << tabs << "\t\t";
        WritePoint(out, joint.endSite.value());
        out << tabs << "\t}\n";
    }
    out << tabs << "}\n";
}

} // namespace

// The table's order is the enum's. A value outside it aborts the program, as there is no keyword
// to return.
const char* KaBVHChannelName(KaBVHJoint::Channel channel)
{
    static const char* const names[] = {"Xposition", "Yposition", "Zposition", "Xrotation", "Yrotation", "Zrotation"};
    if (channel < 0 || channel > 5)
        std::abort();
    return names[channel];
}

int KaBVHJoint::countChannels() const
{
    int n = channels.count();
    for (const KaBVHJoint& child : children)
        n += child.countChannels();
    return n;
}

// Looks at this joint's own channels only, unlike countChannels().
bool KaBVHJoint::hasChannel(Channel channel) const
{
    for (Channel c : channels)
        if (c == channel)
            return true;
    return false;
}

// The number of values that each frame must hold: rows do not mark where one joint ends, so
// readMotion splits them by this sum.
int KaBVH::countChannels() const
{
    int n = 0;
    for (const KaBVHJoint& root : roots)
        n += root.countChannels();
    return n;
}

void KaBVH::read(std::istream& in)
{
    KaBVHScanner scanner(in);
    scanner.readBVH(*this);
}

void KaBVH::readFile(const char* path)
{
    if (!KtCheckFileReadable(path, gMessageList))
        return;
    KtCompIFStream in(path);
    if (in.fail() || !in.is_open()) {
        KtPushError("Unable to open file \"%s\".", path);
        return;
    }
    // Compared after the read, so that an error already pending beforehand is not blamed on this
    // file.
    const KtMessage* top = gMessageList.top();
    read(in);
    if (gMessageList.top() != top && gMessageList.errorPending())
        KtPushError("Unable to read file \"%s\".", path);
}

void KaBVH::write(std::ostream& out) const
{
    out << "HIERARCHY\n";
    for (const KaBVHJoint& root : roots) {
        out << "ROOT ";
        WriteJoint(out, root, 0);
        if (!out) {
            KtPushError("Unable to write hierarchy section.");
            return;
        }
    }
    // The frame time gives the motion's rate: as many decimals as it takes
    // to read back the same float.
    out << "MOTION\nFrames: " << frames.count() << "\nFrame Time: " << KaFloatText(frameTime, std::chars_format::fixed)
        << '\n';
    std::string line;
    char text[64];
    for (const KaBVHFrame& frame : frames) {
        line.clear();
        // Tabs stand between values only: 1 and 2.5 give "1.000000", a tab and "2.500000". A frame
        // without values becomes an empty line, the form in which readMotion counts such frames.
        for (int i = 0; i < frame.values.count(); ++i) {
            if (i > 0)
                line += '\t';
            int n = std::snprintf(text, sizeof text, "%.6f", double(frame.values[i]));
            line.append(text, n);
        }
        line += '\n';
        out << line;
    }
    // A failed stream stays failed, so one test after the loop covers all rows.
    if (!out)
        KtPushError("Unable to write motion section.");
}

void KaBVH::writeFile(const char* path) const
{
    if (!KtCheckFileWritable(path, gMessageList))
        return;
    KtCompOFStream out(path);
    if (out.fail() || !out.is_open()) {
        KtPushError("Unable to open file \"%s\".", path);
        return;
    }
    const KtMessage* top = gMessageList.top();
    write(out);
    // The compressor has written the file once the stream is closed; a full
    // disk is a failed write, not a short file presented as good.
    out.close();
    if (out.fail() || (gMessageList.top() != top && gMessageList.errorPending()))
        KtPushError("Unable to write file \"%s\".", path);
}

// False has two meanings: a file that cannot be opened or holds no word pushes an error, while a
// different first word gives false without a message.
bool KaIsBVHFile(const char* path)
{
    if (!KtCheckFileReadable(path, gMessageList))
        return false;
    KtCompIFStream in(path);
    if (in.fail() || !in.is_open()) {
        KtPushError("Unable to open file \"%s\".", path);
        return false;
    }
    std::string word;
    if (!TakeFirstWord(in, word)) {
        KtPushError("Unexpected end of file.");
        return false;
    }
    return word == "HIERARCHY";
}
