// The option scan of the built program: usage, version, and the exact
// message and status of every refused option.
#include "tests/tool/pixreel_run_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// Compared whole with standard output, so a reworded option, a moved blank line or a new version
// or release date in the tool must be repeated here to the character. The version number also
// stands by itself in the expectation for -v below.
const char kUsageAndVersion[] = "USAGE\n"
                                "  pixreel [<options>] <anim>\n"
                                "\n"
                                "OPTIONS\n"
                                "  -viewpoint <path>\n"
                                "  -viewpoint_attached_to <body> <dofs>\n"
                                "  -camera_anim <path>\n"
                                "  -movie <new movie file>\n"
                                "  -base <first frame number>\n"
                                "  -images <image pattern>\n"
                                "  -depth_images mm|scaled|ms1|ms2 <image pattern>\n"
                                "  -depths <path>\n"
                                "  -range <first> <last>\n"
                                "  -size <width> <height>\n"
                                "  -quality <percent>\n"
                                "  -floor_surface on|off\n"
                                "  -floor_grid on|off\n"
                                "  -floor_surface_color <color>\n"
                                "  -background_color <color>\n"
                                "  -lighting_enabled on|off\n"
                                "  -transparency_mode add|blend\n"
                                "\n"
                                "NOTES\n"
                                "  If -movie, -images and -depth_images options are not specified,\n"
                                "  no image/movie files will be generated.\n"
                                "\n"
                                "  Colors are specified using the format \"#RRGGBB\".  Double\n"
                                "  quotes are required.\n"
                                "    Examples:\n"
                                "      \"#FF0000\" = red\n"
                                "      \"#00FF00\" = green\n"
                                "      \"#00FFFF\" = cyan\n"
                                "\n"
                                "  Dofs are specified as comma separated values with no spaces.\n"
                                "    Examples:\n"
                                "      tx,tz,rz\n"
                                "      tx,tz\n"
                                "\n"
                                "VERSION\n"
                                "  0.6.1\n"
                                "\n"
                                "RELEASED\n"
                                "  September 26, 2018\n"
                                "\n";

