#include "graphics/movie_file.h"

#include "toolkit/file_check.h"
#include "toolkit/message_list.h"

#include <fcntl.h>
#include <lqt/quicktime.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// pwrite or pread of the whole of `size` bytes at `at`.
template <typename Byte, typename Transfer> bool Whole(Transfer transfer, int fd, Byte* p, size_t size, off_t at)
{
    while (size > 0) {
        ssize_t n = transfer(fd, p, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool WriteAt(int fd, const void* data, size_t size, off_t at)
{
    return Whole(pwrite, fd, static_cast<const char*>(data), size, at);
}

bool ReadAt(int fd, std::string& data, off_t at) { return Whole(pread, fd, &data[0], data.size(), at); }

// What the movie library writes before the first `count` frames of
// `lengths` (the data's header) and after them (the index). It is given
// zeros of their lengths, in a file in memory that lets them go as they come.
// 0, or the reason it could not be made.
int MakeIndex(int width, int height, float frameRate, const std::vector<uint32_t>& lengths, size_t count,
    std::string& head, std::string& index)
{
    const int scratch = memfd_create("movie index", MFD_CLOEXEC);
    if (scratch < 0)
        return errno;
    quicktime_t* movie = quicktime_open(("/proc/self/fd/" + std::to_string(scratch)).c_str(), 0, 1);
    char codec[] = "jpeg";
    bool made = movie && width > 0 && height > 0 && quicktime_set_video(movie, 1, width, height, frameRate, codec) == 0;
    const off_t start = made ? off_t(quicktime_byte_position(movie)) : 0;
    off_t end = start;
    std::vector<unsigned char> zeros;
    struct stat st;
    for (size_t i = 0; made && i < count; ++i) {
        zeros.resize(std::max(zeros.size(), size_t(lengths[i])));
        made = quicktime_write_frame(movie, zeros.data(), lengths[i], 0) == 0;
        end += lengths[i];
        if (made && fstat(scratch, &st) == 0 && st.st_size > start)
            fallocate(scratch, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, start, st.st_size - start);
    }
    if (movie)
        quicktime_close(movie);
    made = made && fstat(scratch, &st) == 0 && st.st_size > end;
    if (made) {
        head.resize(size_t(start));
        index.resize(size_t(st.st_size - end));
        made = ReadAt(scratch, head, 0) && ReadAt(scratch, index, end);
    }
    close(scratch);
    // The index is one atom, whose size comes first: the library does not
    // report the writes that failed.
    const unsigned char* size = reinterpret_cast<const unsigned char*>(index.data());
    const bool whole = made && index.size() >= 4
        && (uint32_t(size[0]) << 24 | uint32_t(size[1]) << 16 | uint32_t(size[2]) << 8 | size[3]) == index.size();
    return whole ? 0 : EIO;
}

// The movie `path` holds the video frames of `lengths`, and no others.
bool HoldsFrames(const std::string& path, const std::vector<uint32_t>& lengths)
{
    quicktime_t* movie = quicktime_open(path.c_str(), 1, 0);
    bool holds
        = movie && quicktime_video_tracks(movie) == 1 && quicktime_video_length(movie, 0) == long(lengths.size());
    for (size_t i = 0; holds && i < lengths.size(); ++i)
        holds = quicktime_frame_size(movie, long(i), 0) == long(lengths[i]);
    if (movie)
        quicktime_close(movie);
    return holds;
}

// The end of a message: the system's reason for `error`, when there is one.
std::string Ending(int error) { return error != 0 ? std::string(": ") + std::strerror(error) + "." : "."; }

} // namespace

KgMovieFile::KgMovieFile(int width, int height, float frameRate)
    : mWidth(width)
    , mHeight(height)
    , mFrameRate(frameRate)
{
}

KgMovieFile::~KgMovieFile() { close(); }

bool KgMovieFile::reserve(off_t end, size_t frames)
{
    // The index takes no more than this, with 64-bit offsets.
    const off_t room = end + mEmptyIndex + off_t(frames) * 16;
    if (room > mReserved) {
        const std::vector<char> zeros(size_t(room - std::max(end, mReserved)));
        if (!WriteAt(mFd, zeros.data(), zeros.size(), std::max(end, mReserved)))
            return false;
        mReserved = room;
    }
    return true;
}

bool KgMovieFile::create(const std::string& path)
{
    if (!KtCheckFileWritable(path.c_str()))
        return false;
    if (!mFile.create(path) || (mFd = open(mFile.writePath().c_str(), O_RDWR | O_CLOEXEC)) < 0 || !start()
        || !reserve(mEnd, 0))
        return fail("Couldn't create " + path + Ending(errno));
    return true;
}

bool KgMovieFile::adopt(const std::string& path, const std::string& writePath, const std::vector<uint32_t>& lengths)
{
    mFile.adopt(path, writePath);
    mLengths = lengths;
    const bool started = start();
    for (uint32_t length : lengths)
        mEnd += length;
    mFd = started ? open(writePath.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (mFd < 0 && errno == ENOENT) {
        // The writer that ended had moved the movie into place.
        mFile.release();
        if (started && HoldsFrames(path, lengths))
            return true;
    }
    struct stat st;
    if (mFd < 0 || fstat(mFd, &st) != 0 || st.st_size < mEnd)
        return fail("Couldn't write the movie " + path + ".");
    mReserved = st.st_size;
    return true;
}

bool KgMovieFile::start()
{
    std::string head, index;
    if (const int error = MakeIndex(mWidth, mHeight, mFrameRate, mLengths, 0, head, index)) {
        errno = error;
        return false;
    }
    mEnd = mReserved = off_t(head.size());
    mEmptyIndex = off_t(index.size());
    return true;
}

bool KgMovieFile::addFrame(const void* bytes, size_t length)
{
    if (mFd < 0) {
        KtPushError("No movie is open to add a frame to.");
        return false;
    }
    if (!bytes || length == 0 || length > size_t(INT_MAX)) {
        KtPushError("Unable to write image.");
        return false;
    }
    // The room for the index is held after the frames, so that a disk that
    // fills or the file-size limit leaves it to the frames before.
    if (!WriteAt(mFd, bytes, length, mEnd) || !reserve(mEnd + off_t(length), mLengths.size() + 1)) {
        KtPushError(KtStr(("Unable to write image" + Ending(errno)).c_str()));
        return false;
    }
    mLengths.push_back(uint32_t(length));
    mEnd += off_t(length);
    return true;
}

bool KgMovieFile::close()
{
    if (mFd < 0)
        return true;
    const std::string movie = "the movie " + mFile.finalPath();
    if (mLengths.empty())
        return fail("The movie " + mFile.finalPath() + " has no frame.");
    // The index goes where its room is held, and what follows it (of a
    // frame that failed, the rest of the room, what a writer that ended
    // left) is cut off.
    std::string head, index;
    int error = MakeIndex(mWidth, mHeight, mFrameRate, mLengths, mLengths.size(), head, index);
    const off_t end = mEnd + off_t(index.size());
    struct stat st;
    if (error == 0
        && !(WriteAt(mFd, head.data(), head.size(), 0) && WriteAt(mFd, index.data(), index.size(), mEnd)
            && fstat(mFd, &st) == 0 && (st.st_size <= end || ftruncate(mFd, end) == 0)))
        error = errno;
    const int fd = mFd;
    mFd = -1;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return fail("Couldn't write " + movie + Ending(error));
    if (!HoldsFrames(mFile.writePath(), mLengths))
        return fail("Couldn't write " + movie + ".");
    if (!mFile.commit())
        return fail("Couldn't write " + movie + Ending(errno));
    return true;
}

bool KgMovieFile::fail(const std::string& message)
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    mFile.discard();
    KtPushError(KtStr(message.c_str()));
    return false;
}
