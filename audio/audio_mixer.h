#pragma once

// Several streams played at once through one device. Queued frames, always
// in the device's format, wait until every open stream has some; then they
// are summed, clamped to 16 bits and written. The device is configured for
// the widest format of the active streams and its playback is closed when
// no stream is active.

#include <iosfwd>
#include <memory>

#include "toolkit/str.h"

class KtAudioDevice;
struct KtAudioMixer_LocalData;

class KtAudioMixer {
public:
    // The process-wide mixer on the device that V_AUDIO chooses.
    static KtAudioMixer* instance();
    // A mixer of one's own, on the chosen device until setDevice.
    static std::unique_ptr<KtAudioMixer> create();
    ~KtAudioMixer();
    KtAudioMixer(const KtAudioMixer&) = delete;
    KtAudioMixer& operator=(const KtAudioMixer&) = delete;

    // While disabled the device is left alone.
    void setDevice(KtAudioDevice* device, bool enabled);
    KtAudioDevice* getDevice() const;
    int deviceChannels() const;
    int deviceBytesPerSample() const;
    float deviceRate() const;

    // The stream's index, or -1 with the device's message in *error.
    int openStream(int bytesPerSample, int channels, KtStr* error, float rate);
    // Frames queued before closing are still played.
    void closeStream(int index);
    // count frames in the device's format.
    void queue(int index, const void* frames, int count);
    void queueSilence(int index, int count);

    void mixAvailable();
    void drain();
    void mix(int count);
    bool reconfigure(KtStr* error);
    void printState(std::ostream& out) const;

private:
    KtAudioMixer();
    int framesHeld(int index) const;

    std::unique_ptr<KtAudioMixer_LocalData> d_;
};
