#pragma once
// An image encoder in a child process. ImageMagick's PNG coder lets one PNG
// encode run at a time in a process, so each output worker hands its image
// files and movie frames to a child of its own, which encodes them with the
// same calls as the serial path. Out of memory, the library may end its
// process or wait for ever on a lock of its error path: in a child, that
// fails one frame and not the run.
//
// The child writes the image files itself, under temporary names that this
// process renames into place. When this process ends without renaming them,
// however it ends, the child removes them and ends too.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class KtPendingFile;

class EncoderProcess {
public:
    EncoderProcess() = default;
    // Closes the channel, which ends the child, and waits for it.
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Forks the child. Only while the process has a single thread and no
    // display or GL context: the child keeps a copy of everything. The child
    // closes `inherited`, the channels of the children started before it.
    // False with an error pushed when the child cannot be made.
    bool start(const std::vector<int>& inherited);
    // The parent's end of the channel; -1 when not running.
    int channel() const { return channel_; }

    // The file `path` of KgEncodeImage's or KgEncodeDepthImage's bytes,
    // written by the child under a temporary name that `file` then holds.
    // False with their errors pushed (the newest naming the file) when the
    // file could not be made; when the child has ended, how it ended and then
    // their error. std::bad_alloc when the child ran out of memory.
    bool writeImage(KtPendingFile& file, const std::string& path, int width, int height, int quality,
        const uint32_t* pixels, int writerCode);
    bool writeDepthImage(
        KtPendingFile& file, const std::string& path, int width, int height, const uint16_t* values, int writerCode);
    // A movie frame: the JPEG of KgEncodeJpeg.
    bool encodeMovieFrame(
        std::vector<unsigned char>& bytes, int width, int height, int quality, const uint32_t* pixels);

private:
    // The request of `kind`; an image file goes to `path` and its temporary
    // name to `written`, a movie frame to `bytes`.
    bool encode(int kind, int writerCode, int width, int height, int quality, const void* samples, size_t sampleBytes,
        const std::string& path, std::string& written, std::vector<unsigned char>& bytes);
    bool writeFile(KtPendingFile& file, int kind, int writerCode, int width, int height, int quality,
        const void* samples, size_t sampleBytes, const std::string& path);
    // Closes the channel and waits for the child.
    void stop();
    // The child closed the channel: waits for it, removes what it was
    // writing to `path` and pushes how it ended, then the failure of the
    // encode of `kind`.
    void ended(int kind, const std::string& path);

    pid_t pid_ = -1;
    int channel_ = -1;
};
