/*
 * Holds audio frames in one byte vector beside the format that gives those bytes a meaning, and
 * plays them through a stream of a mixer. Sizes and offsets in the held data are computed from the
 * channel count and sample size, so the format has to be set before frames are put in. Editing,
 * video-frame and file operations then change the vector and the frame count together. Playback
 * needs a port: opening it obtains a stream id, the play variants turn their positions into device
 * frames for play(), which converts and queues them, and closing it gives the id back. An id of -1
 * stands for a closed port.
 */
#include "audio/audio_samples.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "audio/audio_device.h"
#include "audio/audio_mixer.h"
#include "audio/audio_sample_value.h"
#include "toolkit/array.h"

struct KtAudioSamplesPrivate {
    static constexpr int kValidTag = 625343;
    int validTag = kValidTag;
    bool hasBroadcastExtension = false;
    KgBroadcastAudioExtension bext {};
    int channels = 0;
    int frameCount = 0;
    int bytesPerSample = 0;
    int rate = 0;
    float videoFrameRate = 60.0f;
    bool portEnabled = false;
    // Channel c of frame f starts at bytesOf(f) + c * bytesPerSample; in 16-bit stereo, channel 1
    // of frame 3 is at byte 3 * 4 + 2 = 14.
    std::vector<char> data;
    KtAudioMixer* mixer = KtAudioMixer::instance();
    int streamId = -1;

    // Negative fields count as 0, since a direct cast to size_t would turn them into huge sizes.
    size_t frameBytes() const { return size_t(std::max(channels, 0)) * size_t(std::max(bytesPerSample, 0)); }
    // The bytes of `frames` frames; an impossible size aborts as any
    // allocation failure does.
    size_t bytesOf(long long frames) const
    {
        // The overflow check comes before any use of the product: a wrapped size would be small
        // and let later copies run past the allocation.
        size_t bytes;
        if (frames < 0 || __builtin_mul_overflow(size_t(frames), frameBytes(), &bytes))
            KtArrayAllocationFailure(frames, frameBytes());
        return bytes;
    }
    // Leaves out mixer and streamId. A copied id would make two buffers share one stream, and
    // closing either would end the other's playback.
    void copyFrom(const KtAudioSamplesPrivate& other)
    {
        hasBroadcastExtension = other.hasBroadcastExtension;
        bext = other.bext;
        channels = other.channels;
        frameCount = other.frameCount;
        bytesPerSample = other.bytesPerSample;
        rate = other.rate;
        videoFrameRate = other.videoFrameRate;
        portEnabled = other.portEnabled;
        data = other.data;
    }
};

KtAudioSamples::KtAudioSamples()
    : d_(new KtAudioSamplesPrivate)
{
}

KtAudioSamples::KtAudioSamples(const KtAudioSamples& other)
    : d_(new KtAudioSamplesPrivate)
{
    // The new private part already has the process-wide mixer and no stream, and copyFrom touches
    // neither.
    d_->copyFrom(*other.d_);
}

KtAudioSamples& KtAudioSamples::operator=(const KtAudioSamples& other)
{
    if (this == &other)
        return *this;
    // The old stream would otherwise stay open on the mixer for good.
    if (isPortOpen())
        closePort();
    // portEnabled is copied although the stream is not, so a later updatePort opens a stream for
    // this buffer if the other one was enabled.
    d_->copyFrom(*other.d_);
    d_->mixer = KtAudioMixer::instance();
    d_->streamId = -1;
    return *this;
}

KtAudioSamples::~KtAudioSamples()
{
    // The mixer would otherwise keep a stream that no buffer can close any more.
    if (isPortOpen())
        closePort();
    d_->validTag = 0;
    delete d_;
    validTag_ = 0;
}

