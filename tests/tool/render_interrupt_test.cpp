// Renders interrupted by a signal, sent to the renderer or, as the
// terminal's Ctrl-C, to its whole process group: the frames saved before it
// stay whole, the movie holds them and plays, no temporary file and no
// process is left, and the run ends by the signal.
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A long range of small frames with two output workers, in its own process
// group, interrupted once five images are saved; `signals` are sent one
// after the other.
PixreelRun Interrupted(const ScratchDir& out, const char* drawers, bool toGroup, const std::vector<int>& signals)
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
            for (int signal : signals)
                kill(toGroup ? -started.pid : started.pid, signal);
            break;
        }
        usleep(2000);
    }
    return WaitForPixreel(started);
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
        PixreelRun run = Interrupted(out, c.drawers, c.toGroup, {c.signal});
        EXPECT_EQ(run.signal, c.signal) << run.err;
        // Nothing failed but the interrupt: no child died of the terminal's.
        EXPECT_EQ(Errors(run.err), std::vector<std::string> {std::string("ERROR: Interrupted by ") + c.name + "."})
            << run.err;
        // The frames from the first on, each whole, and nothing else.
        const int images = int(Images(out.path(), 'f').size());
        EXPECT_LT(images, 20000);
        std::vector<std::string> expected {"m.mov"};
        std::string identified;
        for (int i = 0; i < images; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%05d.png", i);
            expected.push_back(name);
            identified += "PNG 64 48\n";
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderEntries(out.path()), expected);
        EXPECT_EQ(ToolOutput({"identify", "-format", "%m %w %h\n", out.file("f*.png")}), identified);
        EXPECT_EQ(ProbeMovie(out.file("m.mov")), "mjpeg,60/1," + std::to_string(images) + "\n");
        EXPECT_FALSE(ChildrenLeft());
    }
}

TEST_F(ReapsOrphans, SecondInterruptEndsTheRunAtOnceWithoutLeavingProcesses)
{
    ScratchDir out;
    PixreelRun run = Interrupted(out, "2", true, {SIGINT, SIGTERM});
    EXPECT_TRUE(run.signal == SIGINT || run.signal == SIGTERM) << run.signal << run.err;
    // The drawers and encoders end with the renderer.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
