/*
 * Plays short sample lists through a mixer into a memory buffer and compares the result with exact
 * values. Some tests go through the port of a sample buffer: attach it, play, close the port.
 * Others open mixer streams and queue frames directly, to control how several streams interleave.
 * In both cases the mixed frames reach the device's write and collect in the fixture's output
 * buffer. Closing comes before most comparisons, because queued frames can be held back until the
 * last stream closes.
 */
#include "audio/audio_mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "audio/audio_samples.h"
#include "audio/buffer_audio_device.h"

namespace {

// Works for 2-byte samples only. The byte size covers all channels, so stereo comes back
// interleaved.
std::vector<int16_t> Values(const KtAudioSamples& samples)
{
    std::vector<int16_t> values(samples.getByteSize() / 2);
    samples.copyFrames(values.data(), samples.getFrameCount(), 0);
    return values;
}

// The format is set before the data because setData receives only a frame count. The number of
// values should be a multiple of `channels`, since the division drops a remainder.
KtAudioSamples Buffer16(int rate, int channels, const std::vector<int16_t>& values)
{
    KtAudioSamples samples;
    samples.setRate(rate);
    samples.setChannels(channels);
    samples.setBytesPerSample(2);
    samples.setData(values.data(), int(values.size()) / channels);
    return samples;
}

// A mixer of its own playing into a buffer device.
class AudioMixerTest : public ::testing::Test {
protected:
    AudioMixerTest()
        : mixer_(KtAudioMixer::create())
        , device_(&output_)
    {
        // With true the mixer may configure the device itself, so the output takes the format of
        // the stream being opened.
        mixer_->setDevice(&device_, true);
    }
    // The port of `samples` on this mixer.
    void Attach(KtAudioSamples& samples)
    {
        samples.setMixer(mixer_.get());
        samples.setPortEnabled(true);
        KtStr error;
        // A failing ASSERT in a helper returns from the helper only; the calling test would carry
        // on with a closed port.
        ASSERT_TRUE(samples.openPort(&error));
        EXPECT_TRUE(error.isNull());
    }
    // A device format fixed by the test: the mixer leaves the device alone.
    void FixDevice(int rate, int channels, int bytesPerSample)
    {
        // The arguments run in the opposite order to this helper's own: sample width, channels,
        // then rate.
        device_.configure(nullptr, bytesPerSample, channels, float(rate));
        mixer_->setDevice(&device_, false);
    }

