/*
 * Reads the sample section of an AMC stream into a KaAMC. KaAMC::readFrom takes the header first,
 * then loops: readSample parses a sample to keep, and skipSample passes over samples to thin the
 * data. Both pull text through one Cursor and share the pending number, because a sample is closed
 * by the number of the next one, which is by then consumed. The first sample with nodes fills the
 * name table, and later samples store their values by position in it. Value lines go to
 * readValues, which picks the positional or the name=value parser. Failures push a message and
 * travel up as a status.
 */
#include "exchange/amc.h"

#include "exchange/asf.h"
#include "exchange/message_scope.h"
#include "toolkit/message_list.h"
#include "toolkit/string_stream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <string_view>
#include <strings.h>
#include <unordered_set>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The sample section, read from the stream a piece at a time: the buffer
// holds the current line and what was read after it, never the whole input.
struct Cursor {
    explicit Cursor(std::istream& stream)
        : in(stream)
    {
    }

    // Reads another piece after dropping what was consumed; false at the end
    // of input.
    bool fill()
    {
        if (ended)
            return false;
        // Dropping the consumed text moves the rest to the front, so an index or pointer into buf
        // taken before a fill is stale after it. Callers must start again from pos, which is now
        // 0.
        buf.erase(0, pos);
        pos = 0;
        const size_t kept = buf.size(), piece = 65536;
        buf.resize(kept + piece);
        in.read(&buf[kept], std::streamsize(piece));
        buf.resize(kept + size_t(in.gcount()));
        // Only a read that yields nothing marks the end; a short piece is still returned as text.
        // The consumed part is gone in both cases.
        ended = buf.size() == kept;
        return !ended;
    }
    // May fill the buffer, so it moves text. It has to return false before peek is called, since
    // peek reads buf[pos] without a check.
    bool atEnd() { return pos >= buf.size() && !fill(); }
    char peek() const { return buf[pos]; }
    void skipBlanks()
    {
        // Goes round again only when the blanks ran up to the end of the buffer, as they may
        // continue in the next piece.
        do {
            while (pos < buf.size() && isBlank(buf[pos]))
                ++pos;
        } while (pos >= buf.size() && fill());
    }
    // Blanks up to, not beyond, the line end.
    void skipLineBlanks()
    {
        do {
            while (pos < buf.size() && buf[pos] != '\n' && isBlank(buf[pos]))
                ++pos;
        } while (pos >= buf.size() && fill());
    }
    // The position of the current line's end, the line being wholly in the
    // buffer (the buffer's end when the input ends first).
    size_t lineEnd()
    {
        size_t from = pos;
        for (;;) {
            // After a fill the search resumes behind the text already seen. With pos 100 and 150
            // characters held, 50 were seen; the fill makes pos 0 and the search goes on at 50, so
            // a long line is not scanned again from its start.
            size_t nl = buf.find('\n', from);
            if (nl != std::string::npos)
                return nl;
            size_t seen = buf.size() - pos;
            if (!fill())
                return buf.size();
            from = pos + seen;
        }
    }
    // The next word as a range of the buffer, valid up to the next read.
    const char* word(size_t& n)
    {
        // lineEnd comes first because it may fill and reset pos. Once it returns, the whole line
        // is held and a word cannot be cut at the border of two pieces.
        const size_t e = lineEnd();
        const size_t s = pos;
        while (pos < e && !isBlank(buf[pos]))
            ++pos;
        n = pos - s;
        return buf.data() + s;
    }
    std::string word()
    {
        size_t n;
        const char* s = word(n);
        return std::string(s, n);
    }
    // The rest of the line without its line end (consumed) and a carriage
    // return before it.
    std::string restOfLine()
    {
        const size_t e = lineEnd();
        size_t stop = e;
        if (stop > pos && buf[stop - 1] == '\r')
            --stop;
        std::string line(buf, pos, stop - pos);
        // Steps over the line end if there is one. On a last line without it, pos stops at the end
        // of the buffer.
        pos = e < buf.size() ? e + 1 : e;
        return line;
    }
    // A node line as a range: lines ending in a backslash go on on the next
    // line, joined into the joined text.
    void valueLine(const char*& begin, const char*& stop, std::string& joined)
    {
        // Trailing blanks, a carriage return included, are cut before the backslash test, so a
        // backslash followed by blanks still continues the line.
        const size_t e = lineEnd();
        size_t last = e;
        while (last > pos && isBlank(buf[last - 1]))
            --last;
        // Without a continuation the range lies in buf and holds until the next read; with one it
        // lies in joined, which the caller must keep alive as long as it uses the range.
        begin = buf.data() + pos;
        stop = buf.data() + last;
        pos = e < buf.size() ? e + 1 : e;
        if (stop == begin || stop[-1] != '\\')
            return;
        // The text has to be copied here, since atEnd may fill and move buf. Only the backslash is
        // removed and nothing is put in its place: "1 2 \" followed by "3" gives "1 2 3", but
        // without the blank it would give "1 23".
        joined.assign(begin, stop - 1);
        while (!atEnd()) {
            std::string next = restOfLine();
            bool more = !next.empty() && next.back() == '\\';
            if (more)
                next.pop_back();
            joined += next;
            if (!more)
                break;
        }
        size_t end = joined.find_last_not_of(" \t\r\n\f\v");
        joined.resize(end == std::string::npos ? 0 : end + 1);
        begin = joined.c_str();
        stop = begin + joined.size();
    }

