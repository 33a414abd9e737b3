/*
 * Turns a frame's variable values into rotations, translations and coordinate systems, for a body
 * alone or along its chain of parents. A global product starts at the identity and is extended on
 * the right while the walk goes from the body towards the root, so the body's own motion acts
 * first and that of the body nearest the root last. The world and body conversions build such a
 * product and apply it or its inverse. The table goes the other way, from parent to child, and
 * reuses the parent's stored product, so it has to be reset first and given parents before their
 * children.
 */
#include "motion/pose.h"

#include "model/body.h"
#include "model/body_obj.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"

namespace {

// Parent links that loop end the walk after as many steps as there can be
// bodies.
template <class F> void walkToRoot(const KaGenericBody* body, F f)
{
    // Body 0 ends the walk before f sees it, so asking for body 0 itself leaves the caller's
    // identity untouched.
    for (int steps = 0; body && body->id() != 0 && steps <= KaMaxBodyId + 1; ++steps) {
        f(*body);
        body = body->parent();
    }
}

// A simple transform is bound only when it names a variable, 0 meaning none; a combination counts
// as bound without a look at a variable number.
bool isBound(const KaUnlockedTransform* t) { return t->isCombination() || (t->isSimple() && t->sysVar() != 0); }

KtCoordSystem transformOf(const KaGenericBody& body)
{
    KtCoordSystem t;
    body.getTransform(t);
    return t;
}

} // namespace

void KaGetBodyLocalCoordSystem(KtCoordSystem& out, const KaFrame& frame, const KaUnlockedBodyMap* bodyMap)
{
    out.setDiagonal(1.0f);
    if (bodyMap)
        bodyMap->applyAll(out, frame);
}

void KaGetWrappedBodyLocalCoordSystem(KtCoordSystem& out, const KaFrame& frame, KaReadOnlyBodyMapWrapper wrapper)
{
    KaGetBodyLocalCoordSystem(out, frame, wrapper.bodyMap);
}

void KaGetMappedBodyLocalCoordSystem(
    KtCoordSystem& out, const KaFrame& frame, const KaLockableMapping& mapping, const KaGenericBody& body)
{
    KaGetBodyLocalCoordSystem(out, frame, mapping.bodyMap(body.id()));
}

void KaGetBodyLocalRotationAndTranslation(
    KtMatrix3& rotation, KtPoint& translation, const KaFrame& frame, const KaUnlockedBodyMap* bodyMap)
{
    KtCoordSystem l;
    KaGetBodyLocalCoordSystem(l, frame, bodyMap);
    l.getRotation(rotation);
    l.getTranslation(translation);
}

// Each rotation is multiplied onto the result so far, so the order of the body map matters here.
// KaGetBodyRotationAngles loses that order and keeps one value per axis.
void KaGetBodyRotationMatrix(KtMatrix3& out, const KaFrame& frame, const KaUnlockedBodyMap* bodyMap)
{
    out.setDiagonal(1.0f);
    if (!bodyMap)
        return;
    for (const KaUnlockedTransform* t : *bodyMap) {
        if (!t->isRotation() || !isBound(t))
            continue;
        float v = t->getValue(frame);
        switch (t->axis) {
        case XAxis: out.rotateX(v); break;
        case YAxis: out.rotateY(v); break;
        case ZAxis: out.rotateZ(v); break;
        }
    }
}

namespace {

// Serves both the angle and the translation getter, with rotations choosing the kind that counts.
// An axis without a bound transform stays 0. A match overwrites its entry and does not add to it:
// two X rotations of 10 and 20 give 20, not 30.
void boundValues(float out[3], const KaFrame& frame, const KaUnlockedBodyMap* bodyMap, bool rotations)
{
    out[0] = out[1] = out[2] = 0.0f;
    if (!bodyMap)
        return;
    for (const KaUnlockedTransform* t : *bodyMap)
        if (t->isRotation() == rotations && isBound(t) && t->axis >= XAxis && t->axis <= ZAxis)
            out[t->axis] = t->getValue(frame);
}

// Variables are numbered from 1 while values are indexed from 0, so variable 1 is values[0].
// Number 0, used for no variable, fails the test.
bool holds(const KaFrame& frame, int id) { return id >= 1 && id <= frame.sysVarCount(); }

} // namespace

void KaGetBodyRotationAngles(KtPoint& out, const KaFrame& frame, const KaUnlockedBodyMap* bodyMap)
{
    float v[3];
    boundValues(v, frame, bodyMap, true);
    out = KtPoint(v[0], v[1], v[2]);
}

void KaGetBodyTranslations(const KaFrame& frame, const KaUnlockedBodyMap* bodyMap, float out[3])
{
    boundValues(out, frame, bodyMap, false);
}