    std::unique_ptr<KtAudioMixer> mixer_;
    // Must stay declared before device_, which is constructed with a pointer to it and has to be
    // destroyed first.
    KtAudioSamples output_;
    KtBufferAudioDevice device_;
};

TEST_F(AudioMixerTest, SameFormatPlaysBitExact)
{
    std::vector<int16_t> values;
    // The ramp runs from -30000 to 1999 * 31 - 30000 = 31969, so each value is distinct and fits
    // 16 bits. As stereo it makes 1000 frames.
    for (int i = 0; i < 2000; ++i)
        values.push_back(int16_t(i * 31 - 30000));
    KtAudioSamples samples = Buffer16(44100, 2, values);
    Attach(samples);
    EXPECT_TRUE(device_.isOpen(KtAudioDevice::kPlayback));
    EXPECT_EQ(output_.getRate(), 44100);
    samples.playAll();
    samples.closePort();
    EXPECT_EQ(Values(output_), values);
    EXPECT_FALSE(device_.isOpen(KtAudioDevice::kPlayback));
}

TEST_F(AudioMixerTest, MonoFeedsEveryChannelAndHalfRateRepeatsSamples)
{
    FixDevice(44100, 2, 2);
    KtAudioSamples samples = Buffer16(22050, 1, {10, 20, 30});
    Attach(samples);
    samples.playAll();
    samples.closePort();
    // Doubling the rate writes each frame twice, and both channels get the mono value, so each
    // input appears four times. Interpolation would put a 15 between 10 and 20.
    EXPECT_EQ(Values(output_), (std::vector<int16_t> {10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30}));
}

TEST_F(AudioMixerTest, GainRampAndSilenceOutsideTheBuffer)
{
    FixDevice(8000, 1, 2);
    KtAudioSamples samples = Buffer16(8000, 1, {1000, 1000, 1000, 1000});
    Attach(samples);
    // The gain rises by (1 - 0) / 4 = 0.25 a frame starting at 0, so the end gain of 1 is not
    // reached within the call.
    samples.play(0, 4, 0, 1);
    // The second argument is a length, not an end: frames -2 to 5 give two silent frames, the four
    // samples and two more silent ones.
    samples.play(-2, 8, 1, 1);
    samples.closePort();
    EXPECT_EQ(Values(output_), (std::vector<int16_t> {0, 250, 500, 750, 0, 0, 1000, 1000, 1000, 1000, 0, 0}));
}

TEST_F(AudioMixerTest, GainsAboveOneClipInsteadOfWrapping)
{
    FixDevice(8000, 1, 2);
    KtAudioSamples samples = Buffer16(8000, 1, {30000, -30000});
    Attach(samples);
    samples.play(0, 2, 2, 2);
    samples.closePort();
    // Doubling gives 60000 and -60000, which are held at the 16-bit limits.
    EXPECT_EQ(Values(output_), (std::vector<int16_t> {32767, -32768}));
}

TEST_F(AudioMixerTest, OtherRatesCoverTheWholeBuffer)
{
    FixDevice(44100, 1, 2);
    KtAudioSamples samples = Buffer16(48000, 1, std::vector<int16_t>(4800, 5));
    Attach(samples);
    samples.playAll();
    samples.closePort();
    // Multiplying first matters in integer arithmetic: 4800 * 44100 / 48000 is 4410, while 4800 /
    // 48000 would already be 0.
    EXPECT_EQ(output_.getFrameCount(), 4800 * 44100 / 48000);
    EXPECT_EQ(Values(output_), std::vector<int16_t>(4410, 5));
}

TEST_F(AudioMixerTest, PortNeedsToBeEnabledAndHoldSamples)
{
    KtAudioSamples samples;
    samples.setMixer(mixer_.get());
    KtStr error;
    // The enabled flag is tested before the contents: this buffer lacks both, and the error names
    // the flag.
    EXPECT_FALSE(samples.openPort(&error));
    EXPECT_EQ(error, "Audio port not enabled.");
    samples.setPortEnabled(true);
    EXPECT_FALSE(samples.openPort(&error));
    EXPECT_EQ(error, "No audio samples.");
    // A closed port plays nothing.
    samples.play(0, 10, 1, 1);
    samples.updatePort(nullptr);
    EXPECT_FALSE(samples.isPortOpen());
    samples.setRate(8000);
    samples.setChannels(1);
    samples.setBytesPerSample(2);
    // Setting a frame count is enough to count as holding samples; the new frames are zeros.
    samples.setFrameCount(4);
    samples.updatePort(nullptr);
    EXPECT_TRUE(samples.isPortOpen());
    samples.setPortEnabled(false);
    // updatePort brings the port in line with the flag and contents: it opened above once both
    // were there, and closes here after disabling.
    samples.updatePort(nullptr);
    EXPECT_FALSE(samples.isPortOpen());
}

TEST_F(AudioMixerTest, OpenStreamsWaitForEachOther)
{
    int a = mixer_->openStream(2, 1, nullptr, 8000);
    int b = mixer_->openStream(2, 1, nullptr, 8000);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    std::vector<int16_t> hundred(100, 3), forty(40, 4);
    mixer_->queue(a, hundred.data(), 100);
    // Stream b is open with nothing queued, so none of a's frames can be mixed yet.
    EXPECT_EQ(output_.getFrameCount(), 0);
    mixer_->queue(b, forty.data(), 40);
    // Only the length both streams have, 40 frames, is mixed as 3 + 4 = 7. The other 60 frames of
    // a stay queued.
    EXPECT_EQ(Values(output_), std::vector<int16_t>(40, 7));
    // Once b is closed nothing holds a back.
    mixer_->closeStream(b);
    std::vector<int16_t> values = Values(output_);
    EXPECT_EQ(std::vector<int16_t>(values.begin() + 40, values.end()), std::vector<int16_t>(60, 3));
    EXPECT_TRUE(device_.isOpen(KtAudioDevice::kPlayback));
    mixer_->closeStream(a);
    EXPECT_FALSE(device_.isOpen(KtAudioDevice::kPlayback));
    // Closed and empty slots are used again.
    EXPECT_EQ(mixer_->openStream(2, 1, nullptr, 8000), 0);
}

TEST_F(AudioMixerTest, ClosingTheLastStreamDrainsWhatIsQueued)
{
    int a = mixer_->openStream(2, 1, nullptr, 8000);
    int b = mixer_->openStream(2, 1, nullptr, 8000);
    int c = mixer_->openStream(2, 1, nullptr, 8000);
    std::vector<int16_t> five(5, 1), two(2, 2);
    mixer_->queue(a, five.data(), 5);
    mixer_->queue(b, two.data(), 2);
    // Closing a stream does not discard its frames; they remain queued while another open stream
    // holds up the mix.
    mixer_->closeStream(a);
    mixer_->closeStream(b);
    EXPECT_EQ(output_.getFrameCount(), 0); // c is open with nothing queued
    mixer_->closeStream(c);
    // Two frames overlap as 1 + 2 = 3. After that b has run out and, being closed, adds nothing,
    // so a's last three frames pass alone.
    EXPECT_EQ(Values(output_), (std::vector<int16_t> {3, 3, 1, 1, 1}));
    EXPECT_FALSE(device_.isOpen(KtAudioDevice::kPlayback));
}

TEST_F(AudioMixerTest, SumsClampToSixteenBits)
{
    int a = mixer_->openStream(2, 1, nullptr, 8000);
    int b = mixer_->openStream(2, 1, nullptr, 8000);
    std::vector<int16_t> loud {30000, -30000};
    mixer_->queue(a, loud.data(), 2);
    mixer_->queue(b, loud.data(), 2);
    EXPECT_EQ(Values(output_), (std::vector<int16_t> {32767, -32768}));
    // The silence waits because b is open and empty. It comes out when b closes, giving 2 + 3 = 5
    // frames.
    mixer_->queueSilence(a, 3);
    mixer_->closeStream(a);
    mixer_->closeStream(b);
    EXPECT_EQ(output_.getFrameCount(), 5);
}

// Takes the bytes a mixer writes, as hardware would get them.
class RecordingDevice : public KtAudioDevice {
public:
    // Accepts whatever format the mixer asks for; the getters below report it back.
    bool configure(KtStr*, int bytesPerSample, int channels, float rate) override
    {
        bytes = bytesPerSample;
        this->channels = channels;
        this->rate = rate;
        return true;
    }
    bool isOpen(int) override { return playing; }
    bool open(KtStr*, int) override { return playing = true; }
    void close(int) override { playing = false; }
    void write(const void* frames, int count) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(frames);
        // `count` is in frames, hence the factor of channels and bytes. The bytes are copied, so
        // the caller's buffer need not outlive the call.
        written.insert(written.end(), p, p + count * channels * bytes);
    }
    int getBytesPerSample() override { return bytes; }
    int getChannels() override { return channels; }
    float getRate() override { return rate; }
    int read(void*, int, bool) override { return 0; }

