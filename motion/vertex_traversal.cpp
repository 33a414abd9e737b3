/*
 * Carries a visitor over the vertices of one body or, recursing from parent id 0, of the body
 * tree, composing global transforms on the way down. Localizing, moving and the bounding sphere
 * all reach the vertices through KaVisitBodyVertices, which picks elements by body id out of four
 * model stores. Moving with a mapping also needs two tables of global transforms, one at rest and
 * one posed, which KaMoveVertices fills before the recursion starts.
 */
#include "motion/vertex_traversal.h"

#include "model/body.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "model/vertex.h"
#include "model/vertex_visitor.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"

#include <cfloat>

namespace {

// T needs only a bodyId and a vertices member. How a changed copy gets back differs by element
// type, so the caller supplies writeBack.
template <class T, class WriteBack>
void visitStore(const std::vector<T*>& store, int bodyId, KaVertexVisitor& visitor, WriteBack writeBack)
{
    // The count is taken once, so elements appended during a visit are left out; the second test
    // in the loop ends it if the store shrinks.
    size_t n = store.size();
    for (size_t i = 0; i < n && i < store.size(); ++i) {
        T* e = store[i];
        if (!e || e->bodyId != bodyId)
            continue;
        KtArray<KaVertex> copy(e->vertices);
        KaVisitVertices(copy, visitor);
        writeBack(*e, copy);
    }
}

// A map with a count of zero is treated like a missing one, so callers skip applyAll for both.
const KaUnlockedBodyMap* posingMap(const KaMapping* mapping, int id)
{
    const KaUnlockedBodyMap* map = mapping ? mapping->bodyMap(id) : nullptr;
    return map && map->count() > 0 ? map : nullptr;
}

} // namespace

void KaVisitVertices(KtArray<KaVertex>& vertices, KaVertexVisitor& visitor)
{
    for (KaVertex& v : vertices)
        visitor.visit(v);
}

void KaVisitBodyVertices(KaModel& model, const KaGenericBody& body, KaVertexVisitor& visitor)
{
    int id = body.id();
    auto setPolygon = [](KaPolygon& p, const KtArray<KaVertex>& v) { p.setVertices(v); };
    // Only the KtArray part is assigned through the cast; anything a derived type adds to it stays
    // as it was.
    auto setMesh = [](KaTMesh& m, const KtArray<KaVertex>& v) { static_cast<KtArray<KaVertex>&>(m.vertices) = v; };
    visitStore(model.polygons, id, visitor, setPolygon);
    visitStore(model.texturedPolygons, id, visitor, setPolygon);
    visitStore(model.tmeshes, id, visitor, setMesh);
    visitStore(model.texturedTMeshes, id, visitor, setMesh);
}

void KaVisitBodyVertices(KaModel& model, const KaGenericBody& body, KaConstVertexVisitor& visitor)
{
    // Even for a reading visitor each copy is written back, so the model cannot be const here.
    ToConstVertexVisitor adapter(&visitor);
    KaVisitBodyVertices(model, body, adapter);
}

void KaLocalizeVertices(KaModel& model) { KaLocalizeBodyVertices(model, 0, gIdentityCoordSystem); }

void KaLocalizeBodyVertices(KaModel& model, int parentId, const KtCoordSystem& parentGlobal)
{
    int n = model.bodies.count();
    for (int i = 0; i < n && i < model.bodies.count(); ++i) {
        KaBody* body = model.bodies[i];
        // A body that names itself as parent would match again at every level and recurse without
        // end.
        if (!body || body->parentId() != parentId || i == parentId)
            continue;
        KtCoordSystem g;
        // The body's transform comes first and the parent's second, so g leads from body to model
        // coordinates and its inverse leads back.
        KtMultiplyCoordSystems(g, body->transform(), parentGlobal);
        KtCoordSystem inverse;
        inverse.setOrthogonalInverse(g);
        LocalizeVisitor visitor(&inverse);
        KaVisitBodyVertices(model, *body, visitor);
        KaLocalizeBodyVertices(model, i, g);
    }
}

bool KaMoveVertices(KaModel& model, const KaMapping* mapping, const KaFrame* frame)
{
    int n = model.bodies.count();
    // One slot per body. Filling starts at body 0 and follows the children, so a body not reached
    // from there keeps its initial entry.
    KtArray<KtCoordSystem> rest(n), posed(n);
    if (mapping && frame && model.body(0)) {
        KaComputeRestGlobals(rest, model, 0);
        KaComputePosedGlobals(posed, model, *mapping, *frame, 0);
    }
    // A mapping without a frame is dropped here, because the recursion dereferences the frame
    // whenever a body has a posing map.
    return KaMoveBodyVertices(model, 0, gIdentityCoordSystem, frame ? mapping : nullptr, frame, rest, posed);
}

