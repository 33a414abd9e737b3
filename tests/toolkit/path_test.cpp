/*
 * Checks path handling at two levels: functions that only edit text, driven by tables of cases,
 * and functions that look at real files made in a scratch folder. Show turns a null string into a
 * visible word, because these functions distinguish "no such part" from an empty part. The lookup
 * tests depend on process-wide state, namely PATH and the working folder, so they set both
 * themselves.
 */
#include "toolkit/path.h"

#include "scratch_dir.h"
#include "toolkit/file_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// The null string shows as "<null>".
std::string Show(const KtStr& s) { return s.isNull() ? "<null>" : s.c_str(); }

TEST(PathTest, JoinComposeAndTrailingSlash)
{
    EXPECT_EQ(Show(KtJoinPath("a", "b")), "a/b");
    EXPECT_EQ(Show(KtJoinPath("a/", "b")), "a/b");
    // An empty folder still gets its slash, which turns a relative name into an absolute one.
    EXPECT_EQ(Show(KtJoinPath("", "b")), "/b");
    EXPECT_EQ(Show(KtComposePath("d", "model", "gz")), "d/model.gz");
    EXPECT_EQ(Show(KtEnsureTrailingSlash("")), "/");
    EXPECT_EQ(Show(KtEnsureTrailingSlash("x/")), "x/");
    EXPECT_EQ(Show(KtEnsureTrailingSlash("x")), "x/");
    EXPECT_TRUE(KtIsAbsolutePath("/x"));
    EXPECT_FALSE(KtIsAbsolutePath("x/"));
    EXPECT_FALSE(KtIsAbsolutePath(""));
}

TEST(PathTest, DirAndBaseNames)
{
    // One trailing slash is ignored when another separator precedes it, so "a/b/" splits into "a"
    // and "b", while "abc/" stays whole and has no folder. The root is kept as the folder of "/x",
    // and a backslash separates too.
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
    } cases[] = {
        {"a/b/c.txt", "a/b", "c.txt"},
        {"a/b/", "a", "b"},
        {"/x", "/", "x"},
        {"x", "<null>", "x"},
        {"abc/", "<null>", "abc/"},
        {"c:\\x\\y", "c:\\x", "y"},
        {"/", "<null>", "/"},
        {"", "<null>", "<null>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(KtPathDirName(c.path)), c.dir) << c.path;
        EXPECT_EQ(Show(KtPathBaseName(c.path)), c.base) << c.path;
    }
    EXPECT_TRUE(KtPathDirName(nullptr).isNull());
    EXPECT_TRUE(KtPathBaseName(nullptr).isNull());
}

TEST(PathTest, SplitPath)
{
    // The extension starts after the last dot, so "model.v1.gz" keeps "model.v1" as its base. For
    // ".cfg" the base is empty but not null. Unlike KtPathBaseName, the split leaves the trailing
    // slash in "b/".
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
        const char* ext;
    } cases[] = {
        {"/data/model.v1.gz", "/data", "model.v1", "gz"},
        {"README", "<null>", "README", "<null>"},
        {".cfg", "<null>", "", "cfg"},
        {"a/b/", "a", "b/", "<null>"},
    };
    for (const Case& c : cases) {
        // Stale values prove that an absent part is overwritten with null rather than left alone.
        KtStr dir = "stale", base = "stale", ext = "stale";
        KtSplitPath(c.path, &dir, &base, &ext);
        EXPECT_EQ(Show(dir), c.dir) << c.path;
        EXPECT_EQ(Show(base), c.base) << c.path;
        EXPECT_EQ(Show(ext), c.ext) << c.path;
    }
    // Each output is optional.
    KtSplitPath("a/b.c", nullptr, nullptr, nullptr);
}

