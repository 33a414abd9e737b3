/*
 * Copies a whole model, renumbers bodies and materials, and hands a body's subtree over to another
 * model. Elements and muscles name bodies and materials by id, while the body table, the model's
 * arrays and the bodies' own lists hold pointers, so an operation has to keep both views in step.
 * Copying fills the body table first, then links the tree, then copies the elements and lists them
 * with their bodies. The operations on body ids check their arguments before they change anything,
 * and a change of the body table is followed by bodiesChanged(), because findBody relies on an
 * index of names.
 */
#include "model/model.h"

#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/light.h"
#include "model/lighting_model.h"
#include "model/material.h"
#include "model/muscle.h"
#include "model/polygon.h"
#include "model/slider_group.h"
#include "model/tmesh.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <map>
#include <new>

namespace {

// Copies each element into the same position of to.
template <class T> void copyElements(std::vector<T*>& to, const std::vector<T*>& from)
{
    // The copies land at the source's positions because the target array is empty by then: the
    // assignment calls clear() first.
    to.reserve(from.size());
    for (const T* e : from)
        to.push_back(new T(*e));
}

// Lists each element with the body its id names; an id without a body
// leaves the element in the model only.
template <class T, class Add> void listWithBodies(const KaModel& model, const std::vector<T*>& elements, Add add)
{
    for (T* e : elements)
        if (KaBody* b = model.body(e->bodyId))
            add(*b, e);
}

// Handles one pair of ids per call, so a caller with several pairs must order them so that a new
// id is not an old id still to be replaced.
template <class T> void setMaterialIds(const std::vector<T*>& elements, int oldId, int newId)
{
    for (T* e : elements)
        if (e->materialId == oldId)
            e->materialId = newId;
}

// Both ends of the range are allowed. A refused id has already pushed its error, so the caller
// only has to return.
bool validId(int id)
{
    if (id >= 0 && id <= KaMaxBodyId)
        return true;
    KtPushError("Body id %d is out of range (0 to %d).", id, KaMaxBodyId);
    return false;
}

// Each element is looked up once, by the id it has now, so pairs cannot chain: with 1 to 2 and 2
// to 3 in the map, an element of material 1 ends at 2. An id without an entry stays as it is.
template <class List> void mapMaterials(const List& list, const std::map<int, int>& ids)
{
    for (auto* e : list) {
        auto it = ids.find(e->materialId);
        if (it != ids.end())
            e->materialId = it->second;
    }
}

} // namespace

// The unit names and scales are copied here because the assignment leaves them alone; the rest is
// left to the assignment, which can run clear() since the members are already constructed.
KaModel::KaModel(const KaModel& other)
    : combineVertexNormals(other.combineVertexNormals)
    , lengthUnitName(other.lengthUnitName)
    , lengthUnitScale(other.lengthUnitScale)
    , angleUnitName(other.angleUnitName)
    , angleUnitScale(other.angleUnitScale)
{
    *this = other;
}

