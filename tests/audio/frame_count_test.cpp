// The frames that a sample file states, set beside those its samples hold:
// ADPCM blocks cut short or of no size, IMA ADPCM packets in AIFF-C, and a
// count brought down to no frames at all.
#include "audio/audio_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/audio/audio_test_helpers.h"

namespace {

class FrameCountTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
    ScratchDir dir_;
};

std::string Held(int stated, int held) { return "Audio data" + HeldWarning(stated, held); }

// sox's mono ADPCM of 4 blocks of 256 bytes, the last cut by 100 bytes: the
// frames of the whole blocks read, with a warning, where a count of the
// last block too had the library fail ("file missing data").
TEST_F(FrameCountTest, AdpcmSamplesCutInsideTheirLastBlockReadTheirWholeBlocks)
{
    struct Case {
        const char* encoding;
        int stated, held;
    } cases[] = {{"ms-adpcm", 2000, 1500}, {"ima-adpcm", 2020, 1515}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        std::string path = dir_.file(std::string(c.encoding) + ".wav");
        ASSERT_EQ(RunTool({"sox", "-D", "-r", "8000", "-n", "-c", "1", "-e", c.encoding, path, "synth",
                      std::to_string(c.stated) + "s", "sine", "440"}),
            0);
        std::string whole = ReadWholeFile(path);
        size_t data = whole.find("data");
        ASSERT_EQ(whole.substr(data + 4), Le32(1024) + whole.substr(data + 8));
        ASSERT_EQ(whole.size(), data + 8 + 1024);
        std::string cut = Patched(Patched(whole, 4, Le32(uint32_t(whole.size() - 108))), data + 4, Le32(924));
        cut.resize(cut.size() - 100);
        std::string frames;
        std::vector<std::string> messages;
        EXPECT_TRUE(ReadBothWays(dir_, cut, frames, messages));
        EXPECT_EQ(messages, std::vector<std::string> {Held(c.stated, c.held)});
        EXPECT_TRUE(frames == SoxRaw(path, 16).substr(0, size_t(2 * c.held)));
    }
}

// A format chunk whose blocks are of 0 bytes, its fact chunk stating
// frames: refused, where the count of the frames held divided by it (the
// reader was killed by SIGFPE).
TEST_F(FrameCountTest, AdpcmBlocksOfNoSizeAreRefused)
{
    struct Case {
        const char* encoding;
        std::string error;
    } cases[] = {
        {"ms-adpcm", "The file's MS ADPCM blocks are shorter than their samples."},
        // The library refuses it itself.
        {"ima-adpcm", "Invalid samples per block for IMA ADPCM compression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        std::string path = dir_.file(std::string(c.encoding) + ".wav");
        ASSERT_EQ(RunTool({"sox", "-D", "-r", "8000", "-n", "-c", "1", "-e", c.encoding, path, "synth", "600s", "sine",
                      "440"}),
            0);
        std::string image = ReadWholeFile(path);
        ASSERT_EQ(image.substr(32, 2), Le16(256));
        ASSERT_NE(image.find("fact"), std::string::npos);
        std::string frames;
        std::vector<std::string> messages;
        EXPECT_FALSE(ReadBothWays(dir_, Patched(image, 32, Le16(0)), frames, messages));
        EXPECT_EQ(messages, (std::vector<std::string> {c.error, "Unable to setup audio data for decoding."}));
    }
}

// IMA ADPCM in AIFF-C comes in packets of 64 frames in 34 bytes, which its
// format chunk counts: ffmpeg's mono file of 20 packets, stated as 21, reads
// the 20 it holds (in 32-byte packets they would be 21), as ffmpeg reads
// them and as the file reads stated right. (ffmpeg's samples differ: it
// keeps the predictor it decoded where a packet's header states it near.)
TEST_F(FrameCountTest, Ima4PacketsAreOf34Bytes)
{
    std::string path = dir_.file("ima4.aifc");
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:r=8000", "-af",
                  "atrim=end_sample=1280", "-c:a", "adpcm_ima_qt", "-f", "aiff", path}),
        0);
    std::string image = ReadWholeFile(path), decoded, stated, frames;
    size_t format = image.find("COMM"), samples = image.find("SSND");
    ASSERT_EQ(image.substr(format + 10, 4), Be32(20));
    ASSERT_EQ(image.substr(samples + 4, 4), Be32(8 + 20 * 34));
    RunTool({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"}, &decoded);
    std::vector<std::string> messages;
    ASSERT_TRUE(ReadBothWays(dir_, image, stated, messages));
    ASSERT_EQ(stated.size(), decoded.size());
    EXPECT_TRUE(ReadBothWays(dir_, Patched(image, format + 10, Be32(21)), frames, messages));
    EXPECT_EQ(messages, std::vector<std::string> {Held(21 * 64, 1280)});
    EXPECT_TRUE(frames == stated);
}

// Samples of less than one frame, stated as one: none is read, and the
// count brought down to 0 is warned about like any other.
TEST_F(FrameCountTest, CountBroughtDownToNoFramesIsWarnedAbout)
{
    std::string aiff = ReadWholeFile(PIXREEL_TEST_DATA "/audio/sox_stereo16.aiff");
    size_t samples = aiff.find("SSND");
    struct Case {
        const char* name;
        std::string image;
    } cases[] = {
        // 2 bytes of a stereo frame of 4, a fact chunk stating 1.
        {"WAVE", Riff("WAVE", FormatChunk(2, 8000, 16) + Chunk("fact", Le32(1)) + Chunk("data", "ab"))},
        // 2 bytes of a stereo frame, the format chunk stating 1.
        {"AIFF",
            Patched(Patched(aiff, 4, Be32(uint32_t(samples + 10))), 56, Be32(1)).substr(0, samples) + "SSND" + Be32(10)
                + std::string(8, '\0') + "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string frames;
        std::vector<std::string> messages;
        EXPECT_TRUE(ReadBothWays(dir_, c.image, frames, messages));
        EXPECT_EQ(messages, std::vector<std::string> {Held(1, 0)});
        EXPECT_EQ(frames, "");
    }
}

} // namespace
