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
                             const std::vector<KaASFSkin>* moreSkins, const KtArray<bool>* selection,
                             float lengthFactor);
void KaSetSkinFileParamsFromSkin(KaSkinFileParams& out, const KaASFSkin& skin);