int KtAudioSamples::getRate() const { return d_->rate; }
void KtAudioSamples::setRate(int rate) { d_->rate = rate; }
int KtAudioSamples::getChannels() const { return d_->channels; }
void KtAudioSamples::setChannels(int channels) { d_->channels = channels; }
int KtAudioSamples::getBytesPerSample() const { return d_->bytesPerSample; }
void KtAudioSamples::setBytesPerSample(int bytesPerSample) { d_->bytesPerSample = bytesPerSample; }
int KtAudioSamples::getFrameCount() const { return d_->frameCount; }
float KtAudioSamples::getVideoFrameRate() const { return d_->videoFrameRate; }
void KtAudioSamples::setVideoFrameRate(float rate) { d_->videoFrameRate = rate; }
bool KtAudioSamples::isPortEnabled() const { return d_->portEnabled; }
void KtAudioSamples::setPortEnabled(bool enabled) { d_->portEnabled = enabled; }
bool KtAudioSamples::hasBroadcastExtension() const { return d_->hasBroadcastExtension; }
KgBroadcastAudioExtension KtAudioSamples::getBroadcastExtension() const { return d_->bext; }

void KtAudioSamples::setBroadcastExtension(const KgBroadcastAudioExtension& bext)
{
    d_->bext = bext;
    d_->hasBroadcastExtension = true;
}

KtAudioMixer* KtAudioSamples::getMixer() const { return d_->mixer; }
void KtAudioSamples::setMixer(KtAudioMixer* mixer) { d_->mixer = mixer; }
int KtAudioSamples::getStreamId() const { return d_->streamId; }
void KtAudioSamples::setStreamId(int id) { d_->streamId = id; }
void KtAudioSamples::clearStreamId() { d_->streamId = -1; }
bool KtAudioSamples::isPortOpen() const { return d_->streamId != -1; }
// Computed from the fields and not from the vector's size, so it follows the format setters at
// once.
size_t KtAudioSamples::getByteSize() const { return d_->bytesOf(d_->frameCount); }
int KtAudioSamples::getBytesPerSecond() const { return d_->channels * d_->bytesPerSample * d_->rate; }

float KtAudioSamples::getSample(int frame, int channel) const
{
    if (frame < 0 || frame >= d_->frameCount || channel < 0 || channel >= d_->channels)
        return 0;
    const char* at = d_->data.data() + d_->bytesOf(frame) + size_t(channel) * size_t(d_->bytesPerSample);
    // Dividing by 32768 maps -32768 to exactly -1, while the largest value, 32767, stays just
    // below 1.
    return float(KtReadSample16(at, d_->bytesPerSample)) / 32768.0f;
}

void KtAudioSamples::copyFrames(void* destination, int count, int first) const
{
    if (count <= 0)
        return;
    char* out = static_cast<char*>(destination);
    // The whole destination is cleared first, then the part that overlaps the buffer is copied
    // over it. With 10 frames held, first = -2 and count = 5 give from = 0 and to = 3: two zero
    // frames, then frames 0 to 2. The sums are long long because first + count may exceed an int.
    std::memset(out, 0, d_->bytesOf(count));
    long long from = std::max<long long>(first, 0);
    long long to = std::min<long long>((long long)first + count, d_->frameCount);
    if (from < to)
        std::memcpy(out + d_->bytesOf(from - first), d_->data.data() + d_->bytesOf(from), d_->bytesOf(to - from));
}

void KtAudioSamples::putFrames(const void* source, int count, int at)
{
    if (count <= 0 || at < 0)
        return;
    // The end is computed in long long and checked before it is narrowed to the int frame count.
    // With 8 frames held, 5 frames put at 10 grow the buffer to 15 and leave frames 8 and 9 zero.
    long long end = (long long)at + count;
    if (end > INT_MAX)
        KtArrayAllocationFailure(end, d_->frameBytes());
    if (end > d_->frameCount)
        setFrameCount(int(end));
    std::memcpy(d_->data.data() + d_->bytesOf(at), source, d_->bytesOf(count));
}

void KtAudioSamples::setData(const void* source, int count)
{
    count = std::max(count, 0);
    const char* bytes = static_cast<const char*>(source);
    // The byte count comes from this buffer's current format, so the source must already be in it.
    d_->data.assign(bytes, bytes + d_->bytesOf(count));
    d_->frameCount = count;
}

void KtAudioSamples::setFrameCount(int count)
{
    count = std::max(count, 0);
    if (count == d_->frameCount)
        return;
    // Zero bytes are silence because the samples are signed.
    d_->data.resize(d_->bytesOf(count), 0);
    d_->frameCount = count;
}

