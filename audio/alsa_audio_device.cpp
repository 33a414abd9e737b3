/*
 * Plays and records interleaved frames through ALSA, with one PCM handle per direction; a null
 * handle means closed. configure() stores the format that open() applies, so it closes and reopens
 * whatever was running. Playback goes from write() to writeAll(), which call each other again
 * after an underrun to restart with silence in front. read() throws away old input on its first
 * call after an open. close() resets the start flags for the next one.
 */
#include "audio/alsa_audio_device.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

struct KtAlsaAudioDevicePrivate {
    float rate = 44100;
    int bytesPerSample = 2;
    int channels = 2;
    // True before the first write and after an underrun; writeAll() clears it once all its frames
    // are accepted.
    bool prefillNeeded = true;
    bool captureNeedsStart = true;
    snd_pcm_t* capture = nullptr;
    snd_pcm_t* playback = nullptr;
    std::vector<unsigned char> prefill;
    int prefillFrames = 0;
    int prefillBytes = 0;

    // Returns a reference, so that open() and close() can set the stored handle itself. Any value
    // but kPlayback means capture.
    snd_pcm_t*& handle(int direction) { return direction == KtAudioDevice::kPlayback ? playback : capture; }
    size_t frameBytes() const { return size_t(channels) * size_t(bytesPerSample); }
    void write(const unsigned char* frames, int count);
    void writeAll(const unsigned char* frames, int count);
};

namespace {

// A failed step closes the PCM again, so that the direction counts as closed.
bool failed(KtStr* error, snd_pcm_t*& pcm, const char* what, int code)
{
    KtSetAudioError(error, KtStr(what) + ": " + snd_strerror(code));
    if (pcm)
        snd_pcm_close(pcm);
    pcm = nullptr;
    return false;
}

} // namespace

KtAlsaAudioDevice::KtAlsaAudioDevice()
    : d_(new KtAlsaAudioDevicePrivate)
{
}

KtAlsaAudioDevice::~KtAlsaAudioDevice()
{
    close(kPlayback);
    close(kCapture);
    snd_config_update_free_global();
}

