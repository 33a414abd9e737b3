/*
 * Writes short movies with the movie writer and judges the results from outside, with ffprobe,
 * ffmpeg and ImageMagick's identify, and from inside, through return values and the message list.
 * Where a finished file is probed, the writer usually lives in an inner scope, because its
 * destructor also closes the movie. The message list is global state shared by the tests, so the
 * fixture drains it first and the tests drain it again wherever they compare it whole.
 */
#include "graphics/movie_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/audio_samples.h"
#include "tests/graphics/image_helpers.h"
#include "toolkit/message_list.h"

namespace {

// Gives the chosen entries as key=value lines without section wrappers, so callers can search for
// exact text. Counting frames makes ffprobe decode the stream, and that fills nb_read_frames. When
// the file has no such stream the result is empty, and the tests use this to show that a track is
// absent.
std::string Probe(const std::string& path, const char* stream, const char* entries)
{
    return RunProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-count_frames", "-show_entries", entries,
        "-of", "default=noprint_wrappers=1", path});
}

// Builds a picture whose top byte grows with x and whose second byte grows with y; the third holds
// k * 8 and the lowest is 255. Frames of different k therefore differ. Keep k below 32, or k * 8
// spills into the second byte; the longest movie here reaches 29 * 8 = 232.
std::vector<uint32_t> Frame(int w, int h, int k)
{
    std::vector<uint32_t> p(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y * w + x)] = uint32_t((x * 255 / w) << 24 | (y * 255 / h) << 16 | (k * 8) << 8 | 255);
    return p;
}

class MovieWriterTest : public ::testing::Test {
protected:
    void SetUp() override { TakeMessages(); }
    // gtest builds a new fixture for each test, and the folder listings in later tests rely on
    // finding just that test's own files here.
    ScratchDir dir_;
};

TEST_F(MovieWriterTest, ThirtyJpegFramesAtSixtyPerSecond)
{
    std::string path = dir_.file("m.mov");
    const int w = 96, h = 64;
    {
        // The last four arguments are audio channels, frames per second, sample rate and bytes per
        // sample; zero channels give a movie without sound.
        KgMovieWriter movie(path.c_str(), w, h, 90, 0, 60, 0, 0);
        ASSERT_TRUE(movie.isOpen());
        for (int k = 0; k < 30; ++k)
            ASSERT_TRUE(movie.addFrame(Frame(w, h, k).data()));
        EXPECT_TRUE(movie.close());
        EXPECT_TRUE(movie.close()); // once only
    }
    EXPECT_TRUE(TakeMessages().empty());
    std::string video = Probe(path, "v:0",
        "stream=codec_name,codec_tag_string,r_frame_rate,width,height,"
        "nb_read_frames");
    EXPECT_NE(video.find("codec_name=mjpeg"), std::string::npos) << video;
    EXPECT_NE(video.find("codec_tag_string=jpeg"), std::string::npos);
    EXPECT_NE(video.find("r_frame_rate=60/1"), std::string::npos);
    EXPECT_NE(video.find("width=96\nheight=64"), std::string::npos);
    EXPECT_NE(video.find("nb_read_frames=30"), std::string::npos);
    EXPECT_EQ(Probe(path, "a", "stream=codec_name"), ""); // no audio track
    // Starts at -1 so that a status that was never filled in cannot pass for success.
    int status = -1;
    // Decoding into the null muxer makes ffmpeg go through the whole movie. Damage can show up as
    // error text even when the exit status is 0, so both are checked.
    std::string errors = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
}

