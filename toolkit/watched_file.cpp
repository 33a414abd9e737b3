/*
 * Reads modification times and compares them with a stored one to tell whether a file has changed.
 * A caller stores the time with updateTime and later asks hasChanged; both need the same
 * resolveCompressed value, or the two times may belong to different files.
 */
#include "toolkit/watched_file.h"

#include "toolkit/cstring_helpers.h"
#include "toolkit/path.h"

#include <fstream>
#include <sys/stat.h>

namespace {

KtStr effectivePath(const KtStr& path, bool resolveCompressed)
{
    return resolveCompressed ? KtResolveCompressedName(path.c_str()) : path;
}

} // namespace

int64_t KtFileModTime(const char* path, bool resolveCompressed)
{
    KtStr name = resolveCompressed ? KtResolveCompressedName(path) : KtStr(path);
    // Opening the file first makes one that exists but cannot be read give 0, just as a missing
    // one does.
    std::ifstream probe(name.c_str());
    if (!probe)
        return 0;
    probe.close();
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

KtWatchedFile::~KtWatchedFile()
{
    path = KtStr();
    time = 0;
}

bool KtWatchedFile::exists(bool resolveCompressed) const
{
    return !path.isNull() && KtFileExists(effectivePath(path, resolveCompressed).c_str());
}

bool KtWatchedFile::isReadable(bool resolveCompressed) const
{
    return !path.isNull() && KtIsReadable(effectivePath(path, resolveCompressed).c_str());
}

bool KtWatchedFile::isWritable(bool resolveCompressed) const
{
    return !path.isNull() && KtIsWritable(effectivePath(path, resolveCompressed).c_str());
}

bool KtWatchedFile::hasChanged(bool resolveCompressed) const
{
    // A file that vanished after its time was stored counts as changed, since 0 differs from that
    // time.
    return !path.isNull() && KtFileModTime(path.c_str(), resolveCompressed) != time;
}

int64_t KtWatchedFile::updateTime(bool resolveCompressed)
{
    time = path.isNull() ? 0 : KtFileModTime(path.c_str(), resolveCompressed);
    return time;
}

void KtWatchedFile::setPath(const KtStr& p)
{
    path = p;
    time = 0;
}
