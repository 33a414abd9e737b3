#pragma once

// Where audio frames are played and recorded. Frames are interleaved;
// 1-byte samples are unsigned (silence 128), 2-byte samples signed
// little-endian, 4-byte samples signed 32-bit. Failures are reported through
// the error text, which callers may pass as null.

#include "toolkit/str.h"

class KtAudioDevice {
public:
    enum Direction { kCapture = 1, kPlayback = 2 };

    virtual ~KtAudioDevice();

    // Sets the format; open directions are reopened with it.
    virtual bool configure(KtStr* error, int bytesPerSample, int channels, float rate) = 0;
    virtual bool isOpen(int direction) = 0;
    virtual bool open(KtStr* error, int direction) = 0;
    virtual void close(int direction) = 0;
    virtual void write(const void* frames, int count) = 0;
    virtual int getBytesPerSample() = 0;
    virtual int getChannels() = 0;
    virtual float getRate() = 0;
    // Frames read; with `wait` only what is available once some is.
    virtual int read(void* buffer, int count, bool wait) = 0;

    void writeSilence(int frames);
};

// The process-wide device that V_AUDIO names ("oss", the default, or
// "alsa"); "oss" without /dev/dsp falls back to ALSA with a note on standard
// error. Any other value ends the process with status 1.
KtAudioDevice* KtChooseAudioDevice();

// Sets *error when the caller asked for the text.
void KtSetAudioError(KtStr* error, const KtStr& text);
