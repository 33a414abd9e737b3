// Deaths that no handler sees: the renderer killed (as the out-of-memory
// killer kills it), ended by a second interrupt, an abort or a crash, and its
// movie process killed. The frames saved stay whole, a movie of them plays,
// and no temporary file and no process is left.
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Waits a while for the orphans of the renderer (they come to this process)
// to end; true when every child has ended.
bool ChildrenEnd()
{
    for (int wait = 0; wait < 1000; ++wait) {
        errno = 0;
        const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
        if (reaped < 0 && errno == ECHILD)
            return true;
        if (reaped == 0)
            usleep(10000);
    }
    return false;
}

// A long range of small frames with images, depth images and a movie, with
// `drawers` drawing processes and two output workers; `prepare` runs before
// the program. When `bareNames`, the example is copied into `out` and run
// there, its outputs named without a folder.
StartedPixreel StartLongRender(const ScratchDir& out, const ScratchDir& capture, const char* drawers,
    const std::function<void()>& prepare = {}, bool bareNames = false)
{
    if (bareNames)
        for (const std::string& name : FolderEntries(ExamplesDir()))
            out.write(name, ReadWholeFile(ExamplesDir() + "/" + name));
    auto named = [&out, bareNames](const std::string& name) { return bareNames ? name : out.file(name); };
    return StartPixreel({"-range", "1", "20000", "-size", "64", "48", "-images", named("f#####.png"), "-depth_images",
                            "mm", named("d#####.png"), "-movie", named("m.mov"), "walk.anim"},
        capture.path(), bareNames ? out.path() : ExamplesDir(), [drawers, prepare] {
            setpgid(0, 0);
            setenv("PIXREEL_DRAWERS", drawers, 1);
            setenv("PIXREEL_OUTPUT_WORKERS", "2", 1);
            if (prepare)
                prepare();
        });
}

