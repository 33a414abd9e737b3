#include "tool/interrupts.h"

#include "toolkit/message_list.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> gInterrupt {0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

extern "C" void OnInterrupt(int signal)
{
    int none = 0;
    if (gInterrupt.compare_exchange_strong(none, signal))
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
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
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

int InterruptSignal() { return gInterrupt.load(); }

void EndByInterrupt()
{
    const int signal = gInterrupt.load();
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
