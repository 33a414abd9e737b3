/*
 * Turns one frame of motion into body matrices, slider values and deformed vertices. A body's
 * local matrix comes from its body map, poseBodies carries it down the hierarchy, and the apply
 * functions then set the sliders before they deform vertices. The results are stored in the model
 * itself, so they last until another frame is applied. The point and vertex queries at the end
 * read that shared state, usually after posing the model for the frame they are given.
 */
#include "scene/anim_pose.h"

#include "bodydraw/body_deformation.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "graphics/gl_wrapper.h"
#include "model/body_obj.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/pose.h"
#include "scene/anim.h"
#include "toolkit/polygon_geometry.h"

#include <cmath>

void KagBodyMapMatrix(KtCoordSystem& out, const KaFrame* frame, const KaWritableBodyMapWrapper& wrapper)
{
    // Set first, so that out is a valid matrix when the frame or the body map is missing.
    out.setDiagonal(1.0f);
    if (frame && !wrapper.isNull())
        KaGetWrappedBodyLocalCoordSystem(out, *frame, wrapper);
}

void KagBodyMotionTransform(
    KtCoordSystem& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body)
{
    const KaUnlockedBodyMap* m = mapping && body ? mapping->bodyMap(body->id()) : nullptr;
    if (!frame || !m) {
        out.setDiagonal(1.0f);
        return;
    }
    // The wrapper takes non-const pointers, hence the casts; the matrix is only computed from them
    // here.
    KaWritableBodyMapWrapper w {const_cast<KaUnlockedBodyMap*>(m), const_cast<KaSysVarLocks*>(&mapping->locks)};
    KagBodyMapMatrix(out, frame, w);
}

void KagMultiplyBodyMapMatrix(const KaFrame* frame, const KaWritableBodyMapWrapper& wrapper)
{
    KtCoordSystem m;
    KagBodyMapMatrix(m, frame, wrapper);
    KgMultMatrix(m.m);
}

void KagBodyRotationAngles(KtPoint& out, const KaFrame* frame, const KaWritableBodyMapWrapper& wrapper)
{
    out = KtPoint(0, 0, 0);
    if (frame && !wrapper.isNull())
        KaGetBodyRotationAngles(out, *frame, wrapper.bodyMap);
}

