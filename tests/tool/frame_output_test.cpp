// File names, writer codes, the depth encodings and the depth list.
#include "tests/toolkit/scratch_dir.h"
#include "tool/depth_image.h"
#include "tool/frame_depth.h"
#include "tool/output_names.h"
#include "tool/render_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

namespace {

// The number written is frame + base - 1, padded with zeros to the length of the run of hashes.
TEST(FrameFileName, FirstRunOfHashesBecomesThePaddedNumber)
{
    // Frame 12 with base 0 gives 11, which four hashes turn into 0011. Frame 250 with base 1 stays
    // 250 under two hashes: the run sets a least width and never cuts digits. In "a#b#.png" the
    // second hash is kept as it stands.
    struct Case {
        const char* pattern;
        int frame, base;
        const char* name;
    } cases[] = {
        {"shot_####.jpg", 12, 0, "shot_0011.jpg"},
        {"a#b#.png", 3, 1, "a3b#.png"},
        {"f##.png", 250, 1, "f250.png"},
        {"out/#.png", 1, 0, "out/0.png"},
        {"x###", 1, 1, "x001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameFileName(c.pattern, c.frame, c.base), c.name) << c.pattern;
    // A run far longer than any frame number must still be padded in full: 40 hashes give 39 zeros
    // and the digit 7.
    std::string longRun(40, '#');
    EXPECT_EQ(FrameFileName(longRun.c_str(), 8, 0), std::string(39, '0') + "7");
}

// The extension is matched without regard to case, and the depth type can change the code for the
// same extension: png gives 5 for plain images and ms1, 3 for mm and scaled, and 4 for ms2.
TEST(ImageTypeFromFileName, ExtensionAndDepthTypeChooseTheWriter)
{
    // A null error means that the message list must stay empty. In the last row the only dot
    // belongs to the folder, so it must not be taken for the start of an extension.
    struct Case {
        const char* pattern;
        int depthType;
        int code;
        const char* error;
    } cases[] = {
        {"a#.jpg", kDepthNone, 1, nullptr},
        {"out#.JPEG", kDepthNone, 1, nullptr},
        {"a#.ppm", kDepthNone, 2, nullptr},
        {"a#.png", kDepthNone, 5, nullptr},
        {"a#.rgb", kDepthNone, 0, nullptr},
        {"a#.SGI", kDepthNone, 0, nullptr},
        {"a#.png", kDepthMm, 3, nullptr},
        {"a#.png", kDepthScaled, 3, nullptr},
        {"a#.PNG", kDepthMs1, 5, nullptr},
        {"a#.png", kDepthMs2, 4, nullptr},
        {"a#.tif", kDepthNone, -1, "Unsupported image type \"tif\"."},
        {"out#.JPEG", kDepthMm, -1, "Unsupported depth image type \"JPEG\"."},
        {"frames.old/out#", kDepthNone, -1, "Unable to determine image type from \"frames.old/out#\"."},
    };
    for (const Case& c : cases) {
        // The message list is global, so a message left by the row before would be taken for this
        // one's.
        gMessageList.clear();
        EXPECT_EQ(ImageTypeFromFileName(c.pattern, c.depthType), c.code) << c.pattern;
        if (c.error) {
            // Has to be an ASSERT, because the next line follows the pointer to the top message.
            ASSERT_TRUE(gMessageList.errorPending()) << c.pattern;
            EXPECT_STREQ(gMessageList.top()->text().c_str(), c.error);
        } else {
            EXPECT_FALSE(gMessageList.hasMessages()) << c.pattern;
        }
    }
    gMessageList.clear();
}

// A GL perspective projection (as glFrustum loads it) of a 640 x 480 view.
KtCoordSystem Perspective(float nearClip, float farClip)
{
    KtCoordSystem p(0.0f);
    // 0.3927 radians is half of a vertical view angle of about 45 degrees. With the near plane at
    // 1, top is about 0.414 and right about 0.552.
    float top = nearClip * std::tan(0.3927f), right = top * 640.0f / 480.0f;
    p.m[0] = nearClip / right;
    p.m[5] = nearClip / top;
    p.m[10] = -(farClip + nearClip) / (farClip - nearClip);
    p.m[11] = -1;
    p.m[14] = -2 * farClip * nearClip / (farClip - nearClip);
    return p;
}

// The depth-buffer value GL stores for an eye-space z (inches).
float DepthOf(const KtCoordSystem& p, double z)
{
    // Dividing by -z is the perspective division, as the -1 in m[11] makes the clip-space w equal
    // to -z. The result runs from -1 at the near plane to 1 at the far plane, and the next line
    // moves it to 0 to 1.
    double ndc = (p.m[10] * z + p.m[14]) / -z;
    return float((ndc + 1) / 2);
}

TEST(DepthMillimetres, EyeDistanceIsMeasuredAndClampedBelowNothingDrawn)
{
    // The far plane, at 3600 inches, lies beyond the largest distance that can be kept (65534 mm,
    // about 2580 inches), so the clamped rows are still inside the view.
    KtCoordSystem p = Perspective(1, 3600);
    struct Case {
        double inches;
        int mm;
    } cases[] = {
        {39.37, 1000}, // one metre
        {100.0, 2540}, //
        {65534 / 25.4, 65534}, // the largest distance kept
        {65536 / 25.4, 65534}, // would wrap to 0
        {65535 / 25.4, 65534}, // would read as "nothing drawn"
        {3000.0, 65534}, //
    };
    for (const Case& c : cases) {
        float depth = DepthOf(p, -c.inches);
        uint16_t mm = 0;
        // Pixel (320, 240) of 640 x 480 is the view's centre corner.
        std::vector<float> depths(640 * 480, 1.0f);
        // Only this pixel is given a depth. The others stay at 1.0, the far plane, which stands
        // for nothing drawn; out[0] is checked for that below.
        depths[240 * 640 + 320] = depth;
        std::vector<uint16_t> out(depths.size());
        DepthsToMillimetres(depths.data(), 640, 480, p, out.data());
        mm = out[240 * 640 + 320];
        // The depth passes through a float on its way, so the distance is compared with a margin
        // instead of exactly.
        EXPECT_NEAR(mm, c.mm, 2) << c.inches;
        EXPECT_EQ(out[0], kNoDepth);
    }
}

TEST(DepthEncodings, Ms1SplitsBytesAndMs2CountsCentimetres)
{
    // 4660 is 0x1234: its low byte 0x34 (52) goes into the top byte of the word and its high byte
    // 0x12 (18) into the next.
    EXPECT_EQ(Ms1Word(4660), uint32_t(52) << 24 | uint32_t(18) << 16 | 0xFF);
    EXPECT_EQ(Ms1Word(39425), uint32_t(1) << 24 | uint32_t(154) << 16 | 0xFF);
    EXPECT_EQ(Ms1Word(kNoDepth), 0xFFFF00FFu);
    // The level is the number of whole centimetres beyond the minimum, kept in the high byte. From
    // 1500, a depth of 1509 is still 0 and 1510 is 1, or 0x100. 5000 would be 350 and stops at
    // 255, or 0xFF00. A depth below the minimum gives 0, and the mark for nothing drawn passes
    // through unchanged.
    struct Case {
        uint16_t mm;
        uint16_t level;
    } cases[] = {{1500, 0}, {1509, 0}, {1510, 0x100}, {5000, 0xFF00}, {1400, 0}, {kNoDepth, kNoDepth}};
    for (const Case& c : cases)
        EXPECT_EQ(Ms2Level(c.mm, 1500), c.level) << c.mm;
}

TEST(DepthEncodings, ScaledSpansTheWholeRange)
{
    // The smallest depth maps to 0 and the largest to 65535. Here the span is 0.75, so 0.5 lies a
    // third of the way up, at 21845, and 0.75 two thirds, at 43690.
    const float depths[] = {0.25f, 0.5f, 1.0f, 0.75f};
    uint16_t out[4];
    ScaleDepths(depths, 4, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 21845);
    EXPECT_EQ(out[2], 65535);
    EXPECT_EQ(out[3], 43690);
    // Equal depths leave a span of zero to divide by, and must give 0. out[1] still holds 21845
    // from the first call, so the check also shows that it was written again.
    const float flat[] = {0.5f, 0.5f};
    ScaleDepths(flat, 2, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST(MinimumDepth, FloorSurfaceAndGridPixelsDoNotCount)
{
    // Black is a usable grid colour, so 0 cannot mean that there is no grid; kNoGrid says that.
    const int floorColor = 0x7F7F7F, gridColor = 0;
    const uint32_t floorWord = 0x7F7F7FFF, gridWord = 0x000000FF, body = 0x102030FF;
    // The outer pixels, which the rows give to floor or grid, are nearer than the bodies, so
    // counting one by mistake would change the minimum. With no body pixel left the result is
    // 65535.
    const uint16_t mm[] = {100, 900, 800, 50};
    struct Case {
        uint32_t pixels[4];
        int grid;
        int minimum;
    } cases[] = {
        {{floorWord, body, body, floorWord}, gridColor, 800},
        {{floorWord, floorWord, floorWord, floorWord}, gridColor, 65535},
        {{gridWord, floorWord, floorWord, gridWord}, gridColor, 65535}, // only floor
        {{gridWord, body, floorWord, floorWord}, gridColor, 900},
        {{gridWord, body, floorWord, floorWord}, kNoGrid, 100}, // no grid: black is a body
    };
    for (const Case& c : cases)
        EXPECT_EQ(MinimumDepth(mm, 2, 2, c.pixels, floorColor, c.grid), c.minimum) << c.minimum;
}

TEST(DepthList, OneLinePerFrameNumberedAsTheFiles)
{
    ScratchDir dir;
    std::string path = dir.file("depths.txt");
    // Frames are numbered as in the file names, frame + base - 1. The second call writes frame 5
    // with base 0 as 4 and replaces the earlier list instead of adding to it.
    ASSERT_TRUE(WriteDepthList(path.c_str(), {{1, 1500}, {2, 65535}, {3, 42}}, 1));
    EXPECT_EQ(ReadWholeFile(path), "1 1500\n2 65535\n3 42\n");
    ASSERT_TRUE(WriteDepthList(path.c_str(), {{5, 7}}, 0));
    EXPECT_EQ(ReadWholeFile(path), "4 7\n");
}

TEST(DepthList, FileThatCannotBeWrittenIsAFailure)
{
    ScratchDir dir;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteDepthList(dir.file("no/such/dir/d.txt").c_str(), {{1, 1}}, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not create file " + dir.file("no/such/dir/d.txt") + "\n");
    testing::internal::CaptureStderr();
    // /dev/full can be opened but refuses the data for lack of space, so this failure shows only
    // if the result of writing or flushing is checked.
    EXPECT_FALSE(WriteDepthList("/dev/full", {{1, 1}}, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not write file /dev/full\n");
}

TEST(DepthList, FailedWriteLeavesTheOldFileAndNoOther)
{
    ScratchDir dir;
    std::string path = dir.write("depths.txt", "0 1\n");
    // The size limit and the ignored signal are set in a child process, so they do not affect the
    // tests that follow.
    pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ ends a process that goes over the limit. Ignoring it makes the write
        // return an error, which WriteDepthList then has to report.
        signal(SIGXFSZ, SIG_IGN);
        // The list takes 20 bytes, so the write fails after it has begun, when a half-written file
        // could be left behind.
        rlimit limit {8, 8}; // the list below is longer
        setrlimit(RLIMIT_FSIZE, &limit);
        bool written = WriteDepthList(path.c_str(), {{1, 1500}, {2, 65535}, {3, 42}}, 1);
        // _exit keeps the child from running the exit handlers and flushing the output buffers it
        // copied from the test program.
        _exit(written ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadWholeFile(path), "0 1\n");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string> {"depths.txt"});
}

} // namespace
