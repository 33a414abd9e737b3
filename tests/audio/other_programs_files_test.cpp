// The files that sox and ffmpeg write in every format and encoding the
// audio library reads, of 1, 2 and 6 channels and of 0, 1 and many frames,
// written at test time: each reads as sox decodes it (ffmpeg, where sox
// cannot), or is refused by a rule that the README names.
#include "audio/audio_samples.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/audio/audio_test_helpers.h"

extern char** environ;

namespace {

// Whose decoding the samples are compared with.
enum class Decoder {
    Sox,
    // sox does not know the encoding (ffmpeg's A-law, mu-law and IMA ADPCM
    // in AIFF-C), or reads it through libsndfile, which scales floating-point
    // Core Audio samples by 32767/32768 where sox's own readers, ffmpeg and
    // the library do not.
    Ffmpeg,
};

struct Row {
    const char* tool; // sox or ffmpeg
    const char* type; // sox's file type, or ffmpeg's muxer
    const char* name; // of the encoding
    const char* options; // sox's, or ffmpeg's codec and its options
    std::vector<int> channels = {1, 2, 6};
    Decoder decoder = Decoder::Sox;
    // The largest difference from the decoder's samples: in IMA ADPCM
    // packets whose header states the predictor to 9 bits, ffmpeg keeps the
    // one it decoded where that is near, the library takes the header's; a
    // floating-point sample half-way between two integers becomes the one
    // or the other.
    int tolerance = 0;
    // ADPCM in WAVE: the library reads the frames that the fact chunk
    // states, sox and ffmpeg every sample of the last block.
    bool wholeBlocks = false;
};

const std::vector<int> kMonoStereo = {1, 2};
const int kFrames[] = {0, 1, 3000};

int RateOf(int channels) { return channels == 1 ? 8000 : channels == 2 ? 44100 : channels == 4 ? 22050 : 96000; }

// sox writes no AVR or 8SVX file of 6 channels that it reads back (nor one
// at all: it dies of a double free), nor an 8SVX file of 3; it stores 8SVX
// files of 4. It writes Sample Vision and Creative Voice files of any
// channels, mixed down to what the format holds.
const Row kRows[] = {
    {"sox", "wav", "u8", "-e unsigned -b 8"},
    {"sox", "wav", "s16", "-b 16"},
    {"sox", "wav", "s24", "-b 24"},
    {"sox", "wav", "s32", "-b 32"},
    {"sox", "wav", "f32", "-e floating-point -b 32"},
    {"sox", "wav", "f64", "-e floating-point -b 64"},
    {"sox", "wav", "ulaw", "-e u-law"},
    {"sox", "wav", "alaw", "-e a-law"},
    {"sox", "wav", "ima", "-e ima-adpcm", {1, 2, 6}, Decoder::Sox, 0, true},
    {"sox", "wav", "ms", "-e ms-adpcm", {1, 2, 6}, Decoder::Sox, 0, true},
    {"sox", "aiff", "s8", "-b 8"},
    {"sox", "aiff", "s16", "-b 16"},
    {"sox", "aiff", "s24", "-b 24"},
    {"sox", "aiff", "s32", "-b 32"},
    {"sox", "aifc", "s8", "-b 8"},
    {"sox", "aifc", "s16", "-b 16"},
    {"sox", "aifc", "s24", "-b 24"},
    {"sox", "aifc", "s32", "-b 32"},
    {"sox", "aifc", "f32", "-e floating-point -b 32"},
    {"sox", "aifc", "f64", "-e floating-point -b 64"},
    {"sox", "au", "ulaw", "-e u-law"},
    {"sox", "au", "alaw", "-e a-law"},
    {"sox", "au", "s8", "-b 8"},
    {"sox", "au", "s16", "-b 16"},
    {"sox", "au", "s24", "-b 24"},
    {"sox", "au", "s32", "-b 32"},
    {"sox", "au", "f32", "-e floating-point -b 32"},
    {"sox", "au", "f64", "-e floating-point -b 64"},
    {"sox", "avr", "s8", "-e signed -b 8", kMonoStereo},
    {"sox", "avr", "u8", "-e unsigned -b 8", kMonoStereo},
    {"sox", "avr", "s16", "-e signed -b 16", kMonoStereo},
    {"sox", "avr", "u16", "-e unsigned -b 16", kMonoStereo},
    {"sox", "sf", "ulaw", "-e u-law"},
    {"sox", "sf", "alaw", "-e a-law"},
    {"sox", "sf", "s8", "-b 8"},
    {"sox", "sf", "s16", "-b 16"},
    {"sox", "sf", "s24", "-b 24"},
    {"sox", "sf", "s32", "-b 32"},
    {"sox", "sf", "f32", "-e floating-point -b 32"},
    {"sox", "sf", "f64", "-e floating-point -b 64"},
    {"sox", "smp", "s16", "-b 16"},
    {"sox", "sph", "s8", "-b 8"},
    {"sox", "sph", "s16", "-b 16"},
    {"sox", "sph", "s24", "-b 24"},
    {"sox", "sph", "s32", "-b 32"},
    {"sox", "sph", "ulaw", "-e u-law"},
    {"sox", "8svx", "s8", "-b 8", {1, 2, 4}},
    {"sox", "voc", "u8", "-e unsigned -b 8"},
    {"sox", "voc", "s16", "-b 16"},
    {"sox", "caf", "s8", "-b 8"},
    {"sox", "caf", "s16", "-b 16"},
    {"sox", "caf", "s24", "-b 24"},
    {"sox", "caf", "s32", "-b 32"},
    {"sox", "caf", "f32", "-e floating-point -b 32", {1, 2, 6}, Decoder::Ffmpeg, 1},
    {"sox", "caf", "f64", "-e floating-point -b 64"},
    {"sox", "caf", "alaw", "-e a-law"},
    {"sox", "caf", "ulaw", "-e u-law"},
    {"sox", "flac", "s8", "-b 8"},
    {"sox", "flac", "s16", "-b 16"},
    {"sox", "flac", "s24", "-b 24"},
    {"ffmpeg", "wav", "pcm_u8", "-c:a pcm_u8"},
    {"ffmpeg", "wav", "pcm_s16le", "-c:a pcm_s16le"},
    {"ffmpeg", "wav", "pcm_s24le", "-c:a pcm_s24le"},
    {"ffmpeg", "wav", "pcm_s32le", "-c:a pcm_s32le"},
    {"ffmpeg", "wav", "pcm_f32le", "-c:a pcm_f32le"},
    {"ffmpeg", "wav", "pcm_f64le", "-c:a pcm_f64le"},
    {"ffmpeg", "wav", "pcm_alaw", "-c:a pcm_alaw"},
    {"ffmpeg", "wav", "pcm_mulaw", "-c:a pcm_mulaw"},
    {"ffmpeg", "wav", "adpcm_ima_wav", "-c:a adpcm_ima_wav", {1, 2, 6}, Decoder::Sox, 0, true},
    {"ffmpeg", "wav", "adpcm_ms", "-c:a adpcm_ms", {1, 2, 6}, Decoder::Sox, 0, true},
    {"ffmpeg", "wav", "flac", "-c:a flac"},
    {"ffmpeg", "aiff", "pcm_u8", "-c:a pcm_u8"},
    {"ffmpeg", "aiff", "pcm_s8", "-c:a pcm_s8"},
    {"ffmpeg", "aiff", "pcm_s16le", "-c:a pcm_s16le"},
    {"ffmpeg", "aiff", "pcm_s16be", "-c:a pcm_s16be"},
    {"ffmpeg", "aiff", "pcm_s24be", "-c:a pcm_s24be"},
    {"ffmpeg", "aiff", "pcm_s32be", "-c:a pcm_s32be"},
    {"ffmpeg", "aiff", "pcm_f32be", "-c:a pcm_f32be"},
    {"ffmpeg", "aiff", "pcm_f64be", "-c:a pcm_f64be"},
    {"ffmpeg", "aiff", "pcm_alaw", "-c:a pcm_alaw", {1, 2, 6}, Decoder::Ffmpeg},
    {"ffmpeg", "aiff", "pcm_mulaw", "-c:a pcm_mulaw", {1, 2, 6}, Decoder::Ffmpeg},
    {"ffmpeg", "aiff", "adpcm_ima_qt", "-c:a adpcm_ima_qt", {1, 2, 6}, Decoder::Ffmpeg, 127},
    {"ffmpeg", "au", "pcm_s8", "-c:a pcm_s8"},
    {"ffmpeg", "au", "pcm_s16be", "-c:a pcm_s16be"},
    {"ffmpeg", "au", "pcm_s24be", "-c:a pcm_s24be"},
    {"ffmpeg", "au", "pcm_s32be", "-c:a pcm_s32be"},
    {"ffmpeg", "au", "pcm_f32be", "-c:a pcm_f32be"},
    {"ffmpeg", "au", "pcm_f64be", "-c:a pcm_f64be"},
    {"ffmpeg", "au", "pcm_alaw", "-c:a pcm_alaw"},
    {"ffmpeg", "au", "pcm_mulaw", "-c:a pcm_mulaw"},
    {"ffmpeg", "ircam", "pcm_s16le", "-c:a pcm_s16le"},
    {"ffmpeg", "ircam", "pcm_s24le", "-c:a pcm_s24le"},
    {"ffmpeg", "ircam", "pcm_s32le", "-c:a pcm_s32le"},
    {"ffmpeg", "ircam", "pcm_f32le", "-c:a pcm_f32le"},
    {"ffmpeg", "ircam", "pcm_f64le", "-c:a pcm_f64le"},
    {"ffmpeg", "ircam", "pcm_alaw", "-c:a pcm_alaw"},
    {"ffmpeg", "ircam", "pcm_mulaw", "-c:a pcm_mulaw"},
    {"ffmpeg", "voc", "pcm_u8", "-c:a pcm_u8"},
    {"ffmpeg", "voc", "pcm_s16le", "-c:a pcm_s16le"},
    {"ffmpeg", "voc", "pcm_alaw", "-c:a pcm_alaw"},
    {"ffmpeg", "voc", "pcm_mulaw", "-c:a pcm_mulaw"},
    {"ffmpeg", "caf", "pcm_s8", "-c:a pcm_s8"},
    {"ffmpeg", "caf", "pcm_s16le", "-c:a pcm_s16le"},
    {"ffmpeg", "caf", "pcm_s16be", "-c:a pcm_s16be"},
    {"ffmpeg", "caf", "pcm_s24le", "-c:a pcm_s24le"},
    {"ffmpeg", "caf", "pcm_s24be", "-c:a pcm_s24be"},
    {"ffmpeg", "caf", "pcm_s32le", "-c:a pcm_s32le"},
    {"ffmpeg", "caf", "pcm_s32be", "-c:a pcm_s32be"},
    {"ffmpeg", "caf", "pcm_f32le", "-c:a pcm_f32le", {1, 2, 6}, Decoder::Ffmpeg, 1},
    {"ffmpeg", "caf", "pcm_f32be", "-c:a pcm_f32be", {1, 2, 6}, Decoder::Ffmpeg, 1},
    {"ffmpeg", "caf", "pcm_f64le", "-c:a pcm_f64le"},
    {"ffmpeg", "caf", "pcm_f64be", "-c:a pcm_f64be"},
    {"ffmpeg", "caf", "pcm_alaw", "-c:a pcm_alaw"},
    {"ffmpeg", "caf", "pcm_mulaw", "-c:a pcm_mulaw"},
    {"ffmpeg", "caf", "adpcm_ima_qt", "-c:a adpcm_ima_qt", {1, 2, 6}, Decoder::Ffmpeg, 127},
    {"ffmpeg", "caf", "adpcm_ima_wav", "-c:a adpcm_ima_wav"},
    {"ffmpeg", "caf", "adpcm_ms", "-c:a adpcm_ms"},
    // ffmpeg's encoder fails an assertion on a 6-channel frame of 1 sample.
    {"ffmpeg", "caf", "alac", "-c:a alac", kMonoStereo},
    {"ffmpeg", "flac", "s16", "-c:a flac -sample_fmt s16"},
    {"ffmpeg", "flac", "s32", "-c:a flac -sample_fmt s32"},
};

const std::string kWidth64 = "Unsupported sample width (64 bits).";
const std::string kNoFormat = "The file does not say how its samples are stored.";

// The refusals, by file name (tool-type-encoding-channels-frames), the first
// that fits; every other file reads. A refused file's messages hold one
// that begins with the text given.
const std::pair<const char*, std::string> kRefusals[] = {
    // The library's own rules.
    {"*-sf-*-6c-*", "invalid channel count (6) for BICSF format (1, 2, or 4 only)"},
    {"*-ircam-*-6c-*", "invalid channel count (6) for BICSF format (1, 2, or 4 only)"},
    {"sox-wav-ima-6c-*", "IMA ADPCM compression requires 1 or 2 channels"},
    {"sox-wav-ms-6c-*", "WAVE file with MS ADPCM compression must have 1 or 2 channels"},
    // ffmpeg mixes 6 channels down to 2, in an extensible format chunk.
    {"ffmpeg-wav-adpcm_*-6c-*", "WAVE extensible data format "},
    {"ffmpeg-wav-flac-6c-*", "WAVE extensible data format acf10000"},
    {"ffmpeg-wav-flac-*", "WAVE file data format 0xf1ac not currently supported"},
    {"ffmpeg-caf-adpcm_ms-*", "Compression type ms not supported"},
    {"ffmpeg-caf-adpcm_ima_wav-*", "Compression type ms not supported"},
    {"ffmpeg-aiff-pcm_u8-*", "AIFF-C compression type 'raw ' not currently supported"},
    // sox writes its first Creative Voice block over the file's signature
    // when there are no samples.
    {"sox-voc-*-0", "unrecognized audio file format"},
    // The reader's.
    {"sox-*-f64-*", kWidth64},
    {"ffmpeg-*-pcm_f64*", kWidth64},
    {"sox-flac-s8-*", "Only 16- and 24-bit FLAC samples are read."},
    {"ffmpeg-caf-alac-*", "The file holds Apple Lossless samples, which are not read."},
    // ffmpeg writes no sound block when there are no samples.
    {"ffmpeg-voc-*-0", kNoFormat},
    // sox states its 16-bit sound block 8 bytes short: of 1 frame, shorter
    // than the block's own fields.
    {"sox-voc-s16-1c-1", "Audio chunk shorter than its fields."},
    {"sox-voc-s16-2c-1", "Audio chunk shorter than its fields."},
    {"ffmpeg-voc-pcm_u8-6c-*", "The file's Creative Voice samples are of more than 2 channels, which are not read."},
    // sox writes no sample count when there are no samples, and reads none
    // of these files back either; the library refuses the others itself.
    {"sox-sph-s8-*-0", kNoFormat},
    {"sox-sph-*-0", "number of samples not specified"},
};

const char* ExtOf(const char* type) { return std::string(type) == "ircam" ? "sf" : type; }

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

struct Command {
    std::vector<std::string> argv;
    std::string log; // standard error
};

// Runs the commands, at most 6 at once; their exit statuses (-1 when one
// did not exit normally).
std::vector<int> RunAll(const std::vector<Command>& commands)
{
    std::vector<int> statuses(commands.size(), -1);
    std::map<pid_t, size_t> running;
    size_t next = 0;
    while (next < commands.size() || !running.empty()) {
        if (next < commands.size() && running.size() < 6) {
            const Command& command = commands[next];
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, command.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            std::vector<char*> argv;
            for (const std::string& word : command.argv)
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
                running[pid] = next;
            posix_spawn_file_actions_destroy(&actions);
            ++next;
            continue;
        }
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0 && errno != EINTR)
            break;
        auto it = running.find(pid);
        if (it == running.end())
            continue;
        statuses[it->second] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        running.erase(it);
    }
    return statuses;
}

