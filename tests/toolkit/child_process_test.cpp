#include "toolkit/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>

namespace {

// The renderer ignores the signals of failed writes; the programs it starts
// end by them as when started from a shell.
TEST(ChildProcess, ProgramsGetTheDefaultActionsOfIgnoredWriteSignals)
{
    for (int signal : {SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(signal);
        struct sigaction ignore {
        }, saved {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(signal, &ignore, &saved), 0);
        pid_t pid = -1;
        const int started = KtSpawn("sh", {"sh", "-c", "kill -" + std::to_string(signal) + " $$"}, -1, -1, &pid);
        const int status = started == 0 ? KtWaitChild(pid) : -1;
        sigaction(signal, &saved, nullptr);
        ASSERT_EQ(started, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    }
}

} // namespace
