/*
 * Runs the token operations of KtStr, which take a value off the front of a string and leave the
 * rest in place. Small adapters give differing operations one signature, so a single table loop
 * can compare the result, the value as text, the remaining string and the pushed message. Separate
 * tests then cover explicit message lists, null strings, option words, vectors and a whole line
 * read item by item. The tests share gMessageList, so those that fill it clear it before they
 * finish.
 */
#include "toolkit/str.h"

#include "toolkit/linked_list.h"
#include "toolkit/message_list.h"
#include "toolkit/point.h"
#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One token operation on an input: whether it succeeds, what it gives
// (as text), what stays in the string and the message it pushes.
struct TokenCase {
    const char* input;
    std::function<bool(KtStr&, std::string&)> op;
    bool ok;
    // On success an empty text here means the value is not compared. A failing case is compared
    // even when the text is empty, because it also states what the target holds after the failure.
    std::string out;
    const char* rest; // null: the string is null afterwards
    const char* message; // null: nothing pushed
};

// Wraps a one-argument take member so that it fits the table. The target is preset to start, which
// the wrappers below set to 5: a failing case that expects 5 shows an untouched target, while one
// that expects 0, such as takeLong on "x", shows that the call wrote to it.
template <class T> std::function<bool(KtStr&, std::string&)> number(bool (KtStr::*take)(T&), T start = T())
{
    return [take, start](KtStr& s, std::string& out) {
        T value = start;
        bool ok = (s.*take)(value);
        out = std::to_string(value);
        return ok;
    };
}

std::function<bool(KtStr&, std::string&)> takeInt = number<int>(&KtStr::takeInt, 5);
std::function<bool(KtStr&, std::string&)> takeLong = number<long>(&KtStr::takeLong, 5);
// takeUnsigned is overloaded, and the explicit template argument selects the overload whose
// reference type matches: unsigned long here, unsigned int in the next line.
std::function<bool(KtStr&, std::string&)> takeUnsigned = number<unsigned long>(&KtStr::takeUnsigned, 5);
std::function<bool(KtStr&, std::string&)> takeUInt = number<unsigned int>(&KtStr::takeUnsigned, 5);
std::function<bool(KtStr&, std::string&)> takeFloat = number<float>(&KtStr::takeFloat, 5);
std::function<bool(KtStr&, std::string&)> takeBool = number<int>(&KtStr::takeBool, 5);
std::function<bool(KtStr&, std::string&)> takeColor = number<int>(&KtStr::takeColor, 5);

// Takes an extra report argument and so cannot go through number(). With true a failure pushes a
// message.
bool takeDouble(KtStr& s, std::string& out)
{
    double v = 5;
    bool ok = s.takeDouble(v, true);
    out = std::to_string(v);
    return ok;
}

// The text is the enumerator's integer value, so the table depends on the numbering of the enum.
// The two failing cases expect 11 and 1 from the same starting rate, so the target cannot be
// relied on to keep its value after a failure.
bool takeFrameRate(KtStr& s, std::string& out)
{
    KtFrameRate rate = KtFrameRate24;
    bool ok = s.takeFrameRate(rate);
    out = std::to_string(int(rate));
    return ok;
}

// Failure shows as a null string rather than a false result. The text "(null)" keeps that apart
// from an empty identifier.
bool takeIdentifier(KtStr& s, std::string& out)
{
    KtStr id = s.takeIdentifier(gMessageList);
    out = id.isNull() ? "(null)" : id.c_str();
    return !id.isNull();
}

// The lambda keeps only the pointer, so word must outlive the returned function; the string
// literals in the table do. The match is a case-sensitive prefix test: "abc" is taken from
// "abcdef" and leaves "def".
std::function<bool(KtStr&, std::string&)> expectWord(const char* word)
{
    return [word](KtStr& s, std::string&) { return s.expectWord(word, gMessageList); };
}

// Leading separators are skipped and the one after the token is removed with it: ",,a,b" gives "a"
// and leaves "b". When the token ends the input the string becomes null, not empty. A failure
// overwrites the "unset" token with an empty one.
bool expectComma(KtStr& s, std::string& out)
{
    KtStr token("unset");
    bool ok = s.expectToken(",", token, gMessageList);
    out = token.c_str();
    return ok;
}