KaModel& KaModel::operator=(const KaModel& other)
{
    // Without this test clear() would delete the very objects that are about to be copied.
    if (this == &other)
        return *this;
    clear();
    version = other.version;
    combineVertexNormals = other.combineVertexNormals;

    // The table gets the source's size, gaps included, so a body copied from slot i can go into
    // slot i.
    bodies.setSize(other.bodies.count());
    for (int i = 0; i < other.bodies.count(); ++i) {
        if (const KaBody* o = other.bodies[i]) {
            KaBody* b = new KaBody;
            b->setId(o->id());
            b->setName(*o->name());
            KtCoordSystem t;
            o->getTransform(t);
            b->setTransform(t);
            bodies[i] = b;
        }
    }
    bodiesChanged();
    // The copy takes the source's links, not new ones by parent id: a body
    // whose parent was added after it, or that names itself, is unlinked in
    // the source, and linking it in the copy could close a loop.
    for (int i = 1; i < other.bodies.count(); ++i) {
        // Linking needs a pass of its own because a parent may have a higher id than its child:
        // body 2 under body 5 can be linked only when both copies exist. The loop starts at 1, as
        // body 0 is the root.
        const KaBody* o = other.bodies[i];
        if (!o)
            continue;
        KaBody* b = bodies[i];
        b->setParentId(o->parentId());
        const KaBody* op = o->parent();
        // Translates the source's parent pointer into the copy's by way of the id. A body that is
        // its own parent, or a parent the source's table does not hold under its id, gives no
        // link; the parent id is copied all the same.
        KaBody* parent = op && op != o && other.body(op->id()) == op ? body(op->id()) : nullptr;
        b->setParent(parent);
        if (parent)
            parent->addChild(b);
    }

    for (KaLightingModel* m : KtListRange<KaLightingModel*>(other.lightingModels))
        lightingModels.append(new KaLightingModel(*m));
    for (KaLight* l : KtListRange<KaLight*>(other.lights))
        lights.append(new KaLight(*l));
    for (KaMaterial* m : KtListRange<KaMaterial*>(other.materials))
        materials.append(new KaMaterial(*m));
    // A null entry stays a null entry, so the groups keep their positions.
    for (KaMDSliderGroup* g : KtListRange<KaMDSliderGroup*>(other.sliderGroups))
        sliderGroups.append(g ? new KaMDSliderGroup(*g) : nullptr);

    // For each kind the model's array takes the new elements first, and the body lists then point
    // to those same copies.
    copyElements(polygons, other.polygons);
    listWithBodies(*this, polygons, [](KaBody& b, KaPolygon* e) { b.addPolygon(e); });
    copyElements(bones, other.bones);
    listWithBodies(*this, bones, [](KaBody& b, KaBone* e) { b.addBone(e); });
    copyElements(texturedPolygons, other.texturedPolygons);
    listWithBodies(*this, texturedPolygons, [](KaBody& b, KaTexturedPolygon* e) { b.addTexturedPolygon(e); });
    copyElements(flexiblePolygons, other.flexiblePolygons);
    listWithBodies(*this, flexiblePolygons, [](KaBody& b, KaFlexiblePolygon* e) { b.addFlexiblePolygon(e); });
    copyElements(tmeshes, other.tmeshes);
    listWithBodies(*this, tmeshes, [](KaBody& b, KaTMesh* e) { b.addTMesh(e); });
    copyElements(texturedTMeshes, other.texturedTMeshes);
    listWithBodies(*this, texturedTMeshes, [](KaBody& b, KaTexturedTMesh* e) { b.addTexturedTMesh(e); });
    // Muscles are in no body's list here; they name bodies by id, and the ids are the same in the
    // copy.
    copyElements(muscles, other.muscles);

    for (KaBody* b : bodies)
        if (b)
            b->compact();
    return *this;
}

void KaModel::changeBodyId(int oldId, int newId)
{
    KaBody* b = body(oldId);
    if (!b) {
        KtPushError("There is no body with id %d.", oldId);
        return;
    }
    changeBodyId(b, newId);
}

void KaModel::changeBodyId(KaBody* b, int newId)
{
    // Compares pointers and not just ids, so a body of another model is refused even when its id
    // is in use here.
    if (!b || body(b->id()) != b) {
        KtPushError("The body is not a body of this model.");
        return;
    }
    const int oldId = b->id();
    if (oldId == 0) {
        KtPushError("Body 0 is the root; its id cannot change.");
        return;
    }
    // Asking for the id the body already has does nothing and pushes no error.
    if (!validId(newId) || newId == oldId)
        return;
    if (body(newId)) {
        KtPushError("Body id %d is already taken.", newId);
        return;
    }
    b->setId(newId);
    for (KaPolygon* e : polygons)
        e->replaceBodyId(oldId, newId);
    for (KaTexturedPolygon* e : texturedPolygons)
        e->replaceBodyId(oldId, newId);
    for (KaBone* e : bones)
        if (e->bodyId == oldId)
            e->bodyId = newId;
    for (KaFlexiblePolygon* e : flexiblePolygons)
        if (e->bodyId == oldId)
            e->bodyId = newId;
    for (KaTMesh* e : tmeshes)
        e->replaceBodyId(oldId, newId);
    for (KaTexturedTMesh* e : texturedTMeshes)
        e->replaceBodyId(oldId, newId);
    for (KaMuscle* m : muscles)
        if (m->usesBody(oldId))
            m->replaceBodyId(oldId, newId);

    // Moves the pointer to its new slot, then trims the empty slots at the end. With bodies 0, 1
    // and 5, changing 5 to 2 empties slot 5 and fills slot 2; last falls from 5 to 2 and the table
    // shrinks to 3 slots. Slot 0 is kept in any case.
    bodies[oldId] = nullptr;
    if (newId >= bodies.count())
        bodies.setSize(newId + 1);
    bodies[newId] = b;
    int last = bodies.count() - 1;
    while (last > 0 && !bodies[last])
        --last;
    bodies.setSize(last + 1);
    bodiesChanged();
}