void KtAudioSamples::trim(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, d_->frameCount - 1);
    // An empty or reversed range keeps nothing. The erase is then skipped, as first may lie beyond
    // the end of the data, and the resize empties the vector.
    int kept = std::max(last - first + 1, 0);
    if (kept)
        d_->data.erase(d_->data.begin(), d_->data.begin() + long(d_->bytesOf(first)));
    // After the erase the kept frames are at the front, so the resize cuts off the tail. Of 10
    // frames, trim(2, 20) clamps last to 9, keeps 8 and advances the time reference by 2.
    d_->data.resize(d_->bytesOf(kept));
    d_->frameCount = kept;
    if (d_->hasBroadcastExtension)
        d_->bext.advanceTimeReference(first);
}

void KtAudioSamples::trimToVideoFrames(int first, int last)
{
    // The last sample is the one before the next video frame starts. At 48000 samples and 60
    // frames per second, video frames 2 to 3 are samples 800 to 2399.
    trim(sampleOfVideoFrame(first), std::min(d_->frameCount, sampleOfVideoFrame(last + 1)) - 1);
}

void KtAudioSamples::extractVideoFrame(KtAudioSamples& target, int videoFrame) const
{
    // Both ends are clamped, the second to no less than the first, so a video frame outside the
    // buffer gives an empty target.
    int from = std::clamp(sampleOfVideoFrame(videoFrame), 0, d_->frameCount);
    int to = std::clamp(sampleOfVideoFrame(videoFrame + 1), from, d_->frameCount);
    // The target takes the format before setData, which sizes its copy by the target's own fields.
    target.d_->channels = d_->channels;
    target.d_->videoFrameRate = d_->videoFrameRate;
    target.d_->rate = d_->rate;
    target.d_->bytesPerSample = d_->bytesPerSample;
    target.setData(d_->data.data() + d_->bytesOf(from), to - from);
}

float KtAudioSamples::sampleOfVideoFrameExact(int videoFrame) const
{
    // Video frame 1 starts at sample 0. The result can be fractional: at 44100 and 24 per second,
    // frame 2 starts at 1837.5, which sampleOfVideoFrame cuts to 1837.
    return float(d_->rate) / d_->videoFrameRate * float(videoFrame - 1);
}

int KtAudioSamples::sampleOfVideoFrame(int videoFrame) const { return int(sampleOfVideoFrameExact(videoFrame)); }

int KtAudioSamples::getVideoFrameCount() const
{
    // Rounded up so that a partly filled last video frame counts: at 48000 and 60 per second, 800
    // samples make one frame and 801 make two.
    return int(std::ceil(float(d_->frameCount) * d_->videoFrameRate / float(d_->rate)));
}

bool KtAudioSamples::timecodeAtVideoFrame(int& packed, int videoFrame, int rateCode, float framesPerSecond) const
{
    int sample = sampleOfVideoFrame(videoFrame);
    float seconds = float(sample) / float(d_->rate);
    // Refuses video frames that start at or after the end of the data, and those before frame 1,
    // whose time is negative; packed is then left as it was.
    if (sample >= d_->frameCount || seconds < 0)
        return false;
    return d_->bext.timecodeAt(packed, d_->rate, rateCode, seconds, framesPerSecond);
}

bool KtAudioSamples::timecodeAtSeconds(int& packed, int rateCode, float seconds, float framesPerSecond) const
{
    // Unlike timecodeAtVideoFrame, this sets no upper limit, so times past the end of the data are
    // passed on too.
    if (seconds < 0)
        return false;
    return d_->bext.timecodeAt(packed, d_->rate, rateCode, seconds, framesPerSecond);
}

bool KtAudioSamples::writeFile(const char* path) const
{
    KgAudioFileWriter writer;
    if (!writer.create(path, d_->rate, d_->bytesPerSample, d_->channels))
        return false;
    bool complete = writer.writeFrames(d_->data.data(), d_->frameCount) == d_->frameCount;
    if (!complete)
        KtPushError("Unable to write audio sample file.");
    // close() stands first so that it also runs after a short write; the other order would skip
    // it.
    return writer.close() && complete;
}

