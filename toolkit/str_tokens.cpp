// The token operations of KtStr: each takes one typed item off the front of
// the string, or pushes an error and leaves the string as it was after its
// leading white space.

#include "toolkit/str.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "toolkit/color.h"
#include "toolkit/linked_list.h"
#include "toolkit/message_list.h"
#include "toolkit/point.h"
#include "toolkit/tagged_text.h"
#include "toolkit/timecode.h"

namespace {

// Plain ASCII ranges keep the test independent of the locale, so an accented letter never starts
// or continues a name.
bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// A null string is left untouched. The false argument lets the trimming run on past line ends, so
// a value may stand on a later line than the one before it.
void skipSpace(KtStr& s)
{
    if (!s.isNull())
        s.trimLeft(false);
}

// Each scanner reads a number at the front of text and returns how many
// characters it took (0 when none) and whether the value overflowed.
int scanLong(const char* text, long& value, bool& overflow)
{
    char* stop = nullptr;
    // strtol sets errno on failure but does not clear it on success, so a leftover ERANGE would
    // otherwise read as overflow here.
    errno = 0;
    // Base 10 is fixed: "010" gives 10, and "0x1F" gives 0 with "x1F" left over.
    value = std::strtol(text, &stop, 10);
    overflow = errno == ERANGE;
    return int(stop - text);
}

int scanUnsigned(const char* text, unsigned long& value, bool& overflow)
{
    char* stop = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the base: "0x1F" gives 31 and "010" gives 8, unlike scanLong.
    value = std::strtoul(text, &stop, 0);
    overflow = errno == ERANGE;
    return int(stop - text);
}

int scanDouble(const char* text, double& value)
{
    char* stop = nullptr;
    // No overflow flag is needed, because strtod returns an infinity when the value is too large
    // and the callers refuse whatever is not finite. That also turns away the words "inf" and
    // "nan".
    value = std::strtod(text, &stop);
    return int(stop - text);
}

} // namespace

bool KtStr::takeInt(int& out, KtMessageList& list)
{
    skipSpace(*this);
    long value;
    bool overflow;
    int n = scanLong(c_str(), value, overflow);
    // Where long has 64 bits, 3000000000 is read without overflow but still does not fit an int,
    // hence the range test beside the flag.
    if (n == 0 || overflow || value < INT_MIN || value > INT_MAX) {
        KtPushError(list, "Invalid integer value.");
        return false;
    }
    out = int(value);
    // Only the characters of the number go, so "12abc" yields 12 and leaves "abc" for the next
    // call.
    erase(0, n);
    return true;
}

bool KtStr::takeInt(int& out) { return takeInt(out, gMessageList); }

bool KtStr::takeLong(long& out, KtMessageList& list)
{
    skipSpace(*this);
    long value;
    bool overflow;
    int n = scanLong(c_str(), value, overflow);
    if (n == 0 || overflow) {
        // Unlike takeInt, which leaves out alone on failure, this sets it to zero.
        out = 0;
        KtPushError(list, "Invalid integer value.");
        return false;
    }
    out = value;
    erase(0, n);
    return true;
}

bool KtStr::takeLong(long& out) { return takeLong(out, gMessageList); }

bool KtStr::takeUnsigned(unsigned long& out)
{
    skipSpace(*this);
    unsigned long value;
    bool overflow;
    int n = scanUnsigned(c_str(), value, overflow);
    if (n == 0 || overflow) {
        KtPushError("Invalid integer value.");
        return false;
    }
    out = value;
    erase(0, n);
    return true;
}

bool KtStr::takeUnsigned(unsigned int& out)
{
    skipSpace(*this);
    unsigned long value;
    bool overflow;
    int n = scanUnsigned(c_str(), value, overflow);
    // The extra bound matters where unsigned long is wider than unsigned int: 4294967296 is then
    // read in full but refused.
    if (n == 0 || overflow || value > UINT_MAX) {
        KtPushError("Invalid integer value.");
        return false;
    }
    out = unsigned(value);
    erase(0, n);
    return true;
}

