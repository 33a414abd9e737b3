/*
 * Feeds short ASF texts through the scanner and through the units, documentation and axis-order
 * routines, then compares the values they give and the messages they queue. A test wraps a string
 * stream in a scanner, calls a reader on it and drains the global message list with TakeMessages.
 * That list outlives a test, so a test that provokes an error has to empty it, or the message
 * would turn up in a later comparison. Line numbers in expected messages count from the first line
 * of the stream, helper lines included.
 */
#include "exchange/asf_scanner.h"

#include "exchange/axis_order.h"
#include "exchange/documentation.h"
#include "exchange/unit_spec.h"
#include "exchange_helpers.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// These markers arrive through the same string as ordinary words, so the expected lists can hold
// them between words.
const std::string kEnd = gASFLineEndToken;
const std::string kSection = gASFSectionEndToken;

// Collects tokens until the scanner hands back an empty string, its sign that the input is used
// up.
std::vector<std::string> Tokens(const std::string& text, int size = 1025, bool slashStar = false)
{
    std::istringstream in(text);
    KaASFScanner scanner(in);
    scanner.slashStarTokens = slashStar;
    std::vector<std::string> tokens;
    std::string t;
    // The cap turns a scanner that fails to report its end into a failed comparison instead of a
    // hang.
    for (int guard = 0; guard < 1000; ++guard) {
        scanner.nextToken(t, size);
        if (t.empty())
            break;
        tokens.push_back(t);
    }
    return tokens;
}

TEST(ASFScanner, CutsTextIntoTokens)
{
    using V = std::vector<std::string>;
    // Brackets and commas vanish, while '*' stands alone only with slashStarTokens. A comment
    // keeps its line end, but blank and comment-only lines add none. An unclosed string stops at
    // the line end; in the last case the closed string before the newline is followed by no
    // line-end token.
    struct Case {
        const char* text;
        V tokens;
        bool slashStar;
    } cases[] = {
        {"(-160.0, 20.0)", V {"-160.0", "20.0"}, false},
        {"cm*2.5", V {"cm", "*", "2.5"}, true},
        {"cm*2.5", V {"cm*2.5"}, false},
        {"word# comment\nnext", V {"word", kEnd, "next"}, false},
        {":units\n:root\n", V {":units", kEnd, kSection, ":root", kEnd}, false},
        {"a\n\n# only a comment\n\nb", V {"a", kEnd, "b"}, false},
        {"w \"open string\nnext", V {"w", "\"open string", kEnd, "next"}, false},
        {"\"a\\\"b\" c", V {"\"a\\\"b\"", "c"}, false},
        {"x<y>z", V {"x", "<", "y", ">", "z"}, false},
        {"a\f\vb", V {"a", "b"}, false},
        {"\"q\" \"r\"\nw", V {"\"q\"", "\"r\"", "w"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text, 1025, c.slashStar), c.tokens) << c.text;
}

TEST(ASFScanner, LongWordsComeBackInPieces)
{
    // The size includes one place for a terminator: with 81, a word of 80 letters fits whole and
    // one of 81 splits into 80 and 1.
    std::string w80(80, 'a'), w81(81, 'b');
    EXPECT_EQ(Tokens(w80, 81), std::vector<std::string> {w80});
    EXPECT_EQ(Tokens(w81, 81), (std::vector<std::string> {std::string(80, 'b'), "b"}));
    std::string huge(5000, 'c');
    std::vector<std::string> pieces = Tokens(huge, 1025);
    // 5000 letters at 1024 a piece make four full pieces and one of 904.
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].size(), 1024u);
    EXPECT_EQ(pieces[4].size(), 5000u - 4 * 1024);
}

