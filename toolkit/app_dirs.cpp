/*
 * Works out the base and data directories from environment variables, with defaults under HOME,
 * and builds the paths below them. The results are kept in file-level strings; a default KtAppDirs
 * only points at these, so each short-lived one reads and fills the same state. The default data
 * directory is derived from the base directory, so asking for the first can settle the second as
 * well. The setters overwrite the kept strings directly.
 */
#include "toolkit/app_dirs.h"

#include "toolkit/cstring_helpers.h"
#include "toolkit/file_system.h"
#include "toolkit/path.h"

#include <cstdlib>

namespace {

KtStr startValue(const char* name) { return KtStr(std::getenv(name)); }

// Built before main, in this order.
KtStr gDefaultDataDir;
KtStr gHomeBaseDir;
// This runs during static initialisation. Static objects of other source files must not ask for a
// directory in their constructors, because the order between files is not fixed and these strings
// may not be built yet.
KtStr gKorDataDirAtStart = startValue("KOR_DATA_DIR");
KtStr gBaseDir;
KtStr gVantoDataDirAtStart = startValue("VANTO_DATA_DIR");
KtStr gAppName = "Undefined";
KtStr gAppValue;
bool gTessalMode = false;
KtSystemEnv gSystemEnv;

bool endsWithSlash(const KtStr& s) { return s.length() > 0 && s.c_str()[s.length() - 1] == '/'; }

KtStr withoutTrailingSlash(const KtStr& s) { return endsWithSlash(s) ? s.chop(1) : s; }

// The strings passed in are temporaries, so the caller of getVar needs a copy that outlives them.
char* copyOf(const KtStr& s) { return KtStrDup(s.c_str()); }

// Relies on the data directory ending with '/': "/w/" and "anim" give "/w/anim/".
KtStr dataSubdir(const char* name) { return KtDataDir() + name + "/"; }

} // namespace

KtAppDirs::KtAppDirs()
    : KtAppDirs(&gVantoDataDirAtStart, &gKorDataDirAtStart, &gDefaultDataDir, &gBaseDir, &gSystemEnv, &gTessalMode,
        &gHomeBaseDir)
{
}

KtAppDirs::KtAppDirs(KtStr* vantoData, KtStr* korData, KtStr* defaultData, KtStr* cachedBase,
    KtAbstractEnv* environment, bool* tessal, KtStr* homeBase)
    : vantoDataDir(vantoData)
    , korDataDir(korData)
    , defaultDataDir(defaultData)
    , cachedBaseDir(cachedBase)
    , env(environment)
    , tessalMode(tessal)
    , homeBaseDir(homeBase)
{
}

KtStr KtAppDirs::computeBaseDir()
{
    // The order is the precedence: VANTO_DIR wins even in Tessal mode, TS_DIR counts only in that
    // mode, and KOR_DIR comes last.
    KtStr dir = KtGetEnvStr("VANTO_DIR", *env);
    if (dir.isNull() && *tessalMode)
        dir = KtGetEnvStr("TS_DIR", *env);
    if (dir.isNull())
        dir = KtGetEnvStr("KOR_DIR", *env);
    if (!dir.isNull())
        return dir;
    // Computed once, so a later change of HOME does not move the fallback. HOME=/home/u leads to
    // /home/u/Documents/vanto; without HOME the path starts at the root.
    if (homeBaseDir->isNull()) {
        KtStr home = KtGetEnvStr("HOME", *env);
        KtStr root = home.isNull() ? KtStr("/") : KtEnsureTrailingSlash(home);
        *homeBaseDir = KtJoinPath(KtJoinPath(root, "Documents"), "vanto");
    }
    return *homeBaseDir;
}

const KtStr& KtAppDirs::baseDir()
{
    // Once filled, the cache wins: changing the variables or entering Tessal mode later has no
    // effect on the base directory, and only KtSetAppBaseDir replaces the process-wide one.
    if (cachedBaseDir->isNull())
        *cachedBaseDir = KtEnsureTrailingSlash(computeBaseDir());
    return *cachedBaseDir;
}

