#pragma once

#include <iosfwd>

#include "toolkit/str.h"

// Writes tagged text one entry at a time, indenting nested blocks by two
// blanks per level. The stream is not checked: its state shows failures.
struct KtPoint;

// The text of a "TAG: text" line: line breaks become continued lines, and a
// final '\' gets a blank after it, so that the reader gives the text back.
void KtWriteValueText(std::ostream& os, const char* text);

class KtTagWriter {
public:
    explicit KtTagWriter(std::ostream& os, int level = 0);

    // "tag: text"; a text with line ends goes on continuation lines, which
    // the reader joins again with '\n'.
    void writeValue(const KtStr& tag, const char* text);
    // "tag: " and the text quoted as KtStr::takeQuoted reads it.
    void writeQuoted(const KtStr& tag, const char* text);
    // The text in double quotes, backslashes doubled and quotes escaped.
    void writeQuotedText(const char* text);
    // "tag {", every non-empty line of the text one level deeper, "}".
    void writeBlock(const KtStr& tag, const KtStr& text);
    // x, y and z in the %g-like default form with six significant digits.
    void writeVector(const KtStr& tag, const KtPoint& p);
    // A leading data directory is written as '$' and its variable's name.
    void writePath(const KtStr& tag, const KtStr& path);
    void writeTimecode(const KtStr& tag, const int& packed, bool withRate);
    // The value in lower-case hexadecimal, with "0x" when prefix is set.
    void writeHex(const KtStr& tag, unsigned long value, bool prefix);

    std::ostream& stream() { return *mStream; }
    const KtStr& indentation() const { return mIndentation; }
    void indent();
    void outdent();

private:
    std::ostream* mStream;
    KtStr mIndentation;
};
