// Renders interrupted by a signal, sent to the renderer or, as the
// terminal's Ctrl-C, to its whole process group: the frames saved before it
// stay whole, the movie holds them and plays, no temporary file and no
// process is left, and the run ends by the signal.
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A long range of small frames with two output workers, in its own process
// group, interrupted by `interrupt` (given the renderer's process id) once
// five images are saved.
PixreelRun Interrupted(const ScratchDir& out, const char* drawers, const std::function<void(pid_t)>& interrupt)
{
    ScratchDir capture;
    StartedPixreel started = StartPixreel({"-range", "1", "20000", "-size", "64", "48", "-images",
                                              out.file("f#####.png"), "-movie", out.file("m.mov"), "walk.anim"},
        capture.path(), ExamplesDir(), [drawers] {
            setpgid(0, 0);
            setenv("PIXREEL_DRAWERS", drawers, 1);
            setenv("PIXREEL_OUTPUT_WORKERS", "2", 1);
        });
    for (;;) {
        siginfo_t info {};
        if (waitid(P_PID, id_t(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == started.pid) {
            ADD_FAILURE() << "the run ended before it was interrupted";
            break;
        }
        if (Images(out.path(), 'f').size() >= 5) {
            interrupt(started.pid);
            break;
        }
        usleep(2000);
    }
    return WaitForPixreel(started);
}

// Waits until the process has taken `signal` (its handler runs or has run).
void WaitUntilTaken(pid_t pid, int signal)
{
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        const std::string text = ReadWholeFile(status);
        const size_t at = text.find("ShdPnd:");
        if (at == std::string::npos || !(std::strtoull(text.c_str() + at + 7, nullptr, 16) >> (signal - 1) & 1))
            return;
        usleep(100);
    }
}

// Sends `signal` to the process and waits until it has taken it.
void SendAndWaitUntilTaken(pid_t pid, int signal)
{
    kill(pid, signal);
    WaitUntilTaken(pid, signal);
}

// Every thread of the process has stopped, or the process has ended.
bool StoppedOrGone(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& task : FolderEntries(tasks)) {
        const std::string stat = ReadWholeFile(tasks + "/" + task + "/stat");
        const size_t name = stat.rfind(')');
        if (name != std::string::npos && name + 2 < stat.size() && !std::strchr("tTZX", stat[name + 2]))
            return false;
    }
    return true;
}

// While it lives, the renderer's children are stopped. Its clean stop needs
// them, for the frames in flight and the movie's close, so it cannot end
// before the signals that a test sends meanwhile have come.
class ChildrenHeld {
public:
    explicit ChildrenHeld(pid_t renderer)
        : children_(ChildProcessIds(renderer))
    {
        for (pid_t child : children_)
            kill(child, SIGSTOP);
        for (pid_t child : children_)
            while (!StoppedOrGone(child))
                usleep(100);
    }
    ~ChildrenHeld()
    {
        for (pid_t child : children_)
            kill(child, SIGCONT);
    }
    ChildrenHeld(const ChildrenHeld&) = delete;
    ChildrenHeld& operator=(const ChildrenHeld&) = delete;

private:
    std::vector<pid_t> children_;
};

// The renderer's clock, in nanoseconds.
long long Now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// How long a signal sent twice by one sender is one request.
constexpr long long kSameRequest = 100000000; // 0.1 s

// The run ended by `signal` once the frames being drawn were saved: the
// frames from the first on, each whole, a movie of them, and nothing else.
void ExpectStoppedCleanly(const PixreelRun& run, const ScratchDir& out, int signal, const std::string& name)
{
    EXPECT_EQ(run.signal, signal) << run.err;
    // Nothing failed but the interrupt: no child died of it.
    EXPECT_EQ(Errors(run.err), std::vector<std::string> {"ERROR: Interrupted by " + name + "."}) << run.err;
    const int images = int(Images(out.path(), 'f').size());
    EXPECT_LT(images, 20000);
    ExpectWholeImages(out.path(), 'f', images);
    std::vector<std::string> expected = Images(out.path(), 'f');
    expected.push_back("m.mov");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(out.path()), expected);
    EXPECT_EQ(ProbeMovie(out.file("m.mov")), "mjpeg,60/1," + std::to_string(images) + "\n");
}

