#pragma once

// A QuickTime movie of already encoded JPEG frames (codec "jpeg") at a
// constant frame rate, without audio, whose frames are written straight to
// its file, one after the other where the movie library would put them: a
// frame that was added is in the file (the library would keep up to a
// megabyte in memory), and a write that fails is known with its reason. The
// library makes only the index, written after the frames when the movie is
// closed, from their lengths; so the file of a writer that ended before that
// can be completed by another that knows the lengths.

#include "toolkit/pending_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KgMovieFile {
public:
    KgMovieFile(int width, int height, float frameRate);
    // Closes the movie, as close() does.
    ~KgMovieFile();
    KgMovieFile(const KgMovieFile&) = delete;
    KgMovieFile& operator=(const KgMovieFile&) = delete;

    // Makes the movie's file under a temporary name beside `path`; false
    // with an error pushed.
    bool create(const std::string& path);
    // Takes over the temporary file `writePath` of the movie `path`, which
    // holds frames of `lengths` (what follows them goes); when it has gone
    // and `path` holds a movie of those frames, that one is complete. False
    // with an error pushed when neither holds them.
    bool adopt(const std::string& path, const std::string& writePath, const std::vector<uint32_t>& lengths);
    // The temporary name of the file; empty when it is none.
    const std::string& writePath() const { return mFile.writePath(); }

    // False, with the system's reason pushed, when the frame cannot be
    // written: the movie keeps the frames before it.
    bool addFrame(const void* bytes, size_t length);
    // Writes the index and moves the movie to its name. False, with an
    // error pushed, when it does not hold every frame added or holds none
    // (then no file is left). Later calls do nothing and return true.
    bool close();

private:
    // Where the frames start and how long the index of none is; false when
    // the library makes no index.
    bool start();
    // Holds the room that the index of `frames` frames ending at `end` may
    // take, with zeros; false with errno set when it cannot be written.
    bool reserve(off_t end, size_t frames);
    // Removes the temporary file and pushes the message; false.
    bool fail(const std::string& message);

    int mWidth, mHeight;
    float mFrameRate;
    KtPendingFile mFile;
    int mFd = -1;
    off_t mEnd = 0; // after the last frame (where the first goes, at first)
    off_t mReserved = 0; // after the room held for the index
    off_t mEmptyIndex = 0;
    std::vector<uint32_t> mLengths;
};