struct File {
    const Row* row;
    int channels, frames;
    std::string name, path;
};

// A tone of its own in each channel.
std::vector<std::string> SoxTones(int channels, int frames)
{
    if (!frames)
        return {"trim", "0", "0"};
    std::vector<std::string> words = {"synth", std::to_string(frames) + "s"};
    for (int c = 0; c < channels; ++c) {
        for (const std::string& word :
            {std::string("sine"), std::to_string(300 + 200 * c), std::string("0"), std::to_string(10 * c)})
            words.push_back(word);
    }
    return words;
}

std::string FfmpegTones(int channels)
{
    std::string expression;
    for (int c = 0; c < channels; ++c)
        expression += (c ? "|" : "") + std::string("0.5*sin(2*PI*") + std::to_string(300 + 200 * c) + "*t+0."
            + std::to_string(c + 1) + ")";
    return "aevalsrc=" + expression + ":s=" + std::to_string(RateOf(channels));
}

// Sun audio as a decoder writes it for the comparison: signed big-endian
// samples of 1, 2 or 4 bytes.
struct Decoded {
    bool read = false;
    int channels = 0, rate = 0, bytes = 0;
    std::string samples; // little-endian, as the reader gives them
};

uint32_t Be32At(const std::string& image, size_t at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(image.data()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

Decoded ReadSunAudio(const std::string& path)
{
    Decoded decoded;
    std::string image = ReadWholeFile(path);
    if (image.size() < 24 || image.compare(0, 4, ".snd") != 0)
        return decoded;
    uint32_t offset = Be32At(image, 4), size = Be32At(image, 8), encoding = Be32At(image, 12);
    decoded.bytes = encoding == 2 ? 1 : encoding == 3 ? 2 : encoding == 5 ? 4 : 0;
    decoded.rate = int(Be32At(image, 16));
    decoded.channels = int(Be32At(image, 20));
    if (!decoded.bytes || offset > image.size())
        return decoded;
    std::string samples = image.substr(offset, size);
    samples.resize(samples.size() / size_t(decoded.bytes) * size_t(decoded.bytes));
    for (size_t at = 0; at < samples.size(); at += size_t(decoded.bytes))
        std::reverse(samples.begin() + long(at), samples.begin() + long(at) + decoded.bytes);
    decoded.samples = samples;
    decoded.read = true;
    return decoded;
}

// sox decodes one file a run; ffmpeg, whose start takes 20 times as long,
// up to 12. Left to itself, ffmpeg starts as many threads as there are
// cores for each filter graph and codec, which take longer than the work.
Command SoxDecode(const File& file, int bytes)
{
    return {
        {"sox", file.path, "-e", "signed", "-b", std::to_string(bytes * 8), file.path + ".au"}, file.path + ".au.log"};
}

std::vector<Command> FfmpegDecodes(const std::vector<const File*>& files, const std::vector<int>& bytes)
{
    std::vector<Command> commands;
    for (size_t first = 0; first < files.size(); first += 12) {
        size_t end = std::min(files.size(), first + 12);
        Command command {
            {"ffmpeg", "-nostdin", "-filter_threads", "1", "-v", "error", "-y"}, files[first]->path + ".au.log"};
        for (size_t i = first; i < end; ++i)
            command.argv.insert(command.argv.end(), {"-i", files[i]->path});
        for (size_t i = first; i < end; ++i)
            command.argv.insert(command.argv.end(),
                {"-map", std::to_string(i - first) + ":a:0", "-threads", "1", "-c:a",
                    bytes[i] == 1       ? "pcm_s8"
                        : bytes[i] == 2 ? "pcm_s16be"
                                        : "pcm_s32be",
                    "-f", "au", files[i]->path + ".au"});
        commands.push_back(command);
    }
    return commands;
}

std::string FirstRefusal(const std::string& name)
{
    for (const auto& refusal : kRefusals)
        if (fnmatch(refusal.first, name.c_str(), 0) == 0)
            return refusal.second;
    return "";
}

// A little-endian sample of 2 or 4 bytes.
int64_t SampleAt(const std::string& samples, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint32_t(uint8_t(samples[at + size_t(i)])) << (8 * i);
    return bytes == 2 ? int64_t(int16_t(value)) : int64_t(int32_t(value));
}

// Whether the samples differ by at most `tolerance` each.
bool Near(const std::string& read, const std::string& decoded, int bytes, int tolerance)
{
    if (read.size() != decoded.size() || !tolerance)
        return read == decoded;
    for (size_t at = 0; at < read.size(); at += size_t(bytes))
        if (std::abs(SampleAt(read, at, bytes) - SampleAt(decoded, at, bytes)) > tolerance)
            return false;
    return true;
}

class OtherProgramsFilesTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
    ScratchDir dir_;
};

TEST_F(OtherProgramsFilesTest, EveryFormatEncodingAndLayoutReadsAsSoxDecodesItOrIsRefusedByARule)
{
    // Written: ffmpeg every file of a layout in one run (one thread for each
    // filter graph and codec), started first; sox one file a run.
    std::vector<File> files;
    std::vector<Command> writes, soxWrites;
    std::map<std::string, size_t> ffmpegRuns; // by channels and frames
    for (const Row& row : kRows) {
        for (int channels : row.channels) {
            for (int frames : kFrames) {
                std::string name = std::string(row.tool) + "-" + row.type + "-" + row.name + "-"
                    + std::to_string(channels) + "c-" + std::to_string(frames);
                File file {&row, channels, frames, name, dir_.file(name + "." + ExtOf(row.type))};
                std::vector<std::string> options = Words(row.options);
                if (std::string(row.tool) == "sox") {
                    Command write {
                        {"sox", "-D", "-r", std::to_string(RateOf(channels)), "-c", std::to_string(channels), "-n"},
                        file.path + ".log"};
                    write.argv.insert(write.argv.end(), options.begin(), options.end());
                    write.argv.push_back(file.path);
                    for (const std::string& word : SoxTones(channels, frames))
                        write.argv.push_back(word);
                    soxWrites.push_back(write);
                } else {
                    std::string key = std::to_string(channels) + "c-" + std::to_string(frames);
                    if (!ffmpegRuns.count(key)) {
                        ffmpegRuns[key] = writes.size();
                        writes.push_back({{"ffmpeg", "-nostdin", "-filter_threads", "1", "-v", "error", "-y", "-f",
                                              "lavfi", "-i", FfmpegTones(channels)},
                            dir_.file(key + ".log")});
                    }
                    std::vector<std::string>& argv = writes[ffmpegRuns[key]].argv;
                    if (frames)
                        argv.insert(argv.end(), {"-af", "atrim=end_sample=" + std::to_string(frames)});
                    else
                        argv.insert(argv.end(), {"-t", "0"});
                    argv.insert(argv.end(), options.begin(), options.end());
                    argv.insert(argv.end(), {"-threads", "1", "-f", row.type, file.path});
                }
                files.push_back(file);
            }
        }
    }
    writes.insert(writes.end(), soxWrites.begin(), soxWrites.end());
    std::vector<int> written = RunAll(writes);
    for (size_t i = 0; i < writes.size(); ++i)
        ASSERT_EQ(written[i], 0) << writes[i].argv[0] << " " << writes[i].argv.back() << ": "
                                 << ReadWholeFile(writes[i].log);

    // Read by file and from memory.
    struct Outcome {
        bool read;
        KtAudioSamples samples;
        std::vector<std::string> messages;
    };
    std::vector<Outcome> outcomes(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        Outcome& outcome = outcomes[i];
        outcome.read = outcome.samples.readFile(files[i].path.c_str());
        outcome.messages = TakeMessages();
        std::string image = ReadWholeFile(files[i].path);
        KtAudioSamples fromMemory;
        EXPECT_EQ(fromMemory.readMemory(image.data(), image.data() + image.size()), outcome.read) << files[i].name;
        if (outcome.read) {
            EXPECT_EQ(Frames(fromMemory), Frames(outcome.samples)) << files[i].name;
        }
        gMessageList.clear();
    }

    // Decoded by sox, or by ffmpeg where the row says or sox cannot.
    std::vector<Command> soxDecodes;
    std::vector<size_t> bySox;
    std::vector<const File*> ffmpegFiles;
    std::vector<int> ffmpegBytes;
    std::vector<bool> byFfmpeg(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        int bytes = outcomes[i].samples.getBytesPerSample();
        if (!outcomes[i].read) {
            continue;
        } else if (files[i].row->decoder == Decoder::Ffmpeg) {
            ffmpegFiles.push_back(&files[i]);
            ffmpegBytes.push_back(bytes);
            byFfmpeg[i] = true;
        } else {
            soxDecodes.push_back(SoxDecode(files[i], bytes));
            bySox.push_back(i);
        }
    }
    std::vector<int> statuses = RunAll(soxDecodes);
    for (size_t d = 0; d < soxDecodes.size(); ++d) {
        if (statuses[d] != 0) {
            ffmpegFiles.push_back(&files[bySox[d]]);
            ffmpegBytes.push_back(outcomes[bySox[d]].samples.getBytesPerSample());
            byFfmpeg[bySox[d]] = true;
        }
    }
    RunAll(FfmpegDecodes(ffmpegFiles, ffmpegBytes));

    int asSox = 0, asFfmpeg = 0, refused = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const File& file = files[i];
        const Outcome& outcome = outcomes[i];
        SCOPED_TRACE(file.name);
        std::string refusal = FirstRefusal(file.name);
        if (!refusal.empty()) {
            EXPECT_FALSE(outcome.read);
            bool named = false;
            for (const std::string& message : outcome.messages)
                named = named || message.compare(0, refusal.size(), refusal) == 0;
            EXPECT_TRUE(named) << ::testing::PrintToString(outcome.messages);
            refused += !outcome.read;
            continue;
        }
        EXPECT_TRUE(outcome.read) << ::testing::PrintToString(outcome.messages);
        EXPECT_EQ(outcome.messages, std::vector<std::string> {});
        Decoded reference = ReadSunAudio(file.path + ".au");
        EXPECT_TRUE(reference.read) << ReadWholeFile(file.path + ".au.log");
        if (!outcome.read || !reference.read)
            continue;
        const KtAudioSamples& samples = outcome.samples;
        EXPECT_EQ(samples.getChannels(), reference.channels);
        // The reader truncates the rate, sox rounds it: a Creative Voice
        // time constant states no whole rate.
        EXPECT_NEAR(samples.getRate(), reference.rate, 1);
        EXPECT_EQ(samples.getBytesPerSample(), reference.bytes);
        std::vector<char> frames = Frames(samples);
        std::string read(frames.begin(), frames.end());
        if (file.row->wholeBlocks) {
            EXPECT_GE(samples.getFrameCount(), file.frames);
            EXPECT_EQ(reference.samples.substr(0, read.size()), read);
        } else {
            EXPECT_EQ(read.size(), reference.samples.size());
            EXPECT_TRUE(Near(read, reference.samples, reference.bytes, file.row->tolerance));
        }
        if (byFfmpeg[i])
            ++asFfmpeg;
        else
            ++asSox;
    }
    std::printf("%zu files: %d read as sox decodes them, %d as ffmpeg does, %d refused\n", files.size(), asSox,
        asFfmpeg, refused);
}

} // namespace