// Waits until `reached` is true; false when the run ended before.
bool WaitUntil(const StartedPixreel& started, const std::function<bool()>& reached)
{
    for (;;) {
        siginfo_t info {};
        if (waitid(P_PID, id_t(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == started.pid)
            return false;
        if (reached())
            return true;
        usleep(2000);
    }
}

// Waits until `images` colour images are saved; false when the run ended
// before.
bool WaitForImages(const StartedPixreel& started, const ScratchDir& out, size_t images)
{
    return WaitUntil(started, [&] { return Images(out.path(), 'f').size() >= images; });
}

// The child of the renderer that has `path` open: the movie process, when
// it is the movie.
pid_t ChildWithFileOpen(const StartedPixreel& started, const std::string& path)
{
    for (pid_t child : ChildProcessIds(started.pid)) {
        const std::string fds = "/proc/" + std::to_string(child) + "/fd";
        for (const std::string& fd : FolderEntries(fds)) {
            char target[4096];
            const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target);
            if (n > 0 && std::string(target, size_t(n)) == path)
                return child;
        }
    }
    return -1;
}

// The movie process writing m.mov in `folder`, whose id its temporary file
// carries; -1 when there is none.
pid_t MovieProcessOf(const std::string& folder)
{
    pid_t movie = -1;
    for (const std::string& name : FolderEntries(folder))
        if (name.rfind(".m.mov.", 0) == 0)
            movie = std::atoi(name.c_str() + 7);
    return movie;
}

TEST_F(ReapsOrphans, RendererThatDiesLeavesAMovieOfItsFramesAndNoTemporaryFile)
{
    struct Case {
        std::vector<int> signals; // sent one after the other
        const char* drawers;
        const char* what;
        bool toGroup = false; // to the whole process group, as a terminal sends them
    } cases[] = {
        {{SIGKILL}, "1", "SIGKILL, one drawer"},
        {{SIGKILL}, "2", "SIGKILL, two drawers"},
        {{SIGINT, SIGTERM}, "2", "a second interrupt"},
        {{SIGINT, SIGTERM}, "2", "a second interrupt to the process group", true},
        {{SIGABRT}, "1", "an abort"},
        {{SIGSEGV}, "2", "a crash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir out, capture;
        StartedPixreel started = StartLongRender(out, capture, c.drawers);
        ASSERT_TRUE(WaitForImages(started, out, 5));
        for (int signal : c.signals)
            kill(c.toGroup ? -started.pid : started.pid, signal);
        PixreelRun run = WaitForPixreel(started);
        EXPECT_NE(run.status, 0);
        // The children finish what the renderer began, and end.
        EXPECT_TRUE(ChildrenEnd());
        // A frame's depth image is saved before its movie frame is added,
        // and that before its colour image is saved.
        const int images = int(Images(out.path(), 'f').size());
        const int depths = int(Images(out.path(), 'd').size());
        ExpectWholeImages(out.path(), 'f', images);
        ExpectWholeImages(out.path(), 'd', depths);
        EXPECT_TRUE(depths == images || depths == images + 1) << depths << " " << images;
        const int movieFrames = MovieFrameCount(out.file("m.mov"));
        EXPECT_GE(movieFrames, images);
        EXPECT_LE(movieFrames, depths);
        for (const std::string& name : FolderEntries(out.path()))
            EXPECT_NE(name[0], '.') << name;
    }
}

TEST_F(ReapsOrphans, KilledMovieProcessStillLeavesAMovieOfTheFramesBefore)
{
    struct Case {
        const char* what;
        // The process that completes the movie is killed in turn, as it
        // moves the movie into place (the first one that does).
        bool replacementKilled;
        // The movie is written on a file system in user space that makes no
        // file without a name (FUSE, as NFS and CIFS shares are).
        bool fuse;
        // The movie is named without a folder, the run in the output folder.
        bool bareNames;
        // The run has an empty /dev that takes no file (a bare chroot) but
        // for the shared memory it hands its frames through.
        bool noDev;
    } cases[] = {{"killed once", false, false, false, false}, {"the replacement killed too", true, false, false, false},
        {"on a file system in user space", false, true, false, false},
        {"named without a folder", false, false, true, false}, {"without /dev", false, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool replacementKilled = c.replacementKilled;
        ScratchDir out, capture, backing;
        std::unique_ptr<PrivateMount> mount;
        if (c.fuse)
            mount = std::make_unique<PrivateMount>(
                std::vector<std::string> {"bindfs", backing.path(), out.path()}, out.path());
        const std::string kill = capture.file("renames") + ":1:before";
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
        StartedPixreel started = StartLongRender(
            out, capture, "1",
            [&] {
                if (c.noDev
                    && (unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                        || ::mount("pixreel-test", "/dev", "tmpfs", 0, nullptr) != 0 || mkdir("/dev/shm", 01777) != 0
                        || ::mount(nullptr, "/dev", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0
                        || ::mount("pixreel-test", "/dev/shm", "tmpfs", 0, nullptr) != 0))
                    _exit(99);
                if (!replacementKilled)
                    return;
                setenv("LD_PRELOAD", PIXREEL_KILL_SHIM, 1);
                setenv("PIXREEL_TEST_KILL_RENAME", kill.c_str(), 1);
                setenv("ASAN_OPTIONS", options.c_str(), 1);
            },
            c.bareNames);
        ASSERT_TRUE(WaitForImages(started, out, 20));
        const pid_t movie = MovieProcessOf(out.path());
        ASSERT_GT(movie, 0);
        ::kill(movie, SIGKILL);
        PixreelRun run = WaitForPixreel(started);
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(Unwrapped(run.err),
            EndsWith("ERROR: Unable to write image. " + (c.bareNames ? "m.mov" : out.file("m.mov"))
                + " The movie process " + std::to_string(movie) + " was killed by signal 9.\n\n"));
        EXPECT_TRUE(ChildrenEnd());
        EXPECT_EQ(ReadWholeFile(capture.file("renames")), replacementKilled ? "rr" : "");
        // The frame that failed has its depth image and its colour image, as
        // with any movie frame that fails.
        const int images = int(Images(out.path(), 'f').size());
        ExpectWholeImages(out.path(), 'f', images);
        ExpectWholeImages(out.path(), 'd', images);
        std::vector<std::string> names = FolderEntries(out.path());
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }), 0);
        // The movie holds the frames before the one that failed, those of a
        // render of them.
        ASSERT_EQ(MovieFrameCount(out.file("m.mov")), images - 1);
        ScratchDir reference;
        PixreelRun whole = RunPixreel({"-range", "1", std::to_string(images - 1), "-size", "64", "48", "-movie",
                                          reference.file("m.mov"), "walk.anim"},
            ExamplesDir());
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_TRUE(MovieFrames(out.file("m.mov")) == MovieFrames(reference.file("m.mov")));
    }
}

// A movie written to a device cannot be completed by a new movie process:
// when the first is killed, the run fails and the device stays, a device.
TEST_F(ReapsOrphans, KilledMovieProcessLeavesTheDeviceItWroteTo)
{
    ScratchDir out, capture;
    const std::string device = out.file("null");
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    StartedPixreel started
        = StartPixreel({"-range", "1", "180", "-movie", device, "walk.anim"}, capture.path(), ExamplesDir());
    ASSERT_TRUE(WaitUntil(
        started, [&] { return ReadWholeFile(started.errPath).find("Rendering frame 20\n") != std::string::npos; }));
    const pid_t movie = ChildWithFileOpen(started, device);
    ASSERT_GT(movie, 0);
    kill(movie, SIGKILL);
    PixreelRun run = WaitForPixreel(started);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(
        Unwrapped(run.err), HasSubstr(" The movie process " + std::to_string(movie) + " was killed by signal 9.\n"));
    EXPECT_TRUE(ChildrenEnd());
    struct stat st;
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(FolderEntries(out.path()), std::vector<std::string> {"null"});
}

// Out of memory in a frame, the teardown may need memory too: what it would
// free is left to the process's end, and the run ends with the message.
TEST_F(ReapsOrphans, TeardownAfterRunningOutOfMemoryEndsWithTheMessage)
{
    struct Case {
        const char* alloc; // every allocation of the frame loop's thread fails from that one on
        int failed; // the frame that fails
    } cases[] = {{"new[]:12288:2:1000000000", 1}, {"new[]:12288:6:1000000000", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alloc);
        ScratchDir out;
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0:handle_segv=0";
        PixreelRun run = RunPixreel(
            {"-viewpoint", "front.vpt", "-size", "64", "48", "-range", "1", "12", "-images", out.file("f#####.png"),
                "-depth_images", "mm", out.file("d#####.png"), "-movie", out.file("m.mov"), "walk.anim"},
            ExamplesDir(), [&] {
                alarm(120);
                setenv("PIXREEL_DRAWERS", "1", 1);
                setenv("LD_PRELOAD", PIXREEL_ALLOC_SHIM, 1);
                setenv("PIXREEL_TEST_FAIL_ALLOC", c.alloc, 1);
                setenv("ASAN_OPTIONS", options.c_str(), 1);
            });
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(
            run.err, EndsWith("\n\nERROR: Unable to allocate memory for frame " + std::to_string(c.failed) + ".\n\n"));
        EXPECT_TRUE(ChildrenEnd());
        const int kept = c.failed - 1;
        ExpectWholeImages(out.path(), 'f', kept);
        ExpectWholeImages(out.path(), 'd', kept);
        std::vector<std::string> names = FolderEntries(out.path());
        EXPECT_EQ(names.size(), size_t(2 * kept + (kept > 0 ? 1 : 0)));
        if (kept > 0) {
            EXPECT_EQ(MovieFrameCount(out.file("m.mov")), kept);
        }
    }
}

// In the teardown of a run whose third image failed, the movie process is
// killed as it moves the movie into place, and the renderer runs out of
// memory as it takes the answer of the one that takes over: it still ends
// that one's channel, at whose end the movie is completed, and waits for it.
TEST_F(ReapsOrphans, OutOfMemoryAsTheTeardownTakesTheNewMovieProcessAnswerStillWaitsForIt)
{
    ScratchDir out, capture;
    ASSERT_EQ(mkdir(out.file("f2.png").c_str(), 0755), 0);
    // The answer is the movie's temporary name, "." + its name + "." + a
    // process id + "-0.tmp". In folders of long names it has a length that
    // no other allocation of the renderer has (the frames drawn in processes
    // of their own, where the GL library compiles its code): it is the third,
    // after the first process's answer and the copy kept of it.
    std::string folder = out.path();
    for (int i = 0; i < 3; ++i) {
        folder += "/" + std::string(250, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string movie = folder + "/" + std::string(150, 'm') + ".mov";
    const size_t least = movie.size() + 10; // with a one-digit id and the string's end
    const std::string alloc = "new:" + std::to_string(least) + "-" + std::to_string(least + 6) + ":3";
    const std::string kill = capture.file("renames") + ":1:before";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    PixreelRun run = RunPixreel({"-viewpoint", "front.vpt", "-size", "64", "48", "-range", "1", "6", "-images",
                                    out.file("f#.png"), "-movie", movie, "walk.anim"},
        ExamplesDir(), [&] {
            alarm(120);
            setenv("PIXREEL_DRAWERS", "2", 1);
            setenv("LD_PRELOAD", (std::string(PIXREEL_KILL_SHIM) + ":" + PIXREEL_ALLOC_SHIM).c_str(), 1);
            setenv("PIXREEL_TEST_KILL_RENAME", kill.c_str(), 1);
            setenv("PIXREEL_TEST_FAIL_ALLOC", alloc.c_str(), 1);
            setenv("PIXREEL_TEST_FAIL_LOG", capture.file("failed").c_str(), 1);
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        });
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(Unwrapped(run.err), EndsWith("ERROR: Could not write image to file. " + out.file("f2.png") + "\n\n"));
    EXPECT_EQ(ReadWholeFile(capture.file("failed")), "f");
    EXPECT_EQ(ReadWholeFile(capture.file("renames")), "rr");
    EXPECT_FALSE(ChildrenLeft());
    EXPECT_EQ(MovieFrameCount(movie), 3);
}

} // namespace

// The movie process that completes the movie of a killed one makes no file:
// where the movie's folder takes no more (a file system at its inodes, a
// quota on files) the movie keeps the frames before.
TEST_F(ReapsOrphans, KilledMovieProcessIsReplacedWhereTheFolderTakesNoMoreFiles)
{
    ScratchDir out, capture;
    const std::string folder = out.file("movie"), movie = folder + "/m.mov";
    // Inodes for the disk's root and the movie.
    PrivateMount disk({"mount", "-t", "tmpfs", "-o", "nr_inodes=2", "pixreel-test", folder}, folder);
    StartedPixreel started = StartPixreel(
        {"-range", "1", "20000", "-size", "64", "48", "-images", out.file("f#####.png"), "-movie", movie, "walk.anim"},
        capture.path(), ExamplesDir(), [] {
            setpgid(0, 0);
            setenv("PIXREEL_DRAWERS", "1", 1);
            setenv("PIXREEL_OUTPUT_WORKERS", "2", 1);
        });
    ASSERT_TRUE(WaitForImages(started, out, 40));
    const pid_t killed = MovieProcessOf(folder);
    ASSERT_GT(killed, 0);
    ::kill(killed, SIGKILL);
    PixreelRun run = WaitForPixreel(started);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(Unwrapped(run.err),
        EndsWith("ERROR: Unable to write image. " + movie + " The movie process " + std::to_string(killed)
            + " was killed by signal 9.\n\n"));
    EXPECT_TRUE(ChildrenEnd());
    const int images = int(Images(out.path(), 'f').size());
    EXPECT_GE(images, 40);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string> {"m.mov"});
    EXPECT_EQ(MovieFrameCount(movie), images - 1);
}
