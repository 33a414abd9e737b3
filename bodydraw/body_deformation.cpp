// Rest records, the per-frame deformation and the effects of vertex
// records.

#include "bodydraw/body_deformation.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "modeldata/model_data.h"
#include "motion/body_scaling.h"
#include "motion/mapping.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

namespace {
// The inverse of a rotation with a scale per axis, applied to a point.
KtPoint inverseTransform(const KtCoordSystem& c, const KtPoint& q)
{
    const float* m = c.m;
    KtPoint d(q.x - m[12], q.y - m[13], q.z - m[14]);
    KtPoint out;
    float* o = &out.x;
    for (int i = 0; i < 3; ++i) {
        const float* row = m + 4 * i;
        // Each row is one axis of the frame, with its scale as its length. Dividing the dot
        // product by the squared length undoes rotation and scale together: for row (2, 0, 0) and
        // d = (6, 0, 0) the result is 12 / 4 = 3. The rows must be perpendicular and of non-zero
        // length.
        float len2 = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
        o[i] = (d.x * row[0] + d.y * row[1] + d.z * row[2]) / len2;
    }
    return out;
}

KtPoint fullTransform(const KtCoordSystem& c, const KtPoint& p)
{
    KtPoint out;
    c.transformPoint(out, p);
    return out;
}
} // namespace

// Takes the vertices' present positions and normals as the rest shape, so they must not be
// deformed at the time; resetEffectVertices puts the old rest shape back first for that reason.
// Run it again after effects are added or removed, since the deformation visits the listed
// vertices only.
void KagBody::rebuildEffectVertices()
{
    hasMovingVertices = false;
    int n = 0;
    for (const KagVertex* v : vertices)
        if (v->hasEffects())
            ++n;
    if (n != effectVertices.count())
        effectVertices.resize(n);
    int k = 0;
    for (KagVertex* v : vertices) {
        if (!v->hasEffects())
            continue;
        effectVertices[k++] = KagBody_EffectVertex {*v, v->normal, v};
        // The flag is in the loop's condition, so once one moving effect is found the effects of
        // the later vertices are no longer scanned, while their records are still filled in.
        for (int i = 0; !hasMovingVertices && i < v->effects.count(); ++i) {
            int kind = v->effects[i]->kind();
            hasMovingVertices
                = kind == Ka_VertexEffect::FLEX || kind == Ka_VertexEffect::FLEX2 || kind == Ka_VertexEffect::BLEND;
        }
    }
}

// Makes the present shape the new rest shape. Call it after a lasting change to the vertices;
// after a deformation it would make that deformation permanent.
void KagBody::captureRestVertices()
{
    for (KagBody_EffectVertex& r : effectVertices) {
        r.restPosition = *r.vertex;
        r.restNormal = r.vertex->normal;
    }
}

void KagBody::restoreRestVertices(int start, int count)
{
    // The end is worked out from the unclamped start, so the part of the range before zero is cut
    // off rather than shifted: start -2 with count 5 restores records 0 to 2.
    int end = std::min(start + count, effectVertices.count());
    for (int i = std::max(start, 0); i < end; ++i) {
        KagBody_EffectVertex& r = effectVertices[i];
        // The cast assigns the position part alone and leaves the vertex's effects and other
        // members as they are.
        static_cast<KtPoint&>(*r.vertex) = r.restPosition;
        r.vertex->normal = r.restNormal;
    }
}

void KagBody::restoreAllRestVertices() { restoreRestVertices(0, effectVertices.count()); }

void KagBody::resetEffectVertices()
{
    restoreAllRestVertices();
    rebuildEffectVertices();
}