// The single quote has its own member, which takes no message list; other quote characters go
// through takeQuoted. A failing case that still reads "unset" proves the target was not written.
std::function<bool(KtStr&, std::string&)> quoted(char quote)
{
    return [quote](KtStr& s, std::string& out) {
        KtStr text("unset");
        bool ok = quote == '\'' ? s.takeSingleQuoted(text) : s.takeQuoted(quote, text, gMessageList);
        out = text.c_str();
        return ok;
    };
}

// The searched character itself stays in the string, so "a b=c" leaves "=c". If it is missing,
// neither the string nor the target changes, and the leading blank of " abc" survives.
bool upToEquals(KtStr& s, std::string& out)
{
    KtStr text("unset");
    bool ok = s.takeUpTo('=', text);
    out = text.c_str();
    return ok;
}

// Without lines only leading blanks go, and "# one" stays. With lines alone, comments and line
// ends are skipped up to the next text. With stop as well, skipping ends at an empty line: "  #
// one\n  \nx" loses the comment with its line end and the two blanks, then halts at the second
// line end, leaving "\nx".
std::function<bool(KtStr&, std::string&)> skip(bool lines, bool stop)
{
    return [lines, stop](KtStr& s, std::string&) {
        s.skipComments(lines, stop);
        return true;
    };
}

bool removeFirstLine(KtStr& s, std::string&)
{
    s.removeFirstLine();
    return true;
}

TEST(StrTokens, TakeAndExpectTable)
{
    // Failed takes can still remove leading blanks: takeInt on "  abc" leaves "abc". takeInt reads
    // base 10, so "0x10" yields 0 and leaves "x10", while takeUnsigned follows the prefix and
    // turns "0x1F" into 31 and "017" into 15. The range cases sit on the limits, with 2147483648
    // being one more than an int holds. Quoted inputs are escaped twice, once for C++ and once for
    // KtStr, so four backslashes in the string itself become two.
    const TokenCase cases[] = {
        {"12abc", takeInt, true, "12", "abc", nullptr},
        {" \n -7 x", takeInt, true, "-7", " x", nullptr},
        {"abc", takeInt, false, "5", "abc", "Invalid integer value."},
        {"  abc", takeInt, false, "5", "abc", "Invalid integer value."},
        {"0x10", takeInt, true, "0", "x10", nullptr}, // base 10
        {"2147483648", takeInt, false, "5", "2147483648", "Invalid integer value."},
        {"-2147483648", takeInt, true, "-2147483648", "", nullptr},
        {"99999999999", takeLong, true, "99999999999", "", nullptr},
        {"999999999999999999999", takeLong, false, "0", "999999999999999999999", "Invalid integer value."},
        {"x", takeLong, false, "0", "x", "Invalid integer value."},
        {"0x1F rest", takeUnsigned, true, "31", " rest", nullptr},
        {"017", takeUnsigned, true, "15", "", nullptr},
        {"18446744073709551616", takeUnsigned, false, "5", "18446744073709551616", "Invalid integer value."},
        {"4294967295", takeUInt, true, "4294967295", "", nullptr},
        {"4294967296", takeUInt, false, "5", "4294967296", "Invalid integer value."},
        {"1.5e3x", takeDouble, true, "1500.000000", "x", nullptr},
        {"inf", takeDouble, false, "inf", "inf", "Invalid floating point value."},
        {"1e999", takeDouble, false, "inf", "1e999", "Invalid floating point value."},
        {"x", takeDouble, false, "0.000000", "x", "Invalid floating point value."},
        {"   ", takeDouble, false, "5.000000", "", "No value given."},
        {"2.5 3", takeFloat, true, "2.500000", " 3", nullptr},
        {"1e300", takeFloat, false, "5.000000", "1e300", "Invalid floating point value."},
        {"nan", takeFloat, false, "5.000000", "nan", "Invalid floating point value."},
        {"yes,", takeBool, true, "1", ",", nullptr},
        {" OFF", takeBool, true, "0", "", nullptr},
        {"maybe", takeBool, false, "5", "maybe", "Invalid boolean value."},
        {"1x", takeBool, false, "5", "1x", "Invalid boolean value."},
        {"#ff0000 x", takeColor, true, std::to_string(0xFF0000), " x", nullptr},
        {"0x1f", takeColor, true, "31", "", nullptr},
        {"#12345", takeColor, false, "5", "#12345", "Invalid color value."},
        {"_a9 b", takeIdentifier, true, "_a9", " b", nullptr},
        {"9x", takeIdentifier, false, "(null)", "9x", "Invalid identifier."},
        {" \t", takeIdentifier, false, "(null)", "", "Expecting identifier."},
        {"29.97df rest", takeFrameRate, true, "4", " rest", nullptr},
        {"29.97DF", takeFrameRate, false, "11", "29.97DF", "Unsupported timecode rate."},
        {"  ", takeFrameRate, false, "1", "", "Unsupported timecode rate."},
        {"abcdef", expectWord("abc"), true, "", "def", nullptr},
        {" xabc", expectWord("abc"), false, "", "xabc", "'abc' expected."},
        {"ABC", expectWord("abc"), false, "", "ABC", "'abc' expected."},
        {",,a,b", expectComma, true, "a", "b", nullptr},
        {",a", expectComma, true, "a", nullptr, nullptr},
        {",,", expectComma, false, "", nullptr, "Expecting token."},
        {"\"a\\\"b\" rest", quoted('"'), true, "a\"b", " rest", nullptr},
        {" \"a\\\\\\\\b\"", quoted('"'), true, "a\\\\b", "", nullptr},
        {"\"\\\\\\\"\"", quoted('"'), true, "\\\"", "", nullptr},
        {"\"\"", quoted('"'), true, "", "", nullptr},
        {"x\"", quoted('"'), false, "unset", "x\"", "'\"' expected."},
        {"\"abc\\\"", quoted('"'), false, "unset", "abc\\\"", "No closing '\"' found."},
        {"'it\\'s' x", quoted('\''), true, "it's", " x", nullptr},
        {"a b=c", upToEquals, true, "a b", "=c", nullptr},
        {"=c", upToEquals, true, "", "=c", nullptr},
        {" abc", upToEquals, false, "unset", " abc", "'=' expected."},
        {"  # one\n  # two\n x", skip(true, false), true, "", "x", nullptr},
        {"  # one", skip(false, false), true, "", "# one", nullptr},
        {"  \t\n# one\nx", skip(true, true), true, "", "\n# one\nx", nullptr},
        {"  # one\n  \nx", skip(true, true), true, "", "\nx", nullptr},
        {"a\nb\nc", removeFirstLine, true, "", "b\nc", nullptr},
        {"abc", removeFirstLine, true, "", "", nullptr},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.input);
        // The count of one checked below must belong to this case alone.
        gMessageList.clear();
        KtStr s(c.input);
        std::string out;
        EXPECT_EQ(c.op(s, out), c.ok);
        if (!c.out.empty() || !c.ok) {
            EXPECT_EQ(out, c.out);
        }
        // A null string and an empty one are different outcomes, so null needs its own check.
        if (c.rest) {
            EXPECT_EQ(s, c.rest);
        } else {
            EXPECT_TRUE(s.isNull());
        }
        if (c.message) {
            // The assertion leaves the whole test when it fails, because top() is used right after
            // it and needs a message to be there.
            ASSERT_EQ(gMessageList.count(), 1);
            EXPECT_TRUE(gMessageList.errorPending());
            EXPECT_EQ(gMessageList.top()->text(), c.message);
        } else {
            EXPECT_FALSE(gMessageList.hasMessages());
        }
    }
    // Two later tests expect gMessageList to be empty without clearing it first.
    gMessageList.clear();
}