    std::istream& in;
    std::string buf;
    size_t pos = 0;
    bool ended = false;
};

std::string upper(const std::string& s)
{
    std::string u(s);
    for (char& c : u)
        c = char(std::toupper((unsigned char)c));
    return u;
}

enum class Read { Sample, Ended, Failed };

// Stands for "no number waiting" in pending. KaAMCIsSampleNumber stores the same value for a
// number outside the int range, so an accepted sample number can never be mistaken for the marker.
const int kNoNumber = INT_MIN;

// The sample number at the cursor: false at the end of input; a word that is
// no number pushes an error.
bool readNumber(Cursor& c, int& number, Read& status)
{
    c.skipBlanks();
    if (c.atEnd()) {
        status = Read::Ended;
        return false;
    }
    std::string w = c.word();
    if (!KaAMCIsSampleNumber(w.c_str(), &number) || number == kNoNumber) {
        KtPushError("Unable to read sample number.");
        status = Read::Failed;
        return false;
    }
    return true;
}

// Returns Sample both when the next number closes the sample, which is left in pending, and when
// the input ends after its last line. Ended means there was no further number at all. In either
// way of getting the number, the cursor stands right behind it.
Read readSample(Cursor& c, KaAMC& amc, KaAMCSample& s, bool& adjusted, int& pending)
{
    s.tags.clear();
    Read status = Read::Sample;
    if (pending == kNoNumber && !readNumber(c, s.number, status))
        return status;
    if (pending != kNoNumber)
        s.number = pending;
    pending = kNoNumber;
    if (s.number < 1) {
        KtPushError("Invalid sample number \"%d\". Sample numbers cannot be less than 1.", s.number);
        return Read::Failed;
    }
    const KaAMCHeader& h = amc.header;
    // From this version on, the rest of the number's line holds timecodes, one for each
    // specification in the header and in the same order. In older data whatever follows the number
    // is read as node lines.
    if (h.version >= 2.1f) {
        std::string rest = c.restOfLine();
        size_t hash = rest.find('#');
        if (hash != std::string::npos)
            rest.resize(hash);
        KtISStream words(rest.c_str());
        s.timecodes.clear();
        for (;;) {
            // Blanks are taken before the end test; otherwise trailing ones would start another
            // timecode and fail on an empty word.
            words >> std::ws;
            if (words.eof())
                break;
            if (s.timecodes.size() == h.timecodeSpecs.size()) {
                KtPushError("Too many timecode streams specified for sample %d.", s.number);
                return Read::Failed;
            }
            KaAMCTimecodeValue t;
            t.read(words, h.timecodeSpecs[s.timecodes.size()], adjusted);
            // KaAMCTimecodeValue::read returns nothing, so a failure shows only as a pushed error.
            if (KtErrorPending()) {
                KtPushError("Unable to read timecode for sample %d.", s.number);
                return Read::Failed;
            }
            s.timecodes.push_back(t);
        }
        if (s.timecodes.size() < h.timecodeSpecs.size()) {
            KtPushError("Expecting timecode stream \"%s\" value for sample %d.",
                h.timecodeSpecs[s.timecodes.size()].stream.c_str(), s.number);
            return Read::Failed;
        }
    }
    KaAMCNameTable& table = amc.nameTable;
    // An empty table means no node has been seen yet, and this sample defines the names and their
    // order. Later samples get one group for each table entry at once; a node they leave out keeps
    // a group without values.
    const bool first = table.names.empty();
    s.dofGroups.clear();
    if (first)
        s.dofGroups.reserve(50);
    else
        s.dofGroups.resize(table.names.size());
    // The index is keyed by upper-cased name and emplace keeps the first entry, so "Hips" and
    // "hips" give two names but one index entry. The match by position below is then switched off.
    const bool unique = table.index.size() == table.names.size();
    std::string joined;
    size_t line = 0;
    // line also counts comment and :meta lines. It serves only as a guess at the table position;
    // after such a line the guess is off, and nodes are looked up by name instead.
    for (;; ++line) {
        c.skipBlanks();
        if (c.atEnd())
            break;
        if (c.peek() == '#') {
            ++c.pos;
            c.skipLineBlanks();
            KaAMCParseTags(KtStr(c.restOfLine().c_str()), s.tags, true);
            continue;
        }
        size_t length;
        const char* word = c.word(length);
        // Kept: the value line may read past the buffer the word lies in.
        const std::string name(word, length);
        int pos = -1;
        // Later samples mostly list the nodes in the first one's order.
        if (!first && unique && line < table.names.size() && size_t(table.names[line].length()) == length
            && strncasecmp(table.names[line].c_str(), name.c_str(), length) == 0) {
            pos = int(line);
        } else {
            int next;
            // The word that ends this sample is the number of the next one and is already
            // consumed, so it is handed on in pending. The match by position may skip this test
            // because names enter the table only after failing it.
            if (KaAMCIsSampleNumber(name.c_str(), &next)) {
                if (next == kNoNumber) {
                    KtPushError("Unable to read sample number.");
                    return Read::Failed;
                }
                pending = next;
                break;
            }
            if (strcasecmp(name.c_str(), ":meta") == 0) {
                c.skipLineBlanks();
                KaAMCParseTags(KtStr(c.restOfLine().c_str()), s.tags, false);
                continue;
            }
            if (first) {
                // names and dofGroups grow together here, so that pos is valid in both.
                pos = int(table.names.size());
                table.index.emplace(upper(name), pos);
                table.names.push_back(name.c_str());
                s.dofGroups.emplace_back();
            } else if ((pos = table.find(name.c_str())) < 0) {
                KtPushError("Unexpected root/bone name \"%s\" in sample %d.", name.c_str(), s.number);
                return Read::Failed;
            }
        }
        KaAMCDOFGroup& g = s.dofGroups[size_t(pos)];
        const char* begin;
        const char* stop;
        c.valueLine(begin, stop, joined);
        if (!g.readValues(begin, stop, amc)) {
            KtPushError("Unable to read values for \"%s\", sample %d.", name.c_str(), s.number);
            return Read::Failed;
        }
    }
    return Read::Sample;
}

