/*
 * Computes the matrices that carry points from a body to the root of its node, and from a node to
 * its ancestors, at rest, at the current frame or at a given frame number. Products read from left
 * to right, so a chain starts with the innermost step and appends each outer one. The free
 * functions work on a frame and mapping handed to them; the node methods choose the frame and
 * decide what happens when there is none. Selections combine both parts, reusing body matrices
 * within a node and bringing the results into the space of the node that was asked.
 */
#include "scene/anim_matrices.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "model/body_obj.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "scene/anim.h"
#include "scene/anim_pose.h"
#include "toolkit/matrix3.h"

#include <algorithm>
#include <cfloat>
#include <map>
#include <vector>

// Body to the root of its node.

void KagBodyToRootMatrix(
    KtCoordSystem& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body)
{
    out.setDiagonal(1.0f);
    // The walk stops at the body with id 0, whose own transform is not applied: the root space of
    // a node is the space of that body.
    for (const KaGenericBody* b = body; b && b->id() != 0; b = b->parent()) {
        // S · M · T, the order the drawable body draws with.
        KtCoordSystem step, rest;
        // The motion is applied in the body's own space, before the rest transform places the body
        // in its parent. With the factors swapped, a joint would turn about the parent's origin.
        KagBodyMotionTransform(step, frame, mapping, b);
        step.scaleRows(b->scale(), b->scale(), b->scale());
        b->getTransform(rest);
        gMultiplyCoordSystems(step, step, rest);
        gMultiplyCoordSystems(out, out, step);
    }
    out.m[15] = 1.0f;
}

void KagBodyRestGlobalMatrix(KtCoordSystem& out, const KaGenericBody* body) { KagBody::getMatrixToRoot(body, out); }

void KagBodyToRootPoint(
    KtPoint& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body, const KtPoint& p)
{
    KtCoordSystem m;
    KagBodyToRootMatrix(m, frame, mapping, body);
    m.transformPoint(out, p);
}

void KagRootToBodyPoint(
    KtPoint& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body, const KtPoint& p)
{
    KtCoordSystem m;
    KagBodyToRootMatrix(m, frame, mapping, body);
    // The matrix built above leads from body to root; its inverse takes the point the other way.
    m.invertOrthogonal();
    m.transformPoint(out, p);
}

void KagRestBodyToRootPoint(KtPoint& out, const KaGenericBody* body, const KtPoint& p)
{
    KtCoordSystem m;
    KagBodyRestGlobalMatrix(m, body);
    m.transformPoint(out, p);
}

void KagRestBodyOrigin(KtPoint& out, const KaGenericBody* body) { KagRestBodyToRootPoint(out, body, KtPoint(0, 0, 0)); }

void KagRootToRestBodyPoint(KtPoint& out, const KaGenericBody* body, const KtPoint& p)
{
    KtCoordSystem m;
    KagBodyRestGlobalMatrix(m, body);
    m.invertOrthogonal();
    m.transformPoint(out, p);
}

namespace {

// For directions, such as the difference of two points: only the rotation is taken from m, so
// where the body stands has no influence on the result.
void byInverseRotation(KtPoint& out, const KtCoordSystem& m, const KtPoint& v)
{
    KtMatrix3 r;
    m.getRotation(r);
    r.setOrthogonalInverse(r);
    out = v;
    out.transform(r);
}

} // namespace

void KagRootToRestBodyVector(KtPoint& out, const KaGenericBody* body, const KtPoint& v)
{
    KtCoordSystem m;
    KagBodyRestGlobalMatrix(m, body);
    byInverseRotation(out, m, v);
}

void KagRootToBodyVector(
    KtPoint& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body, const KtPoint& v)
{
    KtCoordSystem m;
    KagBodyToRootMatrix(m, frame, mapping, body);
    byInverseRotation(out, m, v);
}

void KagAboutPivot(KtCoordSystem& out, const KtCoordSystem& m, const KtPoint& p)
{
    out = m;
    out.centerAt(p);
}

// Node forms.

void KagAnim::bodyToRootNow(KtCoordSystem& out, const KagBody* body)
{
    // There are three outcomes: without a motion the body stands at rest, with a frame to show it
    // is posed, and with a motion but no such frame the matrix is the identity. Frame mode 1
    // counts here, so a gap between keys can show the key before it.
    if (!hasMotion()) {
        KagBodyRestGlobalMatrix(out, body);
        return;
    }
    if (KaFrame* f = currentMotionFrame(false))
        KagBodyToRootMatrix(out, f, mMapping, body);
    else
        out.setDiagonal(1.0f);
}

