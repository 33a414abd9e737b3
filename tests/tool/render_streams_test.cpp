// Renders started the way scripts, service managers and shells start them:
// with standard streams closed, with standard error a pipe whose reader has
// gone, with interrupts ignored (nohup, a background job), and interrupted
// before the first frame. Each gives the files and the exit status of an
// undisturbed run, or ends by its interrupt with no failure but its own,
// and leaves no temporary file and no process.
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr int kFrames = 6;

// Frames 1 to 6 of the example at 64 x 48 as images and a movie in `out`.
std::vector<std::string> RenderArgs(const ScratchDir& out)
{
    return {"-viewpoint", "front.vpt", "-size", "64", "48", "-range", "1", std::to_string(kFrames), "-images",
        out.file("f###.png"), "-movie", out.file("m.mov"), "walk.anim"};
}

// Runs the render in `directory` with `drawers` drawing processes, in a
// process group of its own; `prepare` changes what it starts with. A run
// that does not end is ended by its alarm.
PixreelRun Render(
    const ScratchDir& out, const std::string& directory, const char* drawers, const std::function<void()>& prepare = {})
{
    return RunPixreel(RenderArgs(out), directory, [drawers, &prepare] {
        setpgid(0, 0);
        alarm(120);
        setenv("PIXREEL_DRAWERS", drawers, 1);
        if (prepare)
            prepare();
    });
}

// In the renderer before it starts: standard error, and standard output too
// when `output`, becomes a pipe whose reader has gone.
void ReaderGone(bool output)
{
    int ends[2];
    if (pipe(ends) != 0)
        _exit(126);
    close(ends[0]);
    dup2(ends[1], 2);
    if (output)
        dup2(ends[1], 1);
    close(ends[1]);
}

// A copy of the example whose motion is compressed, read through a
// decompressor first on PATH that runs `shell` (as the decompressor's own
// process) before it decompresses.
class CompressedExample {
public:
    explicit CompressedExample(const std::string& shell)
    {
        for (const std::string& name : FolderEntries(ExamplesDir()))
            data_.write(name, ReadWholeFile(ExamplesDir() + "/" + name));
        // The animation names walk.mot; walk.mot.gz is read in its place.
        EXPECT_EQ(RunTool({"gzip", data_.file("walk.mot")}), 0);
        tools_.write("gunzip", "#!/bin/sh\n" + shell + "\nexec gzip -d \"$@\"\n", 0755);
    }
    const std::string& path() const { return data_.path(); }
    // In the renderer before it starts.
    void putFirstOnPath() const
    {
        const char* path = std::getenv("PATH");
        setenv("PATH", (tools_.path() + ":" + (path ? path : "")).c_str(), 1);
    }

private:
    ScratchDir data_, tools_;
};

class RenderStreams : public ReapsOrphans {
protected:
    // The files of the run with the streams open, made once.
    static const ScratchDir& Reference()
    {
        static const ScratchDir out;
        static const bool made = [] {
            PixreelRun run = Render(out, ExamplesDir(), "1");
            EXPECT_EQ(run.status, 0) << run.err;
            return true;
        }();
        (void)made;
        return out;
    }
    static void ExpectAsTheReference(const PixreelRun& run, const ScratchDir& out)
    {
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0) << run.err;
        ExpectSameOutputs(out.path(), Reference().path(), kFrames);
        EXPECT_EQ(ProbeMovie(out.file("m.mov")), "mjpeg,60/1," + std::to_string(kFrames) + "\n");
        EXPECT_FALSE(ChildrenLeft());
    }
};

TEST_F(RenderStreams, ClosedStandardStreamHungOrKilledTheRun)
{
    struct Case {
        std::vector<int> closed;
        const char* drawers;
    } cases[] = {
        {{0}, "1"},
        {{1}, "1"},
        {{2}, "1"},
        {{2}, "2"},
        {{0, 1, 2}, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.closed) + " closed, drawers " + c.drawers);
        ScratchDir out;
        PixreelRun run = Render(out, ExamplesDir(), c.drawers, [&c] {
            for (int fd : c.closed)
                close(fd);
        });
        ExpectAsTheReference(run, out);
    }
}

