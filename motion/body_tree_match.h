#pragma once

#include "toolkit/linked_list.h"
#include "toolkit/str.h"

#include <map>

class KaBody;
class KaGenericBody;
class KaLockableMapping;
class KaMapping;
class KaModel;

// Transform parts equal element by element within 0.001.
bool KaSameRotation(const KaGenericBody& a, const KaGenericBody& b);
bool KaSameTranslation(const KaGenericBody& a, const KaGenericBody& b);

// A body moves under a mapping when its body map binds a translation or a
// rotation to a system variable. The body itself is not tested.
bool KaHasMovingDescendant(const KaBody& body, const KaMapping& mapping);
// The topmost moving bodies below the body (or the model's body 0), depth
// first.
void KaCollectMovingBodies(KtList<const KaBody*>& out, const KaBody& body, const KaMapping& mapping);
void KaCollectMovingBodies(KtList<const KaBody*>& out, const KaModel& model, const KaMapping& mapping);

// Pairs the children of a with those of b by body maps, locks, transforms
// (translations free where the flag is set and a's body map binds one) and
// subtrees, names deciding between alike candidates; the pairs found go to
// the name map.
bool KaMatchBodyChildren(const KaBody& a, const KaBody& b, const KaLockableMapping& mappingA,
    const KaLockableMapping& mappingB, std::map<KtStr, KtStr>& names, bool translationFreedom);
// Whether the two models are built alike under their mappings; on success a
// given name map receives the body-name pairs, body 0's first.
bool KaMatchModels(const KaModel& modelA, const KaLockableMapping& mappingA, const KaModel& modelB,
    const KaLockableMapping& mappingB, std::map<KtStr, KtStr>* names, bool translationFreedom);
