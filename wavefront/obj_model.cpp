/*
 * Stores, copies, merges and compares the contents of OBJ models. Records refer to their groups by
 * pointer, and each model owns its groups, so copying a record between models also means
 * exchanging those pointers. Both copyGeometry and append therefore set up the target's groups
 * first, enter them in a GroupMap and then let copyRecords copy each list and remap it. A failed
 * allocation is pushed as an error and ends the operation early, with what was copied so far left
 * in the model.
 */
#include "wavefront/obj_model.h"

#include "toolkit/message_list.h"

#include <map>
#include <new>
#include <set>

// The array grows by one entry per call, and count is raised last because it is also the position
// of the new entry.
void KaWFElement::addVertexIndex(int index)
{
    vertexIndices.reallocate((long long)count + 1);
    vertexIndices[count] = index;
    ++count;
}

// Call it after addVertexIndex for the same vertex. The list is first brought to the length of the
// vertex list, so that positions match: if only the third vertex gives texture 7, the 7 lands in
// the third place. Without vertices nothing is set.
void KaWFElement::setTextureIndex(int index)
{
    textureIndices.setSize(vertexIndices.count());
    if (count > 0)
        textureIndices[count - 1] = index;
}

void KaWFElement::setNormalIndex(int index)
{
    normalIndices.setSize(vertexIndices.count());
    if (count > 0)
        normalIndices[count - 1] = index;
}

bool KaWFCheckAlloc(const void* record)
{
    if (record)
        return true;
    KtPushError("Memory allocation error.");
    return false;
}

KaWFModel::KaWFModel(const KaWFModel& other)
    : materialLibrary(other.materialLibrary)
{
    copyGeometry(other);
}

KaWFModel& KaWFModel::operator=(const KaWFModel& other)
{
    if (this != &other) {
        copyGeometry(other);
        materialLibrary = other.materialLibrary;
    }
    return *this;
}

KaWFModel::~KaWFModel()
{
    materialLibrary.clear();
    clearGeometry();
    tag = 0;
}

namespace {

// Group pointers of another model turned into the groups of the same
// position, or of the same name, in this one. Records that shared a list
// share the mapped one.
class GroupMap {
public:
    void add(const KaWFGroup* from, KaWFGroup* to) { mMap[from] = to; }
    // Many records can share one list, so each source list is mapped once and found again by its
    // identity. This saves repeated lookups and keeps the copies sharing storage as the originals
    // did.
    void remap(KaWFGroupList& groups)
    {
        if (groups.empty())
            return;
        auto done = mLists.find(groups.identity());
        if (done != mLists.end()) {
            groups = done->second;
            return;
        }
        KaWFGroupList mapped;
        for (KaWFGroup* g : groups) {
            auto it = mMap.find(g);
            // A group that was not entered becomes null, so that no pointer into the other model
            // remains; the list keeps its length.
            mapped.push_back(it == mMap.end() ? nullptr : it->second);
        }
        // The source list stays alive in the record being copied from.
        mLists.emplace(groups.identity(), mapped);
        groups = mapped;
    }

private:
    std::map<const KaWFGroup*, KaWFGroup*> mMap;
    std::map<const void*, KaWFGroupList> mLists;
};

// Copies of every record, their groups remapped; false after an allocation
// failure (reported).
template <class T, class GroupsOf>
bool copyRecords(const KaWFRecords<T>& from, KaWFRecords<T>& to, GroupMap& groups, GroupsOf groupsOf)
{
    for (const T* r : from) {
        T* copy = to.add(*r);
        if (!KaWFCheckAlloc(copy))
            return false;
        // Until this call the copy still points at the groups of the source model.
        groups.remap(groupsOf(*copy));
    }
    return true;
}

// These tell copyRecords where a record keeps its groups: vertices and elements hold them
// directly, free-form records in the element with their control points.
const auto ownGroups = [](auto& record) -> KaWFGroupList& { return record.groups; };
const auto surfaceGroups = [](KaWFBSplineSurface& s) -> KaWFGroupList& { return s.surface.groups; };
const auto curveGroups = [](KaWFBezierCurve& c) -> KaWFGroupList& { return c.curve.groups; };

void shift(KaWFIndexArray& indices, int by)
{
    if (by != 0)
        for (int& i : indices)
            i += by;
}

} // namespace

void KaWFModel::clearGeometry()
{
    mtllibName.release();
    materialNames.clear();
    vertices.clear();
    textureVertices.clear();
    normals.clear();
    paramVertices.clear();
    elements.clear();
    bsplineSurfaces.clear();
    bezierCurves.clear();
    // The list holds plain pointers, so clearing it alone would leak the groups. The records that
    // point at them are gone by now.
    for (KaWFGroup* g : groups)
        delete g;
    groups.clear();
}