// Reads over one sample; false at the end of input or after an error.
bool skipSample(Cursor& c, int& pending, Read& status)
{
    int number = pending;
    if (pending == kNoNumber && !readNumber(c, number, status))
        return false;
    // Cleared before reading on, so that it is set again only by the number that closes this
    // sample. The rest of the number's line, timecodes included, is dropped unparsed.
    pending = kNoNumber;
    c.restOfLine();
    for (;;) {
        c.skipBlanks();
        if (c.atEnd()) {
            status = Read::Ended;
            return false;
        }
        if (c.peek() == '#') {
            c.restOfLine();
            continue;
        }
        std::string w = c.word();
        int next;
        if (KaAMCIsSampleNumber(w.c_str(), &next)) {
            if (next == kNoNumber) {
                KtPushError("Unable to read sample number.");
                status = Read::Failed;
                return false;
            }
            pending = next;
            return true;
        }
        const char* begin;
        const char* stop;
        std::string joined;
        // The values are not parsed, but the line has to be taken with its continuations: a
        // continued part may begin with a number, which would pass for the start of the next
        // sample.
        c.valueLine(begin, stop, joined);
    }
}

// A positional value word; false after an error.
bool positionalWord(const std::string& w, KaAMCChannelValue& v)
{
    // A quote inside a word is an error unless a backslash stands before it. A word that begins
    // with a quote does not get here, as readPositional takes it as a string.
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i] == '"' && (i == 0 || w[i - 1] != '\\')) {
            KtPushError("Unexpected '\"' encountered.");
            return false;
        }
    if (w.size() == 7 && KtStr(w.c_str()).compareNoCase("unknown") == 0) {
        v.unknown = true;
        return true;
    }
    char* end = nullptr;
    double d = strtod(w.c_str(), &end);
    // strtod must use up the whole word; "12abc" stops after 12 and is kept as user-defined text.
    // "nan" and "1e999" do parse fully, and are refused below: nan differs from itself, and inf
    // minus inf is nan, not 0.
    if (!w.empty() && end == w.c_str() + w.size()) {
        if (d != d) {
            KtPushError("Invalid floating point value (nan).");
            return false;
        }
        if (d - d != 0.0) {
            KtPushError("Invalid floating point value (inf).");
            return false;
        }
        v.value = d;
        return true;
    }
    v.kind = KaAMCChannelValue::UserDefined;
    v.text = w.c_str();
    return true;
}

