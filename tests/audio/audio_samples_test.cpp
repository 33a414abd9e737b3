/*
 * Checks the sample buffer on its own: sizes, growing and trimming, conversion of positions to
 * video frames and timecodes, and copying. No port is opened, so nothing here passes through a
 * mixer. Most tests start from a small 16-bit mono buffer and read the frames back to compare
 * them. The last one drives the buffer through a device that writes into it and reads from it.
 */
#include "audio/audio_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/buffer_audio_device.h"
#include "toolkit/timecode.h"

namespace {

std::vector<int16_t> Samples16(const KtAudioSamples& samples)
{
    std::vector<int16_t> values(samples.getByteSize() / 2);
    samples.copyFrames(values.data(), samples.getFrameCount(), 0);
    return values;
}

// With one channel the number of values is also the frame count. An empty list gives a buffer that
// has a format but no frames.
KtAudioSamples Mono16(int rate, const std::vector<int16_t>& values)
{
    KtAudioSamples samples;
    samples.setRate(rate);
    samples.setChannels(1);
    samples.setBytesPerSample(2);
    samples.setData(values.data(), int(values.size()));
    return samples;
}

TEST(AudioSamplesTest, DefaultsAndDerivedSizes)
{
    KtAudioSamples samples;
    EXPECT_EQ(samples.getFrameCount(), 0);
    EXPECT_EQ(samples.getVideoFrameRate(), 60.0f);
    EXPECT_FALSE(samples.isPortEnabled());
    EXPECT_FALSE(samples.isPortOpen());
    // A new buffer already has a mixer, without any call to setMixer.
    EXPECT_NE(samples.getMixer(), nullptr);
    samples.setRate(44100);
    samples.setChannels(2);
    samples.setBytesPerSample(2);
    samples.setFrameCount(10);
    // Ten frames of two 2-byte channels take 10 * 4 = 40 bytes, and a second takes 44100 * 4 =
    // 176400.
    EXPECT_EQ(samples.getByteSize(), 40u);
    EXPECT_EQ(samples.getBytesPerSecond(), 176400);
}

TEST(AudioSamplesTest, VideoFramesAtSixtyPerSecond)
{
    // At the default 60 video frames a second each one spans 48000 / 60 = 800 samples. The one
    // sample beyond a full second starts a 61st frame.
    KtAudioSamples samples = Mono16(48000, std::vector<int16_t>(48001));
    // Video frames count from 1, so frame n starts at sample (n - 1) * 800.
    EXPECT_EQ(samples.sampleOfVideoFrame(1), 0);
    EXPECT_EQ(samples.sampleOfVideoFrame(2), 800);
    EXPECT_EQ(samples.sampleOfVideoFrame(61), 48000);
    // A partly filled last frame counts as a whole one; without the extra sample the count drops
    // to 60.
    EXPECT_EQ(samples.getVideoFrameCount(), 61);
    samples.setFrameCount(48000);
    EXPECT_EQ(samples.getVideoFrameCount(), 60);

    KtAudioSamples frame;
    // Takes samples 800 to 1599 along with the format, and leaves the source unchanged.
    samples.extractVideoFrame(frame, 2);
    EXPECT_EQ(frame.getFrameCount(), 800);
    EXPECT_EQ(frame.getRate(), 48000);
    EXPECT_EQ(frame.getChannels(), 1);

    // Both ends are included: frames 2 and 3 cover samples 800 to 2399.
    samples.trimToVideoFrames(2, 3);
    EXPECT_EQ(samples.getFrameCount(), 1600);
}

TEST(AudioSamplesTest, PutFramesGrowsWithSilence)
{
    KtAudioSamples samples = Mono16(8000, {});
    std::vector<int16_t> ten(10, 7);
    // The last argument is the target position. It lies past the end of the empty buffer, so
    // frames 0 to 99 are filled with zeros.
    samples.putFrames(ten.data(), 10, 100);
    ASSERT_EQ(samples.getFrameCount(), 110);
    std::vector<int16_t> values = Samples16(samples);
    EXPECT_EQ(std::vector<int16_t>(values.begin(), values.begin() + 100), std::vector<int16_t>(100, 0));
    EXPECT_EQ(std::vector<int16_t>(values.begin() + 100, values.end()), ten);
}

TEST(AudioSamplesTest, SetFrameCountKeepsOldFramesAndAddsZeros)
{
    KtAudioSamples samples = Mono16(8000, {1, 2, 3, 4, 5});
    samples.setFrameCount(8);
    EXPECT_EQ(Samples16(samples), (std::vector<int16_t> {1, 2, 3, 4, 5, 0, 0, 0}));
    // Asking for the current size changes nothing.
    samples.setFrameCount(8);
    EXPECT_EQ(samples.getFrameCount(), 8);
    samples.setFrameCount(2);
    EXPECT_EQ(Samples16(samples), (std::vector<int16_t> {1, 2}));
}

TEST(AudioSamplesTest, TrimMovesTheTimeReference)
{
    std::vector<int16_t> values(300);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t(i);
    KtAudioSamples samples = Mono16(48000, values);
    KgBroadcastAudioExtension bext {};
    bext.timeReferenceLow = 1000;
    samples.setBroadcastExtension(bext);
    // Both bounds are inclusive, so 100 frames remain. The 100 frames cut from the front move the
    // start to 1000 + 100 = 1100; those cut from the end do not affect it.
    samples.trim(100, 199);
    ASSERT_EQ(samples.getFrameCount(), 100);
    EXPECT_EQ(Samples16(samples).front(), 100);
    EXPECT_EQ(Samples16(samples).back(), 199);
    EXPECT_EQ(samples.getBroadcastExtension().timeReferenceLow, 1100u);
}

TEST(AudioSamplesTest, SampleValuesAsFractions)
{
    KtAudioSamples wide = Mono16(8000, {-32768, 16384});
    // Samples are divided by the magnitude of the lowest value, 32768 here, so -1 is reached but 1
    // is not. Dividing by a power of two is exact for these values, which allows comparing floats
    // for equality.
    EXPECT_EQ(wide.getSample(0, 0), -1.0f);
    EXPECT_EQ(wide.getSample(1, 0), 0.5f);
    KtAudioSamples narrow;
    narrow.setChannels(1);
    narrow.setBytesPerSample(1);
    const int8_t bytes[] = {127};
    narrow.setData(bytes, 1);
    // 127 / 128.
    EXPECT_EQ(narrow.getSample(0, 0), 0.9921875f);
    KtAudioSamples full;
    full.setChannels(1);
    full.setBytesPerSample(4);
    // This is -2^30, half of the 32-bit minimum of -2^31.
    const int32_t word[] = {-65536 * 16384};
    full.setData(word, 1);
    EXPECT_EQ(full.getSample(0, 0), -0.5f);
}

TEST(AudioSamplesTest, TimecodesCountFromTheTimeReference)
{
    KtAudioSamples samples = Mono16(48000, std::vector<int16_t>(48000));
    int packed = 0;
    // Without a record the count starts at midnight.
    ASSERT_TRUE(samples.timecodeAtVideoFrame(packed, 31, KtFrameRate30, 30));
    // Video frame 31 starts at sample 30 * 800 = 24000, half a second in, which is 15 frames at 30
    // per second.
    EXPECT_EQ(packed, KtPackTimecodeParts(0, 0, 0, 15, 30));
    // Frame 61 would start at sample 48000, one past the last.
    EXPECT_FALSE(samples.timecodeAtVideoFrame(packed, 61, KtFrameRate30, 30));
    KgBroadcastAudioExtension bext {};
    // The time reference is counted in samples, so this is one minute.
    bext.timeReferenceLow = 48000u * 60u;
    samples.setBroadcastExtension(bext);
    // One minute plus 2.5 seconds gives 0:01:02 and 15 frames. The buffer lasts only one second,
    // so a time past its end is accepted, while a negative one is refused below.
    ASSERT_TRUE(samples.timecodeAtSeconds(packed, KtFrameRate30, 2.5f, 30));
    EXPECT_EQ(packed, KtPackTimecodeParts(0, 1, 2, 15, 30));
    EXPECT_FALSE(samples.timecodeAtSeconds(packed, KtFrameRate30, -1, 30));
}

TEST(AudioSamplesTest, CopiesAreDeepAndHaveNoStream)
{
    KtAudioSamples samples = Mono16(8000, {1, 2, 3});
    samples.setPortEnabled(true);
    samples.setStreamId(5);
    KtAudioSamples copy(samples);
    // The port setting is copied but the stream id is not, so two buffers never share one stream.
    EXPECT_EQ(copy.getStreamId(), -1);
    EXPECT_TRUE(copy.isPortEnabled());
    copy.setFrameCount(1);
    EXPECT_EQ(samples.getFrameCount(), 3);
    copy = samples;
    EXPECT_EQ(Samples16(copy), (std::vector<int16_t> {1, 2, 3}));
    // Self-assignment has to keep the data, which would be lost if the old contents were released
    // before copying.
    copy = copy;
    EXPECT_EQ(copy.getFrameCount(), 3);
    samples.clearStreamId();
}

TEST(AudioSamplesTest, BufferDeviceStoresSignedBytesAndReadsInOrder)
{
    KtAudioSamples buffer;
    KtBufferAudioDevice device(&buffer);
    ASSERT_TRUE(device.configure(nullptr, 1, 1, 8000.7f));
    // The fraction of the rate is cut off, not rounded to 8001.
    EXPECT_EQ(buffer.getRate(), 8000);
    EXPECT_TRUE(device.open(nullptr, KtAudioDevice::kPlayback));
    EXPECT_TRUE(device.isOpen(KtAudioDevice::kPlayback));
    EXPECT_FALSE(device.isOpen(KtAudioDevice::kCapture));
    // Written bytes are unsigned with silence at 128. The buffer stores them signed, so 128
    // becomes 0 and 255 becomes 127.
    std::vector<uint8_t> unsignedBytes(15, 128);
    unsignedBytes[3] = 255;
    device.write(unsignedBytes.data(), 15);
    ASSERT_EQ(buffer.getFrameCount(), 15);
    std::vector<int8_t> stored(15);
    buffer.copyFrames(stored.data(), 15, 0);
    EXPECT_EQ(stored[0], 0);
    EXPECT_EQ(stored[3], 127);

    std::vector<int8_t> read(10);
    EXPECT_EQ(device.read(read.data(), 10, false), 10);
    EXPECT_EQ(read[3], 127);
    // Reads continue where the last one stopped and return the frames delivered: 10 of 15, then
    // the remaining 5, then 0.
    EXPECT_EQ(device.read(read.data(), 10, false), 5);
    EXPECT_EQ(device.read(read.data(), 10, false), 0);
    // Closing capture moves the read position back to the start, so the next read is full again.
    device.close(KtAudioDevice::kCapture);
    EXPECT_EQ(device.read(read.data(), 10, false), 10);
}

} // namespace
