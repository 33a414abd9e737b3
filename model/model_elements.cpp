/*
 * Edits the geometry elements of a model, which are held twice: in the model's array for their
 * kind, and in the list of the body whose id they carry. The templates at the top do the work for
 * one kind, and most KaModel methods here only pass them the array and the matching KaBody
 * function. Copying methods leave the caller's elements alone, so the caller still has to free its
 * own. Triangulation and body removal build on the deleting and setting methods. Failures go to
 * the message list, and KaMessageMark is how a caller learns of them.
 */
#include "model/model_elements.h"

#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/material.h"
#include "model/model.h"
#include "model/muscle.h"
#include "model/polygon.h"
#include "model/record_io.h"
#include "model/tmesh.h"
#include "model/vertex.h"
#include "toolkit/geo_obj.h"
#include "toolkit/message_list.h"

#include <new>
#include <set>

namespace {

// Moves the elements of one body to the end of out; the others keep their
// order in the array.
template <class T> void takeOfBody(std::vector<T*>& array, std::vector<T*>& out, int bodyId)
{
    // One pass sorts the pointers into two vectors. With body ids 1, 2, 1, 3 and bodyId 1, the
    // array is left with 2, 3 and out gains both elements of body 1. The body's own list is not
    // touched here.
    std::vector<T*> kept;
    kept.reserve(array.size());
    for (T* e : array)
        (e->bodyId == bodyId ? out : kept).push_back(e);
    array.swap(kept);
}

// The pointers stay in the vector and dangle afterwards, so a caller has to clear it or let it go
// out of scope, as the callers here do.
template <class T> void deleteElements(std::vector<T*>& elements)
{
    for (T* e : elements)
        delete e;
}

// Empties the body's list of one kind and deletes the model's elements of
// the body in that kind's array.
template <class T> void deleteOfBody(KaModel& model, std::vector<T*>& array, int bodyId, void (KaBody::*clear)())
{
    // For an id without a body nothing happens and no error is pushed here. Otherwise the body's
    // list is emptied first, so it never holds pointers to freed elements.
    if (KaBody* b = model.body(bodyId)) {
        (b->*clear)();
        std::vector<T*> taken;
        takeOfBody(array, taken, bodyId);
        deleteElements(taken);
    }
}

// Works like takeOfBody for a whole set of ids. The elements change arrays but not addresses, so
// body lists that point to them stay valid.
template <class T> void moveOfBodies(std::vector<T*>& from, std::vector<T*>& to, const std::set<int>& ids)
{
    std::vector<T*> kept;
    kept.reserve(from.size());
    for (T* e : from)
        (ids.count(e->bodyId) ? to : kept).push_back(e);
    from.swap(kept);
}

// Copies with the given body id, in the model's array.
template <class T> std::vector<T*> copiesFor(std::vector<T*>& array, int n, const std::vector<T*>& elements)
{
    // The copies are gathered apart and appended only after the loop, so elements may even be the
    // same vector as array. Only the copies get the new body id; the sources keep theirs.
    std::vector<T*> copies;
    copies.reserve(elements.size());
    for (const T* e : elements) {
        T* c = new T(*e);
        c->setBodyId(n);
        copies.push_back(c);
    }
    array.insert(array.end(), copies.begin(), copies.end());
    return copies;
}

// Copies as they are; empty after "Memory allocation error." when checked.
template <class T> bool plainCopies(std::vector<T*>& copies, const std::vector<T*>& elements, bool check)
{
    // The body id is copied unchanged, so the elements must already carry the right one. A failed
    // check frees the copies made so far and leaves the caller nothing to undo.
    for (const T* e : elements) {
        T* c = new (std::nothrow) T(*e);
        if (check && !KaCheckAllocation(c)) {
            deleteElements(copies);
            copies.clear();
            return false;
        }
        copies.push_back(c);
    }
    return true;
}

// Written as a guard: true means the error is already pushed and the caller just has to return.
bool missingBody(const KaModel& model, int n)
{
    if (model.body(n))
        return false;
    KtPushError("There is no body with id %d.", n);
    return true;
}

// Copies with the body id, in the model's array and added to the body.
template <class T>
void addCopiesFor(KaModel& model, std::vector<T*>& array, int n, const std::vector<T*>& elements,
    void (KaBody::*add)(const std::vector<T*>&))
{
    if (missingBody(model, n))
        return;
    (model.body(n)->*add)(copiesFor(array, n, elements));
    model.body(n)->compact();
}

// Copies as they are, in the model's array and as the body's whole list of
// their kind.
template <class T>
void setCopiesFor(KaModel& model, std::vector<T*>& array, int n, const std::vector<T*>& elements, bool check,
    void (KaBody::*set)(const std::vector<T*>&))
{
    // The test order matters: for a missing body no copy is made, and on either failure the
    // model's array is unchanged. Nothing is taken out of the array here, so elements the body had
    // before must be deleted first, as triangulateBody does.
    std::vector<T*> copies;
    if (missingBody(model, n) || !plainCopies(copies, elements, check))
        return;
    array.insert(array.end(), copies.begin(), copies.end());
    (model.body(n)->*set)(copies);
}

// The cross product of the two edges from a is twice the triangle's area in length. Corners at x =
// 0, 1 and 2 on one line give edges of 1 and 2 in the same direction, a zero product and so false.
bool nonZeroArea(const KtPoint& a, const KtPoint& b, const KtPoint& c) { return (b - a).cross(c - a).length() > 0.0f; }

} // namespace

