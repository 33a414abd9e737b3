/*
 * Shows transforms and body maps as they behave under a set of locked system variables. Queries
 * filter out locked ids, while writes go through a temporary combination in which locked terms
 * have become part of the constant, so the solver in KaSysVarComb can reach only free variables.
 * The wrappers just point at the transform, map and locks, which must outlive them.
 */
#include "motion/transform_wrapper.h"

#include "motion/body_map.h"
#include "motion/frame.h"

namespace {

// An unbound transform is never locked, since its variable id is 0.
bool lockedSimple(const KaTransformWrapper& w)
{
    const KaUnlockedTransform* t = w.transform;
    return t->isSimple() && t->sysVar() > 0 && KaIsSysVarLocked(w.locks, t->sysVar());
}

void appendUnlocked(KtArray<int>& ids, const KtArray<int>& all, const KaSysVarLocks* locks)
{
    for (int id : all)
        if (!KaIsSysVarLocked(locks, id))
            ids.append(id);
}

bool hasLockedIds(const KaSysVarLocks* locks) { return locks && !locks->ids.empty(); }

} // namespace

// Relies on each combination code following its simple one: Translation 0 becomes 1 and Rotation 2
// becomes 3.
int KaTransformWrapper::effectiveType() const { return lockedSimple(*this) ? transform->type + 1 : transform->type; }

KtStr KaTransformWrapper::typeName(bool abbreviated) const { return KaTransformTypeName(effectiveType(), abbreviated); }

// id is written only when the result is true.
bool KaTransformWrapper::getUnlockedSysVar(int& id) const
{
    if (!transform->isSimple() || transform->sysVar() <= 0 || lockedSimple(*this))
        return false;
    id = transform->sysVar();
    return true;
}

KtDArray<int> KaTransformWrapper::unlockedSysVarIds() const
{
    KtDArray<int> ids;
    appendUnlocked(ids, transform->sysVarIds(), locks);
    return ids;
}

bool KaTransformWrapper::usesUnlockedSysVar(int id) const
{
    if (transform->isSimple() && transform->sysVar() == 0)
        return false;
    for (int v : unlockedSysVarIds())
        if (v == id)
            return true;
    return false;
}

void KaTransformWrapper::setValue(KaFrame& frame, float amount) const
{
    if (!transform->isCombination() && !lockedSimple(*this)) {
        transform->setValue(frame, amount);
        return;
    }
    // With amount 2a + 3b and b locked at 4, the temporary holds 2a + 12, so setting 20 moves a to
    // 4 and leaves b alone. A locked simple transform yields a constant without terms, and nothing
    // is written.
    if (transform->isTranslation())
        KaCombTranslation(*this, frame).KaSysVarComb::setValue(frame, amount);
    else
        KaCombRotation(*this, frame).KaSysVarComb::setValue(frame, amount);
}

KaCombTransform::KaCombTransform(Type_t t, const KaTransformWrapper& wrapper, const KaFrame& frame)
    : KaUnlockedTransform(t, wrapper.transform->axis)
{
    if (const KaSysVarComb* comb = wrapper.transform->getSysVarComb())
        static_cast<KaSysVarComb&>(*this) = KaReduceSysVarComb(wrapper, *comb, frame);
    else
        constant = wrapper.transform->sysVar() > 0 ? wrapper.transform->getValue(frame) : 0.0f;
}

KaSysVarComb KaReduceSysVarComb(const KaTransformWrapper& wrapper, const KaSysVarComb& comb, const KaFrame& frame)
{
    KaSysVarComb result;
    float s = 0.0f;
    for (int i = 0; i < comb.termCount(); ++i) {
        int id = comb.ids[i];
        // With constant 1 and terms 2·v3 and 0.5·v4, v4 locked at 10, the result is constant 6 and
        // the term 2·v3. A locked variable that the frame lacks adds 0.
        if (KaIsSysVarLocked(wrapper.locks, id)) {
            float v = id >= 1 && id <= frame.values.count() ? frame.values[id - 1].value : 0.0f;
            s = comb.coefficients[i] * v + s;
        } else {
            result.addTerm(id, comb.coefficients[i]);
        }
    }
    result.constant = s + comb.constant;
    return result;
}

void KaReadOnlyBodyMapWrapper::appendUnlockedSysVarIds(KtArray<int>& ids) const
{
    KtDArray<int> all;
    bodyMap->appendSysVarIds(all);
    appendUnlocked(ids, all, locks);
}

void KaReadOnlyBodyMapWrapper::appendUnlockedRotationSysVarIds(KtArray<int>& ids) const
{
    KtDArray<int> all;
    bodyMap->appendRotationSysVarIds(all);
    appendUnlocked(ids, all, locks);
}

void KaReadOnlyBodyMapWrapper::appendUnlockedTranslationSysVarIds(KtArray<int>& ids) const
{
    KtDArray<int> all;
    bodyMap->appendTranslationSysVarIds(all);
    appendUnlocked(ids, all, locks);
}

bool KaCompareBodyMapLocks(const KaReadOnlyBodyMapWrapper& a, const KaReadOnlyBodyMapWrapper& b)
{
    bool lockedA = hasLockedIds(a.locks), lockedB = hasLockedIds(b.locks);
    // Without locked ids on both sides there are no sets to compare, and the enabled flag does not
    // matter.
    if (!lockedA || !lockedB)
        return lockedA == lockedB;
    return a.locks->ids == b.locks->ids && a.locks->enabled == b.locks->enabled;
}
