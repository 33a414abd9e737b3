// Whole runs of the built program under X: the files it writes, checked
// with identify and ffprobe, its progress lines, its depth values, and how
// it fails on bad inputs and on outputs that cannot be written.
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kData = PIXREEL_TEST_DATA "/tool";

std::string Identify(const std::string& path)
{
    return ToolOutput({"identify", "-format", "%m %w %h %z %[channels]", path});
}

// The 16-bit value of a grey image at a column and a row from the top.
int GreyAt(const std::string& path, int x, int y)
{
    std::string raw = ToolOutput({"convert", path, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
        "-depth", "16", "-endian", "MSB", "gray:-"});
    if (raw.size() != 2)
        return -1;
    return (uint8_t(raw[0]) << 8) | uint8_t(raw[1]);
}

// Standard error from its first error on: later frames are handed to the
// output workers, and their progress printed, before an earlier frame's
// failure is known, but nothing is printed after it.
std::string FromFirstError(const std::string& err)
{
    size_t at = err.find("ERROR: ");
    return at == std::string::npos ? "" : err.substr(at);
}

// The 8- or 16-bit grey values of a whole image, top row first.
std::vector<int> GreyValues(const std::string& path, int bits)
{
    std::string raw = ToolOutput({"convert", path, "-depth", std::to_string(bits), "-endian", "MSB", "gray:-"});
    std::vector<int> values;
    for (size_t i = 0; i + (bits / 8) <= raw.size(); i += size_t(bits / 8))
        values.push_back(bits == 8 ? uint8_t(raw[i]) : (uint8_t(raw[i]) << 8 | uint8_t(raw[i + 1])));
    return values;
}

TEST(RenderRun, ExampleWritesImagesDepthsAndMovieWithProgress)
{
    ScratchDir out;
    PixreelRun run
        = RunPixreel({"-viewpoint", "front.vpt", "-range", "1", "4", "-base", "1", "-images", out.file("frame_###.png"),
                         "-depth_images", "mm", out.file("depth_##.png"), "-movie", out.file("walk.mov"), "walk.anim"},
            ExamplesDir());
    ASSERT_EQ(run.status, 0) << run.err;
    for (int k = 1; k <= 4; ++k) {
        std::string n = std::to_string(k);
        EXPECT_EQ(Identify(out.file("frame_00" + n + ".png")), "PNG 640 480 8 srgb") << n;
        EXPECT_EQ(Identify(out.file("depth_0" + n + ".png")), "PNG 640 480 16 gray") << n;
    }
    EXPECT_FALSE(PathExists(out.file("frame_005.png")));
    EXPECT_EQ(ProbeMovie(out.file("walk.mov")), "mjpeg,60/1,4\n");
    // The outputs are saved while later frames are drawn; each frame's lines
    // come in their order.
    for (int k = 1; k <= 4; ++k) {
        std::string n = std::to_string(k);
        size_t rendering = run.err.find("\nRendering frame " + n + "\n");
        size_t depth = run.err.find("\nSaving depth image " + out.file("depth_0" + n + ".png") + "\n");
        size_t image = run.err.find("\nSaving image " + out.file("frame_00" + n + ".png") + "\n");
        ASSERT_NE(image, std::string::npos) << run.err;
        EXPECT_LT(rendering, depth) << n;
        EXPECT_LT(depth, image) << n;
    }
    EXPECT_THAT(run.err, HasSubstr("Found a light\n"));
    EXPECT_EQ(run.out, "");
}

TEST(RenderRun, ProgressOfEachFrameComesBeforeTheNextFrameWithThePoolBusy)
{
    ScratchDir out;
    PixreelRun run
        = RunPixreel({"-viewpoint", "front.vpt", "-range", "1", "10", "-base", "1", "-size", "320", "240", "-images",
                         out.file("f##.png"), "-depth_images", "mm", out.file("d##.png"), "walk.anim"},
            ExamplesDir());
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected = "Found a light\ncasts_shadows=1\n1 lights\nenabled shadows.\n";
    for (int k = 1; k <= 10; ++k) {
        std::string n = (k < 10 ? "0" : "") + std::to_string(k);
        expected += "Rendering frame " + std::to_string(k) + "\nSaving depth image " + out.file("d" + n + ".png")
            + "\nSaving image " + out.file("f" + n + ".png") + "\n";
    }
    EXPECT_EQ(run.err, expected);
}

