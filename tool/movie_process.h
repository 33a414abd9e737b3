#pragma once
// The movie, written by a child process. The movie library does not check
// its allocations (out of memory it writes through null pointers), so it runs
// where a crash ends only the movie: the frame loop then fails with a
// message, and a new child completes the movie of the frames the first had
// taken from its file, so that it plays; one that dies in turn is replaced
// too. A child whose parent ends without closing the movie closes it with
// the frames it took.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MovieProcess {
public:
    MovieProcess() = default;
    // Closes the movie, as close() does, and waits for the child.
    ~MovieProcess();
    MovieProcess(const MovieProcess&) = delete;
    MovieProcess& operator=(const MovieProcess&) = delete;

    // Forks the child, which closes `inherited` (the channels of other
    // children). Only while the process has a single thread. False with an
    // error pushed when the child cannot be made.
    bool start(const std::vector<int>& inherited);
    // The parent's end of the channel; -1 when not running.
    int channel() const { return channel_; }

    // KgMovieFile's, in the child: the movie of width x height JPEG frames
    // at `frameRate`. The child's errors are pushed here; when it has ended,
    // how it ended and then the failure of the step.
    bool open(const std::string& path, int width, int height, float frameRate);
    bool isOpen() const { return open_; }
    bool addEncodedFrame(const void* bytes, size_t length);
    // A movie that a new child completed, after the first ended while it
    // closed it, is closed: true, with nothing pushed. False too when the
    // movie leaves out frames that it was given (a disk without room for its
    // index), with the warning that says so. Later calls do nothing and
    // return true.
    bool close();

private:
    // Sends a request with its payload and takes the reply, its payload into
    // `answer`, and its messages; false when the step failed, and the
    // channel closed too when the child has gone.
    bool call(int kind, const void* payload, size_t bytes, std::string* answer = nullptr);
    // Has the child close the movie and takes the frames it kept.
    bool closeMovie();
    // The child has gone: waits for it and has new ones complete the movie
    // of the frames taken; true when one did. How the child ended goes into
    // `how`.
    bool replace(std::string& how);
    // Closes the channel, at whose end the child closes the movie, and waits
    // for the child.
    void stop();

    pid_t pid_ = -1;
    int channel_ = -1;
    bool open_ = false;
    std::string path_;
    int width_ = 0, height_ = 0;
    float frameRate_ = 0;
    int64_t created_ = 0; // when the movie was opened: its header says so
    // The temporary file that holds the frames the child took, and a file
    // in memory with their lengths, as 32-bit words (-1 when there is none):
    // delivering a frame takes no memory.
    std::string framesFile_;
    int lengths_ = -1;
    long frames_ = 0;
    long kept_ = 0; // the frames of the closed movie
};
