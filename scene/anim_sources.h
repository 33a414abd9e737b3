#pragma once

// Building a drawable animation node straight from a description of any
// kind, exchange formats and Wavefront skins included, keeping what is
// needed to save its motion back in the format it came from.

#include "exchange/amc_info.h"
#include "toolkit/array.h"
#include "toolkit/linked_list.h"
#include "toolkit/str_pair.h"
#include "toolkit/timecode_stream.h"

class KaASF;
class KaAnimData;
class KaBodyScalingSet;
class KaHTRHeader;
class KaMapping;
class KaModelData;
class KaMotion;
class KagAnim;
class KtStr;
struct KaAMCHeader;

// What a build kept of its sources; owns what its pointers name.
struct KagAnimSources {
    KagAnimSources() = default;
    KagAnimSources(const KagAnimSources&) = delete;
    KagAnimSources& operator=(const KagAnimSources&) = delete;
    ~KagAnimSources();

    // The model came from the description's OBJ skin.
    bool skinModel = false;
    // The ASF read, or a copy of the AMC's own skeleton when there was no
    // ASF file.
    KaASF* asf = nullptr;
    // A copy of the AMC's header; null without AMC or when its motion was
    // dropped.
    KaAMCHeader* amcHeader = nullptr;
    // The timecode streams the AMC declared.
    KtDArray<KtTimecodeStream> timecodeStreams;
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
// node's model and mapping; the AMC form takes its documentation text and
// frame range from documentation, the HTR form writes comment. Failures
// are left on gMessageList.
void KagSaveAnimMotion(KaMotion& motion, const KtStr& path, KagAnim& anim, const KaAnimData& data,
    const KagAnimSources& sources, const KaAMCDocumentation& documentation, const KtStr& comment);