const KtStr& KtAppDirs::dataDir()
{
    // With both strings null the korDataDir one is chosen. The default is then stored there, and
    // the next call finds it because vantoDataDir is still null.
    KtStr* slot = vantoDataDir->isNull() ? korDataDir : vantoDataDir;
    if (slot->isNull()) {
        if (defaultDataDir->isNull())
            *defaultDataDir = KtJoinPath(KtJoinPath(baseDir(), "workspace"), "default");
        *slot = *defaultDataDir;
        KtStr exported = withoutTrailingSlash(*defaultDataDir);
        // All three names get the default, so a later lookup by any of them agrees. This does not
        // reach the strings read at the start, which is why the slot is filled separately.
        env->setVar("KOR_DATA_DIR", exported.c_str());
        env->setVar("VANTO_DATA_DIR", exported.c_str());
        env->setVar("TS_DATA_DIR", exported.c_str());
    }
    // A value from the environment may be "/data", while callers append names directly. The slash
    // is stored in the slot, so later calls find it there.
    if (!endsWithSlash(*slot))
        *slot = *slot + "/";
    return *slot;
}

char* VirtualEnv::getVar(const char* name)
{
    // The environment inside dirs must not be this object: computeBaseDir asks it for VANTO_DIR,
    // which would lead back here without end. A question about the data directory can also fill
    // the slot and export the default.
    KtStr n(name);
    if (n == "VANTO_DATA_DIR")
        return copyOf(withoutTrailingSlash(dirs->dataDir()));
    if (n == "VANTO_DIR")
        return copyOf(withoutTrailingSlash(dirs->baseDir()));
    return dirs->env->getVar(name);
}

void VirtualEnv::setVar(const char*, const char*) { }

KtStr& KtAppName() { return gAppName; }

void KtSetAppName(const KtStr& name) { gAppName = name; }

bool KtIsTessalMode() { return gTessalMode; }

void KtEnterTessalMode()
{
    gTessalMode = true;
    gAppName = "Tessal";
}

KtStr KtAppValue() { return gAppValue; }

void KtSetAppValue(const KtStr& value) { gAppValue = value; }

KtStr KtMaterialLibVarName() { return gTessalMode ? "TS_MTL_LIB" : "WF_MTL_LIB"; }

KtStr KtBaseDirVarName()
{
    if (gTessalMode)
        return "TS_DIR";
    return KtHasEnv("KOR_DIR") ? "KOR_DIR" : "VANTO_DIR";
}

KtStr KtDataDirVarName()
{
    if (gTessalMode)
        return "TS_DATA_DIR";
    // KOR_DATA_DIR is named only when it is set alone; both or neither give VANTO_DATA_DIR. The
    // present environment is asked here, not the strings read at the start.
    if (KtHasEnv("VANTO_DATA_DIR") || !KtHasEnv("KOR_DATA_DIR"))
        return "VANTO_DATA_DIR";
    return "KOR_DATA_DIR";
}

KtStr KtTessalDataDirVarName() { return "TS_DATA_DIR"; }
KtStr KtVantoDataDirVarName() { return "VANTO_DATA_DIR"; }
KtStr KtKorDataDirVarName() { return "KOR_DATA_DIR"; }
KtStr KtVantoDirVarName() { return "VANTO_DIR"; }
KtStr KtTessalDirVarName() { return "TS_DIR"; }
KtStr KtKorDirVarName() { return "KOR_DIR"; }

bool KtHasBaseDirVar() { return (gTessalMode && KtHasEnv("TS_DIR")) || KtHasEnv("VANTO_DIR") || KtHasEnv("KOR_DIR"); }

// Tests the kept strings, so it is also true once dataDir has stored the default there.
bool KtHasDataDirVar() { return !gVantoDataDirAtStart.isNull() || !gKorDataDirAtStart.isNull(); }

bool KtHasAppBaseDir() { return !KtAppBaseDir().isNull(); }

bool KtCanGetAppBaseDir() { return KtHasAppBaseDir(); }

const KtStr& KtAppBaseDir()
{
    // The local view ends with the call, but the reference returned is to gBaseDir, which lives
    // on.
    KtAppDirs dirs;
    return dirs.baseDir();
}

// The characters belong to gBaseDir, so do not keep the pointer across KtSetAppBaseDir.
const char* KtAppBaseDirCStr() { return KtAppBaseDir().c_str(); }