TEST(StrTokens, MessagesGoToTheGivenList)
{
    KtMessageList list;
    KtStr s("abc");
    int i;
    double d;
    EXPECT_FALSE(s.takeInt(i, list));
    // The failed takeInt left "abc" in place, so this call fails on the same text and adds the
    // second message.
    EXPECT_FALSE(s.takeDouble(d, true, list));
    KtStr out;
    EXPECT_FALSE(KtStr("\"open").takeDoubleQuoted(out, list));
    EXPECT_FALSE(gMessageList.hasMessages());
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.top()->text(), "No closing '\"' found.");

    // Without report nothing is pushed anywhere.
    EXPECT_FALSE(KtStr(" ").takeDouble(d, false, list));
    EXPECT_EQ(list.count(), 3);
}

// A null string has to behave like one without any token: takes fail, the target keeps its 3, and
// the calls that only remove text leave the string null.
TEST(StrTokens, NullStringsFailCleanly)
{
    KtStr null;
    int i = 3;
    EXPECT_FALSE(null.takeInt(i));
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(null.takeIdentifier(gMessageList).isNull());
    EXPECT_FALSE(null.expectWord("x", gMessageList));
    EXPECT_EQ(null.identifierLength(), 0);
    null.removeFirstLine();
    null.skipComments(true);
    EXPECT_TRUE(null.isNull());
    gMessageList.clear();
}