void KagAnim::bodyIdToRootNow(KtCoordSystem& out, int id)
{
    // An id without a body, or a node without a model, gives the identity, so callers need not
    // test for the body first.
    KagBody* b = mModel ? mModel->getBody(id) : nullptr;
    if (!b) {
        out.setDiagonal(1.0f);
        return;
    }
    bodyToRootNow(out, b);
}

void KagAnim::bodyToRootAt(KtCoordSystem& out, const KagBody* body, int n) const
{
    // Unlike bodyToRootNow this does not hold the previous key: exactFrame gives null at a number
    // that is no key, and that null is passed on as the frame.
    if (!hasMotion())
        KagBodyRestGlobalMatrix(out, body);
    else
        KagBodyToRootMatrix(out, exactFrame(n), mMapping, body);
}

void KagAnim::bodyToRootPointAt(KtPoint& out, const KagBody* body, const KtPoint& p, int n) const
{
    KtCoordSystem m;
    bodyToRootAt(m, body, n);
    m.transformPoint(out, p);
}

void KagAnim::bodyIdToRootAt(KtCoordSystem& out, int id, int n, const KaMotion* other) const
{
    KagBody* b = mModel ? mModel->getBody(id) : nullptr;
    if (!b) {
        out.setDiagonal(1.0f);
        return;
    }
    if (!mMapping || !hasMotion()) {
        KagBodyRestGlobalMatrix(out, b);
        return;
    }
    // The frame table describes only this node's motion, so another motion is searched by its own
    // findFrame. Its frames are still read through this node's mapping, and the node must have a
    // motion of its own or the rest matrix is used.
    const KaFrame* f = other ? other->findFrame(n) : exactFrame(n);
    if (f)
        KagBodyToRootMatrix(out, f, mMapping, b);
    else
        out.setDiagonal(1.0f);
}

void KagAnim::rootToBodyPointAt(KtPoint& out, const KagBody* body, const KtPoint& p, int n) const
{
    if (mModel && mMapping && hasMotion())
        KagRootToBodyPoint(out, mMotion->findFrame(n), mMapping, body, p);
    else
        KagRootToRestBodyPoint(out, body, p);
}

void KagAnim::bodyOriginNow(KtPoint& out, const KagBody* body, bool& ok)
{
    // When ok stays false, out has not been written. That happens only for a node that has a
    // motion but no frame to show; a node without a motion succeeds with the rest position.
    ok = false;
    if (hasMotion()) {
        KaFrame* f = currentMotionFrame(false);
        if (!f)
            return;
        KagBodyToRootPoint(out, f, mMapping, body, KtPoint(0, 0, 0));
    } else {
        KagRestBodyOrigin(out, body);
    }
    ok = true;
}

namespace {

KtPoint centreOf(KagBody* body)
{
    // Bounds are computed on first use and kept in the body, which is why the centre functions
    // take a body that is not const.
    if (!body->boundsValid)
        body->computeBounds();
    return KtPoint(
        0.5f * (body->minX + body->maxX), 0.5f * (body->minY + body->maxY), 0.5f * (body->minZ + body->maxZ));
}

} // namespace

void KagAnim::bodyCentreRest(KtPoint& out, KagBody* body) { KagRestBodyToRootPoint(out, body, centreOf(body)); }

void KagAnim::bodyCentreNow(KtPoint& out, KagBody* body, bool& ok)
{
    ok = false;
    // Follows the same rules as bodyOriginNow, with the middle of the bounds in place of the
    // origin.
    if (hasMotion()) {
        KaFrame* f = currentMotionFrame(false);
        if (!f)
            return;
        KagBodyToRootPoint(out, f, mMapping, body, centreOf(body));
    } else {
        bodyCentreRest(out, body);
    }
    ok = true;
}

void KagAnim::bodyOriginAt(KtPoint& out, const KagBody* body, int n) const
{
    // Falls back to the rest position without telling the caller. Where the difference matters,
    // exactFrame has to be asked beforehand, as selectionCentreAt does.
    KaFrame* f = mModel && mMapping ? exactFrame(n) : nullptr;
    if (f)
        KagBodyToRootPoint(out, f, mMapping, body, KtPoint(0, 0, 0));
    else
        KagRestBodyOrigin(out, body);
}

