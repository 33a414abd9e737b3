#include "audio/audio_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio_file_check.h"
#include "audio/audio_samples.h"
#include "tests/audio/audio_test_helpers.h"
#include "toolkit/mem_buffer.h"
#include "toolkit/timecode.h"

namespace {

const std::string kData = PIXREEL_TEST_DATA "/audio/";
const std::string kReal = PIXREEL_TEST_DATA "/real/alsa-utils/";

class AudioFileTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
    ScratchDir dir_;
};

// Interleaved signed samples of a known ramp in the given format.
KtAudioSamples Ramp(int rate, int bytesPerSample, int channels, int frames)
{
    KtAudioSamples samples;
    samples.setRate(rate);
    samples.setBytesPerSample(bytesPerSample);
    samples.setChannels(channels);
    std::vector<char> data(size_t(frames * channels * bytesPerSample));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 37 + i / 3);
    samples.setData(data.data(), frames);
    return samples;
}

std::string Fixture(const std::string& name) { return ReadWholeFile(kData + name); }

// An IFF form's or a RIFF's size set to what follows it.
std::string WithFormSize(std::string image)
{
    uint32_t size = uint32_t(image.size() - 8);
    image.replace(4, 4, image.compare(0, 4, "RIFF") == 0 ? Le32(size) : Be32(size));
    return image;
}

std::string Be16(unsigned value) { return std::string {char(value >> 8 & 0xff), char(value & 0xff)}; }

std::string Be24(uint32_t value) { return Be32(value).substr(1); }

std::string Be64(uint64_t value) { return Be32(uint32_t(value >> 32)) + Be32(uint32_t(value)); }

std::string Le24(uint32_t value) { return Le32(value).substr(0, 3); }

// A NIST SPHERE image with one text of its header replaced, the header kept
// at 1024 bytes.
std::string WithNistText(std::string image, const std::string& from, const std::string& to)
{
    image.replace(image.find(from), from.size(), to);
    if (to.size() > from.size())
        image.erase(1000, to.size() - from.size());
    else
        image.insert(1000, from.size() - to.size(), '\0');
    return image;
}

// A FLAC image whose stream information states `samples` samples.
std::string WithFlacSamples(std::string flac, uint64_t samples)
{
    flac[21] = char((flac[21] & 0xf0) | (samples >> 32 & 0x0f));
    flac.replace(22, 4, Be32(uint32_t(samples)));
    return flac;
}

// A FLAC image padded by a metadata block after its stream information to
// `size` bytes.
std::string FlacOfSize(const std::string& flac, size_t size)
{
    size_t padding = size - flac.size() - 4;
    return flac.substr(0, 42) + "\x01" + Be24(uint32_t(padding)) + std::string(padding, '\0') + flac.substr(42);
}

// The header, body and pad of the IFF chunk at `at`.
size_t IffChunkLength(const std::string& image, size_t at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(image.data()) + at + 4;
    size_t size = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    return 8 + size + (size & 1);
}

// The `length` bytes at `at`, a whole chunk, repeated after themselves.
std::string WithChunkTwice(const std::string& image, size_t at, size_t length)
{
    std::string twice = image;
    twice.insert(at + length, image.substr(at, length));
    return twice.compare(0, 4, "FORM") == 0 ? WithFormSize(twice) : twice;
}

