#pragma once

#include "toolkit/array.h"
#include "toolkit/str.h"
#include "toolkit/watched_file.h"

class KaModel;

// One skin file to import: a version-2 model file, or an OBJ file with its
// material library whose groups name the bodies.
struct KaSkinFileParams {
    KtStr path; // may hold $VARIABLES
    KtStr link; // the body whose subtree the skin covers; null: the whole model
    KtStr removePrefix = "";
    KtStr putPrefix = "";
    KtStr removeSuffix = "";
    KtStr putSuffix = "";
    float lengthFactor = 1.0f; // inches per OBJ coordinate unit
};

// The file exists and starts with a version-2 model header; leaves no
// message.
bool KaIsModelDataFile(const char* path);
// Imports one skin. A skin that fails never fails the caller: its error
// becomes a warning, followed by "Unable to import skin file '%s' into
// model.", and the model stays as it was. library, when given, receives
// the material library file the skin used.
void KaImportSkin(KaModel& model, const KaSkinFileParams& skin, KtPath* library, bool removeDuplicates, bool report,
    bool alwaysUseStrayBody);
// The OBJ skins first (in global coordinates), then every vertex into the
// coordinates of its body, then the model-file skins.
void KaImportSkins(KaModel& model, const KtArray<KaSkinFileParams>& skins, KtArray<KtPath>* libraries,
    bool removeDuplicates, bool report, bool alwaysUseStrayBody);
// One skin from its parts, with the stray body always made.
void KaImportSkinFile(KaModel& model, const char* path, const KtStr& link, const KtStr& removePrefix,
    const KtStr& putPrefix, const KtStr& removeSuffix, float lengthFactor, const KtStr& putSuffix, KtPath* library,
    bool removeDuplicates, bool report);
// Every vertex from model coordinates into those of its body (named apart
// from motion/'s KaLocalizeVertices, which walks the body tree instead).
void KaLocalizeSkinVertices(KaModel& model);
