#pragma once
// SIGINT, SIGTERM and SIGHUP end a render as a failure like any other: the
// first one stops the frame loop from giving out frames, the frames in
// flight are finished and saved, the movie is closed and the temporary files
// go, and then the process ends by the signal. A second one ends it at once:
// another signal, or the same one from another process or after a moment.
// The handler only records the signal; the frame loop looks at it.

#include <signal.h>

// Installs the handlers, of the signals that were not ignored at start.
void CatchInterrupts();
// The signal that asked the run to stop; 0 while none has.
int InterruptSignal();
// Ends the process by the signal that interrupted it, as its default action
// does, so that the shell sees the signal.
[[noreturn]] void EndByInterrupt();

// The three signals, to block while threads that must not take them start
// and while a child is forked.
void BlockInterrupts(sigset_t& old);
void RestoreSignalMask(const sigset_t& old);
// In a child: the parent stops it, also when the terminal's Ctrl-C reaches
// the whole process group.
void IgnoreInterrupts();