// In this and the next five methods the caller takes over the elements put in out, while the
// body's own list still names them until it is cleared.
void KaModel::takeBodyTMeshes(std::vector<KaTMesh*>& out, int bodyId) { takeOfBody(tmeshes, out, bodyId); }

void KaModel::takeBodyPolygons(std::vector<KaPolygon*>& out, int bodyId) { takeOfBody(polygons, out, bodyId); }

void KaModel::takeBodyTexturedPolygons(std::vector<KaTexturedPolygon*>& out, int bodyId)
{
    takeOfBody(texturedPolygons, out, bodyId);
}

void KaModel::takeBodyFlexiblePolygons(std::vector<KaFlexiblePolygon*>& out, int bodyId)
{
    takeOfBody(flexiblePolygons, out, bodyId);
}

void KaModel::takeBodyTexturedTMeshes(std::vector<KaTexturedTMesh*>& out, int bodyId)
{
    takeOfBody(texturedTMeshes, out, bodyId);
}

void KaModel::takeBodyBones(std::vector<KaBone*>& out, int bodyId) { takeOfBody(bones, out, bodyId); }

// The array and the clear function must be of the same kind here and below. A mismatch in kind
// would free elements that another body list still points to.
void KaModel::deleteBodyTMeshes(int bodyId) { deleteOfBody(*this, tmeshes, bodyId, &KaBody::clearTMeshes); }

void KaModel::deleteBodyPolygons(int bodyId) { deleteOfBody(*this, polygons, bodyId, &KaBody::clearPolygons); }

void KaModel::deleteBodyTexturedPolygons(int bodyId)
{
    deleteOfBody(*this, texturedPolygons, bodyId, &KaBody::clearTexturedPolygons);
}

void KaModel::deleteBodyFlexiblePolygons(int bodyId)
{
    deleteOfBody(*this, flexiblePolygons, bodyId, &KaBody::clearFlexiblePolygons);
}

void KaModel::deleteBodyTexturedTMeshes(int bodyId)
{
    deleteOfBody(*this, texturedTMeshes, bodyId, &KaBody::clearTexturedTMeshes);
}

void KaModel::deleteBodyBones(int bodyId) { deleteOfBody(*this, bones, bodyId, &KaBody::clearBones); }

void KaModel::addPolygonCopies(int n, const std::vector<KaPolygon*>& elements)
{
    addCopiesFor(*this, polygons, n, elements, &KaBody::addPolygons);
}

void KaModel::addTexturedPolygonCopies(int n, const std::vector<KaTexturedPolygon*>& elements)
{
    addCopiesFor(*this, texturedPolygons, n, elements, &KaBody::addTexturedPolygons);
}

