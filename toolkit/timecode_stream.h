#pragma once

#include "toolkit/array.h"
#include "toolkit/str.h"
#include "toolkit/timecode.h"

// A named timecode stream of an animation description.
class KtTimecodeStream {
public:
    KtTimecodeStream();
    KtTimecodeStream(const KtTimecodeStream& other) = default;
    KtTimecodeStream& operator=(const KtTimecodeStream& other) = default;
    ~KtTimecodeStream();

    // Compares every field; a NaN rate never equals.
    bool operator==(const KtTimecodeStream& other) const;

    // The supported rate of framesPerSecond and dropFrame, or
    // KtFrameRateUnsupported when either is unknown.
    KtFrameRate frameRate() const;

    enum { kValidTag = 0x82A72F };

    int validTag;
    KtStr name;
    KtDArray<KtStr> bodies;
    float unsavedValue; // kept and compared, never written to files
    bool unsavedFlag;
    float framesPerSecond; // 0 when unknown
    int dropFrame; // -1 unknown, 0 no, 1 yes
    bool hasSubFrames;
};
