#include "graphics/movie_writer.h"

#include <lqt/quicktime.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/audio_samples.h"
#include "graphics/image.h"
#include "toolkit/file_check.h"
#include "toolkit/mem_buffer.h"
#include "toolkit/message_list.h"
#include "toolkit/pending_file.h"
#include "toolkit/str.h"

struct KgMovieWriterPrivate {
    quicktime_t* movie = nullptr;
    std::string path;
    // The movie is written under a temporary name until it is complete.
    KtPendingFile file;
    int width = 0, height = 0;
    bool hasVideo = false;
    const int videoTrack = 0;
    int quality = 0;
    int audioChannels = 0;
    long audioRate = 0;
    int audioBytesPerSample = 0;
    long framesWritten = 0;
    float frameRate = 0;
    long audioFramesWritten = 0;

    void open(const char* path, int width, int height, float frameRate);
    bool write(const void* bytes, long length);
    void fillEmptyAudioTrack();
};

void KgMovieWriterPrivate::open(const char* name, int w, int h, float frameRate)
{
    path = name;
    if (!KtCheckFileWritable(name))
        return;
    if (file.create(path))
        movie = quicktime_open(file.writePath().c_str(), 0, 1);
    if (!movie) {
        file.discard();
        KtPushError(KtStr(("Couldn't create " + path + ".").c_str()));
        return;
    }
    char video[] = "jpeg";
    if (w <= 0 || h <= 0 || quicktime_set_video(movie, 1, w, h, frameRate, video) != 0) {
        KtPushError("Couldn't set video params.");
        return;
    }
    width = w;
    height = h;
    hasVideo = true;
    this->frameRate = frameRate;
    if (audioChannels > 0) {
        char raw[] = "raw ", sowt[] = "sowt";
        // The track's sound description holds its rate in 16.16 fixed point:
        // a faster rate would be stored wrong, the sound played too slowly.
        if (audioRate < 1 || audioRate > 65535
            || quicktime_set_audio(
                   movie, audioChannels, audioRate, audioBytesPerSample * 8, audioBytesPerSample == 1 ? raw : sowt)
                != 1) {
            KtPushWarning("Cannot set audio compressor WAVE (%d channels, %d bits, %d Hz).", audioChannels,
                audioBytesPerSample * 8, int(audioRate));
            audioChannels = 0;
        }
    }
}

// A movie whose audio track holds no sample cannot be played: a track that
// was never given samples gets silence as long as the video.
void KgMovieWriterPrivate::fillEmptyAudioTrack()
{
    if (!movie || !hasVideo || audioChannels <= 0 || audioFramesWritten > 0)
        return;
    long frames = frameRate > 0 ? long(double(framesWritten) * double(audioRate) / frameRate) : 0;
    frames = frames > 0 ? frames : 1;
    std::vector<uint8_t> silence(
        size_t(frames) * size_t(audioChannels) * size_t(audioBytesPerSample), audioBytesPerSample == 1 ? 128 : 0);
    quicktime_write_audio(movie, silence.data(), frames, 0);
    audioFramesWritten = frames;
}

bool KgMovieWriterPrivate::write(const void* bytes, long length)
{
    if (!movie || !hasVideo) {
        KtPushError("No movie is open to add a frame to.");
        return false;
    }
    if (!bytes || length <= 0
        || quicktime_write_frame(movie, static_cast<uint8_t*>(const_cast<void*>(bytes)), length, videoTrack) != 0) {
        KtPushError("Unable to write image.");
        return false;
    }
    ++framesWritten;
    return true;
}

KgMovieWriter::KgMovieWriter(const char* path, int width, int height, int quality, int audioChannels, float frameRate,
    long audioRate, int audioBytesPerSample)
    : d_(new KgMovieWriterPrivate)
{
    d_->quality = quality;
    d_->audioChannels = audioChannels;
    d_->audioRate = audioRate;
    d_->audioBytesPerSample = audioBytesPerSample;
    d_->open(path, width, height, frameRate);
}

KgMovieWriter::~KgMovieWriter()
{
    // Out of memory only its messages can fail; the file is closed and
    // completed or removed all the same.
    try {
        close();
    } catch (const std::bad_alloc&) {
    }
}

bool KgMovieWriter::isOpen() const { return d_->movie && d_->hasVideo; }

bool KgMovieWriter::addFrame(const uint32_t* pixels)
{
    if (!isOpen())
        return d_->write(nullptr, 0);
    void* blob = nullptr;
    long size = 0;
    KgEncodeJpeg(&blob, &size, pixels, d_->width, d_->height, d_->quality);
    bool ok = blob ? d_->write(blob, size) : false;
    if (!blob)
        KtPushError("Unable to write image.");
    KgFreeImageBlob(&blob);
    return ok;
}

bool KgMovieWriter::addEncodedFrame(const void* bytes, int length) { return d_->write(bytes, length); }

bool KgMovieWriter::addAudio(const KtAudioSamples& samples)
{
    if (!isOpen() || d_->audioChannels <= 0) {
        KtPushError("The movie has no audio track to add samples to.");
        return false;
    }
    if (samples.getChannels() != d_->audioChannels || samples.getBytesPerSample() != d_->audioBytesPerSample) {
        KtPushError("The audio samples do not have the format of the movie's audio track.");
        return false;
    }
    KtMemBuffer wave;
    {
        KgAudioFileWriter writer;
        if (!writer.createInMemory(wave, double(d_->audioRate), d_->audioBytesPerSample, d_->audioChannels))
            return false;
        std::vector<char> frames(samples.getByteSize());
        samples.copyFrames(frames.data(), samples.getFrameCount(), 0);
        int written = writer.writeFrames(frames.data(), samples.getFrameCount());
        if (!writer.close() || written != samples.getFrameCount())
            wave.end = wave.begin;
    }
    // The audio library writes PCM with a 44-byte header, the samples after it.
    const long header = 44;
    if (wave.end - wave.begin - header < long(samples.getByteSize())
        || std::memcmp(wave.begin + header - 8, "data", 4) != 0
        || quicktime_write_audio(d_->movie, reinterpret_cast<uint8_t*>(wave.begin + header), samples.getFrameCount(), 0)
            != 0) {
        KtPushError("Unable to write audio samples.");
        return false;
    }
    d_->audioFramesWritten += samples.getFrameCount();
    return true;
}

bool KgMovieWriter::close()
{
    if (!d_->movie)
        return true;
    d_->fillEmptyAudioTrack();
    int result = quicktime_close(d_->movie);
    d_->movie = nullptr;
    bool hadVideo = d_->hasVideo;
    d_->hasVideo = false;
    // A movie without a frame cannot be read: it is not left behind.
    if (d_->framesWritten == 0) {
        d_->file.discard();
        if (hadVideo)
            KtPushError(KtStr(("The movie " + d_->path + " has no frame.").c_str()));
        return false;
    }
    // The library does not report failed writes of the file (a full disk), so
    // the movie is read back: it must hold every frame that was added.
    bool complete = result == 0;
    if (complete) {
        quicktime_t* check = quicktime_open(d_->file.writePath().c_str(), 1, 0);
        complete = check && quicktime_video_tracks(check) == 1 && quicktime_video_length(check, 0) == d_->framesWritten;
        if (check)
            quicktime_close(check);
    }
    if (!complete || !d_->file.commit()) {
        d_->file.discard();
        KtPushError(KtStr(("Couldn't write the movie " + d_->path + ".").c_str()));
        return false;
    }
    return true;
}