float KagVectorLength(const KtPoint& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The body's id is the index into bodyMaps. On false, out is left as it was, so the caller must
// supply its own identity.
bool KagAnim::bodyMotionMatrix(KtCoordSystem& out, const KagBody* body, const KaFrame* frame) const
{
    if (!mMapping || !hasMotion() || !frame || !body)
        return false;
    int id = body->id();
    if (id < 0 || id >= bodyMaps.count() || bodyMaps[id].isNull())
        return false;
    KagBodyMapMatrix(out, frame, *bodyMaps[id]);
    return true;
}

void KagAnim::poseBodies(KagBody* body, const KaFrame* frame)
{
    if (!body)
        return;
    KtCoordSystem pose;
    if (!frame || !bodyMotionMatrix(pose, body, frame))
        pose.setDiagonal(1.0f);
    // The parent is updated before the recursion, so that the children find its new global matrix.
    body->updateGlobalMatrix(pose);
    for (KagBody* c : body->children)
        poseBodies(c, frame);
}

void KagAnim::applySliderValues(const KaFrame* frame)
{
    for (KagSliderGroupMap& map : sliderMaps) {
        if (!map.group)
            continue;
        for (const KagSliderMap& e : map.entries) {
            // A variable the frame does not hold counts as 0.
            float value = 0.0f;
            // Variables are numbered from 1: with 10 in the frame, sysvar 10 reads values[9],
            // while 0 and 11 both give 0.
            if (frame && e.sysvar >= 1 && e.sysvar <= frame->sysVarCount())
                value = frame->values[e.sysvar - 1].value;
            if (e.sliderIndex >= 0 && e.sliderIndex < map.group->sliders.count())
                map.group->sliders[e.sliderIndex].value = value;
        }
    }
}

// Without a motion the null frame puts the mapped sliders back to 0.
void KagAnim::applySliderValuesNow() { applySliderValues(hasMotion() ? currentMotionFrame(false) : nullptr); }

void KagAnim::applyFrame(const KaFrame* frame)
{
    if (!mModel)
        return;
    poseBodies(mModel->getBody(0), frame);
    applySliderValues(frame);
    for (KagBody* b : mModel->bodies) {
        if (!b)
            continue;
        KtCoordSystem joint;
        // A null joint tells the body that it has no motion matrix, which is kept apart from
        // passing an identity.
        b->deformAllVertices(bodyMotionMatrix(joint, b, frame) ? &joint : nullptr);
    }
}

void KagAnim::applyFrameToBody(KagBody* body, const KaFrame* frame, int first, int count)
{
    if (!mModel || !body)
        return;
    // The whole hierarchy is posed even for one body, since its global matrix depends on its
    // ancestors; only the vertex range is limited.
    poseBodies(mModel->getBody(0), frame);
    applySliderValues(frame);
    KtCoordSystem joint;
    body->deformVertices(first, count, bodyMotionMatrix(joint, body, frame) ? &joint : nullptr);
}

void KagAnim::deformBody(KagBody* body, const KaFrame* frame)
{
    if (body)
        applyFrameToBody(body, frame, 0, body->effectVertices.count());
}

// A bad index leaves out unchanged. Each call poses the whole model to deform one vertex, so use
// deformBody when many are needed.
void KagAnim::deformedEffectVertex(KtPoint& out, const KaFrame* frame, KagBody* body, int index)
{
    if (!body || index < 0 || index >= body->effectVertices.count())
        return;
    applyFrameToBody(body, frame, index, 1);
    out = *body->effectVertices[index].vertex;
}

// A null frame means the vertices are used as they stand. The weights are not normalised: (0.5,
// 0.5, 0) gives the midpoint of the first two corners.
void KagAnim::pointOnTriangle(
    KtPoint& out, KagBody* body, const KaFrame* frame, KagVertex* const tri[3], const KtPoint& weights)
{
    if (frame)
        deformBody(body, frame);
    const KtPoint& p0 = *tri[0];
    const KtPoint& p1 = *tri[1];
    const KtPoint& p2 = *tri[2];
    out = KtPoint(weights.x * p0.x + weights.y * p1.x + weights.z * p2.x,
        weights.x * p0.y + weights.y * p1.y + weights.z * p2.y, weights.x * p0.z + weights.y * p1.z + weights.z * p2.z);
}

void KagAnim::nearestTrianglePoint(
    KagVertex* tri[3], KtPoint& weights, const KtPoint& p, KagBody* body, const KaFrame* frame)
{
    if (!body)
        return;
    if (frame)
        deformBody(body, frame);
    KtPoint q;
    tri[0] = tri[1] = tri[2] = nullptr;
    body->nearestSurfacePoint(q, p, nullptr, tri);
    // Without a full triangle the weights stay unset, so callers must check tri before using them.
    if (!tri[0] || !tri[1] || !tri[2])
        return;
    const KtPoint corners[3] = {*tri[0], *tri[1], *tri[2]};
    KtTriangleBarycentric(weights, q, corners);
}

KagVertex* KagAnim::nearestDeformedVertex(const KtPoint& p, KagBody* body, const KaFrame* frame)
{
    if (!body || body->vertices.count() == 0)
        return nullptr;
    // Unlike the two functions above, a null frame here still deforms, with identity poses and
    // sliders at 0.
    deformBody(body, frame);
    KagVertex* best = nullptr;
    float bestD = 0.0f;
    for (KagVertex* v : body->vertices) {
        if (!v)
            continue;
        float dx = v->x - p.x, dy = v->y - p.y, dz = v->z - p.z;
        float d = dx * dx + dy * dy + dz * dz;
        // Squared distances are enough for comparing, and on a tie the earlier vertex stays.
        if (!best || d < bestD) {
            best = v;
            bestD = d;
        }
    }
    return best;
}
