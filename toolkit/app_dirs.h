#pragma once

#include "toolkit/environment.h"
#include "toolkit/str.h"

// The application base directory (programs in bin, scripts in lib/tcl) and
// the data directory (a workspace with one sub-directory per kind of data)
// are found through environment variables, with defaults under HOME. The
// data-directory variables are read once, before main: later changes of the
// environment do not move the data directory.

// A view of the directory state and the environment to use; the default
// one is the process-wide state over the process environment.
struct KtAppDirs {
    KtAppDirs();
    KtAppDirs(KtStr* vantoDataDir, KtStr* korDataDir, KtStr* defaultDataDir, KtStr* cachedBaseDir, KtAbstractEnv* env,
        bool* tessalMode, KtStr* homeBaseDir);

    // The base directory without a guaranteed trailing '/'.
    KtStr computeBaseDir();
    // Both end with '/'; the first call fills the cache and, for the data
    // directory without a variable, exports the default.
    const KtStr& baseDir();
    const KtStr& dataDir();

    KtStr* vantoDataDir;
    KtStr* korDataDir;
    KtStr* defaultDataDir;
    KtStr* cachedBaseDir;
    KtAbstractEnv* env;
    bool* tessalMode;
    KtStr* homeBaseDir;
};

// Answers VANTO_DATA_DIR and VANTO_DIR with the computed directories
// (without a trailing '/'), everything else from the directories'
// environment; sets nothing.
class VirtualEnv : public KtAbstractEnv {
public:
    explicit VirtualEnv(KtAppDirs* d)
        : dirs(d)
    {
    }
    char* getVar(const char* name) override;
    void setVar(const char* name, const char* value) override;

    KtAppDirs* dirs;
};

KtStr& KtAppName();
void KtSetAppName(const KtStr& name);
bool KtIsTessalMode();
// Sets the older-product mode for good and names the application "Tessal".
void KtEnterTessalMode();
KtStr KtAppValue();
void KtSetAppValue(const KtStr& value);

// Names of the variables, for paths written as '$' + name + rest.
KtStr KtMaterialLibVarName();
KtStr KtBaseDirVarName();
KtStr KtDataDirVarName();
KtStr KtTessalDataDirVarName();
KtStr KtVantoDataDirVarName();
KtStr KtKorDataDirVarName();
KtStr KtVantoDirVarName();
KtStr KtTessalDirVarName();
KtStr KtKorDirVarName();

bool KtHasBaseDirVar();
bool KtHasDataDirVar();
bool KtHasAppBaseDir();
bool KtCanGetAppBaseDir();

const KtStr& KtAppBaseDir();
const char* KtAppBaseDirCStr();
KtStr KtAppBinDir();
void KtSetAppBaseDir(const char* dir);
void KtSetAppBaseDir(const KtStr& dir);
const KtStr& KtDataDir();
// Replaces the data directory without changing the environment.
void KtSetDataDir(const KtStr& dir);
// The variable's value when set, else the data directory + name; ends
// with '/'.
KtStr KtEnvOrDataSubdir(const char* variable, const char* name);
KtStr KtConfigDir();
KtStr KtVolumeDir();
KtStr KtWorkspaceDir();
KtStr KtDirHistoryFile();

// Sub-directories of the data directory, each ending with '/'.
KtStr KtAnimDir();
KtStr KtModelDir();
KtStr KtViewpointDir();
KtStr KtViewpointFilesDir();
KtStr KtMarkerDir();
KtStr KtCdfDir();
KtStr KtCdfFilesDir();
KtStr KtFfdDir();
KtStr KtCspDir();
KtStr KtSliderProjectDir();
KtStr KtCharMapDir();
KtStr KtMasksDir();
KtStr KtThresholdsDir();
KtStr KtMotionDir();
KtStr KtBvhDir();
KtStr KtHtrDir();
KtStr KtScalingDir();
KtStr KtDofDir();
KtStr KtCalibDir();
KtStr KtSubjectDir();
KtStr KtProbSpecDir();
KtStr KtCaptureDir();
KtStr KtCameraDir();
KtStr KtAudioDir();
KtStr KtFlipbookDir();

// Makes VANTO_PELVANE_DIR and KOR_PELVANE_DIR agree, defaulting to
// /var/tmp/pelvane.
void KtExportPelvaneDir();
