/*
 * Checks how the toolkit derives its base, data, model, config and volume directories from
 * environment variables. Each row of one table pairs a set of variables with a probe and the text
 * it should give. The parent prepares the environment, a re-executed child runs the probe, and the
 * child's exit code carries the verdict back. Two further tests call the environment functions
 * directly, one ending the process on a missing variable, the other setting, reading and unsetting
 * a variable in this process.
 */
#include "toolkit/app_dirs.h"

#include "toolkit/environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

// The directory state is read before main, so every case runs in a freshly
// started copy of this program with the environment prepared for it.
namespace {

// Prepare touches these names and no others. A variable used by a new row must be added here, or
// its value is never set and whatever the calling shell holds reaches the child.
const char* const kVariables[] = {"HOME", "VANTO_DIR", "KOR_DIR", "TS_DIR", "VANTO_DATA_DIR", "KOR_DATA_DIR",
    "TS_DATA_DIR", "V_CONFIG_DIR", "V_VOLUME_DIR", "VANTO_PELVANE_DIR", "KOR_PELVANE_DIR"};

void Prepare(const std::map<std::string, std::string>& vars)
{
    for (const char* name : kVariables) {
        auto it = vars.find(name);
        // A name that the row leaves out is unset, while a name mapped to "" is set to an empty
        // value; the row about empty values depends on that difference.
        if (it == vars.end())
            unsetenv(name);
        else
            setenv(name, it->second.c_str(), 1);
    }
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    // std::string cannot be built from a null pointer, and the marker keeps an unset variable
    // apart from an empty one.
    return v ? v : "<unset>";
}

std::string Show(const KtStr& s) { return s.isNull() ? "<null>" : s.c_str(); }

struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    std::function<std::string()> probe;
    std::string expected;
};

// Ends the child with 0 when the probe gives the expected text.
void RunProbe(const Case& c)
{
    std::string got = c.probe();
    if (got != c.expected)
        std::fprintf(stderr, "%s: got '%s'\n", c.what, got.c_str());
    // EXPECT_EXIT is given an empty pattern, which matches whatever was printed, so the exit code
    // alone decides; the message above just explains a failure.
    std::exit(got == c.expected ? 0 : 1);
}