void KaModel::addTMeshCopies(int n, const std::vector<KaTMesh*>& elements)
{
    addCopiesFor(*this, tmeshes, n, elements, &KaBody::addTMeshes);
}

void KaModel::addTexturedTMeshCopies(int n, const std::vector<KaTexturedTMesh*>& elements)
{
    addCopiesFor(*this, texturedTMeshes, n, elements, &KaBody::addTexturedTMeshes);
}

void KaModel::setBodyPolygons(int n, const std::vector<KaPolygon*>& elements)
{
    setCopiesFor(*this, polygons, n, elements, true, &KaBody::setPolygons);
}

void KaModel::setBodyTexturedPolygons(int n, const std::vector<KaTexturedPolygon*>& elements)
{
    setCopiesFor(*this, texturedPolygons, n, elements, true, &KaBody::setTexturedPolygons);
}

void KaModel::setBodyFlexiblePolygons(int n, const std::vector<KaFlexiblePolygon*>& elements)
{
    setCopiesFor(*this, flexiblePolygons, n, elements, false, &KaBody::setFlexiblePolygons);
}

void KaModel::addGeoObject(int n, int materialId, const Kt_GeoObj& object)
{
    // Builds one temporary mesh for each piece of the object's mesh data, then lets addTMeshCopies
    // put copies of them into the model.
    KtArray<KtTMeshData> pieces;
    KtGeoObjMeshData(pieces, object);
    std::vector<KaTMesh*> meshes;
    for (const KtTMeshData& piece : pieces) {
        KaTMesh* mesh = new (std::nothrow) KaTMesh;
        // Nothing has reached the model yet, so dropping the temporaries leaves it as it was.
        if (!KaCheckAllocation(mesh)) {
            deleteElements(meshes);
            return;
        }
        mesh->setBodyId(n);
        mesh->materialId = materialId;
        mesh->vertices.resize(piece.points.count());
        for (int i = 0; i < piece.points.count(); ++i)
            mesh->vertices[i].setPosition(piece.points[i]);
        // The cast selects the assignment of the base array, so only the index values of swapFlags
        // are replaced.
        static_cast<KtArray<int>&>(mesh->swapFlags) = piece.indices;
        meshes.push_back(mesh);
    }
    // The model holds its own copies after this call, or none if body n is missing, so the
    // temporaries are freed in both cases.
    addTMeshCopies(n, meshes);
    deleteElements(meshes);
}

KaBody* KaModel::addBodyWithGeoObject(
    int id, int parentId, const char* name, const KtCoordSystem& transform, int materialId, const Kt_GeoObj& object)
{
    // The result of addBody is judged by the message list, not by its pointer. Errors from adding
    // the geometry come later and do not change the return value: the body stays in the model and
    // is returned.
    KaMessageMark mark;
    KaBody* b = addBody(id, parentId, name, transform);
    if (mark.errorPushed())
        return nullptr;
    addGeoObject(id, materialId, object);
    return b;
}

void KaModel::removeBody(KaBody* b)
{
    // Ignored without an error: null, body 0, which anchors the tree, a body that is not this
    // model's entry for its id, and a body without a parent.
    if (!b || b->id() <= 0 || body(b->id()) != b || !b->parent())
        return;
    // Kept apart because the table slot is cleared after b has been deleted.
    int id = b->id();
    // Elements of a body that is gone, and flex2 effects toward it, would be
    // written as records the model reader refuses: they go with the body.
    deleteBodyPolygons(id);
    deleteBodyTexturedPolygons(id);
    deleteBodyFlexiblePolygons(id);
    deleteBodyTMeshes(id);
    deleteBodyTexturedTMeshes(id);
    deleteBodyBones(id);
    // Vertices are collected only now, when the body's own elements are gone, so the walk meets
    // none that were just freed. It covers the whole model, since elements of other bodies can
    // flex toward this one.
    KtArray<KaVertex*> vertices;
    collectVertices(vertices);
    for (KaVertex* v : vertices)
        v->removeFlex2Effects(id);
    // The children move up one level. In a chain 0, 3, 5, removing 3 gives body 5 the parent id 0,
    // the parent pointer to body 0 and a place among its children; all three have to agree.
    KaBody* parent = b->parent();
    parent->removeChild(b);
    for (int i = 0; i < b->numChildren(); ++i) {
        KaBody* c = b->child(i);
        c->setParentId(b->parentId());
        c->setParent(parent);
        parent->addChild(c);
    }
    delete b;
    bodies[id] = nullptr;
    // Ids are indexes into the table, so gaps in the middle stay null and only the tail is cut.
    // With bodies 0, 1 and 4, removing 4 takes last from 4 down to 1 and the size becomes 2. Slot
    // 0 is never dropped.
    int last = bodies.count() - 1;
    while (last > 0 && !bodies[last])
        --last;
    bodies.setSize(last + 1);
    bodiesChanged();
}

