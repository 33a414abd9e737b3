#include "graphics/movie_file.h"

#include "toolkit/file_check.h"
#include "toolkit/message_list.h"

#include <fcntl.h>
#include <lqt/lqt.h>
#include <lqt/quicktime.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

namespace {

constexpr off_t kPunchStep = 4 << 20;
// The most room held ahead of the frames.
constexpr off_t kMaxStep = off_t(16) << 20;
constexpr off_t kMaxOffset = std::numeric_limits<off_t>::max();

// fallocate of `fd` from `from` to `to`, again when interrupted; 0 or the
// error.
int Hold(int fd, off_t from, off_t to)
{
    while (fallocate(fd, 0, from, to - from) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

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

// The big-endian 32-bit number at `at` of `bytes`.
uint32_t Word(const std::string& bytes, size_t at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&bytes[at]);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The atom at the start of `bytes` is all of them: the library does not
// report the writes that failed.
bool OneAtom(const std::string& bytes) { return bytes.size() >= 4 && Word(bytes, 0) == bytes.size(); }

// Dates the movie, its track and its media in the atoms of `atoms` from `at`
// to `end`: their times of creation and of change become `time`.
void Date(std::string& atoms, size_t at, size_t end, std::time_t time)
{
    // QuickTime counts from 1904.
    const uint32_t since1904 = uint32_t(int64_t(time) + 2082844800);
    while (end - at >= 8) {
        const size_t size = Word(atoms, at);
        if (size < 8 || size > end - at)
            return;
        const std::string type = atoms.substr(at + 4, 4);
        if (type == "moov" || type == "trak" || type == "mdia")
            Date(atoms, at + 8, at + size, time);
        // Version 0 holds the two times in 32 bits, after the version and flags.
        if ((type == "mvhd" || type == "tkhd" || type == "mdhd") && size >= 20 && atoms[at + 8] == 0)
            for (size_t field : {at + 12, at + 16})
                for (size_t i = 0; i < 4; ++i)
                    atoms[field + i] = char(since1904 >> (24 - 8 * i));
        at += size;
    }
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

KgMovieFile::KgMovieFile(int width, int height, float frameRate, std::time_t created)
    : mWidth(width)
    , mHeight(height)
    , mFrameRate(frameRate)
    , mCreated(created)
{
}

KgMovieFile::~KgMovieFile() { close(); }

bool KgMovieFile::reserve(off_t end, size_t frames)
{
    // The index takes no more than this, with 64-bit offsets; it is held in
    // whole pages, so that small frames seldom need more.
    const off_t room = (end + mEmptyIndex + off_t(frames) * 16 + 4095) / 4096 * 4096;
    if (room <= mReserved)
        return true;
    rlimit limit;
    const off_t largest = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? off_t(std::min<rlim_t>(limit.rlim_cur, rlim_t(kMaxOffset)))
        : kMaxOffset;
    if (mHolds) {
        // Held from where the room held ends, the frame's own with it, so that
        // the file's blocks follow each other, and ahead in steps that grow
        // with the movie, so that it lies in few pieces. A step that does not
        // fit (the disk, the file-size limit) gives back what it got to the
        // room needed alone.
        const off_t step = std::max(room, std::min(room + std::min(room / 16, kMaxStep), largest) / 4096 * 4096);
        int error = Hold(mFd, mReserved, step);
        off_t held = step;
        if ((error == ENOSPC || error == EDQUOT || error == EFBIG) && step > room) {
            if (ftruncate(mFd, mReserved) != 0)
                return false;
            error = Hold(mFd, mReserved, room);
            held = room;
        }
        // A device (no regular file) has no room to hold.
        if (error == 0 || error == ENODEV) {
            mReserved = held;
            return true;
        }
        if (error != EOPNOTSUPP && error != ENOSYS) {
            errno = error;
            return false;
        }
        // Held by writing, the room would cost a write a block: nothing is
        // held, and a full disk takes the last frames' room at the close.
        mHolds = false;
    }
    if (room > largest) {
        errno = EFBIG;
        return false;
    }
    return true;
}

bool KgMovieFile::create(const std::string& path)
{
    if (!KtCheckFileWritable(path.c_str()))
        return false;
    if (!mFile.create(path) || (mFd = open(mFile.writePath().c_str(), O_RDWR | O_CLOEXEC)) < 0
        || !start(mFile.writePath()) || !reserve(mEnd, 0))
        return fail("Couldn't create " + path + Ending(errno));
    return true;
}

bool KgMovieFile::adopt(const std::string& path, const std::string& writePath, const std::vector<uint32_t>& lengths)
{
    mFile.adopt(path, writePath);
    mFd = open(writePath.c_str(), O_RDWR | O_CLOEXEC);
    if (mFd < 0 && errno == ENOENT) {
        // The writer that ended had moved the movie into place.
        mFile.release();
        if (HoldsFrames(path, lengths)) {
            mLengths = lengths;
            return true;
        }
    }
    struct stat st;
    if (mFd < 0 || !reindex(lengths) || fstat(mFd, &st) != 0 || st.st_size < mEnd)
        return fail("Couldn't write the movie " + path + ".");
    mReserved = st.st_size;
    return true;
}

bool KgMovieFile::reindex(const std::vector<uint32_t>& lengths)
{
    // The library empties the file it opens before the file in memory takes
    // its place: the null device, so that the movie's folder, which may take
    // no more files, needs none; where there is none (a bare chroot, where
    // the name would make a file), a new file beside the movie, which goes
    // at once. Then it is given zeros of the frames' lengths.
    struct stat null;
    bool indexed = stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && start("/dev/null");
    if (!indexed) {
        dropIndex();
        KtPendingFile empty;
        indexed = empty.create(mFile.finalPath()) && start(empty.writePath());
        empty.discard();
    }
    const std::vector<unsigned char> zeros(lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end()));
    for (uint32_t length : lengths) {
        indexed = indexed && length > 0 && index(zeros.data(), length);
        mEnd += length;
    }
    mLengths = lengths;
    return indexed;
}

bool KgMovieFile::start(const std::string& emptyFile)
{
    std::string head, index;
    if (!openIndex(emptyFile) || !closeIndex(mStart, head, index) || !openIndex(emptyFile))
        return false;
    mEnd = mReserved = mStart;
    mEmptyIndex = off_t(index.size());
    return true;
}

bool KgMovieFile::openIndex(const std::string& emptyFile)
{
    if ((mScratch = memfd_create("movie index", MFD_CLOEXEC)) < 0)
        return false;
    // Its failure to open is that of opening the file.
    errno = 0;
    if (!(mIndex = quicktime_open(emptyFile.c_str(), 0, 1)))
        return false;
    char codec[] = "jpeg";
    if (mWidth <= 0 || mHeight <= 0 || quicktime_set_video(mIndex, 1, mWidth, mHeight, mFrameRate, codec) != 0) {
        errno = 0;
        return false;
    }
    // The library opens its file by name, and a file in memory has none
    // without /proc: it takes the place of the one opened.
    if (dup3(mScratch, lqt_fileno(mIndex), O_CLOEXEC) < 0)
        return false;
    mStart = mPunched = off_t(quicktime_byte_position(mIndex));
    return true;
}

bool KgMovieFile::index(const void* bytes, size_t length)
{
    if (quicktime_write_frame(mIndex, static_cast<unsigned char*>(const_cast<void*>(bytes)), int64_t(length), 0) != 0)
        return false;
    // What the library wrote of the frames goes, every few megabytes, so
    // that the file in memory keeps little of them.
    struct stat st;
    if (off_t(quicktime_byte_position(mIndex)) - mPunched >= kPunchStep && fstat(mScratch, &st) == 0
        && st.st_size > mPunched
        && fallocate(mScratch, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, mPunched, st.st_size - mPunched) == 0)
        mPunched = st.st_size;
    return true;
}

bool KgMovieFile::closeIndex(off_t end, std::string& head, std::string& index)
{
    bool made = quicktime_close(mIndex) == 0;
    mIndex = nullptr;
    errno = 0; // the library gives no reason
    struct stat st;
    made = made && fstat(mScratch, &st) == 0 && st.st_size > end;
    if (made) {
        head.resize(size_t(mStart));
        index.resize(size_t(st.st_size - end));
        made = ReadAt(mScratch, head, 0) && ReadAt(mScratch, index, end) && OneAtom(index);
    }
    ::close(mScratch);
    mScratch = -1;
    return made;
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
    if (!reserve(mEnd + off_t(length), mLengths.size() + 1) || !WriteAt(mFd, bytes, length, mEnd)) {
        KtPushError(KtStr(("Unable to write image" + Ending(errno)).c_str()));
        return false;
    }
    if (!index(bytes, length))
        return fail("Unable to write image.");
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
    // left) is cut off. Every write is checked, and the index is the
    // library's of these frames: the movie is not read back, only found
    // under its name still.
    std::string head, index;
    bool written = closeIndex(mEnd, head, index) && writeIndex(head, index);
    // Where no room was held, the last frames give theirs to the index.
    const size_t frames = mLengths.size();
    for (off_t room = off_t(index.size()) + 4096; !written && (errno == ENOSPC || errno == EDQUOT); room *= 2) {
        std::vector<uint32_t> kept = mLengths;
        for (off_t freed = 0; !kept.empty() && freed < room; kept.pop_back())
            freed += kept.back();
        if (kept.empty())
            break;
        written
            = reindex(kept) && ftruncate(mFd, mEnd) == 0 && closeIndex(mEnd, head, index) && writeIndex(head, index);
    }
    if (written && mLengths.size() < frames)
        KtPushWarning("The movie %s leaves out its last %zu frames: the disk had no room for its index.",
            mFile.finalPath().c_str(), frames - mLengths.size());
    struct stat st;
    written = written && fstat(mFd, &st) == 0;
    int error = written ? 0 : errno;
    const int fd = mFd;
    mFd = -1;
    if (::close(fd) != 0 && error == 0) {
        written = false;
        error = errno;
    }
    if (!written)
        return fail("Couldn't write " + movie + Ending(error));
    struct stat named;
    if (stat(mFile.writePath().c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
        return fail("Couldn't write " + movie + ".");
    if (!mFile.commit())
        return fail("Couldn't write " + movie + Ending(errno));
    return true;
}

bool KgMovieFile::writeIndex(const std::string& head, std::string& index)
{
    Date(index, 0, index.size(), mCreated);
    const off_t end = mEnd + off_t(index.size());
    struct stat st;
    return WriteAt(mFd, head.data(), head.size(), 0) && WriteAt(mFd, index.data(), index.size(), mEnd)
        && fstat(mFd, &st) == 0 && (st.st_size <= end || ftruncate(mFd, end) == 0);
}

void KgMovieFile::dropIndex()
{
    if (mIndex)
        quicktime_close(mIndex);
    mIndex = nullptr;
    if (mScratch >= 0)
        ::close(mScratch);
    mScratch = -1;
}

bool KgMovieFile::fail(const std::string& message)
{
    dropIndex();
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    mFile.discard();
    KtPushError(KtStr(message.c_str()));
    return false;
}