bool KtAudioSamples::readFrom(KgAudioFileReader& reader)
{
    // The stream was opened for the old rate and format, which the new data need not share.
    if (isPortOpen())
        closePort();
    // The old frames go before anything is read, so after a failure the buffer is empty, with its
    // former rate and format but the reader's broadcast record.
    d_->data.clear();
    d_->frameCount = 0;
    d_->hasBroadcastExtension = reader.hasBroadcastExtension();
    d_->bext = reader.getBroadcastExtension();
    long long frames = reader.getFrameCount();
    size_t frameBytes = size_t(reader.getChannels()) * size_t(reader.getBytesPerSample());
    size_t total = 0;
    // The frame count must fit the int field and the byte size a size_t; otherwise the loop does
    // not run and the read fails.
    bool complete = frames >= 0 && frames <= INT_MAX && !__builtin_mul_overflow(size_t(frames), frameBytes, &total);
    // The data grows a megabyte at a time with what actually arrives, so a
    // header that claims more than the file holds costs no memory.
    std::vector<char> data;
    // Whole frames per megabyte, at least one: 262144 for 4-byte frames. The inner max avoids a
    // division by zero when the reader reports an empty format.
    const long long block = std::max<long long>(1, (1 << 20) / (long long)std::max<size_t>(frameBytes, 1));
    for (long long done = 0; complete && done < frames; done += block) {
        int n = int(std::min(block, frames - done));
        data.resize(size_t(done + n) * frameBytes);
        complete = reader.readFrames(data.data() + size_t(done) * frameBytes, n) == n;
    }
    reader.close();
    if (!complete) {
        KtPushError("Unable to read audio sample file.");
        return false;
    }
    // The format and the data are taken over together, once every frame has arrived.
    d_->rate = reader.getRate();
    d_->channels = reader.getChannels();
    d_->bytesPerSample = reader.getBytesPerSample();
    d_->data.swap(data);
    d_->frameCount = int(frames);
    return true;
}

bool KtAudioSamples::readFile(const char* path)
{
    KgAudioFileReader reader;
    // If readFrom fails it has already pushed its own message, and the one with the path follows.
    if (!reader.open(path, gMessageList) || !readFrom(reader)) {
        KtPushError(KtStr("Could not read ") + path + ".");
        return false;
    }
    return true;
}

bool KtAudioSamples::readMemory(const char* begin, const char* end)
{
    KgAudioFileReader reader;
    return reader.openMemory(begin, end) && readFrom(reader);
}

bool KtAudioSamples::openPort(KtStr* error)
{
    if (!d_->portEnabled) {
        KtSetAudioError(error, "Audio port not enabled.");
        return false;
    }
    if (d_->data.empty()) {
        KtSetAudioError(error, "No audio samples.");
        return false;
    }
    // Reopening gives up the old id first; overwriting it would leave that stream open on the
    // mixer.
    if (isPortOpen())
        closePort();
    d_->streamId = d_->mixer->openStream(d_->bytesPerSample, d_->channels, error, float(d_->rate));
    return d_->streamId != -1;
}

void KtAudioSamples::updatePort(KtStr* error)
{
    // setPortEnabled changes a flag only, and this call brings the stream in line with it. If
    // opening fails, the port stays closed and the next call tries again.
    if (d_->portEnabled && !isPortOpen())
        openPort(error);
    else if (!d_->portEnabled && isPortOpen())
        closePort();
}

void KtAudioSamples::closePort()
{
    if (isPortOpen() && d_->mixer)
        d_->mixer->closeStream(d_->streamId);
    d_->streamId = -1;
}

