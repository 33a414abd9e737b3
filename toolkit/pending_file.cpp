#include "toolkit/pending_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary names stay within the file-name length limit however long the
// final name is.
constexpr size_t kMaxStemLength = 200;

std::atomic<unsigned> gPendingCount {0};

} // namespace

KtPendingFile::~KtPendingFile() { discard(); }

bool KtPendingFile::create(const std::string& finalPath)
{
    discard();
    mFinalPath = finalPath;
    mWritePath = finalPath;
    mTarget = finalPath;
    // A link is followed, so that the file it points at is the one replaced.
    std::string target = finalPath;
    char resolved[PATH_MAX];
    struct stat st;
    if (lstat(finalPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(finalPath.c_str(), resolved))
        target = resolved;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return true;
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string stem = "." + target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kMaxStemLength);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name
            = folder + stem + "." + std::to_string(getpid()) + "-" + std::to_string(gPendingCount++) + ".tmp";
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