bool readPositional(const char* p, const char* end, std::vector<KaAMCChannelValue>& out)
{
    // One allocation of the exact size for the common line of numbers.
    size_t words = 0;
    // Just a capacity: a quoted text with blanks counts as several words, and words after a '#'
    // count too. The vector still grows if needed.
    for (const char* q = p; q < end;) {
        while (q < end && isBlank(*q))
            ++q;
        if (q < end)
            ++words;
        while (q < end && !isBlank(*q))
            ++q;
    }
    out.reserve(words);
    for (;;) {
        while (p < end && isBlank(*p))
            ++p;
        // A '#' starts a comment only at the beginning of a word; "1#2" is a single word.
        if (p >= end || *p == '#')
            return true;
        // The value is appended before it is parsed, so after a failure out ends in a half-made
        // entry. readValues throws the whole vector away then.
        out.emplace_back();
        KaAMCChannelValue& v = out.back();
        if (*p == '"') {
            std::string rest(p, end);
            KtISStream in(rest.c_str());
            KtStr quoted;
            KaAMCReadQuoted(in, quoted);
            if (KtErrorPending())
                return false;
            // quoted still has its quotes and backslashes, so its length is the distance to just
            // behind the closing quote: "a\"b" moves p by 6 although the unquoted text has 3
            // characters.
            p += quoted.length();
            v.kind = KaAMCChannelValue::String;
            v.text = KaAMCUnquote(quoted);
            continue;
        }
        // Plain decimal numbers straight from the text, the common case;
        // every other word (signs, hexadecimal ...) goes the strtod way.
        double d;
        std::from_chars_result r = std::from_chars(p, end, d);
        // The number must be followed by a blank or the end, or "12abc" would split into two
        // values. ec is tested first because d is not set on failure. inf and nan, which
        // from_chars accepts, fail the last test and go to positionalWord, which reports them.
        if (r.ec == std::errc() && (r.ptr == end || isBlank(*r.ptr)) && d - d == 0.0) {
            v.value = d;
            p = r.ptr;
            continue;
        }
        const char* s = p;
        while (p < end && !isBlank(*p))
            ++p;
        if (!positionalWord(std::string(s, p), v))
            return false;
    }
}

