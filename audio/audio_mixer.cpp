/*
 * Adds several playback streams together into one signal and writes it to a single audio device.
 * Frames queued on a stream wait in its buffer until every open stream holds some; the count
 * common to them is then summed, clipped, written and dropped from the front of each buffer.
 * Opening or closing a stream asks the device for the largest format in use, and once nothing is
 * open or held the device is closed. Queued frames must already be in the device's layout, since
 * buffer sizes are worked out from its channels and sample width, not from the stream's own.
 */
#include "audio/audio_mixer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "audio/audio_device.h"
#include "audio/audio_sample_value.h"
#include "toolkit/array.h"

struct KtAudioMixer_LocalData {
    struct Stream {
        float rate;
        int bytesPerSample;
        int channels;
        int open;
        // Null whenever nothing is held, so the pointer also tells whether a closed slot still has
        // frames to play.
        unsigned char* buffer;
        int bufferSize;
    };

    // Borrowed: the destructor frees the stream buffers but not the device.
    KtAudioDevice* device = nullptr;
    KtDArray<Stream> streams;
    // Read by reconfigure() alone: when false the device is never configured, opened or closed
    // here, though mix() still writes to it.
    bool enabled = true;
    // Streams open or still holding frames, as reconfigure() last counted them.
    int activeCount = 0;

    ~KtAudioMixer_LocalData()
    {
        for (int i = 0; i < streams.count(); ++i)
            std::free(streams[i].buffer);
    }
    int frameBytes() const { return device->getChannels() * device->getBytesPerSample(); }
    // Appends `bytes` bytes to a stream and returns where they go.
    unsigned char* grow(Stream& stream, int bytes);
};

unsigned char* KtAudioMixer_LocalData::grow(Stream& stream, int bytes)
{
    // The buffer may move, so a pointer returned earlier is dead after the next call, and mix()
    // replaces the buffer too.
    stream.buffer = static_cast<unsigned char*>(KtArrayRealloc(stream.buffer, stream.bufferSize + bytes, 1));
    unsigned char* at = stream.buffer + stream.bufferSize;
    stream.bufferSize += bytes;
    return at;
}

KtAudioMixer::KtAudioMixer()
    : d_(new KtAudioMixer_LocalData)
{
}

KtAudioMixer::~KtAudioMixer() = default;

KtAudioMixer* KtAudioMixer::instance()
{
    static std::unique_ptr<KtAudioMixer> mixer = create();
    return mixer.get();
}

std::unique_ptr<KtAudioMixer> KtAudioMixer::create()
{
    std::unique_ptr<KtAudioMixer> mixer(new KtAudioMixer);
    mixer->d_->device = KtChooseAudioDevice();
    return mixer;
}

// Leaves the new device as it is; it is configured or opened at the next openStream() or
// closeStream().
void KtAudioMixer::setDevice(KtAudioDevice* device, bool enabled)
{
    d_->device = device;
    d_->enabled = enabled;
}

KtAudioDevice* KtAudioMixer::getDevice() const { return d_->device; }
int KtAudioMixer::deviceChannels() const { return d_->device->getChannels(); }
int KtAudioMixer::deviceBytesPerSample() const { return d_->device->getBytesPerSample(); }
float KtAudioMixer::deviceRate() const { return d_->device->getRate(); }

int KtAudioMixer::openStream(int bytesPerSample, int channels, KtStr* error, float rate)
{
    KtDArray<KtAudioMixer_LocalData::Stream>& streams = d_->streams;
    int index = 0;
    // A closed slot with frames left is passed over, as reusing it would lose them. Indexes stay
    // valid because slots are never removed.
    while (index < streams.count() && (streams[index].open || streams[index].buffer))
        ++index;
    if (index == streams.count())
        streams.append(KtAudioMixer_LocalData::Stream {});
    streams[index] = {rate, bytesPerSample, channels, 1, nullptr, 0};
    if (!reconfigure(error)) {
        streams[index].open = 0;
        return -1;
    }
    return index;
}

void KtAudioMixer::closeStream(int index)
{
    // Marked closed first, so this stream no longer holds back the others. If it was the last one
    // open, mixAvailable() drains all that is left, and this must come before reconfigure(), which
    // closes the device only when no buffer remains.
    d_->streams[index].open = 0;
    mixAvailable();
    KtStr error;
    if (!reconfigure(&error) && !error.isNull())
        std::cerr << error << "\n";
}

void KtAudioMixer::queue(int index, const void* frames, int count)
{
    if (count <= 0)
        return;
    int bytes = count * d_->frameBytes();
    std::memcpy(d_->grow(d_->streams[index], bytes), frames, size_t(bytes));
    mixAvailable();
}

// Nothing is mixed here: the silence waits for the next queue() or closeStream().
void KtAudioMixer::queueSilence(int index, int count)
{
    if (count <= 0)
        return;
    int bytes = count * d_->frameBytes();
    std::memset(d_->grow(d_->streams[index], bytes), 0, size_t(bytes));
}

int KtAudioMixer::framesHeld(int index) const
{
    return d_->streams[index].bufferSize / deviceChannels() / deviceBytesPerSample();
}