bool KtStr::takeDouble(double& out, bool report, KtMessageList& list)
{
    skipSpace(*this);
    // An empty string gets its own message and leaves out untouched. With report false both
    // failures are silent, so a caller can probe for a number.
    if (length() == 0) {
        if (report)
            KtPushError(list, "No value given.");
        return false;
    }
    double value;
    int n = scanDouble(c_str(), value);
    // This is stored before the check, so after a failed parse out holds 0, an infinity or a NaN
    // rather than its former value.
    out = value;
    if (n == 0 || !std::isfinite(value)) {
        if (report)
            KtPushError(list, "Invalid floating point value.");
        return false;
    }
    erase(0, n);
    return true;
}

bool KtStr::takeDouble(double& out, bool report) { return takeDouble(out, report, gMessageList); }

bool KtStr::takeFloat(float& out, KtMessageList& list)
{
    skipSpace(*this);
    if (length() == 0) {
        KtPushError(list, "No value given.");
        return false;
    }
    double value;
    int n = scanDouble(c_str(), value);
    // A finite double beyond the float range has no float value.
    if (n == 0 || !std::isfinite(value) || std::fabs(value) > FLT_MAX) {
        KtPushError(list, "Invalid floating point value.");
        return false;
    }
    out = float(value);
    erase(0, n);
    return true;
}

bool KtStr::takeFloat(float& out) { return takeFloat(out, gMessageList); }

// The components are erased one by one, so on "1 2 q" the first two are gone when Z fails and "q"
// remains. A failure pushes two messages, the one from takeFloat and the component's name; out
// changes only when all three were read.
bool KtStr::takeVector(KtPoint& out)
{
    float x, y, z;
    if (!takeFloat(x)) {
        KtPushError("Invalid X component");
        return false;
    }
    if (!takeFloat(y)) {
        KtPushError("Invalid Y component");
        return false;
    }
    if (!takeFloat(z)) {
        KtPushError("Invalid Z component");
        return false;
    }
    out = KtPoint(x, y, z);
    return true;
}

// Points are added to whatever the list already holds, and those read before a failure stay in it.
// An empty string is a success that adds nothing.
bool KtStr::takeVectors(KtList<KtPoint>& out)
{
    skipSpace(*this);
    while (length() > 0) {
        KtPoint p;
        if (!takeVector(p))
            return false;
        out.append(p);
        // Without this, white space after the last point would keep the loop going and fail for
        // want of a value.
        trimLeft(false);
    }
    return true;
}

bool KtStr::takeBool(int& out)
{
    skipSpace(*this);
    const char* t = c_str();
    int n = 0;
    // The cast is required, since isalnum is undefined for negative char values. The whole run of
    // letters and digits is then tested as one word, so no mere prefix of it is accepted.
    while (std::isalnum(static_cast<unsigned char>(t[n])))
        ++n;
    bool value;
    if (!KtStr(t, n).toBool(value)) {
        KtPushError("Invalid boolean value.");
        return false;
    }
    out = value ? 1 : 0;
    erase(0, n);
    return true;
}

bool KtStr::takeColor(int& packed)
{
    skipSpace(*this);
    int value, start, end;
    if (!KtParseColorText(&value, &start, &end, c_str())) {
        KtPushError("Invalid color value.");
        return false;
    }
    packed = value;
    // The end offset counts from the front of the string, so anything ahead of the start offset is
    // erased with the color.
    erase(0, end);
    return true;
}

KtStr KtStr::takeIdentifier(KtMessageList& list)
{
    skipSpace(*this);
    if (length() == 0) {
        KtPushError(list, "Expecting identifier.");
        return KtStr();
    }
    int n = identifierLength();
    if (n == 0) {
        KtPushError(list, "Invalid identifier.");
        return KtStr();
    }
    KtStr identifier(c_str(), n);
    erase(0, n);
    return identifier;
}

// Measures without taking anything: "ab_1-x" gives 4 and "1a" gives 0. The terminating zero is no
// identifier character, so the loop needs no length check.
int KtStr::identifierLength() const
{
    const char* t = c_str();
    if (!isIdentStart(t[0]))
        return 0;
    int n = 1;
    while (isIdentChar(t[n]))
        ++n;
    return n;
}

bool KtStr::takeFrameRate(KtFrameRate& rate)
{
    skipSpace(*this);
    KtStr word = firstToken(" \t\n\r");
    if (word.isNull()) {
        KtPushError("Unsupported timecode rate.");
        return false;
    }
    KtFrameRate found = KtFrameRateFromName(word);
    // The caller's rate is overwritten even when the name is unknown; only a missing word leaves
    // it as it was. The word itself is erased on success alone.
    rate = found;
    if (found == KtFrameRateUnsupported) {
        KtPushError("Unsupported timecode rate.");
        return false;
    }
    erase(0, word.length());
    return true;
}

