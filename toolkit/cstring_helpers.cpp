/*
 * Wraps C string, formatting and file calls so that sizes, terminators and null texts are handled
 * in one place. The copying functions work within a size given by the caller, while the allocating
 * ones get memory from KtArrayRealloc and hand it to the caller. The file functions pass on what
 * the system reports.
 */
#include "toolkit/cstring_helpers.h"

#include "toolkit/array.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

int KtVsnprintf(char* buffer, std::size_t size, const char* fmt, va_list args)
{
    return std::vsnprintf(buffer, size, fmt, args);
}

int KtSnprintf(char* buffer, std::size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buffer, size, fmt, args);
    va_end(args);
    return n;
}

char* KtStrCopy(char* destination, std::size_t size, const char* source)
{
    if (size == 0)
        return destination;
    // The search stops at size - 1, so a longer source is cut there. memmove allows source and
    // destination to overlap.
    std::size_t n = strnlen(source, size - 1);
    std::memmove(destination, source, n);
    destination[n] = '\0';
    return destination;
}

char* KtStrCat(char* destination, std::size_t size, const char* source)
{
    std::size_t used = strnlen(destination, size);
    if (used >= size)
        return destination; // no terminator within the buffer: leave it
    // With size 8 and "hello" in place, 3 bytes are left, so two characters and the zero byte fit.
    KtStrCopy(destination + used, size - used, source);
    return destination;
}

char* KtStrNCopy(char* destination, std::size_t size, const char* source, std::size_t n)
{
    return std::strncpy(destination, source, n < size ? n : size);
}

char* KtStrAppendAlloc(char* text, const char* addition)
{
    std::size_t have = text ? std::strlen(text) : 0;
    std::size_t add = std::strlen(addition);
    // addition is read after this call, which may move the text, so it must not point into text.
    char* grown = static_cast<char*>(KtArrayRealloc(text, (long long)(have + add + 1), 1));
    std::memcpy(grown + have, addition, add + 1);
    return grown;
}

char* KtStrDup(const char* text)
{
    if (!text)
        return nullptr;
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(KtArrayRealloc(nullptr, (long long)n, 1));
    std::memcpy(copy, text, n);
    return copy;
}

int KtStrCaseCompare(const char* a, const char* b)
{
    for (std::size_t i = 0;; ++i) {
        signed char ca = static_cast<signed char>(a[i]);
        signed char cb = static_cast<signed char>(b[i]);
        // Case is folded only to find where to stop; the result uses the characters as they are,
        // so "a" against "B" gives 66 - 97 = -31.
        if (!ca || !cb || std::toupper(static_cast<unsigned char>(ca)) != std::toupper(static_cast<unsigned char>(cb)))
            return cb - ca;
    }
}

// strrchr would find the terminator for a zero c, hence the test.
const char* KtStrFindLast(const char* text, char c) { return c ? std::strrchr(text, c) : nullptr; }

bool KtFileExists(const char* path) { return access(path, F_OK) == 0; }

bool KtIsReadable(const char* path) { return access(path, R_OK) == 0; }

bool KtIsWritable(const char* path) { return access(path, W_OK) == 0; }

bool KtIsExecutable(const char* path) { return access(path, X_OK) == 0; }

std::FILE* KtFileOpen(const char* path, const char* mode) { return std::fopen(path, mode); }

int KtTouchFile(const char* path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return -1;
    struct utimbuf times;
    // utime sets both times, so the old access time is read first and passed back, in whole
    // seconds.
    times.actime = status.st_atime;
    times.modtime = std::time(nullptr);
    return utime(path, &times);
}
