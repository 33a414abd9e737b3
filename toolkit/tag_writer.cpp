/*
 * Prints tagged-text entries to a stream, each led by the current indentation, which has to be
 * raised and lowered in pairs around a block. Plain values, paths and timecodes all go through
 * writeValue and on to KtWriteValueText, which decides how line breaks appear in the output.
 */
#include "toolkit/tag_writer.h"

#include <cstring>
#include <ostream>
#include <string>

#include "toolkit/app_dirs.h"
#include "toolkit/point.h"
#include "toolkit/timecode.h"

KtTagWriter::KtTagWriter(std::ostream& os, int level)
    : mStream(&os)
    , mIndentation("")
{
    for (int i = 0; i < level; ++i)
        indent();
}

void KtTagWriter::indent() { mIndentation.append("  "); }

void KtTagWriter::outdent()
{
    // With no indentation left n is 0, so an extra call changes nothing.
    int n = mIndentation.length() < 2 ? mIndentation.length() : 2;
    mIndentation.erase(mIndentation.length() - n, n);
}

void KtWriteValueText(std::ostream& os, const char* text)
{
    std::string last;
    bool first = true;
    for (const char* p = text; *p;) {
        const char* lineEnd = std::strchr(p, '\n');
        size_t n = lineEnd ? size_t(lineEnd - p) : std::strlen(p);
        // Empty lines are left out, so the joining '\' stands only between lines with text: "a",
        // "" and "b" come out as "a\" and "b".
        if (n > 0) {
            if (!first)
                os << "\\\n";
            last.assign(p, n);
            os << last;
            first = false;
        }
        p += n;
        if (*p == '\n')
            ++p;
    }
    // A final '\' would make the reader join the next line; a blank after
    // it stops that and is trimmed away on reading.
    if (!last.empty() && last.back() == '\\')
        os << ' ';
}

void KtTagWriter::writeValue(const KtStr& tag, const char* text)
{
    std::ostream& os = *mStream;
    os << mIndentation << tag << ": ";
    KtWriteValueText(os, text);
    os << '\n';
}

void KtTagWriter::writeQuotedText(const char* text)
{
    std::ostream& os = *mStream;
    os << '"';
    for (const char* p = text; *p; ++p) {
        if (*p == '\\')
            os << "\\\\";
        else if (*p == '"')
            os << "\\\"";
        else
            os << *p;
    }
    os << '"';
}

void KtTagWriter::writeQuoted(const KtStr& tag, const char* text)
{
    *mStream << mIndentation << tag << ": ";
    writeQuotedText(text);
    *mStream << '\n';
}

void KtTagWriter::writeBlock(const KtStr& tag, const KtStr& text)
{
    std::ostream& os = *mStream;
    os << mIndentation << tag << " {\n";
    indent();
    for (const char* p = text.c_str(); *p;) {
        const char* lineEnd = std::strchr(p, '\n');
        size_t n = lineEnd ? size_t(lineEnd - p) : std::strlen(p);
        if (n > 0) {
            os << mIndentation;
            // Written by length, because the line ends inside a longer text and not at a
            // terminator.
            os.write(p, std::streamsize(n));
            os << '\n';
        }
        p += n;
        if (*p == '\n')
            ++p;
    }
    outdent();
    os << mIndentation << "}\n";
}

void KtTagWriter::writeVector(const KtStr& tag, const KtPoint& p)
{
    std::ostream& os = *mStream;
    // The caller's number format is saved and put back below. Clearing floatfield drops a fixed or
    // scientific setting, so 0.5 is not printed as 0.500000.
    std::ios_base::fmtflags flags = os.flags();
    std::streamsize precision = os.precision(6);
    os.unsetf(std::ios_base::floatfield);
    os << mIndentation << tag << ": " << p.x << ' ' << p.y << ' ' << p.z << '\n';
    os.flags(flags);
    os.precision(precision);
}

void KtTagWriter::writePath(const KtStr& tag, const KtStr& path)
{
    // unexpandEnv changes the string it is called on, so it works on a copy.
    KtStr copy(path);
    copy.unexpandEnv(KtDataDirVarName());
    writeValue(tag, copy.c_str());
}

void KtTagWriter::writeTimecode(const KtStr& tag, const int& packed, bool withRate)
{
    writeValue(tag, KtFormatTimecode(packed, withRate).c_str());
}

void KtTagWriter::writeHex(const KtStr& tag, unsigned long value, bool prefix)
{
    std::ostream& os = *mStream;
    // std::hex would stay in force for later numbers on the stream, hence the std::dec at the end.
    // With the prefix, 255 gives 0xff.
    os << mIndentation << tag << ": " << (prefix ? "0x" : "") << std::hex << value << std::dec << '\n';
}
