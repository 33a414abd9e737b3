/*
 * Keeps the bodies of a model with their geometry, bones, materials, lights and slider groups.
 * Bodies sit in an array at the position of their id, with null for an id not in use. A geometry
 * element is owned by one of the model's arrays and also listed by its body, so adding and
 * removing must change both. The add methods store copies, and failures go to the message list.
 * Walks down the body tree follow the child lists, which addBody fills when the parent is already
 * there and linkBodies rebuilds from the parent ids.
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
#include <new>

namespace {

// For arrays that own their elements; anything else that lists them must drop them too.
template <class T> void deleteAll(std::vector<T*>& elements)
{
    for (T* e : elements)
        delete e;
    elements.clear();
}

// Deletes what the list's pointers point at, last first, and empties it.
template <class T> void deleteAllLastFirst(KtList<T*>& list)
{
    while (list.count() > 0) {
        // remove() hands over the heap cell that held the pointer, so two things are deleted: the
        // object and its cell.
        T** box = static_cast<T**>(list.remove(list.lastLive()));
        delete *box;
        delete box;
    }
    list.clear();
}

// Null comes back both for a null group and for a failed allocation, so a caller that accepts null
// entries has to look at g as well.
KaMDSliderGroup* copyGroup(const KaMDSliderGroup* g) { return g ? new (std::nothrow) KaMDSliderGroup(*g) : nullptr; }

// An id out of range and an empty slot both give null, so ids from files or parent links can be
// passed unchecked.
KaBody* presentBody(const KtDArray<KaBody*>& bodies, int id)
{
    return id >= 0 && id < bodies.count() ? bodies[id] : nullptr;
}

} // namespace

// Goes with new (std::nothrow), which returns null where plain new would throw.
bool KaCheckAllocation(const void* p)
{
    if (p)
        return true;
    KtPushError("Memory allocation error.");
    return false;
}

KaModel::KaModel()
    : lengthUnitName("INCHES")
    , angleUnitName("RADIANS")
{
}

KaModel::~KaModel()
{
    clear();
    lengthUnitName.release();
    angleUnitName.release();
    mTag = 0;
}

void KaModel::clear()
{
    for (KaBody* b : bodies)
        delete b;
    bodies.clear();
    // The bodies were deleted without going through addBody, which keeps the name index in step by
    // itself.
    bodiesChanged();
    deleteAll(bones);
    deleteAllLastFirst(lightingModels);
    deleteAllLastFirst(lights);
    deleteAllLastFirst(materials);
    deleteAll(tmeshes);
    deleteAll(texturedTMeshes);
    deleteAll(polygons);
    deleteAll(texturedPolygons);
    deleteAll(flexiblePolygons);
    deleteAll(muscles);
    deleteAllLastFirst(sliderGroups);
}

KaBody* KaModel::body(int id) const { return presentBody(bodies, id); }

// Stores a copy under its id and returns it, or null after pushing a message. A parent that is not
// there yet is no error: the link stays null until linkBodies is called, so bodies may come in any
// order.
KaBody* KaModel::addBody(const KaBody& b)
{
    int id = b.id();
    // The id becomes an array position, so the upper limit also bounds how far the array can grow.
    if (id < 0 || id > KaMaxBodyId) {
        KtPushError("Body id %d is out of range.", id);
        return nullptr;
    }
    if (body(id)) {
        KtPushError("Duplicate body id %d.", id);
        return nullptr;
    }
    KaBody* copy = new (std::nothrow) KaBody(b);
    if (!KaCheckAllocation(copy))
        return nullptr;
    // Body 0 is the root and gets no parent link.
    if (id != 0) {
        KaBody* parent = body(b.parentId());
        copy->setParent(parent);
        if (parent)
            parent->addChild(copy);
    }
    // Asked before the array changes, because the answer concerns the array as it is now. Only an
    // index that matched can be carried on by adding one name.
    const bool indexed = mBodyNames.upToDate(bodies);
    // Grows only when needed: with 3 slots, id 5 makes it 6, while id 1 fills a slot that is
    // already there.
    if (id >= bodies.count())
        bodies.setSize(id + 1);
    bodies[id] = copy;
    if (indexed)
        mBodyNames.add(bodies, id);
    return copy;
}

KaBody* KaModel::addBody(int id, int parentId, const char* name, const KtCoordSystem& transform)
{
    KaBody b;
    b.setId(id);
    b.setParentId(parentId);
    b.setName(name);
    b.setTransform(transform);
    return addBody(b);
}

// Parent id -1 matches no slot, so body() finds no parent for it.
KaBody* KaModel::addReferenceBody() { return addBody(0, -1, "ReferenceSystemZero", KtCoordSystem()); }

KaBody* KaModel::findBody(const char* name) const { return mBodyNames.find(bodies, name); }

// Starts at 1 to leave out the reference body. With slots 0, 1 and 3 filled the result is 2.
int KaModel::countBodies() const
{
    int n = 0;
    for (int i = 1; i < bodies.count(); ++i)
        n += bodies[i] != nullptr;
    return n;
}

// Collects names below body 0 without its own. Bodies that cannot be reached from it are missed,
// so the child lists must be linked first.
void KaModel::collectBodyNames(std::set<KtStr>& names) const
{
    if (KaBody* root = body(0))
        for (int i = 0; i < root->numChildren(); ++i)
            collectBodyNames(names, root->child(i));
}

void KaModel::collectBodyNames(std::set<KtStr>& names, const KaBody* b) const
{
    names.insert(*b->name());
    for (int i = 0; i < b->numChildren(); ++i)
        collectBodyNames(names, b->child(i));
}

// A body without children is its own leaf, so a model with just the reference body yields that
// body.
static void collectLeaves(KaBody* b, KtList<KaBody*>& leaves)
{
    if (b->numChildren() == 0) {
        leaves.append(b);
        return;
    }
    for (int i = 0; i < b->numChildren(); ++i)
        collectLeaves(b->child(i), leaves);
}

void KaModel::collectLeafBodies(KtList<KaBody*>& leaves) const
{
    if (KaBody* root = body(0))
        collectLeaves(root, leaves);
}

// A parent id that names no body sets the link to null.
void KaModel::linkParents()
{
    for (int i = 1; i < bodies.count(); ++i)
        if (KaBody* b = bodies[i])
            b->setParent(body(b->parentId()));
}

// Adds to the child lists without looking for duplicates, so a second call alone would list
// children twice; linkBodies empties the lists first. It works from the parent ids, not from the
// links set by linkParents.
void KaModel::linkChildren()
{
    for (int i = 1; i < bodies.count(); ++i) {
        KaBody* b = bodies[i];
        // A body that names itself as parent is not its own child: that
        // would make every walk down from it endless.
        KaBody* parent = b ? body(b->parentId()) : nullptr;
        if (parent && parent != b)
            parent->addChild(b);
    }
}

void KaModel::linkBodies()
{
    // Children are listed anew, so that linking twice lists each once.
    for (KaBody* b : bodies)
        if (b)
            b->clearChildren();
    linkParents();
    linkChildren();
    // Comes last, when the child lists have their final content.
    for (KaBody* b : bodies)
        if (b)
            b->compact();
}

// Always false, so that callers can push the message and fail in one expression.
static bool noBody(int id)
{
    KtPushError("There is no body with id %d.", id);
    return false;
}

// A copy of the element, kept in the model's array and given to the body.
template <class E>
static E* addCopy(KaModel& model, int bodyId, const E& element, std::vector<E*>& array, void (KaBody::*give)(E*))
{
    KaBody* b = model.body(bodyId);
    // noBody returns false, so this leaves for every missing body and pushes the message on the
    // way.
    if (!b && !noBody(bodyId))
        return nullptr;
    E* copy = new (std::nothrow) E(element);
    if (!KaCheckAllocation(copy))
        return nullptr;
    // The array owns the copy and the body only lists it; removeElement depends on finding it in
    // both.
    array.push_back(copy);
    (b->*give)(copy);
    b->compact();
    return copy;
}

KaPolygon* KaModel::addPolygon(int bodyId, const KaPolygon& polygon)
{
    return addCopy(*this, bodyId, polygon, polygons, &KaBody::addPolygon);
}

KaTexturedPolygon* KaModel::addTexturedPolygonCopy(int bodyId, const KaTexturedPolygon& polygon)
{
    return addCopy(*this, bodyId, polygon, texturedPolygons, &KaBody::addTexturedPolygon);
}

KaTMesh* KaModel::addTMeshCopy(int bodyId, const KaTMesh& mesh)
{
    return addCopy(*this, bodyId, mesh, tmeshes, &KaBody::addTMesh);
}

KaTexturedTMesh* KaModel::addTexturedTMesh(int bodyId, const KaTexturedTMesh& mesh)
{
    return addCopy(*this, bodyId, mesh, texturedTMeshes, &KaBody::addTexturedTMesh);
}

bool KaModel::addBone(const KaBone& bone)
{
    KaBody* b = body(bone.bodyId);
    if (!b)
        return noBody(bone.bodyId);
    KaBone* copy = new (std::nothrow) KaBone(bone);
    if (!KaCheckAllocation(copy))
        return false;
    bones.push_back(copy);
    b->addBone(copy);
    return true;
}

// The index counts in the body's own list, not in the model's array. The array's order is not
// kept: the last element fills the gap, so the cost does not grow with the elements behind it.
template <class T>
bool KaModel::removeElement(std::vector<T*>& array, int bodyId, int index, KaElementIndexer<T>& indexer)
{
    KaBody* b = body(bodyId);
    if (!b)
        return noBody(bodyId);
    const auto& list = KaBodyListOf<T>::get(*b);
    if (index < 0 || index >= list.count()) {
        KtPushError("Body %d has no element %d.", bodyId, index);
        return false;
    }
    T* p = list[index];
    // The indexer's answer is trusted only when it points at the element:
    // the element is deleted only once it is out of the array.
    int n = int(array.size());
    // Asked before anything changes, so a failure below leaves model, body and indexer as they
    // were.
    int i = indexer.indexOf(p);
    if (i < 0 || i >= n || array[i] != p) {
        // The indexer had no usable answer, so the array is searched from the start.
        auto it = std::find(array.begin(), array.end(), p);
        if (it == array.end()) {
            KtPushError("Element %d of body %d is not held by the model.", index, bodyId);
            return false;
        }
        i = int(it - array.begin());
    }
    KaBodyListOf<T>::removeAt(*b, index);
    // The indexer must let go of p before the slot gets a new owner and p is deleted.
    indexer.forget(p);
    // With 5 elements and i = 1, element 4 moves to slot 1, the indexer learns its new place and
    // pop_back leaves 4. When p is the last element there is nothing to move.
    if (i < n - 1) {
        array[i] = array[n - 1];
        indexer.setIndex(array[i], i);
    }
    array.pop_back();
    delete p;
    return true;
}

bool KaModel::removePolygon(int bodyId, int index, KaElementIndexer<KaPolygon>& indexer)
{
    return removeElement(polygons, bodyId, index, indexer);
}

// Searches the array for the element; for many removals, pass an indexer that is kept between
// calls.
bool KaModel::removePolygon(int bodyId, int index)
{
    KaElementSearchIndexer<KaPolygon> indexer(polygons);
    return removeElement(polygons, bodyId, index, indexer);
}

bool KaModel::removeTexturedPolygon(int bodyId, int index, KaElementIndexer<KaTexturedPolygon>& indexer)
{
    return removeElement(texturedPolygons, bodyId, index, indexer);
}

bool KaModel::removeTexturedPolygon(int bodyId, int index)
{
    KaElementSearchIndexer<KaTexturedPolygon> indexer(texturedPolygons);
    return removeElement(texturedPolygons, bodyId, index, indexer);
}

// The bodies empty their lists first, so none is left listing a deleted element. Bones and muscles
// stay.
void KaModel::removeAllGeometry()
{
    for (KaBody* b : bodies) {
        if (!b)
            continue;
        b->clearPolygons();
        b->clearTexturedPolygons();
        b->clearFlexiblePolygons();
        b->clearTMeshes();
        b->clearTexturedTMeshes();
    }
    deleteAll(polygons);
    deleteAll(texturedPolygons);
    deleteAll(flexiblePolygons);
    deleteAll(tmeshes);
    deleteAll(texturedTMeshes);
}

void KaModel::removeAllBones()
{
    for (KaBody* b : bodies)
        if (b)
            b->clearBones();
    deleteAll(bones);
}

// Counts the same four arrays that collectVertices walks. The two must change together, since this
// number is the size of its output.
int KaModel::numVertices() const
{
    long long n = 0;
    for (const KaPolygon* e : polygons)
        n += e->vertexCount();
    for (const KaTexturedPolygon* e : texturedPolygons)
        n += e->vertexCount();
    for (const KaTMesh* e : tmeshes)
        n += e->vertices.count();
    for (const KaTexturedTMesh* e : texturedTMeshes)
        n += e->vertices.count();
    return int(n);
}

// The pointers lead into the elements' own vertices, so they last only as long as those elements
// and their vertex arrays do. The order is polygons, textured polygons, meshes, textured meshes.
void KaModel::collectVertices(KtArray<KaVertex*>& out) const
{
    out.setSize(numVertices());
    int k = 0;
    for (KaPolygon* e : polygons)
        for (KaVertex& v : e->vertices)
            out[k++] = &v;
    for (KaTexturedPolygon* e : texturedPolygons)
        for (KaVertex& v : e->vertices)
            out[k++] = &v;
    for (KaTMesh* e : tmeshes)
        for (KaVertex& v : e->vertices)
            out[k++] = &v;
    for (KaTexturedTMesh* e : texturedTMeshes)
        for (KaVertex& v : e->vertices)
            out[k++] = &v;
}

void KaModel::addLightingModel(const KaLightingModel& model)
{
    KaLightingModel* copy = new (std::nothrow) KaLightingModel(model);
    if (KaCheckAllocation(copy))
        lightingModels.append(copy);
}

void KaModel::addLight(const KaLight& light)
{
    KaLight* copy = new (std::nothrow) KaLight(light);
    if (KaCheckAllocation(copy))
        lights.append(copy);
}

void KaModel::removeAllLights() { deleteAllLastFirst(lights); }

KaMaterial* KaModel::addMaterial(const KaMaterial& material)
{
    KaMaterial* copy = new (std::nothrow) KaMaterial(material);
    if (!KaCheckAllocation(copy))
        return nullptr;
    materials.append(copy);
    return copy;
}

// With duplicate ids the first in list order wins.
KaMaterial* KaModel::findMaterial(int id) const
{
    for (KaMaterial* m : KtListRange<KaMaterial*>(materials))
        if (m->id == id)
            return m;
    return nullptr;
}

KaMaterial* KaModel::findMaterial(const char* name) const
{
    for (KaMaterial* m : KtListRange<KaMaterial*>(materials))
        if (m->name == name)
            return m;
    return nullptr;
}

// Starts from 0, so an empty list and one with only negative ids both give 0.
int KaModel::maxMaterialId() const
{
    int highest = 0;
    for (KaMaterial* m : KtListRange<KaMaterial*>(materials))
        highest = std::max(highest, m->id);
    return highest;
}

// Finds the lowest unused id from 1 up: 1, 2, 4 gives 3; 1, 2, 3 gives 4; no materials gives 1.
int KaModel::firstFreeMaterialId() const
{
    // Ids come from files, so they are looked up, never used as sizes.
    std::set<int> taken;
    for (KaMaterial* m : KtListRange<KaMaterial*>(materials))
        taken.insert(m->id);
    int highest = maxMaterialId();
    for (int i = 1; i <= highest; ++i)
        if (!taken.count(i))
            return i;
    return highest + 1;
}

// Returns 0 when no material matches.
int KaModel::findEqualMaterialId(const KaMaterial& material, bool compareTextures) const
{
    const KaMaterial* m = KaFindEqualMaterial(materials, material, compareTextures);
    return m ? m->id : 0;
}

// The sorting always fills both lists, and the half not asked for is dropped. The lists hold
// pointers only, so the materials themselves stay with the model.
void KaModel::collectUsedMaterials(KtList<KaMaterial*>& out) const
{
    KtList<KaMaterial*> unused;
    sortMaterialsByUse(out, unused);
}

void KaModel::collectUnusedMaterials(KtList<KaMaterial*>& out) const
{
    KtList<KaMaterial*> used;
    sortMaterialsByUse(used, out);
}

// Appends to the list without emptying it. Ids are gathered in a set first, so a material used by
// many elements appears once, in the order of the model's list. An id that no material has is
// passed over.
void KaModel::collectBodyMaterials(KtList<KaMaterial*>& out, int bodyId) const
{
    const KaBody* b = body(bodyId);
    if (!b)
        return;
    std::set<int> ids;
    for (const KaPolygon* e : b->polygons())
        ids.insert(e->materialId);
    for (const KaBone* e : b->bones())
        ids.insert(e->materialId);
    for (const KaTexturedPolygon* e : b->texturedPolygons())
        ids.insert(e->materialId);
    for (const KaFlexiblePolygon* e : b->flexiblePolygons())
        ids.insert(e->materialId);
    for (const KaTMesh* e : b->tmeshes())
        ids.insert(e->materialId);
    for (const KaTexturedTMesh* e : b->texturedTMeshes())
        ids.insert(e->materialId);
    for (KaMaterial* m : KtListRange<KaMaterial*>(materials))
        if (ids.count(m->id))
            out.append(m);
}

// The model's groups are deleted before the copying starts, so the groups passed in must not be
// its own.
void KaModel::setSliderGroups(const KtArray<KaMDSliderGroup*>& groups)
{
    deleteAllLastFirst(sliderGroups);
    for (const KaMDSliderGroup* g : groups)
        if (KaMDSliderGroup* copy = copyGroup(g); KaCheckAllocation(copy))
            sliderGroups.append(copy);
}

void KaModel::setSliderGroups(const KtList<KaMDSliderGroup*>& groups)
{
    deleteAllLastFirst(sliderGroups);
    for (KaMDSliderGroup* g : KtListRange<KaMDSliderGroup*>(groups)) {
        KaMDSliderGroup* copy = copyGroup(g);
        // A null entry is carried over as null, so later groups keep their position; only a real
        // group whose copy failed is left out.
        if (!g || KaCheckAllocation(copy))
            sliderGroups.append(copy);
    }
}

void KaModel::addSliderGroups(const KtList<KaMDSliderGroup*>& groups)
{
    for (KaMDSliderGroup* g : KtListRange<KaMDSliderGroup*>(groups))
        if (KaMDSliderGroup* copy = copyGroup(g); KaCheckAllocation(copy))
            sliderGroups.append(copy);
}

KaMDSliderGroup* KaModel::findSliderGroup(const KtStr& name) const
{
    for (KaMDSliderGroup* g : KtListRange<KaMDSliderGroup*>(sliderGroups))
        if (g && g->name == name)
            return g;
    return nullptr;
}

// Removes the first group with the name and does nothing when there is none.
void KaModel::removeSliderGroup(const KtStr& name)
{
    for (KtDLListNode* n = sliderGroups.head(); n; n = n->next) {
        // Nodes marked as deleted can still be linked, and this walk goes over the raw nodes, so
        // it has to skip them itself.
        if (n->deleted)
            continue;
        KaMDSliderGroup* g = *static_cast<KaMDSliderGroup**>(n->data);
        if (g && g->name == name) {
            // Frees the cell that remove() returns; the group it pointed at was read into g before
            // and is deleted separately.
            delete static_cast<KaMDSliderGroup**>(sliderGroups.remove(n));
            delete g;
            // Leaves at once, since name may belong to the group just deleted and must not be
            // compared again.
            return;
        }
    }
}