bool KtAlsaAudioDevice::open(KtStr* error, int direction)
{
    bool playback = direction == kPlayback;
    snd_pcm_t*& pcm = d_->handle(direction);
    int code = snd_pcm_open(&pcm, "default", playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE, 0);
    if (code < 0) {
        // A failed open leaves no PCM to close, so the handle is nulled before failed() looks at
        // it.
        pcm = nullptr;
        return failed(error, pcm, "Can't open device", code);
    }
    snd_pcm_hw_params_t* params;
    // The parameters live on the stack, so the early returns below have nothing to free.
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_hw_params_any(pcm, params);
    snd_pcm_format_t format = d_->bytesPerSample == 1 ? SND_PCM_FORMAT_U8
        : d_->bytesPerSample == 2                     ? SND_PCM_FORMAT_S16_LE
        : d_->bytesPerSample == 4                     ? SND_PCM_FORMAT_S32_LE
                                                      : SND_PCM_FORMAT_UNKNOWN;
    if ((code = snd_pcm_hw_params_set_format(pcm, params, format)) < 0)
        return failed(error, pcm, "Unsupported audio sample size", code);
    if ((code = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return failed(error, pcm, "Can't set interleaved mode", code);
    // Rounded to the nearest whole rate: 44099.6 becomes 44100. The 0 passed next asks for exactly
    // that rate, so a device that can't give it fails here.
    unsigned rate = unsigned(std::floor(d_->rate + 0.5f));
    if ((code = snd_pcm_hw_params_set_rate(pcm, params, rate, 0)) < 0)
        return failed(error, pcm, "Unsupported rate", code);
    if ((code = snd_pcm_hw_params_set_channels(pcm, params, unsigned(d_->channels))) < 0)
        return failed(error, pcm, "Unsupported number of channels", code);
    // About 0.37 s at 44100 Hz. ALSA may settle on a nearby size, so close() asks for the real
    // one.
    snd_pcm_uframes_t bufferSize = 16384;
    if ((code = snd_pcm_hw_params_set_buffer_size_near(pcm, params, &bufferSize)) < 0)
        return failed(error, pcm, "Unsupported buffer size", code);
    if ((code = snd_pcm_hw_params(pcm, params)) < 0)
        return failed(error, pcm, "Unable to configure device", code);
    if (playback) {
        // At 44100 Hz in 16-bit stereo this gives 4410 frames, or 17640 bytes.
        d_->prefillFrames = int(rate) / 10;
        d_->prefillBytes = d_->prefillFrames * int(d_->frameBytes());
        d_->prefill.assign(size_t(d_->prefillBytes), 0);
    }
    return true;
}

bool KtAlsaAudioDevice::isOpen(int direction) { return d_->handle(direction) != nullptr; }

bool KtAlsaAudioDevice::configure(KtStr* error, int bytesPerSample, int channels, float rate)
{
    // The closes come before the new format is stored, because the silence that playback writes on
    // closing is sized by the old one. If capture can't be reopened, playback stays closed too.
    bool capture = isOpen(kCapture), playback = isOpen(kPlayback);
    close(kPlayback);
    close(kCapture);
    d_->bytesPerSample = bytesPerSample;
    d_->channels = channels;
    d_->rate = rate;
    if (capture && !open(error, kCapture))
        return false;
    if (playback)
        return open(error, kPlayback);
    return true;
}

void KtAlsaAudioDevicePrivate::writeAll(const unsigned char* frames, int count)
{
    // ALSA may take fewer frames than offered, so the loop advances by what was accepted.
    while (count > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(playback, frames, snd_pcm_uframes_t(count));
        if (n < 0) {
            // An underrun: the rest starts again behind 100 ms of silence.
            if (snd_pcm_recover(playback, int(n), 1) < 0)
                return;
            prefillNeeded = true;
            write(frames, count);
            return;
        }
        frames += size_t(n) * frameBytes();
        count -= int(n);
    }
    prefillNeeded = false;
}

void KtAlsaAudioDevicePrivate::write(const unsigned char* frames, int count)
{
    if (!playback || count < 1)
        return;
    // With 4410 prefill frames and 1000 frames of 16-bit stereo given, 3410 frames (13640 bytes)
    // of silence come before the 4000 bytes of sound. A first write of 4410 frames or more needs
    // no padding.
    if (prefillNeeded && count < prefillFrames) {
        size_t silence = size_t(prefillFrames - count) * frameBytes();
        std::memset(prefill.data(), bytesPerSample == 1 ? 128 : 0, silence);
        std::memcpy(prefill.data() + silence, frames, size_t(count) * frameBytes());
        writeAll(prefill.data(), prefillFrames);
    } else {
        writeAll(frames, count);
    }
}

void KtAlsaAudioDevice::write(const void* frames, int count)
{
    d_->write(static_cast<const unsigned char*>(frames), count);
}

int KtAlsaAudioDevice::read(void* buffer, int count, bool wait)
{
    snd_pcm_t* pcm = d_->capture;
    if (!pcm || count < 1)
        return 0;
    if (d_->captureNeedsStart) {
        // What was recorded before the first read is old: it is dropped.
        snd_pcm_start(pcm);
        std::vector<unsigned char> scratch(1024);
        snd_pcm_uframes_t chunk = std::max<snd_pcm_uframes_t>(1, 1024 / d_->frameBytes());
        snd_pcm_sframes_t available = snd_pcm_avail(pcm);
        // Frames that arrive after the count was taken stay for the caller. An error gives a
        // negative count, which skips the loop.
        while (available > 0) {
            snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(chunk, snd_pcm_uframes_t(available));
            if (snd_pcm_readi(pcm, scratch.data(), n) < 0)
                break;
            available -= snd_pcm_sframes_t(n);
        }
        d_->captureNeedsStart = false;
    }
    // Waiting shortens the request: if 300 frames are there and 1000 are wanted, 300 are read.
    // Without it the loop below blocks until all 1000 have come.
    if (wait) {
        snd_pcm_sframes_t available;
        while ((available = snd_pcm_avail(pcm)) < 1) {
            if (available < 0)
                snd_pcm_recover(pcm, int(available), 1);
            else
                snd_pcm_wait(pcm, -1);
        }
        count = std::min(count, int(std::min<snd_pcm_sframes_t>(available, count)));
    }
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int done = 0;
    while (done < count) {
        snd_pcm_sframes_t n
            = snd_pcm_readi(pcm, out + size_t(done) * d_->frameBytes(), snd_pcm_uframes_t(count - done));
        if (n < 0) {
            // After a recovered overrun the read goes on at the same place in the buffer;
            // otherwise the frames read so far are returned.
            if (snd_pcm_recover(pcm, int(n), 1) < 0)
                break;
            continue;
        }
        done += int(n);
    }
    return done;
}

void KtAlsaAudioDevice::close(int direction)
{
    snd_pcm_t*& pcm = d_->handle(direction);
    if (!pcm)
        return;
    // snd_pcm_close() drops what is still queued. Writing a full buffer of silence first blocks
    // until the real frames have made room for it. The flag is set afterwards, because that write
    // clears it.
    if (direction == kPlayback) {
        snd_pcm_uframes_t bufferSize = 0, periodSize = 0;
        if (snd_pcm_get_params(pcm, &bufferSize, &periodSize) == 0)
            writeSilence(int(bufferSize));
        d_->prefillNeeded = true;
    } else {
        d_->captureNeedsStart = true;
    }
    snd_pcm_close(pcm);
    pcm = nullptr;
}

int KtAlsaAudioDevice::getBytesPerSample() { return d_->bytesPerSample; }
int KtAlsaAudioDevice::getChannels() { return d_->channels; }
float KtAlsaAudioDevice::getRate() { return d_->rate; }