void KaModel::swapBodyIds(int a, int b)
{
    KaBody* A = body(a);
    KaBody* B = body(b);
    // When both bodies are absent the error names the first id.
    if (!A || !B) {
        KtPushError("There is no body with id %d.", A ? b : a);
        return;
    }
    if (a == 0 || b == 0) {
        KtPushError("Body 0 is the root; its id cannot change.");
        return;
    }
    A->setId(b);
    B->setId(a);
    // Both slots exist already, so the table needs neither growing nor trimming.
    bodies[b] = A;
    bodies[a] = B;
    bodiesChanged();
}

void KaModel::moveBodyTo(KaModel& target, int bodyId, bool keepPlacement)
{
    KaBody* b = body(bodyId);
    if (!b || bodyId == 0) {
        KtPushError(bodyId == 0 ? "Body %d is the root and cannot be moved." : "There is no body with id %d.", bodyId);
        return;
    }
    std::set<int> ids;
    std::set<int> materialIds;
    int highest = 0;
    b->collectSubtreeIds(ids, highest, materialIds);
    // The target keeps the bodies it has: a subtree that would land on one
    // is refused before anything changes.
    for (int id : ids)
        if (target.body(id)) {
            KtPushError("The target model already has a body with id %d.", id);
            return;
        }

    // Has to happen while the body still hangs under its old parent, since the placement is
    // accumulated along that chain.
    if (keepPlacement) {
        KtCoordSystem placement;
        KaAccumulateBodyTransform(placement, b);
        b->setTransform(placement);
    }
    if (!target.body(0))
        target.addReferenceBody();
    if (highest >= target.bodies.count())
        target.bodies.setSize(highest + 1);
    // Hands over the pointers themselves, so the target now owns the bodies and this model keeps
    // gaps at their ids.
    for (int id : ids) {
        target.bodies[id] = bodies[id];
        bodies[id] = nullptr;
    }
    bodiesChanged();
    target.bodiesChanged();
    // The old parent must be taken from the body before setParent overwrites it. Links inside the
    // subtree stay valid, because those bodies move together.
    if (KaBody* parent = b->parent())
        parent->removeChild(b);
    KaBody* zero = target.body(0);
    b->setParentId(0);
    b->setParent(zero);
    zero->addChild(b);

    moveElementsOfBodies(target, ids);

    std::map<int, int> newIds;
    for (int m : materialIds) {
        KaMaterial* M = findMaterial(m);
        if (!M)
            continue;
        // A target material of the same name is reused and nothing is copied, unless its id is 0.
        // In that case a copy is added under a free name: "skin" becomes "skin_2", or "skin_3" if
        // that is taken too.
        KaMaterial* T = target.findMaterial(M->name.c_str());
        if (T && T->id != 0) {
            newIds[m] = T->id;
            continue;
        }
        KaMaterial copy(*M);
        if (T) {
            for (int k = 2;; ++k) {
                KtStr name;
                name.format("%s_%d", M->name.c_str(), k);
                if (!target.findMaterial(name.c_str())) {
                    copy.name = name;
                    break;
                }
            }
        }
        // The copy's id must not name another material of the target.
        if (target.findMaterial(copy.id))
            copy.id = target.firstFreeMaterialId();
        // Only a material that was really added gets an entry; otherwise the elements keep their
        // old id.
        if (target.addMaterial(copy))
            newIds[m] = copy.id;
    }
    std::vector<KaBody*> subtree;
    for (int id : ids)
        subtree.push_back(target.bodies[id]);
    // Goes through the lists of the moved bodies, not the target's arrays, so the target's earlier
    // elements with the same material number are not touched.
    for (KaBody* s : subtree) {
        mapMaterials(s->polygons(), newIds);
        mapMaterials(s->bones(), newIds);
        mapMaterials(s->texturedPolygons(), newIds);
        mapMaterials(s->flexiblePolygons(), newIds);
        mapMaterials(s->tmeshes(), newIds);
        mapMaterials(s->texturedTMeshes(), newIds);
    }
    // Neither side may keep a flex2 effect toward a body it no longer has:
    // the model reader refuses such a polygon.
    bool removed = b->removeInvalidFlex2Effects(ids);
    KtArray<KaVertex*> vertices;
    collectVertices(vertices);
    // The call stands before "|| removed" on purpose: the other way round, the first removal would
    // short-circuit the rest and leave their effects in place.
    for (KaVertex* v : vertices)
        removed = v->removeFlex2EffectsIf([&](int id) { return ids.count(id) > 0; }) || removed;
    if (removed)
        KtPushWarning("Removed invalid vertex effects that were flexing to bodies that do not exist.");
    // Muscles stay here; they no longer name the bodies that went.
    for (KaMuscle* m : muscles)
        for (KtDLListNode* n = m->bodyIds.head(); n;) {
            // The next node is read before the removal, which takes n out of the list. remove()
            // gives back the stored int, which has to be deleted here.
            KtDLListNode* next = n->next;
            if (!n->deleted && ids.count(*static_cast<int*>(n->data)))
                delete static_cast<int*>(m->bodyIds.remove(n));
            n = next;
        }
}

