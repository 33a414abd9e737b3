#pragma once
// An image encoder in a child process. ImageMagick's PNG coder lets one PNG
// encode run at a time in a process, so each output worker hands its image
// files and movie frames to a child of its own, which encodes them with the
// same calls as the serial path and sends the bytes back. Out of memory, the
// library may end its process or wait for ever on a lock of its error path:
// in a child, that fails one frame and not the run.

#include <sys/types.h>

#include <cstdint>
#include <vector>

class EncoderProcess {
public:
    EncoderProcess() = default;
    // Closes the channel, which ends the child, and waits for it.
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Forks the child. Only while the process has a single thread and no
    // display or GL context: the child keeps a copy of everything. The child
    // closes `inherited`, the channels of the encoders started before it.
    // False with an error pushed when the child cannot be made.
    bool start(const std::vector<int>& inherited);
    // The parent's end of the channel; -1 when not running.
    int channel() const { return channel_; }

    // The bytes of KgEncodeImage and KgEncodeDepthImage, made in the child.
    // False with their errors pushed when the encode fails; when the child
    // has ended, how it ended and then their error. std::bad_alloc when the
    // child ran out of memory.
    bool encodeImage(
        std::vector<unsigned char>& bytes, int width, int height, int quality, const uint32_t* pixels, int writerCode);
    bool encodeDepthImage(
        std::vector<unsigned char>& bytes, int width, int height, const uint16_t* values, int writerCode);
    // A movie frame: the JPEG of KgEncodeJpeg.
    bool encodeMovieFrame(
        std::vector<unsigned char>& bytes, int width, int height, int quality, const uint32_t* pixels);

private:
    bool encode(int kind, int writerCode, int width, int height, int quality, const void* samples, size_t sampleBytes,
        std::vector<unsigned char>& bytes);
    // Closes the channel and waits for the child.
    void stop();
    // The child closed the channel: waits for it and pushes how it ended,
    // then the failure of the encode of `kind`.
    void ended(int kind);

    pid_t pid_ = -1;
    int channel_ = -1;
};
