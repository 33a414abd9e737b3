/*
 * Plays and records through an OSS device file, with one descriptor for each direction and one
 * format shared by both. Opening a direction asks the driver for the stored format and takes over
 * the channel count and sample size it grants, since frame sizes are computed from them
 * afterwards. Configuring stores a new format and reopens whichever directions are open; with none
 * open, the driver first sees the format at the next open.
 */
#include "audio/oss_audio_device.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

struct KtOSSAudioDevicePrivate {
    std::string path;
    // -1 marks a closed direction, here and for capture.
    int playback = -1;
    int capture = -1;
    float rate = 44100;
    int bytesPerSample = 2;
    int channels = 2;

    int& descriptor(int direction) { return direction == KtAudioDevice::kPlayback ? playback : capture; }
    bool setUp(KtStr* error, int fd, int direction);
};

// Aims at fragments of about a sixtieth of a second and a fifth of a second in all. For 16-bit
// stereo at 44100, 176400 bytes per second give 2940 per fragment; the exponent becomes 12 (4096
// bytes) and the count 35280 / 2940 = 12. The count uses the size before rounding up, so the real
// total is somewhat longer.
KtOSSFragments KtOSSFragmentLayout(int bytesPerSample, int channels, float rate)
{
    int bytesPerSecond = int(float(channels * bytesPerSample) * rate);
    int fragmentBytes = bytesPerSecond / 60;
    KtOSSFragments layout {0, 2};
    if (fragmentBytes > 1) {
        layout.exponent = 1;
        while (layout.exponent < 30 && (1 << layout.exponent) < fragmentBytes)
            ++layout.exponent;
    }
    // Below 60 bytes a second there is no fragment to divide by.
    if (fragmentBytes > 0)
        layout.count = std::max(2, int(bytesPerSecond * 0.2) / fragmentBytes);
    return layout;
}

namespace {

const char* readErrorText(int code)
{
    switch (code) {
    case EINTR: return "interrupted\n";
    case EIO: return "I/O Error\n";
    case EBADF: return "invalid file descriptor\n";
    case EAGAIN: return "not a socket, or would block\n";
    case EFAULT: return "buf outside address space\n";
    case EISDIR: return "file descriptor is a directory\n";
    case EINVAL: return "object unsuitible for reading, or data alignment error\n";
    default: return "Unknown error\n";
    }
}

} // namespace

bool KtOSSAudioDevicePrivate::setUp(KtStr* error, int fd, int direction)
{
    // Keeps programs started with exec from inheriting the descriptor and holding the device open.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    int granted = channels;
    if (ioctl(fd, SNDCTL_DSP_CHANNELS, &granted) == -1) {
        KtSetAudioError(error, KtStr("Couldn't set audio device to ") + std::to_string(channels).c_str() + " channels");
        return false;
    }
    // The driver writes back the count it granted, which may differ from the request; write() and
    // read() would otherwise miscount the bytes of a frame.
    channels = granted;
    int speed = int(rate);
    if (ioctl(fd, SNDCTL_DSP_SPEED, &speed) == -1) {
        KtSetAudioError(error,
            KtStr("Couldn't set audio output rate to ") + std::to_string(int(rate)).c_str() + " samples per second.");
        return false;
    }
    // Other sizes, such as 4 bytes, are refused before the driver is asked.
    int format;
    if (bytesPerSample == 1)
        format = AFMT_U8;
    else if (bytesPerSample == 2)
        format = AFMT_S16_LE;
    else {
        KtSetAudioError(
            error, KtStr("Unsupported audio sample size: ") + std::to_string(bytesPerSample * 8).c_str() + " bits");
        return false;
    }
    if (ioctl(fd, SNDCTL_DSP_SETFMT, &format) == -1) {
        KtSetAudioError(error, "Couldn't set audio sample size.\n");
        return false;
    }
    bytesPerSample = format == AFMT_U8 ? 1 : 2;
    if (direction == KtAudioDevice::kCapture) {
        // Recording starts with the first read.
        std::string frame(size_t(channels * bytesPerSample), '\0');
        if (::read(fd, &frame[0], frame.size()) < 0) {
            // Saved at once, because the calls that report the error may change errno.
            int code = errno;
            KtSetAudioError(error, "Read error.");
            std::fprintf(stderr, "read error: %s", readErrorText(code));
            return false;
        }
    }
    return true;
}

KtOSSAudioDevice::KtOSSAudioDevice(const char* path)
    : d_(new KtOSSAudioDevicePrivate)
{
    d_->path = path;
}

KtOSSAudioDevice::~KtOSSAudioDevice()
{
    // Closes the descriptors directly, without the silence that close() adds to playback.
    for (int fd : {d_->playback, d_->capture})
        if (fd != -1)
            ::close(fd);
}