void KagAnim::bodyCentreAt(KtPoint& out, KagBody* body, int n) const
{
    KaFrame* f = mModel && mMapping ? exactFrame(n) : nullptr;
    if (f)
        KagBodyToRootPoint(out, f, mMapping, body, centreOf(body));
    else
        bodyCentreRest(out, body);
}

void KagAnim::rootToBodyPointNow(KtPoint& out, const KagBody* body, const KtPoint& p, bool& ok)
{
    ok = false;
    if (hasMotion()) {
        KaFrame* f = currentMotionFrame(false);
        if (!f)
            return;
        KagRootToBodyPoint(out, f, mMapping, body, p);
    } else {
        KagRootToRestBodyPoint(out, body, p);
    }
    ok = true;
}

// Node to parent and to ancestors.

void KagAnim::parentPlacementNow(KtCoordSystem& out) const
{
    // A node that hangs on its parent's root, or has no parent, is placed by its transform alone.
    if (!parent || !parentBody)
        out.setDiagonal(1.0f);
    else
        parent->bodyIdToRootNow(out, parentBody->id());
}

void KagAnim::nodeToParentNow(KtCoordSystem& out) const
{
    KtCoordSystem p;
    parentPlacementNow(p);
    // The node's own transform comes first, then the pose of the parent's body, so the child moves
    // along with the body that carries it.
    gMultiplyCoordSystems(out, transform, p);
}

void KagAnim::parentPlacementAt(KtCoordSystem& out, int n, const KaMotion* other) const
{
    if (!parent || !parentBody)
        out.setDiagonal(1.0f);
    else
        parent->bodyIdToRootAt(out, parentBody->id(), n + frameOffset, other);
}

void KagAnim::nodeToParentAt(KtCoordSystem& out, int n, const KaMotion* other) const
{
    KtCoordSystem p;
    parentPlacementAt(p, n, other);
    gMultiplyCoordSystems(out, transform, p);
}

void KagNodeToAncestorNow(const KagAnim* ancestor, KtCoordSystem& out, const KagAnim* node)
{
    out.setDiagonal(1.0f);
    // The ancestor's own placement is not included, and a node that is its own ancestor gives the
    // identity. With a null ancestor the climb takes in the root's transform too.
    for (const KagAnim* a = node; a && a != ancestor; a = a->parent) {
        KtCoordSystem step;
        a->nodeToParentNow(step);
        gMultiplyCoordSystems(out, out, step);
    }
}

void KagAncestorToNodePoint(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p)
{
    KtCoordSystem m;
    KagNodeToAncestorNow(ancestor, m, node);
    m.invertOrthogonal();
    m.transformPoint(out, p);
}

void KagNodeToAncestorPoint(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p)
{
    KtCoordSystem m;
    KagNodeToAncestorNow(ancestor, m, node);
    m.transformPoint(out, p);
}

void KagGetAnimMatrixRelativeTo(const KagAnim* ancestor, KtCoordSystem& out, const KagAnim* node)
{
    out.setDiagonal(1.0f);
    // The same climb as KagNodeToAncestorNow, but each step comes from nodeToParentAtCurrent. The
    // selection functions and KagNodeToNodeMatrix build on this form.
    for (const KagAnim* a = node; a && a != ancestor; a = a->parent) {
        KtCoordSystem step;
        a->nodeToParentAtCurrent(step);
        gMultiplyCoordSystems(out, out, step);
    }
}

void KagAncestorToNodePointCurrent(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p)
{
    KtCoordSystem m;
    KagGetAnimMatrixRelativeTo(ancestor, m, node);
    m.invertOrthogonal();
    m.transformPoint(out, p);
}

void KagNodeToAncestorPointCurrent(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p)
{
    KtCoordSystem m;
    KagGetAnimMatrixRelativeTo(ancestor, m, node);
    m.transformPoint(out, p);
}

void KagNodeToNodeMatrix(const KagAnim* ancestor, KtCoordSystem& out, const KagAnim* a, const KagAnim* b)
{
    // Goes from a up to the ancestor and down to b. Both climbs must end at the same node, or the
    // two matrices do not share a space.
    KtCoordSystem ma, mb;
    KagGetAnimMatrixRelativeTo(ancestor, ma, a);
    KagGetAnimMatrixRelativeTo(ancestor, mb, b);
    mb.invertOrthogonal();
    gMultiplyCoordSystems(out, ma, mb);
}

