#pragma once

// A QuickTime movie of JPEG frames (codec "jpeg") at a constant frame rate,
// written under a temporary name in its folder until it is closed, with an
// uncompressed PCM audio track when audio channels are given: "raw "
// (unsigned 8-bit) for 1-byte samples, "sowt" (signed little-endian) else.

#include <cstdint>
#include <memory>

class KtAudioSamples;
struct KgMovieWriterPrivate;

class KgMovieWriter {
public:
    // Opens the movie; failures go onto gMessageList and leave a writer that
    // refuses frames (isOpen() false).
    KgMovieWriter(const char* path, int width, int height, int quality, int audioChannels, float frameRate,
        long audioRate, int audioBytesPerSample);
    // Closes the movie when it is still open.
    ~KgMovieWriter();
    KgMovieWriter(const KgMovieWriter&) = delete;
    KgMovieWriter& operator=(const KgMovieWriter&) = delete;

    // True while the movie and its video track exist.
    bool isOpen() const;
    // Encodes width x height pixel words (row 0 at the bottom) as one JPEG
    // frame and appends it; false, with an error pushed, when the frame is
    // missing from the movie.
    bool addFrame(const uint32_t* pixels);
    // Appends bytes that are already one encoded frame.
    bool addEncodedFrame(const void* bytes, int length);
    // Appends every frame of the samples to the audio track; they must have
    // the track's channels and bytes per sample.
    bool addAudio(const KtAudioSamples& samples);
    // Writes the movie's header and closes the file, then reads it back and
    // moves it from its temporary name to its own; false, with an error
    // pushed, when it does not hold every frame added or holds none (then no
    // file is left). Later calls do nothing and return true.
    bool close();

private:
    std::unique_ptr<KgMovieWriterPrivate> d_;
};