// Pass a frame with any mapping. On false, bodies handled earlier in the walk have already been
// moved and stay so.
bool KaMoveBodyVertices(KaModel& model, int parentId, const KtCoordSystem& parentGlobal, const KaMapping* mapping,
    const KaFrame* frame, const KtArray<KtCoordSystem>& restGlobals, const KtArray<KtCoordSystem>& posedGlobals)
{
    int n = model.bodies.count();
    for (int i = 0; i < n && i < model.bodies.count(); ++i) {
        KaBody* body = model.bodies[i];
        if (!body || body->parentId() != parentId || i == parentId)
            continue;
        if (mapping) {
            // The visitor indexes the global tables by these ids unchecked.
            KtList<int> ids;
            body->collectFlex2BodyIds(ids);
            for (int id : KtListRange<int>(ids)) {
                if (!model.body(id) || id >= restGlobals.count() || id >= posedGlobals.count()) {
                    KtPushError("A vertex of body %d flexes to body %d, which the model does not have.", i, id);
                    return false;
                }
            }
            // Tables too short for this body also end the walk, but without a message.
            if (i >= restGlobals.count() || i >= posedGlobals.count())
                return false;
        }
        KtCoordSystem g;
        KtMultiplyCoordSystems(g, body->transform(), parentGlobal);
        KtCoordSystem u;
        if (const KaUnlockedBodyMap* map = posingMap(mapping, body->id())) {
            map->applyAll(u, *frame);
            // The motion goes in front of the rest transform. The children receive this posed g as
            // their parent, so a body's motion carries its whole branch along.
            KtMultiplyCoordSystems(g, u, g);
        }
        MoveVisitor visitor(i, &g, &u, &restGlobals, &posedGlobals, mapping != nullptr);
        KaVisitBodyVertices(model, *body, visitor);
        if (!KaMoveBodyVertices(model, i, g, mapping, frame, restGlobals, posedGlobals))
            return false;
    }
    return true;
}

// Parents are computed before their children, which multiply by the parent's entry. A call that
// starts below the root therefore needs that entry filled beforehand.
void KaComputeRestGlobals(KtArray<KtCoordSystem>& out, const KaModel& model, int bodyId)
{
    const KaBody* body = model.body(bodyId);
    if (!body || bodyId >= out.count())
        return;
    int parent = body->parentId();
    if (parent < 0 || parent >= out.count())
        out[bodyId].setDiagonal(1.0f);
    else
        KtMultiplyCoordSystems(out[bodyId], body->transform(), out[parent]);
    for (int i = 0; i < body->numChildren(); ++i)
        KaComputeRestGlobals(out, model, body->child(i)->id());
}

void KaComputePosedGlobals(
    KtArray<KtCoordSystem>& out, const KaModel& model, const KaMapping& mapping, const KaFrame& frame, int bodyId)
{
    const KaBody* body = model.body(bodyId);
    if (!body || bodyId >= out.count())
        return;
    KtCoordSystem m;
    if (const KaUnlockedBodyMap* map = posingMap(&mapping, bodyId))
        map->applyAll(m, frame);
    // Same order as in KaMoveBodyVertices: motion, rest transform, then the parent's posed entry.
    KtMultiplyCoordSystems(out[bodyId], m, body->transform());
    int parent = body->parentId();
    if (parent >= 0 && parent < out.count())
        out[bodyId].multiply(out[parent]);
    for (int i = 0; i < body->numChildren(); ++i)
        KaComputePosedGlobals(out, model, mapping, frame, body->child(i)->id());
}

void KaGetBodyBoundingSphere(KaModel& model, const KaGenericBody& body, KtPoint& centre, float& radius)
{
    // Each pair starts with its minimum above its maximum, so the first vertex replaces both. A
    // box[0] still at FLT_MAX means that no vertex was visited.
    float box[6] = {FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
    BoundingBoxVisitor boxVisitor(&box[0], &box[1], &box[2], &box[3], &box[4], &box[5]);
    KaVisitBodyVertices(model, body, boxVisitor);
    if (box[0] == FLT_MAX) {
        centre = KtPoint(0, 0, 0);
        radius = 1.0f;
        return;
    }
    // For example, x bounds of 2 and 6 give a centre x of (2 + 6) * 0.5 = 4.
    centre = KtPoint((box[0] + box[1]) * 0.5f, (box[2] + box[3]) * 0.5f, (box[4] + box[5]) * 0.5f);
    radius = 0.0f;
    // The distances need the finished centre, hence a second pass. The sphere is centred on the
    // box, so a smaller enclosing one may exist.
    FurthestDistanceVisitor distance(&radius, centre.x, centre.y, centre.z);
    KaVisitBodyVertices(model, body, distance);
}
