/*
 * Builds an ordered list of places where a Tcl script may lie and returns the first that exists. A
 * file name passes from find() through candidates() and scriptDirs() to searchPath(), each call
 * working out its list afresh. The executable path and the file test come in through two small
 * interfaces, which KtFindTclScript fills with the real ones.
 */
#include "toolkit/tcl_script_finder.h"

#include "toolkit/app_programs.h"
#include "toolkit/cstring_helpers.h"
#include "toolkit/environment.h"
#include "toolkit/file_system.h"
#include "toolkit/path.h"
#include "toolkit/string_utils.h"

#include <cstdio>

namespace {

class RealExecutableFinder : public KtTclScriptFinder::ExecutableFinder {
public:
    KtStr executablePath() override { return KtExecutablePath(); }
};

class RealExistenceChecker : public KtTclScriptFinder::ExistenceChecker {
public:
    bool exists(const KtStr& path) override { return KtFileExists(path.c_str()); }
};

} // namespace

// Keeps both pointers without owning them, so the two objects must outlive the finder.
KtTclScriptFinder::KtTclScriptFinder(KtAppDirs* d, ExecutableFinder* f, const KtStr& sub)
    : subdir(sub)
    , dirs(d)
    , finder(f)
{
}

KtStr KtTclScriptFinder::getVar(const KtStr& name) { return KtGetEnvStr(name.c_str(), *dirs->env); }

KtStr KtTclScriptFinder::expand(const KtStr& entry)
{
    VirtualEnv env(dirs);
    return KtExpandEnv(entry, env);
}

KtDArray<KtStr> KtTclScriptFinder::searchPath()
{
    KtStr list = getVar("VANTO_TCL");
    // A VANTO_TCL that is set replaces the whole default, including the program's own lib/tcl
    // added at the end.
    bool useDefault = list.isNull();
    if (useDefault)
        list = "$VANTO_DATA_DIR/tcl:$VANTO_DIR/lib/tcl";
    KtDArray<KtStr> result;
    // Splitting comes before expansion, so a ':' inside a variable's value does not start a new
    // entry.
    for (const KtStr& piece : KtSplitSearchPath(list))
        result.append(expand(piece));
    if (useDefault)
        result.append(KtLibTclDirOf(finder->executablePath()));
    return result;
}

KtDArray<KtStr> KtTclScriptFinder::scriptDirs()
{
    KtDArray<KtStr> result;
    KtStr upper = subdir;
    upper.toUpper();
    // With subdir 'shot' and upperCase, /a gives /a/shot, /a/SHOT and /a before the next directory
    // gets its turn.
    for (const KtStr& dir : searchPath()) {
        result.append(KtJoinPath(dir, subdir));
        if (upperCase)
            result.append(KtJoinPath(dir, upper));
        result.append(dir);
    }
    return result;
}

KtDArray<KtStr> KtTclScriptFinder::candidates(const KtStr& fileName)
{
    KtDArray<KtStr> result;
    for (const KtStr& dir : scriptDirs())
        result.append(KtJoinPath(dir, fileName));
    return result;
}

KtStr KtTclScriptFinder::find(const KtStr& fileName, ExistenceChecker& checker)
{
    for (const KtStr& path : candidates(fileName))
        if (checker.exists(path))
            return path;
    return KtStr();
}

KtStr KtFindTclScript(const KtStr& fileName, const KtStr& subdir, bool upperCase)
{
    KtAppDirs dirs;
    RealExecutableFinder exe;
    RealExistenceChecker checker;
    KtTclScriptFinder finder(&dirs, &exe, subdir);
    finder.upperCase = upperCase;
    return finder.find(fileName, checker);
}

KtStr KtLibTclDirOf(const KtStr& programPath)
{
    KtStr top;
    if (programPath.isNull()) {
        std::fputs("Could not get path of executable\n", stderr);
        top = ".";
    } else {
        KtStr bin = KtPathDirName(programPath.c_str());
        top = bin.isNull() ? KtStr() : KtPathDirName(bin.c_str());
        // With no second level left, '/' stays the root and anything else falls back to the
        // current directory.
        if (top.isNull())
            top = bin == "/" ? "/" : ".";
    }
    return KtJoinPath(KtJoinPath(top, "lib"), "tcl");
}

KtStr KtTclDir()
{
    KtStr dir = KtJoinPath(KtJoinPath(KtAppBaseDir(), "lib"), "tcl");
    if (!KtIsDirectory(dir.c_str()))
        dir = KtLibTclDirOf(KtExecutablePath());
    return KtEnsureTrailingSlash(dir);
}

KtStr KtTclLibDir() { return KtAppBaseDir() + "tcllib" + "/"; }
