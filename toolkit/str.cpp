/*
 * Implements a reference-counted text value and the buffer behind it. A KtStr holds a buffer
 * pointer and an offset, and its text runs from there to the buffer's end, so a suffix needs just
 * a new offset while cutting the end needs a private buffer. makeUnique() and prepareWrite()
 * provide that buffer before characters are changed. Resizing can move the storage, so text() has
 * to be called again afterwards. Token and line takers consume the front through erase(), and the
 * stream readers fill the string through assign() and insert().
 */
#include "toolkit/str.h"

#include "toolkit/array.h"
#include "toolkit/locale_setup.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <vector>

namespace {

// One more than KtStr::kMaxLength, so it can't be mistaken for the index of a character.
const int kNotFound = 2147483647;

// Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8.
int64_t roundedStorage(int64_t size) { return (size + 3) & ~int64_t(3); }

// Text storage comes from the array allocator, whose failure report ends
// the process.
char* reallocText(char* old, int64_t bytes) { return static_cast<char*>(KtArrayRealloc(old, bytes, 1)); }

const char* orEmpty(const char* s) { return s ? s : ""; }

// Lower and upper case letters lie 32 apart in ASCII: 'a' is 97 and 'A' is 65. The cast is needed
// because islower() is undefined for negative values other than EOF.
char foldUpper(char c) { return std::islower(static_cast<unsigned char>(c)) ? char(c - 32) : c; }

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

// ---------------------------------------------------------------- KtStrBuf

KtStrBuf::KtStrBuf(const char* text, int n) { set(text, n); }

KtStrBuf::KtStrBuf(const char* text) { set(text, KtStr::lengthFor(std::strlen(orEmpty(text)))); }

// The copy starts with a reference count of 0, whatever the other buffer's count is; whoever takes
// it must call addRef().
KtStrBuf::KtStrBuf(const KtStrBuf& other) { set(other.mData, int(other.length())); }

KtStrBuf::~KtStrBuf() { freeText(); }

void KtStrBuf::set(const char* text, int n)
{
    if (n < 0)
        n = 0;
    // The extra byte is for the terminator. For n = 5 and the text "abc", storage is 8, 3 bytes
    // are copied, the 3 bytes after them are zeroed and mSize becomes 6.
    int64_t storage = roundedStorage(int64_t(KtStr::lengthFor(size_t(n))) + 1);
    char* data = reallocText(nullptr, storage);
    size_t copied = text ? strnlen(text, size_t(n)) : 0;
    std::memcpy(data, text ? text : "", copied);
    std::memset(data + copied, 0, size_t(n) - copied + 1);
    // The old storage is freed after the copy, so the source may lie inside it.
    std::free(mData);
    mData = data;
    mSize = int64_t(n) + 1;
    mCapacity = storage;
}

// Sizes count the terminator, lengths don't. A size of 0 or less drops the storage altogether. No
// terminator is written here unless the storage is reallocated, so callers place their own.
void KtStrBuf::setSize(int64_t newSize)
{
    if (newSize <= 0) {
        freeText();
        return;
    }
    if (newSize - 1 > KtStr::kMaxLength)
        KtArrayAllocationFailure(newSize, 1);
    int64_t need = roundedStorage(newSize);
    // Growing doubles the storage, so that a text built in pieces is copied
    // a bounded number of times; a text that shrank to a quarter gives the
    // rest back.
    if (need > mCapacity || need < mCapacity / 4) {
        // With a capacity of 8, a new size of 10 needs 12 but gets 16. With a capacity of 64, a
        // new size of 12 needs 12, which is below 16, and the storage shrinks to exactly 12.
        int64_t storage = need;
        if (need > mCapacity && mCapacity > 0) {
            // Doubling stops at the storage for the longest permitted text.
            int64_t most = roundedStorage(int64_t(KtStr::kMaxLength) + 1);
            storage = std::min(std::max(need, 2 * mCapacity), most);
        }
        int64_t kept = mSize < newSize ? mSize : newSize;
        mData = reallocText(mData, storage);
        // Ends the part that survived: the old terminator's place when growing, the last byte of
        // the new size when shrinking. With no earlier text that is byte 0.
        mData[kept > 0 ? kept - 1 : 0] = '\0';
        mCapacity = storage;
    }
    mSize = newSize;
}

// n must be 0 or more, since a size of 0 frees the storage that the terminator is written to.
void KtStrBuf::setLength(int64_t n)
{
    setSize(n + 1);
    mData[n] = '\0';
}

// Counts from the length of the whole buffer, including characters before a string's offset. A
// string can still use it with a difference, because its text ends where the buffer ends.
void KtStrBuf::growLength(int64_t n) { setLength(mSize - 1 + n); }

// Leaves the new end unterminated. padLeft(), insertChars() and replace() move the old terminator
// there together with the tail.
void KtStrBuf::growSize(int64_t n) { setSize(mSize + n); }

void KtStrBuf::freeText()
{
    std::free(mData);
    mData = nullptr;
    mSize = 0;
    mCapacity = 0;
}

int KtStr::lengthFor(size_t n)
{
    // The reported size includes the terminator; the inner test keeps that addition within long
    // long.
    if (n > size_t(kMaxLength))
        KtArrayAllocationFailure(static_cast<long long>(n < size_t(LLONG_MAX) ? n + 1 : n), 1);
    return int(n);
}

// ------------------------------------------------------- construction

KtStr::KtStr(const char* text)
{
    // A null pointer leaves the string null, whereas "" gives it a buffer of length 0.
    if (text)
        assign(text, lengthFor(std::strlen(text)));
}

KtStr::KtStr(const char* text, int n)
{
    if (text)
        assign(text, n);
}

KtStr::KtStr(const KtStr& other) { share(other); }

KtStr& KtStr::operator=(const KtStr& other)
{
    // Without this test, self-assignment could delete the buffer in release() before share() reads
    // it. Two different strings on one buffer are no problem, as the other one still holds its
    // reference.
    if (this != &other) {
        release();
        share(other);
    }
    return *this;
}

KtStr::KtStr(KtStr&& other) noexcept
    : mBuf(other.mBuf)
    , mOffset(other.mOffset)
{
    // The reference moves along with the pointer, so the count stays as it is and the source
    // becomes the null string.
    other.mBuf = nullptr;
    other.mOffset = 0;
}

KtStr& KtStr::operator=(KtStr&& other) noexcept
{
    if (this != &other) {
        release();
        mBuf = other.mBuf;
        mOffset = other.mOffset;
        other.mBuf = nullptr;
        other.mOffset = 0;
    }
    return *this;
}

KtStr& KtStr::operator=(const char* text) { return assign(text); }

KtStr::~KtStr() { release(); }

// Overwrites the members without releasing them, so the string must hold no buffer when this is
// called.
void KtStr::share(const KtStr& other)
{
    mBuf = other.mBuf;
    mOffset = other.mOffset;
    if (mBuf)
        mBuf->addRef();
}

// Gives up this string's reference, deletes the buffer if it was the last one, and leaves the null
// string.
void KtStr::release()
{
    if (mBuf && mBuf->removeRef() == 0)
        delete mBuf;
    mBuf = nullptr;
    mOffset = 0;
}

KtStr& KtStr::assign(const char* text, int n)
{
    if (!text) {
        release();
        return *this;
    }
    if (mBuf) {
        // std::less_equal gives a defined order even for pointers into unrelated storage, which a
        // plain <= doesn't promise.
        std::less_equal<const char*> le;
        const char* data = mBuf->data();
        // A source that is the tail of our own buffer needs no copy. In "hello" (size 6), text at
        // data + 2 with n = 3 matches 6 - 1 - 2, so the offset becomes 2.
        if (le(data, text) && le(text, data + mBuf->size()) && int64_t(n) == mBuf->size() - 1 - (text - data)) {
            mOffset = text - data;
            return *this;
        }
    }
    // Built before release(), because the source may be a part of the buffer that release()
    // deletes.
    KtStrBuf* fresh = new KtStrBuf(text, n);
    fresh->addRef();
    release();
    mBuf = fresh;
    mOffset = 0;
    return *this;
}

KtStr& KtStr::assign(const char* text)
{
    if (!text) {
        release();
        return *this;
    }
    return assign(text, lengthFor(std::strlen(text)));
}

// ---------------------------------------------------------------- access

int KtStr::length() const { return mBuf ? int(mBuf->size() - 1 - mOffset) : 0; }

const char* KtStr::c_str() const { return mBuf ? mBuf->data() + mOffset : ""; }

char* KtStr::dup() const
{
    // For the null string this yields a one-byte array holding just the terminator.
    size_t n = size_t(length());
    char* copy = new char[n + 1];
    std::memcpy(copy, c_str(), n + 1);
    return copy;
}

// ------------------------------------------------------------ comparison

bool operator==(const KtStr& a, const KtStr& b)
{
    // Null equals only null, so it differs from "". Two set strings are compared up to their first
    // zero byte.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return std::strcmp(a.c_str(), b.c_str()) == 0;
}

bool operator==(const KtStr& a, const char* b)
{
    if (a.isNull() || !b)
        return a.isNull() && !b;
    return std::strcmp(a.c_str(), b) == 0;
}

bool operator==(const char* a, const KtStr& b) { return b == a; }
bool operator!=(const KtStr& a, const KtStr& b) { return !(a == b); }
bool operator!=(const KtStr& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const KtStr& b) { return !(b == a); }

// Orderings read null as "". A null string is therefore both <= and >= "" although == says they
// differ.
bool operator<(const KtStr& a, const KtStr& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; }
bool operator<(const KtStr& a, const char* b) { return std::strcmp(a.c_str(), orEmpty(b)) < 0; }
bool operator<(const char* a, const KtStr& b) { return std::strcmp(orEmpty(a), b.c_str()) < 0; }
bool operator>(const KtStr& a, const KtStr& b) { return std::strcmp(a.c_str(), b.c_str()) > 0; }
bool operator>(const KtStr& a, const char* b) { return std::strcmp(a.c_str(), orEmpty(b)) > 0; }
bool operator>(const char* a, const KtStr& b) { return std::strcmp(orEmpty(a), b.c_str()) > 0; }
bool operator<=(const KtStr& a, const KtStr& b) { return !(a > b); }
bool operator<=(const KtStr& a, const char* b) { return !(a > b); }
bool operator<=(const char* a, const KtStr& b) { return !(a > b); }
bool operator>=(const KtStr& a, const KtStr& b) { return !(a < b); }
bool operator>=(const KtStr& a, const char* b) { return !(a < b); }
bool operator>=(const char* a, const KtStr& b) { return !(a < b); }

int KtStr::compare(const char* s) const { return std::strcmp(c_str(), orEmpty(s)); }

int KtStr::compare(const char* s, int n) const { return n <= 0 ? 0 : std::strncmp(c_str(), orEmpty(s), size_t(n)); }

// Returns 0 when this string begins with s; an empty or null s matches every string.
int KtStr::comparePrefix(const char* s) const
{
    s = orEmpty(s);
    return std::strncmp(c_str(), s, std::strlen(s));
}

// Returns -1, 0 or 1, looking at no more than n characters and stopping where either text ends.
int KtStr::compareNoCase(const char* s, int n) const
{
    s = orEmpty(s);
    const char* t = c_str();
    for (int i = 0; i < n; ++i) {
        if (!t[i])
            return s[i] ? -1 : 0;
        if (!s[i])
            return 1;
        // Folded characters compare as signed values, so a byte such as 0xE9 counts as -23 and
        // sorts before 'A' (65). strcmp() in compare() treats bytes as unsigned and puts it after.
        signed char a = static_cast<signed char>(foldUpper(t[i]));
        signed char b = static_cast<signed char>(foldUpper(s[i]));
        if (a != b)
            return a > b ? 1 : -1;
    }
    return 0;
}

int KtStr::compareNoCase(const char* s) const
{
    size_t n = std::strlen(orEmpty(s));
    // Uses the longer of the two lengths so that a mere prefix isn't taken as equal: "ab" against
    // "abc" runs to n = 3, finds the first text ended and returns -1.
    return compareNoCase(s, n > size_t(length()) ? lengthFor(n) : length());
}

int KtStr::comparePrefixNoCase(const char* s) const { return compareNoCase(s, lengthFor(std::strlen(orEmpty(s)))); }

int KtStr::collate(const char* s) const
{
    // strcoll() orders by the collation locale in force, so the locale setup has to come first.
    KtInitLocale();
    return std::strcoll(c_str(), orEmpty(s));
}

// ------------------------------------------------------------ conversion

bool KtStr::toLong(long& v) const
{
    const char* t = c_str();
    char* end = nullptr;
    v = std::strtol(t, &end, 10);
    // end == t means that no digits were read, as for "". Leading white space is accepted by
    // strtol(), but anything after the number, even a space, fails.
    return !isNull() && end != t && *end == '\0';
}

bool KtStr::toInt(int& v) const
{
    long l = 0;
    bool ok = toLong(l);
    v = int(l);
    return ok;
}

bool KtStr::toHex(int& v) const
{
    const char* t = c_str();
    char* end = nullptr;
    // Base 16 also accepts a 0x prefix: both "1F" and "0x1F" give 31.
    v = int(std::strtol(t, &end, 16));
    return !isNull() && end != t && *end == '\0';
}

bool KtStr::toDouble(double& v, bool allowNonFinite) const
{
    const char* t = c_str();
    char* end = nullptr;
    v = std::strtod(t, &end);
    // strtod() also accepts words such as "inf" and "nan" and gives infinity on overflow, hence
    // the separate test for finite results.
    return !isNull() && end != t && *end == '\0' && (allowNonFinite || std::isfinite(v));
}

bool KtStr::toFloat(float& v, bool allowNonFinite) const
{
    double d = 0;
    bool ok = toDouble(d, allowNonFinite);
    // A finite double beyond the float range becomes an infinite float, which
    // is as unusable as an infinite double.
    if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
        v = std::copysign(std::numeric_limits<float>::infinity(), float(d > 0 ? 1 : -1));
    else
        v = float(d);
    return ok && (allowNonFinite || std::isfinite(v));
}

bool KtStr::toBool(bool& v) const
{
    if (isNull())
        return false;
    // The words match in any letter case. Text that is in neither list returns false and leaves v
    // untouched.
    if (*this == "1" || compareNoCase("TRUE") == 0 || compareNoCase("ON") == 0 || compareNoCase("YES") == 0) {
        v = true;
        return true;
    }
    if (*this == "0" || compareNoCase("FALSE") == 0 || compareNoCase("OFF") == 0 || compareNoCase("NO") == 0) {
        v = false;
        return true;
    }
    return false;
}

// ------------------------------------------------------------- searching

bool KtStr::find(char c, int* index) const
{
    // Searches the whole length, past embedded zero bytes. The overload for a text uses strstr(),
    // which stops at the first zero byte and finds an empty pattern at index 0.
    const void* p = std::memchr(c_str(), c, size_t(length()));
    if (!p)
        return false;
    if (index)
        *index = int(static_cast<const char*>(p) - c_str());
    return true;
}

bool KtStr::find(const char* s, int* index) const
{
    const char* p = std::strstr(c_str(), orEmpty(s));
    if (!p)
        return false;
    if (index)
        *index = int(p - c_str());
    return true;
}

bool KtStr::findLast(char c, int* index) const
{
    const char* t = c_str();
    for (int i = length() - 1; i >= 0; --i) {
        if (t[i] == c) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

// n counts from 1, and 0 or less finds nothing. For '/' in "a/b/c" with n = 2, index 1 lowers n to
// 1 and index 3 lowers it to 0, so 3 is the result.
bool KtStr::findNth(char c, int n, int* index) const
{
    const char* t = c_str();
    int len = length();
    for (int i = 0; i < len && n > 0; ++i) {
        if (t[i] == c && --n == 0) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

int KtStr::lastIndexOf(char c) const
{
    // findLast() leaves the index alone when it fails, so this value is what the caller gets.
    int i = kNotFound;
    findLast(c, &i);
    return i;
}

int KtStr::count(char c) const
{
    const char* t = c_str();
    int len = length();
    int found = 0;
    for (int i = 0; i < len; ++i)
        found += t[i] == c;
    return found;
}

// The results point into this string's storage and stop being valid when it changes. In "  ab c"
// with " " as delimiters, start is at 2 and end at 4. Both are null when there are only
// delimiters.
void KtStr::findSpan(const char* delimiters, const char** start, const char** end) const
{
    delimiters = orEmpty(delimiters);
    const char* p = c_str() + std::strspn(c_str(), delimiters);
    if (!*p) {
        *start = nullptr;
        *end = nullptr;
        return;
    }
    *start = p;
    *end = p + std::strcspn(p, delimiters);
}

bool KtStr::endsWith(const KtStr& o) const
{
    int n = o.length();
    if (n > length())
        return false;
    return std::memcmp(c_str() + length() - n, o.c_str(), size_t(n)) == 0;
}

// ------------------------------------------------------------ substrings

KtStr KtStr::right(int n) const
{
    // Gives a set, empty string even when the operand is null.
    if (n <= 0 || isNull())
        return KtStr("");
    int len = length();
    if (n > len)
        n = len;
    KtStr r(*this);
    // A suffix shares the buffer and differs only in its offset: the last 2 characters of an
    // unshifted "hello" start at 0 + 5 - 2 = 3.
    r.mOffset = mOffset + len - n;
    return r;
}

KtStr KtStr::from(int pos) const
{
    if (pos < 0)
        pos = 0;
    if (pos >= length())
        return KtStr("");
    return right(length() - pos);
}

// Takes a private copy if it has to cut. An n beyond the length pads with spaces, because resize()
// does.
KtStr KtStr::left(int n) const
{
    KtStr r(*this);
    r.resize(n < 0 ? 0 : n);
    return r;
}

KtStr KtStr::chop(int n) const { return left(length() - n); }

KtStr KtStr::mid(int pos, int n) const
{
    // An n of 0 or less returns the whole string and ignores pos. substring() handles 0 itself and
    // returns "" for it.
    if (n <= 0)
        return *this;
    KtStr r = from(pos);
    // Pads with spaces past the end: mid(3, 4) of "hello" is "lo" followed by two spaces.
    r.resize(n);
    return r;
}

KtStr KtStr::substring(int pos, int n) const { return n == 0 ? KtStr("") : mid(pos, n); }

KtStr KtStr::erased(int pos, int n) const
{
    KtStr r(*this);
    r.erase(pos, n);
    return r;
}

// Returns null, not "", when no token is found. Unlike takeToken(), it leaves this string as it
// was.
KtStr KtStr::firstToken(const char* delimiters) const
{
    if (isNull())
        return KtStr();
    const char* start;
    const char* end;
    findSpan(delimiters, &start, &end);
    return start ? KtStr(start, int(end - start)) : KtStr();
}

// ---------------------------------------------------------- modification

KtStr& KtStr::makeUnique()
{
    if (mBuf && mBuf->refCount() >= 2) {
        // Copies from the offset on, so the hidden front is left behind and the new offset is 0.
        KtStrBuf* fresh = new KtStrBuf(c_str(), length());
        fresh->addRef();
        // At least one other string still refers to the old buffer, so the count can't reach 0
        // here and nothing needs deleting.
        mBuf->removeRef();
        mBuf = fresh;
        mOffset = 0;
    }
    return *this;
}

void KtStr::prepareWrite()
{
    if (mBuf)
        makeUnique();
    else
        assign("", 0);
}

KtStr& KtStr::setAt(int i, char c)
{
    if (isValidIndex(i)) {
        makeUnique();
        text()[i] = c;
    }
    return *this;
}

KtStr& KtStr::resize(int n)
{
    int len = length();
    if (n > len) {
        padRight(n - len, ' ');
    } else if (n < len) {
        // The end can't be hidden by an offset, so cutting it changes the buffer and would shorten
        // other strings that share it.
        makeUnique();
        mBuf->growLength(int64_t(n) - len);
    }
    return *this;
}

KtStr& KtStr::padRight(int n, char fill)
{
    if (n <= 0)
        return *this;
    prepareWrite();
    // Taken before growing, since length() follows the buffer's size.
    int len = length();
    mBuf->growLength(n);
    std::memset(text() + len, fill, size_t(n));
    return *this;
}

KtStr& KtStr::padLeft(int n, char fill)
{
    if (n <= 0)
        return *this;
    prepareWrite();
    int len = length();
    mBuf->growSize(n);
    // Moves the terminator too. For "ab" with n = 3, three bytes go from 0 to 3, and then bytes 0
    // to 2 are filled.
    std::memmove(text() + n, text(), size_t(len) + 1);
    std::memset(text(), fill, size_t(n));
    return *this;
}

void KtStr::insertChars(int pos, const char* src, int n)
{
    // Runs before the test of n, so inserting nothing turns a null string into "". If it switches
    // to a new buffer, a source in the old one stays readable because another string holds that
    // one.
    prepareWrite();
    int len = length();
    if (pos < 0)
        pos = 0;
    if (pos > len)
        pos = len;
    if (n <= 0)
        return;
    // A source inside our own storage would move with it: copy it first.
    KtStr copy;
    std::less_equal<const char*> le;
    if (le(mBuf->data(), src) && le(src, mBuf->data() + mBuf->size())) {
        copy = KtStr(src, n);
        src = copy.c_str();
    }
    // A source that ends before n characters still makes room for n; the remainder is filled with
    // zero bytes.
    size_t given = strnlen(src, size_t(n));
    mBuf->growSize(n);
    char* t = text();
    // Opens the gap, terminator included. Inserting "cd" at 2 in "abef" moves 3 bytes from 2 to 4.
    std::memmove(t + pos + n, t + pos, size_t(len - pos) + 1);
    std::memcpy(t + pos, src, given);
    std::memset(t + pos + given, 0, size_t(n) - given);
}

KtStr& KtStr::insert(int pos, char c)
{
    insertChars(pos, &c, 1);
    return *this;
}

KtStr& KtStr::insert(int pos, const char* src)
{
    src = orEmpty(src);
    insertChars(pos, src, lengthFor(std::strlen(src)));
    return *this;
}

KtStr& KtStr::insert(int pos, const char* src, int n)
{
    insertChars(pos, orEmpty(src), n);
    return *this;
}

KtStr& KtStr::append(const char* src) { return insert(length(), src); }

KtStr& KtStr::erase(int pos, int n)
{
    int len = length();
    // A start outside the text removes nothing, while a count that reaches past the end is cut to
    // fit.
    if (!mBuf || pos < 0 || pos >= len || n <= 0)
        return *this;
    if (n > len - pos)
        n = len - pos;
    // Removing from the front can just advance the offset, which doesn't disturb other strings on
    // the buffer. With 10 private characters, removing 4 gives 4 < 5 and moves the offset;
    // removing 2 more gives 6, and the text is moved instead.
    if (pos == 0 && (mBuf->refCount() > 1 || uint64_t(mOffset + n) < uint64_t((mBuf->size() - 1) / 2))) {
        mOffset += n;
        return *this;
    }
    if (pos == 0) {
        // Past half of a private buffer: the rest moves once to the front of
        // storage that shrinks to it, and front removals move the offset
        // again, so that taking a long text apart from the front stays
        // linear.
        char* data = mBuf->data();
        std::memmove(data, data + mOffset + n, size_t(len - n));
        mOffset = 0;
        // Writes the terminator, which the move above left out.
        mBuf->setLength(int64_t(len) - n);
        return *this;
    }
    makeUnique();
    char* t = text();
    std::memmove(t + pos, t + pos + n, size_t(len - pos - n));
    mBuf->growLength(-n);
    return *this;
}

KtStr& KtStr::erase(int pos) { return erase(pos, 1); }

KtStr& KtStr::replace(int pos, int n, const char* src)
{
    prepareWrite();
    int len = length();
    if (pos < 0)
        pos = 0;
    if (pos > len)
        pos = len;
    if (n < 0)
        n = 0;
    if (n > len - pos)
        n = len - pos;
    KtStr copy(orEmpty(src)); // the source may lie in our own storage
    int add = copy.length();
    // The change in length decides the order: a longer text needs room before the tail moves, and
    // a shorter one must move the tail before the end is cut off. Replacing 2 characters at 1 in
    // "abcdef" by 4 gives d = 2 and moves "def" and the terminator from 3 to 5.
    int64_t d = int64_t(add) - n;
    size_t tail = size_t(len - pos - n) + 1;
    if (d > 0) {
        mBuf->growSize(d);
        std::memmove(text() + pos + n + d, text() + pos + n, tail);
    } else {
        std::memmove(text() + pos + n + d, text() + pos + n, tail);
        mBuf->growSize(d);
    }
    std::memcpy(text() + pos, copy.c_str(), size_t(add));
    return *this;
}

KtStr& KtStr::replace(const char* pattern, const char* src)
{
    makeUnique();
    if (isNull())
        return *this;
    pattern = orEmpty(pattern);
    src = orEmpty(src);
    int pos;
    // Changes the first match only. An empty pattern matches at 0, so the new text then goes in
    // front.
    if (!find(pattern, &pos))
        return *this;
    size_t n = std::strlen(pattern);
    if (n == std::strlen(src))
        std::memcpy(text() + pos, src, n);
    else
        replace(pos, int(n), src);
    return *this;
}

KtStr& KtStr::replaceAll(const char* pattern, const char* src)
{
    makeUnique();
    // Either text may lie in our own storage, which the edits below move.
    KtStr pat(orEmpty(pattern));
    KtStr rep(orEmpty(src));
    int n = pat.length();
    int m = rep.length();
    // An empty pattern would match at every position, so it is left without effect.
    if (n == 0 || isNull())
        return *this;
    int pos;
    if (!find(pat.c_str(), &pos))
        return *this;
    do {
        if (n == m) {
            std::memcpy(text() + pos, rep.c_str(), size_t(m));
        } else {
            erase(pos, n);
            insert(pos, rep.c_str(), m);
        }
        // Continues behind the inserted text, so a replacement that contains the pattern isn't
        // replaced again: "a" by "aa" turns "aba" into "aabaa" and ends.
        const char* next = std::strstr(c_str() + pos + m, pat.c_str());
        pos = next ? int(next - c_str()) : -1;
    } while (pos >= 0);
    return *this;
}

KtStr& KtStr::remove(const char* pattern)
{
    makeUnique();
    int pos;
    if (find(orEmpty(pattern), &pos))
        erase(pos, lengthFor(std::strlen(pattern)));
    return *this;
}

KtStr& KtStr::trimLeft(bool stopAtLineEnd)
{
    const char* t = c_str();
    int n = 0;
    // With stopAtLineEnd, a CR or LF ends the run and stays in the text.
    while (t[n] && isSpace(t[n]) && !(stopAtLineEnd && (t[n] == '\r' || t[n] == '\n')))
        ++n;
    return erase(0, n);
}

KtStr& KtStr::trimRight()
{
    const char* t = c_str();
    int len = length();
    int n = 0;
    while (n < len && isSpace(t[len - 1 - n]))
        ++n;
    // With nothing to trim, n is 0 and erase() returns at once; a text of white space alone
    // becomes "".
    return erase(len - n, n);
}

KtStr& KtStr::removeWhiteSpace()
{
    int i = 0;
    while (i < length()) {
        int n = 0;
        while (i + n < length() && isSpace(c_str()[i + n]))
            ++n;
        // Takes out a whole run in one move. The index stays, since the next character has slid
        // into its place.
        if (n)
            erase(i, n);
        else
            ++i;
    }
    return *this;
}

KtStr& KtStr::toLower()
{
    makeUnique();
    // text() needs a buffer; a null string has length 0 and doesn't get here.
    for (int i = 0; i < length(); ++i)
        if (std::isupper(static_cast<unsigned char>(text()[i])))
            text()[i] = char(text()[i] + 32);
    return *this;
}

KtStr& KtStr::toUpper()
{
    makeUnique();
    for (int i = 0; i < length(); ++i)
        if (std::islower(static_cast<unsigned char>(text()[i])))
            text()[i] = char(text()[i] - 32);
    return *this;
}

namespace {

// Formats into the fixed buffer of message and string texts.
void formatPiece(char (&piece)[1024], const char* fmt, va_list args)
{
    // vsnprintf() cuts at 1023 characters plus the terminator. On an error the piece is made
    // empty, so no unset bytes are read.
    if (std::vsnprintf(piece, sizeof piece, fmt, args) < 0)
        piece[0] = '\0';
}

} // namespace

KtStr& KtStr::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    formatV(fmt, args);
    va_end(args);
    return *this;
}

KtStr& KtStr::formatV(const char* fmt, va_list args)
{
    char piece[1024];
    // The output is complete before the string changes, so an argument may be this string's own
    // c_str().
    formatPiece(piece, fmt, args);
    return assign(piece);
}

KtStr& KtStr::appendFormat(const char* fmt, ...)
{
    char piece[1024];
    va_list args;
    va_start(args, fmt);
    formatPiece(piece, fmt, args);
    va_end(args);
    return append(piece);
}

KtStr& KtStr::appendPadded(const char* src, int width)
{
    if (width <= 0)
        return *this;
    src = orEmpty(src);
    // Cuts a longer source to the width: "abcdef" in width 4 adds "abcd", while "ab" in width 5
    // adds "ab" and 3 spaces.
    int n = int(strnlen(src, size_t(width)));
    insert(length(), src, n);
    return padRight(width - n, ' ');
}

// --------------------------------------------------------- concatenation

KtStr operator+(const KtStr& a, const KtStr& b)
{
    // Shares the buffer of a until append() needs to write, which leaves a unchanged.
    KtStr r(a);
    return r.append(b.c_str());
}

KtStr operator+(const KtStr& a, const char* b)
{
    KtStr r(a);
    return r.append(b);
}

KtStr operator+(const char* a, const KtStr& b)
{
    KtStr r(a);
    return r.append(b.c_str());
}

// ------------------------------------------------------- tokens and lines

KtStr KtStr::takeToken(const char* delimiters)
{
    if (isNull())
        return KtStr();
    const char* start;
    const char* end;
    findSpan(delimiters, &start, &end);
    if (!start) {
        release();
        return KtStr();
    }
    // Copied before the string changes, because start and end point into its storage.
    KtStr token(start, int(end - start));
    // A token at the very end leaves the null string. Otherwise one delimiter goes with the token:
    // "a b" leaves "b", and "a " leaves "", from which the next call returns null.
    if (!*end)
        release();
    else
        erase(0, int(end - c_str()) + 1);
    return token;
}

KtStr KtStr::takeLine()
{
    if (isNull())
        return KtStr();
    int i;
    // The last line needs no '\n' and leaves the string null. A text that ends in '\n' leaves "",
    // so one more, empty line comes before null.
    if (!find('\n', &i)) {
        KtStr line(*this);
        release();
        return line;
    }
    KtStr line(c_str(), i);
    erase(0, i + 1);
    return line;
}

// ---------------------------------------------------------------- streams

std::ostream& operator<<(std::ostream& os, const KtStr& s) { return os << s.c_str(); }

std::istream& operator>>(std::istream& is, KtStr& s) { return s.readWord(is); }

namespace {

// Refuses a word or line that no string can hold whole.
bool refuseLonger(KtStr& s, std::istream& is, int64_t length, int maxLength, const char* what)
{
    if (length <= maxLength)
        return false;
    // Drops what was read so far, so that no caller takes a part for the whole.
    s.release();
    is.setstate(std::ios::badbit);
    KtPushError("%s longer than %d characters.", what, maxLength);
    return true;
}

} // namespace

std::istream& KtStr::readWord(std::istream& is, int maxLength)
{
    is >> std::ws;
    // A stream that has already failed leaves the string as it was.
    if (is.fail())
        return is;
    assign("", 0);
    char piece[256];
    int n = 0;
    bool any = false;
    char c;
    while (is.get(c)) {
        if (isSpace(c)) {
            // The white space after the word stays in the stream for the next reader.
            is.unget();
            break;
        }
        any = true;
        piece[n++] = c;
        if (n == 255) {
            // Checked before each append, so the string doesn't grow past maxLength.
            if (refuseLonger(*this, is, int64_t(length()) + n, maxLength, "Word"))
                return is;
            insert(length(), piece, n);
            n = 0;
        }
    }
    if (refuseLonger(*this, is, int64_t(length()) + n, maxLength, "Word"))
        return is;
    // A word that runs up to the end of the stream is a success, so the end and fail states are
    // cleared. The next call reads no character and then reports the failure.
    if (is.eof() && any && !is.bad())
        is.clear();
    insert(length(), piece, n);
    return is;
}

std::istream& KtStr::readLine(std::istream& is, int maxLength)
{
    bool first = true;
    for (;;) {
        char piece[256];
        is.get(piece, sizeof piece, '\n');
        int got = int(is.gcount());
        // A stream that broke reports no line, and stays broken so that a
        // reader looping to the end stops.
        if (is.bad()) {
            release();
            return is;
        }
        // Nothing was left to read: the string becomes null and the stream stays failed, which
        // ends a read loop.
        if (first && got == 0 && is.eof()) {
            release();
            return is;
        }
        // get() fails when it stores no character, as on an empty line. That isn't an error here,
        // so only the fail state is cleared and the line end is handled below.
        if (is.fail()) {
            is.clear(is.rdstate() & ~std::ios::failbit);
            got = 0;
        }
        if (got > 0 && piece[got - 1] == '\r')
            --got;
        // On the first piece the string still holds its former text, which mustn't count toward
        // the length.
        if (refuseLonger(*this, is, (first ? 0 : int64_t(length())) + got, maxLength, "Line"))
            return is;
        if (first)
            assign(piece, got);
        else
            insert(length(), piece, got);
        first = false;

        // get() leaves the '\n' in the stream. Looking ahead tells whether the line is complete,
        // the stream has ended, or a line of more than 255 characters goes on.
        int next = is.peek();
        if (next == std::char_traits<char>::eof()) {
            if (is.bad()) {
                release();
                return is;
            }
            // Text was read before the end, so this line succeeds; the following call finds
            // nothing and fails.
            is.clear();
            return is;
        }
        if (next == '\n') {
            is.get();
            return is;
        }
        if (next == '\r') {
            // A piece ended right before a CR LF line end: take both.
            is.get();
            if (is.peek() == '\n')
                is.get();
            else if (is.eof() && !is.bad())
                is.clear();
            return is;
        }
    }
}

std::istream& KtStr::read(std::istream& is, int n, char delimiter)
{
    if (n < 1)
        n = 1;
    std::vector<char> piece(static_cast<size_t>(n));
    // get() stores at most n - 1 characters and a terminator, and leaves the delimiter in the
    // stream: n = 5 on "abcdefg" takes "abcd".
    is.get(piece.data(), n, delimiter);
    int got = int(is.gcount());
    // Reading nothing gives "" and a failed stream, also when the delimiter comes first or n is 1.
    if (got == 0) {
        assign("", 0);
        is.setstate(std::ios::failbit);
    } else {
        assign(piece.data(), got);
    }
    return is;
}