TEST(ASFScanner, CountsLinesAndPrefixesMessages)
{
    std::istringstream in("a\nb # c\n\nd");
    KaASFScanner scanner(in);
    std::string t;
    scanner.nextWord(t, 81);
    scanner.nextWord(t, 81);
    scanner.nextWord(t, 81);
    EXPECT_EQ(t, "d");
    EXPECT_EQ(scanner.line, 4);
    scanner.line = 12;
    KtPushError("Invalid number.");
    // The argument is added to the current line, 12 - 1 = 11, for errors noticed only after the
    // scanner has moved on.
    scanner.prefixLineNumber(-1);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Line 11:  Invalid number."});
    scanner.noLinePrefix = true;
    KtPushWarning("Kept.");
    scanner.prefixLineNumber(0);
    // Has to be asked before TakeMessages empties the list.
    EXPECT_TRUE(gMessageList.warningPending());
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Kept."});
}

TEST(ASFScanner, RestOfLineDropsCommentsAndStopsAtKeywords)
{
    std::istringstream in("key  text here # note\n:next");
    KaASFScanner scanner(in);
    std::string t;
    scanner.nextWord(t, 81);
    KtStr line;
    // The leading blanks stay, while the comment and the blank before it go. The line end is left
    // for the next nextToken call.
    EXPECT_TRUE(scanner.readRestOfLine(line, false));
    EXPECT_EQ(line, "  text here");
    scanner.nextToken(t, 81);
    EXPECT_EQ(t, kEnd);
    // The next line opens with a keyword, so the call fails and the string keeps its earlier
    // content.
    EXPECT_FALSE(scanner.readRestOfLine(line, true));
    EXPECT_EQ(line, "  text here");
}

TEST(ASFScanner, DofNamesOfTheExport)
{
    std::ostringstream out;
    // These codes count from 0 with rotations first, unlike KaASFDofCode, where "Rz" is 6. Codes
    // outside 0 to 5 come out as TZ.
    for (int code : {0, 1, 2, 3, 4, 5, 9, -1})
        KaWriteDofName(out, code) << ' ';
    EXPECT_EQ(out.str(), "RX RY RZ TX TY TZ TZ TZ ");
}

// Reads a :units body (the section's keyword already read).
std::vector<std::string> ReadUnits(const std::string& body, KaUnitSpec specs[3])
{
    std::istringstream in(":units\n" + body + "\n:next\n");
    KaASFScanner scanner(in);
    std::string t;
    scanner.nextWord(t, 81);
    // The order is mass, length, angle, which is why the tests look for the length in specs[1].
    KaReadUnitsSection(scanner, specs[0], specs[1], specs[2]);
    return TakeMessages();
}

TEST(UnitsSection, ReadsUnitWordsAndFactors)
{
    // A spec holds a factor, true for multiply or false for divide, and a unit code. Without an
    // operator the factor is 1 and the flag true. The factor may stand on the following line.
    struct Case {
        const char* body;
        KaUnitSpec length;
    } cases[] = {
        {"length mm", {1.0f, true, 1}},
        {"length in / 2", {2.0f, false, 4}},
        {"length in/2", {2.0f, false, 4}},
        {"length CM*\n 2.5", {2.5f, true, 2}},
    };
    for (const Case& c : cases) {
        KaUnitSpec specs[3];
        EXPECT_TRUE(ReadUnits(c.body, specs).empty()) << c.body;
        EXPECT_EQ(specs[1], c.length) << c.body;
    }
    KaUnitSpec specs[3];
    EXPECT_TRUE(ReadUnits("mass KG\nangle rad", specs).empty());
    EXPECT_EQ(specs[0], (KaUnitSpec {1.0f, true, 3}));
    EXPECT_EQ(specs[2], (KaUnitSpec {1.0f, true, 2}));
    // Inches with a divisor of 2: 3 / 2 = 1.5.
    EXPECT_EQ((KaUnitSpec {2.0f, false, 4}).toInches(3.0f), 1.5f);
}