void KagNodeToAncestorAt(const KagAnim* ancestor, KtCoordSystem& out, const KagAnim* node, int n, const KaMotion* other)
{
    out.setDiagonal(1.0f);
    for (const KagAnim* a = node; a && a != ancestor; a = a->parent) {
        KtCoordSystem step;
        a->nodeToParentAt(step, n, other);
        gMultiplyCoordSystems(out, out, step);
        // Advanced after the step, because nodeToParentAt expects the number of the node it is
        // called on and adds that node's offset itself. With offsets 4 and 3 and n = 6, the first
        // step reads the parent at 10 and the second reads the grandparent at 13.
        n += a->frameOffset;
    }
}

void KagAncestorToNodePointAt(
    const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p, int n, const KaMotion* other)
{
    KtCoordSystem m;
    KagNodeToAncestorAt(ancestor, m, node, n, other);
    m.invertOrthogonal();
    m.transformPoint(out, p);
}

void KagNodeToAncestorPointAt(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p, int n)
{
    KtCoordSystem m;
    KagNodeToAncestorAt(ancestor, m, node, n, nullptr);
    m.transformPoint(out, p);
}

void KagBodyToAncestorAt(
    const KagAnim* ancestor, KtCoordSystem& out, int n, const KagAnim* node, const KaGenericBody* body)
{
    // Only the body's pose is taken at frame n, counted in the node's own numbering; the steps up
    // to the ancestor use the current placement of the nodes.
    const KaFrame* f = node->motion() ? node->motion()->findFrame(n) : nullptr;
    KagBodyToRootMatrix(out, f, node->mapping(), body);
    for (const KagAnim* a = node; a && a != ancestor; a = a->parent) {
        KtCoordSystem step;
        a->nodeToParentAtCurrent(step);
        gMultiplyCoordSystems(out, out, step);
    }
}

void KagBodyIdToAncestorAt(const KagAnim* ancestor, KtCoordSystem& out, int n, const KagAnim* node, int id)
{
    KagBody* b = node->model() ? node->model()->getBody(id) : nullptr;
    if (!b) {
        out.setDiagonal(1.0f);
        return;
    }
    KagBodyToAncestorAt(ancestor, out, n, node, b);
}

bool KagAnim::pathIsPosed(const KagAnim* ancestor) const
{
    // Tells whether each node from this one up to, but not including, the ancestor has a model and
    // something to show. A node lacking a motion or a mapping passes, since its bodies stand at
    // rest.
    for (const KagAnim* a = this; a && a != ancestor; a = a->parent) {
        if (!a->mModel)
            return false;
        if (a->mMapping && a->hasMotion() && !const_cast<KagAnim*>(a)->currentMotionFrame(false))
            return false;
    }
    return true;
}

// Selections.

void KagAnim::computeGlobalMatrix(
    const KagBody* body, const KaFrame* frame, KtArray<KtCoordSystem>& matrices, KtArray<bool>& done) const
{
    // The arrays are indexed by body id and shared by all calls for one node and frame, so a
    // parent common to several selected bodies is computed once. An id outside the arrays is left
    // undone, which callers must check.
    int id = body->id();
    if (id < 0 || id >= matrices.count() || done[id])
        return;
    if (id == 0) {
        matrices[id].setDiagonal(1.0f);
        done[id] = true;
        return;
    }
    const KagBody* p = body->parent();
    // The parent has to be finished first, because its matrix is appended to this body's step
    // below.
    if (p)
        computeGlobalMatrix(p, frame, matrices, done);
    KtCoordSystem step, rest;
    // A frame cannot be read without a mapping, so in that case the motion transform is asked for
    // with no frame.
    KagBodyMotionTransform(step, frame && mMapping ? frame : nullptr, mMapping, body);
    step.scaleRows(body->scale(), body->scale(), body->scale());
    body->getTransform(rest);
    gMultiplyCoordSystems(step, step, rest);
    if (p && p->id() >= 0 && p->id() < matrices.count() && done[p->id()])
        gMultiplyCoordSystems(step, step, matrices[p->id()]);
    matrices[id] = step;
    done[id] = true;
}

