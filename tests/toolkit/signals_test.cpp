/*
 * Checks which signals the installed handlers take over and what they print, then the process and
 * machine queries. Handlers are installed inside EXPECT_EXIT, so they live in a child process and
 * leave the test program's own actions alone. That child reports back through its exit status and
 * its standard error.
 */
#include "toolkit/signals.h"

#include "toolkit/system_info.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// Each signal must end the child by SIGABRT after the report, whichever signal came in. The
// exit(0) is reached when a signal is survived, and then fails the expectation. SIGBUS prints the
// heading with no description.
TEST(SignalsDeathTest, HandledSignalsReportAndAbort)
{
    struct Case {
        int signal;
        const char* output;
    } cases[] = {
        {SIGTERM, "^signal caught: \nTerminated\n$"},
        {SIGINT, "^signal caught: \ninterrupt \\(rubout\\)\n$"},
        {SIGPIPE, "^signal caught: \nBroken Pipe\n$"},
        {SIGSEGV, "^signal caught: \nSegmentation Fault\n$"},
        {SIGABRT, "^signal caught: \nAbort\n$"},
        {SIGBUS, "^signal caught: \n$"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                KtInstallSignalHandlers(false);
                raise(c.signal);
                std::exit(0);
            },
            ::testing::KilledBySignal(SIGABRT), c.output)
            << c.signal;
    }
}

// A null new action makes sigaction a pure query.
bool HasDefaultAction(int signal)
{
    struct sigaction now;
    sigaction(signal, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

// Installing with true must leave SIGINT and SIGTERM at their defaults, and installing with false
// afterwards must take them over. Both findings are folded into the exit code.
TEST(SignalsDeathTest, ChildAndJobControlSignalsKeepTheirActions)
{
    EXPECT_EXIT(
        {
            KtInstallSignalHandlers(true);
            bool fatalOnly = HasDefaultAction(SIGINT) && HasDefaultAction(SIGTERM) && !HasDefaultAction(SIGSEGV);
            KtInstallSignalHandlers(false);
            bool full = !HasDefaultAction(SIGINT) && !HasDefaultAction(SIGPIPE);
            for (int s : {SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU})
                full = full && HasDefaultAction(s);
            // A child that ends does not end the program.
            pid_t child = fork();
            if (child == 0)
                _exit(0);
            waitpid(child, nullptr, 0);
            std::exit(fatalOnly && full ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SystemInfoTest, ProcessesAndTheMachine)
{
    EXPECT_TRUE(KtProcessExists(getpid()));
    EXPECT_FALSE(KtProcessExists(0));
    EXPECT_FALSE(KtProcessExists(-1));
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // The child must be reaped first, because an ended child keeps its process entry until it is
    // waited for.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(KtProcessExists(child));

    EXPECT_EQ(KtCpuCount(), static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)));
    int64_t before = KtElapsedTicks();
    usleep(30000);
    EXPECT_GT(KtElapsedTicks(), before);

    char host[256] = {};
    gethostname(host, sizeof host - 1);
    // The host name is expected to be cut to 79 characters.
    EXPECT_EQ(std::string(KtHostName().c_str()), std::string(host).substr(0, 79));

    KtStr login, full;
    ASSERT_TRUE(KtUserName(&login, &full));
    EXPECT_STREQ(login.c_str(), getpwuid(geteuid())->pw_name);
    EXPECT_STREQ(full.c_str(), getpwuid(geteuid())->pw_gecos);
    EXPECT_TRUE(KtUserName(nullptr, nullptr));
}

} // namespace