TEST(RenderRun, WholeRangeAndDefaultBaseNumberFromZero)
{
    ScratchDir out;
    PixreelRun run = RunPixreel({"-images", out.file("w#.ppm"), "wall.anim"}, kData);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"w0.ppm", "w1.ppm", "w2.ppm"})
        EXPECT_EQ(Identify(out.file(name)), "PPM 640 480 8 srgb") << name;
    EXPECT_FALSE(PathExists(out.file("w3.ppm")));
}

TEST(RenderRun, DepthOfAWallAtAKnownDistance)
{
    // The wall fills the view 100 inches (2540 mm) in front of the camera;
    // with a shadow-casting light the render draws with another projection.
    for (const char* anim : {"wall.anim", "lit_wall.anim"}) {
        ScratchDir out;
        PixreelRun run = RunPixreel({"-viewpoint", "wall.vpt", "-floor_surface", "off", "-floor_grid", "off", "-range",
                                        "2", "2", "-depth_images", "mm", out.file("d#.png"), anim},
            kData);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string depth = out.file("d1.png");
        EXPECT_NEAR(GreyAt(depth, 320, 239), 2540, 2) << anim;
        EXPECT_NEAR(GreyAt(depth, 100, 60), 2540, 2) << anim;
        EXPECT_EQ(GreyAt(depth, 5, 240), 65535) << anim; // nothing drawn
    }
}

TEST(RenderRun, DepthListHoldsTheMinimumOfEachFrame)
{
    ScratchDir out;
    PixreelRun run
        = RunPixreel({"-viewpoint", "wall.vpt", "-floor_surface", "off", "-floor_grid", "off", "-base", "1",
                         "-depth_images", "ms1", out.file("d#.png"), "-depths", out.file("depths.txt"), "wall.anim"},
            kData);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string list = ReadWholeFile(out.file("depths.txt"));
    ASSERT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;
    for (int k = 1; k <= 3; ++k) {
        size_t at = list.find(std::to_string(k) + " ");
        ASSERT_NE(at, std::string::npos) << list;
        int mm = std::atoi(list.c_str() + at + 2);
        EXPECT_NEAR(mm, 2540, 2) << list;
    }
    EXPECT_EQ(Identify(out.file("d1.png")), "PNG 640 480 8 srgb");
}

struct BadInput {
    const char* anim;
    const char* message;
};

TEST(RenderRun, BadInputsGiveTheReadersMessagesAndNoMovie)
{
    const BadInput cases[] = {
        {"missing_motion.anim", "Unable to open \"nowhere.mot\"."},
        {"wrong_version.anim", "Unsupported datafile version 3.00."},
        {"nowhere.anim", "Unable to open \"nowhere.anim\"."},
        {"-h", "Unable to open \"-h\"."}, // there is no help option
    };
    for (const BadInput& c : cases) {
        ScratchDir out;
        PixreelRun run = RunPixreel({"-movie", out.file("m.mov"), c.anim}, kData);
        EXPECT_EQ(run.status, 1) << c.anim;
        EXPECT_THAT(run.err, HasSubstr("ERROR: ")) << c.anim;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.anim;
        EXPECT_FALSE(PathExists(out.file("m.mov"))) << c.anim;
    }
}

