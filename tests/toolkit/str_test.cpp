/*
 * Tests the shared, copy-on-write string class: null against empty, buffer sharing, conversions,
 * searching, editing and stream input. A string is a reference-counted buffer plus an offset, so
 * suffixes and front removals can reuse the text, and many tests compare buffer addresses and
 * reference counts to prove it. Null is a state of its own that ends token and line loops. Refused
 * reads go to the global message list, so the test that causes them also removes the messages.
 */
#include "toolkit/str.h"

#include "toolkit/array.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A text or the null string, for tables of expected results.
struct Expect {
    const char* text; // nullptr: the null string
};

// Checks the length separately from the text, which catches a stored length that no longer fits.
// Returns early for an expected null, since no std::string can be built from a null pointer.
void expectStr(const KtStr& s, Expect e, const std::string& what)
{
    if (!e.text) {
        EXPECT_TRUE(s.isNull()) << what << " gave '" << s.c_str() << "'";
        return;
    }
    EXPECT_FALSE(s.isNull()) << what;
    EXPECT_EQ(std::string(s.c_str()), e.text) << what;
    EXPECT_EQ(s.length(), int(std::string(e.text).size())) << what;
}

TEST(Str, NullDiffersFromEmpty)
{
    KtStr null;
    KtStr fromNull(static_cast<const char*>(nullptr));
    KtStr empty("");
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(fromNull.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0);
    EXPECT_TRUE(empty == "");
    // The cast makes the argument a C text pointer; a null one equals the null string but not the
    // empty one.
    EXPECT_TRUE(empty != static_cast<const char*>(nullptr));
    EXPECT_TRUE(null == static_cast<const char*>(nullptr));
    EXPECT_TRUE(null == fromNull);
    EXPECT_FALSE(null == empty);
    EXPECT_FALSE(empty == null);
    KtStr assigned("x");
    assigned = static_cast<const char*>(nullptr);
    EXPECT_TRUE(assigned.isNull());
}

// The count fixes the length at 5, but copying stops at the zero byte, so the places of 'c' and
// 'd' hold zeros as well.
TEST(Str, BufferFromCountStopsAtZeroByteAndZeroFills)
{
    KtStr s("ab\0cd", 5);
    EXPECT_EQ(s.length(), 5);
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_EQ(s.c_str()[3], '\0');
    EXPECT_EQ(s.c_str()[4], '\0');
    EXPECT_EQ(s.c_str()[5], '\0');
}

TEST(Str, CopiesShareUntilWritten)
{
    KtStr a("hello");
    KtStr b = a;
    EXPECT_EQ(a.buffer(), b.buffer());
    EXPECT_EQ(a.buffer()->refCount(), 2);

    // Writing through b must first give it its own buffer, which drops both counts to 1.
    b.setAt(0, 'x');
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_STREQ(b.c_str(), "xello");
    EXPECT_NE(a.buffer(), b.buffer());
    EXPECT_EQ(a.buffer()->refCount(), 1);
    EXPECT_EQ(b.buffer()->refCount(), 1);

    // A suffix shares the text of the whole.
    KtStr tail = a.from(2);
    EXPECT_EQ(tail.buffer(), a.buffer());
    EXPECT_EQ(tail.c_str(), a.c_str() + 2);
    EXPECT_EQ(a.buffer()->refCount(), 2);

    // Removing at the front of a shared string moves the offset only.
    KtStr c = a;
    // Three of five characters go, more than half, yet the text is not moved to the front, because
    // a and tail still use it.
    c.erase(0, 3);
    EXPECT_EQ(c.buffer(), a.buffer());
    EXPECT_STREQ(c.c_str(), "lo");
    EXPECT_STREQ(a.c_str(), "hello");

    // Every change takes a private copy first, even one that finds nothing.
    KtStr d = a;
    // The four owners are a, tail, c and d.
    EXPECT_EQ(a.buffer()->refCount(), 4);
    d.replaceAll("zz", "y");
    EXPECT_NE(d.buffer(), a.buffer());
    EXPECT_EQ(a.buffer()->refCount(), 3);

    // A private copy holds only the text from the offset on.
    tail.append("!");
    EXPECT_STREQ(tail.c_str(), "llo!");
    // The new buffer holds "llo!" and its terminator, 5 bytes; the "he" before the offset is not
    // carried along.
    EXPECT_EQ(tail.buffer()->size(), 5);
    EXPECT_STREQ(a.c_str(), "hello");
}