// A stored 0.25 reads as the scale 1.25, and KaSetFrameScale turns 1.25 back into 0.25. A channel
// left at 0 therefore means no scaling.
void KaGetFrameScale(const KaFrame& frame, int id, float& out)
{
    out = holds(frame, id) ? 1.0f + frame.values[id - 1].value : 1.0f;
}

void KaSetFrameScale(KaFrame& frame, int id, float s)
{
    if (holds(frame, id))
        frame.values[id - 1].value = s - 1.0f;
}

void KaGetFrameScales(const KaFrame& frame, const KaUnlockedBodyMap& bodyMap, KtPoint& out)
{
    KaGetFrameScale(frame, bodyMap.xScaleSysVar, out.x);
    KaGetFrameScale(frame, bodyMap.yScaleSysVar, out.y);
    KaGetFrameScale(frame, bodyMap.zScaleSysVar, out.z);
}

void KaSetFrameScales(KaFrame& frame, const KaUnlockedBodyMap& bodyMap, const KtPoint& s)
{
    KaSetFrameScale(frame, bodyMap.xScaleSysVar, s.x);
    KaSetFrameScale(frame, bodyMap.yScaleSysVar, s.y);
    KaSetFrameScale(frame, bodyMap.zScaleSysVar, s.z);
}

void KaGetRestGlobalCoordSystem(KtCoordSystem& out, const KaGenericBody& body)
{
    out.setDiagonal(1.0f);
    walkToRoot(&body, [&out](const KaGenericBody& b) { out.multiply(transformOf(b)); });
}

// Unlike KaGetRestGlobalCoordSystem this puts the corner element back to 1 after each product, so
// that another value there cannot carry over into the next parent's product.
void KaComputeRestGlobalCoordSystem(KtCoordSystem& out, const KaGenericBody& body)
{
    out.setDiagonal(1.0f);
    walkToRoot(&body, [&out](const KaGenericBody& b) {
        out.multiply(transformOf(b));
        out.m[15] = 1.0f;
    });
}

void KaGetRestGlobalTranslation(KtPoint& out, const KaGenericBody& body)
{
    KtCoordSystem g;
    KaGetRestGlobalCoordSystem(g, body);
    g.getTranslation(out);
}

void KaGetBodyGlobalCoordSystem(
    KtCoordSystem& out, const KaGenericBody& body, const KaMapping& mapping, const KaFrame& frame)
{
    out.setDiagonal(1.0f);
    walkToRoot(&body, [&](const KaGenericBody& b) {
        // A body without a body map adds its rest transform alone. Where there is one, the local
        // pose goes in first, so the body moves about its own origin before it is placed in its
        // parent.
        if (const KaUnlockedBodyMap* map = mapping.bodyMap(b.id())) {
            KtCoordSystem l;
            KaGetBodyLocalCoordSystem(l, frame, map);
            out.multiply(l);
        }
        out.multiply(transformOf(b));
    });
}

void KaComputeScaledGlobalCoordSystem(
    KtCoordSystem& out, const KaFrame& frame, const KaMapping& mapping, const KaGenericBody& body)
{
    out.setDiagonal(1.0f);
    walkToRoot(&body, [&](const KaGenericBody& b) {
        // The scale goes in before the body's own pose and so acts on what its descendants have
        // already built: a child resting 2 along x under a parent of scale 3 lands 6 from the
        // parent's origin.
        float s = b.scale();
        out.scaleColumns(s, s, s);
        if (const KaUnlockedBodyMap* map = mapping.bodyMap(b.id())) {
            KtCoordSystem l;
            KaGetBodyLocalCoordSystem(l, frame, map);
            out.multiply(l);
        }
        out.multiply(transformOf(b));
    });
    out.m[15] = 1.0f;
}

namespace {

void worldToBody(KtPoint& out, const KtCoordSystem& g, const KtPoint& p)
{
    KtCoordSystem inverse;
    inverse.setOrthogonalInverse(g);
    inverse.transformPoint(out, p);
}

// Only the 3x3 part of g is used. With the inverse on the right, m acts first and the turn from
// world to body axes last.
void worldToBodyRotation(KtMatrix3& out, const KtCoordSystem& g, const KtMatrix3& m)
{
    KtMatrix3 r(g);
    KtMatrix3 inverse;
    inverse.setOrthogonalInverse(r);
    out.setProduct(m, inverse);
}

} // namespace

void KaRestWorldToBodyPoint(KtPoint& out, const KaGenericBody& body, const KtPoint& p)
{
    KtCoordSystem g;
    KaComputeRestGlobalCoordSystem(g, body);
    worldToBody(out, g, p);
}

void KaRestBodyToWorldPoint(KtPoint& out, const KaGenericBody& body, const KtPoint& p)
{
    KtCoordSystem g;
    KaComputeRestGlobalCoordSystem(g, body);
    g.transformPoint(out, p);
}

