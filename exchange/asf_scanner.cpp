/*
 * Cuts a character stream into tokens on demand, one per call, while counting lines. nextToken
 * first lets skipBlank pass separators and comments, then returns a line-end token, a section-end
 * token, a quoted string or a word from readWord. atLineStart and sectionOpen carry over between
 * calls and decide whether a ':' opens a section or first closes the last one. readRestOfLine
 * reads past the token level and can leave its line end pending, which skipBlank then replays.
 */
#include "exchange/asf_scanner.h"

#include "toolkit/message_list.h"

#include <cctype>
#include <istream>
#include <ostream>

const char gASFLineEndToken[] = "\n";
const char gASFSectionEndToken[] = "\x01";

KaASFScanner::KaASFScanner(std::istream& input)
    : in(input)
{
}

bool KaASFScanner::skipBlank(bool stopAtLineEnd)
{
    bool passed = false;
    for (;;) {
        int c;
        // The replayed line end goes through the same branch as one from the stream, so line is
        // raised only when the line end is really passed.
        if (mPendingLineEnd) {
            mPendingLineEnd = false;
            c = '\n';
        } else {
            c = in.get();
        }
        if (c == std::char_traits<char>::eof())
            return passed;
        // Form feeds and vertical tabs are skipped too, so that every call
        // of nextToken makes progress.
        if (c == ' ' || c == '\t' || c == '\r' || c == '(' || c == ')' || c == ',' || c == '\f' || c == '\v')
            continue;
        if (c == '#') {
            while ((c = in.get()) != std::char_traits<char>::eof() && c != '\n') {
            }
            // A comment counts as a line end even when the input stops inside it; the next get
            // then reports the end.
            c = '\n';
        }
        if (c == '\n') {
            ++line;
            passed = true;
            if (stopAtLineEnd)
                return true;
            continue;
        }
        in.unget();
        return passed;
    }
}

void KaASFScanner::readWord(std::string& word, int size)
{
    word.clear();
    int c = in.get();
    if (c == std::char_traits<char>::eof())
        return;
    // Angle brackets are words of their own, so "<a>" gives "<", "a" and ">" without blanks
    // between them.
    if (c == '<' || c == '>') {
        word.push_back(char(c));
        return;
    }
    in.unget();
    while (int(word.size()) < size - 1) {
        c = in.peek();
        if (c == std::char_traits<char>::eof() || std::isspace(c) || c == '(' || c == ')' || c == ',' || c == '<'
            || c == '>' || c == '#' || (slashStarTokens && (c == '/' || c == '*')))
            break;
        word.push_back(char(in.get()));
    }
}

void KaASFScanner::nextToken(std::string& token, int size)
{
    token.clear();
    // A run of empty lines gives one line-end token, and line ends before the first word give
    // none.
    if (skipBlank(false) && !atLineStart) {
        atLineStart = true;
        token = gASFLineEndToken;
        return;
    }
    int c = in.peek();
    if (c == std::char_traits<char>::eof())
        return;
    if (atLineStart && c == ':') {
        // The ':' stays in the stream here, so the next call reads the keyword. The text ":units",
        // line end, ":root" gives ":units", the line end, the section end and ":root".
        if (sectionOpen) {
            sectionOpen = false;
            token = gASFSectionEndToken;
            return;
        }
        sectionOpen = true;
    } else if (slashStarTokens && (c == '/' || c == '*')) {
        token.push_back(char(in.get()));
        return;
    } else if (c == '"') {
        token.push_back(char(in.get()));
        // Both quotes stay in the token. A string without a closing quote ends before the line
        // end.
        while (int(token.size()) < size - 1) {
            c = in.peek();
            if (c == std::char_traits<char>::eof() || c == '\n')
                break;
            token.push_back(char(in.get()));
            if (c == '"' && token[token.size() - 2] != '\\')
                break;
        }
        return;
    }
    readWord(token, size);
    atLineStart = false;
}

void KaASFScanner::nextWord(std::string& token, int size)
{
    do
        nextToken(token, size);
    while (token == gASFLineEndToken);
}

bool KaASFScanner::readRestOfLine(KtStr& out, bool consumeLineEnd)
{
    if (mPendingLineEnd) {
        // The rest of a line already read is empty.
        mPendingLineEnd = false;
        ++line;
        if (!consumeLineEnd)
            mPendingLineEnd = true;
        return true;
    }
    int c = in.peek();
    if (c == ':' || c == std::char_traits<char>::eof())
        return false;
    KtStr text;
    text.readLine(in);
    if (text.isNull())
        text = "";
    int hash;
    // The line "abc # note" comes back as "abc".
    if (text.find('#', &hash)) {
        text = text.left(hash);
        text.trimRight();
    }
    out = text;
    if (consumeLineEnd)
        ++line;
    else
        mPendingLineEnd = true;
    return true;
}

void KaASFScanner::prefixLineNumber(int offset)
{
    KtMessage* top = gMessageList.top();
    if (noLinePrefix || !top)
        return;
    bool warning = top->isWarning();
    KtStr text;
    text.format("Line %d:  ", line + offset);
    text = text + top->text();
    gMessageList.pop();
    if (warning)
        gMessageList.pushWarning(text);
    else
        gMessageList.pushError(text);
}

std::ostream& KaWriteDofName(std::ostream& os, int code)
{
    static const char* const names[] = {"RX", "RY", "RZ", "TX", "TY"};
    return os << (code >= 0 && code < 5 ? names[code] : "TZ");
}
