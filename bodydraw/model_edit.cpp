// Editing a built drawable model in place: bodies, elements, joint bones,
// scaling and body scalings, and body masses.

#include "bodydraw/drawable_model.h"

#include "bodydraw/body_deformation.h"
#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "model/default_materials.h"
#include "model/material.h"
#include "motion/body_scaling.h"
#include "motion/error_mark.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/pose.h"
#include "motion/sysvar_mass.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {
// A child joint no farther than this from the average of its siblings gets no branch bone of its
// own in makeJointBones.
constexpr float kJointTolerance = 1e-5f;
// Scale differences up to this size count as no change when setBodyScales reports its result.
constexpr float kScaleTolerance = 1e-4f;
// Bodies with this name are left out of the list getBodyScales returns, and setBodyScales never
// gives them a listed scale.
const char* const kStrayBodyName = "stray_element_body";

KtCoordSystem uniformScale(float s)
{
    // Just the diagonal is written; the other entries stay as the default constructor leaves them.
    KtCoordSystem m;
    m.m[0] = m.m[5] = m.m[10] = s;
    return m;
}

// The bodies below a body, depth first, parents before their children.
template <class F> void forEachBodyBelow(KagBody* body, F f)
{
    // The body itself is not visited. An explicit stack keeps deep chains off the call stack, and
    // since the last entry is popped first, siblings come in reverse list order. The callback runs
    // before the children of its body are read.
    std::vector<KagBody*> stack(body->children.begin(), body->children.end());
    while (!stack.empty()) {
        KagBody* b = stack.back();
        stack.pop_back();
        f(b);
        stack.insert(stack.end(), b->children.begin(), b->children.end());
    }
}

// A body whose elements came or went: normals, bounds, the transparency
// lists and vertex arrays it draws from, and its rest records.
void refreshMovedElements(KagBody* b)
{
    b->recomputeNormals();
    b->computeBounds();
    b->refreshElementLists();
    b->captureRestVertices();
}

KtPoint transformed(const KtCoordSystem& m, const KtPoint& p)
{
    KtPoint out;
    m.transformPoint(out, p);
    return out;
}

// Swaps the direction of a rotation plus translation. The result is a true inverse only while the
// matrix carries no scale.
KtCoordSystem rigidInverse(const KtCoordSystem& m)
{
    KtCoordSystem r;
    r.setRigidInverse(m);
    return r;
}

// Elements 12 to 14 hold the translation, so the rotation part stays as it is: a joint at (2, 0,
// 0) with sx 1.5 moves to (3, 0, 0).
void scaleTranslation(KtCoordSystem& m, float sx, float sy, float sz)
{
    m.m[12] *= sx;
    m.m[13] *= sy;
    m.m[14] *= sz;
}

bool isStray(const KagBody* b) { return *b->name() == kStrayBodyName; }

// The children of a body in id order.
std::vector<KagBody*> childrenById(const KagBody& b)
{
    std::vector<KagBody*> out(b.children.begin(), b.children.end());
    std::sort(out.begin(), out.end(), [](const KagBody* x, const KagBody* y) { return x->id() < y->id(); });
    return out;
}
} // namespace

// Puts a new body between a body and its parent. Returns null and changes nothing when the body is
// null or has no parent, or when the id is taken or outside 1 to KaMaxBodyId.
KagBody* KagModel::insertBodyAbove(KagBody* body, int id)
{
    KagBody* p = body ? body->parent() : nullptr;
    if (!p || getBody(id) || id <= 0 || id > KaMaxBodyId)
        return nullptr;
    p->removeChild(body->id());
    KagBody* n = addBody(p, id);
    linkUnder(body, n);
    // The joint above the body now has the new body as its parent, so flex weights recorded for
    // the old pair of ids must be moved to the new pair.
    moveFlexWeights(p->id(), body->id(), n->id(), body->id());
    return n;
}