void KagAnim::selectionMatricesFor(KtArray<KtCoordSystem>& matrices, KtArray<bool>& valid,
    const KtArray<KagAnimBody_t>& selection, bool atFrame, int n)
{
    int count = selection.count();
    // Emptied before growing so that no result of an earlier call survives: an entry skipped below
    // must read as not valid.
    matrices.setSize(0);
    matrices.resize(count);
    valid.setSize(0);
    valid.resize(count, false);
    // Nodes in first-seen order.
    std::vector<KagAnim*> nodes;
    // Each node is handled once, however many of its bodies are selected, so its frame and its
    // placement are looked up a single time.
    for (const KagAnimBody_t& e : selection)
        if (e.anim && std::find(nodes.begin(), nodes.end(), e.anim) == nodes.end())
            nodes.push_back(e.anim);
    const KagAnim* top = this;
    while (top->parent)
        top = top->parent;
    for (KagAnim* node : nodes) {
        KagModel* model = node->mModel;
        if (!model || model->bodies.count() == 0)
            continue;
        const KaFrame* frame = nullptr;
        if (atFrame) {
            // Converts n from this node's numbering to that of the selected node: if the offsets
            // between them add up to 7, frame 10 here is frame 3 there.
            int m = int(n - (long long)toAncestorFrame(this, node, 0));
            // A node with a mapped motion but no key at this number is skipped, which leaves its
            // entries invalid instead of showing them at rest.
            if (node->mMapping && node->hasMotion() && !node->exactFrame(m))
                continue;
            frame = node->hasMotion() ? node->exactFrame(m) : nullptr;
        } else {
            if (node->mMapping && node->hasMotion() && !node->currentMotionFrame(false))
                continue;
            frame = node->hasMotion() ? node->currentMotionFrame(false) : nullptr;
        }
        int slots = model->bodies.count();
        KtArray<KtCoordSystem> globals(slots);
        KtArray<bool> done(slots, false);
        for (const KagAnimBody_t& e : selection)
            if (e.anim == node && e.body)
                node->computeGlobalMatrix(e.body, frame, globals, done);
        KtCoordSystem c, r;
        // Both nodes are taken to the top of the tree, and the way back down to this node is the
        // inverse of its own path. This also works for a selected node that does not lie below
        // this one.
        KagGetAnimMatrixRelativeTo(top, c, node);
        KagGetAnimMatrixRelativeTo(top, r, this);
        r.setRigidInverse(r);
        gMultiplyCoordSystems(c, c, r);
        for (int j = 0; j < count; ++j) {
            const KagAnimBody_t& e = selection[j];
            if (e.anim != node || !e.body)
                continue;
            int id = e.body->id();
            if (id < 0 || id >= slots || !done[id])
                continue;
            // From the body to its node's root, then on to this node.
            gMultiplyCoordSystems(matrices[j], globals[id], c);
            valid[j] = true;
        }
    }
}

void KagAnim::selectionMatrices(
    KtArray<KtCoordSystem>& matrices, KtArray<bool>& valid, const KtArray<KagAnimBody_t>& selection)
{
    selectionMatricesFor(matrices, valid, selection, false, 0);
}

void KagAnim::selectionMatricesAt(
    KtArray<KtCoordSystem>& matrices, KtArray<bool>& valid, const KtArray<KagAnimBody_t>& selection, int n)
{
    selectionMatricesFor(matrices, valid, selection, true, n);
}

void KagAnim::selectionCornersFor(KtArray<KtPoint>& out, const KtArray<KagAnimBody_t>& selection, bool atFrame, int n)
{
    KtArray<KtCoordSystem> matrices;
    KtArray<bool> valid;
    selectionMatricesFor(matrices, valid, selection, atFrame, n);
    std::vector<KtPoint> points;
    for (int j = 0; j < selection.count(); ++j) {
        // Entries without a matrix add no points, so the result holds eight corners for each valid
        // entry and cannot be indexed by selection position. A valid entry is also known to have a
        // body.
        if (!valid[j])
            continue;
        KagBody* b = selection[j].body;
        // A body with neither elements nor bones has no extent of its own and is given a box from
        // -1 to 1 on each axis.
        float box[6] = {-1, 1, -1, 1, -1, 1};
        if (b->elementCount > 0 || b->bones.count() > 0) {
            if (!b->boundsValid)
                b->computeBounds();
            float own[6] = {b->minX, b->maxX, b->minY, b->maxY, b->minZ, b->maxZ};
            std::copy(own, own + 6, box);
        }
        for (int k = 0; k < 8; ++k) {
            // The bits of k choose the minimum or maximum of x, y and z in turn: k = 5 takes the
            // largest x, the smallest y and the largest z.
            KtPoint corner(box[k & 1], box[2 + ((k >> 1) & 1)], box[4 + ((k >> 2) & 1)]);
            KtPoint q;
            matrices[j].transformPoint(q, corner);
            points.push_back(q);
        }
    }
    out.setSize(int(points.size()));
    for (int i = 0; i < out.count(); ++i)
        out[i] = points[size_t(i)];
}