// Takes the nearest earlier source frame for each device frame, without interpolation, and queues
// one block in the device's format. Device channels beyond the buffer's repeat its last one, so
// mono reaches both sides of a stereo device; surplus source channels are not heard.
void KtAudioSamples::play(int start, int count, float gainAtStart, float gainAtEnd)
{
    KtAudioMixer* mixer = d_->mixer;
    if (!isPortOpen() || !mixer || count <= 0)
        return;
    const int deviceChannels = mixer->deviceChannels(), deviceBytes = mixer->deviceBytesPerSample();
    const long long deviceRate = (long long)mixer->deviceRate();
    const int channels = d_->channels, bytes = d_->bytesPerSample;
    const long long rate = d_->rate;
    if (deviceRate <= 0 || channels <= 0 || deviceChannels <= 0)
        return;
    const size_t outFrame = size_t(deviceChannels) * size_t(deviceBytes);
    std::vector<char> block(size_t(count) * outFrame);
    // The source position is split into a whole frame p0 and a remainder f0 in units of
    // 1/deviceRate. Flooring keeps the remainder non-negative even for a negative start.
    const double source = double(start) * double(rate) / double(deviceRate);
    const long long p0 = (long long)std::floor(source);
    const long long f0 = (long long)std::floor((source - double(p0)) * double(deviceRate));
    // With equal rates and sample sizes, no gain and the whole range inside the buffer, samples
    // are copied byte for byte. This keeps the low 16 bits of 4-byte samples, which the other path
    // drops, and needs no range check per frame.
    const bool exact = rate == deviceRate && gainAtStart == 1 && gainAtEnd == 1 && start >= 0 && deviceBytes == bytes
        && (long long)start + count <= d_->frameCount;
    for (int i = 0; i < deviceChannels; ++i) {
        const int channel = std::min(i, channels - 1);
        char* out = block.data() + size_t(i) * size_t(deviceBytes);
        if (exact) {
            const char* in = d_->data.data() + d_->bytesOf(start) + size_t(channel) * size_t(bytes);
            for (int j = 0; j < count; ++j, out += outFrame, in += d_->frameBytes())
                std::memcpy(out, in, size_t(bytes));
            continue;
        }
        long long p = p0, f = f0;
        for (int j = 0; j < count; ++j, out += outFrame) {
            int value = 0;
            // Positions before or after the data play as silence.
            if (p >= 0 && p < d_->frameCount)
                value = KtReadSample16(d_->data.data() + d_->bytesOf(p) + size_t(channel) * size_t(bytes), bytes);
            // The ramp stops one step short of gainAtEnd, so a following block can begin there: 4
            // frames from 0 to 1 get 0, 0.25, 0.5 and 0.75.
            float gain = gainAtStart + (float(j) / float(count)) * (gainAtEnd - gainAtStart);
            // Gains above 1 clip instead of wrapping round.
            int u = int(std::clamp(std::floor(float(value) * gain + 0.5f), -32768.0f, 32767.0f));
            KtWriteSample16(out, deviceBytes, u);
            // Stepping in integers keeps rounding errors from piling up over a long block. For
            // 22050 on a 44100 device and start = 3, p0 is 1 and f0 is 22050, so the source frames
            // are 1, 2, 2, 3, 3.
            f += rate;
            p += f / deviceRate;
            f %= deviceRate;
        }
    }
    mixer->queue(d_->streamId, block.data(), count);
}

void KtAudioSamples::playSeconds(float start, float duration, float gainAtStart, float gainAtEnd)
{
    if (start < 0 || !d_->mixer)
        return;
    float deviceRate = d_->mixer->deviceRate();
    int s = int(deviceRate * start);
    // The count is the difference of two truncated positions, not a truncated duration, so that
    // successive stretches meet without a gap.
    play(s, int((start + duration) * deviceRate) - s, gainAtStart, gainAtEnd);
}

void KtAudioSamples::playVideoFrames(int first, int count)
{
    if (!d_->mixer)
        return;
    float deviceRate = d_->mixer->deviceRate();
    // Both ends go through the same rounding, so neighbouring video frames join exactly: at 44100
    // and 24 per second they start at 0, 1837 and 3675 and last 1837 and 1838 device frames.
    auto deviceFrame = [&](int v) { return int(float(v - 1) * deviceRate / d_->videoFrameRate); };
    play(deviceFrame(first), deviceFrame(first + count) - deviceFrame(first), 1, 1);
}

void KtAudioSamples::playFrames(int first, int count)
{
    // Cut off at the end of the data while still in source frames; the conversion follows, so 100
    // frames at 22050 become 200 on a 44100 device.
    count = std::min(count, d_->frameCount - first);
    if (count <= 0 || !d_->mixer)
        return;
    float deviceRate = d_->mixer->deviceRate();
    int s = int(float(first) * deviceRate / float(d_->rate));
    int e = int(float(first + count) * deviceRate / float(d_->rate));
    play(s, e - s, 1, 1);
}

void KtAudioSamples::playAll() { playFrames(0, d_->frameCount); }

void KtAudioSamples::printStreamState(std::ostream& out) const
{
    if (d_->mixer)
        d_->mixer->printState(out);
    else
        out << "audio samples stream state: mixer does not exist\n";
}
