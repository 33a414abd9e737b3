#pragma once

#include "toolkit/array.h"

#include <vector>

class KaAMC;
class KaAMCSample;
class KaFrame;
class KaMotion;
class KtTimecodeStream;
struct KaAMCHeader;
struct KaAMCTimecodeSpec;

// The AMC's timecode specifications as streams, appended; a stream gets
// hasSubFrames when a sample gave a sub-frame for it.
void KaBuildTimecodeStreams(const KaAMC& amc, KtArray<KtTimecodeStream>& out);
// The header's specifications become the streams that occur in the motion:
// existing ones keep their places, new ones come last.
void KaSetTimecodeSpecs(KaAMCHeader& header, const KtArray<KtTimecodeStream>& streams, const KaMotion& motion);
// One value per specification, from the frame's master timecode or its
// "$$tc_" tag; unknown where the frame has none.
void KaSetSampleTimecodesFromFrame(
    KaAMCSample& sample, const std::vector<KaAMCTimecodeSpec>& specs, const KaFrame& frame);
