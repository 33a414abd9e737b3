/*
 * Checks how programs and Tcl scripts are found and started. Stub shell scripts in scratch
 * directories stand in for applications and terminals: they log their arguments, and the tests
 * wait for a marker file because the programs run in the background. The script finder is mostly
 * tested with a checker that records the paths it is asked about, and once against real
 * directories. The base and data directories set here are process-wide, so a test that relies on
 * them sets them before it searches.
 */
#include "toolkit/app_programs.h"

#include "scratch_dir.h"
#include "toolkit/app_dirs.h"
#include "toolkit/file_system.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/tcl_script_finder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

Texts Strings(const KtDArray<KtStr>& a)
{
    Texts out;
    for (const KtStr& s : a)
        out.push_back(s.isNull() ? "<null>" : s.c_str());
    return out;
}

// Waits for a file written by a program started in the background.
std::string WaitForFile(const std::string& path)
{
    // Waits at most 500 times 10 ms, about five seconds. The marker appears after the log is
    // complete, so a half-written log is not read; after a timeout the comparison in the test
    // fails instead of the run hanging.
    for (int i = 0; i < 500 && !PathExists(path + ".done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadWholeFile(path);
}

// NUL-separated arguments.
Texts SplitNul(const std::string& s)
{
    Texts out;
    size_t start = 0;
    // Each argument is ended, not separated, by a NUL, so "a\0b\0" gives two texts and anything
    // after the last NUL is dropped. Empty arguments are kept.
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// A stub that records its arguments in <dir>/<name>.args and marks the end.
void RecordingStub(const ScratchDir& dir, const std::string& sub, const std::string& name, const std::string& more = "")
{
    // The result is ignored because a second stub in the same directory finds it already made.
    mkdir(dir.file(sub).c_str(), 0755);
    std::string log = dir.file(name + ".args");
    // The extra commands run between the logging and the marker, so the marker also means that
    // their output is complete.
    dir.write(sub + "/" + name,
        "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + log + "'\n" + more + "touch '" + log + ".done'\n", 0755);
}

TEST(AppProgramsTest, SplitSearchPath)
{
    // Empty fields are dropped and do not stand for the current directory, as they would in a
    // shell's PATH.
    EXPECT_EQ(Strings(KtSplitSearchPath("a::b:")), (Texts {"a", "b"}));
    EXPECT_EQ(Strings(KtSplitSearchPath(":")), Texts {});
    EXPECT_EQ(Strings(KtSplitSearchPath("")), Texts {});
    EXPECT_EQ(Strings(KtSplitSearchPath("/usr/bin")), Texts {"/usr/bin"});
}

TEST(AppProgramsTest, FindApplicationDirListsWhereItLooked)
{
    ScratchDir dir;
    KtSetAppBaseDir(dir.path().c_str());
    ScopedEnv path("PATH", "/usr/bin:/bin");
    // The search goes through the bin directory of the base, then the directory of the running
    // program, then the entries of PATH in order; the expected message lists them that way.
    std::string exeDir = KtPathDirName(KtExecutablePath().c_str()).c_str();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(KtFindApplicationDir("pixreel-no-such-program").isNull());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
        "Couldn't find application pixreel-no-such-program\n  looked in " + dir.path() + "/bin/\n  looked in " + exeDir
            + "\n  looked in /usr/bin\n  looked in /bin\n");
    EXPECT_STREQ(KtFindApplication("sh").c_str(), "/usr/bin/sh");
    // The stub is written after the searches above, so this shows that the base directory is
    // looked at again on each call. The result keeps its final slash.
    RecordingStub(dir, "bin", "app");
    EXPECT_STREQ(KtFindApplicationDir("app").c_str(), (dir.path() + "/bin/").c_str());
}

TEST(AppProgramsTest, UnsetPathEndsTheSearch)
{
    ScratchDir dir;
    KtSetAppBaseDir(dir.path().c_str());
    // The null value leaves PATH unset. The search then ends the process, whereas a program that
    // is merely not found gives a null string.
    ScopedEnv path("PATH", nullptr);
    EXPECT_EXIT(KtFindApplicationDir("pixreel-no-such-program"), ::testing::ExitedWithCode(1),
        "Environment variable 'PATH' not defined.");
}

TEST(AppProgramsTest, RunApplicationPassesWordsWithoutAShell)
{
    ScratchDir dir;
    KtSetAppBaseDir(dir.path().c_str());
    RecordingStub(dir, "bin", "app");
    // If a shell did run the command, touch would create PWNED in the current directory, so that
    // has to be the directory checked below.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Words are split at spaces and tabs, and the double space yields no empty word. Quotes, $(
    // and ; have no meaning, so 'two three' arrives as two words with their quotes. The program
    // name itself is not among the recorded arguments.
    KtRunApplication("app  one 'two three' $(touch PWNED);touch\tPWNED");
    EXPECT_EQ(SplitNul(WaitForFile(dir.file("app.args"))),
        (Texts {"one", "'two", "three'", "$(touch", "PWNED);touch", "PWNED"}));
    EXPECT_FALSE(PathExists(dir.file("PWNED")));
    ASSERT_EQ(chdir("/"), 0);
}

class TerminalTest : public ::testing::Test {
protected:
    // The message list is global, so it is emptied on both sides of a test to keep errors from
    // leaking between tests.
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
    ScratchDir dir;
};

TEST_F(TerminalTest, KonsoleIsPreferredAndRunsTheScript)
{
    std::string out = dir.file("script.out");
    // The stub runs what follows -e, as the terminal would.
    std::string run = "while [ \"$1\" != -e ]; do shift; done; shift; \"$@\" < /dev/null > '" + out + "'\n";
    RecordingStub(dir, "bin", "konsole", run);
    RecordingStub(dir, "bin", "rxvt");
    // The stub directory comes first so that the stubs win over installed terminals; the system
    // directories stay because the stubs need touch and sh.
    ScopedEnv path("PATH", (dir.file("bin") + ":/usr/bin:/bin").c_str());
    // The trailing & puts exit into a subshell, so the script carries on and prints its last line.
    // Text added after the command cannot start with a semicolon, as "& ;" is a shell syntax
    // error.
    KtRunInTerminal("echo \"it ran\"; exit 0 &", "A 'title'", "$(name)");
    Texts args = SplitNul(WaitForFile(dir.file("konsole.args")));
    // The eighth argument is the script text, whose exact wording is left open; its effect is
    // checked through the output. The title and name must arrive unchanged, each as a single
    // argument.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(
        Texts(args.begin(), args.begin() + 7), (Texts {"--title", "A 'title'", "--name", "$(name)", "-e", "sh", "-c"}));
    EXPECT_EQ(ReadWholeFile(out), "it ran\nCommand COMPLETE\n");
    EXPECT_FALSE(PathExists(dir.file("rxvt.args")));
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST_F(TerminalTest, RxvtTakesItsOwnOptions)
{
    RecordingStub(dir, "bin", "rxvt");
    // konsole would be preferred, so this expects none in /usr/bin or /bin.
    ScopedEnv path("PATH", (dir.file("bin") + ":/usr/bin:/bin").c_str());
    KtRunInTerminal("true", "T", nullptr);
    Texts args = SplitNul(WaitForFile(dir.file("rxvt.args")));
    // The null name adds no option, leaving five fixed arguments and the script.
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(Texts(args.begin(), args.begin() + 5), (Texts {"-title", "T", "-e", "sh", "-c"}));
}

TEST_F(TerminalTest, NoTerminalIsAnError)
{
    mkdir(dir.file("empty").c_str(), 0755);
    ScopedEnv path("PATH", dir.file("empty").c_str());
    KtRunInTerminal("true", nullptr, nullptr);
    EXPECT_EQ(MessageTexts(), Texts {"Unable to execute terminal program.  Supported terminals are konsole and rxvt."});
}

// Puts the program in /opt/v/bin, so the script directory derived from it is /opt/v/lib/tcl, the
// same one that VANTO_DIR gives in the search test.
class FixedExecutable : public KtTclScriptFinder::ExecutableFinder {
public:
    KtStr executablePath() override { return "/opt/v/bin/app"; }
};

class RecordingChecker : public KtTclScriptFinder::ExistenceChecker {
public:
    bool exists(const KtStr& path) override
    {
        tried.push_back(path.c_str());
        return tried.back() == found;
    }
    Texts tried;
    std::string found;
};

using Vars = std::map<std::string, std::string>;

// KtAppDirs receives pointers to the other fields. It is declared last so that they are
// constructed before it, and a copied Dirs would still point into the original.
struct Dirs {
    explicit Dirs(Vars vars)
        : env(std::move(vars))
    {
    }
    KtStr vantoData = "/d/", korData, defaultData, base, home;
    bool tessal = false;
    MapEnv env;
    KtAppDirs dirs {&vantoData, &korData, &defaultData, &base, &env, &tessal, &home};
};

TEST(TclScriptFinderTest, DefaultSearchOrder)
{
    Dirs d(Vars {{"VANTO_DIR", "/opt/v"}});
    FixedExecutable exe;
    KtTclScriptFinder finder(&d.dirs, &exe, "anim");
    finder.upperCase = true;
    RecordingChecker checker;
    EXPECT_TRUE(finder.find("x.tcl", checker).isNull());
    // Each root is tried with the kind, with the kind in upper case, and then by itself.
    Texts lib = {"/opt/v/lib/tcl/anim/x.tcl", "/opt/v/lib/tcl/ANIM/x.tcl", "/opt/v/lib/tcl/x.tcl"};
    Texts expected = {"/d/tcl/anim/x.tcl", "/d/tcl/ANIM/x.tcl", "/d/tcl/x.tcl"};
    // The library paths are expected twice, once for the base directory and once for the program's
    // own location. Equal roots are not merged, so a failed search makes nine attempts.
    expected.insert(expected.end(), lib.begin(), lib.end());
    expected.insert(expected.end(), lib.begin(), lib.end());
    EXPECT_EQ(checker.tried, expected);

    RecordingChecker second;
    second.found = "/d/tcl/x.tcl";
    EXPECT_STREQ(finder.find("x.tcl", second).c_str(), "/d/tcl/x.tcl");
    // The third path matches, and the search stops there.
    EXPECT_EQ(second.tried.size(), 3u);
}

TEST(TclScriptFinderTest, SearchPathFromTheVariable)
{
    // The variable replaces the default roots. $VANTO_DIR is expanded, the double slash in
    // /opt/v//s2 collapses to one, and the empty fields at the end are dropped.
    Dirs d(Vars {{"VANTO_DIR", "/opt/v/"}, {"VANTO_TCL", "/s1:$VANTO_DIR/s2::"}});
    FixedExecutable exe;
    KtTclScriptFinder finder(&d.dirs, &exe, "kind");
    EXPECT_EQ(Strings(finder.searchPath()), (Texts {"/s1", "/opt/v/s2"}));
    EXPECT_EQ(Strings(finder.scriptDirs()), (Texts {"/s1/kind", "/s1", "/opt/v/s2/kind", "/opt/v/s2"}));
}

TEST(TclScriptFinderTest, LibTclDirOfTheProgram)
{
    EXPECT_STREQ(KtLibTclDirOf("/opt/v/bin/prog").c_str(), "/opt/v/lib/tcl");
    // The program name and its directory are both removed; for a program in the root, the root
    // itself remains.
    EXPECT_STREQ(KtLibTclDirOf("/prog").c_str(), "/lib/tcl");
    ::testing::internal::CaptureStderr();
    EXPECT_STREQ(KtLibTclDirOf(KtStr()).c_str(), "./lib/tcl");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not get path of executable\n");
}

TEST(TclScriptFinderTest, RealSearchFindsAScriptInTheDataDirectory)
{
    ScratchDir dir;
    mkdir(dir.file("tcl").c_str(), 0755);
    mkdir(dir.file("tcl/ANIM").c_str(), 0755);
    dir.write("tcl/ANIM/s.tcl", "puts hi\n");
    KtSetDataDir(dir.path().c_str());
    ScopedEnv tcl("VANTO_TCL", nullptr);
    // Only the upper-case directory exists, so the same call without the flag finds nothing on a
    // case-sensitive file system.
    EXPECT_STREQ(KtFindTclScript("s.tcl", "anim", true).c_str(), dir.file("tcl/ANIM/s.tcl").c_str());
    EXPECT_TRUE(KtFindTclScript("s.tcl", "anim", false).isNull());
    KtSetAppBaseDir(dir.path().c_str());
    EXPECT_STREQ(KtTclLibDir().c_str(), (dir.path() + "/tcllib/").c_str());
    std::string own = KtLibTclDirOf(KtExecutablePath()).c_str();
    // Until the base directory has a lib/tcl of its own, the directory beside the program is used.
    // The choice is made on each call, so creating lib/tcl below changes the answer.
    EXPECT_STREQ(KtTclDir().c_str(), (own + "/").c_str());
    mkdir(dir.file("lib").c_str(), 0755);
    mkdir(dir.file("lib/tcl").c_str(), 0755);
    EXPECT_STREQ(KtTclDir().c_str(), (dir.path() + "/lib/tcl/").c_str());
}

} // namespace