TEST(Str, ArraysMoveStringsWithoutCopyingText)
{
    KtStr s("shared");
    {
        KtArray<KtStr> names;
        for (int i = 0; i < 40; ++i)
            names.append(s);
        names.resize(45); // new slots are null strings
        EXPECT_TRUE(names[44].isNull());
        // Forty slots and s itself hold the buffer; the five null slots hold nothing. Growing the
        // array must leave no extra references behind.
        EXPECT_EQ(s.buffer()->refCount(), 41);
        EXPECT_EQ(names[39].buffer(), s.buffer());
        // Cutting the array to 10 must release the 30 strings dropped, which leaves 10 slots and
        // s.
        names.setSize(10);
        EXPECT_EQ(s.buffer()->refCount(), 11);
    }
    EXPECT_EQ(s.buffer()->refCount(), 1);
    // A move hands over the one reference and leaves the source null, so the count stays at 1.
    KtStr moved(std::move(s));
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(moved.buffer()->refCount(), 1);
}

TEST(Str, AssigningOwnSuffixKeepsBuffer)
{
    KtStr s("abcdef");
    const KtStrBuf* buf = s.buffer();
    // The four characters from index 2 reach the end of the text, so moving the offset is enough
    // and the buffer stays.
    s.assign(s.c_str() + 2, 4);
    EXPECT_EQ(s.buffer(), buf);
    EXPECT_STREQ(s.c_str(), "cdef");
    // A part that is not a suffix is copied before the old buffer goes.
    s.assign(s.c_str() + 1, 2);
    EXPECT_STREQ(s.c_str(), "de");
    const KtStr& self = s;
    s = self;
    EXPECT_STREQ(s.c_str(), "de");
}

TEST(Str, SubstringsKeepNullAndEmptyApart)
{
    KtStr abc("abc");
    KtStr ab("ab");
    KtStr null;
    // The less expected rows: right(0) of null is empty rather than null, left and mid fill up
    // with blanks when the text is too short, and a count of 0 gives the whole string from mid but
    // an empty one from substring. A firstToken that finds nothing is null.
    struct Case {
        const char* what;
        KtStr result;
        Expect expect;
    } cases[] = {
        {"right(0)", abc.right(0), {""}},
        {"right(-3)", abc.right(-3), {""}},
        {"null.right(0)", null.right(0), {""}},
        {"right(2)", abc.right(2), {"bc"}},
        {"right(9)", abc.right(9), {"abc"}},
        {"from(length)", abc.from(3), {""}},
        {"from(1)", abc.from(1), {"bc"}},
        {"mid(2, 0)", KtStr("hello").mid(2, 0), {"hello"}},
        {"substring(2, 0)", KtStr("hello").substring(2, 0), {""}},
        {"substring(1, 3)", KtStr("hello").substring(1, 3), {"ell"}},
        {"left(5) of ab", ab.left(5), {"ab   "}},
        {"left(1)", abc.left(1), {"a"}},
        {"mid(1, 4) of abc", abc.mid(1, 4), {"bc  "}},
        {"chop(1)", abc.chop(1), {"ab"}},
        {"erased(1, 1)", abc.erased(1, 1), {"ac"}},
        {"firstToken", KtStr("  ab cd").firstToken(" "), {"ab"}},
        {"firstToken of blanks", KtStr("   ").firstToken(" "), {nullptr}},
        {"firstToken of null", null.firstToken(" "), {nullptr}},
    };
    for (const Case& c : cases)
        expectStr(c.result, c.expect, c.what);
    // The calls return new strings, so the source they share text with must be unchanged.
    EXPECT_STREQ(abc.c_str(), "abc");
}

