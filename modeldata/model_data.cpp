#include "modeldata/model_data.h"

#include "toolkit/message_list.h"
#include "toolkit/string_sort.h"

#include <cstring>

namespace {

constexpr int kVerticesSuffixLength = 9; // "_vertices"

template <class T> void deletePointees(KtList<T*>& list)
{
    for (T* p : KtListRange<T*>(list))
        delete p;
    list.clear();
}

template <class T> void copyList(KtList<T*>& to, const KtList<T*>& from)
{
    for (T* p : KtListRange<T*>(from))
        to.append(p ? new T(*p) : nullptr);
}

template <class T> void deletePointees(KtDArray<T*>& array)
{
    for (T* p : array)
        delete p;
    array.clear();
}

template <class T> void copyArray(KtDArray<T*>& to, const KtDArray<T*>& from)
{
    deletePointees(to);
    to.setSize(from.count());
    for (int i = 0; i < from.count(); ++i)
        to[i] = from[i] ? new T(*from[i]) : nullptr;
}

template <class T> void appendCopy(KtDArray<T*>& to, const T& record) { to.append(new T(record)); }

// Deletes the records that match and closes every gap, null slots included.
template <class T, class Match> void removeAndCompact(KtDArray<T*>& array, Match match)
{
    int kept = 0;
    for (int i = 0; i < array.count(); ++i) {
        T* p = array[i];
        if (p && match(*p)) {
            delete p;
            p = nullptr;
        }
        if (p)
            array[kept++] = p;
    }
    array.setSize(kept);
}

} // namespace

// Coordinate systems and bodies.

KtArray<int> KaMDDefaultRotationOrder()
{
    KtArray<int> order(3);
    for (int i = 0; i < 3; ++i)
        order[i] = 3 - i;
    return order;
}

KaMDCoordinateSystem::KaMDCoordinateSystem()
    : rotationOrder(KaMDDefaultRotationOrder())
{
}

void KaMDCoordinateSystem::setRotation(const KtFloatArray& angles)
{
    rotation = KtPoint(angles[0], angles[1], angles[2]);
}

void KaMDBody::pushError(const char* text) const
{
    KtStr message(text);
    if (!name.isNull()) {
        message.append(" for body \"");
        message.append(name.c_str());
        message.append("\"");
    }
    message.append(".");
    KtPushError(message);
}

// Slider groups.

void KaSetSliderNames(KaMDSliderGroup& group, const KtDArray<KtStr>& names)
{
    KtArray<KtStr> sorted(names);
    KtArray<int> index(names.count());
    for (int i = 0; i < index.count(); ++i)
        index[i] = i;
    KtQuickSortStrings(sorted, index, 0, 0, sorted.count() - 1);
    group.sliderNames = names;
    group.sortedIndex.setSize(index.count());
    for (int i = 0; i < index.count(); ++i)
        group.sortedIndex[i] = index[i];
}