// Starts from the rest shape every time, so repeated calls do not add up. The three passes then
// add their offsets to the vertex; the flex passes measure theirs from the rest record, not from
// the blended position, so a blend is kept and not flexed again. The global matrices must be up to
// date for the last pass.
void KagBody::deformVertices(int start, int count, const KtCoordSystem* pose)
{
    // A frozen body keeps the shape it has now; it is not put back to rest either.
    if (frozen)
        return;
    int begin = std::max(start, 0);
    int end = std::min(start + count, effectVertices.count());
    if (begin >= end)
        return;
    restoreRestVertices(begin, end - begin);
    blendEffects(begin, end);
    // Without a pose the flex pass is left out, while blends and flexes to named bodies still
    // apply.
    if (pose)
        flexEffects(begin, end, *pose);
    flex2Effects(begin, end);
}

void KagBody::deformAllVertices(const KtCoordSystem* pose) { deformVertices(0, effectVertices.count(), pose); }

void KagBody::blendEffects(int start, int end)
{
    for (int i = start; i < end; ++i) {
        KagVertex* v = effectVertices[i].vertex;
        for (const Kag_VertexEffect* e : v->effects) {
            if (e->kind() != Ka_VertexEffect::BLEND)
                continue;
            const auto* b = static_cast<const KagVertexBlendEffect*>(e);
            // addBlendEffects stores a null group or index -1 for a name it did not find; such an
            // effect moves nothing.
            if (!b->sliderGroup || b->sliderIndex < 0 || b->sliderIndex >= b->sliderGroup->sliders.count())
                continue;
            // The offset is the shift at slider value 1: an offset of (0, 2, 0) at value 0.5
            // raises y by 1. Several blends on a vertex add up.
            float value = b->sliderGroup->sliders[b->sliderIndex].value;
            *v += b->offset * value;
            boundsValid = false;
        }
    }
}

void KagBody::flexEffects(int start, int end, const KtCoordSystem& pose)
{
    const KtPoint t = pose.translation();
    for (int i = start; i < end; ++i) {
        const KagBody_EffectVertex& r = effectVertices[i];
        KagVertex* v = r.vertex;
        for (const Kag_VertexEffect* e : v->effects) {
            if (e->kind() != Ka_VertexEffect::FLEX)
                continue;
            // The transposed rotation, which is the inverse for a pose without scale, finds where
            // the rest point would lie in this body's frame had the pose not carried it along. The
            // weight says how much of that shift to take: for a pose that only moves by (0, 0, 2),
            // rest point (1, 0, 0) maps to (1, 0, -2), and weight 0.5 lowers z by 1.
            float w = static_cast<const KagVertexFlexEffect*>(e)->weight;
            *v += (pose.rotateVectorTransposed(r.restPosition - t) - r.restPosition) * w;
            // Normals are directions, so the pose's translation is left out.
            v->setNormal(v->normal + (pose.rotateVectorTransposed(r.restNormal) - r.restNormal) * w);
            boundsValid = false;
        }
    }
}

KagBody* KagBody::findModelBody(int id)
{
    // Every body of a model hangs under its root, so the root's subtree is
    // the model's body array.
    KagBody* root = this;
    while (root->mParent)
        root = root->mParent;
    return root->findBody(id);
}

void KagBody::flex2Effects(int start, int end)
{
    // A few bodies are named over and over; look each up once.
    std::vector<std::pair<int, KagBody*>> found;
    auto lookUp = [&](int id) {
        for (const auto& f : found)
            if (f.first == id)
                return f.second;
        // A null result is remembered too, so an id that no body has costs one search of the tree
        // per call.
        KagBody* b = findModelBody(id);
        found.emplace_back(id, b);
        return b;
    };
    for (int i = start; i < end; ++i) {
        const KagBody_EffectVertex& r = effectVertices[i];
        KagVertex* v = r.vertex;
        for (const Kag_VertexEffect* e : v->effects) {
            if (e->kind() != Ka_VertexEffect::FLEX2)
                continue;
            const auto* f = static_cast<const KagVertexFlex2Effect*>(e);
            KagBody* b = lookUp(f->bodyId);
            if (!b)
                continue;
            // Takes the rest point to the world at rest, into the other body's frame, out to the
            // world with that body's present placement, and back into this body's frame. If the
            // two bodies have not moved relative to each other, the point returns to its rest
            // position and the shift is zero. With unrotated, unscaled frames, moving the other
            // body by 3 along x gives a shift of 3, and weight 0.5 applies 1.5.
            KtPoint p = fullTransform(restGlobalMatrix, r.restPosition);
            p = inverseTransform(b->restGlobalMatrix, p);
            p = fullTransform(b->globalMatrix, p);
            p = inverseTransform(globalMatrix, p);
            *v += (p - r.restPosition) * f->weight;

            // The normal takes the same route through the four frames, by rotations alone.
            KtPoint k = restGlobalMatrix.rotateVector(r.restNormal);
            k = b->restGlobalMatrix.rotateVectorTransposed(k);
            k = b->globalMatrix.rotateVector(k);
            k = globalMatrix.rotateVectorTransposed(k);
            v->setNormal(v->normal + (k - r.restNormal) * f->weight);
            boundsValid = false;
        }
    }
}

