#include "tool/encoder_process.h"

#include "graphics/image.h"
#include "tool/process_channel.h"
#include "toolkit/message_list.h"

#include <magick/MagickCore.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>

namespace {

enum Kind : int32_t { kColourImage, kDepthImage, kMovieFrame };

struct Request {
    int32_t kind, writerCode, width, height, quality;
    uint64_t sampleBytes; // the samples follow
};

struct Reply {
    int64_t size; // the encoded bytes follow, then the messages
    int32_t outOfMemory;
};

// What the encode of each kind pushes when it fails.
const char* EncodeFailure(int32_t kind)
{
    if (kind == kMovieFrame)
        return "Unable to write image.";
    return kind == kColourImage ? "Could not write image to file." : "Could not write PNG image to file.";
}

// The image library ends the process on the errors it calls fatal (memory
// for its own records): at once, so that the frame loop learns of it as of
// a crash, without the library's teardown, which may wait for a lock the
// failed call holds.
void EndAtFatalError(ExceptionType, const char*, const char*) { _exit(1); }

bool Skip(int fd, uint64_t size)
{
    char chunk[65536];
    while (size > 0) {
        size_t n = size_t(std::min<uint64_t>(size, sizeof chunk));
        if (!ReceiveAll(fd, chunk, n))
            return false;
        size -= n;
    }
    return true;
}

// The child: one encode per request until the parent closes the channel.
[[noreturn]] void Serve(int fd)
try {
    SetFatalErrorHandler(EndAtFatalError);
    // Tests make the child die after that many encodes, as a crash would.
    const char* diesAfter = std::getenv("PIXREEL_TEST_ENCODER_DIES_AFTER");
    long left = diesAfter ? std::atol(diesAfter) : -1;
    std::vector<unsigned char> samples;
    for (;;) {
        Request request;
        if (!ReceiveAll(fd, &request, sizeof request))
            _exit(0);
        if (left-- == 0)
            raise(SIGKILL);
        gMessageList.clear();
        Reply reply {0, 0};
        void* blob = nullptr;
        long size = 0;
        try {
            samples.resize(size_t(request.sampleBytes));
        } catch (const std::bad_alloc&) {
            reply.outOfMemory = 1;
            if (!Skip(fd, request.sampleBytes))
                _exit(0);
        }
        if (!reply.outOfMemory) {
            if (!ReceiveAll(fd, samples.data(), samples.size()))
                _exit(0);
            try {
                if (request.kind == kColourImage)
                    KgEncodeImage(&blob, &size, request.width, request.height, request.quality,
                        reinterpret_cast<const uint32_t*>(samples.data()), request.writerCode);
                else if (request.kind == kMovieFrame)
                    KgEncodeJpeg(&blob, &size, reinterpret_cast<const uint32_t*>(samples.data()), request.width,
                        request.height, request.quality);
                else
                    KgEncodeDepthImage(&blob, &size, request.width, request.height,
                        reinterpret_cast<const uint16_t*>(samples.data()), request.writerCode);
                if (!blob && request.kind == kMovieFrame)
                    KtPushError("%s", EncodeFailure(request.kind));
            } catch (const std::bad_alloc&) {
                reply.outOfMemory = 1;
            }
        }
        reply.size = blob ? size : 0;
        bool sent = SendAll(fd, &reply, sizeof reply) && SendAll(fd, blob, size_t(reply.size))
            && SendMessages(fd, gMessageList);
        KgFreeImageBlob(&blob);
        if (!sent)
            _exit(0);
    }
} catch (...) {
    // The copy of the renderer must not unwind into its set-up.
    _exit(1);
}

} // namespace

EncoderProcess::~EncoderProcess() { stop(); }

void EncoderProcess::stop()
{
    if (channel_ >= 0)
        close(channel_);
    channel_ = -1;
    if (pid_ > 0)
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    pid_ = -1;
}

bool EncoderProcess::start(const std::vector<int>& inherited)
{
    pid_ = ForkServer("an image encoder process", inherited, channel_, Serve);
    return pid_ > 0;
}

bool EncoderProcess::encodeImage(
    std::vector<unsigned char>& bytes, int width, int height, int quality, const uint32_t* pixels, int writerCode)
{
    return encode(kColourImage, writerCode, width, height, quality, pixels,
        size_t(width) * size_t(height) * sizeof *pixels, bytes);
}

bool EncoderProcess::encodeMovieFrame(
    std::vector<unsigned char>& bytes, int width, int height, int quality, const uint32_t* pixels)
{
    return encode(
        kMovieFrame, -1, width, height, quality, pixels, size_t(width) * size_t(height) * sizeof *pixels, bytes);
}

bool EncoderProcess::encodeDepthImage(
    std::vector<unsigned char>& bytes, int width, int height, const uint16_t* values, int writerCode)
{
    return encode(
        kDepthImage, writerCode, width, height, 100, values, size_t(width) * size_t(height) * sizeof *values, bytes);
}

bool EncoderProcess::encode(int kind, int writerCode, int width, int height, int quality, const void* samples,
    size_t sampleBytes, std::vector<unsigned char>& bytes)
{
    if (channel_ < 0) {
        KtPushError("The image encoder process is not running.");
        KtPushError("%s", EncodeFailure(kind));
        return false;
    }
    Request request {kind, writerCode, width, height, quality, sampleBytes};
    Reply reply;
    if (!SendAll(channel_, &request, sizeof request) || !SendAll(channel_, samples, sampleBytes)
        || !ReceiveAll(channel_, &reply, sizeof reply) || reply.size < 0) {
        ended(kind);
        return false;
    }
    try {
        bytes.resize(size_t(reply.size));
    } catch (const std::bad_alloc&) {
        stop(); // the rest of the reply cannot be taken
        throw;
    }
    bool failed = false;
    if (!ReceiveAll(channel_, bytes.data(), bytes.size()) || !ReceiveMessages(channel_, gMessageList, failed)) {
        ended(kind);
        return false;
    }
    if (reply.outOfMemory)
        throw std::bad_alloc();
    return !failed;
}

void EncoderProcess::ended(int kind)
{
    close(channel_);
    channel_ = -1;
    const pid_t pid = pid_;
    pid_ = -1;
    KtPushError("The image encoder process %d %s.", int(pid), HowChildEnded(pid).c_str());
    KtPushError("%s", EncodeFailure(kind));
}