// Only pointers change arrays; the bodies and their lists are not altered here, and muscles stay
// in this model.
void KaModel::moveElementsOfBodies(KaModel& target, const std::set<int>& ids)
{
    moveOfBodies(polygons, target.polygons, ids);
    moveOfBodies(texturedPolygons, target.texturedPolygons, ids);
    moveOfBodies(flexiblePolygons, target.flexiblePolygons, ids);
    moveOfBodies(tmeshes, target.tmeshes, ids);
    moveOfBodies(texturedTMeshes, target.texturedTMeshes, ids);
    moveOfBodies(bones, target.bones, ids);
}

// Each kind is handled in the same order: build the whole replacement from the living polygons,
// delete those, then set copies of the replacement. Deleting earlier would free what the loop
// still reads. Triangle meshes are left alone.
void KaModel::triangulateBody(KaBody* b)
{
    const int id = b->id();
    {
        std::vector<KaPolygon*> fan;
        fan.reserve(1000);
        for (const KaPolygon* p : b->polygons()) {
            const auto& v = p->vertices;
            // Triangles and smaller polygons are copied too, because the originals are about to be
            // deleted with the rest.
            if (v.count() < 4) {
                fan.push_back(new KaPolygon(*p));
                continue;
            }
            // A fan around vertex 0: a quad gives (0, 1, 2) and (0, 2, 3), and n vertices give at
            // most n - 2 triangles.
            for (int k = 1; k + 1 < v.count(); ++k) {
                if (!nonZeroArea(v[0], v[k], v[k + 1]))
                    continue;
                KaPolygon* t = new KaPolygon;
                t->setBodyId(p->bodyId);
                t->materialId = p->materialId;
                t->vertices.append(v[0]);
                t->vertices.append(v[k]);
                t->vertices.append(v[k + 1]);
                fan.push_back(t);
            }
        }
        KaMessageMark mark;
        deleteBodyPolygons(id);
        if (!mark.errorPushed())
            setBodyPolygons(id, fan);
        deleteElements(fan);
        // After a failure the kinds still to come keep their polygons as they were.
        if (mark.errorPushed())
            return;
    }
    {
        std::vector<KaTexturedPolygon*> fan;
        fan.reserve(500);
        for (const KaTexturedPolygon* p : b->texturedPolygons()) {
            const auto& v = p->vertices;
            const auto& tc = p->textureCoords;
            if (v.count() < 4) {
                fan.push_back(new KaTexturedPolygon(*p));
                continue;
            }
            // A polygon may have fewer texture coordinates than vertices. With four vertices and
            // two coordinates, corners 2 and 3 get default ones.
            auto coords = [&](int i) { return i < tc.count() ? tc[i] : KaTextureCoords(); };
            for (int k = 1; k + 1 < v.count(); ++k) {
                const KtPoint &a = v[0], &c1 = v[k], &c2 = v[k + 1];
                // Only coinciding corners are skipped here, not every triangle without area: three
                // distinct points on one line are dropped for plain polygons but kept for textured
                // ones.
                if (a == c1 || a == c2 || c1 == c2)
                    continue;
                KaTexturedPolygon* t = new KaTexturedPolygon;
                t->setBodyId(p->bodyId);
                t->materialId = p->materialId;
                t->vertices.append(v[0]);
                t->vertices.append(v[k]);
                t->vertices.append(v[k + 1]);
                t->textureCoords.append(coords(0));
                t->textureCoords.append(coords(k));
                t->textureCoords.append(coords(k + 1));
                fan.push_back(t);
            }
        }
        KaMessageMark mark;
        deleteBodyTexturedPolygons(id);
        if (!mark.errorPushed())
            setBodyTexturedPolygons(id, fan);
        deleteElements(fan);
        if (mark.errorPushed())
            return;
    }
    std::vector<KaFlexiblePolygon*> fan;
    fan.reserve(500);
    for (const KaFlexiblePolygon* p : b->flexiblePolygons()) {
        const auto& v = p->vertices;
        if (v.count() < 4) {
            fan.push_back(new KaFlexiblePolygon(*p));
            continue;
        }
        // No triangle is skipped for this kind, so n vertices give exactly n - 2, each keeping
        // both body ids.
        for (int k = 1; k + 1 < v.count(); ++k) {
            KaFlexiblePolygon* t = new KaFlexiblePolygon;
            t->bodyId = p->bodyId;
            t->materialId = p->materialId;
            t->otherBodyId = p->otherBodyId;
            t->vertices.append(v[0]);
            t->vertices.append(v[k]);
            t->vertices.append(v[k + 1]);
            fan.push_back(t);
        }
    }
    KaMessageMark mark;
    deleteBodyFlexiblePolygons(id);
    if (!mark.errorPushed())
        setBodyFlexiblePolygons(id, fan);
    deleteElements(fan);
}

