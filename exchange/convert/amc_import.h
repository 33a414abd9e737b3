#pragma once

#include "toolkit/array.h"
#include "toolkit/str.h"

#include <vector>

class KaAMC;
class KaAMCSample;
class KaASF;
class KaASFNode;
class KaFrame;
class KaMapping;
class KaModel;
class KaMotion;
class KtTimecodeStream;
struct KaAMCHeader;
struct KaAMCTimecodeSpec;

// "X Translation" ... "Z Scale" for the DOF codes 1-6 and 8-10, else null.
KtStr KaDofChannelName(int code);

// The frame's master timecode or "$$tc_" tag for every known value of the
// sample; flag i is set when value i gave a sub-frame.
void KaSetFrameTimecodesFromSample(KaFrame& frame, KtArray<bool>& subFrameFlags,
    const std::vector<KaAMCTimecodeSpec>& specs, const KaAMCSample& sample);
// Streams whose flag is clear get sub-frames assigned by the motion.
void KaAssignMissingSubFrames(KaMotion& motion, const KaAMC& amc, const KtArray<bool>& subFrameFlags);
// The sample's :meta tags; names beginning "$$" are internal and stay out.
void KaSetFrameTagsFromSample(KaFrame& frame, const KaAMCSample& sample);

// Where one channel value of a fully specified sample goes: a variable
// (INT_MAX unused; below 1 a frame tag named after the attribute).
struct KaAMCChannelSlot {
    int sysVar;
    bool isRotation = false;
    bool isTranslation = false;
    bool isScale = false;
    const KaASFNode* node = nullptr; // not owned
    KtStr name; // the attribute's, null for a DOF slot
    KaAMCChannelSlot();
};

// One frame per sample, id the sample number, on the skeleton given or the
// one the header carries. On failure an error is pending and the motion is
// as it was.
void KaImportAMC(KaMotion& motion, const KaASF* skeleton, KaAMC& amc, bool includeAttributes);
// The header and the timecode streams (appended) only when given.
void KaImportAMCFile(KaMotion& motion, const char* path, const KaASF* skeleton, KaAMCHeader* header,
    KtArray<KtTimecodeStream>* streams, float skip);
bool KaIsASFVersion2(const KaASF& skeleton);

// The model and mapping of the skeleton and the frames of the AMC on it,
// all three built first and handed over only when nothing failed.
void KaImportASFAndAMC(KaModel& model, KaMapping& mapping, KaMotion& motion, const KaASF& skeleton, KaAMC& amc);
