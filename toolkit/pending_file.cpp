#include "toolkit/pending_file.h"

#include "toolkit/file_system.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Temporary names stay within the file-name length limit however long the
// final name is.
constexpr size_t kMaxStemLength = 200;

std::atomic<unsigned> gPendingCount {0};

// The folder part of a path, with its '/'; "" for a bare name.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Every temporary name of `target` begins with this, then the number of the
// process that made it, '-', a count and ".tmp".
std::string TemporaryStem(const std::string& target)
{
    size_t slash = target.rfind('/');
    return FolderOf(target) + "." + target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kMaxStemLength)
        + ".";
}

bool IsNumber(const std::string& text, size_t from, size_t to)
{
    return from < to && text.find_first_not_of("0123456789", from) >= to;
}

// `name` is one of the temporary names of `target`, made by the process
// `pid` (by any process when -1).
bool IsTemporaryName(const std::string& name, const std::string& target, long pid)
{
    const std::string stem = TemporaryStem(target);
    const size_t end = name.size() - 4;
    if (name.size() < stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 || name.compare(end, 4, ".tmp") != 0)
        return false;
    const size_t dash = name.find('-', stem.size());
    return dash < end && IsNumber(name, stem.size(), dash) && IsNumber(name, dash + 1, end)
        && (pid < 0 || name.compare(stem.size(), dash - stem.size(), std::to_string(pid)) == 0);
}

// Only a regular file can be a temporary file of this class: whatever else
// took its name (a device, a FIFO, a link) is not this program's to remove.
void RemoveTemporary(const std::string& name)
{
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        unlink(name.c_str());
}

} // namespace

KtPendingFile::~KtPendingFile() { discard(); }

bool KtPendingFile::create(const std::string& finalPath)
{
    discard();
    mFinalPath = finalPath;
    mWritePath = finalPath;
    mTarget = finalPath;
    const std::string target = KtFollowLinks(finalPath);
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return true;
    const std::string prefix = TemporaryStem(target) + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + std::to_string(gPendingCount++) + ".tmp";
        // O_EXCL: never an existing file or a link planted under that name.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            mTarget = target;
            mWritePath = name;
            mPending = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool KtPendingFile::commit()
{
    if (!mPending)
        return true;
    // A name that became something else than a file (a device, a FIFO, a
    // link) since the file was made is not replaced.
    struct stat st;
    if (lstat(mTarget.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        discard();
        errno = EEXIST;
        return false;
    }
    if (std::rename(mWritePath.c_str(), mTarget.c_str()) != 0) {
        int error = errno;
        discard();
        errno = error;
        return false;
    }
    mPending = false;
    return true;
}

void KtPendingFile::discard()
{
    if (mPending)
        RemoveTemporary(mWritePath);
    mPending = false;
}

std::string KtPendingFile::release()
{
    mPending = false;
    return mWritePath;
}

void KtPendingFile::adopt(const std::string& finalPath, const std::string& writePath)
{
    discard();
    mFinalPath = finalPath;
    mWritePath = writePath;
    mTarget = KtFollowLinks(finalPath);
    // Only a temporary name of the final one is this class's to rename or
    // remove: a device or a FIFO was written under its own name.
    mPending = IsTemporaryName(writePath, mTarget, -1);
}

void KtPendingFile::removeLeftBy(const std::string& finalPath, long pid)
{
    const std::string target = KtFollowLinks(finalPath);
    const std::string folder = FolderOf(target);
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> left;
    while (dirent* e = readdir(dir))
        if (IsTemporaryName(folder + e->d_name, target, pid))
            left.push_back(folder + e->d_name);
    closedir(dir);
    for (const std::string& name : left)
        RemoveTemporary(name);
}
