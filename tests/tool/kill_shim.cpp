// A library the tests preload into the renderer to kill its processes at
// given moments, as SIGKILL may come at any one.
// PIXREEL_TEST_KILL_RENAME holds "<count file>:<n>:<before|after>": the
// first <n> renames onto a name ending in ".mov", counted over every process
// that has the library (by the bytes they add to the count file), end the
// process that makes them by SIGKILL, before the rename takes effect or
// after it.
// PIXREEL_TEST_KILL_CLOSE holds a text: a process that closes a stream on a
// file whose name holds it ends by SIGKILL first, the file half written
// (what the stream had not flushed is lost).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const char* setting = std::getenv("PIXREEL_TEST_KILL_RENAME");
    const size_t length = std::strlen(to);
    char counts[4096] = {}, when[8] = {};
    long killed = 0;
    if (!setting || length < 4 || std::strcmp(to + length - 4, ".mov") != 0
        || std::sscanf(setting, "%4095[^:]:%ld:%7s", counts, &killed, when) != 3)
        return next(from, to);
    const int fd = open(counts, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const bool kill = fd >= 0 && write(fd, "r", 1) == 1 && lseek(fd, 0, SEEK_CUR) <= killed;
    if (fd >= 0)
        close(fd);
    if (kill && std::strcmp(when, "before") == 0)
        raise(SIGKILL);
    const int result = next(from, to);
    if (kill)
        raise(SIGKILL);
    return result;
}

extern "C" int fclose(FILE* stream)
{
    using Close = int (*)(FILE*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
    const char* text = std::getenv("PIXREEL_TEST_KILL_CLOSE");
    if (text && stream) {
        char name[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fileno(stream));
        const ssize_t n = readlink(link.c_str(), name, sizeof name - 1);
        if (n > 0) {
            name[n] = '\0';
            if (std::strstr(name, text))
                raise(SIGKILL);
        }
    }
    return next(stream);
}
