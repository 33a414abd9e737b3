/*
 * Lets a sample buffer stand in for audio hardware, with separate frame positions for writing and
 * reading. The format is kept in the buffer itself, so configuring the device changes the buffer's
 * fields and converts no frames already there. Writes and reads move their positions on, and
 * closing a direction sets its position back to the start.
 */
#include "audio/buffer_audio_device.h"

#include <algorithm>
#include <vector>

#include "audio/audio_samples.h"

KtBufferAudioDevice::KtBufferAudioDevice(KtAudioSamples* samples)
    : samples_(samples)
{
}

bool KtBufferAudioDevice::configure(KtStr*, int bytesPerSample, int channels, float rate)
{
    samples_->setRate(int(rate));
    samples_->setBytesPerSample(bytesPerSample);
    samples_->setChannels(channels);
    return true;
}

bool KtBufferAudioDevice::isOpen(int direction) { return direction == kPlayback ? playbackOpen_ : captureOpen_; }

bool KtBufferAudioDevice::open(KtStr*, int direction)
{
    (direction == kPlayback ? playbackOpen_ : captureOpen_) = true;
    return true;
}

void KtBufferAudioDevice::close(int direction)
{
    if (direction == kPlayback) {
        playbackOpen_ = false;
        // After reopening, writes replace the buffer's frames from the first one on; the frames
        // beyond them remain.
        writePosition_ = 0;
    } else {
        captureOpen_ = false;
        readPosition_ = 0;
    }
}

void KtBufferAudioDevice::write(const void* frames, int count)
{
    if (count <= 0)
        return;
    if (samples_->getBytesPerSample() == 1) {
        const unsigned char* bytes = static_cast<const unsigned char*>(frames);
        std::vector<signed char> copy(size_t(count) * size_t(samples_->getChannels()));
        // Moves the unsigned midpoint 128 to 0: 0 becomes -128 and 255 becomes 127.
        for (size_t i = 0; i < copy.size(); ++i)
            copy[i] = static_cast<signed char>(bytes[i] - 128);
        samples_->putFrames(copy.data(), count, writePosition_);
    } else {
        samples_->putFrames(frames, count, writePosition_);
    }
    writePosition_ += count;
}

int KtBufferAudioDevice::read(void* buffer, int count, bool)
{
    // Gives what is left, and 0 at the end or if the buffer has shrunk below the read position.
    int n = std::max(0, std::min(count, samples_->getFrameCount() - readPosition_));
    samples_->copyFrames(buffer, n, readPosition_);
    readPosition_ += n;
    return n;
}

int KtBufferAudioDevice::getBytesPerSample() { return samples_->getBytesPerSample(); }
int KtBufferAudioDevice::getChannels() { return samples_->getChannels(); }
float KtBufferAudioDevice::getRate() { return float(samples_->getRate()); }
