#pragma once

// A QuickTime movie of already encoded JPEG frames (codec "jpeg") at a
// constant frame rate, without audio, whose frames are written straight to
// its file, one after the other where the movie library would put them: a
// frame that was added is in the file (the library would keep up to a
// megabyte in memory), and a write that fails is known with its reason. The
// library is given the frames too, but writes into a file in memory; the
// header and the index that it makes there are copied into the movie when it
// is closed. So the file of a writer that ended before that can be completed
// by another that knows the frames' lengths.

#include "toolkit/pending_file.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct quicktime_s;

class KgMovieFile {
public:
    // The movie's header says it was made at `created` (seconds since
    // 1970), however late it is closed.
    KgMovieFile(int width, int height, float frameRate, std::time_t created);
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
    // The temporary name of the file; empty when it is none (a device is
    // written under its own name).
    std::string writePath() const { return mFile.isPending() ? mFile.writePath() : std::string(); }
    // The frames the movie holds; once closed, those it kept.
    size_t frames() const { return mLengths.size(); }

    // False, with the system's reason pushed, when the frame cannot be
    // written: the movie keeps the frames before it.
    bool addFrame(const void* bytes, size_t length);
    // Writes the index and moves the movie to its name. Where no room could
    // be held and the disk has none for the index, the last frames give it
    // theirs (a warning says how many). False, with an error pushed, when
    // it cannot be written or holds no frame (then no file is left). Later
    // calls do nothing and return true.
    bool close();

private:
    // Opens the library on `emptyFile`, a file that it may empty (it empties
    // the file it opens), and takes the index of no frame's length;
    // the library is then open again, for the frames. False with errno set
    // (0 when the library gave no reason).
    bool start(const std::string& emptyFile);
    bool openIndex(const std::string& emptyFile);
    // Gives the library a frame of `length` bytes.
    bool index(const void* bytes, size_t length);
    // Opens the library afresh and gives it zeros of `lengths`, the frames
    // in the file, which end at mEnd then. False as start() is.
    bool reindex(const std::vector<uint32_t>& lengths);
    // Closes the library: what it wrote before the frames (the data's
    // header) and after `end` (the index). False as start() is.
    bool closeIndex(off_t end, std::string& head, std::string& index);
    // Writes the header and the dated index after the frames, and cuts off
    // what follows; false with errno set.
    bool writeIndex(const std::string& head, std::string& index);
    // Holds the room up to `end` and that the index of `frames` frames
    // ending there may take, and some ahead when it fits; false with errno
    // set when the file cannot have the room needed. Where the file system
    // cannot hold room, only the file-size limit is kept.
    bool reserve(off_t end, size_t frames);
    // Lets the library and its file in memory go, however far they got.
    void dropIndex();
    // Removes the temporary file and pushes the message; false.
    bool fail(const std::string& message);

    int mWidth, mHeight;
    float mFrameRate;
    std::time_t mCreated;
    KtPendingFile mFile;
    int mFd = -1;
    quicktime_s* mIndex = nullptr;
    int mScratch = -1; // the file in memory that the library writes
    off_t mPunched = 0; // what the library wrote of the frames goes up to here
    off_t mStart = 0; // where the first frame goes
    off_t mEnd = 0; // after the last frame
    off_t mReserved = 0; // after the room held for the index
    bool mHolds = true; // the file system holds room without writing
    off_t mEmptyIndex = 0;
    std::vector<uint32_t> mLengths;
};
