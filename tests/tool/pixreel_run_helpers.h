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
    std::string out; // standard output
    std::string err; // standard error
};

// Runs pixreel with the arguments in `directory` (the current one when
// empty); `prepare` runs in the child before the program starts (limits,
// environment).
PixreelRun RunPixreel(
    const std::vector<std::string>& args, const std::string& directory = "", const std::function<void()>& prepare = {});

// Standard output of a program found on PATH.
std::string ToolOutput(const std::vector<std::string>& argv);

// Standard error with the message list's wrapped lines joined again.
std::string Unwrapped(std::string err);

// One line of ffprobe about the movie's video stream:
// codec,frame rate,frames counted.
std::string ProbeMovie(const std::string& path);

// The JPEG frames of a movie, as the file holds them (its header carries the
// time it was made).
std::string MovieFrames(const std::string& path);

// The two folders hold the same files, byte for byte, and the same frames of
// `frames` frames in their movie m.mov.
void ExpectSameOutputs(const std::string& folder, const std::string& other, int frames);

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
