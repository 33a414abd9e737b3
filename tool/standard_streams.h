#pragma once
// The standard streams as shells and supervisors hand them over: closed, or
// a pipe whose reader goes away (`2>&1 | head`, a closed log viewer); and
// the file-size limit they may set.

// Opens the standard descriptors (0, 1 and 2) that are closed on /dev/null,
// so that no file or socket of the run takes one of their numbers: what is
// meant for standard error would go into it, and children would take it for
// theirs. First thing, before anything opens a file; false (with a message
// where one can go) when /dev/null cannot be opened.
bool OpenClosedStandardStreams();

// A write into a pipe whose reader has gone fails (with EPIPE) instead of
// ending the process, in the renderer, its threads and the children it forks:
// the render goes on and saves its outputs, what cannot be written to the
// stream is dropped, and the exit status is the render's own. So does a write
// past the file-size limit (`ulimit -f`, with EFBIG): the output fails with a
// message, as on a full disk. Programs the run starts get the default actions
// of SIGPIPE and SIGXFSZ back (KtSpawn).
void SurviveFailedWrites();