TEST_F(ReapsOrphans, InterruptLostTheMovieAndLeftTemporaryFiles)
{
    struct Case {
        int signal;
        const char* drawers;
        bool toGroup;
        const char* name;
    } cases[] = {
        {SIGINT, "2", true, "SIGINT"},
        {SIGTERM, "1", false, "SIGTERM"},
        {SIGHUP, "2", false, "SIGHUP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", drawers " + c.drawers);
        ScratchDir out;
        PixreelRun run = Interrupted(out, c.drawers, [&c](pid_t pid) { kill(c.toGroup ? -pid : pid, c.signal); });
        ExpectStoppedCleanly(run, out, c.signal, c.name);
        EXPECT_FALSE(ChildrenLeft());
    }
}

TEST_F(ReapsOrphans, SecondInterruptEndsTheRunAtOnceWithoutLeavingProcesses)
{
    ScratchDir out;
    PixreelRun run = Interrupted(out, "2", [](pid_t pid) {
        kill(-pid, SIGINT);
        kill(-pid, SIGTERM);
    });
    EXPECT_TRUE(run.signal == SIGINT || run.signal == SIGTERM) << run.signal << run.err;
    // The drawers and encoders end with the renderer.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    EXPECT_EQ(errno, ECHILD);
}

// GNU timeout signals the renderer and then its own process group, the
// renderer's too: the one request came twice, and its second copy was taken
// for a second interrupt. A second signal after the first was taken still
// ends the run at once when it is another one or comes from another process.
TEST_F(ReapsOrphans, SignalSentTwiceByTimeoutEndedTheRunAtOnce)
{
    struct Case {
        const char* what;
        int second; // the signal sent after SIGTERM was taken
        bool fromOther; // by another process
        bool stopsCleanly;
    } cases[] = {
        {"SIGTERM again to the group", SIGTERM, false, true},
        {"SIGTERM again from another process", SIGTERM, true, false},
        {"SIGINT", SIGINT, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy that is to be the same request comes within its tenth of
        // a second on a machine fast enough: when it did not, it is tried
        // again.
        bool inTime = false;
        for (int attempt = 0; attempt < 5 && !inTime; ++attempt) {
            ScratchDir out;
            PixreelRun run = Interrupted(out, "2", [&c, &inTime](pid_t pid) {
                ChildrenHeld held(pid);
                const long long sent = Now();
                SendAndWaitUntilTaken(pid, SIGTERM);
                if (!c.fromOther) {
                    kill(-pid, c.second);
                } else {
                    const pid_t other = fork();
                    if (other == 0)
                        _exit(kill(pid, c.second) == 0 ? 0 : 1);
                    waitpid(other, nullptr, 0);
                }
                WaitUntilTaken(pid, c.second);
                inTime = !c.stopsCleanly || Now() - sent < kSameRequest;
            });
            if (inTime && c.stopsCleanly) {
                ExpectStoppedCleanly(run, out, SIGTERM, "SIGTERM");
                EXPECT_FALSE(ChildrenLeft());
            } else if (inTime) {
                EXPECT_EQ(run.signal, c.second) << run.err;
                EXPECT_THAT(run.err, Not(HasSubstr("Interrupted by"))) << run.err;
            }
            while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
            }
        }
        EXPECT_TRUE(inTime) << "no copy came within a tenth of a second of the first";
    }
}

// One request counts once only within a tenth of a second from its first
// copy: a copy later than that ends the run at once, also after copies that
// came within it.
TEST_F(ReapsOrphans, SignalFromTheSameSenderIsOneRequestOnlyForATenthOfASecond)
{
    struct Case {
        const char* what;
        std::vector<long long> copies; // sent so long after the first was taken, in milliseconds
    } cases[] = {
        {"a copy 0.4 s later", {400}},
        {"copies every 0.03 s", {30, 60, 90, 120, 150, 180, 210, 240, 270, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir out;
        PixreelRun run = Interrupted(out, "2", [&c](pid_t pid) {
            ChildrenHeld held(pid);
            SendAndWaitUntilTaken(pid, SIGTERM);
            const long long taken = Now();
            for (long long after : c.copies) {
                const long long due = taken + after * 1000000;
                const timespec until {time_t(due / 1000000000), long(due % 1000000000)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
                }
                SendAndWaitUntilTaken(pid, SIGTERM);
            }
        });
        EXPECT_EQ(run.signal, SIGTERM) << run.err;
        EXPECT_THAT(run.err, Not(HasSubstr("Interrupted by"))) << run.err;
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
}

} // namespace