TEST_F(MovieWriterTest, FramesShowRowZeroAtTheBottom)
{
    std::string path = dir_.file("rows.mov");
    const int w = 32, h = 32;
    std::vector<uint32_t> pixels(size_t(w * h), 0x000000FF); // bottom half black
    // Starts at 32 * 32 / 2 = 512, the first pixel of row 16, so rows 16 to 31 are white.
    for (int i = w * h / 2; i < w * h; ++i)
        pixels[size_t(i)] = 0xFFFFFFFF;
    {
        // There is no close() here: the destructor finishes the movie at the end of this scope,
        // before ffmpeg reads it.
        KgMovieWriter movie(path.c_str(), w, h, 95, 0, 60, 0, 0);
        ASSERT_TRUE(movie.addFrame(pixels.data()));
    }
    std::string png = dir_.file("frame.png");
    RunProgram({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", png});
    // The PNG counts rows from the top, so y = 4 falls in the white half and y = 27 in the black
    // one, both well away from the edge between them.
    std::string top = RunProgram({"identify", "-format", "%[fx:round(255*p{16,4}.r)]", png});
    std::string bottom = RunProgram({"identify", "-format", "%[fx:round(255*p{16,27}.r)]", png});
    // The limits leave room for JPEG loss, which need not return exactly 255 and 0.
    EXPECT_GT(std::stoi(top), 240);
    EXPECT_LT(std::stoi(bottom), 15);
}

TEST_F(MovieWriterTest, AudioTrackHoldsTheSamples)
{
    struct Case {
        int channels, rate, bytes;
        const char *codec, *tag, *rawFormat;
    } cases[] = {
        {2, 44100, 2, "pcm_s16le", "sowt", "s16le"},
        {1, 22050, 1, "pcm_u8", "raw ", "u8"},
        {1, 48000, 4, "pcm_s32le", "sowt", "s32le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        std::string path = dir_.file("m.mov");
        KtAudioSamples samples;
        samples.setRate(c.rate);
        samples.setChannels(c.channels);
        samples.setBytesPerSample(c.bytes);
        // A tenth of a second, 4410, 2205 or 4800 sample frames, lasts as long as the six video
        // frames at 60 per second.
        const int frames = c.rate / 10;
        std::vector<char> data(size_t(frames * c.channels * c.bytes));
        // Mixing in i >> 4 keeps the pattern from repeating every 256 bytes, so a shifted or
        // swapped stretch shows up in the comparison.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char((i * 13) ^ (i >> 4));
        samples.setData(data.data(), frames);
        {
            KgMovieWriter movie(path.c_str(), 32, 32, 80, c.channels, 60, c.rate, c.bytes);
            ASSERT_TRUE(movie.isOpen());
            for (int k = 0; k < 6; ++k)
                ASSERT_TRUE(movie.addFrame(Frame(32, 32, k).data()));
            ASSERT_TRUE(movie.addAudio(samples));
            EXPECT_TRUE(movie.close());
        }
        EXPECT_TRUE(TakeMessages().empty());
        std::string video = Probe(path, "v:0", "stream=codec_name,r_frame_rate,nb_read_frames");
        EXPECT_NE(video.find("codec_name=mjpeg\nr_frame_rate=60/1"), std::string::npos) << video;
        EXPECT_NE(video.find("nb_read_frames=6"), std::string::npos) << video;
        std::string audio = Probe(path, "a:0", "stream=codec_name,codec_tag_string,sample_rate,channels");
        // The closing newline stops a value from matching as the beginning of a longer one, such
        // as channels=1 in channels=10.
        EXPECT_NE(audio.find(std::string("codec_name=") + c.codec + "\n"), std::string::npos) << audio;
        EXPECT_NE(
            audio.find("sample_rate=" + std::to_string(c.rate) + "\nchannels=" + std::to_string(c.channels) + "\n"),
            std::string::npos)
            << audio;
        int status = -1;
        std::string errors = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors, "");
        // The track holds the samples as given, 1-byte ones stored unsigned.
        std::string decoded = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", c.rawFormat, "-c:a",
            std::string("pcm_") + c.rawFormat, "-"});
        // The writer is given signed 1-byte samples and the track holds unsigned ones, so the
        // expected bytes move by 128: 0 becomes 128 and -128 becomes 0.
        if (c.bytes == 1)
            for (char& b : data)
                b = char(b + 128);
        EXPECT_EQ(decoded, std::string(data.begin(), data.end()));
    }
}

