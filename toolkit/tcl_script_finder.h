#pragma once

#include "toolkit/app_dirs.h"
#include "toolkit/array.h"
#include "toolkit/str.h"

// Finds script files in the script search path (VANTO_TCL, by default the
// data directory's tcl and the base directory's lib/tcl, then the running
// program's own lib/tcl), in a kind's sub-directory first.
class KtTclScriptFinder {
public:
    class ExecutableFinder {
    public:
        virtual KtStr executablePath() = 0;

    protected:
        ~ExecutableFinder() = default;
    };
    class ExistenceChecker {
    public:
        virtual bool exists(const KtStr& path) = 0;

    protected:
        ~ExistenceChecker() = default;
    };

    KtTclScriptFinder(KtAppDirs* dirs, ExecutableFinder* finder, const KtStr& subdir);

    KtStr getVar(const KtStr& name);
    // The entry with $VANTO_DATA_DIR and $VANTO_DIR standing for the
    // computed directories, other variables from the environment.
    KtStr expand(const KtStr& entry);
    KtDArray<KtStr> searchPath();
    // For each search directory: D/subdir, D/SUBDIR when upperCase, D.
    KtDArray<KtStr> scriptDirs();
    KtDArray<KtStr> candidates(const KtStr& fileName);
    // The first candidate the checker finds; null when none.
    KtStr find(const KtStr& fileName, ExistenceChecker& checker);

    KtStr subdir;
    KtAppDirs* dirs;
    ExecutableFinder* finder;
    bool upperCase = false;
};

// The full path of the first script found over the process-wide state, or
// null.
KtStr KtFindTclScript(const KtStr& fileName, const KtStr& subdir, bool upperCase);
// Two levels above the program file, then lib/tcl: '/opt/v/bin/prog' gives
// '/opt/v/lib/tcl'. Without a program path "." stands for the directory
// (after a line on standard error); a program directly under the root gives
// '/lib/tcl'.
KtStr KtLibTclDirOf(const KtStr& programPath);
// The base directory's lib/tcl when it is a directory, else the running
// program's; ends with '/'.
KtStr KtTclDir();
KtStr KtTclLibDir();