bool KtOSSAudioDevice::open(KtStr* error, int direction)
{
    int fd = -1;
    if (direction == kPlayback || direction == kCapture)
        fd = ::open(d_->path.c_str(), direction == kPlayback ? O_WRONLY : O_RDONLY);
    if (fd == -1) {
        // A direction that is neither playback nor capture never reaches ::open, so errno says
        // nothing about it and the text is fixed.
        const char* reason
            = direction == kPlayback || direction == kCapture ? std::strerror(errno) : "Invalid argument";
        KtSetAudioError(error, KtStr("Couldn't open ") + d_->path.c_str() + ".  " + reason);
        return false;
    }
    if (direction == kPlayback) {
        // The fragment layout has to be requested before the format is set and data is written.
        // The result is ignored: a driver that refuses keeps its own layout, and playback still
        // works.
        int request = KtOSSFragmentLayout(d_->bytesPerSample, d_->channels, d_->rate).request();
        ioctl(fd, SNDCTL_DSP_SETFRAGMENT, &request);
    }
    // A device that refuses the format is closed again.
    if (!d_->setUp(error, fd, direction)) {
        ::close(fd);
        return false;
    }
    // Stored after setUp has succeeded, so isOpen stays false for a device that refused the
    // format.
    d_->descriptor(direction) = fd;
    return true;
}

bool KtOSSAudioDevice::isOpen(int direction)
{
    if (direction == kPlayback)
        return d_->playback != -1;
    if (direction == kCapture)
        return d_->capture != -1;
    return false;
}

void KtOSSAudioDevice::write(const void* frames, int count)
{
    if (d_->playback == -1 || count <= 0)
        return;
    const char* bytes = static_cast<const char*>(frames);
    size_t left = size_t(count) * size_t(d_->bytesPerSample) * size_t(d_->channels);
    // The driver may accept part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; another error, or a write of nothing, drops the rest instead
    // of looping for ever.
    while (left > 0) {
        ssize_t n = ::write(d_->playback, bytes, left);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::perror("Unable to \"write\" data to audio device");
            return;
        }
        bytes += n;
        left -= size_t(n);
    }
}

int KtOSSAudioDevice::read(void* buffer, int count, bool wait)
{
    if (d_->capture == -1 || count <= 0)
        return 0;
    int frameBytes = d_->channels * d_->bytesPerSample;
    if (wait) {
        audio_buf_info info;
        if (ioctl(d_->capture, SNDCTL_DSP_GETISPACE, &info) != -1)
            count = std::min(count, info.fragments * info.fragsize / frameBytes);
    }
    ssize_t n = ::read(d_->capture, buffer, size_t(count) * size_t(frameBytes));
    if (n == -1) {
        std::perror("Unable to \"read\" data from audio device");
        return 0;
    }
    // Bytes become whole frames: 4096 bytes of 16-bit stereo are 1024.
    return int(n / frameBytes);
}

void KtOSSAudioDevice::close(int direction)
{
    if (!isOpen(direction))
        return;
    int& fd = d_->descriptor(direction);
    if (direction == kPlayback) {
        audio_buf_info info;
        // One fragment of silence follows the last frames, so this must come before the descriptor
        // is closed. A 4096-byte fragment in 16-bit stereo takes 1024 frames.
        if (ioctl(fd, SNDCTL_DSP_GETOSPACE, &info) != -1)
            writeSilence(info.fragsize / d_->channels / d_->bytesPerSample);
    }
    ::close(fd);
    // fd refers to the stored descriptor, so this is what marks the direction closed.
    fd = -1;
}

float KtOSSAudioDevice::fragmentSeconds()
{
    audio_buf_info info {};
    if (d_->playback == -1 || ioctl(d_->playback, SNDCTL_DSP_GETOSPACE, &info) == -1)
        return 0;
    // A 4096-byte fragment of 16-bit stereo at 44100 lasts 1024 / 44100, about 0.023 seconds. The
    // result is 0 while playback is closed or if the query fails.
    return float(info.fragsize) / float(d_->bytesPerSample) / float(d_->channels) / d_->rate;
}

bool KtOSSAudioDevice::configure(KtStr* error, int bytesPerSample, int channels, float rate)
{
    float oldRate = d_->rate;
    int oldBytes = d_->bytesPerSample, oldChannels = d_->channels;
    // The fields are set before the loop because open() takes the format from them.
    d_->bytesPerSample = bytesPerSample;
    d_->channels = channels;
    d_->rate = rate;
    for (int direction : {kCapture, kPlayback}) {
        if (!isOpen(direction))
            continue;
        close(direction);
        // On failure the old values return to the fields, but the direction that failed stays
        // closed.
        if (!open(error, direction)) {
            d_->rate = oldRate;
            d_->bytesPerSample = oldBytes;
            d_->channels = oldChannels;
            return false;
        }
    }
    return true;
}

int KtOSSAudioDevice::getBytesPerSample() { return d_->bytesPerSample; }
int KtOSSAudioDevice::getChannels() { return d_->channels; }
float KtOSSAudioDevice::getRate() { return d_->rate; }
