// Whole runs under a limit on processes and threads and with more processes
// asked for than there are hardware threads: what cannot be started ends
// the run with a message, nothing is left behind, and what is asked for
// beyond the hardware is not started.
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using ::testing::HasSubstr;

// Two hardware threads, so that a run starts as many workers and processes
// on every machine.
void UseTwoHardwareThreads()
{
    cpu_set_t all, two;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    sched_setaffinity(0, sizeof two, &two);
}

// A user of the test's own: limits on processes do not bind root, and the
// processes of a shared user would count against the limit.
uid_t OwnUser() { return uid_t(50000 + getpid() % 10000); }

// A folder the user owns, with a copy of the X server's key when it has one.
struct UserHome {
    ScratchDir dir;
    std::string xauthority;
    explicit UserHome(uid_t user)
    {
        EXPECT_EQ(chown(dir.path().c_str(), user, user), 0);
        if (const char* key = std::getenv("XAUTHORITY")) {
            xauthority = dir.write("xauthority", ReadWholeFile(key), 0600);
            EXPECT_EQ(chown(xauthority.c_str(), user, user), 0);
        }
    }
};

// Whether the user can run the program on the example.
bool UserCanRun(uid_t user)
{
    pid_t pid = fork();
    if (pid == 0) {
        bool can = setgid(user) == 0 && setuid(user) == 0 && access(PIXREEL_EXE, X_OK) == 0
            && access((ExamplesDir() + "/walk.anim").c_str(), R_OK) == 0;
        _exit(can ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In the child: the program runs as the user, with at most `tasks` processes
// and threads, on two hardware threads; a run that hangs is ended.
std::function<void()> AsUserWithTasks(const UserHome& home, uid_t user, rlim_t tasks)
{
    return [&home, user, tasks] {
        alarm(60);
        UseTwoHardwareThreads();
        if (!home.xauthority.empty())
            setenv("XAUTHORITY", home.xauthority.c_str(), 1);
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
            _exit(125);
        rlimit limit {tasks, tasks};
        setrlimit(RLIMIT_NPROC, &limit);
    };
}

// Runs as a user of its own, under a limit on processes.
class TaskLimits : public ReapsOrphans {
protected:
    void SetUp() override
    {
        ReapsOrphans::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "the runs need a user of their own, which only root can take";
        if (!UserCanRun(user_))
            GTEST_SKIP() << "other users cannot run the program from this checkout";
        home_ = std::make_unique<UserHome>(user_);
    }

    // The example's first three frames to images (unless not `images`) and
    // a movie in `out`, with at most `tasks` processes and threads,
    // `drawers` drawing processes and `rasterizers` llvmpipe threads in each
    // (null: the defaults).
    PixreelRun Render(
        const ScratchDir& out, rlim_t tasks, const char* drawers, const char* rasterizers, bool images = true)
    {
        EXPECT_EQ(chown(out.path().c_str(), user_, user_), 0);
        std::function<void()> asUser = AsUserWithTasks(*home_, user_, tasks);
        std::vector<std::string> args = {"-range", "1", "3", "-size", "64", "48", "-movie", out.file("m.mov")};
        if (images)
            args.insert(args.end(), {"-images", out.file("f#.png")});
        args.push_back("walk.anim");
        return RunPixreel(args, ExamplesDir(), [&] {
            if (drawers)
                setenv("PIXREEL_DRAWERS", drawers, 1);
            if (rasterizers)
                setenv("LP_NUM_THREADS", rasterizers, 1);
            asUser();
        });
    }

private:
    const uid_t user_ = OwnUser();
    std::unique_ptr<UserHome> home_;
};

TEST_F(TaskLimits, ThreadThatCouldNotBeStartedAbortedTheRun)
{
    // Beside itself the run starts the movie process, two encoder processes,
    // two output worker threads, the threads of its GL library, and two drawing processes with
    // theirs; each limit stops it at another. The GL library waited for ever
    // for a thread it could not start.
    struct Case {
        rlim_t tasks;
        const char* drawers; // null: the default
        const char* rasterizers; // llvmpipe's threads in each; null: none
        const char* what;
        bool images = true;
    } cases[] = {
        {1, nullptr, nullptr, "the movie process"},
        {3, nullptr, nullptr, "an image encoder process"},
        {4, nullptr, nullptr, "an output worker thread"},
        {7, "1", "2", "the drawing threads"},
        {13, nullptr, "2", "the drawing threads"},
        // The second worker thread, in a run without images: with them the
        // check of their pattern prints what the pool pushed, whether the
        // pool stopped the run or not.
        {5, nullptr, nullptr, "an output worker thread", false},
        // One task short of what the runs below need.
        {10, "1", "2", "the drawing threads"},
        {21, nullptr, "2", "the drawing threads"},
        {70, "1", "40", "the drawing threads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tasks);
        ScratchDir out;
        PixreelRun run = Render(out, c.tasks, c.drawers, c.rasterizers, c.images);
        EXPECT_EQ(run.status, 1) << run.err;
        // That is all that failed: the run went no further.
        EXPECT_EQ(Errors(run.err),
            std::vector<std::string> {
                std::string("ERROR: Could not start ") + c.what + ": Resource temporarily unavailable."});
        EXPECT_TRUE(FolderEntries(out.path()).empty());
        EXPECT_FALSE(ChildrenLeft());
    }
}

TEST_F(TaskLimits, JustEnoughTasksRenderTheWholeRange)
{
    // The renderer, the movie process, two encoders and two workers: 6. One
    // drawing context asks for what its llvmpipe starts: the rasterizers
    // (32 at most), a compute thread beside each and one for the shader
    // cache. Two drawers ask for that and themselves each, once the
    // renderer's own context has started its threads (four: the tests turn
    // the shader cache off).
    struct Case {
        rlim_t tasks;
        const char* drawers;
        const char* rasterizers;
    } cases[] = {{6 + 5, "1", "2"}, {6 + 4 + 2 * (1 + 5), nullptr, "2"}, {6 + 65, "1", "40"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tasks);
        ScratchDir out;
        PixreelRun run = Render(out, c.tasks, c.drawers, c.rasterizers);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(FolderEntries(out.path()), (std::vector<std::string> {"f0.png", "f1.png", "f2.png", "m.mov"}));
        EXPECT_EQ(ProbeMovie(out.file("m.mov")), "mjpeg,60/1,3\n");
        EXPECT_FALSE(ChildrenLeft());
    }
}

TEST_F(ReapsOrphans, ChildThatCouldNotGetAChannelAbortedTheRun)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' checks need files of their own";
#endif
    // Each child takes a socket pair; under a limit on open files one
    // cannot be made.
    struct Case {
        rlim_t files;
        const char* what; // null: rendered
    } cases[] = {
        {4, "the movie process"},
        {5, "an image encoder process"},
        {10, "a drawing process"},
        {11, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        ScratchDir out;
        PixreelRun run = RunPixreel({"-range", "1", "3", "-size", "64", "48", "-images", out.file("f#.png"), "-movie",
                                        out.file("m.mov"), "walk.anim"},
            ExamplesDir(), [&c] {
                alarm(60);
                setenv("PIXREEL_DRAWERS", "2", 1);
                setenv("PIXREEL_OUTPUT_WORKERS", "2", 1);
                // Only standard input, output and error are passed on.
                for (int fd = 3; fd < 1024; ++fd)
                    close(fd);
                rlimit limit {c.files, c.files};
                setrlimit(RLIMIT_NOFILE, &limit);
            });
        if (!c.what) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(FolderEntries(out.path()).size(), 4u);
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(
            Unwrapped(run.err), HasSubstr(std::string("ERROR: Could not start ") + c.what + ": Too many open files."));
        EXPECT_TRUE(FolderEntries(out.path()).empty());
        EXPECT_FALSE(ChildrenLeft());
    }
}

// The processes of a run (itself and its children) at most at once, looked
// at until it ends.
int MostProcessesAtOnce(const StartedPixreel& started)
{
    int most = 0;
    while (!HasEnded(started)) {
        most = std::max(most, 1 + ChildProcesses(started.pid));
        usleep(1000);
    }
    return most;
}

TEST(RenderLimits, CountsAboveTheHardwareThreadsStartedAProcessForEachFrameOrImage)
{
    ScratchDir out, capture;
    StartedPixreel started = StartPixreel({"-range", "1", "12", "-size", "64", "48", "-images", out.file("f##.png"),
                                              "-movie", out.file("m.mov"), "walk.anim"},
        capture.path(), ExamplesDir(), [] {
            UseTwoHardwareThreads();
            setenv("PIXREEL_DRAWERS", "99999", 1);
            setenv("PIXREEL_OUTPUT_WORKERS", "99999", 1);
        });
    const int most = MostProcessesAtOnce(started);
    PixreelRun run = WaitForPixreel(started);
    ASSERT_EQ(run.status, 0) << run.err;
    // The renderer, the movie process, an encoder for each output worker and
    // the drawers.
    EXPECT_LE(most, 1 + 1 + 2 + 2);
    for (const char* name : {"PIXREEL_DRAWERS", "PIXREEL_OUTPUT_WORKERS"})
        EXPECT_THAT(Unwrapped(run.err),
            HasSubstr(std::string("WARNING: ") + name
                + "=99999 is more than the 2 hardware threads of this process; 2 are used."));
    EXPECT_EQ(FolderEntries(out.path()).size(), 12u + 1);
    EXPECT_EQ(ProbeMovie(out.file("m.mov")), "mjpeg,60/1,12\n");
}

} // namespace