TEST(RenderRun, FailedOutputsEndTheRunWithTheMovieClosed)
{
    ScratchDir out;
    const std::string missing = out.file("no/such/dir/");
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int movieFrames; // 0: no movie is left, since one without frames cannot be read
    } cases[] = {
        {{"-images", missing + "f#.png"}, "Could not write image to file.\n       " + missing + "f0.png\n", 1},
        // The frame whose depth image failed still gets its movie frame.
        {{"-depth_images", "mm", missing + "d#.png"},
            "Could not write PNG image to file.\n       " + missing + "d0.png\n", 1},
        {{"-depth_images", "ms1", missing + "d#.png"}, "Could not write image to file.\n       " + missing + "d0.png\n",
            1},
        {{"-depth_images", "ms2", out.file("d#.png"), "-depths", missing + "depths.txt"}, "Could not create file ", 3},
    };
    for (const Case& c : cases) {
        std::string movie = out.file("m.mov");
        std::remove(movie.c_str());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-movie", movie, "wall.anim"});
        PixreelRun run = RunPixreel(args, kData);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        if (c.movieFrames == 0)
            EXPECT_FALSE(PathExists(movie)) << c.message;
        else
            EXPECT_EQ(ProbeMovie(movie), "mjpeg,60/1," + std::to_string(c.movieFrames) + "\n") << c.message;
    }
    EXPECT_EQ(FolderEntries(out.path()), (std::vector<std::string> {"d0.png", "d1.png", "d2.png", "m.mov"}));
    // A movie that cannot be made is not removed: the path may hold something else.
    std::string taken = out.file("taken.mov");
    ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
    PixreelRun refused = RunPixreel({"-movie", taken, "wall.anim"}, kData);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("ERROR: "));
    EXPECT_TRUE(PathExists(taken));
    PixreelRun run = RunPixreel({"-movie", missing + "m.mov", "wall.anim"}, kData);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("File \"" + missing + "m.mov\" is unwritable."));
    EXPECT_THAT(run.err, Not(HasSubstr("Rendering frame")));
}

TEST(RenderRun, MappingOfABodyTheModelLacksStillPosesTheModel)
{
    // The mapping maps body 9, which the model has not, and moves the wall
    // (body 1) 40 inches away.
    ScratchDir out;
    PixreelRun run = RunPixreel({"-viewpoint", "wall.vpt", "-floor_surface", "off", "-floor_grid", "off", "-range", "1",
                                    "1", "-depth_images", "mm", out.file("d#.png"), "missing_body.anim"},
        kData);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("ERROR")));
    EXPECT_THAT(run.err, Not(HasSubstr("WARNING")));
    EXPECT_NEAR(GreyAt(out.file("d0.png"), 320, 239), 2540 + 1016, 2);
}

