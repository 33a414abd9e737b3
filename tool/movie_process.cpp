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
    // A renderer that went without closing the movie still leaves it whole.
    movie.reset();
    _exit(0);
} catch (...) {
    _exit(1);
}

} // namespace

MovieProcess::~MovieProcess() { close(); }

bool MovieProcess::start(const std::vector<int>& inherited)
{
    pid_ = ForkServer("the movie process", inherited, channel_, Serve);
    return pid_ > 0;
}

bool MovieProcess::open(const std::string& path, int width, int height, int quality, float frameRate)
{
    path_ = path;
    open_ = call(kOpen, width, height, quality, frameRate, path.data(), path.size());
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
    return call(kFrame, 0, 0, 0, 0, bytes, length);
}

bool MovieProcess::close()
{
    if (channel_ < 0)
        return true;
    bool closed = call(kClose, 0, 0, 0, 0, nullptr, 0);
    open_ = false;
    if (channel_ >= 0) {
        ::close(channel_);
        channel_ = -1;
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    return closed;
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
    KtPushError("The movie process %d %s.", int(pid), how.c_str());
    KtPushError("%s", failure.c_str());
}