void KagBody::addFlexEffects(
    const KtList<KaMDFlexVEffects*>& records, const KtDArray<KagBody*>& bodies, const KtArray<int>& indexMap)
{
    for (KaMDFlexVEffects* rec : KtListRange<KaMDFlexVEffects*>(records)) {
        const KagBody* named = nullptr;
        // The parent needs no id, since a plain flex effect is worked out from the pose. A name
        // that matches no body leaves the pointer null as well, and so also gives a plain flex
        // effect; any other match gives one that stores the body's id.
        if (!(mParent && *mParent->name() == rec->bodyName)) {
            for (const KagBody* b : bodies) {
                if (b && *b->name() == rec->bodyName) {
                    named = b;
                    break;
                }
            }
        }
        for (const KaMDFlexVEffects::Weight& w : rec->weights) {
            // Records count vertices from 1, and the map turns that number into an index in this
            // body: record vertex 1 reads entry 0. A negative entry, or one past the vertices,
            // drops the weight.
            int n = w.vertexIndex - 1;
            if (w.weight == 0.0f || n < 0 || n >= indexMap.count() || indexMap[n] < 0 || indexMap[n] >= vertices.count()
                || !vertices[indexMap[n]])
                continue;
            KagVertex* v = vertices[indexMap[n]];
            if (named)
                v->addEffect(new KagVertexFlex2Effect(w.weight, named->id()));
            else
                v->addEffect(new KagVertexFlexEffect(w.weight));
        }
    }
}

void KagBody::addBlendEffects(
    const KtList<KaMDBlendVEffects*>& records, const KtArray<int>& indexMap, const KtArray<KagSliderGroup*>& groups)
{
    for (KaMDBlendVEffects* rec : KtListRange<KaMDBlendVEffects*>(records)) {
        KagSliderGroup* group = nullptr;
        for (KagSliderGroup* g : groups) {
            if (g && g->name == rec->sliderGroupName) {
                group = g;
                break;
            }
        }
        // A slider or group that is not found still gets its effects added, with index -1, and
        // blendEffects passes over them.
        int slider = group ? group->findSlider(rec->sliderName) : -1;
        for (const KaMDBlendVEffects::Vector& d : rec->vectors) {
            int n = d.vertexIndex - 1;
            if (n < 0 || n >= indexMap.count() || indexMap[n] < 0 || indexMap[n] >= vertices.count()
                || !vertices[indexMap[n]])
                continue;
            auto* e = new KagVertexBlendEffect;
            e->offset = KtPoint(d.x, d.y, d.z);
            e->sliderIndex = slider;
            e->sliderGroup = group;
            vertices[indexMap[n]]->addEffect(e);
        }
    }
}

void KagBody::moveFlexWeights(int flexBodyId, int from, int newFlexBodyId, int to)
{
    for (KagVertex* v : vertices)
        v->moveFlexWeight(from, to, mId, flexBodyId, newFlexBodyId);
}

