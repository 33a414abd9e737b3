#include "tool/encoder_process.h"

#include "graphics/image.h"
#include "motion/error_mark.h"
#include "tool/output_file.h"
#include "tool/process_channel.h"
#include "toolkit/message_list.h"
#include "toolkit/pending_file.h"

#include <magick/MagickCore.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum Kind : int32_t { kColourImage, kDepthImage, kMovieFrame };

struct Request {
    int32_t kind, writerCode, width, height, quality;
    uint64_t sampleBytes, pathBytes; // the samples follow, then the file's name
};

struct Reply {
    int64_t size; // the movie frame's bytes follow, then the temporary name, then the messages
    int64_t writtenBytes;
    int32_t outOfMemory;
};

// What the encode of each kind pushes when it fails.
const char* EncodeFailure(int32_t kind)
{
    if (kind == kMovieFrame)
        return "Unable to write image.";
    return kind == kColourImage ? "Could not write image to file." : "Could not write PNG image to file.";
}

// The child gets it when its parent ends.
constexpr int kParentEnded = SIGUSR1;

// The files the child wrote that its parent may not have renamed yet. They
// change only while kParentEnded is blocked, so that its handler sees them
// whole.
std::vector<std::string> gWritten;

class ParentEndBlocked {
public:
    ParentEndBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, kParentEnded);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~ParentEndBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    ParentEndBlocked(const ParentEndBlocked&) = delete;
    ParentEndBlocked& operator=(const ParentEndBlocked&) = delete;

private:
    sigset_t old_;
};

void RemoveWritten()
{
    for (const std::string& name : gWritten)
        unlink(name.c_str());
}

// The parent ended, maybe while this process waits for ever on a lock of the
// image library: the files it did not rename go with this process.
extern "C" void OnParentEnded(int)
{
    RemoveWritten();
    _exit(1);
}

// The channel was closed, by a parent that ended or by one that renamed or
// removed every file it was given.
[[noreturn]] void Leave()
{
    ParentEndBlocked blocked;
    RemoveWritten();
    _exit(0);
}

// Forgets the files that the parent has renamed or removed.
void ForgetTaken()
{
    ParentEndBlocked blocked;
    gWritten.erase(std::remove_if(gWritten.begin(), gWritten.end(),
                       [](const std::string& name) { return access(name.c_str(), F_OK) != 0; }),
        gWritten.end());
}

// Writes the bytes under a temporary name of `path`; the name, or "" with
// the failure of `kind` pushed.
std::string WriteTemporary(const std::string& path, const void* bytes, long size, int32_t kind)
{
    KtPendingFile file;
    bool made = false;
    {
        ParentEndBlocked blocked;
        made = file.create(path);
        if (made && file.isPending())
            gWritten.push_back(file.writePath());
    }
    if (made && KgWriteFileBytes(file.writePath().c_str(), bytes, size_t(size)))
        return file.release();
    const int error = errno;
    KtPushError("%s", EncodeFailure(kind));
    // A full disk, the file-size limit or a read-only file system is named.
    if (error == ENOSPC || error == EFBIG || error == EDQUOT || error == EROFS)
        gMessageList.appendToTop("%s.", std::strerror(error));
    return std::string();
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
    struct sigaction action { };
    action.sa_handler = OnParentEnded;
    sigemptyset(&action.sa_mask);
    sigaction(kParentEnded, &action, nullptr);
    SetFatalErrorHandler(EndAtFatalError);
    // Tests make the child die after that many encodes, as a crash would.
    const char* diesAfter = std::getenv("PIXREEL_TEST_ENCODER_DIES_AFTER");
    long left = diesAfter ? std::atol(diesAfter) : -1;
    std::vector<unsigned char> samples;
    for (;;) {
        Request request;
        if (!ReceiveAll(fd, &request, sizeof request))
            Leave();
        if (left-- == 0)
            raise(SIGKILL);
        ForgetTaken();
        gMessageList.clear();
        const KaErrorMark encodeErrors;
        Reply reply {0, 0, 0};
        void* blob = nullptr;
        long size = 0;
        std::string path, written;
        try {
            samples.resize(size_t(request.sampleBytes));
            path.resize(size_t(request.pathBytes));
        } catch (const std::bad_alloc&) {
            reply.outOfMemory = 1;
            if (!Skip(fd, request.sampleBytes + request.pathBytes))
                Leave();
        }
        if (!reply.outOfMemory) {
            if (!ReceiveAll(fd, samples.data(), samples.size()) || !ReceiveAll(fd, &path[0], path.size()))
                Leave();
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
                if (request.kind == kMovieFrame && !blob)
                    KtPushError("%s", EncodeFailure(request.kind));
                else if (request.kind != kMovieFrame && !encodeErrors.errorSince())
                    written = WriteTemporary(path, blob, size, request.kind);
            } catch (const std::bad_alloc&) {
                reply.outOfMemory = 1;
            }
        }
        reply.size = request.kind == kMovieFrame && blob ? size : 0;
        reply.writtenBytes = int64_t(written.size());
        bool sent = SendAll(fd, &reply, sizeof reply) && SendAll(fd, blob, size_t(reply.size))
            && SendAll(fd, written.data(), written.size()) && SendMessages(fd, gMessageList);
        KgFreeImageBlob(&blob);
        if (!sent)
            Leave();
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
    pid_ = ForkServer("an image encoder process", inherited, channel_, kParentEnded, Serve);
    return pid_ > 0;
}

