/*
 * Reads a documentation section into one string without its common indentation, and writes such a
 * string back with lines indented where needed.
 */
#include "exchange/documentation.h"

#include "exchange/asf_scanner.h"
#include "toolkit/message_list.h"

#include <cctype>
#include <ostream>
#include <vector>

void KaReadDocumentation(KaASFScanner& scanner, KtStr& text)
{
    KtStr joined;
    bool first = true;
    KtStr line;
    while (scanner.readRestOfLine(line, true)) {
        // From version 2.1 on, a non-empty line must start with white-space; on failure text stays
        // unchanged.
        if (scanner.version >= 2.1f && line.length() > 0 && !std::isspace((unsigned char)line.c_str()[0])) {
            KtPushError("Expecting white-space at the beginning of document line.");
            scanner.prefixLineNumber(-1);
            return;
        }
        // The flag, not a test of joined, marks the first line, so a leading blank line is kept.
        joined = first ? line : joined + "\n" + line;
        first = false;
    }
    if (joined.isNull())
        joined = "";
    joined.removeCommonIndent();
    text = joined;
}

void KaWriteDocumentation(std::ostream& os, const KtStr& text)
{
    os << ":documentation\n";
    std::vector<KtStr> lines;
    const char* s = text.c_str();
    for (const char* start = s;;) {
        const char* end = start;
        while (*end && *end != '\n')
            ++end;
        lines.emplace_back(start, int(end - start));
        if (!*end)
            break;
        start = end + 1;
    }
    // One unindented line makes all lines get two spaces, which keeps their relative indentation.
    bool indented = true;
    for (const KtStr& l : lines)
        if (l.length() > 0 && !std::isspace((unsigned char)l.c_str()[0]))
            indented = false;
    for (const KtStr& l : lines)
        os << (indented ? "" : "  ") << l << '\n';
}
