#pragma once

#include "toolkit/str.h"

#include <iosfwd>
#include <string>

// The two special tokens of the scanner: a line end, and the end of a
// section (given before every ':' keyword that follows another one).
extern const char gASFLineEndToken[];
extern const char gASFSectionEndToken[];

// Cuts ASF text, and the sections of AMC headers, into tokens: words,
// double-quoted strings and the two special tokens. Blanks, tabs,
// parentheses and commas only separate; '#' starts a comment to the end of
// the line. Tokens hold at most size - 1 characters: a longer word comes
// back in pieces.
class KaASFScanner {
public:
    explicit KaASFScanner(std::istream& in);

    // The next token; "" at the end of input.
    void nextToken(std::string& token, int size);
    // The next token that is not the line-end token.
    void nextWord(std::string& token, int size);
    // Skips separators, comments and line ends; true when a line end was
    // passed. With stopAtLineEnd it returns right after the first one.
    bool skipBlank(bool stopAtLineEnd);
    void readWord(std::string& word, int size);
    // The rest of the current line without its comment; false (and out
    // unchanged) when the next line begins with ':' or the input has ended.
    // Without consumeLineEnd the line end stays for the next token.
    bool readRestOfLine(KtStr& out, bool consumeLineEnd);
    // Puts "Line %d:  " in front of the newest message.
    void prefixLineNumber(int offset);

    std::istream& in;
    int line = 1;
    bool atLineStart = true;
    bool sectionOpen = false;
    bool slashStarTokens = false;
    bool noLinePrefix = false;
    float version = 1.1f;

private:
    // A line end that readRestOfLine left for the next token.
    bool mPendingLineEnd = false;
};

// "RX", "RY", "RZ", "TX", "TY" for 0 to 4 and "TZ" for every other code.
std::ostream& KaWriteDofName(std::ostream& os, int code);
