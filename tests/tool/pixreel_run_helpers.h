#pragma once
// Runs the built pixreel binary and keeps what it printed.

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

struct PixreelRun {
    int status = -1; // exit status, -1 when it did not exit normally
    int signal = 0; // the signal that ended it, 0 when it exited
    std::string out; // standard output
    std::string err; // standard error
};

// A run started and not yet waited for.
struct StartedPixreel {
    pid_t pid = -1;
    std::string outPath, errPath; // where standard output and error go
};

// Starts pixreel with the arguments in `directory` (the current one when
// empty); `prepare` runs in the child before the program starts (limits,
// environment). Standard output and error go to files in `capture`.
StartedPixreel StartPixreel(const std::vector<std::string>& args, const std::string& capture,
    const std::string& directory = "", const std::function<void()>& prepare = {});
PixreelRun WaitForPixreel(const StartedPixreel& started);
// Whether the run has ended; it is still to be waited for.
bool HasEnded(const StartedPixreel& started);
// The processes that `pid` has started and not waited for yet.
std::vector<pid_t> ChildProcessIds(pid_t pid);
int ChildProcesses(pid_t pid);

// StartPixreel and WaitForPixreel at once.
PixreelRun RunPixreel(
    const std::vector<std::string>& args, const std::string& directory = "", const std::function<void()>& prepare = {});

// Standard output of a program found on PATH.
std::string ToolOutput(const std::vector<std::string>& argv);

// Standard error with the message list's wrapped lines joined again.
std::string Unwrapped(std::string err);

// The error lines of standard error, each joined again.
std::vector<std::string> Errors(const std::string& err);

// One line of ffprobe about the movie's video stream:
// codec,frame rate,frames counted.
std::string ProbeMovie(const std::string& path);

// The frames ffprobe counts in the movie (at 60 per second); -1 when it
// cannot read it.
int MovieFrameCount(const std::string& path);

// The JPEG frames of a movie, as the file holds them (its header carries the
// time it was made).
std::string MovieFrames(const std::string& path);

// The two folders hold the same files, byte for byte, and the same frames of
// `frames` frames in their movie m.mov.
void ExpectSameOutputs(const std::string& folder, const std::string& other, int frames);

// The names of the folder's entries that begin with `prefix` and end with
// ".png": the images of one pattern.
std::vector<std::string> Images(const std::string& folder, char prefix);

// The folder holds the whole 64 x 48 PNG images of frames 0 to count - 1 of
// the pattern whose file names start with `prefix`.
void ExpectWholeImages(const std::string& folder, char prefix, int count);

// A file system mounted on `folder` by `command` (mount, bindfs), which only
// this process and its children see; unmounted when it goes.
class PrivateMount {
public:
    PrivateMount(const std::vector<std::string>& command, const std::string& folder);
    ~PrivateMount();
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

private:
    std::string folder_;
    bool mounted_ = false;
};

// The folder of the example animation.
std::string ExamplesDir();

// Children of this process that are left: orphans of the renderer come to
// it while it reaps them.
class ReapsOrphans : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    static bool ChildrenLeft()
    {
        errno = 0;
        return waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
    }
};