// Hangs a body, with its subtree, under another parent. An unknown id or a body without a parent
// is ignored silently, while a cycle pushes an error.
void KagModel::reparentBody(int id, int newParentId, bool keepPlace)
{
    KagBody* b = getBody(id);
    KagBody* n = getBody(newParentId);
    KagBody* p = b ? b->parent() : nullptr;
    if (!p || !n)
        return;
    // Under itself or its own subtree the body would leave the tree.
    if (n == b || n->isDescendantOf(b)) {
        KtPushError("Body %d cannot become a child of its own subtree.", id);
        return;
    }
    // Without keepPlace the local matrix is kept, so the body takes the same offset from its new
    // parent and may move in space.
    if (keepPlace) {
        KtCoordSystem toRoot, parentToRoot;
        KagBody::getMatrixToRoot(b, toRoot);
        KagBody::getMatrixToRoot(n, parentToRoot);
        // The new local matrix is the body's matrix to the root followed by the inverse of the new
        // parent's. With no rotation, a body at x = 5 under a parent at x = 2 gets local x = 3.
        // This has to happen before the body is detached, because its matrix to the root runs
        // through the old parent.
        KtMultiplyCoordSystems(b->localMatrix, toRoot, rigidInverse(parentToRoot));
        b->drawMatrix = b->localMatrix;
    }
    p->removeChild(id);
    linkUnder(b, n);
    moveFlexWeights(p->id(), id, n->id(), id);
}

// Moves the elements of one body to another, where m takes points from the source's coordinates to
// the target's. Each element is copied into the target and then removed from the source;
// ownedByTarget chooses which of the two ids is passed along with the copy.
void KagModel::moveElements(int fromId, int toId, const KtCoordSystem& m, bool ownedByTarget)
{
    KagBody* b = getBody(fromId);
    KagBody* t = getBody(toId);
    if (!b || !t || b == t)
        return;
    // The source's own vertices are transformed first, so the copies made below already carry
    // target coordinates.
    for (KagVertex* v : b->vertices)
        m.transformPoint(*v, *v);
    // Removing an element brings the next one to the same position, so pos advances only over null
    // slots.
    for (int pos = 0; pos < b->elementCount;) {
        Kag_BodyElement* e = b->elements[pos];
        if (!e) {
            ++pos;
            continue;
        }
        t->addElementCopy(*e, ownedByTarget ? t->id() : b->id(), b->parentId());
        b->removeElement(e);
    }
    b->removeUnusedVertices();
    t->collectVertices();
    moveFlexWeights(t->parentId(), b->id(), t->parentId(), t->id());
    // Merging comes before the refresh, so that normals and rest records are built from the
    // vertices that remain.
    t->mergeCoincidentVertices();
    refreshMovedElements(t);
    refreshMovedElements(b);
}

// Moves one element to another body without shifting it in the rest position. Bounds, normals and
// rest records are not refreshed here; reassignElementsByFlexWeights does that once its moves are
// done.
void KagModel::moveElementKeepingPlace(Kag_BodyElement* element, KagBody* from, KagBody* to)
{
    if (!element || !from || !to || from == to)
        return;
    // The copy's vertices go into the target's array at once, so that they
    // can move without disturbing the position order of its vertex set.
    to->collectVertices();
    Kag_BodyElement* copy = to->addElementCopy(*element, from->id(), from->parentId());
    from->removeElement(element);
    to->collectVertices();
    KtCoordSystem m;
    // Leads from the source's rest coordinates to global ones and from there into the target's
    // rest coordinates.
    KtMultiplyCoordSystems(m, from->restGlobalMatrix, rigidInverse(to->restGlobalMatrix));
    int n = 0;
    if (KagVertex* const* vs = copy ? KagElementVertices(*copy, n) : nullptr) {
        // An element can list the same vertex more than once. Transforming it per mention would
        // apply the matrix repeatedly, so duplicates are dropped first; sorting by pointer only
        // serves that purpose.
        std::vector<KagVertex*> unique(vs, vs + n);
        std::sort(unique.begin(), unique.end());
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        for (KagVertex* v : unique)
            m.transformPoint(*v, *v);
    }
}

