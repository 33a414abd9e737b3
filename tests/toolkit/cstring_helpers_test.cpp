/*
 * Checks string helpers that stop at a given buffer size, helpers that allocate, a case-blind
 * compare, and small questions about files. The bounded copies run on buffers filled with a
 * marker, so a write past the size shows, and the file test works in a temporary folder that it
 * removes itself.
 */
#include "toolkit/cstring_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

TEST(CStringHelpers, BoundedFormatting)
{
    char buffer[8];
    // The result is the length the whole text would need, 20, though only seven characters and the
    // terminator fit. A result not below the size thus means the text was cut.
    EXPECT_EQ(KtSnprintf(buffer, sizeof buffer, "%s", "abcdefghijklmnopqrst"), 20);
    EXPECT_STREQ(buffer, "abcdefg");
}

TEST(CStringHelpers, CopyAndAppendHonourTheSize)
{
    // The guard lies directly behind the buffer and is filled with '#', so a single byte written
    // too far changes it.
    struct Guarded {
        char bytes[8];
        char guard[4];
    };
    struct Case {
        const char* start;
        const char* source;
        bool append;
        size_t size;
        const char* expect;
    } cases[] = {
        {"", "abc", false, 8, "abc"},
        {"", "abcdefghij", false, 8, "abcdefg"},
        {"xyz", "", false, 8, ""},
        {"ab", "cd", true, 8, "abcd"},
        {"abcd", "efghij", true, 8, "abcdefg"},
        {"abcdefg", "h", true, 8, "abcdefg"},
        {"abc", "def", true, 4, "abc"},
    };
    for (const Case& c : cases) {
        Guarded g;
        std::memset(&g, '#', sizeof g);
        std::strcpy(g.bytes, c.start);
        char* result = c.append ? KtStrCat(g.bytes, c.size, c.source) : KtStrCopy(g.bytes, c.size, c.source);
        EXPECT_EQ(result, g.bytes);
        EXPECT_STREQ(g.bytes, c.expect) << c.start << " + " << c.source;
        EXPECT_EQ(std::string(g.guard, 4), "####");
    }
    char untouched[2] = {'x', 'y'};
    // With size 0 there is no room even for a terminator, so nothing may be written.
    KtStrCopy(untouched, 0, "abc");
    KtStrCat(untouched, 2, "abc"); // no terminator within the size
    EXPECT_EQ(std::string(untouched, 2), "xy");

    char n[6];
    std::memset(n, '#', sizeof n);
    // Copies two characters and fills with zeros up to the count of 4, leaving the last two bytes
    // alone.
    KtStrNCopy(n, sizeof n, "ab", 4);
    EXPECT_EQ(std::string(n, 6), std::string("ab\0\0##", 6));
    // The size of 3 cuts the count of 5. The zero at n[3] was already there from the call before,
    // so it says nothing about a terminator being added.
    KtStrNCopy(n, 3, "abcdef", 5);
    EXPECT_EQ(std::string(n, 6), std::string("abc\0##", 6));
}

TEST(CStringHelpers, AllocatedTexts)
{
    char* text = KtStrDup("ab");
    // The old block is handed over and the returned pointer replaces it; the final text is
    // released with free().
    text = KtStrAppendAlloc(text, "cde");
    EXPECT_STREQ(text, "abcde");
    std::free(text);
    EXPECT_EQ(KtStrDup(nullptr), nullptr);
}

TEST(CStringHelpers, CaseCompareAndFindLast)
{
    EXPECT_EQ(KtStrCaseCompare("abc", "ABC"), 0);
    // The sign is the reverse of strcasecmp: the result is the second character minus the first.
    // "ab" against "abc" gives 'c' - 0, and swapping them gives -'c'.
    EXPECT_LT(KtStrCaseCompare("abd", "abc"), 0);
    EXPECT_EQ(KtStrCaseCompare("ab", "abc"), 'c');
    EXPECT_EQ(KtStrCaseCompare("abc", "ab"), -'c');
    EXPECT_EQ(KtStrCaseCompare("", ""), 0);

    const char* path = "a/b/c";
    EXPECT_EQ(KtStrFindLast(path, '/'), path + 3);
    EXPECT_EQ(KtStrFindLast(path, 'x'), nullptr);
    // Unlike strrchr, a search for the terminator finds nothing.
    EXPECT_EQ(KtStrFindLast(path, '\0'), nullptr);
}

TEST(CStringHelpers, FileQuestionsAndTouch)
{
    char dir[] = "/tmp/pixreel-cstring-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/f.txt";
    EXPECT_FALSE(KtFileExists(file.c_str()));
    EXPECT_EQ(KtFileOpen(file.c_str(), "r"), nullptr);
    // Touching a missing file fails and does not create it.
    EXPECT_EQ(KtTouchFile(file.c_str()), -1);

    std::FILE* f = KtFileOpen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    chmod(file.c_str(), 0600);
    EXPECT_TRUE(KtFileExists(file.c_str()));
    EXPECT_TRUE(KtIsReadable(file.c_str()));
    EXPECT_TRUE(KtIsWritable(file.c_str()));
    EXPECT_FALSE(KtIsExecutable(file.c_str()));
    EXPECT_TRUE(KtIsExecutable(dir));

    // Old, unequal times show which one is changed: touching keeps the access time of 1000 and
    // moves only the modification time.
    struct utimbuf old = {1000, 2000};
    ASSERT_EQ(utime(file.c_str(), &old), 0);
    EXPECT_EQ(KtTouchFile(file.c_str()), 0);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_atime, 1000);
    EXPECT_GT(status.st_mtime, 2000);

    unlink(file.c_str());
    rmdir(dir);
}

} // namespace
