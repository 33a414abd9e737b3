// A library the tests preload into the renderer to make chosen allocations
// fail, as a full memory makes them fail. PIXREEL_TEST_FAIL_ALLOC holds
// "<kind>:<bytes>[-<most>]:<nth>[:<then>[:<every>]]": the nth call of that
// kind asking for exactly <bytes> (0: any size), or from <bytes> to <most>,
// fails, and so does every <every>th (default 1) of the <then> calls of that
// thread that follow it, of any size. The kinds:
// "new[]" (operator new[]) and "new" (operator new and new[]), whose <then>
// calls are those of either; "malloc" (malloc and calloc, which then return
// null); "any" (all of them, an operator new counting again as the malloc
// it makes without the sanitizers). Only the process started with it counts, and, when
// PIXREEL_TEST_FAIL_CHILDREN is set, every process forked from it, each from
// its fork on; set to "only", the children alone count. When
// PIXREEL_TEST_FAIL_WORKERS is set, only the calls of threads other than a
// process's main thread count (the GL library compiles its shaders on the
// main thread), from their start routine on: what the sanitizers' runtime
// allocates while it sets a thread up is not the program's. When
// PIXREEL_TEST_FAIL_LOG names a file, each call made to fail adds a byte to
// it, so that a test knows its fault was met. It forwards to the next
// allocator and thread start, so that it works beside the sanitizers' too.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum Kind { kNone, kArrayNew, kAnyNew, kMalloc, kAny };

struct Fault {
    Kind kind = kNone;
    Kind asked = kNone; // what the setting names, for the children
    size_t bytes = 0, most = 0;
    long nth = 0, then = 0, every = 1;
    std::atomic<long> seen {0}; // matching calls so far
    bool children = false; // the processes forked count too
    bool workers = false; // only the threads other than the main one count
    const char* log = nullptr; // the file that counts the calls made to fail
};

Fault gFault;
thread_local long tFailing = 0; // calls of this thread still to fail after the nth
thread_local bool tStarted = false; // a thread the process started, in its start routine

// Read once the environment is there; what is allocated before does not
// count.
__attribute__((constructor)) void ReadSetting()
{
    const char* children = std::getenv("PIXREEL_TEST_FAIL_CHILDREN");
    gFault.children = children != nullptr;
    gFault.workers = std::getenv("PIXREEL_TEST_FAIL_WORKERS") != nullptr;
    gFault.log = std::getenv("PIXREEL_TEST_FAIL_LOG");
    pthread_atfork(nullptr, nullptr, [] {
        Fault& f = gFault;
        f.kind = f.children ? f.asked : kNone;
        f.seen = 0;
        tFailing = 0;
        tStarted = false; // the thread that forked is the child's main one
    });
    const char* value = std::getenv("PIXREEL_TEST_FAIL_ALLOC");
    if (!value)
        return;
    Fault& f = gFault;
    char kind[8] = {};
    if (std::sscanf(value, "%7[^:]:%zu-%zu:%ld:%ld:%ld", kind, &f.bytes, &f.most, &f.nth, &f.then, &f.every) < 4) {
        if (std::sscanf(value, "%7[^:]:%zu:%ld:%ld:%ld", kind, &f.bytes, &f.nth, &f.then, &f.every) < 3)
            return;
        f.most = f.bytes;
    }
    if (f.every < 1)
        return;
    if (std::strcmp(kind, "new[]") == 0)
        f.asked = kArrayNew;
    else if (std::strcmp(kind, "new") == 0)
        f.asked = kAnyNew;
    else if (std::strcmp(kind, "malloc") == 0)
        f.asked = kMalloc;
    else if (std::strcmp(kind, "any") == 0)
        f.asked = kAny;
    if (!children || std::strcmp(children, "only") != 0)
        f.kind = f.asked;
}

// A call made to fail, counted in the log; true.
bool Failed()
{
    const int fd = gFault.log ? open(gFault.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (fd >= 0) {
        const ssize_t written = write(fd, "f", 1);
        static_cast<void>(written);
        close(fd);
    }
    return true;
}

bool Fails(Kind kind, size_t bytes)
{
    Fault& f = gFault;
    // The calls after the nth fail whichever new they are.
    if (f.kind == kNone || (f.kind != kAny && (f.kind == kMalloc) != (kind == kMalloc)) || (f.workers && !tStarted))
        return false;
    if (tFailing > 0)
        return --tFailing % f.every == 0 && Failed();
    const bool counted = f.kind == kind || f.kind == kAny || (f.kind == kAnyNew && kind == kArrayNew);
    if (counted && (f.bytes == 0 || (bytes >= f.bytes && bytes <= f.most)) && ++f.seen == f.nth) {
        tFailing = f.then;
        return Failed();
    }
    return false;
}

// What dlsym asks for while the real functions are looked up.
alignas(16) char gEarly[4096];
size_t gEarlyUsed = 0;
bool gLooking = false;

void* Early(size_t bytes)
{
    size_t at = (gEarlyUsed + 15) & ~size_t(15);
    if (at + bytes > sizeof gEarly)
        return nullptr;
    gEarlyUsed = at + bytes;
    return gEarly + at;
}

template <typename F> F Next(F& cache, const char* name)
{
    if (!cache) {
        gLooking = true;
        cache = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        gLooking = false;
    }
    return cache;
}

using Alloc = void* (*)(size_t);
using Calloc = void* (*)(size_t, size_t);
using Free = void (*)(void*);
using Routine = void* (*)(void*);
using Create = int (*)(pthread_t*, const pthread_attr_t*, Routine, void*);
Alloc gNew, gArrayNew, gMallocFn;
Calloc gCallocFn;
Free gFreeFn;
Create gCreate;

struct Start {
    Routine routine;
    void* arg;
};

void* RunStarted(void* p)
{
    const Start start = *static_cast<Start*>(p);
    Next(gFreeFn, "free")(p);
    tStarted = true;
    return start.routine(start.arg);
}

} // namespace

void* operator new(size_t bytes)
{
    if (Fails(kAnyNew, bytes))
        throw std::bad_alloc();
    return Next(gNew, "_Znwm")(bytes);
}

void* operator new[](size_t bytes)
{
    if (Fails(kArrayNew, bytes))
        throw std::bad_alloc();
    return Next(gArrayNew, "_Znam")(bytes);
}

extern "C" void* malloc(size_t bytes)
{
    if (gLooking)
        return Early(bytes);
    if (Fails(kMalloc, bytes))
        return nullptr;
    return Next(gMallocFn, "malloc")(bytes);
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (gLooking) {
        void* p = Early(count * size);
        if (p)
            std::memset(p, 0, count * size);
        return p;
    }
    if (Fails(kMalloc, count * size))
        return nullptr;
    return Next(gCallocFn, "calloc")(count, size);
}

extern "C" void free(void* p)
{
    if (p >= static_cast<void*>(gEarly) && p < static_cast<void*>(gEarly + sizeof gEarly))
        return;
    if (gLooking)
        return; // what dlsym frees while free itself is looked up
    Next(gFreeFn, "free")(p);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, Routine routine, void* arg)
{
    auto* start = static_cast<Start*>(Next(gMallocFn, "malloc")(sizeof(Start)));
    if (!start)
        return EAGAIN;
    *start = {routine, arg};
    const int error = Next(gCreate, "pthread_create")(thread, attr, RunStarted, start);
    if (error != 0)
        Next(gFreeFn, "free")(start);
    return error;
}
