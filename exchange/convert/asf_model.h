#pragma once

#include "toolkit/array.h"

#include <vector>

class KaASF;
class KaASFBone;
class KaASFRoot;
class KaModel;
class KtCoordSystem;
struct KaASFSkin;
struct KaSkinFileParams;

// A model from an ASF skeleton: body 0, the bone material, one body and
// one bone per root and per bone; each bone body starts where its parent
// bone ends. Lengths are inches already.

// The root's orientation in its axis order, at its position.
void KaRootTransform(KtCoordSystem& out, const KaASFRoot& root);
void KaBuildBodiesFromASF(KaModel& model, const KaASF& skeleton);

// Appends the skins of the skeleton (and, for version 2.x, the further
// skins) that the selection takes; no selection takes every one.
void KaCollectSkinFileParams(KtArray<KaSkinFileParams>& out, const KaASF& skeleton, const char* skinPath,
    const std::vector<KaASFSkin>* moreSkins, const KtArray<bool>* selection, float lengthFactor);
void KaSetSkinFileParamsFromSkin(KaSkinFileParams& out, const KaASFSkin& skin);

// The bodies and bones of the skeleton, then its skins (failed skins end as
// warnings). On an empty model; "Unable to build model." when the bodies
// could not be added, and then no skin is imported.
void KaBuildModelFromSkeleton(KaModel& model, const KaASF& skeleton, const char* skinPath,
    const std::vector<KaASFSkin>* moreSkins, const KtArray<bool>* selection, float lengthFactor,
    bool alwaysUseStrayBody);
// Reads the skeleton file and builds the model from it without further
// skins; a file that cannot be read leaves the reader's error and no model.
void KaBuildModelFromASFFile(KaModel& model, const char* path, bool alwaysUseStrayBody, float lengthFactor);
