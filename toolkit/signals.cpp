/*
 * Reports a caught signal on standard error and ends the process. KtInstallSignalHandlers
 * registers KtSignalHandler, which interrupts the program at an arbitrary point, so its path
 * through lineFor and writeText uses constant strings and write() only, with no allocation or
 * stdio. Whatever signal came in, the process ends by SIGABRT and exit handlers do not run.
 */
#include "toolkit/signals.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

const int kFatalSignals[] = {SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV};
const int kOtherSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2};

const char* lineFor(int signal)
{
    // The handler can also be called directly, so signals that are not installed have lines too.
    // nullptr makes it write the first text only.
    switch (signal) {
    case SIGHUP: return "hangup\n";
    case SIGINT: return "interrupt (rubout)\n";
    case SIGQUIT: return "quit (ASCII FS)\n";
    case SIGILL: return "illegal instruction\n";
    case SIGABRT: return "Abort\n";
    case SIGFPE: return "Arithmetic Exception\n";
    case SIGKILL: return "Killed\n";
    case SIGUSR1: return "User Signal 1\n";
    case SIGSEGV: return "Segmentation Fault\n";
    case SIGUSR2: return "User Signal 2\n";
    case SIGPIPE: return "Broken Pipe\n";
    case SIGALRM: return "Alarm Clock\n";
    case SIGTERM: return "Terminated\n";
    case SIGCHLD: return "Child Status Changed\n";
    case SIGCONT: return "Continued\n";
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return "Stopped\n";
    default: return nullptr;
    }
}

// Only async-signal-safe calls from here on.
void writeText(const char* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    while (n > 0) {
        // write() may take only part of the text, so the loop goes on with the rest. An error ends
        // the output quietly, because the handler still has to reach abort().
        ssize_t w = write(STDERR_FILENO, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void install(int signal)
{
    struct sigaction action = {};
    action.sa_handler = KtSignalHandler;
    sigemptyset(&action.sa_mask);
    // Back to the default at once, so that the abort below ends the process
    // instead of entering the handler again.
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
}

} // namespace

void KtSignalHandler(int signal)
{
    writeText("signal caught: \n");
    if (const char* line = lineFor(signal))
        writeText(line);
    // abort() must not run this handler once more for its own SIGABRT.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void KtInstallSignalHandlers(bool fatalOnly)
{
    for (int s : kFatalSignals)
        install(s);
    if (!fatalOnly)
        for (int s : kOtherSignals)
            install(s);
}
