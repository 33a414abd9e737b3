#pragma once

#include "toolkit/str.h"

#include <istream>
#include <string>

// The character source of the OBJ and MTL readers: it works on the stream's
// buffer directly (no sentry, no locale per character), so that a file of a
// million faces reads at the speed of the disk. Every read advances or
// fails; nothing here waits for input that never comes. Numbers follow the
// rules of operator>> in the "C" locale, and only finite values that fit a
// float are taken.
class KaWFInput {
public:
    static constexpr int End = std::char_traits<char>::eof();

    explicit KaWFInput(std::istream& is) : mBuf(is.rdbuf()) {}

    int peek() { return mBuf ? mBuf->sgetc() : End; }
    int get()
    {
        int c = mBuf ? mBuf->sbumpc() : End;
        if (c == '\n')
            ++mLine;
        return c;
    }
    void skip() { get(); }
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
    bool readInt(int& value);

private:
    std::streambuf* mBuf;
    int mLine = 1;
};

inline bool KaWFIsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Control characters other than the white space of text lines count too.
inline bool KaWFIsControl(int c)
{
    return (c >= 0 && c < 0x20) || c == 0x7f;
}

// A character for a message: 'c' when printable, else its code as 0xNN.
KtStr KaWFCharText(int c);
// Refuses a control character at the end of a keyword (NUL, form feed and
// the like; tabs and line ends are white space): such a file is not text.
// True, with an error pushed, when the next character is one.
bool KaWFRefuseControl(KaWFInput& in);
// Text without white space at both ends.
std::string KaWFTrim(const std::string& text);
// The name after "newmtl" or "usemtl": the rest of the line trimmed, so
// that names with blanks keep them; when the line holds nothing, the next
// word (which may stand on a later line). False when there is none.
bool KaWFReadName(KaWFInput& in, KtStr& name);