// Gives each element to the body with the strongest single hold on one of its vertices. Weights
// are compared per vertex and not summed over the element, and on a tie the first one found stays.
void KagModel::reassignElementsByFlexWeights()
{
    std::vector<bool> changed(size_t(bodies.count()), false);
    for (int id = 0; id < bodies.count(); ++id) {
        KagBody* b = bodies[id];
        if (!b)
            continue;
        b->collectVertices();
        const int parent = b->parentId();
        // Runs backwards, so that taking out element i does not shift those still to be looked at.
        for (int i = b->elementCount - 1; i >= 0; --i) {
            Kag_BodyElement* e = b->elements[i];
            int n = 0;
            KagVertex* const* vs = KagElementVertices(*e, n);
            if (!vs)
                continue;
            int best = -1;
            float bestWeight = 0.0f;
            for (int k = 0; k < n; ++k) {
                float sum = 0.0f;
                for (const Kag_VertexEffect* fx : vs[k]->effects) {
                    int other;
                    float w;
                    if (!KagFlexPull(*fx, parent, other, w) || other == -1)
                        continue;
                    sum += w;
                    if (w > bestWeight) {
                        bestWeight = w;
                        best = other;
                    }
                }
                // What the pulls leave over belongs to the body itself. With pulls of 0.3 to body
                // 4 and 0.6 to body 7, its own share is 0.1 and body 7 wins.
                if (1.0f - sum > bestWeight) {
                    bestWeight = 1.0f - sum;
                    best = id;
                }
            }
            if (best != -1 && best != id && getBody(best)) {
                moveElementKeepingPlace(e, b, getBody(best));
                changed[size_t(id)] = changed[size_t(best)] = true;
            }
        }
        b->removeUnusedVertices();
    }
    // Merging waits until the moves are finished, because elements can arrive in bodies whose turn
    // has already passed. The costlier refresh is kept for bodies that gave or received an
    // element.
    for (int id = 0; id < bodies.count(); ++id) {
        if (KagBody* b = bodies[id]) {
            b->collectVertices();
            b->mergeCoincidentVertices();
            if (changed[size_t(id)])
                refreshMovedElements(b);
        }
    }
}

// Draws a body's bones from its own joint to the joints of its children, replacing the bones it
// had. The root and a null material are skipped. A body without children is left alone unless
// always is set.
void KagModel::makeJointBones(KagBody* body, KagMaterial* material, bool always)
{
    if (!body || !material || body->id() == 0)
        return;
    // A child's translation is its joint position in this body's coordinates, so it can serve
    // directly as a bone end.
    std::vector<KtPoint> ends;
    for (const KagBody* b : bodies)
        if (b && b != body && b->parentId() == body->id())
            ends.push_back(b->localMatrix.translation());
    auto addBone = [body, material](const KtPoint& a, const KtPoint& b) {
        KagBone bone(a, b);
        bone.material = material;
        body->addBone(bone);
    };
    if (!ends.empty()) {
        KtPoint average;
        for (const KtPoint& p : ends)
            average += p;
        average = average * (1.0f / float(ends.size()));
        body->removeBones();
        // One trunk runs from the origin to the average joint, then branches lead to the single
        // joints. Children at (2, 0, 0) and (4, 2, 0) give a trunk to (3, 1, 0) and two branches;
        // a lone child is its own average and needs just the trunk.
        addBone(KtPoint(), average);
        if (ends.size() > 1)
            for (const KtPoint& p : ends)
                if ((p - average).length() > kJointTolerance)
                    addBone(average, p);
        return;
    }
    // A childless body ends up with exactly one bone. If it has one already, that bone is kept;
    // otherwise a zero-length bone at the origin marks the joint.
    if (always && body->bones.count() != 1) {
        body->removeBones();
        addBone(KtPoint(), KtPoint());
    }
}

// Handles the bodies below the given parent, but not the parent itself.
void KagModel::addJointBonesBelow(int parentId, KagMaterial* material, bool always)
{
    KagBody* top = getBody(parentId);
    if (!top)
        return;
    // Depth first, children in id order, without recursion: chains of
    // bodies can be as deep as there are ids.
    std::vector<KagBody*> stack;
    auto pushChildren = [&stack](const KagBody& b) {
        std::vector<KagBody*> c = childrenById(b);
        // Pushed in reverse, so the child with the lowest id is popped first.
        stack.insert(stack.end(), c.rbegin(), c.rend());
    };
    pushChildren(*top);
    while (!stack.empty()) {
        KagBody* b = stack.back();
        stack.pop_back();
        makeJointBones(b, material, always);
        pushChildren(*b);
    }
}

