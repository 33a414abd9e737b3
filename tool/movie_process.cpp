#include "tool/movie_process.h"

#include "graphics/movie_file.h"
#include "tool/process_channel.h"
#include "toolkit/message_list.h"
#include "toolkit/pending_file.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace {

enum Kind : int32_t { kOpen, kAdopt, kFrame, kClose };

struct Request {
    int32_t kind, width, height;
    float frameRate;
    int64_t created; // when the movie was opened, in seconds since 1970
    uint64_t bytes; // the payload follows
};

struct Reply {
    int32_t ok;
    uint64_t bytes; // the payload follows, then the messages
};

// New children complete a movie whose writer ended, each in turn.
constexpr int kReplacements = 3;

// A request to take over: the movie's name, the temporary file that holds
// the frames and their lengths.
std::string AdoptPayload(const std::string& path, const std::string& file, const std::vector<uint32_t>& lengths)
{
    std::string payload = path + '\0' + file + '\0';
    payload.append(reinterpret_cast<const char*>(lengths.data()), lengths.size() * sizeof lengths[0]);
    return payload;
}

bool Adopt(KgMovieFile& movie, const std::string& payload)
{
    const size_t path = payload.find('\0');
    const size_t file = payload.find('\0', path + 1);
    if (file == std::string::npos)
        return false;
    std::vector<uint32_t> lengths((payload.size() - file - 1) / sizeof(uint32_t));
    std::memcpy(lengths.data(), payload.data() + file + 1, lengths.size() * sizeof lengths[0]);
    return movie.adopt(payload.substr(0, path), payload.substr(path + 1, file - path - 1), lengths);
}

// The child: the movie file's calls, one per request, until the movie is
// closed.
[[noreturn]] void Serve(int fd)
try {
    std::unique_ptr<KgMovieFile> movie;
    std::string payload;
    for (;;) {
        Request request;
        if (!ReceiveAll(fd, &request, sizeof request))
            break;
        payload.resize(size_t(request.bytes));
        if (!ReceiveAll(fd, &payload[0], payload.size()))
            break;
        gMessageList.clear();
        bool ok = false;
        std::string answer;
        if (request.kind == kOpen || request.kind == kAdopt) {
            movie = std::make_unique<KgMovieFile>(
                request.width, request.height, request.frameRate, std::time_t(request.created));
            ok = request.kind == kOpen ? movie->create(payload) : Adopt(*movie, payload);
            answer = movie->writePath();
        } else if (request.kind == kFrame) {
            ok = movie && movie->addFrame(payload.data(), payload.size());
        } else {
            ok = !movie || movie->close();
            answer = std::to_string(movie ? movie->frames() : 0);
        }
        Reply reply {ok, answer.size()};
        if (!SendAll(fd, &reply, sizeof reply) || !SendAll(fd, answer.data(), answer.size())
            || !SendMessages(fd, gMessageList) || request.kind == kClose)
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
    if (lengths_ >= 0)
        ::close(lengths_);
}

bool MovieProcess::start(const std::vector<int>& inherited)
{
    pid_ = ForkServer("the movie process", inherited, channel_, 0, Serve);
    return pid_ > 0;
}

bool MovieProcess::open(const std::string& path, int width, int height, float frameRate)
{
    path_ = path;
    width_ = width;
    height_ = height;
    frameRate_ = frameRate;
    created_ = std::time(nullptr);
    open_ = call(kOpen, path.data(), path.size(), &framesFile_);
    if (open_)
        lengths_ = memfd_create("movie frame lengths", MFD_CLOEXEC);
    if (!open_ && channel_ < 0) {
        std::string how;
        replace(how);
        KtPushError("%s.", how.c_str());
        KtPushError(KtStr(("Couldn't create " + path_ + ".").c_str()));
    }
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
    if (call(kFrame, bytes, length)) {
        const uint32_t word = uint32_t(length);
        if (lengths_ >= 0 && pwrite(lengths_, &word, sizeof word, off_t(frames_) * off_t(sizeof word)) != sizeof word) {
            // Without it the movie can no longer be completed by another.
            ::close(lengths_);
            lengths_ = -1;
        }
        ++frames_;
        return true;
    }
    if (channel_ < 0) {
        std::string how;
        replace(how);
        KtPushError("%s.", how.c_str());
        KtPushError("Unable to write image.");
    }
    return false;
}

bool MovieProcess::close()
{
    if (channel_ < 0)
        return true;
    const bool closed = closeMovie();
    open_ = false;
    if (channel_ >= 0) {
        stop();
        return closed && kept_ == frames_;
    }
    // Completed by another, the movie is whole: there is no failure to tell.
    std::string how;
    if (replace(how))
        return kept_ == frames_;
    KtPushError("%s.", how.c_str());
    KtPushError(KtStr(("Couldn't write the movie " + path_ + ".").c_str()));
    return false;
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

bool MovieProcess::call(int kind, const void* payload, size_t bytes, std::string* answer)
{
    Request request {kind, width_, height_, frameRate_, created_, bytes};
    Reply reply;
    std::string got;
    bool anyError = false;
    if (channel_ >= 0 && SendAll(channel_, &request, sizeof request) && SendAll(channel_, payload, bytes)
        && ReceiveAll(channel_, &reply, sizeof reply)) {
        got.resize(size_t(reply.bytes));
        if (ReceiveAll(channel_, &got[0], got.size()) && ReceiveMessages(channel_, gMessageList, anyError)) {
            if (answer)
                *answer = got;
            return reply.ok != 0;
        }
    }
    if (channel_ >= 0)
        ::close(channel_);
    channel_ = -1;
    return false;
}

bool MovieProcess::closeMovie()
{
    std::string kept;
    if (!call(kClose, nullptr, 0, &kept))
        return false;
    kept_ = std::atol(kept.c_str());
    return true;
}

bool MovieProcess::replace(std::string& how)
{
    open_ = false;
    const pid_t pid = pid_;
    pid_ = -1;
    how = "The movie process " + std::to_string(pid) + " " + HowChildEnded(pid);
    std::vector<uint32_t> lengths(size_t(lengths_ >= 0 ? frames_ : 0));
    const size_t bytes = lengths.size() * sizeof lengths[0];
    if (lengths_ >= 0 && pread(lengths_, lengths.data(), bytes, 0) != ssize_t(bytes))
        lengths.clear();
    const std::string adopt = AdoptPayload(path_, framesFile_, lengths);
    bool done = false;
    pid_t last = -1;
    for (int i = 0; i < kReplacements && !lengths.empty() && !framesFile_.empty() && start({}); ++i) {
        done = call(kAdopt, adopt.data(), adopt.size()) && closeMovie();
        if (channel_ >= 0) {
            // It answered: another would do as it did.
            stop();
            break;
        }
        last = pid_;
        pid_ = -1;
        HowChildEnded(last);
        // What it made for itself (without a null device, a file to open the
        // library on) goes; the movie's file has the first's id.
        KtPendingFile::removeLeftBy(path_, long(last));
    }
    if (!done) {
        // The frames' file is the first's and carries its id; a device the
        // movie was written to has a name of its own and stays.
        KtPendingFile::removeLeftBy(path_, long(pid));
        if (last > 0)
            KtPushError("The movie process %d, which was to complete the movie, ended too.", int(last));
    }
    framesFile_.clear();
    if (lengths_ >= 0)
        ::close(lengths_);
    lengths_ = -1;
    return done;
}
