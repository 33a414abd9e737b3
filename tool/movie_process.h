#pragma once
// The movie, written by a child process. The movie library does not check
// its allocations (out of memory it writes through null pointers), so it runs
// where a crash ends only the movie: the frame loop then fails with a
// message, and a new child writes the movie again from the frames the first
// had taken, so that it plays. A child whose parent ends without closing the
// movie closes it with the frames it took.

#include <sys/types.h>

#include <cstddef>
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

    // KgMovieWriter's, in the child: the movie of width x height JPEG frames
    // at `frameRate`, without audio. The child's errors are pushed here; when
    // it has ended, how it ended and then the failure of the step.
    bool open(const std::string& path, int width, int height, int quality, float frameRate);
    bool isOpen() const { return open_; }
    bool addEncodedFrame(const void* bytes, size_t length);
    // Later calls do nothing and return true.
    bool close();

private:
    // Sends a request with its payload and takes the reply and its messages;
    // false when the step failed.
    bool call(int kind, int width, int height, int quality, float frameRate, const void* payload, size_t bytes);
    // The child has gone: waits for it, removes the temporary file it left,
    // writes the movie again and pushes how the child ended, then `failure`.
    void ended(const std::string& failure);
    // Closes the channel, at whose end the child closes the movie, and waits
    // for the child.
    void stop();
    // Keeps the frame in the spool, after its length, until it is taken.
    void keep(const void* bytes, size_t length);
    // A new child writes the movie of the frames the spool keeps; it pushes
    // nothing when that works.
    void remake();

    pid_t pid_ = -1;
    int channel_ = -1;
    bool open_ = false;
    std::string path_;
    int width_ = 0, height_ = 0, quality_ = 0;
    float frameRate_ = 0;
    // The frames the child took, in a file without a name beside the movie;
    // -1 when there is none.
    int spool_ = -1;
    off_t spoolEnd_ = 0;
    long frames_ = 0;
};