// A plain flex effect stores no body id, so the parent's id goes along with the one being removed.
void KagBody::removeFlexEffectsOfBody(int bodyId)
{
    for (KagVertex* v : vertices)
        v->removeFlexEffectsOfBody(bodyId, mParentId);
}

void KagSliderGroupMap::setUp(const KaBlendEffectMap& mapGroup, const KtDArray<KagSliderGroup*>& modelGroups)
{
    // Cleared before the search, so a failed set-up leaves no entries and a null group rather than
    // those of an earlier mapping.
    entries.clear();
    group = nullptr;
    for (KagSliderGroup* g : modelGroups) {
        if (g && g->name == mapGroup.sliderGroup) {
            group = g;
            break;
        }
    }
    if (!group) {
        KtPushError("The mapping specifies a slider group that doesn't exist in the model.");
        return;
    }
    for (const KaSliderEntry& entry : mapGroup.sliders) {
        int index = group->findSlider(entry.name);
        if (index == -1) {
            KtPushWarning("The mapping specifies slider %s, which doesn't exist in the model.",
                entry.name.isNull() ? "" : entry.name.c_str());
            continue;
        }
        // Entries hold the slider's index in the model's group, not its place in the mapping; the
        // two differ once an unknown slider has been skipped.
        entries.append(KagSliderMap {index, entry.sysVarId});
    }
}

void KagBody::makeUndoScaling(const KaBodyScaling& s, KaBodyScaling& result) const
{
    result.bodyId = s.bodyId;
    result.weightedBodyId = s.weightedBodyId;
    result.rotation = s.rotation;
    // The result gets its own copy of the child list in place of its old one, so the two scalings
    // share no array. They must be different objects, and the source must have a list.
    delete result.childBodies;
    result.childBodies = new KtArray<int>(*s.childBodies);
    // Factor 2 becomes 0.5. A factor of zero has no inverse and becomes 1, which leaves that axis
    // as it is.
    auto inverse = [](float f) { return f == 0.0f ? 1.0f : 1.0f / f; };
    result.scale = KtPoint(inverse(s.scale.x), inverse(s.scale.y), inverse(s.scale.z));
    result.originCorrection = drawMatrix.translation();
}

namespace {
// s's matrix, or that of its inverse factors.
KtCoordSystem scalingMatrix(const KagBody& body, const KaBodyScaling& s, bool undo)
{
    KtCoordSystem m;
    if (!undo) {
        s.getScalingMatrix(m);
        return m;
    }
    KaBodyScaling inverse;
    body.makeUndoScaling(s, inverse);
    inverse.getScalingMatrix(m);
    return m;
}
} // namespace

void KagBody::applyScaling(const KaBodyScaling& s, const KtDArray<KagBody*>& bodies)
{
    scaleRestShape(s, nullptr, false, bodies);
}

void KagBody::applyScaling(const KaBodyScaling& s, const KaBodyScaling& parentScaling, const KtDArray<KagBody*>& bodies)
{
    scaleRestShape(s, &parentScaling, false, bodies);
}

void KagBody::undoScaling(const KaBodyScaling& s, const KtDArray<KagBody*>& bodies)
{
    scaleRestShape(s, nullptr, true, bodies);
}

void KagBody::undoScaling(const KaBodyScaling& s, const KaBodyScaling& parentScaling, const KtDArray<KagBody*>& bodies)
{
    scaleRestShape(s, &parentScaling, true, bodies);
}