TEST_F(AudioFileTest, WrittenFilesPassSoxiAndReadBackEqual)
{
    struct Case {
        const char* name;
        int rate, bytes, channels, frames;
    } cases[] = {
        {"mono8.wav", 8000, 1, 1, 301},
        {"stereo16.wav", 44100, 2, 2, 1000},
        {"quad32.wav", 48000, 4, 4, 123},
        {"mono8.aiff", 11025, 1, 1, 77},
        {"stereo16.aiff", 22050, 2, 2, 500},
        {"stereo32.aiff", 96000, 4, 2, 64},
        {"take.WAV", 16000, 2, 1, 10},
        {"take.Aiff", 16000, 2, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.file(c.name);
        KtAudioSamples written = Ramp(c.rate, c.bytes, c.channels, c.frames);
        ASSERT_TRUE(written.writeFile(path.c_str()));
        EXPECT_EQ(Soxi(path, "-r"), std::to_string(c.rate));
        EXPECT_EQ(Soxi(path, "-c"), std::to_string(c.channels));
        EXPECT_EQ(Soxi(path, "-b"), std::to_string(c.bytes * 8));
        EXPECT_EQ(Soxi(path, "-s"), std::to_string(c.frames));
        // sox decodes the same values (8-bit ones as signed bytes).
        std::string decoded = SoxRaw(path, c.bytes * 8);
        std::vector<char> frames = Frames(written);
        EXPECT_EQ(decoded, std::string(frames.begin(), frames.end()));

        KtAudioSamples read;
        ASSERT_TRUE(read.readFile(path.c_str()));
        EXPECT_EQ(read.getRate(), c.rate);
        EXPECT_EQ(read.getBytesPerSample(), c.bytes);
        EXPECT_EQ(read.getChannels(), c.channels);
        EXPECT_EQ(read.getFrameCount(), c.frames);
        EXPECT_EQ(Frames(read), frames);
        EXPECT_FALSE(read.hasBroadcastExtension());
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(AudioFileTest, OtherExtensionsAreRefused)
{
    KtAudioSamples samples = Ramp(8000, 2, 1, 4);
    EXPECT_FALSE(samples.writeFile(dir_.file("take.aif").c_str()));
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Unknown file format: .aif"});
    EXPECT_FALSE(samples.writeFile(dir_.file("take").c_str()));
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Unknown file format: ."});
    EXPECT_FALSE(PathExists(dir_.file("take.aif")));
}

TEST_F(AudioFileTest, UnwritablePathIsRefused)
{
    KtAudioSamples samples = Ramp(8000, 2, 1, 4);
    EXPECT_FALSE(samples.writeFile(dir_.file("missing/take.wav").c_str()));
    std::vector<std::string> messages = TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Couldn't create file.");
}

TEST_F(AudioFileTest, FilesOfOtherProgramsRead)
{
    struct Case {
        std::string path;
        int rate, bytes, channels, soxBits;
    } cases[] = {
        // Fixtures written by sox (see the README beside them).
        {kData + "sox_mono8.wav", 8000, 1, 1, 8},
        {kData + "sox_stereo16.wav", 16000, 2, 2, 16},
        {kData + "sox_stereo16.aiff", 11025, 2, 2, 16},
        // 24-bit samples arrive as the top three bytes of 32-bit ones.
        {kData + "sox_mono24.wav", 22050, 4, 1, 32},
        // ALSA's own test sounds.
        {kReal + "Front_Center.wav", 48000, 2, 1, 16},
        {kReal + "Noise.wav", 48000, 2, 1, 16},
        // FLAC files without a frame were refused ("could not seek to frame
        // 0"), as was ffmpeg's 10 s of silence for holding more than 64
        // times its size in samples.
        {kData + "sox_empty16.flac", 44100, 2, 1, 16},
        {kData + "sox_empty24.flac", 44100, 4, 2, 32},
        {kData + "ffmpeg_empty.flac", 44100, 2, 1, 16},
        {kData + "ffmpeg_silence_10s.flac", 44100, 2, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KtAudioSamples samples;
        ASSERT_TRUE(samples.readFile(c.path.c_str()));
        EXPECT_EQ(samples.getRate(), c.rate);
        EXPECT_EQ(samples.getBytesPerSample(), c.bytes);
        EXPECT_EQ(samples.getChannels(), c.channels);
        EXPECT_EQ(std::to_string(samples.getFrameCount()), Soxi(c.path, "-s"));
        std::vector<char> frames = Frames(samples);
        EXPECT_EQ(SoxRaw(c.path, c.soxBits), std::string(frames.begin(), frames.end()));
        std::string image = ReadWholeFile(c.path);
        KtAudioSamples fromMemory;
        ASSERT_TRUE(fromMemory.readMemory(image.data(), image.data() + image.size()));
        EXPECT_EQ(Frames(fromMemory), frames);
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(AudioFileTest, EightBitSamplesReadSignedAndWriteBackTheSameBytes)
{
    std::string original = ReadWholeFile(kData + "sox_mono8.wav");
    KtAudioSamples samples;
    ASSERT_TRUE(samples.readFile((kData + "sox_mono8.wav").c_str()));
    std::vector<char> frames = Frames(samples);
    std::string stored = original.substr(44);
    ASSERT_EQ(frames.size(), stored.size());
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], char(stored[i] - 128)) << i;

    std::string copy = dir_.file("copy.wav");
    ASSERT_TRUE(samples.writeFile(copy.c_str()));
    std::string written = ReadWholeFile(copy);
    EXPECT_EQ(written.substr(written.size() - stored.size()), stored);

    // A stored 128 is silence.
    std::string silence = Riff("WAVE", FormatChunk(1, 8000, 8) + Chunk("data", std::string(3, char(128))));
    KtAudioSamples quiet;
    ASSERT_TRUE(quiet.readMemory(silence.data(), silence.data() + silence.size()));
    EXPECT_EQ(Frames(quiet), std::vector<char>(3, 0));
}

TEST_F(AudioFileTest, MemoryImagesReadAndWrite)
{
    KtAudioSamples samples = Ramp(22050, 2, 2, 321);
    KtMemBuffer memory;
    {
        KgAudioFileWriter writer;
        ASSERT_TRUE(writer.createInMemory(memory, 22050, 2, 2));
        std::vector<char> frames = Frames(samples);
        EXPECT_EQ(writer.writeFrames(frames.data(), 300), 300);
        EXPECT_EQ(writer.writeFrames(frames.data() + 300 * 4, 21), 21);
        EXPECT_TRUE(writer.close());
    }
    ASSERT_EQ(memory.end - memory.begin, 44 + 321 * 4);
    EXPECT_EQ(std::string(memory.begin + 36, 4), "data");
    std::string path = dir_.file("image.wav");
    memory.writeFile(path.c_str());
    EXPECT_EQ(Soxi(path, "-s"), "321");

    KtAudioSamples fromMemory, fromFile;
    ASSERT_TRUE(fromMemory.readMemory(memory.begin, memory.end));
    ASSERT_TRUE(fromFile.readFile(path.c_str()));
    EXPECT_EQ(Frames(fromMemory), Frames(samples));
    EXPECT_EQ(Frames(fromFile), Frames(samples));
    EXPECT_EQ(fromMemory.getRate(), 22050);

    // An AIFF image reads from memory too.
    std::string aiff = ReadWholeFile(kData + "sox_stereo16.aiff");
    KtAudioSamples fromAiff;
    ASSERT_TRUE(fromAiff.readMemory(aiff.data(), aiff.data() + aiff.size()));
    EXPECT_EQ(fromAiff.getFrameCount(), 110);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(AudioFileTest, GarbageInMemoryIsRefused)
{
    std::string junk = "this is not a sound";
    KtAudioSamples samples;
    EXPECT_FALSE(samples.readMemory(junk.data(), junk.data() + junk.size()));
    std::vector<std::string> messages = TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Unable to setup audio data for decoding.");
}

TEST_F(AudioFileTest, MissingFileNamesThePath)
{
    KtAudioSamples samples;
    std::string path = dir_.file("none.wav");
    EXPECT_FALSE(samples.readFile(path.c_str()));
    std::vector<std::string> messages = TakeMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front(), "File does not exist.");
    EXPECT_EQ(messages.back(), "Could not read " + path + ".");
}

// The first sample of the recording lies 3600.5 s after midnight.
const uint32_t kHour = 48000u * 3600u + 24000u;

TEST_F(AudioFileTest, BroadcastWaveTimeReferenceAndFirstHistoryLine)
{
    std::string history = "A=PCM,F=48000,W=16,M=stereo\r\nA=PCM,F=48000\r\n";
    std::string wave = Wave16(48000, {1, 2, 3, 4}, Chunk("bext", BextBody(kHour, 0, history)));
    std::string path = dir_.write("take.wav", wave);
    EXPECT_EQ(Soxi(path, "-s"), "2");

    KgAudioFileReader reader;
    ASSERT_TRUE(reader.open(path.c_str(), gMessageList));
    ASSERT_TRUE(reader.hasBroadcastExtension());
    KgBroadcastAudioExtension bext = reader.getBroadcastExtension();
    EXPECT_EQ(bext.timeReferenceLow, kHour);
    EXPECT_EQ(bext.timeReferenceHigh, 0u);
    EXPECT_EQ(bext.version, 1);
    EXPECT_EQ(std::string(bext.description, 11), "a take, one");
    EXPECT_EQ(std::string(bext.originationDate, 10), "2026-12-19");
    EXPECT_EQ(std::string(bext.codingHistory, size_t(bext.codingHistoryLength)), "A=PCM,F=48000,W=16,M=stereo\r");
    reader.close();

    KtAudioSamples samples;
    ASSERT_TRUE(samples.readFile(path.c_str()));
    ASSERT_TRUE(samples.hasBroadcastExtension());
    int packed = 0;
    ASSERT_TRUE(samples.timecodeAtVideoFrame(packed, 1, KtFrameRate25, 25));
    EXPECT_EQ(packed, KtPackTimecodeParts(1, 0, 0, 12, 25));
    // The copy and a trimmed buffer keep naming their first sample.
    KtAudioSamples copy(samples);
    copy.trim(1, 1);
    EXPECT_EQ(copy.getBroadcastExtension().timeReferenceLow, kHour + 1);
    EXPECT_EQ(samples.getBroadcastExtension().timeReferenceLow, kHour);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(AudioFileTest, TimeReferenceArithmetic)
{
    KgBroadcastAudioExtension bext {};
    bext.timeReferenceHigh = 1;
    bext.advanceTimeReference(-1);
    EXPECT_EQ(bext.timeReferenceHigh, 0u);
    EXPECT_EQ(bext.timeReferenceLow, 4294967295u);
    bext.advanceTimeReference(1);
    EXPECT_EQ(bext.timeReferenceHigh, 1u);
    EXPECT_EQ(bext.timeReferenceLow, 0u);

    KgBroadcastAudioExtension hour {};
    hour.timeReferenceLow = 48000u * 3600u;
    int packed = 0;
    ASSERT_TRUE(hour.timecodeAt(packed, 48000, KtFrameRate25, 0, 25));
    EXPECT_EQ(packed, KtPackTimecodeParts(1, 0, 0, 0, 25));
    EXPECT_FALSE(hour.timecodeAt(packed, 48000, KtFrameRate25, -0.5f, 25));
}

TEST_F(AudioFileTest, AiffAndPlainWaveHaveNoScanMessages)
{
    for (const char* name : {"sox_stereo16.aiff", "sox_stereo16.wav"}) {
        KgAudioFileReader reader;
        EXPECT_TRUE(reader.open((kData + name).c_str(), gMessageList)) << name;
        EXPECT_FALSE(reader.hasBroadcastExtension());
        EXPECT_FALSE(gMessageList.hasMessages()) << name;
    }
}

TEST_F(AudioFileTest, RiffOfAnotherFormIsNotABroadcastWave)
{
    std::string path = dir_.write("avi.wav", Riff("AVI ", Chunk("data", "1234")));
    KgAudioFileReader reader;
    EXPECT_FALSE(reader.open(path.c_str(), gMessageList));
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"File is not a valid BWF file."});
}

// Chunks that state more than the file holds, or a "bext" record too short
// for its fields: warnings, no time reference, and nothing read or
// allocated beyond the file.
TEST_F(AudioFileTest, ShortAndOversizedChunksAreNotReadPastTheirEnd)
{
    std::string head = FormatChunk(2, 48000, 16) + Chunk("data", std::string(8, '\1'));
    struct Case {
        const char* name;
        std::string tail;
        bool opens;
        const char* warning; // %s stands for the path
        bool bext;
    } cases[] = {
        {"cut bext", ChunkWithSize("bext", 602, BextBody(5, 0, "").substr(0, 300)), true,
            "File %s contains an incomplete 'bext' section.  Timecode will not be available.", false},
        {"bext shorter than its record", Chunk("bext", std::string(100, 'x')), true,
            "File %s contains an incomplete 'bext' section.  Timecode will not be available.", false},
        {"huge chunk", ChunkWithSize("junk", 0x7ffffff0u, "abcd"), true,
            "File %s contains an incomplete 'junk' chunk, ignoring.", false},
        {"unprintable id", ChunkWithSize("\x01xyz", 1000, ""), true, "File %s contains an incomplete chunk, ignoring.",
            false},
        // Up to the time reference is enough; the fields after it stay zero.
        {"bext up to its time reference", Chunk("bext", BextBody(77, 0, "").substr(0, 346)), true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.write("chunks.wav", Riff("WAVE", head + c.tail));
        KgAudioFileReader reader;
        EXPECT_EQ(reader.open(path.c_str(), gMessageList), c.opens);
        EXPECT_EQ(reader.hasBroadcastExtension(), c.bext);
        std::vector<std::string> messages = TakeMessages();
        if (c.warning) {
            std::string expected = c.warning;
            expected.replace(expected.find("%s"), 2, path);
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.front(), expected);
        }
        if (c.bext) {
            EXPECT_EQ(reader.getBroadcastExtension().timeReferenceLow, 77u);
            EXPECT_EQ(reader.getBroadcastExtension().version, 0);
            EXPECT_EQ(reader.getBroadcastExtension().codingHistoryLength, 0);
        }
    }
}

// A header that claims far more frames than the file holds costs no memory
// and fails the read.
TEST_F(AudioFileTest, StatedDataSizeBeyondTheFileFailsTheRead)
{
    std::string wave = Riff("WAVE", FormatChunk(2, 48000, 16) + ChunkWithSize("data", 0x7ffffff0u, "abcdefgh"));
    std::string path = dir_.write("huge.wav", wave);
    KtAudioSamples samples;
    EXPECT_FALSE(samples.readFile(path.c_str()));
    EXPECT_EQ(samples.getFrameCount(), 0);
    std::vector<std::string> messages = TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Could not read " + path + ".");
    gMessageList.clear();
    EXPECT_FALSE(samples.readMemory(wave.data(), wave.data() + wave.size()));
}

// Reading grows the buffer by what arrives: a header of 65535 channels of
// 32-bit samples must not make the first step gigabytes large.
TEST_F(AudioFileTest, ManyChannelsDoNotSizeAHugeFirstBlock)
{
    std::string format
        = Le16(1) + Le16(65535) + Le32(8000) + Le32(8000u * 65535u * 4u) + Le16(65535 * 4 & 0xffff) + Le16(32);
    std::string wave = Riff("WAVE", Chunk("fmt ", format) + ChunkWithSize("data", 0x7ffffff0u, std::string(64, 'x')));
    std::string path = dir_.write("wide.wav", wave);
    KtAudioSamples samples;
    EXPECT_FALSE(samples.readFile(path.c_str()));
    EXPECT_FALSE(samples.readMemory(wave.data(), wave.data() + wave.size()));
    EXPECT_EQ(samples.getFrameCount(), 0);
}

// The audio library walks the chunks an AIFF header claims eight bytes at a
// time; a form size far beyond the file must not keep it seeking there.
TEST_F(AudioFileTest, FormSizeBeyondTheFileIsNotWalked)
{
    std::string aiff = ReadWholeFile(kData + "sox_stereo16.aiff");
    aiff.replace(4, 4, std::string("\x10\x00\x02\x08", 4));
    aiff.replace(0x50, 4, std::string("\x01\x00\x00\x00", 4)); // sample data offset
    std::string path = dir_.write("far.aiff", aiff);
    KtAudioSamples samples;
    EXPECT_FALSE(samples.readFile(path.c_str()));
    EXPECT_FALSE(samples.readMemory(aiff.data(), aiff.data() + aiff.size()));
}

// A chunk size that wraps the library's 32-bit offsets round had it walk
// the same chunks for ever. (Samples of 0xffffffff bytes that run past the
// end are ffmpeg's of a size not known.)
TEST_F(AudioFileTest, ChunkSizesThatWrapAroundAreRefused)
{
    std::string format = FormatChunk(1, 8000, 8);
    std::string bytes(20, char(128 + 5));
    for (const char* id : {"junk", "data"}) {
        for (uint32_t size : {0xfffffff8u, 0xfffffff0u, 0xffffffffu}) {
            if (size == 0xffffffffu && std::string(id) == "data")
                continue;
            SCOPED_TRACE(std::string(id) + " " + std::to_string(size));
            std::string wave = Riff("WAVE", format + ChunkWithSize(id, size, bytes));
            KtAudioSamples samples;
            EXPECT_FALSE(samples.readMemory(wave.data(), wave.data() + wave.size()));
            EXPECT_EQ(TakeMessages().front(), "Audio chunk larger than any file.");
            EXPECT_FALSE(samples.readFile(dir_.write("wrap.wav", wave).c_str()));
            EXPECT_EQ(samples.getFrameCount(), 0);
            gMessageList.clear();
        }
    }
}

// Devices and pipes were copied whole before the audio library saw a byte:
// /dev/zero grew the copy until it ended in std::bad_alloc. A file larger
// than 32-bit chunk sizes can describe is not read either.
TEST_F(AudioFileTest, EndlessOrHugeFilesAreRefusedUnread)
{
    std::string sparse = dir_.file("sparse.wav");
    ASSERT_EQ(truncate(dir_.write("sparse.wav", "RIFF").c_str(), 64ll << 30), 0);
    struct Case {
        std::string path, reason;
    } cases[] = {
        {"/dev/zero", "\"/dev/zero\" is not a regular file."},
        {"/dev/urandom", "\"/dev/urandom\" is not a regular file."},
        {sparse, "\"" + sparse + "\" is too large to be a sample file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KtAudioSamples samples;
        EXPECT_FALSE(samples.readFile(c.path.c_str()));
        EXPECT_EQ(TakeMessages(),
            (std::vector<std::string> {
                c.reason, "Unable to open audio sample file.", "Could not read " + c.path + "."}));
    }
}

// Cut inside a chunk header: the audio library took a "data" id with no
// size after it for an empty sound, and shrinking the container to the
// bytes present hid the cut; a Broadcast-Wave file hid it from the scan too,
// which ends at the "bext" chunk.
TEST_F(AudioFileTest, FileCutAfterTheDataIdIsRefused)
{
    std::string bwf = ReadWholeFile(kData + "bwf_stereo16.wav");
    std::string wave = ReadWholeFile(kData + "sox_stereo16.wav");
    std::string aiff = ReadWholeFile(kData + "sox_stereo16.aiff");
    struct Case {
        const char* name;
        std::string image;
    } cases[] = {
        {"Broadcast-Wave after the data id", bwf.substr(0, bwf.find("data") + 4)},
        {"Broadcast-Wave inside the data size", bwf.substr(0, bwf.find("data") + 6)},
        {"WAVE after the data id", wave.substr(0, wave.find("data") + 4)},
        {"AIFF after the SSND id", aiff.substr(0, aiff.find("SSND") + 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.write("cut.wav", c.image);
        KtAudioSamples samples;
        EXPECT_FALSE(samples.readFile(path.c_str()));
        std::vector<std::string> messages = TakeMessages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages.front(), "Error reading file.");
        EXPECT_EQ(messages.back(), "Could not read " + path + ".");
        EXPECT_FALSE(samples.readMemory(c.image.data(), c.image.data() + c.image.size()));
        EXPECT_EQ(TakeMessages(),
            (std::vector<std::string> {"Error reading file.", "Unable to setup audio data for decoding."}));
    }
}

// Two format chunks that differ leave the sound ambiguous; with a compressed
// format the library also lost what it had built for the first (found by
// fuzzing, the last case).
TEST_F(AudioFileTest, SecondFormatChunkThatDiffersIsRefused)
{
    std::string aiff = Fixture("sox_stereo16.aiff");
    size_t comm = aiff.find("COMM");
    size_t commLength = IffChunkLength(aiff, comm);
    // The copy states one channel.
    aiff = Patched(WithChunkTwice(aiff, comm, commLength), comm + commLength + 8, std::string("\0\1", 2));
    std::string caf = Fixture("sox_tone.caf");
    caf = Patched(WithChunkTwice(caf, 8, 44), 44 + 44, Be32(2));
    const unsigned char adpcm[] = {0x52, 0x49, 0x46, 0x46, 0x63, 0x02, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6d,
        0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x80, 0xbb, 0x00, 0x00, 0x9b, 0xff, 0xff, 0xff, 0x00, 0x00,
        0x00, 0x00, 0xff, 0x45, 0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0xfe, 0x5c, 0x3f, 0x72,
        0x5a, 0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x5c, 0x3f, 0x72, 0x5a, 0x00, 0xff, 0xff, 0x00, 0x00, 0x00};
    struct Case {
        const char* name;
        std::string image;
    } cases[] = {
        {"WAVE", Wave16(8000, {1, 2, 3, 4}, FormatChunk(1, 8000, 16))},
        {"AIFF", aiff},
        {"Core Audio", caf},
        // Its first chunk is also too short for the fields of ADPCM.
        {"WAVE of ADPCM", std::string(reinterpret_cast<const char*>(adpcm), sizeof adpcm)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtAudioSamples samples;
        EXPECT_FALSE(samples.readMemory(c.image.data(), c.image.data() + c.image.size()));
        std::vector<std::string> messages = TakeMessages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0],
            &c == &cases[3] ? "Audio chunk shorter than its fields." : "The file holds more than one format chunk.");
    }
}

// The check judged the first samples chunk, the audio library decodes the
// last: MS ADPCM blocks after sox's that name predictors 7 and 100 of 7
// coefficients were decoded from past them.
TEST_F(AudioFileTest, SecondSamplesChunkIsRefused)
{
    std::string adpcm = Fixture("sox_msadpcm_mono.wav");
    std::string blocks = Patched(Patched(adpcm.substr(90), 0, "\x07"), 256, "\x64");
    // The last chunk of each fixture twice.
    auto lastTwice = [](const std::string& image, const char* id) {
        size_t at = image.rfind(id);
        return WithChunkTwice(image, at, image.size() - at);
    };
    struct Case {
        const char* name;
        std::string image;
    } cases[] = {
        {"WAVE", Riff("WAVE", adpcm.substr(12, 58) + adpcm.substr(82) + Chunk("data", blocks))},
        {"AIFF", lastTwice(Fixture("sox_stereo16.aiff"), "SSND")},
        {"AIFF-C", lastTwice(Fixture("sox_tone.aifc"), "SSND")},
        {"8SVX", lastTwice(Fixture("sox_tone.8svx"), "BODY")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtAudioSamples samples;
        EXPECT_FALSE(samples.readMemory(c.image.data(), c.image.data() + c.image.size()));
        EXPECT_EQ(TakeMessages(),
            (std::vector<std::string> {
                "The file holds more than one chunk of audio samples.", "Unable to setup audio data for decoding."}));
    }
}

// The audio library allocates what the counts and sub-chunk sizes inside
// these chunks say: the first case (found by fuzzing) asked for 4 GB, a
// play list of 2^32 entries walked for minutes. A second marker or
// instrument chunk replaced what the first built, which leaked (also found
// by fuzzing). Such a chunk is skipped with a warning; the same chunks
// whole and once read without one.
TEST_F(AudioFileTest, ChunksTheLibraryCannotReadSafelyAreSkipped)
{
    std::string info = Chunk("LIST", "INFOISFT" + Le32(5) + std::string("sox\0\0\0", 6) + "IART" + Le32(2) + "me");
    std::string cues = Chunk("cue ", Le32(1) + Le32(1) + std::string(20, '\0'));
    std::string labels
        = Chunk("LIST", "adtllabl" + Le32(6) + Le32(1) + "ab" + "note" + Le32(5) + Le32(1) + std::string("c\0", 2));
    std::string whole
        = Wave16(8000, {1, 2, 3, 4}, cues + info + labels + Chunk("plst", Le32(1) + std::string(12, 'p')));
    // AIFF chunks are big-endian and appended after the samples.
    std::string aiff = ReadWholeFile(kData + "sox_stereo16.aiff");
    const std::string marks = std::string("MARK\0\0\0\x0a\0\x01\0\x01\0\0\0\0\x01m", 18);
    const std::string instrument = std::string("INST\0\0\0\x14", 8) + std::string(20, '\0');
    auto withAiffChunks = [&](const std::string& chunks) {
        std::string image = aiff + chunks;
        uint32_t form = uint32_t(image.size() - 8);
        image.replace(4, 4, std::string {char(form >> 24), char(form >> 16), char(form >> 8), char(form)});
        return image;
    };
    for (const std::string& image : {whole, withAiffChunks(marks + instrument)}) {
        KtAudioSamples samples;
        EXPECT_TRUE(samples.readMemory(image.data(), image.data() + image.size()));
        EXPECT_GT(samples.getFrameCount(), 0);
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {});
    }
    struct Case {
        const char* name;
        std::string image, warning;
    } cases[] = {
        {"info text beyond the list",
            Wave16(8000, {1, 2, 3, 4}, cues + Chunk("LIST", "INFOISFT" + Le32(0xffff0014u) + std::string(20, '\xff'))),
            "an incomplete 'LIST' chunk"},
        {"info header cut by the list's end",
            Wave16(8000, {1, 2, 3, 4}, Chunk("LIST", "INFOISFT" + Le32(2) + "abIART")), "an incomplete 'LIST' chunk"},
        {"label shorter than its cue id", Wave16(8000, {1, 2, 3, 4}, cues + Chunk("LIST", "adtllabl" + Le32(2) + "ab")),
            "an incomplete 'LIST' chunk"},
        {"note beyond the list", Wave16(8000, {1, 2, 3, 4}, cues + Chunk("list", "adtlnote" + Le32(1000) + "abcd")),
            "an incomplete 'list' chunk"},
        {"list shorter than its type", Wave16(8000, {1, 2, 3, 4}, Chunk("LIST", "IN")), "an incomplete 'LIST' chunk"},
        {"more cue points than the chunk holds",
            Wave16(8000, {1, 2, 3, 4}, Chunk("cue ", Le32(0x10000000) + std::string(24, '\0'))),
            "an incomplete 'cue ' chunk"},
        {"more play list entries than the chunk holds",
            Wave16(8000, {1, 2, 3, 4}, Chunk("plst", Le32(0xffffffffu) + std::string(12, 'p'))),
            "an incomplete 'plst' chunk"},
        {"a second cue chunk", Wave16(8000, {1, 2, 3, 4}, cues + Chunk("cue ", Le32(0))), "a second 'cue ' chunk"},
        {"more markers than the chunk holds", withAiffChunks(Patched(marks, 8, std::string("\xff\xff", 2))),
            "an incomplete 'MARK' chunk"},
        {"a second marker chunk", withAiffChunks(marks + marks), "a second 'MARK' chunk"},
        {"a second instrument chunk", withAiffChunks(instrument + instrument), "a second 'INST' chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtAudioSamples samples;
        EXPECT_TRUE(samples.readMemory(c.image.data(), c.image.data() + c.image.size()));
        int frames = samples.getFrameCount();
        EXPECT_GT(frames, 0);
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Audio data contains " + c.warning + ", ignoring."});
        std::string path = dir_.write("skipped.wav", c.image);
        EXPECT_TRUE(samples.readFile(path.c_str()));
        EXPECT_EQ(samples.getFrameCount(), frames);
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {"File " + path + " contains " + c.warning + ", ignoring."});
    }
}

// The same format chunk twice says nothing new: it reads, without a
// warning. Every second one was refused; the library, shown the copy,
// would build the sound's set-up again and lose the first (an ADPCM WAVE).
TEST_F(AudioFileTest, TheSameFormatChunkTwiceReads)
{
    std::string adpcm = dir_.file("adpcm.wav");
    RunTool({"sox", "-D", "-r", "8000", "-n", "-e", "ima-adpcm", "-c", "1", adpcm, "synth", "1010s", "sine", "440"});
    std::string ima = ReadWholeFile(adpcm);
    size_t fmt = ima.find("fmt ");
    size_t fmtLength = 8 + size_t((unsigned char)ima[fmt + 4]);
    std::string imaTwice = ima;
    imaTwice.insert(fmt + fmtLength, ima.substr(fmt, fmtLength));
    imaTwice.replace(4, 4, Le32(uint32_t(imaTwice.size() - 8)));
    std::string aiff = Fixture("sox_stereo16.aiff"), svx = Fixture("sox_tone.8svx"), caf = Fixture("sox_tone.caf");
    size_t comm = aiff.find("COMM");
    struct Case {
        const char* name;
        std::string once, twice;
    } cases[] = {
        {"WAVE", Wave16(8000, {1, 2, 3, 4}), Wave16(8000, {1, 2, 3, 4}, FormatChunk(2, 8000, 16))},
        {"WAVE of IMA ADPCM", ima, imaTwice},
        {"AIFF", aiff, WithChunkTwice(aiff, comm, IffChunkLength(aiff, comm))},
        {"8SVX", svx, WithChunkTwice(svx, 12, IffChunkLength(svx, 12))},
        {"Core Audio", caf, WithChunkTwice(caf, 8, 44)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtAudioSamples once, twice;
        ASSERT_TRUE(once.readMemory(c.once.data(), c.once.data() + c.once.size()));
        ASSERT_TRUE(twice.readMemory(c.twice.data(), c.twice.data() + c.twice.size()));
        EXPECT_GT(twice.getFrameCount(), 0);
        EXPECT_EQ(twice.getFrameCount(), once.getFrameCount());
        EXPECT_EQ(Frames(twice), Frames(once));
        ASSERT_TRUE(twice.readFile(dir_.write("twice.wav", c.twice).c_str()));
        EXPECT_EQ(Frames(twice), Frames(once));
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {});
    }
}

// A tone that sox wrote in each of the other formats that the audio library
// reads: the frames it reads, as many as it states, through a file and from
// memory; sox decodes the same samples. They were all refused.
TEST_F(AudioFileTest, SoxTonesOfEveryFormatReadAsTheLibraryReadsThem)
{
    struct Case {
        const char* name;
        int frames, bytes, channels = 1;
    } cases[] = {
        {"sox_tone.au", 2000, 2},
        {"sox_tone.aifc", 2000, 2},
        {"sox_tone.avr", 2000, 2},
        {"sox_tone.caf", 2000, 2},
        {"sox_tone.8svx", 2000, 1},
        {"sox_tone.sf", 2000, 2},
        {"sox_tone.sph", 2000, 2},
        {"sox_tone.smp", 2000, 2},
        {"sox_tone.flac", 2000, 2},
        // sox states its sound block 8 bytes short; the library takes it at
        // its word.
        {"sox_tone.voc", 1996, 2},
        {"sox_tone8.voc", 64, 1},
        {"sox_ulaw.sph", 64, 2},
        // The library reads the frames that the fact chunk states, sox
        // every frame of the last block.
        {"sox_msadpcm.wav", 80, 2, 2},
        {"sox_msadpcm_mono.wav", 800, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = kData + c.name;
        long long frames = 0;
        std::string library;
        ASSERT_TRUE(LibraryRead(path, frames, library));
        ASSERT_EQ(frames, c.frames);
        KtAudioSamples samples;
        ASSERT_TRUE(samples.readFile(path.c_str()));
        EXPECT_EQ(samples.getFrameCount(), c.frames);
        EXPECT_EQ(samples.getRate(), 8000);
        EXPECT_EQ(samples.getChannels(), c.channels);
        EXPECT_EQ(samples.getBytesPerSample(), c.bytes);
        std::vector<char> read = Frames(samples);
        EXPECT_EQ(std::string(read.begin(), read.end()), library);
        EXPECT_EQ(SoxRaw(path, c.bytes * 8).substr(0, library.size()), library);
        std::string image = ReadWholeFile(path);
        KtAudioSamples fromMemory;
        ASSERT_TRUE(fromMemory.readMemory(image.data(), image.data() + image.size()));
        EXPECT_EQ(Frames(fromMemory), read);
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {});
    }
}

// Files that the audio library misreads on its own: ffmpeg's Creative Voice
// files of more than one block (it read the first block alone, or the later
// blocks' headers as samples), sox's stereo and quad 8SVX files (one channel
// of so many times the frames, the channels one after the other) and its
// 8-bit NIST SPHERE files (decoded as mu-law); and files that it refused:
// ffmpeg's WAVE files without samples whose fact chunk states a frame, and
// sox's Core Audio file of one 8-bit sample, padded to an even size. Each
// reads as sox decodes it.
TEST_F(AudioFileTest, FilesTheLibraryMisreadsReadAsSoxDecodesThem)
{
    struct Case {
        const char* name;
        int channels, frames, bytes;
    } cases[] = {
        {"ffmpeg_stereo16_continuation.voc", 2, 200, 2},
        {"ffmpeg_mono8_continuation.voc", 1, 200, 1},
        {"sox_stereo.8svx", 2, 40, 1},
        {"sox_quad.8svx", 4, 20, 1},
        {"sox_stereo8.sph", 2, 40, 1},
        {"ffmpeg_empty_alaw.wav", 1, 0, 2},
        {"ffmpeg_empty_msadpcm.wav", 1, 0, 2},
        {"sox_one_frame8.caf", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = kData + c.name;
        ASSERT_EQ(Soxi(path, "-c"), std::to_string(c.channels));
        KtAudioSamples samples;
        ASSERT_TRUE(samples.readFile(path.c_str()));
        EXPECT_EQ(samples.getChannels(), c.channels);
        EXPECT_EQ(samples.getFrameCount(), c.frames);
        EXPECT_EQ(samples.getBytesPerSample(), c.bytes);
        EXPECT_EQ(samples.getRate(), 8000);
        std::vector<char> read = Frames(samples);
        EXPECT_EQ(std::string(read.begin(), read.end()), SoxRaw(path, c.bytes * 8));
        std::string image = ReadWholeFile(path);
        KtAudioSamples fromMemory;
        ASSERT_TRUE(fromMemory.readMemory(image.data(), image.data() + image.size()));
        EXPECT_EQ(Frames(fromMemory), read);
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {});
    }

    // Blocks that hold no samples between the continuation blocks are
    // skipped; sound in a block of another kind after the first is not read.
    std::string voc = Fixture("ffmpeg_mono8_continuation.voc");
    ASSERT_EQ(voc[96], '\x02');
    std::string withText = voc.substr(0, 96) + "\x05" + Le24(4) + "abc" + '\0' + voc.substr(96);
    KtAudioSamples once, withTextBlock;
    ASSERT_TRUE(once.readMemory(voc.data(), voc.data() + voc.size()));
    ASSERT_TRUE(withTextBlock.readMemory(withText.data(), withText.data() + withText.size()));
    EXPECT_EQ(Frames(withTextBlock), Frames(once));
    for (char type : {'\x01', '\x03', '\x06', '\x07', '\x08', '\x09'}) {
        SCOPED_TRACE(int(type));
        std::string other = Patched(voc, 96, std::string(1, type));
        KtAudioSamples samples;
        EXPECT_FALSE(samples.readMemory(other.data(), other.data() + other.size()));
        EXPECT_EQ(TakeMessages(),
            (std::vector<std::string> {
                "The file's Creative Voice sound goes on in blocks of another kind, which are not read.",
                "Unable to setup audio data for decoding."}));
    }
    // ffmpeg states 6 channels where the library and sox know mono and
    // stereo alone: they read it as 2 channels of 3 times the rate.
    std::string path = kData + "ffmpeg_6ch8.voc";
    KtAudioSamples samples;
    EXPECT_FALSE(samples.readFile(path.c_str()));
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {"The file's Creative Voice samples are of more than 2 channels, which are not read.",
            "Unable to open audio sample file.", "Could not read " + path + "."}));
}

// Files whose header states more frames than their samples chunk holds:
// the library decoded the chunks after it as sound (of MS ADPCM, taking the
// bytes there for predictors past the coefficients, from whatever its memory
// held), also where a second fact chunk stated them. Each reads the frames
// that its samples hold, as sox decodes them (ffmpeg, which alone reads
// AIFF-C IMA ADPCM), with a warning.
TEST_F(AudioFileTest, FramesStatedPastTheSamplesReadAsTheSamplesHoldThem)
{
    std::string ima = dir_.file("ima.wav");
    RunTool({"sox", "-D", "-r", "8000", "-n", "-e", "ima-adpcm", "-c", "1", ima, "synth", "1010s", "sine", "440"});
    ASSERT_EQ(ReadWholeFile(ima).substr(40, 12), "fact" + Le32(4) + Le32(1010));
    struct Case {
        std::string path;
        int stated, held;
        bool ffmpeg = false;
    } cases[] = {
        {kData + "msadpcm_fact_past_data_then_junk.wav", 2000, 1000},
        {kData + "msadpcm_stereo_fact_past_data_predictor_255.wav", 2000, 1000},
        {kData + "aifc_ima4_frames_past_ssnd.aifc", 1024, 256, true},
        {dir_.write("ima_fact_past_data.wav", Patched(ReadWholeFile(ima), 48, Le32(2020))), 2020, 1010},
        // 200 bytes of samples, a fact chunk of 200 frames, then one of 4000.
        {kData + "alaw_two_fact_chunks.wav", 4000, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string warning = HeldWarning(c.stated, c.held);
        KtAudioSamples samples;
        ASSERT_TRUE(samples.readFile(c.path.c_str()));
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {"File " + c.path + warning});
        EXPECT_EQ(samples.getFrameCount(), c.held);
        std::vector<char> read = Frames(samples);
        std::string decoded;
        if (c.ffmpeg)
            RunTool({"ffmpeg", "-v", "error", "-i", c.path, "-f", "s16le", "-"}, &decoded);
        else
            decoded = SoxRaw(c.path, 16);
        EXPECT_TRUE(std::string(read.begin(), read.end()) == decoded);
        std::string image = ReadWholeFile(c.path);
        KtAudioSamples fromMemory;
        ASSERT_TRUE(fromMemory.readMemory(image.data(), image.data() + image.size()));
        EXPECT_TRUE(Frames(fromMemory) == read);
        EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Audio data" + warning});
    }
}

// The file at `path` reads by path and from memory as `frames` frames whose
// samples are `decoded`, with the one warning whose text follows the file's
// name, or none where it is empty.
void ExpectReads(const std::string& path, int frames, const std::string& decoded, const std::string& warning)
{
    auto expected = [&](const std::string& subject) {
        return warning.empty() ? std::vector<std::string> {} : std::vector<std::string> {subject + warning};
    };
    KtAudioSamples byPath, fromMemory;
    ASSERT_TRUE(byPath.readFile(path.c_str()));
    EXPECT_EQ(TakeMessages(), expected("File " + path));
    EXPECT_EQ(byPath.getFrameCount(), frames);
    std::vector<char> read = Frames(byPath);
    EXPECT_TRUE(std::string(read.begin(), read.end()) == decoded);
    std::string image = ReadWholeFile(path);
    ASSERT_TRUE(fromMemory.readMemory(image.data(), image.data() + image.size()));
    EXPECT_EQ(TakeMessages(), expected("Audio data"));
    EXPECT_TRUE(Frames(fromMemory) == read);
}

std::string Held(int stated, int held) { return HeldWarning(stated, held); }

// An AIFF or AIFF-C file without its samples chunk: the library read as
// many frames as the format chunk states from the file's own header (found
// by the sweep). It holds none, as an 8SVX file without its BODY; ffmpeg
// reads none, sox refuses it.
TEST_F(AudioFileTest, AiffWithoutSamplesChunkReadsNoFrames)
{
    std::string aiff = Fixture("sox_stereo16.aiff"), aifc = Fixture("sox_tone.aifc");
    ASSERT_EQ(aiff.substr(72, 4), "SSND");
    ASSERT_EQ(aifc.substr(70, 4), "SSND");
    struct Case {
        const char* name;
        std::string image;
        std::string warning;
    } cases[] = {
        {"AIFF", WithFormSize(aiff.substr(0, 72)), Held(110, 0)},
        {"AIFF-C", WithFormSize(aifc.substr(0, 70)), Held(2000, 0)},
        {"AIFF that states no frames", WithFormSize(Patched(aiff, 56, Be32(0)).substr(0, 72)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectReads(dir_.write("none.aiff", c.image), 0, "", c.warning);
    }
}

// A fact chunk shorter than its 4-byte count: the library took the count
// from the bytes after it, past the end of the file (memcheck: uninitialised
// values; "should be 32764" to "32767", or 0 frames, from run to run) or
// the next chunk's name, over which the check wrote the frames held ("data"
// read as 1635017060 frames, "JUNK" as 1263424842). It is left out with a
// warning, as a chunk that holds less than it declares: the samples chunk
// counts the frames, as sox and ffmpeg read them (100).
TEST_F(AudioFileTest, FactChunkShorterThanItsCountIsLeftOut)
{
    std::string last = Fixture("fact_size0_last.wav");
    ASSERT_EQ(last.substr(244), "fact" + Le32(0));
    std::string format = last.substr(12, 24), samples = last.substr(36, 208);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"last", last},
        {"before the samples", Fixture("fact_size0_before_data.wav")},
        {"between the samples and another chunk",
            Riff("WAVE", format + samples + "fact" + Le32(0) + Chunk("JUNK", "abcd"))},
    };
    for (int size = 1; size < 4; ++size)
        cases.push_back({"last, of " + std::to_string(size) + " bytes",
            Riff("WAVE", format + samples + Chunk("fact", std::string(size_t(size), '\x7f')))});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string path = dir_.write("fact.wav", c.second);
        ASSERT_EQ(Soxi(path, "-s"), "100");
        ExpectReads(path, 100, SoxRaw(path, 16), " contains an incomplete 'fact' chunk, ignoring.");
    }
}

// Core Audio: the library counts the frames that a packet table after the
// samples states, and decoded more than the samples chunk holds from the
// chunks after it (300 frames of the 100 held, 'ima4' 256 of 128), or
// failed ("file missing data") with the table last, where an A-law stereo
// file gave a memcheck report. Where every frame has the same size, the
// samples chunk counts them, also those of a table that states fewer (of
// 16-bit PCM, half: half were read); of 'ima4' packets a table that leaves
// a part of the last packet unread counts out its padding. Each reads as
// sox decodes it, or as the library decodes the samples without the table
// ('ima4', which sox does not read).
TEST_F(AudioFileTest, CoreAudioPacketTablesCountNoFramesPastTheSamples)
{
    // desc at 8, data at 52, pakt at 268, free at 305.
    std::string lpcm = Fixture("caf_lpcm_pakt_after_data.caf"), alaw = Fixture("caf_alaw_pakt_after_data.caf");
    auto table = [](uint64_t frames) { return "pakt" + Be64(24) + Be64(1) + Be64(frames) + Be64(0); };
    std::string free = "free" + Be64(100) + std::string(100, 'U');
    std::string alawStereo = Patched(Patched(alaw, 36, Be32(2)), 44, Be32(2));
    std::string ima4 = dir_.file("ima4.caf");
    RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:r=8000", "-af", "atrim=end_sample=128", "-c:a",
        "adpcm_ima_qt", ima4});
    long long frames = 0;
    std::string ima4Samples;
    ASSERT_TRUE(LibraryRead(ima4, frames, ima4Samples));
    ASSERT_EQ(frames, 128);
    std::string ima4Image = ReadWholeFile(ima4);
    struct Case {
        const char* name;
        std::string image;
        int frames;
        std::string warning;
        bool sox = true;
    } cases[] = {
        {"16-bit PCM", lpcm, 100, Held(300, 100)},
        {"A-law", alaw, 200, Held(400, 200)},
        {"mu-law", Patched(alaw, 28, "ulaw"), 200, Held(400, 200)},
        {"16-bit PCM, the table last", lpcm.substr(0, 268) + table(300), 100, Held(300, 100)},
        {"A-law stereo, the table last", alawStereo.substr(0, 268) + table(400), 100, Held(400, 100)},
        {"'ima4'", ima4Image + table(256) + free, 128, Held(256, 128), false},
        {"16-bit PCM of half the frames stated", lpcm.substr(0, 268) + table(50) + free, 100, Held(50, 100)},
        // The count is signed.
        {"16-bit PCM of -1 frames stated", lpcm.substr(0, 268) + table(~uint64_t(0)) + free, 100, Held(-1, 100)},
        {"'ima4' of its last packet's padding", ima4Image + table(100) + free, 100, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.write("table.caf", c.image);
        ExpectReads(path, c.frames, c.sox ? SoxRaw(path, 16) : ima4Samples.substr(0, size_t(c.frames) * 2), c.warning);
    }
}

