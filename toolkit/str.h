#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

class KtAbstractEnv;

// The shared text behind one or more KtStr values. Storage always holds at
// least the size rounded up to a multiple of 4; it grows geometrically, so
// that text built piece by piece is copied a bounded number of times, and
// gives memory back when the text shrinks to a quarter of it.
class KtStrBuf {
public:
    KtStrBuf(const char* text, int n);
    explicit KtStrBuf(const char* text);
    KtStrBuf(const KtStrBuf& other);
    KtStrBuf& operator=(const KtStrBuf&) = delete;
    ~KtStrBuf();

    // n characters of text, stopping at a zero byte of the source and
    // zero-filling the rest; the length is n whatever the text holds.
    void set(const char* text, int n);
    void setSize(int64_t newSize);
    void setLength(int64_t n);
    void growLength(int64_t n);
    void growSize(int64_t n);
    void freeText();

    char* data() { return mData; }
    const char* data() const { return mData; }
    int64_t size() const { return mSize; }
    int64_t length() const { return mSize - 1; }
    // Bytes of storage held.
    int64_t capacity() const { return mCapacity; }
    int refCount() const { return mRefs; }
    void addRef() { ++mRefs; }
    // Returns the count left.
    int removeRef() { return --mRefs; }

private:
    char* mData = nullptr;
    int64_t mSize = 0;
    int64_t mCapacity = 0;
    int32_t mRefs = 0;
};

// Declared by the token operations below.
class KtChunkBuffer;
class KtMessageList;
struct KtPoint;
template <class T> class KtList;
enum KtFrameRate : int;

// The string value of the system: a shared, reference-counted buffer and the
// offset of the first character in it. Copies share the buffer; changing
// operations take a private copy first when it is shared. A string without a
// buffer is the null string, which differs from "": readers return null for
// "nothing there" and "" for an empty value.
//
// On the null string length() is 0 and c_str() is "", orderings and
// searches see an empty text, conversions fail, and changing operations
// treat it as "" (so appending to a null string gives a set string).
class KtStr {
public:
    // The longest text a string holds, so that every int index and
    // byteSize() reach all of it. Readers refuse longer input with an error;
    // growing a string past it ends the process as a failed allocation does.
    static constexpr int kMaxLength = 2147483646;
    // n as a string length, after the check above.
    static int lengthFor(size_t n);

    KtStr() = default;
    KtStr(const char* text);
    KtStr(const char* text, int n);
    KtStr(const KtStr& other);
    KtStr(KtStr&& other) noexcept;
    KtStr& operator=(const KtStr& other);
    KtStr& operator=(KtStr&& other) noexcept;
    KtStr& operator=(const char* text);
    ~KtStr();

    KtStr& assign(const char* text, int n);
    KtStr& assign(const char* text);
    void release();

    // Access.
    bool isNull() const { return mBuf == nullptr; }
    int length() const;
    const char* c_str() const;
    bool isValidIndex(int i) const { return i >= 0 && i < length(); }
    int byteSize() const { return length() + 1; }
    const KtStrBuf* buffer() const { return mBuf; }
    // A copy of the text in a new char array; release it with delete[].
    char* dup() const;

    // Comparison.
    int compare(const char* s) const;
    int compare(const char* s, int n) const;
    int comparePrefix(const char* s) const;
    int compareNoCase(const char* s, int n) const;
    int compareNoCase(const char* s) const;
    int comparePrefixNoCase(const char* s) const;
    int collate(const char* s) const;

    // Conversion: true when the whole text, and at least one character, was
    // consumed. The out-value is written on every call except by toBool.
    bool toLong(long& v) const;
    bool toInt(int& v) const;
    bool toHex(int& v) const;
    bool toDouble(double& v, bool allowNonFinite = false) const;
    bool toFloat(float& v, bool allowNonFinite = false) const;
    bool toBool(bool& v) const;

    // Searching; an index is written only when the pointer is set and the
    // search succeeds.
    bool find(char c, int* index = nullptr) const;
    bool find(const char* s, int* index = nullptr) const;
    bool findLast(char c, int* index = nullptr) const;
    bool findNth(char c, int n, int* index = nullptr) const;
    int lastIndexOf(char c) const;
    int count(char c) const;
    void findSpan(const char* delimiters, const char** start, const char** end) const;
    bool endsWith(const KtStr& o) const;

    // Substrings; the operand is unchanged.
    KtStr right(int n) const;
    KtStr from(int pos) const;
    KtStr left(int n) const;
    KtStr chop(int n) const;
    KtStr mid(int pos, int n) const;
    KtStr substring(int pos, int n) const;
    KtStr erased(int pos, int n) const;
    KtStr firstToken(const char* delimiters) const;

    // Modification in place.
    KtStr& makeUnique();
    KtStr& setAt(int i, char c);
    KtStr& resize(int n);
    KtStr& padRight(int n, char fill = ' ');
    KtStr& padLeft(int n, char fill = ' ');
    KtStr& insert(int pos, char c);
    KtStr& insert(int pos, const char* text);
    KtStr& insert(int pos, const char* text, int n);
    KtStr& append(const char* text);
    KtStr& erase(int pos, int n);
    KtStr& erase(int pos);
    KtStr& replace(int pos, int n, const char* text);
    KtStr& replace(const char* pattern, const char* text);
    KtStr& replaceAll(const char* pattern, const char* text);
    KtStr& remove(const char* pattern);
    KtStr& trimLeft(bool stopAtLineEnd = false);
    KtStr& trimRight();
    KtStr& removeWhiteSpace();
    KtStr& toLower();
    KtStr& toUpper();
    // Output longer than 1023 characters is cut.
    KtStr& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    KtStr& appendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    KtStr& formatV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    KtStr& appendPadded(const char* text, int width);

