#include "tool/frame_drawers.h"

#include "tool/interrupts.h"
#include "tool/process_channel.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace {

// Each process draws into one slot while the frame loop takes the other.
constexpr int kSlotsEach = 2;

struct SetupReply {
    int32_t ok;
    int64_t progressBytes; // the progress follows, then the messages
};

struct Reply {
    int64_t index;
    int32_t slot, outOfMemory;
    float projection[16];
    int64_t progressBytes; // the progress follows, then the messages
};

bool SendText(int fd, const std::string& text) { return SendAll(fd, text.data(), text.size()); }

bool ReceiveText(int fd, int64_t bytes, std::string& text)
{
    if (bytes < 0)
        return false;
    text.assign(size_t(bytes), '\0');
    return ReceiveAll(fd, &text[0], text.size());
}

// The frame number a test hook names in the environment; none when it is
// not set (every number, -1 too, is a frame a range can hold).
std::optional<long> TestHook(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<long>(std::atol(value)) : std::nullopt;
}

// Waits for the set-up reply on `channel`; false when an interrupt comes
// first. No frame is in flight then, and a drawer can be stuck for ever in a
// library call (the X library, out of memory, on a lock of its own).
bool SetUpReplyBeforeInterrupt(int channel)
{
    sigset_t old;
    BlockInterrupts(old);
    pollfd waiting {channel, POLLIN, 0};
    // The interrupts come only inside ppoll, so none is missed before it.
    while (!InterruptSignal() && ppoll(&waiting, 1, nullptr, &old) < 0 && errno == EINTR) {
    }
    RestoreSignalMask(old);
    return !InterruptSignal();
}

} // namespace

FrameDrawers::FrameDrawers(int count, size_t pixels, bool depths)
    : pixels_(pixels)
    , depths_(depths)
    , requested_(count)
{
    size_t bytes = pixels * sizeof(uint32_t) + (depths ? pixels * sizeof(float) : 0);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    slotBytes_ = (bytes + page - 1) / page * page;
}

FrameDrawers::~FrameDrawers()
{
    stop();
    if (shared_)
        munmap(shared_, sharedBytes_);
}

uint32_t* FrameDrawers::slotPixels(int slot) const
{
    return reinterpret_cast<uint32_t*>(shared_ + size_t(slot) * slotBytes_);
}

float* FrameDrawers::slotDepths(int slot) const
{
    return depths_ ? reinterpret_cast<float*>(shared_ + size_t(slot) * slotBytes_ + pixels_ * sizeof(uint32_t))
                   : nullptr;
}

const uint32_t* FrameDrawers::pixels(int slot) const { return slotPixels(slot); }

const float* FrameDrawers::depths(int slot) const { return slotDepths(slot); }

bool FrameDrawers::start(Work& work, const std::vector<int>& inherited, std::string& progress, KtMessageList& messages)
{
    sharedBytes_ = slotBytes_ * size_t(requested_ * kSlotsEach);
    void* shared = mmap(nullptr, sharedBytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        KtPushError("Could not make the memory the drawing processes share: %s.", std::strerror(errno));
        return false;
    }
    shared_ = static_cast<char*>(shared);
    // What the children would write again at their exit.
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<int> closed = inherited;
    for (int i = 0; i < requested_; ++i) {
        int channel = -1;
        // A drawer outlives no renderer, even one stuck in a library call.
        pid_t pid = ForkWithChannel("a drawing process", closed, channel, SIGKILL);
        if (pid < 0)
            return false;
        if (pid == 0)
            serve(work, channel);
        closed.push_back(channel);
        Process p;
        p.pid = pid;
        p.channel = channel;
        for (int s = 0; s < kSlotsEach; ++s)
            p.freeSlots.push_back(i * kSlotsEach + s);
        processes_.push_back(std::move(p));
    }
    for (size_t i = 0; i < processes_.size(); ++i) {
        Process& p = processes_[i];
        SetupReply reply;
        std::string text;
        KtMessageList pushed;
        bool anyError = false;
        if (!SetUpReplyBeforeInterrupt(p.channel))
            return false;
        if (!ReceiveAll(p.channel, &reply, sizeof reply) || !ReceiveText(p.channel, reply.progressBytes, text)
            || !ReceiveMessages(p.channel, pushed, anyError)) {
            close(p.channel);
            p.channel = -1;
            pid_t pid = p.pid;
            p.pid = -1;
            KtPushError("The drawing process %d %s while it was set up.", int(pid), HowChildEnded(pid).c_str());
            return false;
        }
        if (!reply.ok) {
            PushMessages(pushed, gMessageList);
            KtPushError("The drawing process %d could not be set up.", int(p.pid));
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (!text.empty())
                gMessageList.appendToTop("%s", text.c_str());
            return false;
        }
        if (i == 0) {
            progress = text;
            messages = pushed;
        }
    }
    return true;
}