TEST_F(RenderStreams, PipeWhoseReaderWentKilledTheRunWithNothingSaved)
{
    struct Case {
        bool output; // standard output too, as with 2>&1
        const char* drawers;
    } cases[] = {
        {false, "1"},
        {true, "1"},
        {true, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output ? "standard output and error" : "standard error") + ", drawers " + c.drawers);
        ScratchDir out;
        PixreelRun run = Render(out, ExamplesDir(), c.drawers, [&c] { ReaderGone(c.output); });
        ExpectAsTheReference(run, out);
    }
}

TEST_F(RenderStreams, PipeWhoseReaderWentLeavesAFailedRunItsOwnStatus)
{
    // The third image cannot be written: a folder has its name.
    ScratchDir open, broken;
    for (const ScratchDir* out : {&open, &broken})
        ASSERT_EQ(mkdir(out->file("f002.png").c_str(), 0755), 0);
    PixreelRun expected = Render(open, ExamplesDir(), "1");
    ASSERT_EQ(expected.status, 1) << expected.err;
    PixreelRun run = Render(broken, ExamplesDir(), "1", [] { ReaderGone(false); });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    ExpectSameOutputs(broken.path(), open.path(), 2);
    EXPECT_FALSE(ChildrenLeft());
}

TEST_F(RenderStreams, IgnoredInterruptStoppedTheRun)
{
    // nohup's SIGHUP, and the SIGINT of a background job of a script, reach
    // the whole process group during the set-up, the decompressor the
    // renderer runs and the encoder and movie processes included.
    struct Case {
        int signal;
        const char* name;
        const char* drawers;
    } cases[] = {
        {SIGHUP, "HUP", "1"},
        {SIGINT, "INT", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", drawers " + c.drawers);
        CompressedExample example(std::string("kill -s ") + c.name + " 0");
        ScratchDir out;
        PixreelRun run = Render(out, example.path(), c.drawers, [&c, &example] {
            signal(c.signal, SIG_IGN);
            example.putFirstOnPath();
        });
        ExpectAsTheReference(run, out);
    }
}

TEST_F(RenderStreams, InterruptDuringTheSetUpReportedAMovieWithoutFrames)
{
    for (const char* drawers : {"1", "2"}) {
        SCOPED_TRACE(std::string("drawers ") + drawers);
        // The renderer is interrupted while it reads the motion.
        CompressedExample example("kill -s INT $PPID");
        ScratchDir out;
        PixreelRun run = Render(out, example.path(), drawers, [&example] { example.putFirstOnPath(); });
        EXPECT_EQ(run.signal, SIGINT) << run.err;
        EXPECT_EQ(Errors(run.err), std::vector<std::string> {"ERROR: Interrupted by SIGINT."}) << run.err;
        // No frame was drawn: there is nothing to keep.
        EXPECT_EQ(FolderEntries(out.path()), std::vector<std::string> {});
        EXPECT_FALSE(ChildrenLeft());
    }
}

TEST_F(RenderStreams, InterruptAfterTheFirstFramesStillReportsAMovieThatFailed)
{
    // A long range, whose movie file is taken away once images are saved:
    // the movie cannot be completed, and the interrupt does not hide that.
    ScratchDir out, capture;
    StartedPixreel started = StartPixreel({"-range", "1", "20000", "-size", "64", "48", "-images",
                                              out.file("f#####.png"), "-movie", out.file("m.mov"), "walk.anim"},
        capture.path(), ExamplesDir(), [] {
            setpgid(0, 0);
            alarm(120);
            setenv("PIXREEL_DRAWERS", "1", 1);
        });
    for (bool taken = false; !taken;) {
        siginfo_t info {};
        if (waitid(P_PID, id_t(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == started.pid) {
            ADD_FAILURE() << "the run ended before it was interrupted";
            break;
        }
        if (PathExists(out.file("f00002.png")))
            for (const std::string& name : FolderEntries(out.path()))
                if (name.compare(0, 7, ".m.mov.") == 0)
                    taken = unlink(out.file(name).c_str()) == 0;
        usleep(2000);
    }
    kill(started.pid, SIGINT);
    PixreelRun run = WaitForPixreel(started);
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    EXPECT_EQ(Errors(run.err),
        (std::vector<std::string> {
            "ERROR: Couldn't write the movie " + out.file("m.mov") + ".", "ERROR: Interrupted by SIGINT."}))
        << run.err;
    EXPECT_FALSE(PathExists(out.file("m.mov")));
    EXPECT_FALSE(ChildrenLeft());
}

} // namespace