    // Tokens and lines: take the front item off this string.
    KtStr takeToken(const char* delimiters);
    KtStr takeLine();

    // Path and name utilities, defined in toolkit/string_utils.cpp.
    // Expands every $NAME reference in place; unset names stay as written.
    // With stripSlash the trailing '/' of each value is removed.
    KtStr& expandEnv(bool stripSlash, KtAbstractEnv& env);
    KtStr& expandEnv(KtAbstractEnv& env);
    KtStr& expandEnv();
    KtStr& expandEnvRaw(KtAbstractEnv& env);
    KtStr& expandEnvRaw();
    // Replaces a leading value of the variable by '$' + its name.
    bool unexpandEnv(const KtStr& variable, KtAbstractEnv& env);
    bool unexpandEnv(const KtStr& variable);
    KtStr& removeCommonIndent();
    bool findFirstDigit(int* index) const;
    // strtol from the first character; false only when it overflows a long.
    bool parseLeadingInt(int* value, int* used) const;
    int countTrailingSlashes() const;
    // This string becomes the name without its trailing digits, number the
    // value of those digits (1 when there are none).
    KtStr& splitTrailingNumber(int& number, const KtStr& name);
    KtStr& escapeRegex();

    // Stream input. A word or line longer than maxLength is refused: the
    // string becomes null, an error is pushed and the stream goes bad.
    std::istream& readWord(std::istream& is, int maxLength = kMaxLength);
    std::istream& readLine(std::istream& is, int maxLength = kMaxLength);
    std::istream& read(std::istream& is, int n, char delimiter);

    // Token operations (toolkit/str_tokens.cpp): each removes leading white
    // space, takes one typed item off the front and returns true, or pushes
    // an error (onto the given list, else gMessageList) and returns false,
    // leaving the text as it was after the white space. Numbers out of the
    // range of their type fail.
    bool takeInt(int& out, KtMessageList& list);
    bool takeInt(int& out);
    bool takeLong(long& out, KtMessageList& list);
    bool takeLong(long& out);
    bool takeUnsigned(unsigned long& out);
    bool takeUnsigned(unsigned int& out);
    bool takeDouble(double& out, bool report, KtMessageList& list);
    bool takeDouble(double& out, bool report);
    bool takeFloat(float& out, KtMessageList& list);
    bool takeFloat(float& out);
    // x, y and z; the components read before a failing one stay removed.
    bool takeVector(KtPoint& out);
    // Points up to the end of the string; those before a failure stay.
    bool takeVectors(KtList<KtPoint>& out);
    bool takeBool(int& out);
    bool takeColor(int& packed);
    KtStr takeIdentifier(KtMessageList& list);
    int identifierLength() const;
    bool takeFrameRate(KtFrameRate& rate);
    bool expectWord(const char* word, KtMessageList& list);
    bool expectToken(const char* delimiters, KtStr& token, KtMessageList& list);
    bool takeQuoted(char quote, KtStr& out, KtMessageList& list);
    bool takeDoubleQuoted(KtStr& out, KtMessageList& list);
    bool takeSingleQuoted(KtStr& out);
    bool takeUpTo(char c, KtStr& out);
    void skipComments(bool skipCommentLines, bool stopAtLineEnd);
    void skipComments(bool skipCommentLines);
    void removeFirstLine();
    bool isOptionWord() const;
    KtStr& insert(int pos, const KtChunkBuffer& text);

private:
    void share(const KtStr& other);
    char* text() { return mBuf->data() + mOffset; }
    // Makes the string set and private, so that it can be written.
    void prepareWrite();
    void insertChars(int pos, const char* text, int n);

    KtStrBuf* mBuf = nullptr;
    int64_t mOffset = 0;
};

bool operator==(const KtStr& a, const KtStr& b);
bool operator==(const KtStr& a, const char* b);
bool operator==(const char* a, const KtStr& b);
bool operator!=(const KtStr& a, const KtStr& b);
bool operator!=(const KtStr& a, const char* b);
bool operator!=(const char* a, const KtStr& b);
bool operator<(const KtStr& a, const KtStr& b);
bool operator<(const KtStr& a, const char* b);
bool operator<(const char* a, const KtStr& b);
bool operator>(const KtStr& a, const KtStr& b);
bool operator>(const KtStr& a, const char* b);
bool operator>(const char* a, const KtStr& b);
bool operator<=(const KtStr& a, const KtStr& b);
bool operator<=(const KtStr& a, const char* b);
bool operator<=(const char* a, const KtStr& b);
bool operator>=(const KtStr& a, const KtStr& b);
bool operator>=(const KtStr& a, const char* b);
bool operator>=(const char* a, const KtStr& b);

KtStr operator+(const KtStr& a, const KtStr& b);
KtStr operator+(const KtStr& a, const char* b);
KtStr operator+(const char* a, const KtStr& b);

std::ostream& operator<<(std::ostream& os, const KtStr& s);
std::istream& operator>>(std::istream& is, KtStr& s);