    int bytes = 0, channels = 0;
    float rate = 0;
    bool playing = false;
    std::vector<uint8_t> written;
};

TEST_F(AudioMixerTest, ByteDevicesGetUnsignedSamples)
{
    RecordingDevice device;
    mixer_->setDevice(&device, true);
    int a = mixer_->openStream(1, 1, nullptr, 8000);
    const int8_t values[] = {0, -128, 127, 1};
    mixer_->queue(a, values, 4);
    mixer_->closeStream(a);
    // 8-bit streams are signed, while the device expects 128 as its midpoint. Adding 128 maps -128
    // to 0, 0 to 128 and 127 to 255.
    EXPECT_EQ(device.written, (std::vector<uint8_t> {128, 0, 255, 129}));
    EXPECT_FALSE(device.playing);
}

TEST_F(AudioMixerTest, StateListsEveryStream)
{
    int a = mixer_->openStream(2, 2, nullptr, 8000);
    // A closed stream keeps its slot and its format, so it is still counted and listed below, with
    // an empty buffer.
    mixer_->closeStream(a);
    std::ostringstream out;
    KtAudioSamples samples;
    samples.setMixer(mixer_.get());
    samples.printStreamState(out);
    EXPECT_EQ(out.str(),
        "mixer stream states:\n"
        "  mixer streams open flag: 0\n"
        "  num streams: 1\n"
        "  stream 0 {\n"
        "    is open: false\n"
        "    bytes per samp: 2\n"
        "    channels: 2\n"
        "    buf: 0\n"
        "    bufsize: 0\n"
        "  }\n");
    samples.setMixer(nullptr);
    // Empties the text of the first report, which the second would otherwise be appended to.
    out.str("");
    samples.printStreamState(out);
    EXPECT_EQ(out.str(), "audio samples stream state: mixer does not exist\n");
}

} // namespace
