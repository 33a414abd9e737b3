/*
 * Starts the pixreel binary in a forked child with its output sent to files, waits for it, reads
 * those files back, and inspects the images and movies it leaves through ffprobe, ffmpeg and
 * identify. A StartedPixreel carries the process id and the two output paths from StartPixreel to
 * WaitForPixreel, which reaps the process; HasEnded is for the time between them. The capture
 * folder must last until that wait has read the files. PrivateMount changes the mount namespace of
 * the calling process itself.
 */
#include "tests/tool/pixreel_run_helpers.h"

#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

StartedPixreel StartPixreel(const std::vector<std::string>& args, const std::string& capture,
    const std::string& directory, const std::function<void()>& prepare)
{
    StartedPixreel started;
    started.outPath = capture + "/stdout";
    started.errPath = capture + "/stderr";
    started.pid = fork();
    if (started.pid == 0) {
        // The child changes folder before it opens the output files, while the parent reads them
        // from its own folder, so `capture` must be an absolute path when `directory` is given.
        if (!directory.empty() && chdir(directory.c_str()) != 0)
            _exit(126);
        int out = open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // Runs after the redirection, so what it prints is captured too; the environment, limits
        // and process group it sets survive execv.
        if (prepare)
            prepare();
        std::vector<char*> argv {const_cast<char*>(PIXREEL_EXE)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PIXREEL_EXE, argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    return started;
}

PixreelRun WaitForPixreel(const StartedPixreel& started)
{
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    PixreelRun run;
    // An exit with 3 gives status 3 and signal 0; a death by SIGKILL gives status -1 and signal 9.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = ReadWholeFile(started.outPath);
    run.err = ReadWholeFile(started.errPath);
    return run;
}

bool HasEnded(const StartedPixreel& started)
{
    siginfo_t info {};
    // WNOWAIT leaves the ended process for WaitForPixreel to reap. With WNOHANG the call also
    // returns 0 when nothing has ended, which the zeroed si_pid reveals. An error counts as ended,
    // so that polling loops stop.
    return waitid(P_PID, id_t(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == started.pid;
}

std::vector<pid_t> ChildProcessIds(pid_t pid)
{
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // The kernel lists children under the thread that started them, so every thread's list is
    // read.
    for (const std::string& task : FolderEntries(tasks)) {
        std::istringstream listed(ReadWholeFile(tasks + "/" + task + "/children"));
        for (pid_t child; listed >> child;)
            children.push_back(child);
    }
    return children;
}

int ChildProcesses(pid_t pid) { return int(ChildProcessIds(pid).size()); }

PixreelRun RunPixreel(
    const std::vector<std::string>& args, const std::string& directory, const std::function<void()>& prepare)
{
    ScratchDir capture;
    return WaitForPixreel(StartPixreel(args, capture.path(), directory, prepare));
}

std::string ToolOutput(const std::vector<std::string>& argv)
{
    std::string out;
    RunTool(argv, &out);
    return out;
}

// The longer indent goes first: a break with nine spaces also matches the one with seven, which
// would leave two spaces too many in the text.
std::string Unwrapped(std::string err)
{
    // Under "WARNING: ", then under "ERROR: ".
    for (const std::string indent : {"\n         ", "\n       "})
        for (size_t at; (at = err.find(indent)) != std::string::npos;)
            err.replace(at, indent.size(), " ");
    return err;
}

std::vector<std::string> Errors(const std::string& err)
{
    std::vector<std::string> errors;
    // Joining comes before splitting, or the continuation of a wrapped error would be lost as a
    // line without the prefix.
    for (const std::string& line : Lines(Unwrapped(err)))
        if (line.compare(0, 7, "ERROR: ") == 0)
            errors.push_back(line);
    return errors;
}

std::string ProbeMovie(const std::string& path)
{
    return ToolOutput({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
        "stream=codec_name,r_frame_rate,nb_read_frames", "-of", "csv=p=0", path});
}

int MovieFrameCount(const std::string& path)
{
    std::smatch probed;
    const std::string line = ProbeMovie(path);
    // The whole line must match, so another codec or frame rate gives -1 as well; "mjpeg,60/1,25"
    // gives 25.
    if (!std::regex_match(line, probed, std::regex("mjpeg,60/1,([0-9]+)\n")))
        return -1;
    return std::atoi(probed[1].str().c_str());
}

std::string MovieFrames(const std::string& path)
{
    return ToolOutput({"ffmpeg", "-v", "error", "-i", path, "-c:v", "copy", "-f", "mjpeg", "-"});
}

void ExpectSameOutputs(const std::string& folder, const std::string& other, int frames)
{
    std::vector<std::string> names = FolderEntries(folder);
    EXPECT_EQ(FolderEntries(other), names);
    for (const std::string& name : names) {
        if (name == "m.mov")
            continue;
        // EXPECT_TRUE on the comparison keeps binary contents out of the failure message.
        EXPECT_TRUE(ReadWholeFile(folder + "/" + name) == ReadWholeFile(other + "/" + name)) << name;
    }
    std::string movie = MovieFrames(folder + "/m.mov");
    // Two empty results would compare equal, so a least size is asked for: 3 frames must give more
    // than 3000 bytes.
    EXPECT_GT(movie.size(), size_t(frames) * 1000);
    EXPECT_TRUE(movie == MovieFrames(other + "/m.mov"));
}

std::vector<std::string> Images(const std::string& folder, char prefix)
{
    std::vector<std::string> images;
    for (const std::string& name : FolderEntries(folder))
        if (name[0] == prefix && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            images.push_back(name);
    return images;
}

void ExpectWholeImages(const std::string& folder, char prefix, int count)
{
    std::vector<std::string> expected;
    std::string identified;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%05d.png", prefix, i);
        expected.push_back(name);
        identified += "PNG 64 48\n";
    }
    // The lists are compared in order; five padded digits make the order of names that of frames,
    // as f00009.png before f00010.png.
    EXPECT_EQ(Images(folder, prefix), expected);
    if (count > 0) {
        EXPECT_EQ(ToolOutput({"identify", "-format", "%m %w %h\n", folder + "/" + prefix + "*.png"}), identified);
    }
}

PrivateMount::PrivateMount(const std::vector<std::string>& command, const std::string& folder)
    : folder_(folder)
{
    mkdir(folder.c_str(), 0755);
    // A daemon that serves the mount (bindfs) is no orphan of a test's.
    int reaper = 0;
    prctl(PR_GET_CHILD_SUBREAPER, &reaper);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    // In a chroot the root is no mount point and cannot be made private: the
    // mount is then undone by the destructor alone.
    mounted_ = unshare(CLONE_NEWNS) == 0
        && (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 || errno == EINVAL)
        && RunTool(command) == 0;
    // Put back as it was found, or a ReapsOrphans test that mounts something would no longer
    // receive the renderer's orphans.
    prctl(PR_SET_CHILD_SUBREAPER, reaper);
    EXPECT_TRUE(mounted_) << command[0] << " on " << folder;
}

PrivateMount::~PrivateMount()
{
    // MNT_DETACH takes the mount out of the folder tree even while files on it are still open.
    if (mounted_)
        umount2(folder_.c_str(), MNT_DETACH);
}

std::string ExamplesDir() { return PIXREEL_SOURCE_ROOT "/examples"; }
