#pragma once

// A device that records into and plays from a sample buffer instead of
// hardware: what is written is appended to the buffer, reads take its
// frames in order.

#include "audio/audio_device.h"

class KtAudioSamples;

class KtBufferAudioDevice : public KtAudioDevice {
public:
    // The buffer stays the caller's.
    explicit KtBufferAudioDevice(KtAudioSamples* samples);

    // Sets the buffer's format.
    bool configure(KtStr* error, int bytesPerSample, int channels, float rate) override;
    bool isOpen(int direction) override;
    bool open(KtStr* error, int direction) override;
    void close(int direction) override;
    // 1-byte frames come unsigned and are stored signed.
    void write(const void* frames, int count) override;
    int getBytesPerSample() override;
    int getChannels() override;
    float getRate() override;
    // 1-byte samples are given as the buffer holds them (signed).
    int read(void* buffer, int count, bool wait) override;

private:
    KtAudioSamples* samples_;
    bool captureOpen_ = false;
    bool playbackOpen_ = false;
    int readPosition_ = 0;
    int writePosition_ = 0;
};