void KagModel::addJointBones(int materialId, bool always, bool* materialCreated)
{
    if (materialCreated)
        *materialCreated = false;
    // A negative id asks for a new default material, numbered above the highest id in use. The
    // caller learns of this through materialCreated.
    if (materialId < 0) {
        KaMaterial m;
        KaSetToDefaultMaterial(m, highestMaterialId() + 1);
        materialId = addMaterial(m);
        if (materialCreated)
            *materialCreated = true;
    }
    addJointBonesBelow(0, getMaterial(materialId), always);
}

// Scales a body's bones and the joint offsets of its direct children. The body's own vertices are
// not touched; transformBodyVertices takes care of those.
void KagModel::scaleBody(KagBody* body, float sx, float sy, float sz)
{
    if (!body)
        return;
    for (KagBone& b : body->bones) {
        b.start = KtPoint(b.start.x * sx, b.start.y * sy, b.start.z * sz);
        b.end = KtPoint(b.end.x * sx, b.end.y * sy, b.end.z * sz);
        b.buildShape();
    }
    // Both matrices must get the same offset, and the rest global matrices must follow before the
    // child's bounds, normals and rest records are renewed.
    for (KagBody* c : body->children) {
        scaleTranslation(c->localMatrix, sx, sy, sz);
        scaleTranslation(c->drawMatrix, sx, sy, sz);
        c->updateRestGlobalMatrices();
        c->updateBoundsAndArrays();
        c->recomputeNormals();
        c->captureRestVertices();
    }
    // Bones of a body with children are derived from the joints just moved, so they are rebuilt. A
    // childless body that has bones keeps the scaled ones from above.
    if (body->children.count() > 0 || body->bones.count() == 0) {
        int id = materialIdByName(KaGetBoneMaterialName());
        if (id < 0)
            id = materialIdByName("Bone_material");
        makeJointBones(body, getMaterial(id), true);
    }
}

void KagModel::transformBodyVertices(KagBody* body, const KtCoordSystem& m)
{
    if (!body)
        return;
    for (KagVertex* v : body->vertices)
        m.transformPoint(*v, *v);
    // The new positions become the rest positions; otherwise the next restoreAllRestVertices would
    // bring the old ones back. Bounds and arrays are left to the callers.
    body->captureRestVertices();
}

// Applies the matrix to the vertices of the bodies below, leaving out the body itself.
void KagModel::transformSubtreeVertices(KagBody* body, const KtCoordSystem& m)
{
    if (!body)
        return;
    forEachBodyBelow(body, [&](KagBody* b) {
        transformBodyVertices(b, m);
        b->updateBoundsAndArrays();
    });
}

// The matrix acts on the vertices and s on the bones and child joints, so both must describe the
// same scale. With geometryOnly the skeleton keeps its size.
void KagModel::scaleBodyGeometry(KagBody* body, const KtCoordSystem& m, bool geometryOnly, float s)
{
    if (!body)
        return;
    transformBodyVertices(body, m);
    if (!geometryOnly)
        scaleBody(body, s, s, s);
    body->updateBoundsAndArrays();
}

void KagModel::scaleBodyUniform(KagBody* body, bool geometryOnly, float s)
{
    if (s == 1.0f)
        return;
    scaleBodyGeometry(body, uniformScale(s), geometryOnly, s);
}

void KagModel::scaleChildren(KagBody* body, float sx, float sy, float sz)
{
    if (!body)
        return;
    forEachBodyBelow(body, [&](KagBody* b) { scaleBody(b, sx, sy, sz); });
}

// Scales a body and everything below it, and returns the factor applied. scaleBody moves the
// joints of the direct children and scaleChildren those farther down, so each joint offset is
// scaled once.
float KagModel::scaleSubtree(KagBody* body, bool geometryOnly, float s)
{
    if (s == 1.0f)
        return 1.0f;
    const KtCoordSystem m = uniformScale(s);
    scaleBodyGeometry(body, m, geometryOnly, s);
    transformSubtreeVertices(body, m);
    if (!geometryOnly)
        scaleChildren(body, s, s, s);
    return s;
}

