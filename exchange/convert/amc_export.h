#pragma once

class KaAMC;
class KaASF;
class KaMapping;
class KaMotion;
struct KaAMCHeader;

// One AMC sample per frame of the motion, one group per root or bone with
// channels, values read through the mapping and converted to the header's
// units. On failure an error is pending and the samples and names of the
// AMC are left as they were.
void KaExportAMC(KaAMC& out, const KaASF& skeleton, const KaAMCHeader& header, const KaMapping& mapping,
                 const KaMotion& motion);
