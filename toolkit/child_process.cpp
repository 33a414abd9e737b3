/*
 * Runs other programs through posix_spawnp and reports how they ended. KtSpawn sets up descriptors
 * and signals and hands the child's id to the caller, who then owes it one KtWaitChild; the status
 * this returns goes to KtChildSucceeded or KtDescribeWaitStatus, which both accept -1 for a failed
 * wait. KtStartDetached calls KtSpawn from a forked process of its own, so its caller has nothing
 * to wait for.
 */
#include "toolkit/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The pointers borrow the strings' storage, so argv must stay alive and unchanged while the result
// is in use.
std::vector<char*> argPointers(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

int KtSpawn(const std::string& program, const std::vector<std::string>& argv, int stdinFd, int stdoutFd, pid_t* pid)
{
    if (argv.empty())
        return EINVAL;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    // File actions run in the order they were added: closing from 3 up before the dup2 steps would
    // lose a stdinFd or stdoutFd of 3 or more.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigset_t noneBlocked;
    // Without an empty mask the child would inherit the calling thread's, including a SIGPIPE
    // blocked there.
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &noneBlocked);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args = argPointers(argv);
    pid_t child = -1;
    int rc = posix_spawnp(&child, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0 && pid)
        *pid = child;
    return rc;
}

int KtWaitChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

bool KtChildSucceeded(int waitStatus)
{
    return waitStatus != -1 && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

std::string KtDescribeWaitStatus(int waitStatus)
{
    if (waitStatus == -1)
        return "could not be waited for";
    if (WIFEXITED(waitStatus))
        return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus))
        return "was killed by signal " + std::to_string(WTERMSIG(waitStatus));
    return "ended abnormally";
}

int KtStartDetached(const std::string& program, const std::vector<std::string>& argv)
{
    // An intermediate child starts the program and ends at once, so the
    // program is adopted by init and reaped there; the intermediate child
    // hands back the start result through a pipe.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;
    pid_t middle = fork();
    if (middle < 0) {
        int err = errno;
        close(report[0]);
        close(report[1]);
        return err;
    }
    if (middle == 0) {
        close(report[0]);
        int rc = KtSpawn(program, argv, -1, -1, nullptr);
        ssize_t ignored = write(report[1], &rc, sizeof rc);
        (void)ignored;
        // _exit skips exit handlers and stdio flushing, which would otherwise act on copies of the
        // parent's state.
        _exit(0);
    }
    // With this end still open here, the read below would never see the end of the pipe if the
    // middle process died before writing.
    close(report[1]);
    int rc = ECHILD;
    ssize_t n;
    do
        n = read(report[0], &rc, sizeof rc);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    KtWaitChild(middle);
    return n == sizeof rc ? rc : ECHILD;
}