void FrameDrawers::serve(Work& work, int channel)
try {
    // What drawing writes to standard error goes back with each frame, so
    // that the frame loop prints it in frame order; what the set-up writes
    // (to standard output too, for the pixel buffer) says why it failed.
    int written = memfd_create("pixreel-drawer-output", MFD_CLOEXEC);
    if (written < 0 || dup2(written, 2) < 0 || dup2(written, 1) < 0)
        _exit(1);
    gMessageList.clear();
    SetupReply setup {work.prepare() ? 1 : 0, 0};
    std::string text = TakeWritten(written);
    setup.progressBytes = int64_t(text.size());
    if (!SendAll(channel, &setup, sizeof setup) || !SendText(channel, text) || !SendMessages(channel, gMessageList)
        || !setup.ok)
        _exit(1);
    // Tests make a drawer die, as a crash would, or run out of memory at a
    // frame.
    const std::optional<long> diesAt = TestHook("PIXREEL_TEST_DRAWER_DIES_AT");
    const std::optional<long> outOfMemoryAt = TestHook("PIXREEL_TEST_DRAWER_OUT_OF_MEMORY_AT");
    long long next = 0; // the index after the last frame drawn or skipped
    for (;;) {
        Request request;
        if (!ReceiveAll(channel, &request, sizeof request))
            _exit(0);
        work.skip(next, request.index);
        next = request.index + 1;
        TakeWritten(written);
        gMessageList.clear();
        if (request.frame == diesAt)
            raise(SIGKILL);
        Reply reply {request.index, request.slot, 0, {}, 0};
        KtCoordSystem projection;
        try {
            if (request.frame == outOfMemoryAt)
                throw std::bad_alloc();
            work.draw(request.index, slotPixels(request.slot), slotDepths(request.slot), projection);
        } catch (const std::bad_alloc&) {
            reply.outOfMemory = 1;
        }
        std::memcpy(reply.projection, projection.m, sizeof reply.projection);
        text = TakeWritten(written);
        reply.progressBytes = int64_t(text.size());
        if (!SendAll(channel, &reply, sizeof reply) || !SendText(channel, text) || !SendMessages(channel, gMessageList))
            _exit(0);
    }
} catch (...) {
    // The copy of the renderer must not unwind into its frame loop (out of
    // memory setting up or between frames): the frame loop is told by the
    // process's end.
    _exit(1);
}

bool FrameDrawers::assign(long long index, int frame)
{
    Process* best = nullptr;
    for (Process& p : processes_)
        if (p.pid > 0 && !p.broken && !p.freeSlots.empty() && (!best || p.given.size() < best->given.size()))
            best = &p;
    if (!best)
        return false;
    Request request {index, frame, best->freeSlots.back()};
    best->freeSlots.pop_back();
    best->given.push_back(request);
    // A process that has gone fails its first frame on the next receive.
    best->broken = !SendAll(best->channel, &request, sizeof request);
    return true;
}

FrameDrawers::Frame FrameDrawers::failure(Process& p)
{
    Frame f;
    f.failed = true;
    f.index = p.given.front().index;
    const int frame = p.given.front().frame;
    close(p.channel);
    p.channel = -1;
    const pid_t pid = p.pid;
    p.pid = -1;
    p.given.clear();
    f.messages.pushError(
        "The drawing process %d %s while drawing frame %d.", int(pid), HowChildEnded(pid).c_str(), frame);
    return f;
}

FrameDrawers::Frame FrameDrawers::receive()
{
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<Process*> owners;
        for (Process& p : processes_) {
            if (p.pid <= 0 || p.given.empty())
                continue;
            if (p.broken)
                return failure(p);
            waiting.push_back({p.channel, POLLIN, 0});
            owners.push_back(&p);
        }
        if (waiting.empty()) {
            Frame f;
            f.failed = true;
            f.index = -1;
            f.messages.pushError("No drawing process is drawing a frame.");
            return f;
        }
        if (poll(waiting.data(), nfds_t(waiting.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            return failure(*owners.front());
        }
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (!waiting[i].revents)
                continue;
            Process& p = *owners[i];
            const Request request = p.given.front();
            Reply reply;
            Frame f;
            bool anyError = false;
            if (!ReceiveAll(p.channel, &reply, sizeof reply) || reply.index != request.index
                || reply.slot != request.slot || !ReceiveText(p.channel, reply.progressBytes, f.progress)
                || !ReceiveMessages(p.channel, f.messages, anyError))
                return failure(p);
            p.given.pop_front();
            f.index = request.index;
            f.slot = request.slot;
            if (reply.outOfMemory) {
                release(request.slot);
                f.slot = -1;
                f.failed = true;
                f.messages.pushError("Unable to allocate memory for frame %d.", request.frame);
                return f;
            }
            std::memcpy(f.projection.m, reply.projection, sizeof reply.projection);
            return f;
        }
    }
}

void FrameDrawers::release(int slot)
{
    Process& p = processes_[size_t(slot / kSlotsEach)];
    if (p.pid > 0)
        p.freeSlots.push_back(slot);
}

void FrameDrawers::stop()
{
    for (Process& p : processes_) {
        if (p.pid <= 0)
            continue;
        close(p.channel);
        p.channel = -1;
        kill(p.pid, SIGKILL);
        while (waitpid(p.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        p.pid = -1;
    }
}
