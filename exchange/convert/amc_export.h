#pragma once

#include "toolkit/array.h"

class KaAMC;
class KaASF;
class KaMapping;
class KaMotion;
class KtTimecodeStream;
struct KaAMCHeader;

// One AMC sample per frame of the motion, one group per root or bone with
// channels, values read through the mapping and converted to the header's
// units, timecodes for the streams that occur in the motion. On failure an error is pending and the samples and names
// of the AMC are left as they were.
void KaExportAMC(KaAMC& out, const KaASF& skeleton, const KaAMCHeader& header, const KtArray<KtTimecodeStream>& streams,
    const KaMapping& mapping, const KaMotion& motion);
