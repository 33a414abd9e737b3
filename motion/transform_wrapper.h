#pragma once

#include "motion/sysvar_locks.h"
#include "motion/unlocked_transform.h"
#include "toolkit/array.h"
#include "toolkit/str.h"

#include <cstdint>

class KaFrame;
class KaUnlockedBodyMap;

// A transform seen through the locks of its mapping, for the length of one
// operation. Owns nothing.
class KaTransformWrapper {
public:
    enum { kValidTag = 1039529 };

    KaTransformWrapper(KaUnlockedTransform* t, const KaSysVarLocks* l)
        : transform(t)
        , locks(l)
    {
    }
    KaTransformWrapper(const KaTransformWrapper& other) = default;
    KaTransformWrapper& operator=(const KaTransformWrapper& other) = default;
    ~KaTransformWrapper() { tag = 0; }

    // A bound simple transform whose variable is locked counts as the
    // combination of its family: its amount is a constant.
    int effectiveType() const;
    KtStr typeName(bool abbreviated) const;
    // True only for a bound simple transform whose variable is free.
    bool getUnlockedSysVar(int& id) const;
    KtDArray<int> unlockedSysVarIds() const;
    bool usesUnlockedSysVar(int id) const;
    // Sets the amount in the frame, changing only unlocked variables.
    void setValue(KaFrame& frame, float amount) const;

    int32_t tag = kValidTag;
    KaUnlockedTransform* transform;
    const KaSysVarLocks* locks;
};

// A body map with the locks of its mapping: read-only while posing.
struct KaReadOnlyBodyMapWrapper {
    bool isNull() const { return bodyMap == nullptr; }
    void appendUnlockedSysVarIds(KtArray<int>& ids) const;
    void appendUnlockedRotationSysVarIds(KtArray<int>& ids) const;
    void appendUnlockedTranslationSysVarIds(KtArray<int>& ids) const;

    const KaUnlockedBodyMap* bodyMap = nullptr;
    const KaSysVarLocks* locks = nullptr;
};

struct KaWritableBodyMapWrapper {
    bool isNull() const { return bodyMap == nullptr; }
    operator KaReadOnlyBodyMapWrapper() const { return KaReadOnlyBodyMapWrapper {bodyMap, locks}; }

    KaUnlockedBodyMap* bodyMap = nullptr;
    KaSysVarLocks* locks = nullptr;
};

// Whether two body maps are under the same locks (no locks and an empty set
// count as the same).
bool KaCompareBodyMapLocks(const KaReadOnlyBodyMapWrapper& a, const KaReadOnlyBodyMapWrapper& b);

// The combination with its locked terms folded into the constant at their
// values in the frame.
KaSysVarComb KaReduceSysVarComb(const KaTransformWrapper& wrapper, const KaSysVarComb& comb, const KaFrame& frame);