// An identifier, optionally followed by '.' or ':' and further identifiers.
bool channelName(KtStr& text, KtStr& name)
{
    KtMessageList& list = gMessageList;
    name = text.takeIdentifier(list);
    if (name.isNull())
        return false;
    // Takes the name off the front of text: "Rot.x=1" gives "Rot.x" and leaves "=1". A separator
    // must be followed directly by another identifier.
    while (text.length() > 0 && (text.c_str()[0] == '.' || text.c_str()[0] == ':')) {
        char sep[2] = {text.c_str()[0], 0};
        name.append(sep);
        text.erase(0, 1);
        if (text.length() == 0 || isBlank(text.c_str()[0])) {
            KtPushError("Invalid channel name \"%s\".", name.c_str());
            return false;
        }
        KtStr more = text.takeIdentifier(list);
        if (more.isNull())
            return false;
        name.append(more.c_str());
    }
    return true;
}

bool readChannelPairs(const std::string& line, std::vector<KaAMCChannelValue>& out)
{
    KtStr text(line.c_str());
    int hash;
    if (text.find('#', &hash)) {
        text = text.left(hash);
        text.trimRight();
    }
    // The names used, as views of the upper-cased line: one per '=' at most.
    const std::string upperLine = upper(line);
    // Taken after the comment is cut. From here on text is shortened only at its front, so length
    // minus what is left is the offset in the line. In "tx=1 ty=2", 9 characters long, 4 are left
    // at "ty", giving offset 5.
    const int length = text.length();
    std::unordered_set<std::string_view> used;
    used.reserve(size_t(std::count(line.begin(), line.end(), '=')));
    for (;;) {
        text.trimLeft();
        if (text.length() == 0)
            return true;
        const size_t at = size_t(length - text.length());
        KtStr name;
        if (!channelName(text, name))
            return false;
        // Names are compared without regard to case, so "TX=1 tx=2" is refused. The views point
        // into upperLine, which must stay unchanged and outlive the set.
        if (!used.insert(std::string_view(upperLine).substr(at, size_t(name.length()))).second) {
            KtPushError("Channel name \"%s\" used more than once.", name.c_str());
            return false;
        }
        if (!text.expectWord("=", gMessageList))
            return false;
        text.trimLeft();
        if (text.length() == 0) {
            KtPushError("No value given for \"%s\".", name.c_str());
            return false;
        }
        KaAMCChannelValue v;
        v.name = name;
        if (text.c_str()[0] == '"') {
            if (!text.takeDoubleQuoted(v.text, gMessageList)) {
                KtPushError("Unable to read value for \"%s\".", name.c_str());
                return false;
            }
            v.kind = KaAMCChannelValue::String;
        } else {
            double d;
            // takeDouble may consume part of a word such as "12abc" before the test fails. The
            // text is put back and taken whole as user-defined, and the messages of the attempt go
            // to a list that is discarded.
            KtStr before = text;
            KtMessageList quiet;
            if (text.takeDouble(d, false, quiet) && (text.length() == 0 || isBlank(text.c_str()[0]))) {
                v.value = d;
            } else {
                text = before;
                KtStr w = text.takeToken(" \t\r\n");
                for (int i = 0; i < w.length(); ++i)
                    if (w.c_str()[i] == '"' && (i == 0 || w.c_str()[i - 1] != '\\')) {
                        KtPushError("Unexpected '\"' encountered.");
                        return false;
                    }
                v.kind = KaAMCChannelValue::UserDefined;
                v.text = w;
            }
        }
        out.push_back(v);
        if (text.isNull())
            return true;
    }
}

} // namespace

// Accepts digits with an optional leading minus: "-5" is a number, while "+5", "5.0" and "-" are
// not. A number that does not fit an int is still accepted as one, but stored as INT_MIN:
// "3000000000" gives that, and the caller has to test for it.
bool KaAMCIsSampleNumber(const char* word, int* value)
{
    const char* p = word;
    if (*p == '-')
        ++p;
    if (!*p)
        return false;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    if (value) {
        // strtol sets errno on overflow but does not clear it, so an old ERANGE would spoil a good
        // number.
        errno = 0;
        long v = strtol(word, nullptr, 10);
        *value = errno == ERANGE || v > INT_MAX || v < INT_MIN ? INT_MIN : int(v);
    }
    return true;
}

