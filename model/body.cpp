/*
 * Implements the operations of a body that run over its element lists and, for some, down through
 * its children. The lists hold bare pointers, so clearing or compacting them leaves the elements
 * themselves alone. Vertex work goes through one shared visitor, and callers pass in the sets and
 * vectors that results are added to, so the results of several bodies can be gathered in one
 * container.
 */
#include "model/body.h"

#include "model/bone.h"
#include "model/find_or_add.h"
#include "model/flexible_polygon.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "model/vertex.h"

KaBody::~KaBody() { clearAll(); }

// Stamps the elements listed at this moment. The add and set methods only store pointers, so an
// element added later does not get the id from them.
void KaBody::setId(int id)
{
    KaBodyObj::setId(id);
    for (KaBone* e : mBones)
        e->bodyId = id;
    for (KaFlexiblePolygon* e : mFlexiblePolygons)
        e->bodyId = id;
    for (KaPolygon* e : mPolygons)
        e->setBodyId(id);
    for (KaTexturedPolygon* e : mTexturedPolygons)
        e->setBodyId(id);
    for (KaTMesh* e : mTMeshes)
        e->setBodyId(id);
    for (KaTexturedTMesh* e : mTexturedTMeshes)
        e->setBodyId(id);
}

bool KaBody::hasGeometry() const
{
    return mPolygons.count() || mFlexiblePolygons.count() || mTexturedPolygons.count() || mTMeshes.count()
        || mTexturedTMeshes.count();
}

void KaBody::collectMaterialIds(std::vector<int>& ids) const
{
    // Seeded with the ids already in the pool so that these are found and not appended again. A
    // pool of 5, 7 gives 5 the position 0 and 7 the position 1.
    KaIntIndex index;
    for (size_t i = 0; i < ids.size(); ++i)
        index.emplace(ids[i], int(i));
    for (const KaBone* b : mBones)
        KaFindOrAddInt(b->materialId, ids, index);
    for (const KaPolygon* p : mPolygons)
        KaFindOrAddInt(p->materialId, ids, index);
    for (const KaTexturedPolygon* p : mTexturedPolygons)
        KaFindOrAddInt(p->materialId, ids, index);
    for (const KaTMesh* m : mTMeshes)
        KaFindOrAddInt(m->materialId, ids, index);
    for (const KaTexturedTMesh* m : mTexturedTMeshes)
        KaFindOrAddInt(m->materialId, ids, index);
}

void KaBody::clearAll()
{
    clearChildren();
    mPolygons.clear();
    mFlexiblePolygons.clear();
    mTexturedPolygons.clear();
    mTMeshes.clear();
    mTexturedTMeshes.clear();
    mBones.clear();
}

// Drops the spare slots left by growing in steps: 130 polygons added one by one occupy 200 slots,
// and 130 afterwards.
void KaBody::compact()
{
    mPolygons.compact();
    mFlexiblePolygons.compact();
    mTexturedPolygons.compact();
    mTMeshes.compact();
    mTexturedTMeshes.compact();
    mBones.compact();
}

// Const covers the lists, not the elements they point to, so the callback may change a vertex. It
// must not add or remove vertices, as the loops are walking those containers.
template <class F> void KaBody::forEachVertex(F f) const
{
    for (KaPolygon* e : mPolygons)
        for (KaVertex& v : e->vertices)
            f(v);
    for (KaTexturedPolygon* e : mTexturedPolygons)
        for (KaVertex& v : e->vertices)
            f(v);
    for (KaTMesh* e : mTMeshes)
        for (KaVertex& v : e->vertices)
            f(v);
    for (KaTexturedTMesh* e : mTexturedTMeshes)
        for (KaVertex& v : e->vertices)
            f(v);
}

void KaBody::renameFlex2Body(int oldId, int newId)
{
    forEachVertex([&](KaVertex& v) { v.renameFlex2Body(oldId, newId); });
}

void KaBody::collectFlex2BodyIds(KtList<int>& ids) const
{
    forEachVertex([&](KaVertex& v) { v.collectFlex2BodyIds(ids); });
}

// The pointers lead into the elements' own vertex storage and last only as long as that storage is
// unchanged.
void KaBody::collectVertices(std::vector<KaVertex*>& out) const
{
    forEachVertex([&](KaVertex& v) { out.push_back(&v); });
}

void KaBody::getBodyObj(KaBodyObj& out) const
{
    out.setParentId(parentId());
    out.setId(id());
    out.setName(*name());
    KtCoordSystem t;
    getTransform(t);
    out.setTransform(t);
}

// Only adds to the sets and only raises highestId, so the caller must initialise it: starting from
// 10, bodies 4 and 12 leave 12.
void KaBody::collectSubtreeIds(std::set<int>& ids, int& highestId, std::set<int>& materialIds) const
{
    ids.insert(id());
    if (id() > highestId)
        highestId = id();
    for (KaPolygon* e : mPolygons)
        materialIds.insert(e->materialId);
    for (KaBone* e : mBones)
        materialIds.insert(e->materialId);
    for (KaTexturedPolygon* e : mTexturedPolygons)
        materialIds.insert(e->materialId);
    for (KaFlexiblePolygon* e : mFlexiblePolygons)
        materialIds.insert(e->materialId);
    for (KaTMesh* e : mTMeshes)
        materialIds.insert(e->materialId);
    for (KaTexturedTMesh* e : mTexturedTMeshes)
        materialIds.insert(e->materialId);
    for (int i = 0; i < numChildren(); ++i)
        child(i)->collectSubtreeIds(ids, highestId, materialIds);
}

bool KaBody::removeInvalidFlex2Effects(const std::set<int>& ids)
{
    bool removed = false;
    // The call stands before the || so that it runs for each vertex; with removed first, the first
    // success would skip the rest. The loop over the children relies on the same order.
    forEachVertex(
        [&](KaVertex& v) { removed = v.removeFlex2EffectsIf([&](int id) { return !ids.count(id); }) || removed; });
    for (int i = 0; i < numChildren(); ++i)
        removed = child(i)->removeInvalidFlex2Effects(ids) || removed;
    return removed;
}
