#pragma once

#include "toolkit/str.h"

#include <istream>
#include <string>

// The character source of the OBJ and MTL readers: it takes the stream's
// characters in blocks and works on them in memory, so that a file of a
// million faces reads at the speed of the disk. When it goes, the
// characters it took but did not use are given back where the stream can
// seek (files, strings). Every read advances or fails; nothing here waits
// for input that never comes. A CR alone ends a line as a line feed does.
// Numbers follow the rules of operator>> in the
// "C" locale, and only finite values that fit a float are taken.
class KaWFInput {
public:
    static constexpr int End = std::char_traits<char>::eof();

    explicit KaWFInput(std::istream& is);
    ~KaWFInput();
    KaWFInput(const KaWFInput&) = delete;
    KaWFInput& operator=(const KaWFInput&) = delete;

    int peek() { return mPos < mEnd ? (unsigned char)*mPos : refill(); }
    int get()
    {
        int c = peek();
        if (c != End)
            ++mPos;
        if (c == '\n')
            ++mLine;
        return c;
    }
    void skip() { get(); }
    // The characters in memory from the current one, at least n of them
    // unless the input ends first; a reader may scan them and then move
    // past what it used (lines counts the line ends it passed).
    const char* window(size_t n, const char*& end)
    {
        if (size_t(mEnd - mPos) < n)
            refill(n);
        end = mEnd;
        return mPos;
    }
    void moveTo(const char* p, int lines)
    {
        mPos = p;
        mLine += lines;
    }
    // The line the next character stands on, counted from 1.
    int line() const { return mLine; }

    // A statement's keyword: up to six characters before the first white
    // space or control character, which stays in the input; a seventh
    // character stays too. False at the end of input.
    bool readKeyword(char (&keyword)[7]);
    // Discards at most 80 characters, up to and including the next line end.
    void skipLine();
    // The rest of the line of any length, without its line end and a
    // carriage return before it; false when nothing is left at all.
    bool readLine(std::string& line);
    // Blanks and tabs (and CR, FF, VT) up to a line end, which stays.
    void skipBlanks();
    // All white space, line ends included.
    void skipWhite();
    // One word after white space (line ends included); false when none.
    bool readWord(std::string& word);

    // operator>> of a double or an int without the skipping of white space
    // before it; false, with what the number consumed gone, when no number
    // of that type stands there.
    bool readDouble(double& value);
    bool readFloat(float& value);
    bool readInt(int& value)
    {
        // Up to nine digits, the indices of real files, without a call.
        const char* p = mPos;
        if (mEnd - p < 12)
            return readIntSlowly(value);
        const bool minus = *p == '-';
        if (minus || *p == '+')
            ++p;
        if (unsigned(*p - '0') > 9)
            return readIntSlowly(value);
        int v = 0;
        const char* last = p + 9;
        while (p < last && unsigned(*p - '0') <= 9)
            v = v * 10 + (*p++ - '0');
        if (unsigned(*p - '0') <= 9)
            return readIntSlowly(value);
        mPos = p;
        value = minus ? -v : v;
        return true;
    }

private:
    static constexpr size_t Block = 1 << 16;
    // At least n characters from the current one in memory, unless the
    // stream ends first; the next character or End.
    int refill(size_t n = 1);
    bool readIntSlowly(int& value);

    std::streambuf* mBuf;
    std::string mBlock;
    const char* mPos = nullptr;
    const char* mEnd = nullptr;
    bool mAtEnd = false;
    // 1 while a CR read last waits beyond mEnd.
    size_t mHeld = 0;
    int mLine = 1;
};

inline bool KaWFIsDigit(int c) { return c >= '0' && c <= '9'; }

// A plain decimal at p (sign, at most 15 digits with one point, no
// exponent) as strtod reads it: one exact division. p moves past it; false,
// p unchanged, for anything else.
bool KaWFPlainDecimal(const char*& p, double& value);

inline bool KaWFIsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Control characters other than the white space of text lines count too.
inline bool KaWFIsControl(int c) { return (c >= 0 && c < 0x20) || c == 0x7f; }

// A character for a message: 'c' when printable, else its code as 0xNN.
KtStr KaWFCharText(int c);
// Refuses a control character at the end of a keyword (NUL, form feed and
// the like; tabs and line ends are white space): such a file is not text.
// True, with an error pushed, when the next character is one.
bool KaWFRefuseControl(KaWFInput& in);
// Text without white space at both ends.
std::string KaWFTrim(const std::string& text);
// The name after "newmtl" or "usemtl": the rest of the line trimmed, so
// that names with blanks keep them; an empty line gives the empty name.
// False at the end of input.
bool KaWFReadName(KaWFInput& in, KtStr& name);