class AppDirsTest : public ::testing::Test {
protected:
    // This style starts the program again instead of only forking, because a forked child would
    // keep the state that the parent computed before main.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(AppDirsTest, StartUpEnvironmentChoosesTheDirectories)
{
    const std::string home = "/home/u/Documents/vanto/";
    const Case cases[] = {
        {"defaults under HOME", {{"HOME", "/home/u"}},
            [] {
                // The directories are asked for in a statement of their own: operands of + have no
                // fixed order of evaluation, and the variables must be read after these calls. The
                // variables hold the path without the final slash that the functions return.
                std::string dirs = Show(KtAppBaseDir()) + " " + Show(KtDataDir()) + " " + Show(KtModelDir());
                return dirs + " " + Env("KOR_DATA_DIR") + " " + Env("VANTO_DATA_DIR") + " " + Env("TS_DATA_DIR");
            },
            home + " " + home + "workspace/default/ " + home + "workspace/default/model/ " + home + "workspace/default "
                + home + "workspace/default " + home + "workspace/default"},
        {"VANTO_DIR wins over KOR_DIR", {{"VANTO_DIR", "/opt/v"}, {"KOR_DIR", "/opt/k"}},
            [] { return Show(KtAppBaseDir()) + " " + Show(KtBaseDirVarName()) + " " + Show(KtAppBinDir()); },
            "/opt/v/ KOR_DIR /opt/v/bin/"},
        {"TS_DIR only in the older-product mode", {{"TS_DIR", "/opt/t"}, {"HOME", "/h"}},
            [] {
                // This must be computed before the mode changes: it ignores TS_DIR and falls back
                // to HOME, while the same lookup afterwards gives /opt/t/.
                KtStr plain = KtAppDirs().computeBaseDir();
                KtEnterTessalMode();
                std::string base = Show(KtAppBaseDir());
                return Show(plain) + " " + base + " " + Show(KtAppName()) + " " + Show(KtBaseDirVarName()) + " "
                    + Show(KtMaterialLibVarName());
            },
            "/h/Documents/vanto /opt/t/ Tessal TS_DIR TS_MTL_LIB"},
        {"VANTO_DATA_DIR wins over KOR_DATA_DIR", {{"VANTO_DATA_DIR", "/d/"}, {"KOR_DATA_DIR", "/k"}},
            [] { return Show(KtDataDir()) + " " + Show(KtDataDirVarName()) + " " + Show(KtAnimDir()); },
            "/d/ VANTO_DATA_DIR /d/anim/"},
        {"KOR_DATA_DIR alone", {{"KOR_DATA_DIR", "/k"}},
            [] { return Show(KtDataDir()) + " " + Show(KtDataDirVarName()); }, "/k/ KOR_DATA_DIR"},
        {"a data variable set after start-up changes nothing", {{"HOME", "/h"}},
            [] {
                setenv("VANTO_DATA_DIR", "/late", 1);
                std::string has = KtHasDataDirVar() ? "has " : "none ";
                return has + Show(KtDataDir());
            },
            "none /h/Documents/vanto/workspace/default/"},
        {"setting the data directory leaves the environment alone", {{"HOME", "/h"}},
            [] {
                // In the first row KOR_DATA_DIR ends up filled with the default directory. Here
                // the directory is set before anything asks for it, so the variable stays unset.
                KtSetDataDir("/x");
                std::string dirs = Show(KtDataDir()) + " " + Show(KtModelDir());
                return dirs + " " + Env("KOR_DATA_DIR");
            },
            "/x/ /x/model/ <unset>"},
        {"config and volume directories", {{"V_CONFIG_DIR", "/c"}, {"VANTO_DATA_DIR", "/d"}},
            [] { return Show(KtConfigDir()) + " " + Show(KtVolumeDir()) + " " + Show(KtDirHistoryFile()); },
            "/c/ /d/volume/ /d/.workspace/dir_history"},
        {"empty values count as set, missing HOME", {{"VANTO_DIR", ""}, {"VANTO_DATA_DIR", ""}},
            [] {
                // An empty VANTO_DIR does not fall back to HOME; the final slash added to the
                // empty text gives "/".
                std::string base = Show(KtAppBaseDir());
                return base + " " + Show(KtDataDir());
            },
            "/ /"},
        {"no HOME at all", {}, [] { return Show(KtAppBaseDir()); }, "/Documents/vanto/"},
        {"the virtual environment answers with computed directories", {{"VANTO_DIR", "/opt/v/"}, {"HOME", "/h"}},
            [] {
                KtAppDirs dirs;
                // VANTO_DATA_DIR is not set in this row, so its answer is computed from the base
                // directory. VANTO_DIR comes back without its final slash, and HOME passes through
                // unchanged.
                VirtualEnv env(&dirs);
                return Show(KtGetEnvStr("VANTO_DIR", env)) + " " + Show(KtGetEnvStr("VANTO_DATA_DIR", env)) + " "
                    + Show(KtGetEnvStr("HOME", env));
            },
            "/opt/v /opt/v/workspace/default /h"},
        {"base directory set by hand", {{"VANTO_DIR", "/opt/v"}},
            [] {
                KtSetAppBaseDir("/other");
                std::string base = Show(KtAppBaseDir());
                return base + " " + Show(KtAppBinDir());
            },
            "/other/ /other/bin/"},
        {"pelvane directory from VANTO_PELVANE_DIR", {{"VANTO_PELVANE_DIR", "/p/"}},
            [] {
                // The final slash of /p/ is dropped on export.
                KtExportPelvaneDir();
                return Env("KOR_PELVANE_DIR");
            },
            "/p"},
        {"pelvane directory by default", {},
            [] {
                KtExportPelvaneDir();
                return Env("KOR_PELVANE_DIR") + " " + Env("VANTO_PELVANE_DIR");
            },
            "/var/tmp/pelvane /var/tmp/pelvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The child inherits the environment as it stands when EXPECT_EXIT launches it, so this
        // call has to come first. The child then walks the same loop and runs the probe just for
        // the row it was started for.
        Prepare(c.vars);
        EXPECT_EXIT(RunProbe(c), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(AppDirsTest, RequiredVariableThatIsMissingEndsTheProcess)
{
    unsetenv("PIXREEL_SURELY_UNSET");
    EXPECT_EXIT(KtRequireEnv("PIXREEL_SURELY_UNSET"), ::testing::ExitedWithCode(1),
        "Environment variable 'PIXREEL_SURELY_UNSET' not defined.");
}

TEST(EnvironmentTest, VariablesThroughTheSystemEnvironment)
{
    KtSetEnv("PIXREEL_TEST_VAR", "");
    EXPECT_TRUE(KtHasEnv("PIXREEL_TEST_VAR"));
    EXPECT_STREQ(KtGetEnvStr("PIXREEL_TEST_VAR").c_str(), "");
    KtSetEnvDir("PIXREEL_TEST_VAR", "/a/b/");
    // The result is a copy that belongs to the caller, hence the free below. KtSetEnvDir has
    // removed the final slash from the stored value.
    char* value = KtRequireEnv("PIXREEL_TEST_VAR");
    EXPECT_STREQ(value, "/a/b");
    std::free(value);
    KtUnsetEnv("PIXREEL_TEST_VAR");
    EXPECT_FALSE(KtHasEnv("PIXREEL_TEST_VAR"));
    EXPECT_EQ(KtGetEnv("PIXREEL_TEST_VAR"), nullptr);
    EXPECT_TRUE(KtGetEnvStr("PIXREEL_TEST_VAR").isNull());
}

} // namespace