// Scales the vertices, then the listed children, then moves the body's origin, and last mixes in
// the parent's scaling for flexed vertices. The rest shape has to be in place first, or the
// present deformation would be scaled into it.
void KagBody::scaleRestShape(
    const KaBodyScaling& s, const KaBodyScaling* parentScaling, bool undo, const KtDArray<KagBody*>& bodies)
{
    restoreAllRestVertices();
    // Keeps the rest positions from before the scaling, in the order of the effect records, since
    // the next loop overwrites the vertices and the parent's scaling below must start from the
    // unscaled points.
    std::vector<KtPoint> rest;
    for (const KagBody_EffectVertex& e : effectVertices)
        rest.push_back(e.restPosition);
    const KtCoordSystem m = scalingMatrix(*this, s, undo);
    for (KagVertex* v : vertices)
        m.transformPoint(*v, *v);

    // A listed child keeps its place on the scaled body: its origin and its
    // vertices are scaled in this body's frame.
    for (int id : *s.childBodies) {
        KagBody* c = id >= 0 && id < bodies.count() ? bodies[id] : nullptr;
        // Only direct children count, because their local matrices are relative to this body's
        // frame, in which the scaling works.
        if (!c || c->parent() != this)
            continue;
        c->restoreAllRestVertices();
        KtCoordSystem moved = c->localMatrix;
        KtPoint origin;
        m.transformPoint(origin, c->localMatrix.translation());
        moved.setTranslation(origin);
        KtCoordSystem toMoved, back;
        back.setRigidInverse(moved);
        // Composes child frame to this body, then the scaling, then back into the child's moved
        // frame. With x doubled and an unrotated child at x = 1, its vertex at x = 1 goes to 2,
        // then 4, and back to 2 from the new origin at 2.
        KtMultiplyCoordSystems(toMoved, c->localMatrix, m);
        KtMultiplyCoordSystems(toMoved, toMoved, back);
        for (KagVertex* v : c->vertices)
            toMoved.transformPoint(*v, *v);
        c->localMatrix = moved;
        c->drawMatrix.setTranslation(origin);
        // Without this the child's next deformation would put its unscaled vertices back.
        c->captureRestVertices();
        c->updateBoundsAndArrays();
    }

    if (undo) {
        restoreSavedTranslation();
    } else {
        // The translation is saved before the correction overwrites it; undoing relies on it, and
        // so does the parent's scaling below.
        savedTranslation = localMatrix.translation();
        localMatrix.setTranslation(s.originCorrection);
        drawMatrix.setTranslation(s.originCorrection);
        localMatrix.m[15] = drawMatrix.m[15] = 1.0f;
    }
    // Has to follow the changes to the local matrices of this body and its children, since the
    // flexes to named bodies work from the rest global matrices.
    updateRestGlobalMatrices();

    if (parentScaling) {
        // Where the parent's scaling carries a rest point, through the
        // body's placement at its saved origin.
        KtCoordSystem placed = localMatrix;
        placed.setTranslation(savedTranslation);
        KtCoordSystem throughParent, back;
        back.setRigidInverse(placed);
        // Takes a point from this body into its parent's frame, applies the parent's scaling
        // there, and comes back, so the result can be compared with the body's own scaling.
        KtMultiplyCoordSystems(throughParent, placed, scalingMatrix(*this, *parentScaling, undo));
        KtMultiplyCoordSystems(throughParent, throughParent, back);
        for (int k = 0; k < effectVertices.count(); ++k) {
            KagVertex* v = effectVertices[k].vertex;
            KtPoint own;
            m.transformPoint(own, rest[size_t(k)]);
            KtPoint p = own;
            for (const Kag_VertexEffect* e : v->effects) {
                if (e->kind() == Ka_VertexEffect::FLEX) {
                    KtPoint q;
                    throughParent.transformPoint(q, rest[size_t(k)]);
                    // Moves the point from its own scaling towards the parent's by the flex
                    // weight: with x at 2 by its own, 4 by the parent's and weight 0.25, it ends
                    // at 2.5. A vertex without flex effects keeps its own scaling.
                    p += (q - own) * static_cast<const KagVertexFlexEffect*>(e)->weight;
                } else if (e->kind() == Ka_VertexEffect::FLEX2) {
                    std::cerr << "Flex2 scaling not implemented!\n";
                }
            }
            static_cast<KtPoint&>(*v) = p;
        }
    }
    // The scaled shape becomes the rest shape; otherwise the next deformation would restore the
    // old one.
    captureRestVertices();
    updateBoundsAndArrays();
}