// Reports the scales of the root's direct children. When they are exactly equal, one entry with a
// null name stands for them all: 1.2 and 1.2 give a single unnamed 1.2. setBodyScales reads that
// form back.
void KagModel::getBodyScales(KtList<KaNamedFloat>& list) const
{
    if (bodies.count() == 0 || !bodies[0])
        return;
    std::vector<KaNamedFloat> found;
    for (const KagBody* b : bodies[0]->children)
        if (!isStray(b))
            found.push_back(KaNamedFloat {b->scale(), *b->name()});
    bool allEqual = !found.empty();
    for (const KaNamedFloat& f : found)
        allEqual = allEqual && f.value == found[0].value;
    if (allEqual) {
        list.clear();
        list.append(KaNamedFloat {found[0].value, KtStr()});
        return;
    }
    for (const KaNamedFloat& f : found)
        list.append(f);
}

// Sets the scales of the root's direct children from such a list. Earlier scales are reset to 1
// first, so a body the list does not cover ends at 1. Returns whether a factor differs from its
// earlier value by more than the tolerance, so setting 1.5 again on a body at 1.5 gives false.
bool KagModel::setBodyScales(const KtList<KaNamedFloat>& list)
{
    if (bodies.count() == 0 || !bodies[0])
        return false;
    KagBody* root = bodies[0];
    std::vector<float> before;
    // The rest global matrices depend on the factor and must be renewed along with it.
    auto setScale = [](KagBody* b, float s) {
        b->scaleFactor = s;
        b->updateRestGlobalMatrices();
    };
    for (KagBody* b : root->children) {
        before.push_back(b->scaleFactor);
        if (b->scaleFactor != 1.0f)
            setScale(b, 1.0f);
    }
    std::set<const KagBody*> named;
    for (const KaNamedFloat& f : KtListRange<KaNamedFloat>(list)) {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values.
        if (f.name.isNull() || !(f.value > 0.0f))
            continue;
        for (KagBody* b : root->children) {
            if (*b->name() == f.name) {
                if (!isStray(b)) {
                    setScale(b, f.value);
                    named.insert(b);
                }
                // The first body with a matching name takes the entry. If the list repeats a name,
                // the later value wins.
                break;
            }
        }
    }
    // The first valid unnamed entry fills in for bodies not named above; further unnamed ones are
    // ignored.
    for (const KaNamedFloat& f : KtListRange<KaNamedFloat>(list)) {
        if (!f.name.isNull() || !(f.value > 0.0f))
            continue;
        for (KagBody* b : root->children)
            if (!named.count(b) && !isStray(b))
                setScale(b, f.value);
        break;
    }
    bool changed = false;
    for (int i = 0; i < root->children.count(); ++i)
        changed = changed || std::fabs(root->children[i]->scaleFactor - before[size_t(i)]) > kScaleTolerance;
    return changed;
}

// Replaces the current body scalings. Removing the old set first matters, because the undo set and
// the saved points must both describe the unscaled model.
void KagModel::setScalings(const KaBodyScalingSet& set)
{
    removeScalings();
    auto* undo = new KaBodyScalingSet;
    for (int id = std::min(set.highestBodyId(), bodies.count() - 1); id >= 1; --id) {
        if (!bodies[id] || !set.has(id))
            continue;
        KaBodyScaling u;
        // Made before applyScalings overwrites the joint translations that the undo set has to
        // bring back.
        bodies[id]->makeUndoScaling(*set.get(id), u);
        u.bodyId = id;
        undo->add(u);
    }
    // The model owns this set until removeScalings deletes it.
    undoScalings = undo;
    for (KagBody* b : bodies) {
        if (!b)
            continue;
        b->restoreAllRestVertices();
        std::vector<KtPoint>& points = mUnscaledPoints[b->id()];
        // Saved as vertices first, then start and end of each bone. removeScalings reads them in
        // the same order.
        for (const KagVertex* v : b->vertices)
            points.push_back(*v);
        for (const KagBone& bone : b->bones) {
            points.push_back(bone.start);
            points.push_back(bone.end);
        }
    }
    applyScalings(set);
}