TEST(PathTest, MakeAbsolutePath)
{
    // Climbing above the root gives null instead of stopping there: "/a/.." is "/", but "/a/../.."
    // fails. With base "/h", "x/../../.." goes from /h/x to /h, then to /, then fails. A relative
    // path also needs a base that is absolute itself.
    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {"x/./y/../z", "/home/u", "/home/u/x/z"},
        {"/a//b/", nullptr, "/a/b"},
        {"/a/..", nullptr, "/"},
        {"/..", nullptr, "<null>"},
        {"/a/../..", nullptr, "<null>"},
        {"../v", "/home/u", "/home/v"},
        {"/a//", nullptr, "/a"},
        {".", "/home/u", "/home/u"},
        {"a/b", "relative", "<null>"},
        {"/", nullptr, "/"},
        {"//x//./y/", nullptr, "/x/y"},
        {"/a/b\\/c", nullptr, "/a/b/c"},
        {"/a/b\\", nullptr, "/a/b"},
        {"/a/./../b/..", nullptr, "/"},
        {"x/../../..", "/h", "<null>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(KtMakeAbsolutePath(c.path, c.base)), c.expected) << c.path;
    // Without a base, a relative path starts from the current folder.
    EXPECT_EQ(Show(KtMakeAbsolutePath("q", nullptr)), Show(KtCurrentDir()) + "/q");
}

TEST(PathTest, MakeAbsolutePathOfManyComponentsDoesNotRecurse)
{
    // Normalising recursed once per component: 100,000 overflowed the stack.
    std::string path, expected;
    // Each group of three adds two folders and removes the second, leaving one "/d" per group.
    for (int i = 0; i < 100000; ++i) {
        path += i % 3 == 2 ? "/.." : "/d";
        if (i % 3 == 0)
            expected += "/d";
    }
    path += "/./end";
    EXPECT_EQ(Show(KtMakeAbsolutePath(path.c_str(), nullptr)), expected + "/end");
}

TEST(PathTest, CompressedNames)
{
    // A suffix counts only with something before it and in exactly this case, and the word is left
    // untouched when the answer is false.
    struct Case {
        const char* name;
        bool compressed;
        const char* word;
    } cases[] = {
        {"a.gz", true, "gz"},
        {".gz", false, "-"},
        {"a.Z", true, "Z"},
        {".Z", false, "-"},
        {"p.jpeg", true, "jpeg"},
        {".jpeg", false, "-"},
        {"a.GZ", false, "-"},
        {"a.gzip", false, "-"},
    };
    for (const Case& c : cases) {
        KtStr word = "-";
        EXPECT_EQ(KtIsCompressedFileName(c.name, &word), c.compressed) << c.name;
        EXPECT_EQ(Show(word), c.word) << c.name;
    }
    // A jpeg name counts as compressed above but is not stripped here. Its ext becomes null,
    // whereas "ab" leaves ext as it was, so a caller has to initialise it.
    struct Strip {
        const char* name;
        const char* stripped;
        const char* ext;
    } strips[] = {
        {"model.gz", "model", ".gz"},
        {"model.Z", "model", ".Z"},
        {"model.jpeg", "model.jpeg", "<null>"},
        {"ab", "ab", "untouched"},
    };
    for (const Strip& s : strips) {
        KtStr ext = "untouched";
        EXPECT_EQ(Show(KtStripCompressionExt(s.name, &ext)), s.stripped) << s.name;
        EXPECT_EQ(Show(ext), s.ext) << s.name;
    }
}

TEST(PathTest, ResolveCompressedName)
{
    ScratchDir dir;
    std::string m = dir.file("m");
    // The files are added in rising order of preference, so each new one must win over those
    // already there: first .Z, then .gz, then the plain name. With none present the name comes
    // back unchanged.
    EXPECT_EQ(Show(KtResolveCompressedName(m.c_str())), m);
    dir.write("m.Z", "z");
    EXPECT_EQ(Show(KtResolveCompressedName(m.c_str())), m + ".Z");
    dir.write("m.gz", "g");
    EXPECT_EQ(Show(KtResolveCompressedName(m.c_str())), m + ".gz");
    dir.write("m", "plain");
    EXPECT_EQ(Show(KtResolveCompressedName(m.c_str())), m);
}

TEST(PathTest, SearchPathSkipsEmptyEntries)
{
    ScratchDir dir;
    mkdir(dir.file("bin").c_str(), 0755);
    dir.write("bin/tool", "#!/bin/sh\n", 0755);
    // Without execute permission a file is not a command, even in a listed folder.
    dir.write("bin/plain", "", 0644);
    // An empty entry would stand for the current directory; it must not.
    dir.write("cwdtool", "#!/bin/sh\n", 0755);
    // The working folder must be the one holding cwdtool, or the case with empty entries would
    // pass without testing anything.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    struct Case {
        std::string path;
        const char* name;
        std::string expected;
    } cases[] = {
        {"::" + dir.file("bin") + ":", "tool", dir.file("bin") + "/tool"},
        {dir.file("bin") + "/", "tool", dir.file("bin") + "/tool"},
        {"::" + dir.file("bin") + ":", "cwdtool", "<null>"},
        {"", "tool", "<null>"},
        {dir.file("bin"), "plain", "<null>"},
    };
    for (const Case& c : cases) {
        ScopedEnv path("PATH", c.path.c_str());
        KtStr found = "stale";
        bool ok = KtFindCommand(c.name, &found);
        // The found name is only looked at on success.
        EXPECT_EQ(ok ? Show(found) : std::string("<null>"), c.expected) << c.path << " " << c.name;
        EXPECT_EQ(Show(KtFindInPath(c.name)), c.expected) << c.path << " " << c.name;
    }
    ScopedEnv unset("PATH", nullptr);
    EXPECT_FALSE(KtFindCommand("tool", nullptr));
    EXPECT_TRUE(KtFindInPath("tool").isNull());
    // The working folder belongs to the whole process, so the test moves out of the scratch folder
    // before it ends.
    ASSERT_EQ(chdir("/"), 0);
}

} // namespace