// Fewer frames stated than the samples hold, where every frame has the same
// size: ffmpeg's and sox's fact chunk of 0 frames, or half, was read as so
// many frames, without a word; sox and ffmpeg read every frame. The samples
// chunk's size is the count. An ADPCM count that leaves a part of the last
// block unread counts out its padding, as stated (sox decodes it).
TEST_F(AudioFileTest, FramesStatedBelowTheSamplesOfEqualFramesReadThemAll)
{
    std::string floats = dir_.file("floats.wav");
    RunTool({"sox", "-D", "-r", "8000", "-n", "-e", "floating-point", "-b", "32", "-c", "1", floats, "synth", "100s",
        "sine", "440"});
    ASSERT_EQ(ReadWholeFile(floats).substr(38, 12), "fact" + Le32(4) + Le32(100));
    struct Case {
        std::string path;
        int frames, bytes; // of a frame
        std::string warning;
    } cases[] = {
        {kData + "pcm_fact_0.wav", 100, 2, Held(0, 100)},
        {dir_.write("floats_half.wav", Patched(ReadWholeFile(floats), 46, Le32(50))), 100, 4, Held(50, 100)},
        {dir_.write("alaw_half.wav", Patched(Fixture("sox_alaw.wav"), 46, Le32(40))), 80, 4, Held(40, 80)},
        {dir_.write("aiff_half.aiff", Patched(Fixture("sox_stereo16.aiff"), 56, Be32(55))), 110, 4, Held(55, 110)},
        // Its 2 blocks hold 1000 frames.
        {kData + "sox_msadpcm_mono.wav", 800, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int bits = c.path.find("floats") == std::string::npos ? 16 : 32;
        ExpectReads(c.path, c.frames, SoxRaw(c.path, bits).substr(0, size_t(c.frames * c.bytes)), c.warning);
    }
}

// Written to a pipe, a WAVE or AIFF file states a size that means "not
// known" for its samples (sox 0x7ffff000 bytes of WAVE samples, 0x7f000008
// of AIFF ones with their offsets, ffmpeg 0xffffffff, the container's size
// likewise): such files were refused ("The file ends inside its audio
// samples.", "Audio chunk larger than any file."), and read to the end of
// the file, in whole frames, as sox and ffmpeg read them (800 frames). A
// file cut short with any other size is refused still.
TEST_F(AudioFileTest, SamplesOfASizeNotKnownReadToTheEndOfTheFile)
{
    std::string sox = Fixture("sox_pipe.wav"), ffmpeg = Fixture("ffmpeg_pipe.wav");
    ASSERT_EQ(sox.substr(36, 8), "data" + Le32(0x7ffff000u));
    ASSERT_EQ(ffmpeg.substr(70, 8), "data" + Le32(0xffffffffu));
    struct Case {
        const char* name;
        std::string image;
    } cases[] = {
        {"sox_pipe.wav", sox},
        {"ffmpeg_pipe.wav", ffmpeg},
        {"sox_pipe.aiff", Fixture("sox_pipe.aiff")},
        {"sox's with a byte of a frame more", sox + '\1'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.write("pipe", c.image);
        ExpectReads(path, 800, SoxRaw(path, 16).substr(0, 1600), "");
    }
    struct Cut {
        const char* name;
        std::string image, error;
    } cuts[] = {
        {"WAVE", Patched(sox, 40, Le32(0x7ffff002u)), "The file ends inside its audio samples."},
        {"AIFF", Patched(Fixture("sox_pipe.aiff"), 76, Be32(0x7f000000u)), "The file ends inside its audio samples."},
        {"WAVE past 2^32", Patched(ffmpeg, 74, Le32(0xfffffffeu)), "Audio chunk larger than any file."},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        KtAudioSamples samples;
        EXPECT_FALSE(samples.readMemory(c.image.data(), c.image.data() + c.image.size()));
        EXPECT_EQ(TakeMessages(), (std::vector<std::string> {c.error, "Unable to setup audio data for decoding."}));
    }
}

// The chunks of the image that the check hands the library, each whole, in
// the container's size; their ids in order, the samples chunk's last.
std::vector<std::string> HandedChunks(std::string image)
{
    std::vector<char> bytes(image.begin(), image.end());
    EXPECT_EQ(KgCheckAudioFile(bytes).error, "");
    std::string shape(bytes.begin(), bytes.end());
    bool caf = shape.compare(0, 4, "caff") == 0, riff = shape.compare(0, 4, "RIFF") == 0;
    auto number = [&](size_t at, int n) {
        uint64_t value = 0;
        for (int i = 0; i < n; ++i)
            value |= uint64_t((unsigned char)shape[at + size_t(riff ? i : n - 1 - i)]) << (8 * i);
        return value;
    };
    if (!caf) {
        EXPECT_EQ(number(4, 4), shape.size() - 8);
    }
    std::vector<std::string> ids;
    for (size_t at = caf ? 8 : 12; at < shape.size();) {
        size_t header = caf ? 12 : 8;
        if (at + header > shape.size()) {
            ADD_FAILURE() << "a chunk header cut at " << at;
            break;
        }
        uint64_t length = caf ? number(at + 4, 8) : number(at + 4, 4);
        ids.push_back(shape.substr(at, 4));
        at += header + length;
        // Every chunk but the samples chunk is padded to even.
        if (!caf && at < shape.size())
            at += length & 1;
        EXPECT_LE(at, shape.size()) << ids.back();
    }
    return ids;
}

// The library is handed an image in which nothing follows the samples
// chunk: the chunks it reads (format, fact, packet table, markers ...)
// stand before it, whole, and the container's size is the image's, so that
// no count or size stated anywhere leads it into bytes that are not
// samples. Chunks cut short, and those kept from it, are left out. The
// format chunk of a WAVE file after its samples is read too, as ffmpeg
// reads it (the library refused it, and sox does).
TEST_F(AudioFileTest, TheLibraryIsHandedNothingAfterTheSamples)
{
    std::string wave = Wave16(8000, {1, 2, 3, 4});
    std::string cues = Chunk("cue ", Le32(1) + Le32(1) + std::string(20, '\0'));
    std::string aiff = Fixture("sox_stereo16.aiff"), svx = Fixture("sox_tone.8svx");
    size_t comm = aiff.find("COMM"), ssnd = aiff.find("SSND");
    const std::string marks = std::string("MARK\0\0\0\x0a\0\x01\0\x01\0\0\0\0\x01m", 18);
    struct Case {
        const char* name;
        std::string image;
        std::vector<std::string> ids;
    } cases[] = {
        {"WAVE", WithFormSize(wave + Chunk("fact", Le32(2)) + cues + Chunk("LIST", "INFO") + Chunk("odd ", "x")),
            {"fmt ", "fact", "cue ", "LIST", "odd ", "data"}},
        {"WAVE cut after its samples",
            WithFormSize(Fixture("fact_size0_last.wav") + Chunk("JUNK", "abcd").substr(0, 10)), {"fmt ", "data"}},
        {"WAVE of its format after its samples",
            Riff("WAVE", wave.substr(36) + wave.substr(12, 24) + Chunk("fact", Le32(2))), {"fmt ", "fact", "data"}},
        {"AIFF", WithFormSize(aiff.substr(0, comm) + aiff.substr(ssnd) + aiff.substr(comm, ssnd - comm) + marks),
            {"COMT", "COMM", "MARK", "SSND"}},
        {"8SVX", WithFormSize(svx + "NAME" + Be32(4) + "tone"), {"VHDR", "ANNO", "CHAN", "NAME", "BODY"}},
        {"Core Audio", Fixture("caf_lpcm_pakt_after_data.caf"), {"desc", "pakt", "free", "data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HandedChunks(c.image), c.ids);
        KtAudioSamples samples;
        EXPECT_TRUE(samples.readMemory(c.image.data(), c.image.data() + c.image.size()));
        EXPECT_GT(samples.getFrameCount(), 0);
        gMessageList.clear();
    }
    // A Broadcast-Wave record after the samples is handed on as before.
    std::string path = dir_.write("bext.wav", WithFormSize(wave + Chunk("bext", BextBody(kHour, 0, ""))));
    KgAudioFileReader reader;
    ASSERT_TRUE(reader.open(path.c_str(), gMessageList));
    EXPECT_TRUE(reader.hasBroadcastExtension());
    EXPECT_EQ(reader.getBroadcastExtension().timeReferenceLow, kHour);
    EXPECT_EQ(reader.getFrameCount(), 2);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {});
}

// FLAC streams read the samples that they hold. ffmpeg's written to a pipe
// states 0 samples, which the format takes for a length not known: it read
// as an empty sound, and reads every sample, as sox decodes them. A mono
// stream that goes on past the samples it states with a stereo stream's
// frames reads as the mono stream alone: the library decodes no more than
// the stated samples, and a frame of other channels after them is none of
// its business.
TEST_F(AudioFileTest, FlacStreamsReadTheSamplesTheyHold)
{
    std::string unknown = kData + "flac_total_unknown.flac";
    ASSERT_EQ(Soxi(unknown, "-s"), "0");
    KtAudioSamples samples;
    ASSERT_TRUE(samples.readFile(unknown.c_str()));
    EXPECT_EQ(samples.getFrameCount(), 22050);
    std::vector<char> read = Frames(samples);
    EXPECT_TRUE(std::string(read.begin(), read.end()) == SoxRaw(unknown, 16));
    std::string image = ReadWholeFile(unknown);
    ASSERT_TRUE(samples.readMemory(image.data(), image.data() + image.size()));
    EXPECT_TRUE(Frames(samples) == read);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {});

    std::string mono = dir_.file("mono.flac"), stereo = dir_.file("stereo.flac");
    for (const std::string& path : {mono, stereo})
        RunTool({"sox", "-n", "-r", "44100", "-b", "16", "-c", path == mono ? "1" : "2", path, "synth", "16384s",
            "sine", "440"});
    std::string monoImage = ReadWholeFile(mono), stereoImage = ReadWholeFile(stereo);
    // Both are of 114 bytes of metadata, the last block a seek table.
    ASSERT_EQ(stereoImage.substr(114, 2), "\xff\xf8");
    std::string joined = dir_.write("joined.flac", monoImage + stereoImage.substr(114));
    KtAudioSamples alone, followed;
    ASSERT_TRUE(alone.readFile(mono.c_str()));
    ASSERT_TRUE(followed.readFile(joined.c_str()));
    EXPECT_EQ(followed.getFrameCount(), 15053);
    EXPECT_EQ(followed.getChannels(), 1);
    EXPECT_TRUE(Frames(followed) == Frames(alone));
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {});
}

// Headers of each format whose sizes, counts and offsets go beyond the file
// or past what is read: a message from a file and from memory, nothing
// allocated. Apple Lossless is refused: the library's decoder reads past
// the end of a damaged packet.
TEST_F(AudioFileTest, HostileHeadersOfEveryFormatAreRefused)
{
    const std::string kCut = "Error reading file.", kSamples = "The file ends inside its audio samples.";
    const std::string kNoFormat = "The file does not say how its samples are stored.";
    const std::string kShort = "Audio chunk shorter than its fields.";
    std::string aifc = Fixture("sox_tone.aifc"), flac = Fixture("sox_tone.flac");
    std::string au = Fixture("sox_tone.au"), caf = Fixture("sox_tone.caf"), voc = Fixture("sox_tone.voc");
    std::string svx = Fixture("sox_tone.8svx"), avr = Fixture("sox_tone.avr"), smp = Fixture("sox_tone.smp");
    std::string sph = Fixture("sox_tone.sph"), aiff = Fixture("sox_stereo16.aiff");
    std::string wave = Fixture("sox_stereo16.wav"), adpcm = Fixture("sox_msadpcm.wav");
    std::string adpcmMono = Fixture("sox_msadpcm_mono.wav"), ulaw = Fixture("sox_ulaw.sph");
    const std::string kAdpcmShort = "The file's MS ADPCM blocks are shorter than their samples.";
    const std::string kPredictor = "An MS ADPCM block names a predictor that the file does not hold.";
    const std::string kAdpcmLong = "The file's ADPCM blocks are longer than the buffer the library reads them into.";
    // The metadata of a FLAC file, then a second stream's: libFLAC, asked to
    // seek, took a seek table of 2^24 bytes for the new stream's and
    // allocated 22 MB for 100 bytes (found by fuzzing).
    std::string flacAgain = flac.substr(0, flac.find("\xff\xf8")) + "fLaC" + "\x03\xff\xff\xff" + std::string(40, '\0');
    std::string manyChannels = sph;
    manyChannels.replace(manyChannels.find("channel_count -i 1"), 18, "channel_count -i 99999");
    manyChannels.erase(1000, 4);
    // A packed description of 16-bit mono samples, then a cookie of 10^15
    // bytes: the library asked for them all (found by fuzzing).
    const unsigned char cookie[] = {0x63, 0x61, 0x66, 0x66, 0x00, 0x01, 0x00, 0x00, 0x64, 0x65, 0x73, 0x63, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x40, 0xbf, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6c, 0x70, 0x63, 0x6d,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x6b, 0x75, 0x6b, 0x69, 0x00, 0x03, 0x8d, 0x7e, 0xa4, 0xc6, 0x80, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    struct Case {
        const char* name;
        std::string image, error;
    } cases[] = {
        {"Sun audio of 2^31 channels", Patched(au, 20, Be32(0x7fffffffu)),
            "The file has 2147483647 channels; at most 1024 are read."},
        {"Sun audio samples past the end", Patched(au, 4, Be32(1u << 20)), kSamples},
        {"Sun audio header cut", au.substr(0, 20), kCut},
        {"NIST SPHERE of 99999 channels", manyChannels, "The file has 99999 channels; at most 1024 are read."},
        {"NIST SPHERE header cut", sph.substr(0, 1000), kCut},
        // The library took its stack's garbage for the count (found by
        // fuzzing: 2.5 GB for one frame).
        {"NIST SPHERE channel count without a value",
            Patched(sph, sph.find("channel_count -i 1"), "channel_count -i x"),
            "The header field channel_count has no value."},
        {"IRCAM header cut", Fixture("sox_tone.sf").substr(0, 1000), kCut},
        {"WAVE of 2000 channels", Riff("WAVE", FormatChunk(2000, 8000, 16) + Chunk("data", std::string(4000, 'x'))),
            "The file has 2000 channels; at most 1024 are read."},
        // The library took the channel count from past the chunk (found by
        // fuzzing: 9730 channels).
        {"AIFF-C format chunk of no size", Patched(aifc, aifc.find("COMM") + 4, Be32(0)), kShort},
        {"AIFF samples chunk without its offsets",
            WithFormSize(aiff.substr(0, aiff.find("SSND") + 4) + Be32(4) + "abcd"), kShort},
        {"WAVE format chunk without its sample width",
            Riff("WAVE", Chunk("fmt ", FormatChunk(1, 8000, 16).substr(8, 14))), kShort},
        {"AIFF of 2000 channels", Patched(aiff, aiff.find("COMM") + 8, "\x07\xd0"),
            "The file has 2000 channels; at most 1024 are read."},
        {"Core Audio of 5000 channels", Patched(caf, 44, Be32(5000)),
            "The file has 5000 channels; at most 1024 are read."},
        {"Core Audio of a negative size", caf + "free" + std::string(7, '\xff') + "\xf4",
            "Audio chunk of negative size."},
        {"Core Audio samples past the end", Patched(caf, 4084, std::string("\0\0\1\0\0\0\0\0", 8)), kSamples},
        {"Core Audio without a description", caf.substr(0, 8) + caf.substr(4080), kNoFormat},
        {"Core Audio without samples", caf.substr(0, 4080), "The file holds no audio samples."},
        {"Core Audio cookie of 10^15 bytes", std::string(reinterpret_cast<const char*>(cookie), sizeof cookie),
            "The file holds no audio samples."},
        {"Creative Voice block shorter than its fields", Patched(voc, 27, std::string("\4\0\0", 3)), kShort},
        {"Creative Voice samples past the end", Patched(voc, 27, "\xff\xff\xff"), kSamples},
        {"Creative Voice without a sound block", voc.substr(0, 26) + std::string("\x08\x04\0\0\0\0\x08\0", 8),
            kNoFormat},
        {"8SVX without a voice header", Patched(svx, 12, "JUNK"), kNoFormat},
        // The library read the stereo file as one channel of twice the
        // frames (found by the sweep).
        {"8SVX channels chunk shorter than its 4 bytes",
            WithFormSize(Fixture("sox_stereo.8svx").substr(0, 80) + "CHAN" + Be32(2)
                + Fixture("sox_stereo.8svx").substr(88, 2) + Fixture("sox_stereo.8svx").substr(92)),
            kShort},
        {"8SVX samples past the end", Patched(svx, 96, Be32(1u << 20)), kSamples},
        {"AVR of 2^32 frames", Patched(avr, 26, Be32(0xffffffffu)), kSamples},
        {"Sample Vision of 2^31 frames", Patched(smp, 112, Le32(0x7fffffffu)), kSamples},
        {"Sample Vision without its rate", smp.substr(0, smp.size() - 10), kCut},
        // A mono stream of 8-channel frames: the library wrote 8 channels
        // into buffers for one.
        {"FLAC frames of more channels than the stream", Fixture("flac_mono_stream_of_8_channel_frames.flac"),
            "A FLAC frame holds another number of channels than its stream."},
        {"FLAC of 8-bit samples", Patched(flac, 20, std::string {char(flac[20] & ~1), char(0x70 | (flac[21] & 0x0f))}),
            "Only 16- and 24-bit FLAC samples are read."},
        {"FLAC of more samples than its frames hold", Patched(flac, 22, Be32(20000)), kSamples},
        {"FLAC of 2^35 samples", Patched(flac, 21, std::string {char(flac[21] | 8)}),
            "The file's FLAC samples would fill more than 8 MB and 64 times its size."},
        {"FLAC without its stream information first", Patched(flac, 4, std::string {char(flac[4] | 4)}), kNoFormat},
        {"FLAC metadata cut", flac.substr(0, 30), kCut},
        {"FLAC metadata followed by a second stream", flacAgain, "The FLAC metadata is not followed by a frame."},
        // The library divided by the samples a block holds.
        {"MS ADPCM of 0 samples a block", Patched(adpcm, 38, Le16(0)),
            "The file's MS ADPCM blocks hold fewer than 2 samples."},
        // Blocks that hold less than their samples, and predictors past the
        // coefficients, were decoded from whatever the library's memory held.
        {"MS ADPCM blocks of 2 bytes", Patched(adpcm, 32, Le16(2)), kAdpcmShort},
        {"MS ADPCM mono blocks a byte short", Patched(adpcmMono, 32, Le16(255)), kAdpcmShort},
        {"MS ADPCM predictor past the coefficients", Patched(adpcm, 90, "\x80"), kPredictor},
        {"MS ADPCM right channel's predictor past the coefficients", Patched(adpcm, 91, "\x07"), kPredictor},
        {"MS ADPCM predictor of a later block past the coefficients", Patched(adpcmMono, 90 + 256, "\x07"), kPredictor},
        // Blocks longer than the buffer the library reads them into, which
        // it wrote past (found by fuzzing).
        {"MS ADPCM blocks of 61184 bytes", Fixture("msadpcm_block_overflow.wav"), kAdpcmLong},
        {"MS ADPCM mono blocks of 19558 bytes", Fixture("msadpcm_block_overflow_mono.wav"), kAdpcmLong},
        // Of an odd number of samples above 1024: the library decoded one
        // more into a buffer of a block's samples (valgrind: "Invalid write
        // of size 2").
        {"MS ADPCM mono blocks of 1025 samples", Fixture("msadpcm_mono_1025_samples_per_block.wav"),
            "The file's mono MS ADPCM blocks hold an odd number of samples above 1024, which the library decodes past "
            "its buffer."},
        // libFLAC mended a gap in the frames' numbers with frames of silence
        // that the library drops, so that it decoded further than the check
        // and wrote the channels of a later frame of 8 through wild pointers
        // (found by fuzzing).
        {"FLAC frame of more channels than the stream after mended frames", Fixture("flac_frame_wild_write.flac"),
            "A FLAC frame holds another number of channels than its stream."},
        // Frames numbered 0 to 4, then from 55: the library lost the first
        // frame after the gap.
        {"FLAC frames whose numbers jump", Fixture("flac_gap50.flac"),
            "The FLAC frames jump from sample 1280 to sample 14080; the samples between are missing."},
        // The library opened these on what its memory held: its message
        // named a compression type that changed from run to run.
        {"AIFF of its form type alone", std::string("FORM\0\0\0\0AIFF", 12), kNoFormat},
        {"AIFF cut after its form type", aiff.substr(0, 12), kNoFormat},
        {"AIFF form ending before its format chunk", Patched(aiff, 4, Be32(20)), kNoFormat},
        {"AIFF-C form of size 0", Patched(aifc, 4, Be32(0)), kNoFormat},
        {"AIFF format chunk past the end", Patched(aiff, aiff.find("COMM") + 4, Be32(0x10000)), kNoFormat},
        {"AIFF-C format chunk cut", WithFormSize(aifc.substr(0, aifc.find("COMM") + 20)), kNoFormat},
        {"WAVE form ending before its format chunk", Patched(wave, 4, Le32(4)), kNoFormat},
        {"NIST SPHERE without its byte format", Patched(ulaw, ulaw.find("sample_byte_format"), "x"), kNoFormat},
        // Cut before the samples: these read as empty sounds.
        {"8SVX cut after its voice header", svx.substr(0, 40), kSamples},
        {"8SVX cut after its annotation", svx.substr(0, 80), kSamples},
        {"8SVX cut after its channels", svx.substr(0, 92), kSamples},
        {"8SVX cut inside its annotation", svx.substr(0, 60), kSamples},
        {"WAVE cut before its samples", wave.substr(0, 36), kSamples},
        {"AIFF cut before its samples", aiff.substr(0, aiff.find("SSND")), kSamples},
        {"Apple Lossless", Patched(caf, 28, "alac"), "The file holds Apple Lossless samples, which are not read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtAudioSamples samples;
        EXPECT_FALSE(samples.readMemory(c.image.data(), c.image.data() + c.image.size()));
        EXPECT_EQ(TakeMessages(), (std::vector<std::string> {c.error, "Unable to setup audio data for decoding."}));
        std::string path = dir_.write("hostile", c.image);
        EXPECT_FALSE(samples.readFile(path.c_str()));
        EXPECT_EQ(samples.getFrameCount(), 0);
        EXPECT_EQ(TakeMessages(),
            (std::vector<std::string> {c.error, "Unable to open audio sample file.", "Could not read " + path + "."}));
    }
}

// Each bound of the check between a file and the library: a file at the
// bound and one just past it, each read from memory and from a file. A file
// reads, or is refused, or reads with a warning; the message is the first
// of a read from memory ("" when there is none).
TEST_F(AudioFileTest, EveryBoundOfTheCheckHoldsExactly)
{
    const std::string kCut = "Error reading file.", kSamples = "The file ends inside its audio samples.";
    const std::string kShort = "Audio chunk shorter than its fields.";
    const std::string kEmptyText = "bad memory allocation size request 0";
    const std::string kNoFormat = "The file does not say how its samples are stored.";
    const std::string kFlacSize = "The file's FLAC samples would fill more than 8 MB and 64 times its size.";
    const std::string kAdpcmShort = "The file's MS ADPCM blocks are shorter than their samples.";
    const std::string kFewSamples = "The file's MS ADPCM blocks hold fewer than 2 samples.";
    const std::string kPredictor = "An MS ADPCM block names a predictor that the file does not hold.";
    const std::string kAdpcmLong = "The file's ADPCM blocks are longer than the buffer the library reads them into.";
    const std::string kAdpcmOdd = "The file's mono MS ADPCM blocks hold an odd number of samples above 1024, which the "
                                  "library decodes past its buffer.";
    auto warning
        = [](const std::string& id) { return "Audio data contains an incomplete '" + id + "' chunk, ignoring."; };
    auto channels = [](int n) { return "The file has " + std::to_string(n) + " channels; at most 1024 are read."; };
    auto held = [](int stated, int held) {
        return "Audio data states " + std::to_string(stated) + " frames where its samples hold " + std::to_string(held)
            + "; reading those.";
    };
    std::string wave = Fixture("sox_stereo16.wav"), aiff = Fixture("sox_stereo16.aiff"),
                aifc = Fixture("sox_tone.aifc");
    std::string svx = Fixture("sox_tone.8svx"), caf = Fixture("sox_tone.caf"), au = Fixture("sox_tone.au");
    std::string avr = Fixture("sox_tone.avr"), smp = Fixture("sox_tone.smp"), voc = Fixture("sox_tone.voc");
    std::string voc8 = Fixture("sox_tone8.voc"), sph = Fixture("sox_tone.sph"), sf = Fixture("sox_tone.sf");
    std::string flac = Fixture("sox_tone.flac"), empty = Fixture("sox_empty16.flac");
    std::string silence = Fixture("sox_silence_8ch24.flac"), adpcm = Fixture("sox_msadpcm.wav");
    std::string adpcmMono = Fixture("sox_msadpcm_mono.wav"), ima = Fixture("sox_ima.wav");
    std::string extensible = Fixture("sox_mono24.wav"), alaw = Fixture("sox_alaw.wav");
    std::string alawExtensible = Fixture("ffmpeg_alaw_3ch.wav"), variable = Fixture("flac_variable_block_size.flac");
    std::string aifcAlaw = Fixture("ffmpeg_alaw.aifc"), ima4 = Fixture("aifc_ima4_frames_past_ssnd.aifc");
    // Mono G.711 of 160 frames under each tag the library decodes as G.711.
    auto g711 = [&](unsigned tag, uint32_t frames) {
        return Patched(Patched(Patched(alaw, 20, Le16(tag)), 22, Le16(1)), 46, Le32(frames));
    };
    // The fact chunk last.
    auto factLast = [&](uint32_t frames) {
        return WithFormSize(alaw.substr(0, 38) + alaw.substr(50) + Chunk("fact", Le32(frames)));
    };

    // A WAVE of one format chunk and 4 bytes of samples.
    auto waveOf = [](const std::string& format) { return Riff("WAVE", Chunk("fmt ", format) + Chunk("data", "abcd")); };
    std::string pcm = FormatChunk(1, 8000, 16).substr(8);
    std::string aLaw = Le16(6) + Le16(1) + Le32(8000) + Le32(8000) + Le16(1);
    std::string floats = Le16(3) + Le16(1) + Le32(8000) + Le32(32000) + Le16(4) + Le16(32);
    // MS ADPCM of n coefficients, the first 7 of them sox's, in a format
    // chunk of `length` bytes.
    auto adpcmOf = [&](unsigned n, size_t length) {
        std::string format = adpcm.substr(20, 16) + Le16(4 + 4 * n) + adpcm.substr(38, 2) + Le16(n)
            + adpcm.substr(42, 28) + std::string(4 * n - 28, '\0');
        format.resize(length);
        return Riff("WAVE", Chunk("fmt ", format) + adpcm.substr(70));
    };
    std::string adpcm255 = adpcmOf(255, 22 + 4 * 255);
    // Mono MS ADPCM blocks of their header alone: 2 samples in 7 bytes.
    auto headerBlocks = [&](unsigned perBlock) {
        std::string format = Le16(2) + Le16(1) + Le32(8000) + Le32(28000) + Le16(7) + Le16(4) + Le16(32)
            + Le16(perBlock) + Le16(7) + adpcm.substr(42, 28);
        std::string block = std::string(1, '\0') + Le16(16) + Le16(100) + Le16(200);
        return Riff(
            "WAVE", Chunk("fmt ", format) + Chunk("fact", Le32(8)) + Chunk("data", block + block + block + block));
    };
    // Two blocks of zeros of `align` bytes and `perBlock` samples a channel:
    // MS ADPCM (tag 2) with sox's coefficients, or IMA ADPCM (tag 0x11).
    auto adpcmBlocks = [&](unsigned tag, unsigned channels, unsigned perBlock, unsigned align) {
        std::string format = Le16(tag) + Le16(channels) + Le32(8000) + Le32(8000 * align / perBlock) + Le16(align)
            + Le16(4)
            + (tag == 2 ? Le16(32) + Le16(perBlock) + Le16(7) + adpcm.substr(42, 28) : Le16(2) + Le16(perBlock));
        return Riff("WAVE",
            Chunk("fmt ", format) + Chunk("fact", Le32(2 * perBlock)) + Chunk("data", std::string(2 * align, '\0')));
    };
    std::string oddBlocks = Patched(Patched(adpcmMono, 38, Le16(501)), 78, Le32(501));
    // Its second block cut by a byte, with a predictor past the coefficients:
    // the library decodes whole blocks alone.
    std::string lastBlockCut = Patched(Patched(adpcmMono, 90 + 256, "\x07"), 78, Le32(500));
    lastBlockCut = WithFormSize(Patched(lastBlockCut, 86, Le32(511)).substr(0, 601));
    // An 8SVX form of all but its BODY.
    std::string svxHeader = Patched(svx.substr(0, 92), 4, Be32(84));
    // AIFF of no frames whose samples chunk holds its offsets alone.
    auto aiffSamples = [&](uint32_t length) {
        return WithFormSize(Patched(aiff, 56, Be32(0)).substr(0, 72) + "SSND" + Be32(length) + std::string(length, '\0')
            + (length % 2 ? "\0" : ""));
    };
    // A WAVE chunk after the samples whose size makes the chunks end at
    // `next`, 2^32 at most.
    auto chunksEndingAt = [&](uint64_t next) {
        return WithFormSize(wave + ChunkWithSize("junk", uint32_t(next - wave.size() - 8), "abcd"));
    };
    std::string cues = Chunk("cue ", Le32(1) + Le32(1) + std::string(20, '\0'));
    std::string cueShort = Chunk("cue ", Le32(1) + Le32(1) + std::string(19, '\0'));
    auto waveWith = [&](const std::string& chunks) { return Wave16(8000, {1, 2, 3, 4}, cues + chunks); };
    std::string marks = std::string("MARK\0\0\0\x0a\0\x01\0\x01\0\0\0\0\x01m", 18);
    std::string marksShort = std::string("MARK\0\0\0\x09\0\x01\0\x01\0\0\0\0\x00\0", 18);
    std::string sun = Patched(Patched(au.substr(0, 24), 4, Be32(24)), 8, Be32(0));
    std::string nist = WithNistText(sph.substr(0, 1024), "sample_count -i 2000", "sample_count -i 0");
    std::string nistFrame = WithNistText(sph, "sample_count -i 2000", "sample_count -i 1");
    std::string smpEmpty = Patched(smp.substr(0, 116), 112, Le32(0)) + smp.substr(smp.size() - 215);
    std::string vocChannels = voc8.substr(0, 26) + "\x08" + Le24(4) + std::string(4, '\0') + voc8.substr(26);
    std::string vocFields = voc.substr(0, 26) + "\x09" + Le24(12) + voc.substr(30, 12) + std::string(1, '\0');
    std::string vocShortFields = voc.substr(0, 26) + "\x09" + Le24(11) + voc.substr(30, 11) + std::string(1, '\0');
    // A block of 8-bit samples of its fields alone, stating `size` bytes.
    auto voc8Fields = [&](uint32_t size) {
        return voc8.substr(0, 26) + "\x01" + Le24(size) + voc8.substr(30, 2) + std::string(1, '\0');
    };
    // A sound block of 16-bit or 8-bit samples followed by a continuation
    // block: `size` bytes of fields and samples in all.
    auto vocContinued = [&](bool eight, uint32_t size) {
        std::string fields = eight ? voc8.substr(30, 2) : voc.substr(30, 12);
        uint32_t first = 1000 + uint32_t(fields.size());
        return voc.substr(0, 26) + (eight ? "\x01" : "\x09") + Le24(first) + fields + std::string(1000, '\1') + "\x02"
            + Le24(size - first) + std::string(size - first, '\1') + std::string(1, '\0');
    };
    auto application = [&](const std::string& id) {
        return empty.substr(0, 42) + "\x02" + Be24(uint32_t(id.size())) + id + empty.substr(42);
    };
    // Its metadata ends with an empty block.
    std::string emptyLast = Patched(empty, 42, "\x04") + "\x81" + Be24(0);
    // 262150 frames of 8 channels of 4 bytes fill 64 times 131075 bytes.
    std::string flac64 = WithFlacSamples(silence, 262150);

    struct Case {
        const char* name;
        std::string at;
        bool atReads;
        std::string atMessage;
        std::string past;
        bool pastReads;
        std::string pastMessage;
    } cases[] = {
        // Chunks of WAVE and the IFF forms.
        {"samples chunk held to its last byte", wave, true, "", wave.substr(0, wave.size() - 1), false, kSamples},
        {"samples chunk header", wave.substr(0, 44), false, kSamples, wave.substr(0, 43), false, kCut},
        {"form that holds what it states", svxHeader, true, "", Patched(svxHeader, 4, Be32(85)), false, kSamples},
        {"stray bytes inside the container", WithFormSize(wave + "abc"), true, "", WithFormSize(wave + "abcd"), true,
            warning("abcd")},
        {"chunks that end at 2^32 - 2", chunksEndingAt(0xfffffffeu), true, warning("junk"), chunksEndingAt(1ull << 32),
            false, "Audio chunk larger than any file."},
        {"AIFF samples chunk of its offsets alone", aiffSamples(8), true, "", aiffSamples(7), false, kShort},
        // The fields of each format chunk that the library reads.
        {"WAVE PCM format", waveOf(pcm), true, "", waveOf(pcm.substr(0, 15)), false, kShort},
        // Its tag alone, then a byte of no format chunk at the end.
        {"WAVE format chunk of its tag alone", waveOf(pcm.substr(0, 2)), false, kShort,
            Riff("WAVE", "fmt " + Le32(1) + "\x01"), false, kShort},
        {"WAVE floating-point format", waveOf(floats), true, "", waveOf(floats.substr(0, 15)), false, kShort},
        {"WAVE A-law format", waveOf(aLaw), true, "", waveOf(aLaw.substr(0, 13)), false, kShort},
        {"WAVE IMA ADPCM format", ima, true, "", Patched(ima, 16, Le32(19)), false, kShort},
        {"WAVE extensible format", extensible, true, "", Patched(extensible, 16, Le32(39)), false, kShort},
        {"MS ADPCM format with its coefficients", adpcm, true, "", Patched(adpcm, 16, Le32(49)), false, kShort},
        {"MS ADPCM format of 255 coefficients", adpcm255, true, "", Patched(adpcm255, 16, Le32(1041)), false, kShort},
        // The library takes no more, and refuses the file itself.
        {"MS ADPCM format of 256 coefficients", adpcmOf(256, 22 + 4 * 255), false, "Bad number of coefficients",
            adpcmOf(256, 21 + 4 * 255), false, kShort},
        // Of 22 bytes, it holds the coefficients' count and needs them all.
        {"MS ADPCM format of its coefficient count", adpcmOf(7, 22), false, kShort, adpcmOf(7, 21), false, kShort},
        {"AIFF format", aiff, true, "", Patched(aiff, 50, Be32(17)), false, kShort},
        {"AIFF-C format with its compression's name", Patched(aifc, 28, Be32(37)), true, "",
            Patched(aifc, 28, Be32(36)), false, kShort},
        // Of 23 bytes, it holds the name's length; of 22, it ends the file.
        {"AIFF-C format with the length of its compression's name", Patched(aifc, 28, Be32(23)), false, kShort,
            WithFormSize(Patched(aifc, 28, Be32(22)).substr(0, 54)), false, kShort},
        {"8SVX voice header", svx, true, "", Patched(svx, 16, Be32(19)), false, kShort},
        // Channels.
        {"WAVE of 1024 channels", Riff("WAVE", FormatChunk(1024, 8000, 16) + Chunk("data", std::string(2048, 'x'))),
            true, "", Riff("WAVE", FormatChunk(1025, 8000, 16) + Chunk("data", std::string(2050, 'x'))), false,
            channels(1025)},
        {"AIFF of 1024 channels", Patched(Patched(aiff, 56, Be32(0)), 54, Be16(1024)), true, "",
            Patched(Patched(aiff, 56, Be32(0)), 54, Be16(1025)), false, channels(1025)},
        {"Core Audio of 1024 channels", Patched(Patched(caf, 44, Be32(1024)), 36, Be32(2048)), true, "",
            Patched(Patched(caf, 44, Be32(1025)), 36, Be32(2050)), false, channels(1025)},
        {"Sun audio of 1024 channels", Patched(au, 20, Be32(1024)), true, "", Patched(au, 20, Be32(1025)), false,
            channels(1025)},
        {"NIST SPHERE of 1024 channels", WithNistText(nistFrame, "channel_count -i 1", "channel_count -i 1024"), true,
            "", WithNistText(nistFrame, "channel_count -i 1", "channel_count -i 1025"), false, channels(1025)},
        // Counts inside WAVE and AIFF chunks; past them the chunk is skipped.
        {"AIFF markers that fill their chunk", WithFormSize(aiff + marks), true, "", WithFormSize(aiff + marksShort),
            true, warning("MARK")},
        {"AIFF marker chunk of its count alone", WithFormSize(aiff + "MARK" + Be32(2) + Be16(0)), true, "",
            WithFormSize(aiff + "MARK" + Be32(1) + Be16(0)), true, warning("MARK")},
        {"cue points that fill their chunk", waveWith(""), true, "", Wave16(8000, {1, 2, 3, 4}, cueShort), true,
            warning("cue ")},
        {"cue chunk of its count alone", Wave16(8000, {1, 2, 3, 4}, Chunk("cue ", Le32(0))), true, "",
            Wave16(8000, {1, 2, 3, 4}, Chunk("cue ", Le32(0).substr(0, 3))), true, warning("cue ")},
        {"play list entries that fill their chunk", waveWith(Chunk("plst", Le32(1) + std::string(12, 'p'))), true, "",
            waveWith(Chunk("plst", Le32(1) + std::string(11, 'p'))), true, warning("plst")},
        {"list of its type alone", waveWith(Chunk("LIST", "INFO")), true, "", waveWith(Chunk("LIST", "INF")), true,
            warning("LIST")},
        // The library refuses an empty text itself.
        {"list entry header that fills the list", waveWith(Chunk("LIST", "INFOISFT" + Le32(0))), false, kEmptyText,
            waveWith(Chunk("LIST", "INFOISFT" + Le32(0).substr(0, 3))), true, warning("LIST")},
        {"list entry that fills the list", waveWith(Chunk("LIST", "INFOISFT" + Le32(4) + "abcd")), true, "",
            waveWith(Chunk("LIST", "INFOISFT" + Le32(5) + "abcd")), true, warning("LIST")},
        {"label of its cue point alone", waveWith(Chunk("LIST", "adtllabl" + Le32(4) + Le32(1))), false, kEmptyText,
            waveWith(Chunk("LIST", "adtllabl" + Le32(3) + "abc")), true, warning("LIST")},
        // Core Audio.
        // Before the samples a chunk header cut short fails the file, after
        // them it is cut off with a warning; 1 to 3 bytes are no header at
        // all (sox pads an odd-sized chunk).
        {"Core Audio chunk header before the samples", caf.substr(0, 52) + "free" + Be64(0) + caf.substr(52), true, "",
            caf.substr(0, 52) + "free" + Be64(0).substr(0, 7), false, kCut},
        {"Core Audio chunk header after the samples", caf + "free" + Be64(0), true, "",
            caf + "free" + Be64(0).substr(0, 7), true, warning("free")},
        {"Core Audio bytes after the samples", caf + "fre", true, "", caf + "free", true, warning("free")},
        {"Core Audio chunk of no size", caf + "free" + Be64(0), true, "", caf + "free" + Be64(~0ull), false,
            "Audio chunk of negative size."},
        {"Core Audio samples to the last byte", caf, true, "", caf.substr(0, caf.size() - 1), false, kSamples},
        {"Core Audio samples of no stated size", Patched(caf, 4084, Be64(~0ull)), true, "",
            Patched(caf, 4084, Be64(~1ull)), false, "Audio chunk of negative size."},
        {"Core Audio description", caf, true, "", Patched(caf, 12, Be64(31)), false, kShort},
        {"Core Audio samples chunk of its edit count alone", caf.substr(0, 4080) + "data" + Be64(4) + Be32(0), true, "",
            caf.substr(0, 4080) + "data" + Be64(3) + Be32(0).substr(0, 3), false, kShort},
        // Fixed headers.
        {"Sun audio header", sun, true, "", sun.substr(0, 23), false, kCut},
        {"Sun audio samples offset", sun, true, "", Patched(sun, 4, Be32(25)), false, kSamples},
        {"AVR header", Patched(avr.substr(0, 128), 26, Be32(0)), true, "", avr.substr(0, 127), false, kCut},
        {"AVR samples", avr, true, "", Patched(avr + '\0', 26, Be32(2001)), false, kSamples},
        {"Sample Vision header", smpEmpty, true, "", smp.substr(0, 115), false, kCut},
        {"Sample Vision trailer", smp, true, "", smp.substr(0, smp.size() - 1), false, kCut},
        // 2108 frames fill the file but for its trailer, 2109 go past it.
        {"Sample Vision samples", Patched(smp + '\0', 112, Le32(2108)), false, kCut,
            Patched(smp + '\0', 112, Le32(2109)), false, kSamples},
        {"Sample Vision samples a byte past the file", Patched(smp, 112, Le32(2107)), false, kCut,
            Patched(smp, 112, Le32(2108)), false, kSamples},
        {"NIST SPHERE header", nist, true, "", nist.substr(0, 1023), false, kCut},
        {"IRCAM header", sf.substr(0, 1024), true, "", sf.substr(0, 1023), false, kCut},
        // Creative Voice.
        {"Creative Voice header", voc.substr(0, 26), false, kNoFormat, voc.substr(0, 25), false, kCut},
        {"Creative Voice block header", voc.substr(0, 30), false, kCut, voc.substr(0, 29), false, kNoFormat},
        {"Creative Voice 16-bit block's fields", voc.substr(0, 42), false, kSamples, voc.substr(0, 41), false, kCut},
        {"Creative Voice 8-bit block's fields", voc8.substr(0, 32), false, kSamples, voc8.substr(0, 31), false, kCut},
        {"Creative Voice channel block's fields", vocChannels.substr(0, 34), false, kNoFormat,
            vocChannels.substr(0, 33), false, kCut},
        {"Creative Voice 16-bit block of its fields alone", vocFields, true, "", vocShortFields, false, kShort},
        // The library took the codec of an 8-bit block of no size from what
        // its memory held ("unrecognized codec type 252", or 253).
        {"Creative Voice 8-bit block of its fields alone", voc8Fields(2), true, "", voc8Fields(1), false, kShort},
        {"Creative Voice channel block of its fields alone", vocChannels, true, "", Patched(vocChannels, 27, Le24(3)),
            false, kShort},
        // The end block follows the sound; a file without it was cut after
        // the samples of a block, or of one of those that continue it.
        {"Creative Voice 16-bit samples before the end block", Patched(voc, 27, Le24(uint32_t(voc.size() - 31))), true,
            "", Patched(voc, 27, Le24(uint32_t(voc.size() - 30))), false, kSamples},
        {"Creative Voice stereo", Patched(vocChannels, 33, "\x01"), true, "", Patched(vocChannels, 33, "\x02"), false,
            "The file's Creative Voice samples are of more than 2 channels, which are not read."},
        // Continued, the sound must fit the first block's 24-bit size; of
        // 8-bit samples the library reads to the end block whatever it says.
        {"Creative Voice 16-bit sound continued", vocContinued(false, 0xffffff), true, "",
            vocContinued(false, 0x1000000), false,
            "The file's Creative Voice sound fills more than 16 MB, which is not read."},
        {"Creative Voice 8-bit sound continued", vocContinued(true, 0xffffff), true, "", vocContinued(true, 0x1000000),
            true, ""},
        // FLAC.
        {"FLAC metadata to the last byte", empty, true, "", empty.substr(0, empty.size() - 1), false, kCut},
        {"FLAC metadata ending in an empty block", emptyLast, true, "", emptyLast.substr(0, emptyLast.size() - 1),
            false, kCut},
        {"FLAC stream information", flac, true, "", Patched(flac, 5, Be24(33)), false, kShort},
        {"FLAC application block of its id alone", application("abcd"), true, "", application("abc"), false, kShort},
        {"FLAC samples that its frames hold", flac, true, "", WithFlacSamples(flac, 2001), false, kSamples},
        {"FLAC samples that its later frames hold", WithFlacSamples(silence, 4097), true, "",
            WithFlacSamples(silence, 4097).substr(0, silence.find("\xff\xf8", 115)), false, kSamples},
        {"FLAC frame after the metadata", variable, true, "", Patched(flac, 115, "\xfa"), false,
            "The FLAC metadata is not followed by a frame."},
        {"FLAC byte after the metadata", empty, true, "", empty + "\xff", false,
            "The FLAC metadata is not followed by a frame."},
        {"FLAC samples of 8 MB", WithFlacSamples(silence, 262144), true, "", WithFlacSamples(silence, 262145), false,
            kFlacSize},
        {"FLAC samples of 64 times the file", FlacOfSize(flac64, 131075), true, "", FlacOfSize(flac64, 131074), false,
            kFlacSize},
        // The library decodes as many frames as a fact chunk or an AIFF
        // format chunk states, past the samples: through the chunks after
        // them as sound, or from what its memory held. They are brought down
        // to the frames that the samples hold.
        {"A-law frames that the samples hold", alaw, true, "", Patched(alaw, 46, Le32(81)), true, held(81, 80)},
        // One of 256 channels read them from what the library's memory held.
        {"AIFF-C A-law frames that the samples hold", aifcAlaw, true, "", Patched(aifcAlaw, 34, Be32(17)), true,
            held(17, 16)},
        {"AIFF-C mu-law frames of 2 channels that the samples hold",
            Patched(Patched(Patched(aifcAlaw, 32, Be16(2)), 34, Be32(8)), 50, "ULAW"), true, "",
            Patched(Patched(Patched(aifcAlaw, 32, Be16(2)), 34, Be32(9)), 50, "ULAW"), true, held(9, 8)},
        {"extensible A-law frames that the samples hold", alawExtensible, true, "",
            Patched(alawExtensible, 68, Le32(81)), true, held(81, 80)},
        {"mu-law frames that the samples hold", g711(7, 160), true, "", g711(7, 161), true, held(161, 160)},
        {"IBM mu-law frames that the samples hold", g711(0x101, 160), true, "", g711(0x101, 161), true, held(161, 160)},
        {"IBM A-law frames that the samples hold", g711(0x102, 160), true, "", g711(0x102, 161), true, held(161, 160)},
        // The library takes the last fact chunk.
        {"A-law frames that the samples hold, stated last", factLast(80), true, "", factLast(81), true, held(81, 80)},
        {"PCM frames that the samples hold", Wave16(8000, {1, 2, 3, 4}, Chunk("fact", Le32(2))), true, "",
            Wave16(8000, {1, 2, 3, 4}, Chunk("fact", Le32(3))), true, held(3, 2)},
        // Of 4 bytes, whatever width the format chunk states.
        {"floating-point frames that the samples hold",
            Riff(
                "WAVE", Chunk("fmt ", floats.substr(0, 14) + Le16(8)) + Chunk("fact", Le32(1)) + Chunk("data", "abcd")),
            true, "",
            Riff(
                "WAVE", Chunk("fmt ", floats.substr(0, 14) + Le16(8)) + Chunk("fact", Le32(2)) + Chunk("data", "abcd")),
            true, held(2, 1)},
        {"AIFF frames that the samples hold", aiff, true, "", Patched(aiff, 56, Be32(111)), true, held(111, 110)},
        {"AIFF-C frames that the samples hold", aifc, true, "", Patched(aifc, 34, Be32(2001)), true, held(2001, 2000)},
        // ADPCM frames come in whole blocks.
        {"MS ADPCM frames that the samples hold", Patched(adpcm, 78, Le32(500)), true, "",
            Patched(adpcm, 78, Le32(501)), true, held(501, 500)},
        {"IMA ADPCM frames that the samples hold", Patched(ima, 48, Le32(505)), true, "", Patched(ima, 48, Le32(506)),
            true, held(506, 505)},
        // Its format chunk counts packets of 64 frames.
        {"AIFF-C IMA ADPCM packets that the samples hold", Patched(ima4, 34, Be32(4)), true, "",
            Patched(ima4, 34, Be32(5)), true, held(320, 256)},
        // MS ADPCM.
        {"MS ADPCM blocks of 2 samples", headerBlocks(2), true, "", headerBlocks(1), false, kFewSamples},
        {"MS ADPCM blocks that hold their samples", adpcm, true, "", Patched(adpcm, 32, Le16(511)), false, kAdpcmShort},
        {"MS ADPCM mono blocks that hold their samples", adpcmMono, true, "", Patched(adpcmMono, 32, Le16(255)), false,
            kAdpcmShort},
        // 501 samples a block: the last byte holds one.
        {"MS ADPCM mono blocks of an odd number of samples", Patched(oddBlocks, 32, Le16(257)), true, "",
            Patched(oddBlocks, 32, Le16(256)), false, kAdpcmShort},
        // The library refuses other channel counts itself.
        {"MS ADPCM of 2 channels, then 3", Patched(adpcm, 38, Le16(0)), false, kFewSamples,
            Patched(Patched(adpcm, 38, Le16(0)), 22, Le16(3)), false,
            "WAVE file with MS ADPCM compression must have 1 or 2 channels"},
        // The buffer holds 1024 frames of 16-bit samples, or a block's.
        {"MS ADPCM blocks that the library's buffer holds", adpcmBlocks(2, 2, 500, 4096), true, "",
            adpcmBlocks(2, 2, 500, 4097), false, kAdpcmLong},
        // The library decodes a sample for each 4 bits of a byte, so one
        // more than an odd number of them a mono block holds, past its
        // buffer where that is a block's.
        {"MS ADPCM mono blocks of up to 1024 samples", adpcmBlocks(2, 1, 1024, 518), true, "",
            adpcmBlocks(2, 1, 1025, 519), false, kAdpcmOdd},
        {"MS ADPCM mono blocks of an even number of samples above 1024", adpcmBlocks(2, 1, 1026, 520), true, "",
            adpcmBlocks(2, 1, 1027, 520), false, kAdpcmOdd},
        {"MS ADPCM stereo blocks of an odd number of samples above 1024", adpcmBlocks(2, 2, 1025, 1038), true, "",
            adpcmBlocks(2, 1, 1025, 1038), false, kAdpcmOdd},
        {"MS ADPCM mono blocks of more than 1024 samples that the library's buffer holds",
            adpcmBlocks(2, 1, 2000, 4000), true, "", adpcmBlocks(2, 1, 2000, 4001), false, kAdpcmLong},
        {"IMA ADPCM mono blocks that the library's buffer holds", adpcmBlocks(0x11, 1, 505, 2048), true, "",
            adpcmBlocks(0x11, 1, 505, 2049), false, kAdpcmLong},
        {"MS ADPCM predictors of the last coefficient", adpcm, true, "", Patched(adpcm, 90, "\x07"), false, kPredictor},
        {"MS ADPCM whole blocks", lastBlockCut, true, "",
            WithFormSize(Patched(lastBlockCut, 86, Le32(512)) + adpcmMono.substr(601)), false, kPredictor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool at : {true, false}) {
            SCOPED_TRACE(at ? "at the bound" : "past the bound");
            const std::string& image = at ? c.at : c.past;
            bool reads = at ? c.atReads : c.pastReads;
            KtAudioSamples samples;
            EXPECT_EQ(samples.readMemory(image.data(), image.data() + image.size()), reads);
            std::vector<std::string> messages = TakeMessages();
            EXPECT_EQ(messages.empty() ? "" : messages.front(), at ? c.atMessage : c.pastMessage);
            KtAudioSamples fromFile;
            EXPECT_EQ(fromFile.readFile(dir_.write("bound", image).c_str()), reads);
            if (reads) {
                EXPECT_EQ(Frames(fromFile), Frames(samples));
            }
            gMessageList.clear();
        }
    }
}

// The formats whose frame count the library takes from the file's length
// read fewer frames when cut inside the samples; the others fail. None
// reads more, or reads when cut inside its header.
TEST_F(AudioFileTest, EveryCutOfTheOtherFormatsFailsOrReadsFewerFrames)
{
    for (const char* name : {"sox_tone.au", "sox_tone.aifc", "sox_tone.avr", "sox_tone.caf", "sox_tone.8svx",
             "sox_tone.sf", "sox_tone.sph", "sox_tone.smp", "sox_tone.voc", "sox_tone.flac"}) {
        SCOPED_TRACE(name);
        std::string image = Fixture(name);
        KtAudioSamples whole;
        int frames = whole.readMemory(image.data(), image.data() + image.size()) ? whole.getFrameCount() : 0;
        // Every byte through the largest header, then a sample of the rest.
        for (size_t length = 0; length < image.size(); length += length < 1100 ? 1 : 37) {
            SCOPED_TRACE(length);
            KtAudioSamples samples;
            if (samples.readMemory(image.data(), image.data() + length)) {
                ASSERT_LT(samples.getFrameCount(), frames);
                ASSERT_GT(length, 24u);
            } else {
                ASSERT_EQ(samples.getFrameCount(), 0);
            }
            gMessageList.clear();
        }
    }
}

// The library reads a sound block of 8-bit samples up to the last byte of
// the file, which it takes for the end block: a file cut anywhere inside the
// block, or after it, read as a shorter sound (27 of 64 frames at byte 60).
// So did one cut inside or after a continuation block, which go on with a
// sound of 8-bit samples or of others.
TEST_F(AudioFileTest, CreativeVoiceCutInsideItsSoundBlockIsRefused)
{
    struct Case {
        const char* name;
        size_t size, samples; // where the first block's samples begin
        int frames;
    } cases[] = {
        {"sox_tone8.voc", 97, 32, 64},
        {"ffmpeg_mono8_continuation.voc", 245, 32, 200},
        {"ffmpeg_stereo16_continuation.voc", 855, 42, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string voc = Fixture(c.name);
        ASSERT_EQ(voc.size(), c.size);
        KtAudioSamples samples;
        ASSERT_TRUE(samples.readMemory(voc.data(), voc.data() + voc.size()));
        EXPECT_EQ(samples.getFrameCount(), c.frames);
        for (size_t length = c.samples; length < voc.size(); ++length) {
            SCOPED_TRACE(length);
            EXPECT_FALSE(samples.readMemory(voc.data(), voc.data() + length));
            EXPECT_EQ(TakeMessages(),
                (std::vector<std::string> {
                    "The file ends inside its audio samples.", "Unable to setup audio data for decoding."}));
            std::string path = dir_.write("cut.voc", voc.substr(0, length));
            EXPECT_FALSE(samples.readFile(path.c_str()));
            EXPECT_EQ(TakeMessages(),
                (std::vector<std::string> {"The file ends inside its audio samples.",
                    "Unable to open audio sample file.", "Could not read " + path + "."}));
        }
    }
}

// A chunk after the samples that ends before its stated size: the samples
// read, with a warning, also past a "bext" chunk and from memory.
TEST_F(AudioFileTest, ChunkCutAfterTheSamplesIsWarnedAbout)
{
    std::string bext = Chunk("bext", BextBody(kHour, 0, ""));
    std::string list = Chunk("LIST", "INFOISFT" + Le32(20) + std::string(20, 's'));
    std::string aiff = ReadWholeFile(kData + "sox_stereo16.aiff");
    aiff += "ANNO" + std::string("\0\0\0\x20", 4) + "annotation";
    aiff.replace(4, 4, std::string("\0\0\x02\x30", 4)); // the whole annotation
    // Core Audio has no container size; the chunks state 2^50 and 2^40 bytes.
    std::string caf = Fixture("sox_tone.caf");
    std::string cookie = caf + "kuki" + std::string("\0\4\0\0\0\0\0\0", 8) + "abcd";
    std::string packets = caf + "pakt" + std::string("\0\0\1\0\0\0\0\0", 8) + std::string(24, '\0');
    std::string svx = WithFormSize(Fixture("sox_tone.8svx") + "NAME" + Be32(0x7ffffff0u) + "abcd");
    struct Case {
        const char* name;
        std::string image;
        int frames;
        const char* id;
    } cases[] = {
        {"Broadcast-Wave", Wave16(48000, {1, 2, 3, 4}, bext) + list.substr(0, 20), 2, "LIST"},
        {"WAVE", Wave16(48000, {1, 2, 3, 4}) + list.substr(0, 20), 2, "LIST"},
        {"AIFF", aiff, 110, "ANNO"},
        {"Core Audio cookie", cookie, 2000, "kuki"},
        {"Core Audio packet table", packets, 2000, "pakt"},
        {"8SVX name", svx, 2000, "NAME"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The container states the whole last chunk.
        uint32_t stated = uint32_t(c.image.size() + list.size() - 28);
        if (c.image.compare(0, 4, "RIFF") == 0)
            c.image.replace(4, 4, Le32(stated));
        std::string path = dir_.write("cut.wav", c.image);
        KtAudioSamples samples;
        EXPECT_TRUE(samples.readFile(path.c_str()));
        EXPECT_EQ(samples.getFrameCount(), c.frames);
        ASSERT_TRUE(gMessageList.warningPending());
        EXPECT_EQ(TakeMessages(),
            std::vector<std::string> {"File " + path + " contains an incomplete '" + c.id + "' chunk, ignoring."});
        EXPECT_TRUE(samples.readMemory(c.image.data(), c.image.data() + c.image.size()));
        EXPECT_EQ(samples.getFrameCount(), c.frames);
        ASSERT_TRUE(gMessageList.warningPending());
        EXPECT_EQ(TakeMessages(),
            std::vector<std::string> {
                std::string("Audio data contains an incomplete '") + c.id + "' chunk, ignoring."});
    }
}

// A chunk before the samples that ends past the end of the file, in a form
// whose size fits the file, is a file cut before its samples.
TEST_F(AudioFileTest, ChunkCutBeforeTheSamplesIsRefused)
{
    const std::string kSamples = "The file ends inside its audio samples.";
    std::string aiff = Fixture("sox_stereo16.aiff");
    struct Case {
        const char* name;
        std::string image;
    } cases[] = {
        {"WAVE", Riff("WAVE", FormatChunk(1, 8000, 16) + ChunkWithSize("LIST", 100, "abcd"))},
        {"AIFF", WithFormSize(aiff.substr(0, aiff.find("SSND")) + "APPL" + Be32(100) + "abcd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtAudioSamples samples;
        EXPECT_FALSE(samples.readMemory(c.image.data(), c.image.data() + c.image.size()));
        EXPECT_EQ(TakeMessages(), (std::vector<std::string> {kSamples, "Unable to setup audio data for decoding."}));
        // The scan for a Broadcast-Wave record may warn of the chunk first.
        std::string path = dir_.write("cut", c.image);
        EXPECT_FALSE(samples.readFile(path.c_str()));
        std::vector<std::string> messages = TakeMessages();
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(messages.end() - 3, messages.end()),
            (std::vector<std::string> {kSamples, "Unable to open audio sample file.", "Could not read " + path + "."}));
    }
}

// A last chunk cut inside its header, after the samples, is a chunk cut
// short like any other: the samples read, with a warning. Such files were
// refused, though the library reads every sample of each.
TEST_F(AudioFileTest, LastChunkCutInsideItsHeaderIsWarnedAbout)
{
    struct Case {
        const char* name;
        std::string image, id;
    } cases[] = {
        {"WAVE", Fixture("sox_stereo16.wav"), "LIST"},
        {"AIFF", Fixture("sox_stereo16.aiff"), "ANNO"},
        {"AIFF-C", Fixture("sox_tone.aifc"), "ANNO"},
        {"8SVX", Fixture("sox_tone.8svx"), "ANNO"},
    };
    for (const Case& c : cases) {
        bool riff = c.image.compare(0, 4, "RIFF") == 0;
        KtAudioSamples whole;
        ASSERT_TRUE(whole.readMemory(c.image.data(), c.image.data() + c.image.size()));
        ASSERT_GT(whole.getFrameCount(), 0);
        std::string chunk = c.id + (riff ? Le32(10) : Be32(10)) + "0123456789";
        // The container states the whole chunk; one to eight of its bytes
        // are there.
        for (size_t kept = 1; kept <= 8; ++kept) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(kept));
            std::string image = c.image + chunk.substr(0, kept);
            uint32_t stated = uint32_t(c.image.size() + chunk.size() - 8);
            image.replace(4, 4, riff ? Le32(stated) : Be32(stated));
            std::string what = kept < 4 ? "an incomplete chunk" : "an incomplete '" + c.id + "' chunk";
            KtAudioSamples samples;
            ASSERT_TRUE(samples.readMemory(image.data(), image.data() + image.size()));
            EXPECT_EQ(Frames(samples), Frames(whole));
            EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Audio data contains " + what + ", ignoring."});
            std::string path = dir_.write("cut", image);
            ASSERT_TRUE(samples.readFile(path.c_str()));
            EXPECT_EQ(Frames(samples), Frames(whole));
            EXPECT_EQ(TakeMessages(), std::vector<std::string> {"File " + path + " contains " + what + ", ignoring."});
        }
    }
}

// Every fixture cut short fails cleanly, from a file and from memory: the
// memory reader reports the bytes it really copied.
TEST_F(AudioFileTest, EveryTruncatedFixtureFails)
{
    std::vector<std::string> images;
    for (const char* name :
        {"bwf_stereo16.wav", "sox_mono8.wav", "sox_stereo16.wav", "sox_stereo16.aiff", "sox_mono24.wav"})
        images.push_back(ReadWholeFile(kData + name));
    std::string path = dir_.file("cut.wav");
    int accepted = 0;
    for (const std::string& image : images) {
        for (size_t length = 0; length < image.size(); ++length) {
            SCOPED_TRACE(length);
            std::string cut = image.substr(0, length);
            KtAudioSamples samples;
            accepted += samples.readMemory(cut.data(), cut.data() + cut.size());
            ASSERT_EQ(samples.getFrameCount(), 0);
            // From a file the same reader runs behind the "bext" scan: every
            // cut of the Broadcast-Wave image, a sample of the others.
            if (&image == &images.front() || length % 7 == 0) {
                dir_.write("cut.wav", cut);
                accepted += samples.readFile(path.c_str());
                ASSERT_EQ(samples.getFrameCount(), 0);
            }
            gMessageList.clear();
        }
    }
    EXPECT_EQ(accepted, 0);
}

} // namespace
