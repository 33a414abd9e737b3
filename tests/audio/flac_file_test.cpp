// FLAC streams read through the sample-file check: streams that start late,
// whose frames' numbers jump, and those at the bound on the samples decoded.
#include "audio/audio_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/audio/audio_test_helpers.h"

namespace {

const std::string kData = PIXREEL_TEST_DATA "/audio/";

class FlacFileTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
    ScratchDir dir_;
};

// A FLAC image whose stream information states `samples` samples.
std::string StatingSamples(std::string flac, uint64_t samples)
{
    flac[21] = char((flac[21] & 0xf0) | (samples >> 32 & 0x0f));
    flac.replace(22, 4, Be32(uint32_t(samples)));
    return flac;
}

// A stream copied out of a longer one (`ffmpeg -ss 0.5 -i whole.flac -c copy
// cut.flac`) keeps its frames' numbers and the stream information of the
// whole: libFLAC could not seek to its sample 0, and the library refused it
// ("could not seek to frame 0"), or, stating 0 samples, read none. Each
// reads every sample it holds, as sox decodes them.
TEST_F(FlacFileTest, StreamsThatStartLateReadEverySampleTheyHold)
{
    std::string cut = ReadWholeFile(kData + "ffmpeg_cut_first_frame_125.flac");
    struct Case {
        std::string path;
        int channels, frames;
    } cases[] = {
        // Frames numbered from 5, stating the 1280 samples they hold.
        {kData + "flac_first_frame_5_stated.flac", 2, 1280},
        // From 125 of a whole of 4800 samples: a frame number of 2 bytes.
        {kData + "ffmpeg_cut_first_frame_125.flac", 1, 800},
        {dir_.write("cut_stating_none.flac", StatingSamples(cut, 0)), 1, 800},
        // Of variable blocks, numbered by their first sample: 3 bytes of it.
        {kData + "flac_variable_blocks_from_sample_100000.flac", 1, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string frames, decoded = SoxRaw(c.path, 16);
        std::vector<std::string> messages;
        ASSERT_EQ(decoded.size(), size_t(2 * c.channels * c.frames));
        EXPECT_TRUE(ReadBothWays(dir_, ReadWholeFile(c.path), frames, messages));
        EXPECT_EQ(messages, std::vector<std::string> {});
        EXPECT_TRUE(frames == decoded);
    }
}

// Streams that start late and cannot be handed to the library numbered
// again from 0 are refused: bytes before a frame that are no frame (the
// message names the sample the stream starts at), and a stream whose
// padding holds "fLaC" and another stream's information, which the
// library's seek to sample 0 of the stream numbered again came upon: it
// wrote past its buffers (found by fuzzing). (A frame whose check fails is
// a gap: libFLAC mends it with silence.)
TEST_F(FlacFileTest, StreamsThatStartLateAndCannotBeReadRightAreRefused)
{
    std::string cut = ReadWholeFile(kData + "ffmpeg_cut_first_frame_125.flac");
    const size_t second = 8358;
    ASSERT_EQ(cut.substr(second, 2), "\xff\xf8");
    struct Case {
        std::string image, error;
    } cases[] = {
        {cut.substr(0, second) + "junk" + cut.substr(second),
            "The FLAC stream starts at sample 4000, not at 0, and is damaged."},
        {ReadWholeFile(kData + "flac_late_stream_with_a_stream_in_its_padding.flac"),
            "A FLAC frame holds another number of channels than its stream."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::string frames;
        std::vector<std::string> messages;
        EXPECT_FALSE(ReadBothWays(dir_, c.image, frames, messages));
        EXPECT_EQ(messages, (std::vector<std::string> {c.error, "Unable to setup audio data for decoding."}));
    }
}

// A mono stream that goes on with a stereo stream's frames after the
// samples it states reads as the mono stream alone; started late, what it
// states (here a frame) is not its length, every frame is decoded, and the
// stereo ones are refused.
TEST_F(FlacFileTest, StreamThatStartsLateIsRefusedForFramesOfOtherChannelsAnywhere)
{
    std::string mono = dir_.file("mono.flac"), stereo = dir_.file("stereo.flac");
    for (const std::string& path : {mono, stereo})
        RunTool({"sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", path == mono ? "1" : "2", path, "synth", "16384s",
            "sine", "440"});
    std::string monoImage = ReadWholeFile(mono), stereoImage = ReadWholeFile(stereo);
    // Both are of 114 bytes of metadata; the second mono frame starts at 1386.
    const size_t second = 1386;
    ASSERT_EQ(stereoImage.substr(114, 2), "\xff\xf8");
    ASSERT_EQ(monoImage.substr(second, 5), "\xff\xf8\xc9\x08\x01");
    std::string late = monoImage.substr(0, 114) + monoImage.substr(second) + stereoImage.substr(114);
    std::string frames;
    std::vector<std::string> messages;
    EXPECT_FALSE(ReadBothWays(dir_, StatingSamples(late, 4096), frames, messages));
    EXPECT_EQ(messages,
        (std::vector<std::string> {"A FLAC frame holds another number of channels than its stream.",
            "Unable to setup audio data for decoding."}));
}

// Frames numbered 0, 1, 10, 11 and 20: libFLAC mends both gaps with
// silence, and the first is named.
TEST_F(FlacFileTest, OfTwoGapsTheFirstIsNamed)
{
    std::string frames;
    std::vector<std::string> messages;
    EXPECT_FALSE(ReadBothWays(dir_, ReadWholeFile(kData + "flac_two_gaps.flac"), frames, messages));
    EXPECT_EQ(messages,
        (std::vector<std::string> {
            "The FLAC frames jump from sample 512 to sample 2560; the samples between are missing.",
            "Unable to setup audio data for decoding."}));
}

// A stream that does not state its length, or that starts late and states
// the length of another, is decoded here up to the bound on the samples it
// may fill: 8 MB (of a file smaller than 128 KB) are 262144 frames of 8
// channels of 24 bits. sox writes frames of 4096 samples of silence, and
// the stream starts late without its first.
TEST_F(FlacFileTest, StreamsOfUnstatedLengthAreHeldToTheBound)
{
    auto silence = [&](int frames) {
        std::string path = dir_.file("silence.flac");
        RunTool({"sox", "-r", "8000", "-c", "8", "-n", "-b", "24", path, "trim", "0", std::to_string(frames) + "s"});
        return ReadWholeFile(path);
    };
    auto late = [](const std::string& flac) {
        size_t first = flac.find("\xff\xf8"), second = flac.find("\xff\xf8", first + 2);
        return flac.substr(0, first) + flac.substr(second);
    };
    const std::string kTooLarge = "The file's FLAC samples would fill more than 8 MB and 64 times its size.";
    struct Case {
        const char* name;
        std::string image;
        int frames; // read, or 0 where refused
    } cases[] = {
        {"unstated, at the bound", StatingSamples(silence(262144), 0), 262144},
        {"unstated, past the bound", StatingSamples(silence(262145), 0), 0},
        // Stating the 266240 of the whole.
        {"late, at the bound", late(silence(262144 + 4096)), 262144},
        {"late, past the bound", late(silence(262145 + 4096)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string frames;
        std::vector<std::string> messages;
        EXPECT_EQ(ReadBothWays(dir_, c.image, frames, messages), c.frames > 0);
        EXPECT_EQ(frames.size(), size_t(c.frames) * 8 * 4);
        EXPECT_EQ(frames.find_first_not_of('\0'), std::string::npos);
        std::vector<std::string> refused = {kTooLarge, "Unable to setup audio data for decoding."};
        EXPECT_EQ(messages, c.frames ? std::vector<std::string> {} : refused);
    }
}

} // namespace
