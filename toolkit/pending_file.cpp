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

// The temporary names of `target` made by the process `pid` begin with this.
std::string TemporaryPrefix(const std::string& target, long pid)
{
    size_t slash = target.rfind('/');
    std::string folder = FolderOf(target);
    std::string stem = "." + target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kMaxStemLength);
    return folder + stem + "." + std::to_string(pid) + "-";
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
    const std::string prefix = TemporaryPrefix(target, long(getpid()));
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
        std::remove(mWritePath.c_str());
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
    mPending = writePath != finalPath;
}

void KtPendingFile::removeLeftBy(const std::string& finalPath, long pid)
{
    const std::string prefix = TemporaryPrefix(KtFollowLinks(finalPath), pid);
    const size_t slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string start = prefix.substr(slash == std::string::npos ? 0 : slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> left;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, start.size(), start) == 0 && name.size() > start.size() + 4
            && name.compare(name.size() - 4, 4, ".tmp") == 0)
            left.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : left)
        std::remove((slash == std::string::npos ? name : folder + name).c_str());
}