// The track's sound description holds its rate in 16.16 fixed point: 96000
// Hz came out as 30464 without a word. A rate it cannot hold, or no rate,
// leaves the movie without sound, with the warning.
TEST_F(MovieWriterTest, AudioRateAboveWhatTheTrackHoldsLeavesTheMovieSilent)
{
    // 65535 is the largest whole rate that fits in the 16 bits before the point. For 96000 the
    // excess is 96000 - 65536 = 30464, the figure named above.
    for (long rate : {88200L, 96000L, 192000L, 0L, 65535L}) {
        SCOPED_TRACE(rate);
        std::string path = dir_.file("rate.mov");
        {
            KgMovieWriter movie(path.c_str(), 32, 32, 80, 1, 60, rate, 2);
            ASSERT_TRUE(movie.isOpen());
            ASSERT_TRUE(movie.addFrame(Frame(32, 32, 0).data()));
            // Losing the sound does not fail the movie: it still opens, takes its frame and closes
            // with success.
            EXPECT_TRUE(movie.close());
        }
        bool holds = rate == 65535;
        EXPECT_EQ(gMessageList.warningPending(), !holds);
        std::vector<std::string> expected;
        if (!holds)
            expected.push_back(
                "Cannot set audio compressor WAVE (1 channels, 16 bits, " + std::to_string(rate) + " Hz).");
        EXPECT_EQ(TakeMessages(), expected);
        EXPECT_EQ(Probe(path, "a", "stream=sample_rate"), holds ? "sample_rate=65535\n" : "");
        EXPECT_NE(Probe(path, "v:0", "stream=nb_read_frames").find("nb_read_frames=1"), std::string::npos);
    }
}

TEST_F(MovieWriterTest, AudioNeedsATrackOfItsFormat)
{
    std::string path = dir_.file("audio.mov");
    KtAudioSamples samples;
    samples.setRate(8000);
    samples.setChannels(2);
    samples.setBytesPerSample(2);
    samples.setFrameCount(80);
    {
        KgMovieWriter silent(path.c_str(), 16, 16, 80, 0, 60, 0, 0);
        // The refusal concerns the sound alone; the frame after it is still accepted.
        EXPECT_FALSE(silent.addAudio(samples));
        EXPECT_TRUE(silent.addFrame(Frame(16, 16, 1).data()));
    }
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"The movie has no audio track to add samples to."});
    {
        // This writes over the silent movie, so the probes below see the mono one. Rate and sample
        // size match the samples, which leaves the channel count, 1 against 2, as the cause of the
        // refusal.
        KgMovieWriter mono(path.c_str(), 16, 16, 80, 1, 60, 8000, 2);
        EXPECT_FALSE(mono.addAudio(samples));
        EXPECT_TRUE(mono.addFrame(Frame(16, 16, 1).data()));
    }
    EXPECT_EQ(TakeMessages(),
        std::vector<std::string> {"The audio samples do not have the format of the movie's audio "
                                  "track."});
    // The track that got no samples is silent for as long as the video.
    EXPECT_NE(Probe(path, "v:0", "stream=nb_read_frames").find("nb_read_frames=1"), std::string::npos);
    // One frame at 60 per second lasts 8000 / 60 = 133.3 samples, cut to 133. At two bytes each in
    // one channel that makes 266 zero bytes.
    EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"}),
        std::string(133 * 2, '\0'));
}

TEST_F(MovieWriterTest, UnwritablePlacesGiveTheChecksMessages)
{
    std::string missing = dir_.file("none/m.mov");
    {
        KgMovieWriter movie(missing.c_str(), 16, 16, 80, 0, 60, 0, 0);
        EXPECT_FALSE(movie.isOpen());
        EXPECT_FALSE(movie.addFrame(Frame(16, 16, 0).data()));
    }
    std::vector<std::string> messages = TakeMessages();
    // The two set-up messages come first; the refused frame may add more after them, so the count
    // is a lower bound.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Parent directory \"" + dir_.file("none") + "\" does not exist.");
    EXPECT_EQ(messages[1], "File \"" + missing + "\" is unwritable.");
    EXPECT_EQ(access(missing.c_str(), F_OK), -1);

    // A directory without write access, seen by an unprivileged user.
    std::string locked = dir_.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    // The child below may run as another user, who must be able to pass through the scratch
    // directory to reach the locked one.
    chmod(dir_.path().c_str(), 0755);
    // A child does this check because giving up root could not be undone in the test process. It
    // answers through its exit code: 0 for the expected result, 1 for another and 3 when the user
    // could not be changed.
    pid_t pid = fork();
    if (pid == 0) {
        // Root is not held back by directory permission bits, so without this step the movie could
        // be created after all.
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(3);
        std::string path = locked + "/m.mov";
        KgMovieWriter movie(path.c_str(), 16, 16, 80, 0, 60, 0, 0);
        // The child inherits the message list as it stood at the fork, already drained above, so
        // exactly two messages are expected.
        std::vector<std::string> got = TakeMessages();
        bool ok = !movie.isOpen() && got.size() == 2
            && got[0] == "Insufficient access to create file in \"" + locked + "\".  Check permissions."
            && got[1] == "File \"" + path + "\" is unwritable." && access(path.c_str(), F_OK) != 0;
        // _exit runs no destructors or exit handlers, so the child does not carry out clean-up
        // that belongs to the parent's test.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(MovieWriterTest, FramesAreJudgedByTheirOwnResult)
{
    std::string path = dir_.file("judged.mov");
    {
        KgMovieWriter movie(path.c_str(), 16, 16, 80, 0, 60, 0, 0);
        KtPushError("an older error"); // must not make good frames fail
        EXPECT_TRUE(movie.addFrame(Frame(16, 16, 0).data()));
        // A refused frame must not spoil the movie: the next good one is still taken.
        EXPECT_FALSE(movie.addEncodedFrame(nullptr, 0));
        EXPECT_EQ(TakeMessages(), (std::vector<std::string> {"an older error", "Unable to write image."}));
        EXPECT_TRUE(movie.addFrame(Frame(16, 16, 1).data()));
        EXPECT_FALSE(movie.addFrame(nullptr)); // the encoder refuses it
        EXPECT_EQ(TakeMessages(), (std::vector<std::string> {"Unable to allocate image.", "Unable to write image."}));
    }
    // Of the four attempts above, just the two good frames are in the movie.
    EXPECT_NE(Probe(path, "v:0", "stream=nb_read_frames").find("nb_read_frames=2"), std::string::npos);
    // A writer whose video track could not be set refuses frames.
    KgMovieWriter empty(dir_.file("empty.mov").c_str(), 0, 0, 80, 0, 60, 0, 0);
    EXPECT_FALSE(empty.isOpen());
    EXPECT_FALSE(empty.addFrame(nullptr));
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {"Couldn't set video params.", "No movie is open to add a frame to."}));
}

