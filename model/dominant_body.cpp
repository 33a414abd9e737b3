/*
 * Finds the body that carries most of a polygon's vertex weight and moves the polygon to it.
 * KaDominantBody adds up the weights; moveToDominant acts on its answer by adding a copy to the
 * target, removing the original and converting the vertices to the target's coordinates.
 * movePolygonsToDominantBodies runs this over the model's bodies in order, with one position
 * indexer per polygon kind kept for the whole run, so additions and removals must be entered there
 * as they happen.
 */
#include "model/dominant_body.h"

#include "model/body.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/vertex.h"

#include <map>

int KaDominantBody(const KtArray<KaVertex>& vertices, const KaBody& body, float& share)
{
    const int own = body.id();
    const int parent = body.parentId();
    std::map<int, float> totals;
    for (const KaVertex& v : vertices) {
        float flexed = 0.0f;
        for (const Ka_VertexEffect* e : v.effects) {
            int id;
            float weight;
            if (e->kind() == Ka_VertexEffect::FLEX2) {
                id = static_cast<const KaVertexFlex2Effect*>(e)->bodyId;
                weight = static_cast<const KaVertexFlex2Effect*>(e)->weight;
            } else if (e->kind() == Ka_VertexEffect::FLEX) {
                id = parent;
                weight = static_cast<const KaVertexFlexEffect*>(e)->weight;
            } else {
                continue;
            }
            // Weight with no body to go to (-1), or aimed at the body itself, is not counted as
            // flexed and so stays in the body's own rest.
            if (id == -1 || id == own)
                continue;
            totals[id] += weight;
            flexed += weight;
        }
        // For body 5 with parent 2, a vertex without effects, one flexed by 0.75 and one with
        // flex2 weight 1 toward body 7 give 1.25 for 5, 0.75 for 2 and 1 for 7. Body 5 wins with
        // share 1.25, a sum over the vertices and not a fraction.
        totals[own] += 1.0f - flexed;
    }
    int best = -1;
    share = 0.0f;
    for (const auto& [id, total] : totals)
        if (total > share) {
            share = total;
            best = id;
        }
    return best;
}

namespace {

KtCoordSystem restGlobal(const KaBody& b)
{
    KtCoordSystem g;
    KaAccumulateBodyTransform(g, &b);
    return g;
}

template <class T> void fillIndexer(KaElementMapIndexer<T>& indexer, const std::vector<T*>& elements)
{
    for (size_t i = 0; i < elements.size(); ++i)
        indexer.setIndex(elements[i], int(i));
}

void removeDuplicates(KaPolygon& p) { KaRemoveDuplicateVertices(p.vertices); }

void removeDuplicates(KaTexturedPolygon& p) { KaRemoveDuplicateVertices(p.vertices, &p.textureCoords); }

} // namespace

// Moves each polygon of one kind that follows another body mostly; the walk
// goes from the end of the body's list so that the positions still to come
// stay where they were.
template <class T, class Add, class Remove>
static void moveToDominant(
    KaModel& model, KaBody& b, std::vector<T*>& store, KaElementMapIndexer<T>& indexer, Add add, Remove remove)
{
    for (int k = KaBodyListOf<T>::get(b).count() - 1; k >= 0; --k) {
        T* p = KaBodyListOf<T>::get(b)[k];
        if (p->vertexCount() < 1)
            continue;
        float share;
        const int t = KaDominantBody(p->vertices, b, share);
        if (t == -1 || t == b.id())
            continue;
        // A flex2 effect may name a body the model does not have.
        KaBody* target = model.body(t);
        if (!target)
            continue;
        const int u = target->id();
        // The copy goes in before the original comes out, so a null from add leaves the polygon
        // where it was and ends the walk for this body and kind.
        T copy(*p);
        copy.setBodyId(u);
        T* q = add(u, copy);
        if (!q)
            return;
        // The indexer must know q before the removal, which may move this last element of the
        // store into the gap.
        indexer.setIndex(q, int(store.size()) - 1);
        remove(b.id(), k);

        KtCoordSystem inverse;
        inverse.setRigidInverse(restGlobal(*target));
        // From b to the model, then from the model to the target: the vertices change coordinate
        // system but keep their place in the model.
        KtCoordSystem x = restGlobal(b);
        x.multiply(inverse);
        for (KaVertex& v : q->vertices)
            v.transform(x);
        removeDuplicates(*q);
        for (KaVertex& v : q->vertices)
            v.removeFlex2Effects(u);
        // Merging duplicates can leave too few vertices to span an area. The polygon was the last
        // one added to the target, hence the position.
        if (q->vertexCount() <= 2)
            remove(u, KaBodyListOf<T>::get(*target).count() - 1);
    }
}

void KaModel::movePolygonsToDominantBodies()
{
    KaElementMapIndexer<KaPolygon> polygonIndexer;
    KaElementMapIndexer<KaTexturedPolygon> texturedIndexer;
    fillIndexer(polygonIndexer, polygons);
    fillIndexer(texturedIndexer, texturedPolygons);
    for (int i = 0; i < bodies.count(); ++i) {
        KaBody* b = bodies[i];
        if (!b)
            continue;
        moveToDominant(
            *this, *b, polygons, polygonIndexer, [&](int u, const KaPolygon& p) { return addPolygon(u, p); },
            [&](int body, int k) { removePolygon(body, k, polygonIndexer); });
        moveToDominant(
            *this, *b, texturedPolygons, texturedIndexer,
            [&](int u, const KaTexturedPolygon& p) { return addTexturedPolygonCopy(u, p); },
            [&](int body, int k) { removeTexturedPolygon(body, k, texturedIndexer); });
    }
}
