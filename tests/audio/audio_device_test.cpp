/*
 * Exercises the ALSA and OSS devices and the choice between them without needing a sound card. The
 * ALSA cases write a configuration into a scratch directory, point a forked child at it, and have
 * the child play or record through plain files; the child's exit status says which check failed,
 * and the parent then compares the bytes played. The OSS cases check fragment arithmetic and
 * refused device files in the test process itself. The choice cases are death tests, which match
 * exit code and standard error together.
 */
#include "audio/audio_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/alsa_audio_device.h"
#include "audio/oss_audio_device.h"
#include "tests/toolkit/scratch_dir.h"

namespace {

// Runs `body` in a child process and returns its exit status; the child
// leaves through _exit so that nothing of the parent runs twice.
template <class Body> int InChild(Body body)
{
    // Output still buffered here would be copied into the child and could be printed a second time
    // from there.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which none of the bodies return, so a crash can't pass
    // for one of their numbered failures.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ALSA's "default" PCM writing what it plays into a file.
std::string FilePluginConfig(const ScratchDir& dir, const std::string& output)
{
    // The null slave stands in for hardware, and the frames land in `output` as raw samples
    // without a header, so they can be compared byte for byte.
    return dir.write("asoundrc",
        "pcm.!default {\n"
        "    type file\n"
        "    slave.pcm { type null }\n"
        "    file \""
            + output + "\"\n    format \"raw\"\n}\n");
}

std::vector<int16_t> ReadValues(const std::string& path)
{
    // Samples are taken in the host's byte order; an odd last byte is dropped by the division.
    std::string bytes = ReadWholeFile(path);
    std::vector<int16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
}

TEST(AlsaAudioDeviceTest, PlaybackStartsBehindOneTenthOfASecondOfSilence)
{
    ScratchDir dir;
    std::string output = dir.file("played.raw");
    std::string config = FilePluginConfig(dir, output);
    std::vector<int16_t> frames;
    // 200 values make 100 stereo frames, and none is zero, so they can't be mistaken for the
    // silence around them.
    for (int i = 0; i < 200; ++i)
        frames.push_back(int16_t(i + 1));
    int status = InChild([&] {
        // Set in the child only, so the configuration ends with it and doesn't reach the other
        // tests.
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        KtAlsaAudioDevice device;
        KtStr error;
        if (!device.configure(&error, 2, 2, 48000) || !device.open(&error, KtAudioDevice::kPlayback)) {
            fprintf(stderr, "%s\n", error.isNull() ? "?" : error.c_str());
            return 2;
        }
        if (!device.isOpen(KtAudioDevice::kPlayback) || device.isOpen(KtAudioDevice::kCapture))
            return 3;
        device.write(frames.data(), 100);
        device.close(KtAudioDevice::kPlayback);
        return device.isOpen(KtAudioDevice::kPlayback) ? 4 : 0;
    });
    ASSERT_EQ(status, 0);
    std::vector<int16_t> played = ReadValues(output);
    // 4700 frames of silence, the 100 frames, then a buffer of silence that
    // pushed them out.
    ASSERT_GT(played.size(), size_t(4800 * 2));
    // A tenth of a second at 48000 Hz is 4800 frames; less the 100 written, 4700 are silent. Two
    // values a frame put the sound at values 9400 to 9599.
    EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + 4700 * 2), std::vector<int16_t>(4700 * 2, 0));
    EXPECT_EQ(std::vector<int16_t>(played.begin() + 4700 * 2, played.begin() + 4800 * 2), frames);
    EXPECT_EQ(std::vector<int16_t>(played.begin() + 4800 * 2, played.end()),
        std::vector<int16_t>(played.size() - 4800 * 2, 0));
}