bool EncoderProcess::writeImage(KtPendingFile& file, const std::string& path, int width, int height, int quality,
    const uint32_t* pixels, int writerCode)
{
    return writeFile(file, kColourImage, writerCode, width, height, quality, pixels,
        size_t(width) * size_t(height) * sizeof *pixels, path);
}

bool EncoderProcess::writeDepthImage(
    KtPendingFile& file, const std::string& path, int width, int height, const uint16_t* values, int writerCode)
{
    return writeFile(file, kDepthImage, writerCode, width, height, 100, values,
        size_t(width) * size_t(height) * sizeof *values, path);
}

bool EncoderProcess::encodeMovieFrame(
    std::vector<unsigned char>& bytes, int width, int height, int quality, const uint32_t* pixels)
{
    std::string written;
    return encode(kMovieFrame, -1, width, height, quality, pixels, size_t(width) * size_t(height) * sizeof *pixels,
        std::string(), written, bytes);
}

bool EncoderProcess::writeFile(KtPendingFile& file, int kind, int writerCode, int width, int height, int quality,
    const void* samples, size_t sampleBytes, const std::string& path)
{
    std::string written;
    std::vector<unsigned char> none;
    bool ok = encode(kind, writerCode, width, height, quality, samples, sampleBytes, path, written, none);
    if (!written.empty())
        file.adopt(path, written);
    if (!ok) {
        file.discard();
        NameFileInMessage(path);
    }
    return ok;
}

bool EncoderProcess::encode(int kind, int writerCode, int width, int height, int quality, const void* samples,
    size_t sampleBytes, const std::string& path, std::string& written, std::vector<unsigned char>& bytes)
{
    if (channel_ < 0) {
        KtPushError("The image encoder process is not running.");
        KtPushError("%s", EncodeFailure(kind));
        return false;
    }
    Request request {kind, writerCode, width, height, quality, sampleBytes, path.size()};
    Reply reply;
    if (!SendAll(channel_, &request, sizeof request) || !SendAll(channel_, samples, sampleBytes)
        || !SendAll(channel_, path.data(), path.size()) || !ReceiveAll(channel_, &reply, sizeof reply) || reply.size < 0
        || reply.writtenBytes < 0) {
        ended(kind, path);
        return false;
    }
    try {
        bytes.resize(size_t(reply.size));
        written.resize(size_t(reply.writtenBytes));
    } catch (const std::bad_alloc&) {
        // The rest of the reply cannot be taken. Killed, the child leaves the
        // files it wrote before to this process; the one it just wrote goes.
        const pid_t pid = pid_;
        kill(pid, SIGKILL);
        stop();
        if (!path.empty())
            KtPendingFile::removeLeftBy(path, long(pid));
        throw;
    }
    bool failed = false;
    if (!ReceiveAll(channel_, bytes.data(), bytes.size()) || !ReceiveAll(channel_, &written[0], written.size())
        || !ReceiveMessages(channel_, gMessageList, failed)) {
        written.clear();
        ended(kind, path);
        return false;
    }
    if (reply.outOfMemory)
        throw std::bad_alloc();
    return !failed;
}

void EncoderProcess::ended(int kind, const std::string& path)
{
    close(channel_);
    channel_ = -1;
    const pid_t pid = pid_;
    pid_ = -1;
    const std::string how = HowChildEnded(pid);
    // What it was writing when it ended.
    if (!path.empty())
        KtPendingFile::removeLeftBy(path, long(pid));
    KtPushError("The image encoder process %d %s.", int(pid), how.c_str());
    KtPushError("%s", EncodeFailure(kind));
}