TEST_F(MovieWriterTest, AFullDiskIsAFailedMovie)
{
    {
        // On Linux /dev/full opens normally but fails each write for lack of space.
        KgMovieWriter movie("/dev/full", 16, 16, 80, 0, 60, 0, 0);
        ASSERT_TRUE(movie.isOpen());
        // The result is not checked, since buffering may hide the failure until later; close() is
        // where it must come out.
        movie.addFrame(Frame(16, 16, 0).data());
        EXPECT_FALSE(movie.close());
    }
    std::vector<std::string> messages = TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Couldn't write the movie /dev/full.");
}

TEST_F(MovieWriterTest, MovieIsUnderItsNameOnlyOnceClosed)
{
    std::string path = dir_.file("m.mov");
    // The older file must stay whole while the new movie is being written. A successful close puts
    // the new one under this name and leaves no second entry behind.
    dir_.write("m.mov", "an older movie");
    KgMovieWriter movie(path.c_str(), 16, 16, 80, 0, 60, 0, 0);
    ASSERT_TRUE(movie.addFrame(Frame(16, 16, 0).data()));
    EXPECT_EQ(ReadWholeFile(path), "an older movie");
    EXPECT_EQ(FolderEntries(dir_.path()).size(), 2u); // the movie being written beside it
    EXPECT_TRUE(movie.close());
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string> {"m.mov"});
    EXPECT_NE(Probe(path, "v:0", "stream=nb_read_frames").find("nb_read_frames=1"), std::string::npos);
}

TEST_F(MovieWriterTest, MovieClosedWithNoFrameWasLeftUnreadable)
{
    std::string path = dir_.file("none.mov");
    {
        KgMovieWriter movie(path.c_str(), 16, 16, 80, 0, 60, 0, 0);
        ASSERT_TRUE(movie.isOpen());
        EXPECT_FALSE(movie.close());
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {"The movie " + path + " has no frame."});
    }
    {
        KgMovieWriter movie(path.c_str(), 16, 16, 80, 0, 60, 0, 0); // closed by its destructor
    }
    // A single message also shows that the first writer's destructor, which ran after the list was
    // drained, did not report the failed close again.
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"The movie " + path + " has no frame."});
    // Neither the movie nor the file it was being written to may remain.
    EXPECT_TRUE(FolderEntries(dir_.path()).empty());
    // One whose video track could not be set leaves nothing either.
    {
        KgMovieWriter movie(path.c_str(), 0, 0, 80, 0, 60, 0, 0);
    }
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Couldn't set video params."});
    EXPECT_TRUE(FolderEntries(dir_.path()).empty());
}

} // namespace
