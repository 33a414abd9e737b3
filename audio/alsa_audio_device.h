#pragma once

// Playback and capture on the ALSA PCM "default". Playback that starts, or
// starts again after an underrun, with less than 100 ms of frames is
// preceded by silence up to 100 ms, so that it does not run dry at once.

#include <memory>

#include "audio/audio_device.h"

struct KtAlsaAudioDevicePrivate;

class KtAlsaAudioDevice : public KtAudioDevice {
public:
    KtAlsaAudioDevice();
    ~KtAlsaAudioDevice() override;
    KtAlsaAudioDevice(const KtAlsaAudioDevice&) = delete;
    KtAlsaAudioDevice& operator=(const KtAlsaAudioDevice&) = delete;

    bool configure(KtStr* error, int bytesPerSample, int channels, float rate) override;
    bool isOpen(int direction) override;
    bool open(KtStr* error, int direction) override;
    // Closing playback first plays a buffer of silence, pushing the last
    // frames out.
    void close(int direction) override;
    void write(const void* frames, int count) override;
    int getBytesPerSample() override;
    int getChannels() override;
    float getRate() override;
    int read(void* buffer, int count, bool wait) override;

private:
    std::unique_ptr<KtAlsaAudioDevicePrivate> d_;
};
