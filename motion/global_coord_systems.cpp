/*
 * Applies a set of body scalings to a model's geometry and moves the body origins to match.
 * KaApplyScalings fills three tables indexed by body id: global systems before the origins change,
 * global systems after, and the scaling of each body. Only then does it rescale bones and
 * vertices, since a vertex may be influenced by any other body. Ids without a table entry are
 * skipped throughout.
 */
#include "motion/global_coord_systems.h"

#include "model/body.h"
#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "model/vertex.h"
#include "motion/body_scaling.h"

namespace {

bool inTable(const KtArray<KtCoordSystem>& table, int id) { return id >= 0 && id < table.count(); }

// (g - t)·Rᵀ: the rigid inverse of m applied to g.
KtPoint rigidInverse(const KtPoint& g, const KtCoordSystem& m)
{
    KtPoint d(g.x - m.m[12], g.y - m.m[13], g.z - m.m[14]);
    return KtPoint(d.x * m.m[0] + d.y * m.m[1] + d.z * m.m[2], d.x * m.m[4] + d.y * m.m[5] + d.z * m.m[6],
        d.x * m.m[8] + d.y * m.m[9] + d.z * m.m[10]);
}

template <class List>
void rescaleVertices(const List& elements, const KaModel& model, const KtArray<KtCoordSystem>& before,
    const KtArray<KtCoordSystem>& after, const KtArray<KtCoordSystem>& scalings, const KaBody& body)
{
    for (auto* e : elements)
        for (auto& v : e->vertices)
            KaRescaleVertex(v, model, before, after, scalings, body);
}

} // namespace

// A parent's entry must be ready before its children use it, so each body is computed before the
// walk goes down. The entry of body 0 is read but not written here, so it has to hold the system
// the whole model starts from.
void KaComputeGlobalCoordSystems(KtArray<KtCoordSystem>& table, const KaBody& body)
{
    int id = body.id();
    if (id > 0 && inTable(table, id)) {
        const KtCoordSystem& parent = inTable(table, body.parentId()) ? table[body.parentId()] : gIdentityCoordSystem;
        KtMultiplyCoordSystems(table[id], body.transform(), parent);
    }
    for (int i = 0; i < body.numChildren(); ++i)
        KaComputeGlobalCoordSystems(table, *body.child(i));
}

void KaApplyBodyCoordSystem(KtPoint& point, const KtArray<KtCoordSystem>& table, const KaBody& body)
{
    if (inTable(table, body.id()))
        point.transform(table[body.id()]);
}

void KaRescaleVertex(KaVertex& vertex, const KaModel& model, const KtArray<KtCoordSystem>& before,
    const KtArray<KtCoordSystem>& after, const KtArray<KtCoordSystem>& scalings, const KaBody& body)
{
    int b = body.id();
    if (!inTable(before, b) || !inTable(after, b) || !inTable(scalings, b))
        return;
    // Effects all start from this original position, not from the partly blended result, so they
    // do not build on one another.
    const KtPoint p = vertex;
    KtPoint p0;
    scalings[b].transformPoint(p0, p);
    KtPoint result = p0;
    for (const Ka_VertexEffect* e : vertex.effects) {
        int other;
        float weight;
        if (e->kind() == Ka_VertexEffect::FLEX) {
            other = body.parentId();
            weight = static_cast<const KaVertexFlexEffect*>(e)->weight;
        } else if (e->kind() == Ka_VertexEffect::FLEX2) {
            other = static_cast<const KaVertexFlex2Effect*>(e)->bodyId;
            weight = static_cast<const KaVertexFlex2Effect*>(e)->weight;
        } else {
            continue;
        }
        // The id comes from a file: it must name a body with table entries.
        if (!inTable(before, other) || !inTable(after, other) || !inTable(scalings, other) || !model.body(other))
            continue;
        // Finds where the vertex would go if it were fixed to the other body: out to global space,
        // into that body's old system, scaled there, out through its new system and back into this
        // body's new one.
        KtPoint g;
        before[b].transformPoint(g, p);
        KtPoint l = rigidInverse(g, before[other]);
        KtPoint moved;
        scalings[other].transformPoint(moved, l);
        after[other].transformPoint(moved, moved);
        KtPoint back = rigidInverse(moved, after[b]);
        // Each effect pulls the result from the body's own scaled position by its weight: with
        // p0.x = 2, back.x = 4 and weight 0.25, x becomes 2.5.
        result += (back - p0) * weight;
    }
    vertex.setPosition(result);
}

void KaRescaleBodyElements(const KaModel& model, const KtArray<KtCoordSystem>& before,
    const KtArray<KtCoordSystem>& after, const KtArray<KtCoordSystem>& scalings, const KaBody& body)
{
    if (!inTable(scalings, body.id()))
        return;
    const KtCoordSystem& s = scalings[body.id()];
    // Bones carry no vertex effects here, so both ends follow their own body's scaling alone.
    for (KaBone* bone : body.bones()) {
        s.transformPoint(bone->first, bone->first);
        s.transformPoint(bone->second, bone->second);
    }
    rescaleVertices(body.polygons(), model, before, after, scalings, body);
    rescaleVertices(body.flexiblePolygons(), model, before, after, scalings, body);
    rescaleVertices(body.texturedPolygons(), model, before, after, scalings, body);
    rescaleVertices(body.tmeshes(), model, before, after, scalings, body);
    rescaleVertices(body.texturedTMeshes(), model, before, after, scalings, body);
}

void KaApplyScalings(KaModel& model, const KaBodyScalingSet& set)
{
    KaBody* root = model.body(0);
    if (!root)
        return;
    int n = model.bodies.count();
    KtArray<KtCoordSystem> before(n), after(n), scalings(n);
    // Must run before the loop below replaces the origins, or the old vertex positions could no
    // longer be found.
    KaComputeGlobalCoordSystems(before, *root);
    for (int i = 1; i < n; ++i) {
        KaBody* body = model.body(i);
        if (!body || !set.has(i))
            continue;
        KtCoordSystem& t = body->transform();
        // The correction replaces the body's offset from its parent. The rotation part is left
        // alone, and the scaling itself goes into a separate table, not into the transform.
        const KtPoint& c = set.get(i)->originCorrection;
        t.m[12] = c.x;
        t.m[13] = c.y;
        t.m[14] = c.z;
        t.m[15] = 1.0f;
    }
    KaComputeGlobalCoordSystems(after, *root);
    for (int i = 1; i < n; ++i) {
        KaBody* body = model.body(i);
        if (body && set.has(body->id()) && inTable(scalings, body->id()))
            set.get(body->id())->getScalingMatrix(scalings[body->id()]);
    }
    // Starts only when all tables are complete, because a vertex can refer to a body with a higher
    // id than its own.
    for (int i = 1; i < n; ++i)
        if (KaBody* body = model.body(i))
            KaRescaleBodyElements(model, before, after, scalings, *body);
}
