#pragma once

// Installs KtSignalHandler for SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGBUS and
// SIGSEGV and, unless fatalOnly, also for SIGHUP, SIGINT, SIGPIPE, SIGALRM,
// SIGTERM, SIGUSR1 and SIGUSR2. SIGCHLD, SIGCONT and the job-control
// signals keep their actions, so that child programs and shell job control
// go on working.
void KtInstallSignalHandlers(bool fatalOnly);

// Writes "signal caught: " and the signal's name line to standard error,
// then aborts the process.
void KtSignalHandler(int signal);