// takeToken skips leading separators and removes one separator after the token, so " a  b" leaves
// " b". When nothing is left the string turns null, which lets a loop tell the end from an empty
// piece.
TEST(Str, TakeTokenAndTakeLineEndInNull)
{
    KtStr s(" a  b");
    expectStr(s.takeToken(" "), {"a"}, "first token");
    expectStr(s, {" b"}, "after first token");
    expectStr(s.takeToken(" "), {"b"}, "second token");
    expectStr(s, {nullptr}, "after second token");
    expectStr(s.takeToken(" "), {nullptr}, "third token");

    KtStr blanks("   ");
    expectStr(blanks.takeToken(" "), {nullptr}, "token of blanks");
    expectStr(blanks, {nullptr}, "blanks after take");

    // A final line feed leaves an empty last line here, so "a\n" gives "a", then "", then null.
    // readLine on a stream does not give that extra line.
    KtStr lines("a\n");
    expectStr(lines.takeLine(), {"a"}, "first line");
    expectStr(lines, {""}, "after first line");
    expectStr(lines.takeLine(), {""}, "second line");
    expectStr(lines, {nullptr}, "after second line");
    expectStr(lines.takeLine(), {nullptr}, "third line");

    KtStr empty("\nx");
    expectStr(empty.takeLine(), {""}, "line feed at 0");
    expectStr(empty, {"x"}, "rest after line feed at 0");
}