void KtAudioMixer::mixAvailable()
{
    bool anyOpen = false;
    int smallest = 0;
    for (int i = 0; i < d_->streams.count(); ++i) {
        if (!d_->streams[i].open)
            continue;
        // An open stream with no frames gives 0 and so stops mixing for all. With 300 and 500
        // frames held, 300 are mixed and 200 stay in the second.
        int held = d_->streams[i].buffer ? framesHeld(i) : 0;
        smallest = anyOpen ? std::min(smallest, held) : held;
        anyOpen = true;
    }
    if (!anyOpen)
        drain();
    else if (smallest > 0)
        mix(smallest);
}

// Goes by the longest buffer; shorter ones add nothing past their end, so no held frame is cut
// off.
void KtAudioMixer::drain()
{
    int largest = 0;
    for (int i = 0; i < d_->streams.count(); ++i)
        if (d_->streams[i].buffer)
            largest = std::max(largest, framesHeld(i));
    if (largest > 0)
        mix(largest);
}

void KtAudioMixer::mix(int count)
{
    int channels = deviceChannels(), bytesPerSample = deviceBytesPerSample();
    int frameBytes = channels * bytesPerSample;
    std::vector<unsigned char> block(size_t(count) * size_t(frameBytes));
    std::vector<int> sum(static_cast<size_t>(count));
    for (int c = 0; c < channels; ++c) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int s = 0; s < d_->streams.count(); ++s) {
            const KtAudioMixer_LocalData::Stream& stream = d_->streams[s];
            // Tests the buffer and not the open flag, so what a closed stream left is still heard.
            if (!stream.buffer)
                continue;
            int frames = std::min(count, stream.bufferSize / frameBytes);
            for (int k = 0; k < frames; ++k)
                sum[size_t(k)] += KtReadSample16(
                    stream.buffer + size_t(k) * frameBytes + size_t(c) * bytesPerSample, bytesPerSample);
        }
        for (int k = 0; k < count; ++k) {
            // Clipped once all streams are added: 30000 + 30000 - 30000 stays 30000, while
            // clipping at each step would give 2767.
            int value = std::clamp(sum[size_t(k)], -32768, 32767);
            unsigned char* at = block.data() + size_t(k) * frameBytes + size_t(c) * bytesPerSample;
            // Eight-bit output is unsigned around 128: -32768 gives -256, which wraps to 0, 0
            // gives 128, and 32767 gives 255.
            if (bytesPerSample == 1)
                *at = uint8_t(value / 256 - 128);
            else
                KtWriteSample16(at, bytesPerSample, value);
        }
    }
    d_->device->write(block.data(), count);
    for (int s = 0; s < d_->streams.count(); ++s) {
        KtAudioMixer_LocalData::Stream& stream = d_->streams[s];
        if (!stream.buffer)
            continue;
        int used = std::min(stream.bufferSize, count * frameBytes);
        int rest = stream.bufferSize - used;
        // Stays null when all was used, which marks the slot as empty.
        unsigned char* kept = nullptr;
        if (rest > 0) {
            kept = static_cast<unsigned char*>(KtArrayRealloc(nullptr, rest, 1));
            std::memcpy(kept, stream.buffer + used, size_t(rest));
        }
        std::free(stream.buffer);
        stream.buffer = kept;
        stream.bufferSize = rest;
    }
}

bool KtAudioMixer::reconfigure(KtStr* error)
{
    int count = 0, bytesPerSample = 0, channels = 0;
    float rate = 0;
    for (int i = 0; i < d_->streams.count(); ++i) {
        const KtAudioMixer_LocalData::Stream& stream = d_->streams[i];
        // Closed streams with frames left still count, which keeps the device open for them.
        if (!stream.open && !stream.buffer)
            continue;
        ++count;
        rate = std::max(rate, stream.rate);
        bytesPerSample = std::max(bytesPerSample, stream.bytesPerSample);
        channels = std::max(channels, stream.channels);
    }
    d_->activeCount = count;
    if (!d_->enabled)
        return true;
    KtAudioDevice* device = d_->device;
    if (count > 0) {
        if (!device->configure(error, bytesPerSample, channels, rate))
            return false;
        if (!device->isOpen(KtAudioDevice::kPlayback))
            return device->open(error, KtAudioDevice::kPlayback);
        return true;
    }
    if (device->isOpen(KtAudioDevice::kPlayback))
        device->close(KtAudioDevice::kPlayback);
    return true;
}

void KtAudioMixer::printState(std::ostream& out) const
{
    out << "mixer stream states:\n";
    out << "  mixer streams open flag: " << d_->activeCount << "\n";
    out << "  num streams: " << d_->streams.count() << "\n";
    for (int i = 0; i < d_->streams.count(); ++i) {
        const KtAudioMixer_LocalData::Stream& stream = d_->streams[i];
        out << "  stream " << i << " {\n";
        out << "    is open: " << (stream.open ? "true\n" : "false\n");
        out << "    bytes per samp: " << stream.bytesPerSample << "\n";
        out << "    channels: " << stream.channels << "\n";
        out << "    buf: " << static_cast<const void*>(stream.buffer) << "\n";
        out << "    bufsize: " << stream.bufferSize << "\n";
        out << "  }\n";
    }
}