void KagModel::removeScalings()
{
    if (!undoScalings)
        return;
    // The inverse set puts the joints back, which the saved points do not cover. Vertices and
    // bones come back only approximately this way, because of rounding and blended flex pulls.
    applyScalings(*undoScalings);
    delete undoScalings;
    undoScalings = nullptr;
    // Bodies whose vertices and bones were not changed meanwhile get their
    // points back exactly.
    for (const auto& [id, points] : mUnscaledPoints) {
        KagBody* b = getBody(id);
        // A body with 8 vertices and 2 bones needs 12 points. On a mismatch it keeps the result of
        // the inverse scaling.
        if (!b || points.size() != size_t(b->vertices.count()) + 2 * size_t(b->bones.count()))
            continue;
        size_t k = 0;
        for (KagVertex* v : b->vertices)
            static_cast<KtPoint&>(*v) = points[k++];
        for (KagBone& bone : b->bones) {
            bone.start = points[k++];
            bone.end = points[k++];
            bone.buildShape();
        }
        b->captureRestVertices();
        if (id != 0)
            b->updateBoundsAndArrays();
    }
    mUnscaledPoints.clear();
}

// Scales bones and vertices of the bodies in the set and moves their joints. Vertices bound to
// several bodies are blended, so bodies outside the set can change too where they flex with a
// scaled one. Starting from the rest vertices keeps a current pose out of the result.
void KagModel::applyScalings(const KaBodyScalingSet& set)
{
    for (KagBody* b : bodies)
        if (b)
            b->restoreAllRestVertices();
    KtArray<KtCoordSystem> g0, g1;
    // g0 holds the global matrices before the joints move and g1 those after; the flex blend below
    // needs both.
    KagGlobalRestMatrices(*this, g0);
    auto scaled = [&set, this](int id) { return id >= 1 && id < bodies.count() && bodies[id] && set.has(id); };
    for (int id = 1; id < bodies.count(); ++id) {
        if (!scaled(id))
            continue;
        KagBody* b = bodies[id];
        const KtPoint c = set.get(id)->originCorrection;
        // The correction replaces the joint's translation and is not added to it.
        b->localMatrix.setTranslation(c);
        b->drawMatrix.setTranslation(c);
        b->updateRestGlobalMatrices();
    }
    KagGlobalRestMatrices(*this, g1);
    KtArray<KtCoordSystem> s(bodies.count());
    for (int id = 1; id < bodies.count(); ++id)
        if (scaled(id))
            set.get(id)->getScalingMatrix(s[id]);

    for (int id = 1; id < bodies.count(); ++id) {
        KagBody* b = bodies[id];
        if (!b)
            continue;
        for (KagBone& bone : b->bones) {
            bone.start = transformed(s[id], bone.start);
            bone.end = transformed(s[id], bone.end);
            bone.buildShape();
        }
        const KtCoordSystem fromOwn = g0[id];
        const KtCoordSystem toOwn = rigidInverse(g1[id]);
        for (KagVertex* v : b->vertices) {
            // Kept as a copy because each pull starts again from the unscaled point.
            const KtPoint unscaled = *v;
            const KtPoint p0 = transformed(s[id], unscaled);
            KtPoint p = p0;
            for (const Kag_VertexEffect* e : v->effects) {
                int o;
                float w;
                if (!KagFlexPull(*e, b->parentId(), o, w) || o < 0 || o >= bodies.count() || !bodies[o])
                    continue;
                // Finds where the vertex would go if it belonged wholly to the other body: out to
                // global, into that body's old frame, scaled there, out through its new frame and
                // back into its own.
                KtPoint q = transformed(fromOwn, unscaled);
                q = transformed(rigidInverse(g0[o]), q);
                q = transformed(s[o], q);
                q = transformed(g1[o], q);
                q = transformed(toOwn, q);
                // Each pull moves the point by its share of the difference: with p0 at x = 2, q at
                // x = 3 and weight 0.25, the vertex lands at x = 2.25.
                p += (q - p0) * w;
            }
            static_cast<KtPoint&>(*v) = p;
        }
    }
    for (KagBody* b : bodies)
        if (b)
            b->captureRestVertices();
    for (int id = 1; id < bodies.count(); ++id)
        if (bodies[id])
            bodies[id]->updateBoundsAndArrays();
}