void KaWFModel::copyGeometry(const KaWFModel& other)
{
    // Without this test, clearGeometry would destroy the source before it is copied.
    if (this == &other)
        return;
    clearGeometry();
    mtllibName = other.mtllibName;
    materialNames = other.materialNames;
    GroupMap map;
    // Groups are copied one for one in their order, without a search by name, so two groups of the
    // same name stay separate.
    for (const KaWFGroup* g : other.groups) {
        KaWFGroup* copy = new (std::nothrow) KaWFGroup(g->name);
        if (!KaWFCheckAlloc(copy))
            return;
        groups.push_back(copy);
        map.add(g, copy);
    }
    // The chain stops at the first list that fails; its result is not needed, because the failure
    // has already been pushed.
    copyRecords(other.vertices, vertices, map, ownGroups)
        && copyRecords(other.textureVertices, textureVertices, map, ownGroups)
        && copyRecords(other.normals, normals, map, ownGroups)
        && copyRecords(other.paramVertices, paramVertices, map, ownGroups)
        && copyRecords(other.elements, elements, map, ownGroups)
        && copyRecords(other.bsplineSurfaces, bsplineSurfaces, map, surfaceGroups)
        && copyRecords(other.bezierCurves, bezierCurves, map, curveGroups);
}

bool KaWFModel::isEmpty() const
{
    if (!vertices.empty() || !textureVertices.empty() || !normals.empty() || !paramVertices.empty() || !elements.empty()
        || !bsplineSurfaces.empty() || !bezierCurves.empty())
        return false;
    // A lone "[ungrouped]" group does not count as content. Material names and the material
    // library are not looked at.
    return groups.empty() || (groups.size() == 1 && groups[0]->name == "[ungrouped]");
}

KaWFGroup* KaWFModel::findGroup(const KtStr& name) const
{
    for (KaWFGroup* g : groups)
        if (g->name == name)
            return g;
    return nullptr;
}

// Does not look for an existing group of the name, so callers that want unique names use findGroup
// first, as append does. Returns null when the allocation failed.
KaWFGroup* KaWFModel::addGroup(const KtStr& name)
{
    KaWFGroup* g = new (std::nothrow) KaWFGroup(name);
    if (KaWFCheckAlloc(g))
        groups.push_back(g);
    return g;
}

namespace {

// The copy keeps the group pointers of the record passed in; unlike copyRecords, nothing is
// remapped.
template <class T> void addCopy(KaWFRecords<T>& list, const T& record) { KaWFCheckAlloc(list.add(record)); }

} // namespace

void KaWFModel::addVertex(const KaWFVertex& vertex) { addCopy(vertices, vertex); }

void KaWFModel::addTextureVertex(const KaWFVertex& vertex) { addCopy(textureVertices, vertex); }

void KaWFModel::addNormal(const KaWFVertex& vertex) { addCopy(normals, vertex); }

void KaWFModel::addElement(const KaWFElement& element) { addCopy(elements, element); }

void KaWFModel::addMaterialName(const KtStr& name) { materialNames.append(name); }

void KaWFModel::append(const KaWFModel& other)
{
    // Copying from a list while adding to it would disturb the iteration, so a model appended to
    // itself is copied first.
    if (this == &other) {
        KaWFModel copy(other);
        append(copy);
        return;
    }
    GroupMap map;
    for (const KaWFGroup* g : other.groups) {
        KaWFGroup* mine = findGroup(g->name);
        if (!mine && !(mine = addGroup(g->name)))
            return;
        map.add(g, mine);
    }
    for (const KtStr& name : other.materialNames) {
        bool known = false;
        for (const KtStr& n : materialNames)
            known = known || n == name;
        if (!known)
            materialNames.append(name);
    }
    // Counted before the copying below makes the lists longer. With 8 vertices here, a face 1 2 3
    // of the other model becomes 9 10 11.
    const int nV = int(vertices.size()), nT = int(textureVertices.size()), nN = int(normals.size());
    if (!copyRecords(other.vertices, vertices, map, ownGroups)
        || !copyRecords(other.textureVertices, textureVertices, map, ownGroups)
        || !copyRecords(other.normals, normals, map, ownGroups))
        return;
    // Marks where the appended elements start, so that the indices of this model's own elements
    // are not shifted.
    const size_t firstElement = elements.size();
    if (!copyRecords(other.elements, elements, map, ownGroups))
        return;
    for (size_t i = firstElement; i < elements.size(); ++i) {
        shift(elements[i]->vertexIndices, nV);
        shift(elements[i]->textureIndices, nT);
        shift(elements[i]->normalIndices, nN);
    }
    copyRecords(other.bsplineSurfaces, bsplineSurfaces, map, surfaceGroups)
        && copyRecords(other.bezierCurves, bezierCurves, map, curveGroups);
}

bool KaWFSameGroups(const KaWFGroupList& a, const KaWFGroupList& b)
{
    if (a.size() != b.size())
        return false;
    // Two lists with the same storage have the same groups, which spares the comparison by name.
    if (a.sharesWith(b))
        return true;
    // Long lists by a set of names, so that a "g" line of thousands of names
    // is not compared name by name with every other.
    if (a.size() > 16) {
        std::set<KtStr> names;
        for (const KaWFGroup* g : b)
            if (g)
                names.insert(g->name);
        for (const KaWFGroup* g : a)
            if (!names.count(g->name))
                return false;
        return true;
    }
    for (const KaWFGroup* g : a)
        if (!KaWFGroupListHasName(b, g->name))
            return false;
    return true;
}

bool KaWFGroupListHasName(const KaWFGroupList& groups, const KtStr& name)
{
    // A null entry, as GroupMap leaves for a group it does not know, matches no name.
    for (const KaWFGroup* g : groups)
        if (g && g->name == name)
            return true;
    return false;
}