void KaRestWorldToBodyRotation(KtMatrix3& out, const KaGenericBody& body, const KtMatrix3& m)
{
    KtCoordSystem g;
    KaComputeRestGlobalCoordSystem(g, body);
    worldToBodyRotation(out, g, m);
}

void KaWorldToBodyPoint(
    KtPoint& out, const KaFrame& frame, const KaMapping& mapping, const KaGenericBody& body, const KtPoint& p)
{
    KtCoordSystem g;
    KaComputeScaledGlobalCoordSystem(g, frame, mapping, body);
    worldToBody(out, g, p);
}

void KaBodyToWorldPoint(
    KtPoint& out, const KaFrame& frame, const KaMapping& mapping, const KaGenericBody& body, const KtPoint& p)
{
    KtCoordSystem g;
    KaComputeScaledGlobalCoordSystem(g, frame, mapping, body);
    g.transformPoint(out, p);
}

void KaWorldToBodyRotation(
    KtMatrix3& out, const KaFrame& frame, const KaMapping& mapping, const KaGenericBody& body, const KtMatrix3& m)
{
    KtCoordSystem g;
    KaComputeScaledGlobalCoordSystem(g, frame, mapping, body);
    worldToBodyRotation(out, g, m);
}

void KaGetBodyPoseDelta(KtMatrix3& rotation, KtPoint& translation, const KaUnlockedBodyMap* bodyMap, const KaFrame& a,
    const KaFrame& b, int mode)
{
    KtMatrix3 ra, rb;
    KtPoint ta, tb;
    KaGetBodyLocalRotationAndTranslation(ra, ta, a, bodyMap);
    KaGetBodyLocalRotationAndTranslation(rb, tb, b, bodyMap);
    KtMatrix3 rbT;
    rbT.setTranspose(rb);
    // Equal rotations give an exact identity, which the product with the transpose would reach
    // only up to rounding. Otherwise mode 1 gives the turn applied after b's (rb·rotation = ra),
    // the other modes the one applied before it (rotation·rb = ra).
    if (ra == rb)
        rotation.setDiagonal(1.0f);
    else if (mode == 1)
        rotation.setProduct(rbT, ra);
    else
        rotation.setProduct(ra, rbT);
    translation = ta - tb;
    if (mode == 2) {
        KtPoint d = translation;
        rbT.transformVector(translation, d);
    }
}

// Until this has run there are no slots, and both add methods return at once for any root.
void KaGlobalCoordSystemTable::reset(int bodyCount)
{
    systems.clear();
    slots.clear();
    slots.resize(bodyCount, -1);
}

// The pointer leads into the growing array, so it should be used before another body is added. The
// slots hold indices for the same reason.
const KtCoordSystem* KaGlobalCoordSystemTable::find(int bodyId) const
{
    if (bodyId < 0 || bodyId >= slots.count() || slots[bodyId] < 0)
        return nullptr;
    return &systems[slots[bodyId]];
}

void KaGlobalCoordSystemTable::composeWithParent(KtCoordSystem& out, const KaGenericBody& body) const
{
    body.getTransform(out);
    const KaGenericBody* parent = body.parent();
    // The function gets out as both operand and result, so it has to allow that overlap;
    // addPosedSubtree relies on this too.
    if (const KtCoordSystem* p = parent ? find(parent->id()) : nullptr)
        KtMultiplyCoordSystems(out, out, *p);
}

// The caller has checked the id. Adding a body twice keeps the older system in the array but
// points the slot at the newer one.
void KaGlobalCoordSystemTable::store(int id, const KtCoordSystem& e)
{
    systems.append(e);
    slots[id] = systems.count() - 1;
}

void KaGlobalCoordSystemTable::addRestSubtree(const KaGenericBody& root)
{
    int id = root.id();
    // A body outside the slots ends its whole branch, since its children are not visited either.
    if (id < 0 || id >= slots.count())
        return;
    KtCoordSystem e;
    composeWithParent(e, root);
    store(id, e);
    for (int i = 0; i < root.numChildren(); ++i)
        addRestSubtree(*root.child(i));
}

void KaGlobalCoordSystemTable::addPosedSubtree(
    const KaBody& root, const KtArray<KaUnlockedBodyMap*>& bodyMaps, const KaFrame& frame)
{
    int id = root.id();
    if (id < 0 || id >= slots.count())
        return;
    KtCoordSystem e;
    composeWithParent(e, root);
    // Until here e is T·parent. The local pose is put on its left, giving L·T·parent, the order
    // KaGetBodyGlobalCoordSystem uses.
    if (id < bodyMaps.count() && bodyMaps[id]) {
        KtCoordSystem l;
        KaGetBodyLocalCoordSystem(l, frame, bodyMaps[id]);
        KtMultiplyCoordSystems(e, l, e);
    }
    store(id, e);
    for (int i = 0; i < root.numChildren(); ++i)
        addPosedSubtree(*root.child(i), bodyMaps, frame);
}
