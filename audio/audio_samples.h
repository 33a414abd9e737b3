#pragma once

// Audio in memory: interleaved signed PCM frames (1-byte samples
// signed too) with their format and the Broadcast-Wave record of the file
// they came from, the conversions between samples and video frames
// (numbered from 1, 60 per second by default), and the port through which
// the samples play on a mixer stream.

#include <cstddef>
#include <iosfwd>

#include "audio/audio_file.h"
#include "toolkit/str.h"

class KtAudioMixer;

struct KtAudioSamplesPrivate;

class KtAudioSamples {
public:
    // Uses the process-wide mixer, which makes it and chooses the device on
    // first use (ending the process on an invalid V_AUDIO).
    KtAudioSamples();
    // Copies get no stream of their own and play on the process-wide mixer.
    KtAudioSamples(const KtAudioSamples& other);
    KtAudioSamples& operator=(const KtAudioSamples& other);
    ~KtAudioSamples();

    // The setters change the field only; the data is not converted.
    int getRate() const;
    void setRate(int rate);
    int getChannels() const;
    void setChannels(int channels);
    int getBytesPerSample() const;
    void setBytesPerSample(int bytesPerSample);
    int getFrameCount() const;
    float getVideoFrameRate() const;
    void setVideoFrameRate(float rate);
    bool isPortEnabled() const;
    void setPortEnabled(bool enabled);
    bool hasBroadcastExtension() const;
    KgBroadcastAudioExtension getBroadcastExtension() const;
    void setBroadcastExtension(const KgBroadcastAudioExtension& bext);
    KtAudioMixer* getMixer() const;
    void setMixer(KtAudioMixer* mixer);
    int getStreamId() const;
    void setStreamId(int id);
    void clearStreamId();
    bool isPortOpen() const;
    size_t getByteSize() const;
    int getBytesPerSecond() const;

    // Sample value in -1..1.
    float getSample(int frame, int channel) const;
    // Frames outside the buffer come out as zeros.
    void copyFrames(void* destination, int count, int first) const;
    // Grows the buffer to at + count frames when needed (zeros in any gap).
    void putFrames(const void* source, int count, int at);
    void setData(const void* source, int count);
    // New frames are zeros.
    void setFrameCount(int count);
    // Keeps frames first..last; the time reference moves to the first kept.
    void trim(int first, int last);
    void trimToVideoFrames(int first, int last);
    // The samples of one video frame become the target's data, in this
    // buffer's format.
    void extractVideoFrame(KtAudioSamples& target, int videoFrame) const;

    int sampleOfVideoFrame(int videoFrame) const;
    float sampleOfVideoFrameExact(int videoFrame) const;
    int getVideoFrameCount() const;
    // Timecodes from the time reference (0 without a "bext" record); rateCode
    // is a KtFrameRate.
    bool timecodeAtVideoFrame(int& packed, int videoFrame, int rateCode, float framesPerSecond) const;
    bool timecodeAtSeconds(int& packed, int rateCode, float seconds, float framesPerSecond) const;

    // Messages go onto gMessageList.
    bool writeFile(const char* path) const;
    // Takes every frame of an open reader and closes it.
    bool readFrom(KgAudioFileReader& reader);
    bool readFile(const char* path);
    bool readMemory(const char* begin, const char* end);

    // The port: the buffer's stream on its mixer. Positions and counts of
    // play are in device frames from the buffer's first frame; the play
    // operations do nothing while the port is closed.
    bool openPort(KtStr* error = nullptr);
    void updatePort(KtStr* error = nullptr);
    void closePort();
    void play(int start, int count, float gainAtStart, float gainAtEnd);
    void playSeconds(float start, float duration, float gainAtStart, float gainAtEnd);
    void playVideoFrames(int first, int count);
    void playFrames(int first, int count);
    void playAll();
    void printStreamState(std::ostream& out) const;

private:
    static constexpr int kValidTag = 403487;
    int validTag_ = kValidTag;
    KtAudioSamplesPrivate* d_;
};
