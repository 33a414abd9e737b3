#pragma once
// Drawing processes. One drawing context keeps only a few cores busy, so
// several child processes, forked once the animation is loaded, each draw
// the frames they are given with a display connection, pixel buffer and GL
// context of their own, and hand the pixels and depths back through shared
// memory; the frame loop takes them in frame order. The libraries stay
// single-threaded: each process has its own copy of everything.

#include "toolkit/coord_system.h"
#include "toolkit/message_list.h"

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class FrameDrawers {
public:
    // What a drawing process does, in the child after the fork. Frames are
    // given by their index in the run, in increasing order for each process.
    class Work {
    public:
        virtual ~Work() = default;
        // Makes the process's display connection, pixel buffer and GL state;
        // false when it cannot (the reason printed or pushed).
        virtual bool prepare() = 0;
        // Brings what frames leave behind (light caches, the lens) from the
        // frame of index `from` to that of index `to`, neither included, as
        // drawing them would.
        virtual void skip(long long from, long long to) = 0;
        // Draws the frame of `index` and reads back its colour words and,
        // when `depths` is not null, its depth values with the projection
        // they were drawn with.
        virtual void draw(long long index, uint32_t* pixels, float* depths, KtCoordSystem& projection) = 0;
    };

    // One frame given back.
    struct Frame {
        long long index = 0;
        bool failed = false; // the messages name the frame
        int slot = -1; // holds the pixels and depths until released
        std::string progress; // what drawing it wrote to standard error
        KtMessageList messages; // what drawing it pushed
        KtCoordSystem projection;
    };

    // `count` processes for images of `pixels` pixels, with depth values
    // when `depths`.
    FrameDrawers(int count, size_t pixels, bool depths);
    // Kills and waits for the processes still running.
    ~FrameDrawers();
    FrameDrawers(const FrameDrawers&) = delete;
    FrameDrawers& operator=(const FrameDrawers&) = delete;

    // Forks the processes, which close `inherited` (the channels of other
    // children), and waits until each has run `work.prepare()`; what the
    // first wrote and pushed doing so comes back in `progress` and
    // `messages`. False with an error pushed when one could not be started
    // or prepared; the error of one that could not be prepared holds what it
    // wrote (to standard error or output), which tells why. False with
    // nothing pushed when an interrupt came while they were prepared.
    bool start(Work& work, const std::vector<int>& inherited, std::string& progress, KtMessageList& messages);
    int count() const { return int(processes_.size()); }

    // Gives the frame of `index`, numbered `frame`, to a process with a free
    // slot; false when none has one.
    bool assign(long long index, int frame);
    // Waits for a frame given out; when a process failed, the first frame it
    // had, marked failed.
    Frame receive();
    const uint32_t* pixels(int slot) const;
    const float* depths(int slot) const; // null without depth values
    void release(int slot);
    // Ends every process and waits for it.
    void stop();

private:
    struct Request {
        int64_t index;
        int32_t frame, slot;
    };
    struct Process {
        pid_t pid = -1;
        int channel = -1;
        bool broken = false; // a request could not be sent
        std::deque<Request> given;
        std::vector<int> freeSlots;
    };

    [[noreturn]] void serve(Work& work, int channel);
    Frame failure(Process& p);
    uint32_t* slotPixels(int slot) const;
    float* slotDepths(int slot) const;

    size_t pixels_;
    bool depths_;
    size_t slotBytes_;
    int requested_;
    char* shared_ = nullptr;
    size_t sharedBytes_ = 0;
    std::vector<Process> processes_;
};
