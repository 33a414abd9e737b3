#include "tool/process_counts.h"

#include "toolkit/message_list.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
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

int CountFromEnvironment(const char* name, const char* value, int hardware)
{
    if (!value)
        return 0;
    // Blanks around the number and a '+' before it are taken, as the OpenMP
    // runtime takes them.
    const char* p = value;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+')
        ++p;
    while (*p == '0' && std::isdigit(static_cast<unsigned char>(p[1])))
        ++p;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    const std::string number(digits, p);
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (number.empty() || number == "0" || *p) {
        KtPushWarning("%s=\"%s\" is not a whole number of at least 1; the default, one per hardware thread, is used.",
            name, value);
        return 0;
    }
    // A number of more digits than an int holds is above any hardware.
    if (number.size() > 9 || std::stoi(number) > hardware) {
        KtPushWarning("%s=%s is more than the %d hardware threads of this process; %d are used.", name, number.c_str(),
            hardware, hardware);
        return hardware;
    }
    return std::stoi(number);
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
