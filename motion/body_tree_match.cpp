/*
 * Decides whether two body trees are built alike under their mappings and records which body name
 * in one corresponds to which in the other. KaMatchModels compares the two root bodies and passes
 * their children to KaMatchBodyChildren. That tests pairs of children through candidate, which
 * calls KaMatchBodyChildren again for the subtrees, so the recursion runs down both trees in step.
 * The same test for bound variables decides which bodies are collected as moving and which
 * subtrees need comparing.
 */
#include "motion/body_tree_match.h"

#include "model/model.h"
#include "motion/mapping.h"
#include "motion/transform_wrapper.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kTolerance = 0.001f;

bool sameElements(const KaGenericBody& a, const KaGenericBody& b, std::initializer_list<int> elements)
{
    KtCoordSystem ta, tb;
    a.getTransform(ta);
    b.getTransform(tb);
    // The negated <= also rejects a NaN difference, which a plain > would let pass.
    for (int i : elements)
        if (!(std::fabs(ta.m[i] - tb.m[i]) <= kTolerance))
            return false;
    return true;
}

bool moves(const KaGenericBody& body, const KaMapping& mapping)
{
    const KaUnlockedBodyMap* map = mapping.bodyMap(body.id());
    return map && (map->hasBoundTranslation() || map->hasBoundRotation());
}

bool candidate(const KaBody& x, const KaBody& y, const KaLockableMapping& mappingA, const KaLockableMapping& mappingB,
    std::map<KtStr, KtStr>& names, bool translationFreedom)
{
    const KaUnlockedBodyMap* mapX = mappingA.bodyMap(x.id());
    const KaUnlockedBodyMap* mapY = mappingB.bodyMap(y.id());
    if (mapX) {
        // Each body map is compared together with the locks of its own mapping. Ids may differ, so
        // a body can be numbered differently in the two models.
        if (!mapY || !KaCompareBodyMapLocks({mapX, &mappingA.locks}, {mapY, &mappingB.locks})
            || !mapX->equalsIgnoringId(*mapY))
            return false;
    } else if (mapY) {
        return false;
    }
    if (!KaSameRotation(x, y))
        return false;
    // The maps were found equal above, so a translation bound for x is bound for y too and testing
    // x is enough.
    if (!(translationFreedom && mapX && mapX->hasBoundTranslation()) && !KaSameTranslation(x, y))
        return false;
    return KaMatchBodyChildren(x, y, mappingA, mappingB, names, translationFreedom);
}

} // namespace

bool KaSameRotation(const KaGenericBody& a, const KaGenericBody& b)
{
    return sameElements(a, b, {0, 1, 2, 4, 5, 6, 8, 9, 10});
}

bool KaSameTranslation(const KaGenericBody& a, const KaGenericBody& b) { return sameElements(a, b, {12, 13, 14}); }

bool KaHasMovingDescendant(const KaBody& body, const KaMapping& mapping)
{
    for (int i = 0; i < body.numChildren(); ++i) {
        const KaBody* c = body.child(i);
        if (c && (moves(*c, mapping) || KaHasMovingDescendant(*c, mapping)))
            return true;
    }
    return false;
}

void KaCollectMovingBodies(KtList<const KaBody*>& out, const KaBody& body, const KaMapping& mapping)
{
    for (int i = 0; i < body.numChildren(); ++i) {
        const KaBody* c = body.child(i);
        if (!c)
            continue;
        if (moves(*c, mapping))
            out.append(c);
        else
            KaCollectMovingBodies(out, *c, mapping);
    }
}

void KaCollectMovingBodies(KtList<const KaBody*>& out, const KaModel& model, const KaMapping& mapping)
{
    if (const KaBody* zero = model.body(0))
        KaCollectMovingBodies(out, *zero, mapping);
}

bool KaMatchBodyChildren(const KaBody& a, const KaBody& b, const KaLockableMapping& mappingA,
    const KaLockableMapping& mappingB, std::map<KtStr, KtStr>& names, bool translationFreedom)
{
    // When nothing moves below either body, the subtrees match whatever their child counts and
    // transforms, and their bodies get no entry here.
    if (!KaHasMovingDescendant(a, mappingA) && !KaHasMovingDescendant(b, mappingB))
        return true;
    const int n = a.numChildren();
    if (n != b.numChildren())
        return false;
    if (n == 0)
        return true;
    std::vector<bool> taken(size_t(n), false);
    for (int i = 0; i < n; ++i) {
        const KaBody* x = a.child(i);
        int count = 0, named = -1, last = -1;
        for (int j = 0; j < n; ++j) {
            const KaBody* y = b.child(j);
            if (!x || !y || !candidate(*x, *y, mappingA, mappingB, names, translationFreedom))
                continue;
            if (*x->name() == *y->name()) {
                if (named >= 0)
                    return false;
                named = j;
            }
            ++count;
            last = j;
        }
        // A single candidate is taken whatever its name; among several the name must decide. With
        // candidates 0, named like x, and 2, count is 2, last is 2 and named is 0, so the partner
        // is 0. No candidate, or several without x's name, leaves -1 and the match fails.
        const int partner = count < 2 ? last : named;
        if (partner < 0 || taken[size_t(partner)])
            return false;
        taken[size_t(partner)] = true;
        names[*x->name()] = *b.child(partner)->name();
    }
    // As many partners as children, each taken once: all of b's are taken.
    return true;
}

bool KaMatchModels(const KaModel& modelA, const KaLockableMapping& mappingA, const KaModel& modelB,
    const KaLockableMapping& mappingB, std::map<KtStr, KtStr>* names, bool translationFreedom)
{
    const KaBody* a = modelA.body(0);
    const KaBody* b = modelB.body(0);
    if (!a || !b || !KaSameRotation(*a, *b) || !KaSameTranslation(*a, *b))
        return false;
    std::map<KtStr, KtStr> local;
    // Pairs are entered before the outcome is known, so they are gathered here and the caller's
    // map is replaced only on success.
    local[*a->name()] = *b->name();
    bool ok = KaMatchBodyChildren(*a, *b, mappingA, mappingB, local, translationFreedom);
    if (ok && names)
        *names = local;
    return ok;
}