bool KtStr::expectWord(const char* word, KtMessageList& list)
{
    skipSpace(*this);
    int n = int(std::strlen(word));
    // Just the prefix is compared, with no check for a word boundary: expecting "in" accepts
    // "input" and leaves "put".
    if (isNull() || comparePrefix(word) != 0) {
        KtPushError(list, "'%s' expected.", word);
        return false;
    }
    erase(0, n);
    return true;
}

bool KtStr::expectToken(const char* delimiters, KtStr& token, KtMessageList& list)
{
    KtStr taken = takeToken(delimiters);
    if (taken.isNull()) {
        token = "";
        KtPushError(list, "Expecting token.");
        return false;
    }
    token = taken;
    return true;
}

bool KtStr::takeQuoted(char quote, KtStr& out, KtMessageList& list)
{
    const char quoteText[2] = {quote, '\0'};
    if (!expectWord(quoteText, gMessageList))
        return false;
    // Fetched after the opening quote has been erased, so the index starts at the first quoted
    // character, and blanks there belong to the text.
    const char* t = c_str();
    int len = length();
    int i = 0;
    // A backslash takes the next character with it, so an escaped quote does not end the text. A
    // backslash at the very end moves i to len + 1, which is why the test below is >= and not ==.
    while (i < len && t[i] != quote)
        i += t[i] == '\\' ? 2 : 1;
    if (i >= len) {
        KtPushError(list, "No closing '%c' found.", quote);
        return false;
    }
    // Undo the quoting of KtTagWriter::writeQuoted: first the escaped
    // quotes, then the doubled backslashes.
    KtStr text(t, i);
    const char escapedQuote[3] = {'\\', quote, '\0'};
    // For example, the body a\\\"b becomes a\\"b here and a\"b after the next replacement.
    text.replaceAll(escapedQuote, quoteText);
    text.replaceAll("\\\\", "\\");
    out = text;
    erase(0, i);
    // The closing quote is now at the front and is removed by this call.
    return expectWord(quoteText, gMessageList);
}

bool KtStr::takeDoubleQuoted(KtStr& out, KtMessageList& list) { return takeQuoted('"', out, list); }

bool KtStr::takeSingleQuoted(KtStr& out) { return takeQuoted('\'', out, gMessageList); }

// The character itself stays in the string: with '=' on "a=b", out is "a" and "=b" remains.
// Leading white space is not skipped and ends up in out.
bool KtStr::takeUpTo(char c, KtStr& out)
{
    int i;
    if (!find(c, &i)) {
        KtPushError("'%c' expected.", c);
        return false;
    }
    out = KtStr(c_str(), i);
    erase(0, i);
    return true;
}

void KtStr::skipComments(bool skipCommentLines, bool stopAtLineEnd)
{
    if (isNull())
        return;
    trimLeft(stopAtLineEnd);
    // Trimming after each removed line brings an indented '#' to the front for the next test. At
    // the end of the string the terminating zero stops the loop.
    while (skipCommentLines && c_str()[0] == '#') {
        removeFirstLine();
        trimLeft(stopAtLineEnd);
    }
}

void KtStr::skipComments(bool skipCommentLines) { skipComments(skipCommentLines, false); }

void KtStr::removeFirstLine()
{
    if (isNull())
        return;
    int i;
    // The newline goes with its line: "# a\nb" has it at 3, so four characters are erased. A last
    // line without a newline empties the string.
    erase(0, find('\n', &i) ? i + 1 : length());
}

// A leading '-' alone does not decide it: "-v" is an option word, while "-5" converts to a number
// and so is a value.
bool KtStr::isOptionWord() const
{
    float value;
    return !isNull() && c_str()[0] == '-' && !toFloat(value);
}

KtStr& KtStr::insert(int pos, const KtChunkBuffer& chunks)
{
    int n = int(chunks.size());
    // Positions outside the string are moved to the nearer end, so a negative one inserts in front
    // and one too large appends.
    if (pos < 0)
        pos = 0;
    if (pos > length())
        pos = length();
    // Make room (zero-filled), then copy the chunks into the gap at once.
    insert(pos, "", n);
    if (n > 0)
        chunks.copyTo(text() + pos);
    return *this;
}
