/*
 * Checks the string helpers of the toolkit: expanding environment variables in text and putting
 * them back, natural ordering, numbers in names, indent removal, pattern matching and name
 * rewriting. Most tests walk a table of cases and print the input when one fails. The expansion
 * cases go through Expand with a MapEnv, so their results depend on the table in the test and not
 * on the machine. One test uses the real process environment and removes its variable again.
 */
#include "toolkit/string_utils.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// A null result is turned into "<null>" so that it can't pass for an empty string. The length is
// handed over explicitly, so a zero byte inside the result would not cut the comparison short.
std::string Expand(const char* text, MapEnv& env, bool raw = false)
{
    KtStr s = raw ? KtExpandEnvRaw(text, env) : KtExpandEnv(text, env);
    return s.isNull() ? "<null>" : std::string(s.c_str(), static_cast<size_t>(s.length()));
}

TEST(StringUtilsTest, ExpandEnv)
{
    // Values are expanded in turn: "$D/e" becomes "$HOME/d/e" and then "/u/d/e". A name may hold a
    // '$' itself, so "$A$B" finds the entry "A$B" and gives "ab", not "$Abee". Without raw, the
    // slash that ends HOME and the one after the name become one.
    MapEnv env({{"HOME", "/u/"}, {"A$B", "ab"}, {"B", "bee"}, {"D", "$HOME/d"}, {"EMPTY", ""}});
    struct Case {
        const char* text;
        const char* expected;
        bool raw;
    } cases[] = {
        {"$HOME/x", "/u/x", false},
        {"$HOME/x", "/u//x", true},
        {"a$UNSET/b", "a$UNSET/b", false},
        {"$", "$", false},
        {"$A$B", "ab", false},
        {"$U$B/x", "$Ubee/x", false},
        {"$D/e", "/u/d/e", false},
        {"x$EMPTY y", "x y", false},
        {"del\x7f"
         "byte $HOME",
            "del\x7f"
            "byte /u",
            false},
        {"\x7f$UNSET", "\x7f$UNSET", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.text, env, c.raw), c.expected) << c.text;
    KtStr null;
    EXPECT_TRUE(null.expandEnv(env).isNull());
}

TEST(StringUtilsTest, ExpandEnvEndsOnVariablesThatReferToThemselves)
{
    // SELF names itself, P and Q name each other, and GROW doubles its references with each pass.
    // Expansion therefore needs a bound on both passes and size. For P and GROW only the bound is
    // checked, not the exact text where it stops.
    MapEnv env({{"SELF", "$SELF"}, {"P", "$Q/p"}, {"Q", "$P/q"}, {"GROW", "$GROW/$GROW"}});
    EXPECT_EQ(Expand("$SELF", env), "$SELF");
    std::string loop = Expand("$P/x", env);
    EXPECT_NE(loop.find('$'), std::string::npos);
    EXPECT_LT(Expand("$GROW", env).size(), 100000u);
}

TEST(StringUtilsTest, ExpandEnvOfManyDollarsLooksEachNameUpOnce)
{
    // Every '$' of a run asked for the whole rest of the run as its name.
    struct CountingEnv : MapEnv {
        using MapEnv::MapEnv;
        // Adds up the characters of the names asked for, which measures the work without depending
        // on time.
        char* getVar(const char* name) override
        {
            asked += std::strlen(name);
            return MapEnv::getVar(name);
        }
        size_t asked = 0;
    } env(std::map<std::string, std::string> {{"B", "bee"}});
    // Asking for the rest of the run at each of 100,000 '$' would add up to about 5,000,000,000
    // characters. The limit below allows 20 for each '$'.
    std::string text(100000, '$');
    EXPECT_EQ(Expand((text + "/$B").c_str(), env), text + "/bee");
    EXPECT_LT(env.asked, 2000000u);
}

TEST(StringUtilsTest, ExpandEnvUsesTheProcessEnvironment)
{
    setenv("PIXREEL_TEST_DIR", "/opt/t/", 1);
    EXPECT_STREQ(KtExpandEnv("$PIXREEL_TEST_DIR/m").c_str(), "/opt/t/m");
    EXPECT_STREQ(KtExpandEnvRaw("$PIXREEL_TEST_DIR/m").c_str(), "/opt/t//m");
    unsetenv("PIXREEL_TEST_DIR");
}