void KagAnim::selectionCorners(KtArray<KtPoint>& out, const KtArray<KagAnimBody_t>& selection)
{
    selectionCornersFor(out, selection, false, 0);
}

void KagAnim::selectionCornersAt(KtArray<KtPoint>& out, const KtArray<KagAnimBody_t>& selection, int n)
{
    selectionCornersFor(out, selection, true, n);
}

bool KagAnim::selectionBoundsAt(KtArray<KtPoint>& box, const KtArray<KagAnimBody_t>& selection, int n)
{
    // The box has its eight slots even when the result is false, but their values then mean
    // nothing.
    box.resize(8);
    KtArray<KtPoint> corners;
    selectionCornersAt(corners, selection, n);
    if (corners.count() == 0)
        return false;
    // Starting with the limits reversed lets the first corner set both of them.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const KtPoint& p : corners) {
        const float v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    }
    // Corners are numbered as in selectionCornersFor, with bit 0 for x, bit 1 for y and bit 2 for
    // z.
    for (int k = 0; k < 8; ++k)
        box[k] = KtPoint(k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]);
    return true;
}

namespace {

// The average of the points that pointOf gives for the pairs of the two
// lists; false, out untouched, when it gives none.
template <class PointOf>
bool averageOf(KtPoint& out, const KtArray<KagAnim*>& nodes, const KtArray<KagBody*>& bodies, PointOf pointOf)
{
    KtPoint sum(0, 0, 0);
    int counted = 0;
    // The lists are paired by index and the surplus of the longer one is ignored. Skipped pairs do
    // not count in the divisor: x values of 2 and 4 beside one skipped pair average to 3. A pair
    // listed twice weighs twice.
    int n = std::min(nodes.count(), bodies.count());
    for (int i = 0; i < n; ++i) {
        KtPoint q;
        if (!nodes[i] || !bodies[i] || !nodes[i]->model() || !pointOf(*nodes[i], bodies[i], q))
            continue;
        sum = KtPoint(sum.x + q.x, sum.y + q.y, sum.z + q.z);
        ++counted;
    }
    if (counted == 0)
        return false;
    out = KtPoint(sum.x / counted, sum.y / counted, sum.z / counted);
    return true;
}

} // namespace

void KagAnim::selectionCentre(
    bool centres, KtPoint& out, const KtArray<KagAnim*>& nodes, const KtArray<KagBody*>& bodies, bool& ok)
{
    // Each point is moved into this node's space before it is summed, since points of different
    // nodes cannot be averaged in their own spaces. A body without a frame to show is left out.
    ok = averageOf(out, nodes, bodies, [&](KagAnim& node, KagBody* body, KtPoint& q) {
        KtPoint p;
        bool posed = true;
        if (centres)
            node.bodyCentreNow(p, body, posed);
        else
            node.bodyOriginNow(p, body, posed);
        if (posed)
            KagNodeToAncestorPoint(this, q, &node, p);
        return posed;
    });
}

void KagAnim::selectionCentreAt(
    bool centres, KtPoint& out, const KtArray<KagAnim*>& nodes, const KtArray<KagBody*>& bodies, int n, bool& ok)
{
    ok = averageOf(out, nodes, bodies, [&](KagAnim& node, KagBody* body, KtPoint& q) {
        int m = fromAncestorFrame(this, &node, n);
        // Checked here because the calls below would quietly use the rest position, which would
        // pull the average away from the posed bodies.
        if (node.mapping() && node.hasMotion() && !node.exactFrame(m))
            return false;
        KtPoint p;
        if (centres)
            node.bodyCentreAt(p, body, m);
        else
            node.bodyOriginAt(p, body, m);
        // The climb takes the number in the selected node's numbering, so m is passed and not n.
        KagNodeToAncestorPointAt(this, q, &node, p, m);
        return true;
    });
}
