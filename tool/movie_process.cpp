#include "tool/movie_process.h"

#include "graphics/movie_writer.h"
#include "tool/process_channel.h"
#include "toolkit/message_list.h"
#include "toolkit/pending_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

namespace {

enum Kind : int32_t { kOpen, kFrame, kClose };

struct Request {
    int32_t kind, width, height, quality;
    float frameRate;
    uint64_t bytes; // the path or the frame follows
};

struct Reply {
    int32_t ok; // the messages follow
};

// The child: the movie writer's calls, one per request, until the movie is
// closed.
[[noreturn]] void Serve(int fd)
try {
    std::unique_ptr<KgMovieWriter> movie;
    std::string payload;
    for (;;) {
        Request request;
        if (!ReceiveAll(fd, &request, sizeof request))
            break;
        payload.resize(size_t(request.bytes));
        if (!ReceiveAll(fd, &payload[0], payload.size()))
            break;
        gMessageList.clear();
        Reply reply {0};
        if (request.kind == kOpen) {
            movie = std::make_unique<KgMovieWriter>(
                payload.c_str(), request.width, request.height, request.quality, 0, request.frameRate, 0, 0);
            reply.ok = movie->isOpen();
        } else if (request.kind == kFrame) {
            reply.ok = movie && movie->addEncodedFrame(payload.data(), int(payload.size()));
        } else {
            reply.ok = !movie || movie->close();
        }
        if (!SendAll(fd, &reply, sizeof reply) || !SendMessages(fd, gMessageList) || request.kind == kClose)
            break;
    }
    // A renderer that ended without closing the movie, however it ended
    // (maybe while it sent a frame, which is left out), still leaves it whole
    // with the frames it gave.
    movie.reset();
    _exit(0);
} catch (...) {
    _exit(1);
}

// pwrite or pread of the whole of `size` bytes at `at`.
template <typename Byte, typename Transfer> bool Whole(Transfer transfer, int fd, Byte* p, size_t size, off_t at)
{
    while (size > 0) {
        ssize_t n = transfer(fd, p, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool WriteAt(int fd, const void* data, size_t size, off_t at)
{
    return Whole(pwrite, fd, static_cast<const char*>(data), size, at);
}

bool ReadAt(int fd, void* data, size_t size, off_t at) { return Whole(pread, fd, static_cast<char*>(data), size, at); }

} // namespace

MovieProcess::~MovieProcess()
{
    try {
        close();
    } catch (const std::bad_alloc&) {
        // Out of memory its replies cannot be taken: the child closes the
        // movie at the end of its channel.
        stop();
    }
    if (spool_ >= 0)
        ::close(spool_);
}

bool MovieProcess::start(const std::vector<int>& inherited)
{
    pid_ = ForkServer("the movie process", inherited, channel_, 0, Serve);
    return pid_ > 0;
}

bool MovieProcess::open(const std::string& path, int width, int height, int quality, float frameRate)
{
    path_ = path;
    width_ = width;
    height_ = height;
    quality_ = quality;
    frameRate_ = frameRate;
    open_ = call(kOpen, width, height, quality, frameRate, path.data(), path.size());
    if (open_)
        spool_ = KtPendingFile::openUnnamed(path);
    return open_;
}

bool MovieProcess::addEncodedFrame(const void* bytes, size_t length)
{
    if (!open_) {
        KtPushError("No movie is open to add a frame to.");
        return false;
    }
    if (length == 0 || length > size_t(INT_MAX)) {
        KtPushError("Unable to write image.");
        return false;
    }
    keep(bytes, length);
    if (!call(kFrame, 0, 0, 0, 0, bytes, length))
        return false;
    ++frames_;
    spoolEnd_ += off_t(sizeof(uint64_t) + length);
    return true;
}

bool MovieProcess::close()
{
    if (channel_ < 0)
        return true;
    bool closed = call(kClose, 0, 0, 0, 0, nullptr, 0);
    open_ = false;
    stop();
    if (spool_ >= 0)
        ::close(spool_);
    spool_ = -1;
    return closed;
}

void MovieProcess::stop()
{
    if (channel_ < 0)
        return;
    ::close(channel_);
    channel_ = -1;
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

bool MovieProcess::call(
    int kind, int width, int height, int quality, float frameRate, const void* payload, size_t bytes)
{
    Request request {kind, width, height, quality, frameRate, bytes};
    Reply reply;
    bool anyError = false;
    if (channel_ < 0 || !SendAll(channel_, &request, sizeof request) || !SendAll(channel_, payload, bytes)
        || !ReceiveAll(channel_, &reply, sizeof reply) || !ReceiveMessages(channel_, gMessageList, anyError)) {
        if (kind == kOpen)
            ended("Couldn't create " + path_ + ".");
        else if (kind == kFrame)
            ended("Unable to write image.");
        else
            ended("Couldn't write the movie " + path_ + ".");
        return false;
    }
    return reply.ok != 0;
}

void MovieProcess::keep(const void* bytes, size_t length)
{
    const uint64_t size = length;
    if (spool_ >= 0
        && (!WriteAt(spool_, &size, sizeof size, spoolEnd_)
            || !WriteAt(spool_, bytes, length, spoolEnd_ + off_t(sizeof size)))) {
        // Without room for it the movie can no longer be made again.
        ::close(spool_);
        spool_ = -1;
    }
}

void MovieProcess::remake()
{
    const int spool = spool_;
    const long frames = frames_;
    spool_ = -1;
    frames_ = 0;
    if (spool < 0)
        return;
    if (frames > 0 && start({})) {
        open_ = call(kOpen, width_, height_, quality_, frameRate_, path_.data(), path_.size());
        std::vector<unsigned char> frame;
        off_t at = 0;
        for (long i = 0; open_ && i < frames; ++i) {
            uint64_t length = 0;
            if (!ReadAt(spool, &length, sizeof length, at) || length == 0 || length > uint64_t(INT_MAX))
                break;
            frame.resize(size_t(length));
            if (!ReadAt(spool, frame.data(), frame.size(), at + off_t(sizeof length))
                || !addEncodedFrame(frame.data(), frame.size()))
                break;
            at += off_t(sizeof length + length);
        }
        close();
    }
    ::close(spool);
}

void MovieProcess::ended(const std::string& failure)
{
    if (channel_ >= 0)
        ::close(channel_);
    channel_ = -1;
    open_ = false;
    const pid_t pid = pid_;
    pid_ = -1;
    const std::string how = pid > 0 ? HowChildEnded(pid) : "is not running";
    if (pid > 0)
        KtPendingFile::removeLeftBy(path_, long(pid));
    remake();
    KtPushError("The movie process %d %s.", int(pid), how.c_str());
    KtPushError("%s", failure.c_str());
}