void KaModel::removeUnusedMaterials(bool renumber)
{
    KtList<KaMaterial*> unused;
    collectUnusedMaterials(unused);
    if (unused.count() == 0)
        return;
    std::set<KaMaterial*> doomed;
    for (KaMaterial* m : KtListRange<KaMaterial*>(unused))
        doomed.insert(m);
    for (KtDLListNode* n = materials.head(); n;) {
        KtDLListNode* next = n->next;
        KaMaterial* m = n->deleted ? nullptr : *static_cast<KaMaterial**>(n->data);
        if (m && doomed.count(m)) {
            // A node's data is an allocated slot that holds the material pointer, so the slot and
            // the material are deleted separately.
            delete static_cast<KaMaterial**>(materials.remove(n));
            delete m;
        }
        n = next;
    }
    if (!renumber)
        return;
    // In increasing id order, so that no material takes an id that one
    // still to come holds, also when the list is not sorted.
    std::vector<KaMaterial*> byId;
    for (KaMaterial* m : KtListRange<KaMaterial*>(materials))
        byId.push_back(m);
    std::stable_sort(byId.begin(), byId.end(), [](const KaMaterial* a, const KaMaterial* b) { return a->id < b->id; });
    int n = 0;
    // Ids 2, 5 and 9 become 1, 2 and 3: material 2 and its elements have moved to 1 before 5
    // becomes 2, so the two groups never mix. An id not above its position is kept.
    for (KaMaterial* m : byId) {
        ++n;
        if (m->id <= n)
            continue;
        int old = m->id;
        m->id = n;
        setMaterialIds(polygons, old, n);
        setMaterialIds(bones, old, n);
        setMaterialIds(texturedPolygons, old, n);
        setMaterialIds(flexiblePolygons, old, n);
        setMaterialIds(muscles, old, n);
        setMaterialIds(tmeshes, old, n);
        setMaterialIds(texturedTMeshes, old, n);
    }
}