bool KaAMCDOFGroup::readValues(const char* begin, const char* end, const KaAMC& amc)
{
    // Parsed into a local vector and swapped in on success, so a bad line leaves the group's
    // earlier values as they were.
    std::vector<KaAMCChannelValue> read;
    bool ok = amc.header.version < 2.1f || amc.header.dataFormat == 0 ? readPositional(begin, end, read)
                                                                      : readChannelPairs(std::string(begin, end), read);
    if (ok)
        values.swap(read);
    return ok;
}

void KaAMC::readFrom(std::istream& in, const KtStr& directory, int limit, float skip)
{
    KaMessageScope scope;
    // Read into a local header, so that an unreadable one leaves the object's present contents
    // alone. Once the samples are being read, a failure or a cancel empties the object through
    // reset instead.
    KaAMCHeader h({1.0f, true, 0}, {1.0f, true, 0}, {1.0f, true, 0});
    if (!KaReadAMCHeader(in, &h, directory, false)) {
        KtPushError("Unable to read AMC header.");
        return;
    }
    header = h;
    nameTable = KaAMCNameTable();
    samples.clear();
    Cursor c(in);
    bool adjusted = false;
    int pending = kNoNumber;
    std::unordered_set<int> numbers;
    int read = 0, consumed = 0;
    bool failed = false;
    for (;;) {
        KaAMCSample s;
        Read status = readSample(c, *this, s, adjusted, pending);
        if (status == Read::Failed) {
            KtPushError("Unable to read sample.");
            failed = true;
            break;
        }
        if (status == Read::Ended)
            break;
        // Only kept samples are entered here; the numbers of skipped ones are not compared.
        if (!numbers.insert(s.number).second) {
            KtPushError("Sample %d specified more than once.", s.number);
            failed = true;
            break;
        }
        samples.push_back(std::move(s));
        ++read;
        ++consumed;
        // With no number waiting and no input left, the sample just stored was the last.
        if (pending == kNoNumber && c.atEnd())
            break;
        // The limit counts kept samples, not skipped ones, and 0 means no limit.
        if (limit != 0 && read >= limit)
            break;
        if (read % 20 == 0 && KtCheckCancel()) {
            failed = true;
            break;
        }
        bool ended = false;
        // Skips until the kept share is down to 1 - skip. With skip 0.75, after the first sample 1
        // > 0.25, then 1 > 0.5 and 1 > 0.75 each skip one; at consumed 4, 1 > 1 is false and the
        // next is kept, so one in four stays. With skip 0 nothing is skipped, and with skip 1 only
        // the first is kept.
        while (float(read) > (1.0f - skip) * float(consumed)) {
            Read skipStatus = Read::Sample;
            if (!skipSample(c, pending, skipStatus)) {
                // Running out of input while skipping is a normal end, and the samples kept so far
                // stay.
                if (skipStatus == Read::Failed) {
                    KtPushError("Unable to skip sample.");
                    failed = true;
                }
                ended = true;
                break;
            }
            ++consumed;
        }
        if (ended)
            break;
    }
    if (failed) {
        reset();
        return;
    }
    samples.shrink_to_fit();
    // Up to here the groups are known only by their position in the name table.
    for (KaAMCSample& s : samples)
        s.bindNames(nameTable);
    // The flag is only ever set, never cleared, over all samples, so there is one warning however
    // many timecodes were changed.
    if (adjusted)
        KtPushWarning("Timecode sample values were adjusted to conform to their specification's frame rates.");
    // Channel names occur only in this format. A skeleton embedded in the header is preferred to
    // the one from the ASF file.
    if (header.dataFormat == 1) {
        if (header.referenceSkeleton)
            checkChannels(*header.referenceSkeleton, false);
        else if (header.asfFileSkeleton)
            checkChannels(*header.asfFileSkeleton, true);
    }
    std::set<KtStr> changed;
    if (fixDropFrameFlags(changed)) {
        KtPushWarning("Incorrect drop frame indicator in timecode value.");
        KtStr text("Improper timecode values were modified for the following timecode specs:");
        for (const KtStr& n : changed)
            text = text + " " + n;
        KtPushWarning(text);
    }
}
