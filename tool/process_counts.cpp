#include "tool/process_counts.h"

#include "toolkit/message_list.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Holds the threads tried until all have started.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

void* WaitAtGate(void* data)
{
    Gate& gate = *static_cast<Gate*>(data);
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.opened.wait(lock, [&gate] { return gate.open; });
    return nullptr;
}

} // namespace

int HardwareThreads()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int RasterThreads()
{
    // llvmpipe's own reading of the variable: a leading number, or its
    // default when there is none.
    const int hardware = HardwareThreads();
    long wanted = hardware > 1 ? hardware : 0;
    if (const char* set = std::getenv("LP_NUM_THREADS")) {
        char* end = nullptr;
        long n = std::strtol(set, &end, 0);
        if (end != set)
            wanted = n;
    }
    return int(std::clamp(wanted, 0L, 32L));
}

long LlvmpipeThreads(int rasterizers) { return 2L * rasterizers + 1; }

bool DrawingThreadsCanStart(long count)
{
    Gate gate;
    pthread_attr_t small;
    pthread_attr_init(&small);
    // The threads are tried against a limit on processes, not on memory.
    pthread_attr_setstacksize(&small, 65536);
    std::vector<pthread_t> threads;
    threads.reserve(size_t(std::max(0L, count)));
    int error = 0;
    while (!error && long(threads.size()) < count) {
        pthread_t thread;
        error = pthread_create(&thread, &small, WaitAtGate, &gate);
        if (!error)
            threads.push_back(thread);
    }
    pthread_attr_destroy(&small);
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
    if (!error)
        return true;
    KtPushError("Could not start the drawing threads: %s.", std::strerror(error));
    return false;
}
