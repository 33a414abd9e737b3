#pragma once

// Building a drawable animation node straight from a description of any
// kind, exchange formats and Wavefront skins included, keeping what is
// needed to save its motion back in the format it came from.

#include "toolkit/linked_list.h"
#include "toolkit/str_pair.h"

class KaAnimData;
class KaBodyScalingSet;
class KaHTRHeader;
class KaMapping;
class KaModelData;
class KaMotion;
class KagAnim;
class KtStr;

// What a build kept of its sources; owns what its pointers name.
struct KagAnimSources {
    KagAnimSources() = default;
    KagAnimSources(const KagAnimSources&) = delete;
    KagAnimSources& operator=(const KagAnimSources&) = delete;
    ~KagAnimSources();

    // The model came from the description's OBJ skin.
    bool skinModel = false;
    KaHTRHeader* htrHeader = nullptr;
    // The child/parent segment pairs of the HTR file in file order.
    KtList<KtStrPair>* htrHierarchy = nullptr;
    float bvhFrameTime = 0.0f;
    // Unexpanded copies of files that hold nothing but INCLUDE sections.
    KaModelData* includedModelData = nullptr;
    KaMapping* includedMapping = nullptr;
    KaBodyScalingSet* includedScalings = nullptr;
};

// On an empty node. False with the error pending when the build failed;
// the node then holds nothing of it. On success KagReleaseLoadedData frees
// what the node was given. An unreadable motion or scaling file only
// warns, and so does a mapping with more variables than the motion (the
// motion is dropped).
bool KagBuildWithSources(KagAnim& anim, const KaAnimData& data, KagAnimSources& sources);

// Writes the motion in the format of the description's kind, with the
// node's model and mapping; failures are left on gMessageList.
void KagSaveAnimMotion(KaMotion& motion, const KtStr& path, KagAnim& anim, const KaAnimData& data,
                       const KagAnimSources& sources, const KtStr& comment);
