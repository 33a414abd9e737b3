/*
 * Sends pixel rectangles to a PNG file and back, checks that failed reads and writes leave neither
 * pixels nor a file, and looks at the XPM text. ImageMagick's command-line tools judge the written
 * file apart from the rectangle's own reader. The fixture gives each test a fresh folder and
 * empties the global message list, so a pending error comes from that test's own calls.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/image.h"
#include "graphics/lrect.h"
#include "toolkit/message_list.h"
#include "toolkit/str.h"

namespace {

class LRectImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/lrect-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        gMessageList.clear();
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        gMessageList.clear();
    }
    std::string dir;
};

// A pipe that cannot be opened gives empty text and the command's exit status is dropped, so a
// failed tool shows only as a mismatch in the caller's comparison.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pipe)
        pclose(pipe);
    return out;
}

} // namespace

TEST_F(LRectImageTest, WrittenImageReadsBackWordForWord)
{
    // Row 0 at the bottom: red, green; row 1: blue, half-transparent white.
    const uint32_t words[4] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFF80};
    KgLRect rect(words, 0, 1, 0, 1);
    std::string path = dir + "/out.png";
    rect.writeImage(path.c_str(), 100, kKgWritePng32);
    EXPECT_FALSE(gMessageList.hasMessages());
    EXPECT_EQ(run("identify -format '%wx%h %[channels]' '" + path + "'"), "2x2 srgba");
    // The top left pixel of the file is row 1's first.
    EXPECT_EQ(run("convert '" + path + "' -format '%[pixel:p{0,0}]' info:"), "srgba(0,0,255,1)");

    KgLRect back;
    back.readImage(path.c_str());
    ASSERT_FALSE(back.isEmpty());
    EXPECT_EQ(back.x1, 1);
    EXPECT_EQ(back.y1, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back.pixels[i], words[i]) << i;
}

TEST_F(LRectImageTest, FailuresLeaveNothingBehind)
{
    KgLRect rect;
    rect.readImage((dir + "/missing.png").c_str());
    EXPECT_TRUE(rect.isEmpty());
    // Drops whatever the failed read reported, so that the pending error below can only come from
    // the empty write.
    gMessageList.clear();

    KgLRect empty;
    empty.writeImage((dir + "/empty.png").c_str(), 100, kKgWritePng32);
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_NE(access((dir + "/empty.png").c_str(), F_OK), 0);
    gMessageList.clear();

    KtStr xpm;
    EXPECT_EQ(empty.toXpm(xpm), 0);
    ASSERT_TRUE(gMessageList.errorPending());
    EXPECT_STREQ(gMessageList.top()->text().c_str(), "Unable to convert image.");
}

TEST_F(LRectImageTest, XpmTextOfThePixels)
{
    const uint32_t words[2] = {0xFF0000FF, 0x0000FFFF};
    KgLRect rect(words, 0, 1, 0, 0);
    KtStr xpm;
    ASSERT_EQ(rect.toXpm(xpm), 1);
    std::string text(xpm.c_str(), size_t(xpm.length()));
    EXPECT_EQ(text.find("/* XPM */"), 0u) << text;
    // The XPM header starts with width and height; corners are inclusive, so x 0 to 1 and y 0 to 0
    // give 2 by 1.
    EXPECT_NE(text.find("\"2 1 "), std::string::npos) << text;
}