TEST(RenderRun, RangeEndingAtTheLargestFrameNumberEnds)
{
    ScratchDir out;
    PixreelRun run
        = RunPixreel({"-range", "2147483647", "2147483647", "-base", "1", "-images", out.file("f#.ppm"), "wall.anim"},
            kData, [] { alarm(60); }); // a loop that goes on is ended
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 400);
    EXPECT_THAT(run.err, HasSubstr("Rendering frame 2147483647\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("Rendering frame -")));
    EXPECT_EQ(FolderEntries(out.path()), std::vector<std::string> {"f2147483647.ppm"});
}

// ImageMagick's limits as the environment lowers them.
void LowerImageLimits()
{
    setenv("MAGICK_WIDTH_LIMIT", "1000", 1);
    setenv("MAGICK_HEIGHT_LIMIT", "800", 1);
    setenv("MAGICK_AREA_LIMIT", "500000", 1);
}

TEST(RenderRun, SizeBeyondTheImageLimitsIsRefusedBeforeDrawing)
{
    struct Case {
        const char* width;
        const char* height;
        const char* message; // null: rendered
    } cases[] = {
        {"1001", "10", "The image width 1001 is above ImageMagick's width limit of 1000 pixels."},
        {"10", "801", "The image height 801 is above ImageMagick's height limit of 800 pixels."},
        {"1000", "501", "The image area 1000 x 501 is above ImageMagick's area limit of 500000"},
        {"1000", "500", nullptr},
    };
    const std::vector<std::vector<std::string>> outputs
        = {{"-images", "f#.png"}, {"-depth_images", "ms2", "d#.png"}, {"-movie", "m.mov"}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& output : outputs) {
            ScratchDir out;
            std::vector<std::string> args = {"-size", c.width, c.height, "-range", "1", "1"};
            for (const std::string& a : output)
                args.push_back(a.find('.') == std::string::npos ? a : out.file(a));
            args.push_back("wall.anim");
            PixreelRun run = RunPixreel(args, kData, LowerImageLimits);
            std::string what = std::string(c.width) + "x" + c.height + " " + output[0];
            if (!c.message) {
                EXPECT_EQ(run.status, 0) << what << run.err;
                EXPECT_EQ(FolderEntries(out.path()).size(), 1u) << what;
                continue;
            }
            EXPECT_EQ(run.status, 1) << what;
            EXPECT_THAT(Unwrapped(run.err), HasSubstr(std::string("ERROR: ") + c.message)) << what;
            EXPECT_THAT(run.err, Not(HasSubstr("Rendering frame"))) << what;
            EXPECT_TRUE(FolderEntries(out.path()).empty()) << what;
        }
    }
    // Without an image output the image limits do not matter.
    PixreelRun run = RunPixreel({"-size", "1001", "10", "-range", "1", "1", "wall.anim"}, kData, LowerImageLimits);
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(RenderRun, SizeBeyondThePixelCacheIsRefused)
{
    // 8 bytes a pixel: 1000 x 500 needs 4 MB, more than memory and disk allow.
    ScratchDir out;
    PixreelRun run = RunPixreel({"-size", "1000", "500", "-images", out.file("f#.png"), "wall.anim"}, kData, [] {
        setenv("MAGICK_MEMORY_LIMIT", "3MB", 1);
        setenv("MAGICK_DISK_LIMIT", "4MB", 1);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(Unwrapped(run.err),
        HasSubstr("ERROR: An image of 1000 x 500 needs 4000000 bytes of pixel cache, more "
                  "than ImageMagick's memory and disk limits (3000000 and 4000000 bytes)."));
    EXPECT_TRUE(FolderEntries(out.path()).empty());
}

TEST(RenderRun, SizeTheImageLibraryCouldNotTakeAbortedTheRun)
{
    // The limits of Debian's ImageMagick policy: 16000 pixels a side.
    ScratchDir out;
    PixreelRun run
        = RunPixreel({"-size", "16383", "1", "-images", out.file("f#.png"), "-movie", out.file("m.mov"), "wall.anim"},
            kData, [] { setenv("MAGICK_WIDTH_LIMIT", "16000", 1); });
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(Unwrapped(run.err), HasSubstr("width limit of 16000 pixels."));
    EXPECT_TRUE(FolderEntries(out.path()).empty());
}

// Files may grow to `bytes` only; a write beyond fails instead of ending
// the process.
std::function<void()> FileSizeLimit(rlim_t bytes)
{
    return [bytes] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}

TEST(RenderRun, FailedWriteLeftAHalfFileUnderTheOutputName)
{
    // A 640 x 480 PPM is 921615 bytes.
    ScratchDir out;
    PixreelRun run = RunPixreel({"-images", out.file("f#.ppm"), "wall.anim"}, kData, FileSizeLimit(400000));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err,
        HasSubstr(
            "ERROR: Could not write image to file.\n       File too large.\n       " + out.file("f0.ppm") + "\n"));
    EXPECT_TRUE(FolderEntries(out.path()).empty());

    // The encoder is killed in the middle of the file: what it wrote goes.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    run = RunPixreel({"-images", out.file("f#.ppm"), "wall.anim"}, kData, [&options] {
        setenv("LD_PRELOAD", PIXREEL_KILL_SHIM, 1);
        setenv("PIXREEL_TEST_KILL_CLOSE", "/.f0.ppm.", 1);
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(Unwrapped(run.err),
        HasSubstr("ERROR: Could not write image to file. " + out.file("f0.ppm") + " The image encoder process "));
    EXPECT_THAT(run.err, HasSubstr(" was killed by signal 9.\n"));
    EXPECT_TRUE(FolderEntries(out.path()).empty());

    // The movie of the example outgrows the limit at its second frame: it
    // keeps the first.
    run = RunPixreel({"-movie", out.file("m.mov"), "walk.anim"}, ExamplesDir(), FileSizeLimit(40000));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(
        run.err, HasSubstr("ERROR: Unable to write image: File too large.\n       " + out.file("m.mov") + "\n"));
    EXPECT_EQ(FolderEntries(out.path()), std::vector<std::string> {"m.mov"});
    EXPECT_EQ(ProbeMovie(out.file("m.mov")), "mjpeg,60/1,1\n");
}

TEST(RenderRun, OutputNameThatIsALinkReplacesTheFileItPointsAt)
{
    ScratchDir out;
    std::string target = out.write("target.ppm", "old");
    ASSERT_EQ(symlink(target.c_str(), out.file("f0.ppm").c_str()), 0);
    PixreelRun run = RunPixreel({"-range", "1", "1", "-images", out.file("f#.ppm"), "wall.anim"}, kData);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Identify(target), "PPM 640 480 8 srgb");
    EXPECT_EQ(FolderEntries(out.path()), (std::vector<std::string> {"f0.ppm", "target.ppm"}));
}

// A link to nothing stands for the file it points at, as a link to a file
// does: that file is written, in its own folder, and the link stays.
TEST(RenderRun, OutputNamesThatAreLinksToNothingHaveTheirFilesWritten)
{
    ScratchDir out, elsewhere;
    ASSERT_EQ(mkdir(out.file("made").c_str(), 0755), 0);
    const std::vector<std::string> links = {"d0.png", "depths.txt", "f0.ppm", "m.mov"};
    for (const std::string name : {"d0.png", "depths.txt", "f0.ppm"})
        ASSERT_EQ(symlink(("made/" + name).c_str(), out.file(name).c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.file("m.mov").c_str(), out.file("m.mov").c_str()), 0);
    PixreelRun run
        = RunPixreel({"-range", "1", "1", "-images", out.file("f#.ppm"), "-depth_images", "ms1", out.file("d#.png"),
                         "-depths", out.file("depths.txt"), "-movie", out.file("m.mov"), "wall.anim"},
            kData);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& name : links) {
        struct stat st;
        EXPECT_TRUE(lstat(out.file(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << name;
    }
    EXPECT_EQ(
        FolderEntries(out.path()), (std::vector<std::string> {"d0.png", "depths.txt", "f0.ppm", "m.mov", "made"}));
    EXPECT_EQ(FolderEntries(out.file("made")), (std::vector<std::string> {"d0.png", "depths.txt", "f0.ppm"}));
    EXPECT_EQ(Identify(out.file("made/f0.ppm")), "PPM 640 480 8 srgb");
    EXPECT_EQ(Identify(out.file("made/d0.png")).substr(0, 12), "PNG 640 480 ");
    EXPECT_EQ(ReadWholeFile(out.file("made/depths.txt")).substr(0, 2), "0 ");
    EXPECT_EQ(ProbeMovie(elsewhere.file("m.mov")), "mjpeg,60/1,1\n");

    // A link into a folder that is missing fails as a name in that folder
    // would, and stays.
    ASSERT_EQ(symlink("none/n.mov", out.file("n.mov").c_str()), 0);
    run = RunPixreel({"-range", "1", "1", "-movie", out.file("n.mov"), "wall.anim"}, kData);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(Unwrapped(run.err),
        HasSubstr("ERROR: File \"" + out.file("n.mov") + "\" is unwritable. Parent directory \"" + out.file("none")
            + "\" does not exist.\n"));
    struct stat st;
    EXPECT_TRUE(lstat(out.file("n.mov").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_FALSE(PathExists(out.file("none")));
}

// On a read-only file system the outputs that cannot be made say so.
TEST(RenderRun, ReadOnlyFileSystemIsNamedAsTheReason)
{
    ScratchDir out;
    const std::string ro = out.file("ro");
    PrivateMount mount({"mount", "-t", "tmpfs", "-o", "ro,size=64k", "pixreel-test", ro}, ro);
    PixreelRun run = RunPixreel({"-range", "1", "1", "-movie", ro + "/m.mov", "wall.anim"}, kData);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(Unwrapped(run.err),
        HasSubstr("ERROR: File \"" + ro + "/m.mov\" is unwritable. Unable to create file in \"" + ro
            + "\": Read-only file system.\n"));
    run = RunPixreel({"-range", "1", "1", "-images", ro + "/f#.png", "wall.anim"}, kData);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(Unwrapped(run.err),
        HasSubstr("ERROR: Could not write image to file. Read-only file system. " + ro + "/f0.png\n"));
}

// Depth images and the depth list of frames 1 (the wall over the floor) and
// 2 (the wall hidden: only floor, surface and grid, and background), seen
// from above the floor.
struct FloorViewDepths {
    ScratchDir out;
    int minimums[2] = {0, 0};
    FloorViewDepths()
    {
        std::vector<std::string> view = {"-viewpoint", "floor_view.vpt", "-range", "1", "2"};
        std::vector<std::string> mm = view, ms2 = view;
        mm.insert(mm.end(), {"-depth_images", "mm", out.file("mm#.png"), "hidden.anim"});
        ms2.insert(ms2.end(),
            {"-depth_images", "ms2", out.file("ms2_#.png"), "-depths", out.file("depths.txt"), "hidden.anim"});
        EXPECT_EQ(RunPixreel(mm, kData).status, 0);
        EXPECT_EQ(RunPixreel(ms2, kData).status, 0);
        std::string list = ReadWholeFile(out.file("depths.txt"));
        EXPECT_EQ(std::sscanf(list.c_str(), "0 %d\n1 %d\n", &minimums[0], &minimums[1]), 2) << list;
    }
};

TEST(RenderRun, FloorOnlyFrameMinimumCountedTheGridLines)
{
    FloorViewDepths run;
    EXPECT_EQ(run.minimums[1], 65535);
    EXPECT_GT(run.minimums[0], 7000); // the wall's nearest point
    EXPECT_LT(run.minimums[0], 9000);
}

TEST(RenderRun, Ms2LevelsInTheFileAreCentimetresBehindTheMinimum)
{
    FloorViewDepths run;
    for (int k = 0; k < 2; ++k) {
        std::vector<int> depths = GreyValues(run.out.file("mm" + std::to_string(k) + ".png"), 16);
        std::vector<int> levels = GreyValues(run.out.file("ms2_" + std::to_string(k) + ".png"), 8);
        ASSERT_EQ(depths.size(), size_t(640 * 480));
        ASSERT_EQ(levels.size(), depths.size());
        int wrong = 0, firstWrong = -1, between = 0;
        for (size_t i = 0; i < depths.size(); ++i) {
            int q = depths[i] == 65535 ? 255 : std::clamp((depths[i] - run.minimums[k]) / 10, 0, 255);
            if (q > 0 && q < 255)
                ++between;
            if (levels[i] != q && wrong++ == 0)
                firstWrong = int(i);
        }
        EXPECT_EQ(wrong, 0) << "frame " << k << ": pixel " << firstWrong << " holds "
                            << levels[size_t(std::max(firstWrong, 0))];
        if (k == 0) {
            EXPECT_GT(between, 1000); // the floor behind the wall
        }
    }
}

class OutputWorkers : public testing::TestWithParam<const char*> { };

TEST_P(OutputWorkers, OneWorkerAndTheDefaultPoolWriteTheSameFiles)
{
    const std::string kind = GetParam();
    const bool list = kind == "ms1" || kind == "ms2";
    ScratchDir one, pool;
    auto render = [&](const ScratchDir& out, const char* workers) {
        std::vector<std::string> args = {"-viewpoint", "front.vpt", "-range", "1", "8", "-size", "320", "240",
            "-images", out.file("f##.png"), "-depth_images", kind, out.file("d##.png"), "-movie", out.file("m.mov")};
        if (list)
            args.insert(args.end(), {"-depths", out.file("depths.txt")});
        args.push_back("walk.anim");
        PixreelRun run = RunPixreel(args, ExamplesDir(), [workers] {
            if (workers)
                setenv("PIXREEL_OUTPUT_WORKERS", workers, 1);
        });
        EXPECT_EQ(run.status, 0) << run.err;
    };
    render(one, "1");
    render(pool, nullptr);
    EXPECT_EQ(FolderEntries(one.path()).size(), 8 * 2 + 1 + (list ? 1 : 0));
    ExpectSameOutputs(one.path(), pool.path(), 8);
}

INSTANTIATE_TEST_SUITE_P(DepthKinds, OutputWorkers, testing::Values("mm", "scaled", "ms1", "ms2"));

TEST(RenderRun, ImageThatFailsMidRangeStopsTheRunWithThePoolBusy)
{
    ScratchDir out;
    // Frame 5's image name is taken by a folder.
    ASSERT_EQ(mkdir(out.file("f4.png").c_str(), 0755), 0);
    PixreelRun run = RunPixreel({"-viewpoint", "front.vpt", "-range", "1", "30", "-size", "320", "240", "-images",
                                    out.file("f#.png"), "-movie", out.file("m.mov"), "walk.anim"},
        ExamplesDir());
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("Saving image " + out.file("f4.png") + "\n"));
    EXPECT_THAT(run.err, HasSubstr("ERROR: Could not write image to file.\n       " + out.file("f4.png") + "\n"));
    EXPECT_THAT(FromFirstError(run.err), Not(HasSubstr("Saving"))) << run.err;
    EXPECT_EQ(FolderEntries(out.path()),
        (std::vector<std::string> {"f0.png", "f1.png", "f2.png", "f3.png", "f4.png", "m.mov"}));
    EXPECT_EQ(ProbeMovie(out.file("m.mov")), "mjpeg,60/1,5\n");
}

TEST(RenderRun, EncoderProcessThatDiedFailsItsFrame)
{
    // The encoder process of the one worker dies at the fourth frame's file,
    // as a crash would: the fourth frame fails, the frames before it are
    // saved. Each frame's movie frame is encoded there too, after its depth
    // image and before its image.
    struct Case {
        std::vector<std::string> option; // the output option, without the pattern
        std::string letter; // the file names' first letter
        const char* encodesBefore; // of the frames before and the fourth frame
        const char* failure;
        const char* movieFrames; // the fourth frame's JPEG comes before its image
    } cases[] = {
        {{"-images"}, "f", "7", "Could not write image to file.", "mjpeg,60/1,4\n"},
        {{"-depth_images", "mm"}, "d", "6", "Could not write PNG image to file.", "mjpeg,60/1,3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        ScratchDir out;
        std::vector<std::string> args = {"-viewpoint", "front.vpt", "-range", "1", "8", "-size", "160", "120"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        args.insert(args.end(), {out.file(c.letter + "#.png"), "-movie", out.file("m.mov"), "walk.anim"});
        PixreelRun run = RunPixreel(args, ExamplesDir(), [&c] {
            setenv("PIXREEL_OUTPUT_WORKERS", "1", 1);
            setenv("PIXREEL_TEST_ENCODER_DIES_AFTER", c.encodesBefore, 1);
        });
        EXPECT_EQ(run.status, 1);
        // The failure, the file, then its cause.
        EXPECT_THAT(run.err,
            HasSubstr(std::string("ERROR: ") + c.failure + "\n       " + out.file(c.letter + "3.png")
                + "\n       The image encoder process "));
        EXPECT_THAT(Unwrapped(run.err), HasSubstr(" was killed by signal 9.\n"));
        EXPECT_THAT(FromFirstError(run.err), Not(HasSubstr("Saving"))) << run.err;
        EXPECT_EQ(FolderEntries(out.path()),
            (std::vector<std::string> {c.letter + "0.png", c.letter + "1.png", c.letter + "2.png", "m.mov"}));
        EXPECT_EQ(ProbeMovie(out.file("m.mov")), c.movieFrames);
    }
}

} // namespace
