#pragma once

// Sample files through the audio-file library: read in any format it reads
// safely, by path or from memory; written as WAVE or AIFF files or as a
// WAVE image in memory. Readers deliver signed samples of 1, 2 or 4 bytes;
// writers take signed samples and store 1-byte ones unsigned.

#include <cstdint>
#include <memory>

#include "toolkit/message_list.h"

class KtMemBuffer;

// The Broadcast-Wave "bext" chunk (EBU version 1 layout). Text fields are
// kept as stored, without terminators.
struct KgBroadcastAudioExtension {
    char description[256];
    char originator[32];
    char originatorReference[32];
    char originationDate[10];
    char originationTime[8];
    // Samples since midnight of the first sample, as two 32-bit halves.
    uint32_t timeReferenceLow;
    uint32_t timeReferenceHigh;
    uint16_t version;
    unsigned char umid[64];
    unsigned char reserved[190];
    int codingHistoryLength;
    char codingHistory[2048];

    // Adds a signed sample count to the time reference.
    void advanceTimeReference(int samples);
    // The packed timecode offsetSeconds after the time reference, counted in
    // frames of framesPerSecond; false for a negative offset. rateCode is a
    // KtFrameRate: KtFrameRate29_97DF counts drop frames.
    bool timecodeAt(int& packed, double sampleRate, int rateCode, float offsetSeconds, float framesPerSecond) const;
};

struct KgAudioFileReaderPrivate;

class KgAudioFileReader {
public:
    KgAudioFileReader();
    ~KgAudioFileReader();
    KgAudioFileReader(const KgAudioFileReader&) = delete;
    KgAudioFileReader& operator=(const KgAudioFileReader&) = delete;

    // Opens a sample file, also looking for its "bext" chunk; the
    // messages go onto `messages`. Only regular files are read (whole).
    bool open(const char* path, KtMessageList& messages);
    // Opens a copy of the bytes [begin, end); messages go onto gMessageList.
    bool openMemory(const char* begin, const char* end);
    // Signed interleaved frames; returns the number read.
    int readFrames(void* buffer, int count);

    int getBytesPerSample() const;
    // What the file's header states; the frames may fall short of it.
    long long getFrameCount() const;
    int getChannels() const;
    int getRate() const;
    bool hasBroadcastExtension() const;
    KgBroadcastAudioExtension getBroadcastExtension() const;
    bool isOpen() const;
    void close();

private:
    bool readFormat();
    bool scanBroadcastWave(const char* path, KtMessageList& messages);

    std::unique_ptr<KgAudioFileReaderPrivate> d_;
};

struct KgAudioFileWriterPrivate;

class KgAudioFileWriter {
public:
    KgAudioFileWriter();
    ~KgAudioFileWriter();
    KgAudioFileWriter(const KgAudioFileWriter&) = delete;
    KgAudioFileWriter& operator=(const KgAudioFileWriter&) = delete;

    // The format comes from the extension: "wav" or "aiff" in any case.
    bool create(const char* path, double rate, int bytesPerSample, int channels);
    // A WAVE image that grows in `memory`, which the caller keeps and frees.
    bool createInMemory(KtMemBuffer& memory, double rate, int bytesPerSample, int channels);
    int writeFrames(const void* buffer, int count);
    void sync();
    bool close();
    bool isOpen() const;

private:
    bool finishCreate(void* handle);

    std::unique_ptr<KgAudioFileWriterPrivate> d_;
};