TEST(AlsaAudioDeviceTest, LongWritesAndBytesGoOutUnpadded)
{
    ScratchDir dir;
    std::string output = dir.file("played.raw");
    std::string config = FilePluginConfig(dir, output);
    std::vector<uint8_t> frames(8000);
    // 7 is odd, so the bytes run through all 256 values before repeating, and a short shift or gap
    // would show.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = uint8_t(i * 7);
    int status = InChild([&] {
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        KtAlsaAudioDevice device;
        if (!device.configure(nullptr, 1, 1, 8000) || !device.open(nullptr, KtAudioDevice::kPlayback))
            return 2;
        // One byte a frame: 8000 frames last a full second at this rate, well over the tenth that
        // a short write is padded to, so the sound must begin at byte 0.
        device.write(frames.data(), 8000);
        device.close(KtAudioDevice::kPlayback);
        return 0;
    });
    ASSERT_EQ(status, 0);
    std::string played = ReadWholeFile(output);
    ASSERT_GT(played.size(), frames.size());
    EXPECT_EQ(played.substr(0, frames.size()), std::string(frames.begin(), frames.end()));
    // Byte silence is 128.
    EXPECT_EQ(played.substr(frames.size()), std::string(played.size() - frames.size(), char(128)));
}

TEST(AlsaAudioDeviceTest, CaptureReadsOnFromWhereItStarts)
{
    ScratchDir dir;
    std::string recorded;
    // Low byte first, so 258 is stored as 2, 1. Counting up to 30000 stays within int16_t and
    // gives 3.75 seconds of input in which each value tells its position.
    for (int i = 1; i <= 30000; ++i)
        recorded += std::string {char(i & 0xff), char(i >> 8 & 0xff)};
    std::string input = dir.write("recorded.raw", recorded);
    std::string config = dir.write("asoundrc",
        "pcm.!default {\n"
        "    type file\n"
        "    slave.pcm { type null }\n"
        "    file \"/dev/null\"\n"
        "    infile \""
            + input + "\"\n    format \"raw\"\n}\n");
    int status = InChild([&] {
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        KtAlsaAudioDevice device;
        if (!device.configure(nullptr, 2, 1, 8000) || !device.open(nullptr, KtAudioDevice::kCapture)
            || !device.isOpen(KtAudioDevice::kCapture) || device.isOpen(KtAudioDevice::kPlayback))
            return 2;
        std::vector<int16_t> first(100), second(50);
        if (device.read(first.data(), 100, false) != 100)
            return 3;
        // With true as the last argument a read may return fewer frames than asked for, but at
        // least one; with false, above, it must deliver all 100.
        int waited = device.read(second.data(), 50, true);
        if (waited < 1 || waited > 50)
            return 4;
        // What was there before the first read is dropped; then the frames
        // follow on without a gap.
        for (int i = 1; i < 100; ++i)
            if (first[size_t(i)] != first[0] + i)
                return 5;
        // Only the first value is sure to be filled. If the first read began at 500 it ended at
        // 599, and this must be 600.
        if (second[0] != first[99] + 1)
            return 6;
        device.close(KtAudioDevice::kCapture);
        return device.isOpen(KtAudioDevice::kCapture) ? 7 : 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(AlsaAudioDeviceTest, FailuresAreErrorTexts)
{
    ScratchDir dir;
    // Relies on the machine having no card 7, so that opening fails.
    std::string config = dir.write("asoundrc", "pcm.!default { type hw card 7 }\n");
    int status = InChild([&] {
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        KtAlsaAudioDevice device;
        KtStr error;
        if (device.open(&error, KtAudioDevice::kPlayback) || device.isOpen(KtAudioDevice::kPlayback))
            return 2;
        if (error.isNull() || KtStr(error).comparePrefix("Can't open device: ") != 0)
            return 3;
        // The failed open leaves the device closed, and configure then accepts even a 3 as its
        // first value.
        return device.configure(nullptr, 3, 1, 8000) ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

TEST(OSSAudioDeviceTest, FragmentsOfASixtiethOfASecond)
{
    // 44100 * 4 is 176400 bytes a second: a sixtieth is 2940, a fifth 35280. The count divides by
    // the unrounded 2940; by 4096 it would be 8. The request carries the count in its upper 16
    // bits and the exponent in the lower.
    KtOSSFragments cd = KtOSSFragmentLayout(2, 2, 44100);
    EXPECT_EQ(cd.exponent, 12); // 2940 bytes round up to 4096
    EXPECT_EQ(cd.count, 12); // 35280 / 2940
    EXPECT_EQ(cd.request(), 12 << 16 | 12);
    KtOSSFragments phone = KtOSSFragmentLayout(1, 1, 8000);
    EXPECT_EQ(phone.exponent, 8); // 133 bytes
    EXPECT_EQ(phone.count, 12); // 1600 / 133
    // Tiny rates keep at least two fragments and divide by nothing.
    KtOSSFragments slow = KtOSSFragmentLayout(1, 1, 30);
    // 30 / 60 is 0 in whole bytes, so the exponent stays 0 and the count comes from the minimum.
    EXPECT_EQ(slow.exponent, 0);
    EXPECT_EQ(slow.count, 2);
    // 100 / 60 gives 1 byte, and a fifth of a second is 20 bytes, hence 20 fragments.
    KtOSSFragments one = KtOSSFragmentLayout(1, 1, 100);
    EXPECT_EQ(one.exponent, 0);
    EXPECT_EQ(one.count, 20);
}

TEST(OSSAudioDeviceTest, DeviceFilesThatAreNoSoundCardsAreRefused)
{
    ScratchDir dir;
    // An ordinary empty file can be opened, so the refusal comes from the first setting made on
    // it; the 2 channels are what an unconfigured device asks for.
    std::string file = dir.write("dsp", "");
    KtOSSAudioDevice device(file.c_str());
    KtStr error;
    EXPECT_FALSE(device.open(&error, KtAudioDevice::kPlayback));
    EXPECT_EQ(error, "Couldn't set audio device to 2 channels");
    EXPECT_FALSE(device.isOpen(KtAudioDevice::kPlayback));
    EXPECT_FALSE(device.open(&error, KtAudioDevice::kCapture));
    EXPECT_EQ(error, "Couldn't set audio device to 2 channels");
    EXPECT_FALSE(device.open(&error, 3));
    EXPECT_FALSE(device.isOpen(3));

    KtOSSAudioDevice missing(dir.file("none").c_str());
    EXPECT_FALSE(missing.open(&error, KtAudioDevice::kPlayback));
    EXPECT_EQ(error, KtStr("Couldn't open ") + dir.file("none").c_str() + ".  No such file or directory");
    EXPECT_FALSE(missing.open(nullptr, KtAudioDevice::kCapture));
    // Closed devices take frames without a sound and reconfigure freely.
    missing.write("abcd", 1);
    EXPECT_TRUE(missing.configure(&error, 1, 1, 8000));
    // The new sample size holds although no open has succeeded.
    EXPECT_EQ(missing.getBytesPerSample(), 1);
    EXPECT_EQ(missing.fragmentSeconds(), 0);
}

// The choice is made once per process from the environment of its start:
// every case runs in a child of its own.
TEST(AudioDeviceChoiceTest, MissingDspFallsBackToAlsaOnce)
{
    if (PathExists(kOSSDevicePath))
        GTEST_SKIP() << "this machine has an OSS device";
    // Unset and "oss" must behave alike. The cast gives both list elements one type, which nullptr
    // and a literal wouldn't have.
    for (const char* value : {static_cast<const char*>(nullptr), "oss"}) {
        // The pattern is anchored at both ends, so the second call must return the same device
        // without repeating the message.
        EXPECT_EXIT(
            {
                if (value)
                    setenv("V_AUDIO", value, 1);
                else
                    unsetenv("V_AUDIO");
                KtAudioDevice* first = KtChooseAudioDevice();
                bool alsa = dynamic_cast<KtAlsaAudioDevice*>(first) != nullptr;
                _exit(alsa && KtChooseAudioDevice() == first ? 0 : 2);
            },
            testing::ExitedWithCode(0), "^No /dev/dsp -- falling back to ALSA\n$");
    }
    // Asking for ALSA by name is no fallback, so standard error stays empty.
    EXPECT_EXIT(
        {
            setenv("V_AUDIO", "alsa", 1);
            _exit(dynamic_cast<KtAlsaAudioDevice*>(KtChooseAudioDevice()) ? 0 : 2);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(AudioDeviceChoiceTest, OtherValuesEndTheProcess)
{
    // Matching is exact: neither capitals nor a trailing space are forgiven.
    for (const char* value : {"ALSA", "", "oss "}) {
        // If the choice returned, _exit(0) would miss the expected code 1 and fail the case.
        EXPECT_EXIT(
            {
                setenv("V_AUDIO", value, 1);
                KtChooseAudioDevice();
                _exit(0);
            },
            testing::ExitedWithCode(1),
            "^Invalid value for environment variable V_AUDIO\n  valid values are: oss alsa\n$")
            << value;
    }
}

} // namespace
