#include "tool/interrupts.h"

#include "toolkit/message_list.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The request that asked the run to stop: its signal in the high half, its
// sender's process id in the low one; 0 while none has.
std::atomic<uint64_t> gInterrupt {0};
std::atomic<long long> gInterruptTime {0}; // when it came, in nanoseconds
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
    "the handler may only touch lock-free values");

// GNU timeout signals its command and then its own process group, which
// holds the command: one request arrives twice, microseconds apart.
constexpr long long kSameRequest = 100000000; // 0.1 s

long long Now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Records the first request; the same one again is let be, and any other
// ends the process by its signal.
extern "C" void OnInterrupt(int signal, siginfo_t* info, void*)
{
    const uint64_t request = uint64_t(signal) << 32 | uint32_t(info->si_pid);
    const long long now = Now();
    // Stored before the request, so that a copy that finds the request finds
    // its time too.
    if (gInterrupt.load() == 0)
        gInterruptTime.store(now);
    uint64_t first = 0;
    if (gInterrupt.compare_exchange_strong(first, request))
        return;
    if (first == request && now - gInterruptTime.load() < kSameRequest)
        return;
    std::signal(signal, SIG_DFL);
    raise(signal);
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "SIGHUP";
    }
}

} // namespace

void CatchInterrupts()
{
    struct sigaction action { };
    action.sa_sigaction = OnInterrupt;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals) {
        // One ignored at start (nohup, a background job of a script) stays
        // ignored, here and in the programs the run starts.
        struct sigaction inherited { };
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

int InterruptSignal() { return int(gInterrupt.load() >> 32); }

void EndByInterrupt()
{
    const int signal = InterruptSignal();
    KtPushError("Interrupted by %s.", SignalName(signal));
    KtFlushMessages();
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void BlockInterrupts(sigset_t& old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals)
        sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &old);
}

void RestoreSignalMask(const sigset_t& old) { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

void IgnoreInterrupts()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_IGN);
}
