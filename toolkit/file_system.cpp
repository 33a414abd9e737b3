/*
 * Wraps the system's file calls: type tests, link following, removal, copying, directory creation
 * and the paths of the running process. The type tests share statMode, which turns a null path or
 * a failed stat into false. Failures surface in different ways: copying pushes messages, directory
 * creation fills an optional string, and a current directory that cannot be found ends the
 * process.
 */
#include "toolkit/file_system.h"

#include "toolkit/cstring_helpers.h"
#include "toolkit/path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// mode is written only on success, so callers must test the result before they use it.
bool statMode(const char* path, mode_t* mode)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return false;
    *mode = st.st_mode;
    return true;
}

bool hasType(const char* path, mode_t type)
{
    mode_t mode;
    return statMode(path, &mode) && (mode & S_IFMT) == type;
}

// Writes the whole block; false when a write fails.
bool writeAll(int fd, const char* data, size_t n)
{
    // write may take fewer bytes than it was given, so the loop moves past what was taken and goes
    // on. A call interrupted by a signal took nothing and is repeated.
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

bool KtIsDirectory(const char* path) { return hasType(path, S_IFDIR); }

bool KtIsFifo(const char* path) { return hasType(path, S_IFIFO); }

bool KtIsSocket(const char* path) { return hasType(path, S_IFSOCK); }

bool KtIsExecutableFile(const char* path)
{
    mode_t mode;
    return statMode(path, &mode) && S_ISREG(mode) && (mode & S_IXUSR);
}

unsigned KtFileMode(const char* path)
{
    mode_t mode;
    return statMode(path, &mode) ? static_cast<unsigned>(mode) : 0;
}

std::string KtFollowLinks(const std::string& path)
{
    std::string name = path;
    // As many links as the system follows; a longer chain is left to the
    // open, which refuses it.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        char target[PATH_MAX];
        // lstat looks at the link itself, not at its target. A name that does not exist also stops
        // the walk here, which is how the missing target of a link becomes the result.
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        const ssize_t n = readlink(name.c_str(), target, sizeof target);
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of the name and is not followed.
        if (n <= 0 || size_t(n) == sizeof target)
            break;
        const size_t slash = name.rfind('/');
        // A relative target counts from the link's folder: /a/b pointing at c/d gives /a/c/d.
        // readlink adds no terminating zero, hence the explicit length.
        name = target[0] == '/' || slash == std::string::npos
            ? std::string(target, size_t(n))
            : name.substr(0, slash + 1) + std::string(target, size_t(n));
    }
    return name;
}

bool KtRemoveFile(const char* path) { return unlink(path) == 0; }

bool KtRemoveDir(const KtStr& path) { return rmdir(path.c_str()) == 0; }

bool KtChangeDir(const KtStr& path) { return chdir(path.c_str()) == 0; }

int KtCopyBlockKilobytes() { return 64; }

bool KtCopyFile(const char* from, const char* to, KtMessageList& messages)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        KtPushError(messages, "Couldn't open %s", from);
        return false;
    }
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        KtPushError(messages, "Couldn't create %s", to);
        close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> block(size_t(KtCopyBlockKilobytes()) * 1024);
    for (;;) {
        ssize_t n = read(in, block.data(), block.size());
        // An interrupted read delivered nothing and is simply repeated; other negative results end
        // the copy.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            KtPushError(messages, "Error reading from %s.", from);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, block.data(), static_cast<size_t>(n))) {
            KtPushError(messages, "Error writing to %s.", to);
            ok = false;
        }
    }
    close(out);
    close(in);
    return ok;
}

bool KtMakeDirs(const KtStr& path, KtStr* error)
{
    KtStr p = path;
    if (p.length() > 0 && p.c_str()[p.length() - 1] == '/')
        p = p.chop(1);
    if (KtFileExists(p.c_str())) {
        if (KtIsDirectory(p.c_str()))
            return true;
        if (error)
            *error = p + " already exists, but is not a directory.";
        return false;
    }
    KtStr parent = KtPathDirName(p.c_str());
    // Parents come first: for a/b/c with only a present, the recursion stops at a, then a/b and
    // a/b/c are made. A failure further up ends the whole call, with its reason already in error.
    if (!parent.isNull() && parent.length() > 0 && !KtMakeDirs(parent, error))
        return false;
    if (mkdir(p.c_str(), 0777) != 0 && error) {
        // errno is saved before the string operations below can change it.
        int err = errno;
        if (err == EACCES)
            *error = parent.isNull() ? p + " is not writable." : parent + " is not writable.";
        else if (err == EEXIST)
            *error = p + " already exists.";
        else
            *error = p + " " + std::strerror(err);
    }
    // The result is what is on disk, not what mkdir returned, so a directory that another process
    // made in the meantime counts as success. error may hold text even then; callers should go by
    // the result.
    return KtIsDirectory(p.c_str());
}

KtStr KtCurrentDir()
{
    std::vector<char> buf(4096);
    // Linux can report a current directory outside the process's root as a path without a leading
    // '/', which is refused like a failure.
    if (!getcwd(buf.data(), buf.size()) || buf[0] != '/') {
        std::fputs("Could not get absolute path of current working directory.\n", stderr);
        std::exit(1);
    }
    return KtStr(buf.data());
}

KtStr KtExecutablePath()
{
    const char* link = "/proc/self/exe";
    for (size_t size = 10;; size *= 2) {
        std::vector<char> buf(size);
        ssize_t n = readlink(link, buf.data(), size);
        if (n < 0) {
            std::fprintf(stderr, "Unable to read link %s\n", link);
            return KtStr();
        }
        // A count equal to the size may mean a cut path, so only a smaller one is accepted. Sizes
        // go 10, 20, 40: a path of 25 bytes is read whole on the third try.
        if (static_cast<size_t>(n) < size)
            return KtStr(buf.data(), static_cast<int>(n));
    }
}

const char* KtTempDir() { return "/var/tmp"; }

char* KtStrError(int errorNumber)
{
    char buf[1024];
    // The GNU form may return a static text instead of filling the buffer.
    const char* text = strerror_r(errorNumber, buf, sizeof buf);
    // buf ends with this call, so the text has to be copied.
    return KtStrDup(text);
}