// Estimates masses from bounding volumes and hands them to KaComputeSysVarMasses, with each body
// carrying the mass of everything below it.
void KagModel::computeSysVarMasses(KtArray<float>& out, const KaMapping& mapping)
{
    std::map<int, float> own;
    for (int id = 1; id < bodies.count(); ++id) {
        KagBody* b = bodies[id];
        if (!b)
            continue;
        // Bodies with neither elements nor bones have no extent to measure and count as 1.
        float mass = 1.0f;
        if (b->elementCount > 0 || b->bones.count() > 0) {
            float x0, x1, y0, y1, z0, z1;
            b->boundsWithBones(0.15f, 4, x0, x1, y0, y1, z0, z1);
            mass = (x1 - x0) * (y1 - y0) * (z1 - z0);
        }
        own[id] = mass;
    }
    // Subtree sums, children before parents: a reversed depth-first order.
    std::vector<KagBody*> order;
    if (bodies.count() > 0 && bodies[0])
        forEachBodyBelow(bodies[0], [&](KagBody* b) { order.push_back(b); });
    std::map<int, float> subtree = own;
    // By the time a body is added to its parent, its own sum is complete. A chain 1, 2, 3 with own
    // masses 8, 4 and 2 gives 14, 6 and 2. The root has id 0 and gathers nothing.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        KagBody* b = *it;
        const int p = b->parentId();
        if (p > 0 && subtree.count(p))
            subtree[p] += subtree[b->id()];
    }
    KtDArray<KaBodyMass> list;
    list.setSize(int(own.size()));
    int k = 0;
    for (const auto& [id, mass] : own) {
        (void)mass;
        list[k++] = KaBodyMass {id, subtree[id]};
    }
    KaComputeSysVarMasses(out, list, mapping);
}

// Makes a frame's pose the new rest position: sliders are set, matrices posed, vertices deformed
// and recorded, and at last the pose is folded into the local matrices.
void KagModel::bakePose(const KaMapping& mapping, const KaFrame& frame)
{
    if (bodies.count() == 0 || !bodies[0])
        return;
    // The sliders take the frame's values; a slider group of the mapping
    // that the model lacks only means there is nothing to set.
    KaErrorMark mark;
    for (const KaBlendEffectMap& m : mapping.blendEffectMaps) {
        KagSliderGroupMap map;
        map.setUp(m, sliderGroups);
        if (!map.group)
            continue;
        for (const KagSliderMap& e : map.entries) {
            // Sysvar numbers start at 1; one outside the frame gives a slider value of 0.
            const float value
                = e.sysvar >= 1 && e.sysvar <= frame.sysVarCount() ? frame.values[e.sysvar - 1].value : 0.0f;
            if (e.sliderIndex >= 0 && e.sliderIndex < map.group->sliders.count())
                map.group->sliders[e.sliderIndex].value = value;
        }
    }
    mark.popSince();

    // Parents are posed before their children.
    std::map<int, KtCoordSystem> poses;
    std::vector<KagBody*> order;
    std::vector<KagBody*> stack {bodies[0]};
    while (!stack.empty()) {
        KagBody* b = stack.back();
        stack.pop_back();
        order.push_back(b);
        KtCoordSystem pose;
        // The root and bodies the mapping does not move keep the default pose and get no entry in
        // poses.
        if (const KaUnlockedBodyMap* map = b->id() != 0 ? mapping.bodyMap(b->id()) : nullptr) {
            KaGetBodyLocalCoordSystem(pose, frame, map);
            poses[b->id()] = pose;
        }
        b->updateGlobalMatrix(pose);
        for (int i = b->children.count() - 1; i >= 0; --i)
            stack.push_back(b->children[i]);
    }
    // A separate pass, because a vertex can flex with another body and so needs the global
    // matrices of the whole tree in place.
    for (KagBody* b : bodies) {
        if (!b)
            continue;
        auto posed = poses.find(b->id());
        b->deformAllVertices(posed == poses.end() ? nullptr : &posed->second);
        if (b->id() != 0)
            b->captureRestVertices();
    }
    // The local matrices change only after the deformation, which would otherwise see the pose
    // twice. The order puts parents first.
    for (KagBody* b : order) {
        auto posed = poses.find(b->id());
        if (posed == poses.end())
            continue;
        KtMultiplyCoordSystems(b->localMatrix, posed->second, b->localMatrix);
        b->drawMatrix = b->localMatrix;
        b->updateRestGlobalMatrices();
    }
}