TEST(StrTokens, IdentifierLengthAndOptionWords)
{
    // The length is counted from the very first character, so a leading blank gives 0, although
    // takeIdentifier skips blanks. In "ab_1 c" the four characters before the blank count.
    EXPECT_EQ(KtStr("ab_1 c").identifierLength(), 4);
    EXPECT_EQ(KtStr(" ab").identifierLength(), 0);
    EXPECT_EQ(KtStr("1ab").identifierLength(), 0);

    // A word is an option when it starts with a dash and is not a negative number, so "-3" and
    // "-1e3" are values but a lone "-" is an option. The word is a KtStr so that a null string can
    // be a case too.
    struct Case {
        KtStr word;
        bool option;
    } cases[] = {
        {KtStr("-"), true},
        {KtStr("-v"), true},
        {KtStr("--output"), true},
        {KtStr("-3"), false},
        {KtStr("-1.5"), false},
        {KtStr("-1e3"), false},
        {KtStr(""), false},
        {KtStr("x"), false},
        {KtStr(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word.c_str());
        EXPECT_EQ(c.word.isOptionWord(), c.option);
    }
}

// Components are removed one at a time, so after a failure the string starts at the component that
// could not be read: "1 2 x" leaves "x".
TEST(StrTokens, VectorsStopAtTheFailingComponent)
{
    struct Case {
        const char* input;
        bool ok;
        const char* rest;
        const char* component; // message on top of the number's own
        const char* number;
    } cases[] = {
        {" 1 2.5 -3e1 rest", true, " rest", nullptr, nullptr},
        {"1 2 x", false, "x", "Invalid Z component", "Invalid floating point value."},
        {"1 y 3", false, "y 3", "Invalid Y component", "Invalid floating point value."},
        {"1", false, "", "Invalid Y component", "No value given."},
        {"inf 0 0", false, "inf 0 0", "Invalid X component", "Invalid floating point value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        gMessageList.clear();
        KtStr s(c.input);
        KtPoint p(7, 7, 7);
        EXPECT_EQ(s.takeVector(p), c.ok);
        EXPECT_EQ(s, c.rest);
        if (c.ok) {
            EXPECT_EQ(p, KtPoint(1, 2.5f, -30));
            EXPECT_FALSE(gMessageList.hasMessages());
            continue;
        }
        // The point is written only once all three components are read. In "1 2 x" two were
        // already taken, yet it still holds its sevens.
        EXPECT_EQ(p, KtPoint(7, 7, 7));
        ASSERT_EQ(gMessageList.count(), 2);
        EXPECT_EQ(gMessageList.top()->text(), c.component);
        // The number's own message is pushed first and the component's message on top of it, so
        // next() leads to the older one.
        EXPECT_EQ(gMessageList.top()->next()->text(), c.number);
    }
    gMessageList.clear();

    KtList<KtPoint> points;
    KtStr list(" 1 2 3\n 4 5 6  \t");
    ASSERT_TRUE(list.takeVectors(points));
    ASSERT_EQ(points.count(), 2);
    EXPECT_EQ(*static_cast<KtPoint*>(points[1]), KtPoint(4, 5, 6));
    KtStr empty("  ");
    // A blank string counts as success and adds no point. The total of 3 below is therefore the
    // two points from the first list plus "7 8 9" from the broken one.
    EXPECT_TRUE(empty.takeVectors(points));
    KtStr broken("7 8 9 1 2");
    EXPECT_FALSE(broken.takeVectors(points));
    EXPECT_EQ(points.count(), 3); // the point before the failure stays
    gMessageList.clear();
}

TEST(StrTokens, ReadsAValueLineItemByItem)
{
    KtStr line(" 3 \"left arm\" #00ff00 yes 0.25");
    int id, color, flag;
    KtStr name;
    float weight;
    // Each take continues where the previous one stopped, so the order must match the line.
    // Assertions are used because a failed take would leave the later variables without a value to
    // compare.
    ASSERT_TRUE(line.takeInt(id));
    ASSERT_TRUE(line.takeDoubleQuoted(name, gMessageList));
    ASSERT_TRUE(line.takeColor(color));
    ASSERT_TRUE(line.takeBool(flag));
    ASSERT_TRUE(line.takeFloat(weight));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(name, "left arm");
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_EQ(flag, 1);
    // Exact comparison works because 0.25 has an exact binary form.
    EXPECT_EQ(weight, 0.25f);
    EXPECT_EQ(line, "");
    EXPECT_FALSE(gMessageList.hasMessages());
}

} // namespace