// Running with no arguments at all counts as asking for help, so it succeeds and writes to
// standard output. Giving options but no anim is refused instead, as the last row of the refused
// cases shows.
TEST(CommandLine, NoArgumentsPrintsUsageAndVersion)
{
    PixreelRun run = RunPixreel({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kUsageAndVersion);
    EXPECT_EQ(run.err, "");
}

// Printing the version leaves the run with status 1 and an empty standard output, the same outcome
// as a refused option. A script that reads the version has to take it from standard error.
TEST(CommandLine, VersionOptionPrintsToStandardErrorAndFails)
{
    // The second list puts -v behind an option that takes a value and in front of an anim. The
    // scan must step over "50" to find it and then stop, as even a complete command line prints
    // the version alone. Naming the vector type in the first element lets the second be a plain
    // braced list.
    for (auto args : {std::vector<std::string> {"-v"}, {"-quality", "50", "-v", "anim.x"}}) {
        PixreelRun run = RunPixreel(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "\npixreel 0.6.1\n\n");
        EXPECT_EQ(run.out, "");
    }
}

// One command line and the whole of standard error it must give, final newline included.
struct Refused {
    std::vector<std::string> args;
    const char* message;
};

// Each row must end with status 1, an empty standard output and its message alone. Since the texts
// are compared for equality, a second complaint or a progress line ahead of the message fails the
// row.
TEST(CommandLine, RefusedOptionsGiveTheirMessage)
{
    // Some rows pin down limits. After "-range 5 3" the accepted first frame becomes the lower
    // bound of the last, hence "at least 5", while "0 3" already fails on the first frame's own
    // minimum of 1. A value that is no number, "abc", is reported like one that is too small.
    // 99999999999 does not fit in 32 bits and must still be reported as above 16384, not wrapped
    // into range. Switches are case-sensitive, so "ON" is refused, and -depths is refused both
    // with no depth images and with the mm type.
    const Refused cases[] = {
        {{"anim.x", "-images", "a#.png"}, "Extra parameters specified.\n"},
        {{"-images", "out.png", "anim.x"}, "Image pattern contains no '#'\n"},
        {{"-depth_images", "jpeg", "a#.png", "anim.x"}, "Invalid depth image type specified.\n"},
        {{"-depth_images", "mm", "a.png", "anim.x"}, "Depth image pattern contains no '#'\n"},
        {{"-depth_images", "mm"}, "No value given for image pattern\n"},
        {{"-lighting_enabled", "ON", "anim.x"}, "Invalid value for lighting enabled\n"},
        {{"-floor_grid", "yes", "anim.x"}, "Invalid value for floor grid\n"},
        {{"-floor_surface"}, "No value given for floor surface\n"},
        {{"-range", "5", "3", "anim.x"}, "Value for last frame must be at least 5\n"},
        {{"-range", "0", "3", "anim.x"}, "Value for first frame must be at least 1\n"},
        {{"-range", "2"}, "No value given for last frame\n"},
        {{"-base", "-1", "anim.x"}, "Value for base frame number must be at least 0\n"},
        {{"-quality", "abc", "anim.x"}, "Value for quality must be at least 1\n"},
        {{"-size", "640", "0", "anim.x"}, "Value for height must be at least 1\n"},
        {{"-size", "20000", "480", "anim.x"}, "Value for width must be at most 16384\n"},
        {{"-size", "640", "99999999999", "anim.x"}, "Value for height must be at most 16384\n"},
        {{"-size", "640"}, "No value given for height\n"},
        {{"-depths", "d.txt", "anim.x"}, "-depths is only valid with the ms1 or ms2 depth image type.\n"},
        {{"-depths", "d.txt", "-depth_images", "mm", "a#.png", "anim.x"},
            "-depths is only valid with the ms1 or ms2 depth image type.\n"},
        {{"-background_color", "FF0000", "anim.x"},
            "Invalid value for background color: color values must start with '#'\n"},
        {{"-background_color", "#F00", "anim.x"}, "Invalid color value specified for background color\n"},
        {{"-floor_surface_color", "#1234", "anim.x"}, "Invalid color value specified for floor surface color\n"},
        {{"-transparency_mode", "over", "anim.x"}, "Invalid value for -transparency_mode\n"},
        {{"-movie"}, "No value given for new movie file\n"},
        {{"-camera_anim"}, "No value given for camera anim path\n"},
        {{"-viewpoint_attached_to"}, "No value given for viewpoint attached to\n"},
        {{"-viewpoint_attached_to", "Head"}, "No value given for viewpoint atached to\n"},
        {{"-images", "a#.png"}, "No value given for anim\n"},
    };
    for (const Refused& c : cases) {
        PixreelRun run = RunPixreel(c.args);
        // The rows share one test body and a failed expectation does not stop the loop, so the
        // printed arguments tell which row failed.
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.status, 1) << shown;
        EXPECT_EQ(run.err, c.message) << shown;
        EXPECT_EQ(run.out, "") << shown;
    }
}

// This failure is reported as a message with an "ERROR:" prefix and a cause, not as one bare line,
// so the test looks for the parts and their order instead of comparing the whole text.
TEST(CommandLine, BadDofListPrintsBothMessagesThroughTheMessageList)
{
    // "foo" follows two valid dofs, so the list has to be checked to its end, and the message must
    // name the bad entry, not the whole list.
    PixreelRun run = RunPixreel({"-viewpoint_attached_to", "Head", "tx,ty,foo", "anim.x"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("ERROR: Invalid value for viewpoint attached to"));
    EXPECT_THAT(run.err, HasSubstr("Invalid dof \"foo\" specified."));
    // The general message comes before its cause. A text that is not found gives npos, the largest
    // position, which would let this line pass without the cause; the two checks above rule that
    // out.
    EXPECT_LT(run.err.find("viewpoint attached to"), run.err.find("Invalid dof"));
}

} // namespace