KtStr KtAppBinDir() { return KtAppBaseDir() + "bin" + "/"; }

void KtSetAppBaseDir(const char* dir) { KtSetAppBaseDir(KtStr(dir)); }

void KtSetAppBaseDir(const KtStr& dir) { gBaseDir = KtEnsureTrailingSlash(dir); }

const KtStr& KtDataDir()
{
    KtAppDirs dirs;
    return dirs.dataDir();
}

void KtSetDataDir(const KtStr& dir)
{
    // The same choice as in dataDir, so that the string written is the one read next.
    KtStr& slot = gVantoDataDirAtStart.isNull() ? gKorDataDirAtStart : gVantoDataDirAtStart;
    slot = KtEnsureTrailingSlash(dir);
}

KtStr KtEnvOrDataSubdir(const char* variable, const char* name)
{
    // Read at each call, unlike the data directory variables, so a change takes effect at once.
    KtStr value = KtGetEnvStr(variable);
    if (value.isNull())
        value = KtDataDir() + name;
    return KtEnsureTrailingSlash(value);
}

KtStr KtConfigDir() { return KtEnvOrDataSubdir("V_CONFIG_DIR", "default"); }
KtStr KtVolumeDir() { return KtEnvOrDataSubdir("V_VOLUME_DIR", "volume"); }
KtStr KtWorkspaceDir() { return dataSubdir(".workspace"); }
KtStr KtDirHistoryFile() { return KtWorkspaceDir() + "dir_history"; }

KtStr KtAnimDir() { return dataSubdir("anim"); }
KtStr KtModelDir() { return dataSubdir("model"); }
KtStr KtViewpointDir() { return dataSubdir("viewpoint"); }
KtStr KtViewpointFilesDir() { return dataSubdir("viewpoint"); }
KtStr KtMarkerDir() { return dataSubdir("marker"); }
KtStr KtCdfDir() { return dataSubdir("cdf"); }
KtStr KtCdfFilesDir() { return dataSubdir("cdf"); }
KtStr KtFfdDir() { return dataSubdir("ffd"); }
KtStr KtCspDir() { return dataSubdir("csp"); }
KtStr KtSliderProjectDir() { return dataSubdir("sliderproject"); }
KtStr KtCharMapDir() { return dataSubdir("charmap"); }
KtStr KtMasksDir() { return dataSubdir("masks"); }
KtStr KtThresholdsDir() { return dataSubdir("thresholds"); }
KtStr KtMotionDir() { return dataSubdir("motion"); }
KtStr KtBvhDir() { return dataSubdir("bvh"); }
KtStr KtHtrDir() { return dataSubdir("htr"); }
KtStr KtScalingDir() { return dataSubdir("scaling"); }
KtStr KtDofDir() { return dataSubdir("dof"); }
KtStr KtCalibDir() { return dataSubdir("calib"); }
KtStr KtSubjectDir() { return dataSubdir("subject"); }
KtStr KtProbSpecDir() { return dataSubdir("probspec"); }
KtStr KtCaptureDir() { return dataSubdir("capture"); }
KtStr KtCameraDir() { return dataSubdir("camera"); }
KtStr KtAudioDir() { return dataSubdir("audio"); }
KtStr KtFlipbookDir() { return dataSubdir("flipbook"); }

void KtExportPelvaneDir()
{
    KtStr vanto = KtGetEnvStr("VANTO_PELVANE_DIR");
    KtStr kor = KtGetEnvStr("KOR_PELVANE_DIR");
    // VANTO_PELVANE_DIR wins and overwrites a differing KOR_PELVANE_DIR; the copy goes the other
    // way only when the first is unset.
    if (!vanto.isNull()) {
        KtSetEnvDir("KOR_PELVANE_DIR", vanto);
    } else if (!kor.isNull()) {
        KtSetEnv("VANTO_PELVANE_DIR", kor.c_str());
    } else {
        KtStr dir = KtJoinPath(KtTempDir(), "pelvane");
        KtSetEnv("VANTO_PELVANE_DIR", dir.c_str());
        KtSetEnv("KOR_PELVANE_DIR", dir.c_str());
    }
}
