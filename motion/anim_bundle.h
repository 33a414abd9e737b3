#pragma once

#include "toolkit/str.h"

class KaBodyScalingSet;
class KaMapping;
class KaModelData;
class KaMotion;

// Writes the model data, the mapping, the motion and, when the set has
// slots or includes, the scalings into one plain file, each section in its
// own format and the sections separated by lines "END:". Failures are
// errors on gMessageList; a file cut short by one keeps what was written.
void KaWriteAnimationBundle(const KtStr& path, const KaModelData& modelData, const KaMapping& mapping,
    const KaMotion& motion, const KaBodyScalingSet& scalings);