TEST(UnitsSection, RefusesBrokenEntries)
{
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"weight kg", "Line 2:  Unexpected 'weight' in :units section."},
        {"mass kg\nmass g", "Line 3:  Duplicate mass specification in :units section."},
        // The entry's line end is read before the unit word is judged.
        {"length furlong", "Line 3:  Invalid length unit type \"furlong\" in :units section."},
        {"angle deg+2", "Line 3:  Invalid angle unit type \"deg+2\" in :units section."},
        {"angle deg - 2", "Line 2:  Invalid operator \"-\" for angle in :units section.."},
        {"length m*0", "Line 2:  Invalid scale factor for length in :units section."},
        {"length m/-3", "Line 2:  Invalid scale factor for length in :units section."},
        {"mass g*x", "Line 2:  Unable to read scale factor for mass in :units section."},
    };
    for (const Case& c : cases) {
        KaUnitSpec specs[3];
        std::vector<std::string> m = ReadUnits(c.body, specs);
        ASSERT_FALSE(m.empty()) << c.body;
        // Messages come newest first, so m[0] is the section's own and its cause, if any, follows.
        EXPECT_EQ(m[0], c.message) << c.body;
    }
    // An operator followed by nothing.
    std::istringstream in("angle deg*");
    KaASFScanner scanner(in);
    KaUnitSpec specs[3];
    KaReadUnitsSection(scanner, specs[0], specs[1], specs[2]);
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {
            "Line 1:  Unable to read scale factor for angle in :units section.", "Invalid number."}));
}

TEST(UnitsSection, WritesEntries)
{
    std::ostringstream out;
    (KaUnitSpec {1.0f, true, 1}).writeLength(out);
    out << '|';
    (KaUnitSpec {2.5f, false, 2}).writeLength(out, "units");
    out << '|';
    (KaUnitSpec {1.0f, true, 3}).writeMass(out);
    out << '|';
    (KaUnitSpec {0.5f, true, 1}).writeAngle(out);
    EXPECT_EQ(out.str(), "length mm|units cm/2.5|mass kg|angle deg*0.5");
}

TEST(Documentation, ReadsLinesWithoutTheirCommonIndent)
{
    std::istringstream in("  first\n    second # note\n:next");
    KaASFScanner scanner(in);
    KtStr text;
    KaReadDocumentation(scanner, text);
    // The smaller indent, two blanks, is taken from both lines, which leaves two of the four
    // before "second".
    EXPECT_EQ(text, "first\n  second");

    std::istringstream flush("  ok\nnot indented\n");
    KaASFScanner newer(flush);
    newer.version = 2.1f;
    KtStr kept("old");
    // The unindented line makes the whole read fail: even the good first line is not stored, and
    // the old text survives.
    KaReadDocumentation(newer, kept);
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(
        TakeMessages(), std::vector<std::string> {"Line 2:  Expecting white-space at the beginning of document line."});
}

TEST(Documentation, WritesIndentedLines)
{
    std::ostringstream out;
    KaWriteDocumentation(out, "a\n b\n");
    KaWriteDocumentation(out, " a\n\n b");
    // Unindented text gets two blanks before each line, including the empty one after its last
    // newline. Text already starting with a blank is written as it is.
    EXPECT_EQ(out.str(), ":documentation\n  a\n   b\n  \n:documentation\n a\n\n b\n");
}

TEST(AxisOrder, ParsesThreeDistinctLetters)
{
    // Letters map to x = 1, y = 2, z = 3 in either case, so "zxY" gives 3, 1, 2 and is written in
    // lower case.
    KtArray<int> order = KaParseAxisOrder("zxY", "axis");
    ASSERT_EQ(order.count(), 3);
    EXPECT_EQ(order[0], 3);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 2);
    std::ostringstream out;
    KaWriteAxisOrder(out, order);
    EXPECT_EQ(out.str(), "zxy");
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"xy", "Invalid value for axis."},
        {"xyx", "Duplicate x axis specified in value for axis."},
        {"xqz", "Invalid axis specification."},
    };
    for (const Case& c : cases) {
        // An empty array is the sign of failure; the second argument only names the value in
        // messages.
        EXPECT_EQ(KaParseAxisOrder(c.text, "axis").count(), 0);
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {c.message});
    }
    EXPECT_EQ(KaParseAxisOrder(KtStr(), "rotation order").count(), 0);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Invalid value for rotation order."});
}

} // namespace