TEST(StringUtilsTest, UnexpandEnv)
{
    // NAME ends in a slash, yet "/home/a" must still match it and give "$NAME".
    MapEnv env({{"NAME", "/home/a/"}, {"DATA", "/home/a/data"}, {"PROJ", "/data/proj"}, {"ROOT", "/"}});
    struct Case {
        const char* path;
        const char* variable;
        const char* expected;
        bool changed;
    } cases[] = {
        {"/home/a/data/models/x", "DATA", "$DATA/models/x", true},
        // Whole components only: a plain prefix named another file.
        {"/home/ab/x", "NAME", "/home/ab/x", false},
        {"/data/project2/tex.png", "PROJ", "/data/project2/tex.png", false},
        {"/data/proj/tex.png", "PROJ", "$PROJ/tex.png", true},
        {"/data/proj/", "PROJ", "$PROJ", true},
        {"/x/y", "ROOT", "$ROOT/x/y", true},
        {"/home/a", "NAME", "$NAME", true},
        {"/home/a/data", "DATA", "$DATA", true},
        {"/other/x", "DATA", "/other/x", false},
        {"/home/a/data/x", "UNSET", "/home/a/data/x", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a call that never writes it fails.
        bool changed = !c.changed;
        KtStr r = KtUnexpandEnv(c.path, c.variable, env, &changed);
        EXPECT_STREQ(r.c_str(), c.expected) << c.path;
        EXPECT_EQ(changed, c.changed) << c.path;
    }
}

TEST(StringUtilsTest, NaturalOrder)
{
    // Only the sign of the result is compared. Zero does not mean equal text: "a01" and "a1"
    // compare equal because leading zeros don't count. The long number is too large for a signed
    // 64-bit integer and must still sort after 1.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"img2", "img10", -1},
        {"img", "img", 0},
        {"b1", "a2", 1},
        {"a01", "a1", 0},
        {"frame9", "frame10", -1},
        {"x10y2", "x10y10", -1},
        {"a1", "a1b", -1},
        {"abc", "ab1", 1},
        {"a99999999999999999999", "a1", 1},
    };
    for (const Case& c : cases) {
        int r = KtCompareNatural(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
    EXPECT_EQ(KtCompareNatural(KtStr(), KtStr()), 0);
    EXPECT_LT(KtCompareNatural(KtStr(), "a"), 0);
}

TEST(StringUtilsTest, NumbersInNames)
{
    EXPECT_STREQ(KtNextNumberedName("a9").c_str(), "a10");
    EXPECT_STREQ(KtNextNumberedName("x").c_str(), "x2");
    EXPECT_STREQ(KtNextNumberedName("abc09").c_str(), "abc10");
    EXPECT_STREQ(KtNextNumberedName("abc7").c_str(), "abc8");

    int index = -1;
    EXPECT_TRUE(KtStr("ab3c").findFirstDigit(&index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(KtStr("abc").findFirstDigit(&index));
    // A failed search leaves the index alone, so it still holds the 2 from the call before.
    EXPECT_EQ(index, 2);

    int value = -1, used = -1;
    EXPECT_TRUE(KtStr(" -12x").parseLeadingInt(&value, &used));
    EXPECT_EQ(value, -12);
    // The count includes the leading blank and the sign: 1 + 1 + 2 digits = 4.
    EXPECT_EQ(used, 4);
    // Text without a number is no failure: it gives 0 with nothing used. False is kept for a
    // number that doesn't fit.
    EXPECT_TRUE(KtStr("x").parseLeadingInt(&value, &used));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(used, 0);
    EXPECT_FALSE(KtStr("99999999999999999999999").parseLeadingInt(&value, &used));

    EXPECT_EQ(KtStr("a//").countTrailingSlashes(), 2);
    EXPECT_EQ(KtStr("a").countTrailingSlashes(), 0);
}

TEST(StringUtilsTest, RemoveCommonIndent)
{
    // Blank lines don't count towards the common indent, so the single blank in "  a\n \n  b" does
    // not lower it to 1. A tab and blanks have no common start, which leaves that text as it is.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"    a\n      b\n    c", "a\n  b\nc"},
        {"\n\n  a\n\n  b\n", "a\n\nb\n"},
        {"\ta\n  b", "\ta\n  b"},
        {"  a\n \n  b", "a\n\nb"},
        {"", ""},
        {"a", "a"},
    };
    for (const Case& c : cases) {
        KtStr s = c.text;
        EXPECT_STREQ(s.removeCommonIndent().c_str(), c.expected) << c.text;
    }
}

TEST(StringUtilsTest, EscapeRegexAndGlobMatcher)
{
    KtStr s = "a.b+c$d^e*f?g(h)i|j\\k";
    EXPECT_STREQ(s.escapeRegex().c_str(), "a\\.b\\+c\\$d\\^e\\*f\\?g\\(h\\)i|j\\k");

    KtStrMatcher globs;
    globs.setPattern("*.gz|*.Z", true, false);
    // Each alternative gets its own anchors. With one pair around the whole, "^.*\\.gz|.*\\.Z$"
    // would also match "a.gzip".
    EXPECT_STREQ(globs.pattern().c_str(), "^.*\\.gz$|^.*\\.Z$");
    EXPECT_TRUE(globs.match("a.gz"));
    EXPECT_TRUE(globs.match("b.Z"));
    EXPECT_FALSE(globs.match("a.gzip"));
    EXPECT_FALSE(globs.match("a.GZ"));
    globs.setPattern("*.gz", true, true);
    EXPECT_TRUE(globs.match("A.GZ"));

    KtStrMatcher regex;
    EXPECT_FALSE(regex.match("anything"));
    regex.setPattern("^arm_(l|r)$", false, false);
    EXPECT_TRUE(regex.match("arm_l"));
    EXPECT_FALSE(regex.match("arm_x"));
    regex.setPattern("(unclosed", false, false);
    EXPECT_FALSE(regex.match("(unclosed"));
}

TEST(StringUtilsTest, NameRewriter)
{
    KtNameRewriter suffix;
    suffix.fromSuffix = "_l";
    suffix.toSuffix = "_left";
    EXPECT_STREQ(suffix.rewrite("arm_l").c_str(), "arm_left");
    EXPECT_STREQ(suffix.rewrite("leg").c_str(), "leg");
    // An exception is a whole name; without it "keep_l" would become "keep_left".
    suffix.exceptions.insert("keep_l");
    EXPECT_STREQ(suffix.rewrite("keep_l").c_str(), "keep_l");

    KtNameRewriter prefix;
    prefix.fromPrefix = "old_";
    prefix.toPrefix = "";
    EXPECT_STREQ(prefix.rewrite("old_arm").c_str(), "arm");
    // Taking the prefix away would leave an empty name, so the name is kept.
    EXPECT_STREQ(prefix.rewrite("old_").c_str(), "old_");
    prefix.fromPrefix = "";
    prefix.toPrefix = "new_";
    EXPECT_STREQ(prefix.rewrite("arm").c_str(), "new_arm");
    EXPECT_TRUE(prefix.rewrite(KtStr()).isNull());
}

} // namespace