void KaModel::triangulate()
{
    // The table can have null gaps. A body that fails does not stop the ones after it.
    for (int i = 0; i < bodies.count(); ++i)
        if (bodies[i])
            triangulateBody(bodies[i]);
}

void KaModel::collectTextureNames(KtList<KtStr>& names) const
{
    // Names are appended as they come, so a file used by two textures is listed twice.
    for (const KaMaterial* m : KtListRange<KaMaterial*>(materials))
        for (const KaTexture& t : m->textures)
            names.append(t.fileName);
}

namespace {

template <class T> void insertMaterialIds(std::set<int>& ids, const std::vector<T*>& elements)
{
    for (const T* e : elements)
        if (e)
            ids.insert(e->materialId);
}

} // namespace

void KaSortMaterialsByUse(KtList<KaMaterial*>& used, KtList<KaMaterial*>& unused, const KtList<KaMaterial*>& materials,
    const std::vector<KaPolygon*>& polygons, const std::vector<KaBone*>& bones,
    const std::vector<KaTexturedPolygon*>& texturedPolygons, const std::vector<KaFlexiblePolygon*>& flexiblePolygons,
    const std::vector<KaMuscle*>& muscles, const std::vector<KaTMesh*>& tmeshes,
    const std::vector<KaTexturedTMesh*>& texturedTMeshes)
{
    // All ids are pooled before any material is looked at, so one pass over the materials is
    // enough and both results keep the list's order.
    std::set<int> ids;
    insertMaterialIds(ids, polygons);
    insertMaterialIds(ids, bones);
    insertMaterialIds(ids, texturedPolygons);
    insertMaterialIds(ids, flexiblePolygons);
    insertMaterialIds(ids, muscles);
    insertMaterialIds(ids, tmeshes);
    insertMaterialIds(ids, texturedTMeshes);
    // The output lists receive the same pointers, not copies, and are not emptied first.
    for (KaMaterial* m : KtListRange<KaMaterial*>(materials))
        if (m)
            (ids.count(m->id) ? used : unused).append(m);
}

void KaModel::sortMaterialsByUse(KtList<KaMaterial*>& used, KtList<KaMaterial*>& unused) const
{
    KaSortMaterialsByUse(used, unused, materials, polygons, bones, texturedPolygons, flexiblePolygons, muscles, tmeshes,
        texturedTMeshes);
}