TEST(Str, Conversions)
{
    // A failed conversion still stores what was read so far: "12x" reports false but gives 12, and
    // "x" gives 0. Starting from -99 proves that the value was written.
    struct IntCase {
        const char* text;
        bool ok;
        int value;
    } ints[] = {{"", false, 0}, {"12x", false, 12}, {" 12", true, 12}, {"-7", true, -7}, {"x", false, 0}};
    for (const IntCase& c : ints) {
        int v = -99;
        EXPECT_EQ(KtStr(c.text).toInt(v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    int hex = 0;
    EXPECT_TRUE(KtStr("0x1F").toHex(hex));
    EXPECT_EQ(hex, 31);

    // The whole text must match, without regard to case, so "yess" and "01" fail. After a failure
    // v still holds its starting value true, whereas toInt overwrites its own.
    struct BoolCase {
        const char* text;
        bool ok;
        bool value;
    } bools[] = {{"yes", true, true}, {"On", true, true}, {"1", true, true}, {"TRUE", true, true}, {"no", true, false},
        {"off", true, false}, {"0", true, false}, {"False", true, false}, {"2", false, true}, {"01", false, true},
        {"yess", false, true}, {"", false, true}};
    for (const BoolCase& c : bools) {
        bool v = true;
        EXPECT_EQ(KtStr(c.text).toBool(v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }

    double d = 0;
    EXPECT_FALSE(KtStr("inf").toDouble(d));
    EXPECT_TRUE(std::isinf(d));
    // The second argument makes infinity acceptable; without it the value is stored but reported
    // as a failure.
    EXPECT_TRUE(KtStr("inf").toDouble(d, true));
    EXPECT_FALSE(KtStr("nan").toDouble(d));
    EXPECT_TRUE(KtStr("2.5").toDouble(d));
    EXPECT_EQ(d, 2.5);
    float f = 0;
    EXPECT_TRUE(KtStr("0.25").toFloat(f));
    EXPECT_EQ(f, 0.25f);
    // Finite as a double but not as a float.
    EXPECT_FALSE(KtStr("1e300").toFloat(f));
    // The overflowed value is stored as well, so callers have to look at the result and not just
    // at f.
    EXPECT_TRUE(std::isinf(f));
    long l = 0;
    EXPECT_FALSE(KtStr().toLong(l));
}

TEST(Str, Comparisons)
{
    KtStr abc("abc");
    EXPECT_EQ(abc.compareNoCase("ABC"), 0);
    // With equal beginnings the longer text is the greater, and the results are exactly 1 and -1
    // rather than just signed.
    EXPECT_EQ(KtStr("abcd").compareNoCase("ABC"), 1);
    EXPECT_EQ(KtStr("ab").compareNoCase("ABC"), -1);
    EXPECT_EQ(KtStr("abd").compareNoCase("ABC"), 1);
    EXPECT_EQ(abc.comparePrefixNoCase("AB"), 0);
    // A count of 0 compares nothing, so even different texts are equal.
    EXPECT_EQ(abc.compareNoCase("x", 0), 0);
    EXPECT_EQ(abc.comparePrefix("ab"), 0);
    EXPECT_NE(abc.comparePrefix("b"), 0);
    EXPECT_LT(abc.compare("abd"), 0);
    EXPECT_EQ(abc.compare("abd", 2), 0);
    EXPECT_EQ(abc.collate("abc"), 0);

    EXPECT_TRUE(KtStr("a") < KtStr("b"));
    EXPECT_TRUE(KtStr("a") < "b");
    EXPECT_TRUE("a" < KtStr("b"));
    EXPECT_TRUE(KtStr("b") > "a");
    EXPECT_TRUE(KtStr("b") >= KtStr("b"));
    EXPECT_TRUE("b" <= KtStr("b"));
    EXPECT_FALSE(KtStr("b") <= "a");
}

TEST(Str, Searching)
{
    KtStr s("a.b.c");
    int i = -1;
    EXPECT_TRUE(s.find('.', &i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(s.findLast('.', &i));
    EXPECT_EQ(i, 3);
    // Occurrences are counted from 1, so the second '.' is at index 3. When there is no such
    // occurrence the index keeps its old value.
    EXPECT_TRUE(s.findNth('.', 2, &i));
    EXPECT_EQ(i, 3);
    i = -1;
    EXPECT_FALSE(s.findNth('.', 3, &i));
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(s.find("b.c", &i));
    EXPECT_EQ(i, 2);
    EXPECT_FALSE(s.find("x", &i));
    EXPECT_EQ(s.count('.'), 2);
    // A missing character gives the largest int, not -1, so a test for a negative index would miss
    // it.
    EXPECT_EQ(KtStr("abc").lastIndexOf('z'), 2147483647);
    EXPECT_EQ(KtStr("abc").lastIndexOf('c'), 2);
    EXPECT_TRUE(s.endsWith(KtStr(".c")));
    EXPECT_FALSE(s.endsWith(KtStr("xa.b.c")));

    const char* start;
    const char* end;
    KtStr spans(", ab,c");
    // The first argument is a set of separators: the leading ", " is skipped and the span stops
    // before the next comma. A text made up of separators gives a null start.
    spans.findSpan(", ", &start, &end);
    EXPECT_EQ(std::string(start, end), "ab");
    KtStr(" ,").findSpan(", ", &start, &end);
    EXPECT_EQ(start, nullptr);
}

TEST(Str, Modifications)
{
    // Some rules the rows pin down: replaceAll goes on after the inserted text, so replacing "."
    // by "\\." ends. remove and replace act on the first match, the pad counts are characters to
    // add rather than a final width, and appendPadded both fills and cuts to its width. Running
    // past the end in erase just removes the rest.
    struct Case {
        const char* what;
        KtStr result;
        const char* expect;
    } cases[] = {
        {"replaceAll with pattern in replacement", KtStr("a.b.c").replaceAll(".", "\\."), "a\\.b\\.c"},
        {"replaceAll same length", KtStr("a.b.c").replaceAll(".", "-"), "a-b-c"},
        {"replaceAll shorter", KtStr("xxaxx").replaceAll("xx", "y"), "yay"},
        {"replaceAll empty pattern", KtStr("ab").replaceAll("", "y"), "ab"},
        {"replace first", KtStr("a.b.c").replace(".", "::"), "a::b.c"},
        {"replace absent", KtStr("abc").replace("x", "y"), "abc"},
        {"replace run longer", KtStr("abcdef").replace(1, 2, "XYZW"), "aXYZWdef"},
        {"replace run shorter", KtStr("abcdef").replace(1, 4, "X"), "aXf"},
        {"remove", KtStr("a--b--c").remove("--"), "ab--c"},
        {"erase middle", KtStr("abcdef").erase(2, 2), "abef"},
        {"erase one", KtStr("abc").erase(1), "ac"},
        {"erase past end", KtStr("abc").erase(2, 9), "ab"},
        {"insert char", KtStr("ac").insert(1, 'b'), "abc"},
        {"insert text at end", KtStr("ab").insert(2, "cd"), "abcd"},
        {"insert count", KtStr("ad").insert(1, "bcx", 2), "abcd"},
        {"append to null", KtStr().append("x"), "x"},
        {"padRight", KtStr("a").padRight(2, '*'), "a**"},
        {"padLeft", KtStr("a").padLeft(3, '0'), "000a"},
        {"padLeft none", KtStr("a").padLeft(-1, '0'), "a"},
        {"resize shorter", KtStr("abcdef").resize(2), "ab"},
        {"resize longer", KtStr("ab").resize(4), "ab  "},
        {"trimLeft", KtStr(" \t\nab ").trimLeft(), "ab "},
        {"trimLeft to line end", KtStr(" \t\nab").trimLeft(true), "\nab"},
        {"trimRight", KtStr(" ab \t\n").trimRight(), " ab"},
        {"trimRight all", KtStr("   ").trimRight(), ""},
        {"removeWhiteSpace", KtStr(" a b\t\tc \n").removeWhiteSpace(), "abc"},
        {"toLower", KtStr("AbC1").toLower(), "abc1"},
        {"toUpper", KtStr("AbC1").toUpper(), "ABC1"},
        {"appendPadded short", KtStr("x").appendPadded("ab", 4), "xab  "},
        {"appendPadded cut", KtStr("x").appendPadded("abcdef", 3), "xabc"},
        {"appendFormat", KtStr("n=").appendFormat("%d/%s", 4, "x"), "n=4/x"},
        {"concatenation", KtStr("ab") + KtStr("cd") + "ef", "abcdef"},
        {"concatenation from C text", "ab" + KtStr("cd"), "abcd"},
    };
    for (const Case& c : cases)
        expectStr(c.result, {c.expect}, c.what);

    // Sources inside the string's own text are copied before it moves.
    KtStr self("abc");
    // Inserting "abc" after the first 'a' gives a + abc + bc. Reading the source after the tail
    // had moved would pick up changed characters.
    self.insert(1, self.c_str());
    EXPECT_STREQ(self.c_str(), "aabcbc");
    self.append(self.c_str() + 4);
    EXPECT_STREQ(self.c_str(), "aabcbcbc");
    self.replace(0, 1, self.c_str() + 1);
    EXPECT_STREQ(self.c_str(), "abcbcbcabcbcbc");
    // The pattern is the last two characters, "bc", which lie in the text being rewritten. Each of
    // the six matches must still be compared with the original "bc".
    self.replaceAll(self.c_str() + 12, "_");
    EXPECT_STREQ(self.c_str(), "a___a___");

    KtStr setOutside("ab");
    // An index past the end is ignored; the string does not grow.
    setOutside.setAt(5, 'x');
    EXPECT_STREQ(setOutside.c_str(), "ab");
}

// Dropping the front costs nothing while the offset is small, but would keep dead text around
// forever. Moving the rest once about half is used up bounds both the waste and the copying.
TEST(Str, FrontRemovalMovesOffsetUntilHalfConsumed)
{
    KtStr s("0123456789");
    const char* data = s.buffer()->data();
    s.erase(0, 2); // 2 < 9 / 2
    EXPECT_EQ(s.c_str(), data + 2);
    s.erase(0, 3); // 5 >= 4: the rest moves once to the front
    EXPECT_EQ(s.c_str(), s.buffer()->data());
    EXPECT_STREQ(s.c_str(), "56789");
    // The buffer itself is now 5 long, so the removed front no longer takes up room.
    EXPECT_EQ(s.buffer()->length(), 5);
    s.erase(0, 1); // the offset moves again
    EXPECT_EQ(s.c_str(), s.buffer()->data() + 1);
    EXPECT_STREQ(s.c_str(), "6789");
}

TEST(Str, TokenisingALongLineMovesItsTextABoundedNumberOfTimes)
{
    // Once half was consumed every removal at the front moved all the rest.
    std::string line;
    for (int i = 0; i < 20000; ++i)
        line += "1 ";
    KtStr s(line.c_str());
    int moves = 0;
    const char* last = s.c_str();
    for (KtStr token = s.takeToken(" "); !token.isNull(); token = s.takeToken(" ")) {
        ASSERT_STREQ(token.c_str(), "1");
        // Taking "1 " advances the text by two characters, so any other address means that the
        // rest was moved. A null string has no address worth comparing.
        if (!s.isNull() && s.c_str() != last + 2)
            ++moves;
        last = s.c_str();
    }
    // Halving 40000 characters down to nothing takes about 16 moves, well under the limit, while a
    // move per token would give thousands.
    EXPECT_LT(moves, 40);
}

TEST(Str, StorageGrowsGeometricallyAndShrinksWhenTheTextDoes)
{
    // Growing by the rounded size at every append copies a long text once
    // per piece.
    KtStr s("");
    int changes = 0;
    int64_t capacity = s.buffer()->capacity();
    for (int i = 0; i < 100000; ++i) {
        s.append("x");
        // The capacity must cover the size rounded up to a multiple of 4; a size of 5 needs at
        // least 8.
        ASSERT_GE(s.buffer()->capacity(), (s.buffer()->size() + 3) / 4 * 4);
        if (s.buffer()->capacity() != capacity)
            ++changes;
        capacity = s.buffer()->capacity();
    }
    // Growing by half each time needs about 29 steps to reach 100000, while growing by 4 bytes
    // would need about 25000.
    EXPECT_LT(changes, 40);
    EXPECT_EQ(s.length(), 100000);
    s.resize(10);
    EXPECT_STREQ(s.c_str(), "xxxxxxxxxx");
    // Cutting the text to 10 characters must also give back the large buffer.
    EXPECT_LT(s.buffer()->capacity(), 64);
}

TEST(Str, TooLongWordsAndLinesAreRefusedWithAnError)
{
    // The default limit is the largest text an int index reaches; a smaller
    // one shows the same refusal without gigabytes of input.
    struct Case {
        // The limit is inclusive: 600 characters pass and 601 are refused. The CR of a CR LF end
        // does not count, so ten letters fit a limit of 10.
        bool line;
        std::string input;
        int limit;
        const char* expected; // nullptr: refused
    } cases[] = {
        {true, std::string(600, 'a') + "\nb", 600, "600"},
        {true, std::string(601, 'a') + "\nb", 600, nullptr},
        {true, std::string(300, 'a'), 200, nullptr},
        {true, std::string(10, 'a') + "\r\n", 10, "10"},
        {false, std::string(600, 'w') + " b", 600, "600"},
        {false, std::string(601, 'w') + " b", 600, nullptr},
        {false, std::string(300, 'w'), 299, nullptr},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        // The message list is global and may hold earlier entries, so the check is on the change
        // in count.
        int had = gMessageList.count();
        KtStr s("x");
        if (c.line)
            s.readLine(in, c.limit);
        else
            s.readWord(in, c.limit);
        if (c.expected) {
            EXPECT_EQ(std::to_string(s.length()), c.expected) << c.input.size();
            EXPECT_FALSE(in.bad());
            EXPECT_EQ(gMessageList.count(), had);
        } else {
            EXPECT_TRUE(s.isNull()) << c.input.size();
            // A refusal marks the stream as bad, so a loop that reads on stops instead of taking
            // the rest of the long line as new input.
            EXPECT_TRUE(in.bad());
            ASSERT_EQ(gMessageList.count(), had + 1);
            EXPECT_EQ(std::string(gMessageList.top()->text().c_str()),
                std::string(c.line ? "Line" : "Word") + " longer than " + std::to_string(c.limit) + " characters.");
            // Removes the message this case caused, leaving the list as it was found.
            gMessageList.pop();
        }
    }
}

TEST(Str, GrowingPastTheLongestStringEndsAsAFailedAllocation)
{
    // Lengths used to narrow to int: a 2^31-character string had length 1.
    EXPECT_DEATH(
        {
            KtStrBuf b("x");
            b.growSize(int64_t(KtStr::kMaxLength) + 1);
        },
        "Unable to allocate memory");
    // Ordinary growth through the same kind of buffer must still work.
    KtStrBuf fits("x");
    fits.setLength(3);
    EXPECT_EQ(fits.length(), 3);
}

// format works with a limited length and cuts longer results without failing; the next call
// replaces the text rather than adding to it.
TEST(Str, FormatCutsAt1023)
{
    std::string big(2000, 'q');
    KtStr s;
    s.format("%s", big.c_str());
    EXPECT_EQ(s.length(), 1023);
    EXPECT_EQ(std::string(s.c_str()), big.substr(0, 1023));
    s.format("%d-%s", 7, "x");
    EXPECT_STREQ(s.c_str(), "7-x");
}

// Every line readLine gives until the null string, which ends the list as
// "<null>".
std::vector<std::string> readLines(std::istream& in)
{
    std::vector<std::string> lines;
    // Ten rounds are enough for these inputs and stop the test from hanging if null never comes.
    for (int i = 0; i < 10; ++i) {
        KtStr line;
        line.readLine(in);
        lines.push_back(line.isNull() ? "<null>" : line.c_str());
        if (line.isNull())
            break;
    }
    return lines;
}

TEST(Str, ReadLineAcceptsBothLineEndsAndLongLines)
{
    std::string longLine(300, 'L');
    std::string exact(255, 'E'); // a piece ends right before the CR LF
    // Lengths 254 and 255 put the CR LF across and right after the end of a piece, where a reader
    // that looks at one piece at a time could leave a CR in the line. An empty input gives no
    // line, but a lone line feed gives one empty line.
    struct Case {
        std::string input;
        std::vector<std::string> lines; // then null
    } cases[] = {
        {"ab\r\n\ncd", {"ab", "", "cd"}},
        {"ab\ncd\n", {"ab", "cd"}},
        {"", {}},
        {"\n", {""}},
        {longLine + "\nx", {longLine, "x"}},
        {longLine, {longLine}},
        {exact + "\r\nnext\r\n", {exact, "next"}},
        {std::string(254, 'e') + "\r\nnext", {std::string(254, 'e'), "next"}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::vector<std::string> expected = c.lines;
        expected.push_back("<null>");
        EXPECT_EQ(readLines(in), expected) << c.input.substr(0, 20);
        EXPECT_TRUE(in.eof());
    }
}

// Serves its text, then fails the way a broken device does.
class FailingBuf : public std::streambuf {
public:
    explicit FailingBuf(std::string text)
        : mText(std::move(text))
    {
    }

protected:
    // The first call hands over the whole text, which must not be empty because its first
    // character is returned. The next call throws, and the istream turns that into its bad state.
    int_type underflow() override
    {
        if (mServed)
            throw std::runtime_error("read error");
        mServed = true;
        // The read pointers refer to mText itself, so it must not change while the stream is
        // reading.
        setg(mText.data(), mText.data(), mText.data() + mText.size());
        return traits_type::to_int_type(mText[0]);
    }

private:
    std::string mText;
    bool mServed = false;
};

TEST(Str, ReadLineOnBrokenStreamGivesNullAndStaysBroken)
{
    FailingBuf buf("ab\ncd");
    std::istream in(&buf);
    KtStr line;
    line.readLine(in);
    EXPECT_STREQ(line.c_str(), "ab");
    // Repeated reads show that the bad state is not cleared by the first attempt. Setting the line
    // to "x" proves that each call makes it null again.
    for (int i = 0; i < 3; ++i) {
        line = "x";
        line.readLine(in);
        EXPECT_TRUE(line.isNull()) << i;
        EXPECT_TRUE(in.bad()) << i;
    }
}

TEST(Str, ReadLineAfterFailedReadClearsOnlyTheFailState)
{
    std::istringstream in("ab\n");
    int n;
    in >> n; // fails without consuming
    ASSERT_TRUE(in.fail());
    KtStr line;
    line.readLine(in);
    EXPECT_STREQ(line.c_str(), "ab");
    // The line feed was found before the end of input, so neither the old failure nor an end state
    // remains.
    EXPECT_TRUE(in.good());
}

TEST(Str, ReadWordAndRead)
{
    std::string longWord(600, 'w');
    std::istringstream in("  one\ttwo  " + longWord);
    KtStr w;
    in >> w;
    EXPECT_STREQ(w.c_str(), "one");
    // The blank that ends a word stays in the stream for the next read.
    EXPECT_EQ(in.peek(), '\t');
    w.readWord(in);
    EXPECT_STREQ(w.c_str(), "two");
    w.readWord(in);
    EXPECT_EQ(std::string(w.c_str()), longWord);
    EXPECT_TRUE(in.good()); // a word at the end of input counts as read
    w.readWord(in);
    // With no word left the read fails, which is how a loop over words ends.
    EXPECT_TRUE(in.fail());
    EXPECT_STREQ(w.c_str(), "");

    std::istringstream names("7 Left arm muscle\n8\n");
    int id;
    names >> id;
    KtStr name;
    // The size counts the terminator, so 6 reads at most five characters: the blank and "Left".
    name.read(names, 6, '\n');
    EXPECT_STREQ(name.c_str(), " Left");
    name.read(names, 80, '\n');
    EXPECT_STREQ(name.c_str(), " arm muscle");
    // The delimiter is not consumed. The next read therefore meets it at once, gives an empty but
    // not null string and sets the fail state.
    EXPECT_EQ(names.peek(), '\n');
    name.read(names, 80, '\n');
    EXPECT_FALSE(name.isNull());
    EXPECT_STREQ(name.c_str(), "");
    EXPECT_TRUE(names.fail());
}

TEST(Str, WritesAndDuplicates)
{
    std::ostringstream out;
    out << KtStr("a b") << '|';
    EXPECT_EQ(out.str(), "a b|");
    char* copy = KtStr("dup").dup();
    EXPECT_STREQ(copy, "dup");
    // The copy comes from new[] and belongs to the caller.
    delete[] copy;
}

} // namespace