int KaFindSlider(const KaMDSliderGroup& group, const KtStr& name)
{
    int low = 0, high = group.sortedIndex.count() - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int p = group.sortedIndex[middle];
        if (p < 0 || p >= group.sliderNames.count())
            return -1;
        const KtStr& at = group.sliderNames[p];
        if (at == name)
            return p;
        if (name < at)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

// Effects and vertex sets.

bool KaMDFlexVEffects::hasUniqueVertices() const
{
    for (int i = 0; i < weights.count(); ++i)
        for (int j = i + 1; j < weights.count(); ++j)
            if (weights[i].vertexIndex == weights[j].vertexIndex)
                return false;
    return true;
}

KaMDVEffects::KaMDVEffects(const KaMDVEffects& other) { *this = other; }

KaMDVEffects& KaMDVEffects::operator=(const KaMDVEffects& other)
{
    if (this != &other) {
        clear();
        copyList(flexEffects, other.flexEffects);
        copyList(blendEffects, other.blendEffects);
    }
    return *this;
}

KaMDVEffects::~KaMDVEffects() { clear(); }

void KaMDVEffects::clear()
{
    deletePointees(flexEffects);
    deletePointees(blendEffects);
}

void KaMDVEffects::addFlexVEffects(const KaMDFlexVEffects& e) { flexEffects.append(new KaMDFlexVEffects(e)); }

void KaMDVEffects::addBlendVEffects(const KaMDBlendVEffects& e) { blendEffects.append(new KaMDBlendVEffects(e)); }

void KaMDVEffects::renameBodies(const std::map<KtStr, KtStr>& names)
{
    for (KaMDFlexVEffects* e : KtListRange<KaMDFlexVEffects*>(flexEffects))
        if (e)
            e->bodyName = KaMapName(names, e->bodyName);
}

KaMDVertices::KaMDVertices(const KaMDVertices& other) { *this = other; }

KaMDVertices& KaMDVertices::operator=(const KaMDVertices& other)
{
    if (this != &other) {
        clear();
        name = other.name;
        coordinates = other.coordinates;
        copyList(effects, other.effects);
    }
    return *this;
}

KaMDVertices::~KaMDVertices() { clearEffects(); }

void KaMDVertices::clear()
{
    name.release();
    coordinates.clear();
    clearEffects();
}

void KaMDVertices::clearEffects() { deletePointees(effects); }

void KaMDVertices::addEffects(const KaMDVEffects& e) { effects.append(new KaMDVEffects(e)); }

namespace {

bool endsWithVerticesSuffix(const KtStr& name)
{
    static const KtStr suffix("_vertices");
    return !name.isNull() && name.length() > kVerticesSuffixLength && name.endsWith(suffix);
}

// A set name derived from a body name follows the body's new name; any other
// name stays.
KtStr renamedVerticesName(const std::map<KtStr, KtStr>& names, const KtStr& setName)
{
    if (!endsWithVerticesSuffix(setName))
        return setName;
    return KaMakeVerticesName(KaMapName(names, setName.left(setName.length() - kVerticesSuffixLength)));
}

} // namespace

void KaMDVertices::renameBodies(const std::map<KtStr, KtStr>& names)
{
    name = renamedVerticesName(names, name);
    for (KaMDVEffects* e : KtListRange<KaMDVEffects*>(effects))
        if (e)
            e->renameBodies(names);
}

// Geometry.

void KaMDIndexList::clear()
{
    indices.clear();
    offsets.setSize(1);
    offsets[0] = 0;
}

void KaMDTIndexList::clear()
{
    indices.clear();
    offsets.setSize(1);
    offsets[0] = 0;
}

void KaMDMaterialGroup::clear()
{
    materialName.release();
    bones.clear();
    polygons.clear();
    triangleStrips.clear();
    texturedPolygons.clear();
    texturedTriangleStrips.clear();
}

int KaMDMaterialGroup::countElements() const
{
    return bones.count() + polygons.elementCount() + triangleStrips.elementCount() + texturedPolygons.elementCount()
        + texturedTriangleStrips.elementCount();
}

bool KaMDMaterialGroup::hasFaces() const
{
    return polygons.offsets.count() + triangleStrips.offsets.count() + texturedPolygons.offsets.count()
        + texturedTriangleStrips.offsets.count()
        > 4;
}

KaMDGeometry::KaMDGeometry(const KaMDGeometry& other) { *this = other; }

KaMDGeometry& KaMDGeometry::operator=(const KaMDGeometry& other)
{
    if (this != &other) {
        clear();
        bodyName = other.bodyName;
        verticesName = other.verticesName;
        textureCoordinates = other.textureCoordinates;
        copyList(materialGroups, other.materialGroups);
    }
    return *this;
}

KaMDGeometry::~KaMDGeometry() { clear(); }

void KaMDGeometry::clear()
{
    deletePointees(materialGroups);
    bodyName.release();
    verticesName.release();
    textureCoordinates.clear();
}

void KaMDGeometry::addMaterialGroup(const KaMDMaterialGroup& group)
{
    materialGroups.append(new KaMDMaterialGroup(group));
}

bool KaMDGeometry::hasFaces() const
{
    for (KaMDMaterialGroup* g : KtListRange<KaMDMaterialGroup*>(materialGroups))
        if (g && g->hasFaces())
            return true;
    return false;
}

// Model data.

KaModelData::KaModelData() = default;

KaModelData::KaModelData(const KaModelData& other)
    : lengthUnits(other.lengthUnits)
    , lengthScale(other.lengthScale)
    , angleUnits(other.angleUnits)
    , angleScale(other.angleScale)
{
    *this = other;
}

KaModelData& KaModelData::operator=(const KaModelData& other)
{
    if (this == &other)
        return *this;
    clear();
    bodiesExternal = other.bodiesExternal;
    materialsExternal = other.materialsExternal;
    combineVertexNormals = other.combineVertexNormals;
    lengthUnits = other.lengthUnits;
    angleUnits = other.angleUnits;
    lengthScale = other.lengthScale;
    angleScale = other.angleScale;
    copyArray(bodies, other.bodies);
    copyArray(materials, other.materials);
    copyArray(vertices, other.vertices);
    copyArray(geometries, other.geometries);
    copyArray(includes, other.includes);
    copyArray(sliderGroups, other.sliderGroups);
    return *this;
}

KaModelData::~KaModelData() { clear(); }

void KaModelData::clear()
{
    deletePointees(bodies);
    deletePointees(sliderGroups);
    deletePointees(materials);
    deletePointees(vertices);
    deletePointees(geometries);
    deletePointees(includes);
    lengthUnits.release();
    angleUnits.release();
}

bool KaModelData::isEmpty() const
{
    return bodies.count() == 0 && sliderGroups.count() == 0 && materials.count() == 0 && vertices.count() == 0
        && geometries.count() == 0;
}

bool KaModelData::isCompletelyEmpty() const { return isEmpty() && includes.count() == 0; }

KaMDBody* KaModelData::findBody(const KtStr& name)
{
    for (KaMDBody* b : bodies)
        if (b && b->name == name)
            return b;
    return nullptr;
}

const KaMDBody* KaModelData::findBody(const KtStr& name) const
{
    return const_cast<KaModelData*>(this)->findBody(name);
}

KaMDBody* KaModelData::findBody(int id)
{
    for (KaMDBody* b : bodies)
        if (b && !b->id.isNull() && b->id.value() == id)
            return b;
    return nullptr;
}

int KaModelData::highestBodyId() const
{
    int highest = 0;
    for (const KaMDBody* b : bodies)
        if (b && !b->id.isNull() && b->id.value() > highest)
            highest = b->id.value();
    return highest;
}

void KaModelData::findChildren(KtList<KaMDBody*>& out, const KtStr& parentName)
{
    for (KaMDBody* b : bodies)
        if (b && b->parentName == parentName)
            out.append(b);
}

KaMDMaterial* KaModelData::findMaterial(const KtStr& name)
{
    for (KaMDMaterial* m : materials)
        if (m && m->name == name)
            return m;
    return nullptr;
}

KaMDVertices* KaModelData::findVertices(const KtStr& name)
{
    for (KaMDVertices* v : vertices)
        if (v && !v->name.isNull() && v->name == name)
            return v;
    return nullptr;
}

void KaModelData::findGeometries(KtList<KaMDGeometry*>& out, const KtStr& bodyName)
{
    for (KaMDGeometry* g : geometries)
        if (g && !g->bodyName.isNull() && g->bodyName == bodyName)
            out.append(g);
}

void KaModelData::addBody(const KaMDBody& r) { appendCopy(bodies, r); }

void KaModelData::addSliderGroup(const KaMDSliderGroup& r) { appendCopy(sliderGroups, r); }

void KaModelData::addMaterial(const KaMDMaterial& r) { appendCopy(materials, r); }

void KaModelData::addVertices(const KaMDVertices& r) { appendCopy(vertices, r); }

void KaModelData::addGeometry(const KaMDGeometry& r) { appendCopy(geometries, r); }

void KaModelData::addInclude(const KaMDInclude& r) { appendCopy(includes, r); }

void KaModelData::renameMaterial(const char* oldName, const char* newName)
{
    renameMaterials({{KtStr(oldName), KtStr(newName)}});
}

void KaModelData::renameMaterials(const std::map<KtStr, KtStr>& names)
{
    auto rename = [&](KtStr& name) {
        auto it = name.isNull() ? names.end() : names.find(name);
        if (it != names.end())
            name = it->second;
    };
    for (KaMDMaterial* m : materials)
        if (m)
            rename(m->name);
    for (KaMDGeometry* g : geometries) {
        if (!g)
            continue;
        for (KaMDMaterialGroup* mg : KtListRange<KaMDMaterialGroup*>(g->materialGroups))
            if (mg)
                rename(mg->materialName);
    }
}

void KaModelData::removeVertices(const KtStr& name)
{
    removeAndCompact(vertices, [&](const KaMDVertices& v) { return v.name == name; });
}

void KaModelData::removeGeometries(const KtStr& bodyName)
{
    removeAndCompact(geometries, [&](const KaMDGeometry& g) { return g.bodyName == bodyName; });
}

void KaModelData::clearGeometry()
{
    deletePointees(geometries);
    deletePointees(vertices);
}

void KaModelData::collectMaterialNames(KtList<KtStr>& names) const
{
    for (const KaMDGeometry* g : geometries) {
        if (!g)
            continue;
        for (const KaMDMaterialGroup* mg : KtListRange<KaMDMaterialGroup*>(g->materialGroups)) {
            if (!mg)
                continue;
            bool known = false;
            for (const KtStr& name : KtListRange<KtStr>(names))
                known = known || name == mg->materialName;
            if (!known)
                names.append(mg->materialName);
        }
    }
}

void KaModelData::removeUnusedMaterials()
{
    KtList<KtStr> used;
    collectMaterialNames(used);
    removeAndCompact(materials, [&](const KaMDMaterial& m) {
        for (const KtStr& name : KtListRange<KtStr>(used))
            if (name == m.name)
                return false;
        return true;
    });
}

void KaModelData::collectTextureNames(KtArray<KtStr>& out) const
{
    for (const KaMDMaterial* m : materials)
        if (m)
            for (const KaMDTexture& t : m->textures)
                out.append(t.name);
}

void KaModelData::setSliderGroups(const KtArray<KaMDSliderGroup>& groups)
{
    deletePointees(sliderGroups);
    for (const KaMDSliderGroup& g : groups)
        appendCopy(sliderGroups, g);
}

void KaModelData::checkBlendEffects() const
{
    for (const KaMDVertices* set : vertices) {
        if (!set)
            continue;
        for (KaMDVEffects* block : KtListRange<KaMDVEffects*>(set->effects)) {
            if (!block)
                continue;
            for (KaMDBlendVEffects* blend : KtListRange<KaMDBlendVEffects*>(block->blendEffects)) {
                if (!blend)
                    continue;
                const KaMDSliderGroup* group = nullptr;
                for (const KaMDSliderGroup* g : sliderGroups)
                    if (g && g->name == blend->sliderGroupName) {
                        group = g;
                        break;
                    }
                if (!group) {
                    KtPushError(
                        "Invalid slider group name '" + blend->sliderGroupName + "' used in the blend effects.");
                    return;
                }
                if (KaFindSlider(*group, blend->sliderName) < 0) {
                    KtPushError("Invalid slider name '" + blend->sliderName + "' used in the blend effects.");
                    return;
                }
            }
        }
    }
}

void KaModelData::renameBodies(const std::map<KtStr, KtStr>& names)
{
    for (KaMDBody* b : bodies) {
        if (!b)
            continue;
        b->name = KaMapName(names, b->name);
        b->parentName = KaMapName(names, b->parentName);
    }
    for (KaMDGeometry* g : geometries) {
        if (!g)
            continue;
        g->bodyName = KaMapName(names, g->bodyName);
        g->verticesName = renamedVerticesName(names, g->verticesName);
    }
    for (KaMDVertices* v : vertices)
        if (v)
            v->renameBodies(names);
}

void KaModelData::clearIncludes() { deletePointees(includes); }

KtStr KaMakeVerticesName(const KtStr& bodyName) { return bodyName + "_vertices"; }

const KtStr& KaMapName(const std::map<KtStr, KtStr>& names, const KtStr& name)
{
    auto found = names.find(name);
    return found == names.end() ? name : found->second;
}
