#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Child programs are always started from an argument vector, looked up on
// PATH, without a shell: no character of a file name can change what runs.

// Starts the program (a path, or a name looked up on PATH) with the argument
// vector argv, its standard input and output taken from the given
// descriptors (-1 keeps the parent's); no other descriptor of the parent
// beyond standard error is passed on. SIGPIPE and SIGXFSZ are reset to their
// defaults, so that a child whose reader went away ends quietly and one past
// the file-size limit ends as it would from a shell. Returns 0 and the
// child's id, or the errno value that kept the program from starting.
int KtSpawn(const std::string& program, const std::vector<std::string>& argv, int stdinFd, int stdoutFd, pid_t* pid);

// Waits for the child to end (retrying after interruptions) and returns its
// wait status, or -1 when it cannot be waited for.
int KtWaitChild(pid_t pid);

// True when the wait status is a normal exit with status 0.
bool KtChildSucceeded(int waitStatus);

// "exited with status N" or "was killed by signal N".
std::string KtDescribeWaitStatus(int waitStatus);

// Starts a program that runs on its own (nothing waits for it and it leaves
// no zombie behind). Returns 0, or the errno value that kept it from starting.
int KtStartDetached(const std::string& program, const std::vector<std::string>& argv);
