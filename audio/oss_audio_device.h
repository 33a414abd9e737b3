#pragma once

// Playback and capture on an OSS device file, "/dev/dsp" by default.

#include <memory>

#include "audio/audio_device.h"

constexpr const char* kOSSDevicePath = "/dev/dsp";

// The playback fragments asked of the driver: about 1/60 s each, 2^exponent
// bytes, and enough of them for 0.2 s (at least 2).
struct KtOSSFragments {
    int exponent;
    int count;
    int request() const { return count << 16 | exponent; }
};
KtOSSFragments KtOSSFragmentLayout(int bytesPerSample, int channels, float rate);

struct KtOSSAudioDevicePrivate;

class KtOSSAudioDevice : public KtAudioDevice {
public:
    explicit KtOSSAudioDevice(const char* path = kOSSDevicePath);
    ~KtOSSAudioDevice() override;
    KtOSSAudioDevice(const KtOSSAudioDevice&) = delete;
    KtOSSAudioDevice& operator=(const KtOSSAudioDevice&) = delete;

    bool configure(KtStr* error, int bytesPerSample, int channels, float rate) override;
    bool isOpen(int direction) override;
    bool open(KtStr* error, int direction) override;
    // Closing playback first plays a fragment of silence, pushing out the
    // last partly filled one.
    void close(int direction) override;
    void write(const void* frames, int count) override;
    int getBytesPerSample() override;
    int getChannels() override;
    float getRate() override;
    int read(void* buffer, int count, bool wait) override;

    // Seconds of one playback fragment.
    float fragmentSeconds();

private:
    std::unique_ptr<KtOSSAudioDevicePrivate> d_;
};
