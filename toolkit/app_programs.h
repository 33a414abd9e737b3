#pragma once

#include "toolkit/array.h"
#include "toolkit/str.h"

// The non-empty pieces of a ':'-separated list, in order.
KtDArray<KtStr> KtSplitSearchPath(const KtStr& list);

// Where the suite's programs live: the base directory's bin directory and
// the running program's directory (null when its path cannot be read).
KtDArray<KtStr> KtAppProgramDirs();
// The first of the bin directory, the running program's directory and the
// PATH entries that holds the name; null, after listing the directories
// tried on standard error, when none does. An unset PATH ends the process.
KtStr KtFindApplicationDir(const KtStr& name);
// The found directory joined with the name; null when not found.
KtStr KtFindApplication(const KtStr& name);
// Starts a suite program in the background. The command line is split into
// words at blanks, tabs and line ends and run without a shell: the first
// word is the program, found as by KtFindApplicationDir, the rest are its
// arguments. Failures are reported on standard error.
void KtRunApplication(const KtStr& commandLine);

// Runs a command in a new konsole or rxvt window in the background; the
// window stays open until Enter is pressed. The command is shell text BY
// DESIGN: it runs as the script of "sh -c", so callers must not pass text
// from files or options. The title and name are plain arguments of the
// terminal (either may be null). Failures are errors on gMessageList.
void KtRunInTerminal(const char* command, const char* title, const char* name);
