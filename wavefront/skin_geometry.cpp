// OBJ groups distributed over the bodies of a model, and OBJ faces and
// B-spline surfaces turned into the polygons of model data.
#include "wavefront/skin_geometry.h"

#include "model/body.h"
#include "model/material.h"
#include "model/model.h"
#include "modeldata/model_data.h"
#include "modeldata/model_to_model_data.h"
#include "toolkit/message_list.h"
#include "toolkit/nurbs_surface.h"
#include "wavefront/obj_model.h"
#include "wavefront/skin_materials.h"

#include <cmath>
#include <set>
#include <utility>

namespace {

// Serves both as the name to look up and as the name of the body made when the look-up finds none,
// so geometry from repeated runs on the same data gathers under one body.
const char* const kStrayBody = "stray_element_body";
// Compared with the name of each group of a stray element, so such elements are counted apart and
// this text never appears among the listed group names.
const char* const kUngrouped = "[ungrouped]";

// The list's node holds the address of a stored pointer, hence the cast and the extra dereference.
// The list must not be empty: callers use this right after adding a record, to get the stored one
// rather than their local copy.
template <class T> T* lastOf(const KtList<T*>& list) { return *static_cast<T**>(list.lastLive()->data); }

// Polygons lie end to end in one index array, and each offset marks where its polygon ends. With 4
// indices present, adding a triangle fills places 4 to 6 and appends the offset 7.
void appendPolygon(KaMDIndexList& list, const std::vector<int>& indices)
{
    const int first = list.indices.count();
    list.indices.reallocate((long long)first + long(indices.size()));
    for (size_t i = 0; i < indices.size(); ++i)
        list.indices[first + int(i)] = indices[i];
    // Read after the array has grown, so this is the end of the new polygon, not its start.
    list.offsets.append((unsigned long)list.indices.count());
}

// The same layout for textured polygons, where each item pairs a position index with a texture
// index and an offset counts pairs, not single numbers.
void appendPolygon(KaMDTIndexList& list, const std::vector<KaMDTVertexIndex>& indices)
{
    const int first = list.indices.count();
    list.indices.reallocate((long long)first + long(indices.size()));
    for (size_t i = 0; i < indices.size(); ++i)
        list.indices[first + int(i)] = indices[i];
    list.offsets.append((unsigned long)list.indices.count());
}

// Exact comparison without a tolerance: vertices that differ in the last bit count as distinct and
// both stay in the polygon.
bool samePosition(const KtPoint& a, const KtPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Expects a point that the length factor has already scaled, so the translation in the transform
// is not itself scaled.
KtPoint placed(const KaWFElementTarget& target, const KtPoint& p)
{
    if (!target.applyTransform)
        return p;
    KtPoint out;
    target.transform->transformPoint(out, p);
    return out;
}

// Coordinates times the length factor must stay numbers.
bool finiteProduct(const KaWFVertex& v, float factor)
{
    // The products are tested rather than the inputs, since two finite numbers can still multiply
    // to infinity.
    if (std::isfinite(v.x * factor) && std::isfinite(v.y * factor) && std::isfinite(v.z * factor))
        return true;
    KtPushError("The length factor %g takes the vertex %g %g %g beyond the range of lengths.", double(factor),
        double(v.x), double(v.y), double(v.z));
    return false;
}

// Uses the resolver shared by a whole run when the target carries one. Otherwise a temporary one
// is built over the builder's model data for this single look-up, which repeats its set-up for
// each element.
int resolvedMaterialId(KaModel& model, const KaWFElementTarget& target, const KaWFModel& obj, const KtStr& name)
{
    if (target.materials)
        return target.materials->materialId(obj, name);
    return KaWFMaterialResolver(model, *target.builder->data).materialId(obj, name);
}

} // namespace

// Emplace keeps the first record of a name and ignores later ones. The index holds pointers into
// the model data and does not follow it by itself: whoever adds a geometry or vertex set while it
// is in use must enter it here too, as the builder does.
KaWFRecordIndex::KaWFRecordIndex(const KaModelData& data)
{
    // Null names are never found, as in the model data's own look-ups.
    for (KaMDGeometry* g : data.geometries)
        if (g && !g->bodyName.isNull())
            geometries.emplace(g->bodyName, g);
    for (KaMDVertices* v : data.vertices)
        if (v && !v->name.isNull())
            vertices.emplace(v->name, v);
}

namespace {

template <class Record> Record* indexed(const std::map<KtStr, Record*>& records, const KtStr& name)
{
    if (name.isNull())
        return nullptr;
    auto it = records.find(name);
    return it == records.end() ? nullptr : it->second;
}

// Both routes give null for a name that is not found; the index only replaces the search through
// the model data.
KaMDVertices* findVertices(KaModelData& data, KaWFRecordIndex* index, const KtStr& name)
{
    return index ? indexed(index->vertices, name) : data.findVertices(name);
}

} // namespace

// Takes over what the body's geometry already holds, so that new elements extend it. Positions and
// texture coordinates are loaded in their stored order, which keeps the indices in existing
// polygons valid: with 8 positions loaded, the next one added gets index 9.
KaWFGeometryBuilder::KaWFGeometryBuilder(const KtStr& name, KaModelData& modelData, KaWFRecordIndex* recordIndex)
    : bodyName(name)
    , data(&modelData)
    , index(recordIndex)
{
    if (index) {
        geometry = indexed(index->geometries, bodyName);
    } else {
        KtList<KaMDGeometry*> found;
        data->findGeometries(found, bodyName);
        // Several geometries may carry the body's name; the first one found is extended and the
        // others stay as they are.
        for (KaMDGeometry* g : KtListRange<KaMDGeometry*>(found)) {
            geometry = g;
            break;
        }
    }
    // Without a geometry the builder starts empty, and the record is made when a material group or
    // the commit first needs it.
    if (!geometry)
        return;
    if (const KaMDVertices* set = findVertices(*data, index, geometry->verticesName))
        positions.assign(set->coordinates.begin(), set->coordinates.end());
    for (KaMDMaterialGroup* group : KtListRange<KaMDMaterialGroup*>(geometry->materialGroups))
        materialGroups[group->materialName] = group;
    for (const KaTextureCoords& c : geometry->textureCoordinates) {
        textureCoordinates.emplace_back(c.s, c.t);
        // Taken after the append, so the stored index counts from 1, as in textureIndex(). For a
        // pair stored twice the later index wins; polygons that use the earlier one remain correct
        // because both entries are kept.
        textureIndices[{c.s, c.t}] = int(textureCoordinates.size());
    }
}

// The record is copied in from a local one, so the pointer to the stored geometry is read back
// from the end of the list.
KaMDGeometry* KaMDAddGeometryNamed(const KtStr& bodyName, KaModelData& data)
{
    KaMDGeometry record;
    record.bodyName = bodyName;
    data.addGeometry(record);
    return data.geometries[data.geometries.count() - 1];
}

// Makes the geometry on first use. The new record goes into the shared index at once, so a later
// builder for the same body finds it instead of making a second one. A null name is left out of
// the index, which never finds null names.
KaMDGeometry& KaWFGeometryBuilder::ownGeometry()
{
    if (!geometry) {
        geometry = KaMDAddGeometryNamed(bodyName, *data);
        if (index && !bodyName.isNull())
            index->geometries.emplace(bodyName, geometry);
    }
    return *geometry;
}

// Finds or makes the group that collects the polygons of one material. The map holds pointers to
// the stored groups, so the returned reference writes straight into the geometry, without waiting
// for commit(). The polygons therefore refer to positions that reach the model data only when
// commit() runs.
KaMDMaterialGroup& KaWFGeometryBuilder::materialGroup(const KtStr& materialName)
{
    ownGeometry();
    auto it = materialGroups.find(materialName);
    if (it != materialGroups.end())
        return *it->second;
    KaMDMaterialGroup group;
    group.materialName = materialName;
    geometry->addMaterialGroup(group);
    KaMDMaterialGroup* stored = lastOf(geometry->materialGroups);
    materialGroups[materialName] = stored;
    return *stored;
}

// Returns the index counted from 1: the size after the append is the number of the new entry. It
// never merges equal positions.
int KaWFGeometryBuilder::addPosition(const KtPoint& position)
{
    positions.push_back(position);
    return int(positions.size());
}

// Pools by OBJ vertex number, not by coordinates: a vertex shared by several faces gets one
// position, while two OBJ vertices at the same place stay separate. On a repeat the given position
// is ignored, so one builder must be used with a single OBJ model, length factor and transform.
int KaWFGeometryBuilder::positionIndex(int objVertex, const KtPoint& position)
{
    auto it = vertexIndices.find(objVertex);
    if (it != vertexIndices.end())
        return it->second;
    const int index = addPosition(position);
    vertexIndices[objVertex] = index;
    return index;
}

// Pools by value, unlike positions: two OBJ texture vertices with equal u and v share one index,
// also with a pair that was in the geometry before.
int KaWFGeometryBuilder::textureIndex(float u, float v)
{
    auto it = textureIndices.find({u, v});
    if (it != textureIndices.end())
        return it->second;
    textureCoordinates.emplace_back(u, v);
    const int index = int(textureCoordinates.size());
    textureIndices[{u, v}] = index;
    return index;
}

// Writes the collected positions and texture coordinates to the model data. Polygons are already
// there, so a builder that received elements must be committed or their indices point at nothing.
// Both lists are replaced as a whole, which loses nothing because the constructor loaded the old
// entries first.
void KaWFGeometryBuilder::commit()
{
    const KtStr name = KaMakeVerticesName(bodyName);
    KaMDVertices* set = findVertices(*data, index, name);
    if (!set) {
        KaMDVertices empty;
        empty.name = name;
        data->addVertices(empty);
        set = data->vertices[data->vertices.count() - 1];
        if (index)
            index->vertices.emplace(name, set);
    }
    // Sized exactly to the collected positions, so the set can be filled by index.
    set->coordinates.reallocate((long long)positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        set->coordinates[int(i)] = positions[i];
    ownGeometry();
    geometry->textureCoordinates.clear();
    for (const auto& c : textureCoordinates)
        geometry->textureCoordinates.append(KaTextureCoords(c.first, c.second));
    // Set last and without condition: a geometry that referred to a set of another name now uses
    // this one, which holds the loaded positions followed by the new ones.
    geometry->verticesName = name;
}

// Model data refers to materials by name while the resolver answers with an id, so callers
// translate back through the model. An unknown id gives a null name.
KtStr KaMaterialNameOfId(int id, const KaModel& model)
{
    const KaMaterial* m = model.findMaterial(id);
    return m ? m->name : KtStr();
}

KtStr KaBodyNameOfId(const KaModel& model, int id)
{
    const KaBody* body = model.body(id);
    return body ? *body->name() : KtStr();
}

// Turns one face into at most one polygon. Every vertex is checked, scaled and placed before the
// builder is touched, so a refused or degenerate face leaves no position, texture coordinate or
// material group behind. Errors are pushed whatever the value of report, which governs the
// warnings alone.
void KaAddWFFace(KaModel& model, const KaWFElementTarget& target, const KaWFModel& obj, const KaWFElement& face,
    bool removeDuplicates, bool report)
{
    KaWFGeometryBuilder& builder = *target.builder;
    const int n = face.count;
    // A negative count would become a huge size when converted, so it is treated as zero; the face
    // then ends as degenerate.
    std::vector<KtPoint> positions(size_t(n > 0 ? n : 0));
    for (int k = 0; k < n; ++k) {
        const int index = face.vertexIndices[k];
        // A model built by a caller may name vertices it does not have.
        if (index < 1 || index > int(obj.vertices.size())) {
            // OBJ indices count from 1 here, while the message gives the index counted from 0: a
            // face index of 9 is reported as 8.
            KtPushError("Element references coordinate index %d, which does not exist.", index - 1);
            return;
        }
        const KaWFVertex& v = *obj.vertices[size_t(index - 1)];
        const float f = target.lengthFactor;
        if (!finiteProduct(v, f))
            return;
        positions[size_t(k)] = placed(target, KtPoint(v.x * f, v.y * f, v.z * f));
    }
    // Holds places within the face rather than vertex numbers, so the same entry selects the
    // position, the vertex index and the texture index of a corner.
    std::vector<int> kept;
    int firstRemoved = -1;
    for (int k = 0; k < n; ++k) {
        // Compares with the last kept corner, not the previous one, so a run of equal corners
        // shrinks to one. Positions A A A B leave A B. Equal corners that are not neighbours, as
        // in A B A C, all stay.
        if (removeDuplicates && !kept.empty() && samePosition(positions[size_t(kept.back())], positions[size_t(k)])) {
            if (firstRemoved < 0)
                firstRemoved = k;
            continue;
        }
        kept.push_back(k);
    }
    // The polygon closes by itself, so a last corner equal to the first is a duplicate as well: A
    // B C A leaves A B C. Dropping one is enough, because the corner before it was already found
    // to differ from it.
    if (removeDuplicates && !kept.empty()
        && samePosition(positions[size_t(kept.back())], positions[size_t(kept.front())])) {
        // Keeps the earliest removed corner for the warning. In A B C A A the loop removes corner
        // 4 and this step removes corner 3, so 3 is the one reported.
        if (firstRemoved < 0 || kept.back() < firstRemoved)
            firstRemoved = kept.back();
        kept.pop_back();
    }
    if (firstRemoved >= 0 && report) {
        // The warning shows the coordinates and indices as the OBJ file has them, before scaling
        // and placing, so that the element can be found there.
        const KaWFVertex& v = *obj.vertices[size_t(face.vertexIndices[firstRemoved] - 1)];
        KtStr text;
        text.format("Duplicate vertex position of %g,%g,%g removed from polygon.  Offending OBJ (f)ace element has "
                    "these vertex indices: ",
            double(v.x), double(v.y), double(v.z));
        for (int k = 0; k < n; ++k)
            text.appendFormat("%d ", face.vertexIndices[k]);
        text.append("\n");
        KtPushWarning(text);
    }
    // Applies without duplicate removal too: a face given with fewer than three corners never
    // becomes a polygon.
    if (kept.size() < 3) {
        if (report)
            KtPushWarning("Degenerate polygon removed.");
        return;
    }
    // Resolved only once the face is known to be kept, so dropped faces ask for no material.
    const KtStr material = KaMaterialNameOfId(resolvedMaterialId(model, target, obj, face.material), model);
    // Texture is all or nothing for a face. If the number of texture indices differs from the
    // number of corners, or one of them is out of range, the whole face goes to the untextured
    // polygons without a message.
    bool textured = face.textureIndices.count() == n;
    for (int k = 0; textured && k < n; ++k)
        textured = face.textureIndices[k] >= 1 && face.textureIndices[k] <= int(obj.textureVertices.size());
    if (textured) {
        std::vector<KaMDTVertexIndex> items;
        for (int k : kept) {
            const KaWFVertex& t = *obj.textureVertices[size_t(face.textureIndices[k] - 1)];
            const int ti = builder.textureIndex(t.x, t.y);
            items.push_back({builder.positionIndex(face.vertexIndices[k], positions[size_t(k)]), ti});
        }
        appendPolygon(builder.materialGroup(material).texturedPolygons, items);
        return;
    }
    std::vector<int> items;
    for (int k : kept)
        items.push_back(builder.positionIndex(face.vertexIndices[k], positions[size_t(k)]));
    appendPolygon(builder.materialGroup(material).polygons, items);
}

// Samples the surface on a grid of 21 by 21 points and adds two triangles for each of the 20 by 20
// cells, 800 in all. Knots and control points are checked before the builder is touched, so a
// refused surface adds nothing.
void KaAddWFSurface(KaModel& model, const KaWFElementTarget& target, const KaWFModel& obj, const KaWFBSplineSurface& s)
{
    const KaWFElement& points = s.surface;
    // A B-spline has as many knots as control points plus the order, and the order is the degree
    // plus one. A cubic direction with 8 knots thus has order 4 and 4 control points. The wide
    // type keeps the sum and the later product from overflowing int.
    const long long orderU = (long long)s.degreeU + 1, orderV = (long long)s.degreeV + 1;
    const long long countU = s.uKnots.count() - orderU, countV = s.vKnots.count() - orderV;
    // The reader refuses such surfaces; a model built by a caller may hold
    // them.
    if (orderU < 1 || orderV < 1 || countU < 1 || countV < 1 || points.count < countU * countV) {
        KtPushError("The B-spline surface has %d control points and %d by %d knots for the degrees %d and %d; it "
                    "cannot be sampled.",
            points.count, s.uKnots.count(), s.vKnots.count(), s.degreeU, s.degreeV);
        return;
    }
    // A null result means the knots are usable. The u knots are tested first and the first fault
    // ends the work, so one surface gives one such message.
    for (const auto& knots : {std::make_pair('u', &s.uKnots), std::make_pair('v', &s.vKnots)})
        if (const char* fault = KaWFKnotFault(*knots.second, int(knots.first == 'u' ? orderU : orderV))) {
            KtPushError("The %c knots of the B-spline surface %s; it cannot be sampled.", knots.first, fault);
            return;
        }
    // Counts and orders must be set before setup(), and the knots and rows are filled only after
    // it, since setup() prepares the surface for those sizes.
    KtNurbsSurface surface;
    surface.countU = countU;
    surface.countV = countV;
    surface.orderU = orderU;
    surface.orderV = orderV;
    surface.setup(nullptr, nullptr);
    for (int i = 0; i < s.uKnots.count(); ++i)
        surface.uKnots[i] = s.uKnots[i];
    for (int i = 0; i < s.vKnots.count(); ++i)
        surface.vKnots[i] = s.vKnots[i];
    const float f = target.lengthFactor;
    for (long long j = 0; j < countV; ++j)
        for (long long i = 0; i < countU; ++i) {
            // Control points run fastest in u: with countU 4, the point at i 1 and j 2 is entry 9.
            // Entries beyond countU times countV are ignored.
            const int index = points.vertexIndices[int(i + j * countU)];
            if (index < 1 || index > int(obj.vertices.size())) {
                KtPushError("Element references coordinate index %d, which does not exist.", index - 1);
                return;
            }
            const KaWFVertex& v = *obj.vertices[size_t(index - 1)];
            if (!finiteProduct(v, f))
                return;
            // Control points are scaled here but not transformed; the transform is applied to the
            // samples below. The weight 1 makes the surface non-rational.
            surface.rows[int(j)][int(i)] = Point4 {double(v.x * f), double(v.y * f), double(v.z * f), 1.0};
        }
    KaWFGeometryBuilder& builder = *target.builder;
    const KtStr material = KaMaterialNameOfId(resolvedMaterialId(model, target, obj, points.material), model);
    const KtDArray<KtSurfSample> samples = KtSampleSurface(surface);
    // One entry per sample for its position index in the builder. Those indices count from 1, so
    // -1 can mean that the sample has not been added yet.
    int indices[441];
    for (int& i : indices)
        i = -1;
    // The reference stays good while positions are added below, because those go to the builder's
    // own list and not to the material group.
    KaMDIndexList& polygons = builder.materialGroup(material).polygons;
    // Adds a sample's position when a triangle first uses it, so neighbouring triangles share
    // vertices. They are not shared with faces or other surfaces, even where these use the same
    // OBJ vertices.
    auto triangle = [&](int a, int b, int c) {
        std::vector<int> items;
        for (int k : {a, b, c}) {
            if (indices[k] < 0) {
                const KtSurfSample& sample = samples[k];
                indices[k]
                    = builder.addPosition(placed(target, KtPoint(float(sample.x), float(sample.y), float(sample.z))));
            }
            items.push_back(indices[k]);
        }
        appendPolygon(polygons, items);
    };
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c) {
            // A row has 21 samples, so k + 21 is the same column in the next row. The first cell
            // gives triangles 0 22 21 and 0 1 22, which share the edge 0 22 and turn the same way
            // round. The last cell has k 418 and reaches sample 440, the end of the array.
            const int k = 21 * r + c;
            triangle(k, k + 22, k + 21);
            triangle(k, k + 1, k + 22);
        }
}

// Turns a group name into the body name to look for. An empty text to remove means the new text is
// added to every name; otherwise it is added only where the old text was found. Removing "skin_"
// and putting "L_" turns "skin_arm" into "L_arm" but leaves "arm" as it is.
KtStr KaFilterSkinName(const KtStr& group, const KtStr& removePrefix, const KtStr& putPrefix, const KtStr& removeSuffix,
    const KtStr& putSuffix)
{
    KtStr name = group;
    if (removePrefix.length() == 0)
        name = putPrefix + name;
    else if (name.comparePrefix(removePrefix.c_str()) == 0)
        name = putPrefix + name.from(removePrefix.length());
    // Works on the name as the prefix step left it, so a suffix can match only what remains of the
    // name or the prefix just put there.
    if (removeSuffix.length() == 0)
        name = name + putSuffix;
    else if (name.length() >= removeSuffix.length() && name.endsWith(removeSuffix))
        name = name.left(name.length() - removeSuffix.length()) + putSuffix;
    return name;
}

// The result starts as the identity, so nothing the caller left in it enters the accumulated
// transform.
void KaGetBodyGlobalTransform(KtCoordSystem& out, const KaBody& body)
{
    out.setDiagonal(1.0f);
    KaAccumulateBodyTransform(out, &body);
}

// Groups are compared by address, not by name: the group must be the very object that the OBJ
// model's elements refer to.
bool KaWFListHasGroup(const KaWFGroupList& groups, const KaWFGroup* group)
{
    for (const KaWFGroup* g : groups)
        if (g == group)
            return true;
    return false;
}

namespace {

// The faces and surfaces that go to one body, by position in the OBJ's
// lists, in file order.
struct ElementSelection {
    std::vector<size_t> faces, surfaces;
};

// Adds a chosen set of elements to one body. It returns the number of faces selected, including
// those dropped as degenerate or refused; surfaces are not counted. With applyTransform the body
// must exist in the model, since it is dereferenced unchecked. The caller commits the builder.
int addElements(KaModel& model, KaWFGeometryBuilder& builder, KaWFMaterialResolver& materials, const KaWFModel& obj,
    int bodyId, const ElementSelection& selection, bool applyTransform, float lengthFactor, std::vector<int>* faceFlags,
    std::vector<int>* surfaceFlags, bool removeDuplicates, bool report)
{
    KtCoordSystem transform;
    transform.setDiagonal(1.0f);
    if (applyTransform) {
        KtCoordSystem global;
        KaGetBodyGlobalTransform(global, *model.body(bodyId));
        // The inverse of the body's global transform takes vertices given in global coordinates
        // into the body's own.
        transform.setOrthogonalInverse(global);
    }
    const KaWFElementTarget target {&builder, applyTransform, lengthFactor, &transform, &materials};
    for (size_t i : selection.faces) {
        KaAddWFFace(model, target, obj, *obj.elements[i], removeDuplicates, report);
        // Set even when the face gave no polygon: the flag means that a body was found for it, so
        // the stray body does not try it again and repeat its messages.
        if (faceFlags)
            (*faceFlags)[i] = 1;
    }
    for (size_t i : selection.surfaces) {
        KaAddWFSurface(model, target, obj, *obj.bsplineSurfaces[i]);
        if (surfaceFlags)
            (*surfaceFlags)[i] = 1;
    }
    return int(selection.faces.size());
}

// Line elements give no polygon, so they are neither selected for a body nor reason to make the
// stray body.
bool isLine(const KaWFElement& e) { return e.kind == "l"; }

} // namespace

// Selects by walking all elements for the one group, which suits a single call; a null group takes
// everything. Flag lists may be null, but if given they must be as long as the OBJ's lists, since
// they are written by element position.
int KaAddWavefrontElements(KaModel& model, KaWFGeometryBuilder& builder, const KaWFModel& obj, int bodyId,
    const KaWFGroup* group, bool applyTransform, float lengthFactor, std::vector<int>* faceFlags,
    std::vector<int>* surfaceFlags, bool removeDuplicates, bool report)
{
    ElementSelection selection;
    for (size_t i = 0; i < obj.elements.size(); ++i)
        if (!isLine(*obj.elements[i]) && (!group || KaWFListHasGroup(obj.elements[i]->groups, group)))
            selection.faces.push_back(i);
    for (size_t i = 0; i < obj.bsplineSurfaces.size(); ++i)
        if (!group || KaWFListHasGroup(obj.bsplineSurfaces[i]->surface.groups, group))
            selection.surfaces.push_back(i);
    KaWFMaterialResolver materials(model, *builder.data);
    materials.indexLibrary(obj.materialLibrary);
    return addElements(model, builder, materials, obj, bodyId, selection, applyTransform, lengthFactor, faceFlags,
        surfaceFlags, removeDuplicates, report);
}

namespace {

// The count must be taken before the step. Asking for new messages as well as a pending error
// keeps an error that was already waiting from being blamed on a step that said nothing.
bool stepFailed(int before) { return gMessageList.count() > before && gMessageList.errorPending(); }

// A factor that would make coordinates infinite or NaN is refused.
bool checkFactor(float factor)
{
    if (std::isfinite(factor))
        return true;
    KtPushError("The length factor %g is not a finite number.", double(factor));
    return false;
}

// The model form of a step on model data: the model goes into model data
// (equal positions pooled), the step works on it with a model of its bodies
// and materials, and the model is rebuilt from it. A step that fails leaves
// the model as it was.
template <class Step> void onModelData(KaModel& model, Step step)
{
    const int before = gMessageList.count();
    KaModelData data;
    KaModelToModelData(data, model, 1);
    KaModel lookup;
    // The step finds bodies by id in this model, so an id given for the original model must still
    // name the same body after the conversion.
    data.toModelBodiesAndMaterials(lookup);
    if (stepFailed(before))
        return;
    step(lookup, data);
    if (stepFailed(before))
        return;
    KaModel rebuilt;
    data.toModel(rebuilt);
    // The only write to the caller's model, reached once the step and the rebuild have both
    // passed.
    if (!stepFailed(before))
        model = rebuilt;
}

// The form for callers that hold model data: the step changes it in place, so what was added
// before an error stays. The look-up model is dropped afterwards, and whatever must last has to be
// written to the model data.
template <class Step> void onLookupModel(KaModelData& data, Step step)
{
    const int before = gMessageList.count();
    KaModel lookup;
    data.toModelBodiesAndMaterials(lookup);
    if (!stepFailed(before))
        step(lookup, data);
}

// Run before the body's name or transform is used, so an unknown id ends in an error message and
// not in a null pointer.
bool checkBody(const KaModel& model, int bodyId)
{
    if (model.body(bodyId))
        return true;
    KtPushError("The model has no body of id %d.", bodyId);
    return false;
}

} // namespace

int KaAddWavefrontGroupGeometryTo(KaModel& model, KaModelData& data, int bodyId, const KaWFModel& obj,
    const KaWFGroup* group, bool applyTransform, bool removeDuplicates, float lengthFactor, bool report)
{
    // Both checks come before the builder exists, so a refused call leaves the model data
    // unchanged and returns 0.
    if (!checkFactor(lengthFactor) || !checkBody(model, bodyId))
        return 0;
    KaWFGeometryBuilder builder(KaBodyNameOfId(model, bodyId), data);
    const int faces = KaAddWavefrontElements(
        model, builder, obj, bodyId, group, applyTransform, lengthFactor, nullptr, nullptr, removeDuplicates, report);
    // A commit would create a vertex set and a geometry even with nothing to store, hence the test
    // first.
    if (builder.hasContent())
        builder.commit();
    obj.materialLibrary.reportMissingMaterials();
    return faces;
}

void KaAddWavefrontGeometryTo(KaModel& model, KaModelData& data, int bodyId, const KaWFModel& obj,
    bool removeDuplicates, float lengthFactor, bool report)
{
    // A null group takes all elements, and without the transform the vertices are read as lying in
    // the body's own coordinates already.
    KaAddWavefrontGroupGeometryTo(model, data, bodyId, obj, nullptr, false, removeDuplicates, lengthFactor, report);
}

void KaAddWavefrontGeometry(
    KaModel& model, int bodyId, const KaWFModel& obj, bool removeDuplicates, bool report, float lengthFactor)
{
    onModelData(model, [&](KaModel& m, KaModelData& d) {
        KaAddWavefrontGeometryTo(m, d, bodyId, obj, removeDuplicates, lengthFactor, report);
    });
}

void KaAddWavefrontGeometry(
    KaModelData& data, int bodyId, const KaWFModel& obj, bool removeDuplicates, bool report, float lengthFactor)
{
    onLookupModel(data, [&](KaModel& m, KaModelData& d) {
        KaAddWavefrontGeometryTo(m, d, bodyId, obj, removeDuplicates, lengthFactor, report);
    });
}

int KaAddWavefrontGroupGeometry(KaModel& model, int bodyId, const KaWFModel& obj, const KaWFGroup* group,
    bool applyTransform, bool removeDuplicates, float lengthFactor, bool report)
{
    // Assigned inside the step, so 0 is returned when the conversion fails before the step runs.
    int faces = 0;
    onModelData(model, [&](KaModel& m, KaModelData& d) {
        faces = KaAddWavefrontGroupGeometryTo(
            m, d, bodyId, obj, group, applyTransform, removeDuplicates, lengthFactor, report);
    });
    return faces;
}

int KaAddWavefrontGroupGeometry(KaModelData& data, int bodyId, const KaWFModel& obj, const KaWFGroup* group,
    bool applyTransform, bool removeDuplicates, float lengthFactor, bool report)
{
    int faces = 0;
    onLookupModel(data, [&](KaModel& m, KaModelData& d) {
        faces = KaAddWavefrontGroupGeometryTo(
            m, d, bodyId, obj, group, applyTransform, removeDuplicates, lengthFactor, report);
    });
    return faces;
}

namespace {

// The stray body, made (in the model and as a BODY record) when missing.
const KaBody* strayBody(KaModel& model, KaModelData& data)
{
    // An existing body is used with its own place in the model and gets no second record in the
    // model data.
    if (const KaBody* body = model.findBody(kStrayBody))
        return body;
    KtCoordSystem identity;
    identity.setDiagonal(1.0f);
    const KaBody* body = model.addBody(model.bodies.count(), 0, kStrayBody, identity);
    if (!body)
        return nullptr;
    // The model here may be a temporary look-up copy, so the body must also enter the model data
    // to last. The id is taken from the new body so that both sides agree.
    KaMDBody record;
    record.name = kStrayBody;
    record.id = body->id();
    record.parentName = "GLOBAL";
    data.addBody(record);
    return body;
}

// The groups that sent elements to the stray body.
struct StrayCount {
    int ungrouped = 0, fromGroups = 0;
    std::vector<KtStr> names;
    std::set<KtStr> known;

    // Called once per stray element. An element in several groups adds one to the totals, and
    // counts as ungrouped if any of its groups is the ungrouped one, though its other names are
    // still listed.
    void count(const KaWFGroupList& groups)
    {
        bool ungroupedElement = false;
        for (const KaWFGroup* g : groups) {
            if (g->name == kUngrouped) {
                ungroupedElement = true;
                continue;
            }
            // The set tells whether a name is new, while the list keeps the names in the order in
            // which they were first met.
            if (known.insert(g->name).second)
                names.push_back(g->name);
        }
        if (ungroupedElement)
            ++ungrouped;
        else
            ++fromGroups;
    }
};

// The faces and surfaces of every group of the OBJ, by the group's first
// position in its list, in one walk over the elements. An element names a
// group once however often its "g" line repeated it.
std::vector<ElementSelection> selectByGroup(const KaWFModel& obj, std::map<const KaWFGroup*, size_t>& positions)
{
    // Emplace keeps the first position when a group is listed twice, so both listings lead to the
    // same selection.
    for (size_t i = 0; i < obj.groups.size(); ++i)
        positions.emplace(obj.groups[i], i);
    std::vector<ElementSelection> selections(obj.groups.size());
    auto select = [&](const KaWFGroupList& groups, size_t i, std::vector<size_t> ElementSelection::*list) {
        for (const KaWFGroup* g : groups) {
            auto it = positions.find(g);
            // An element whose groups are all absent from the OBJ's list is selected for nobody,
            // keeps its flag at 0 and ends at the stray body.
            if (it == positions.end())
                continue;
            std::vector<size_t>& chosen = selections[it->second].*list;
            // Elements are visited in rising order, so a repeat can only be the last entry. For
            // element 5 in groups a b a, the second a finds 5 at the end of its list and adds
            // nothing.
            if (chosen.empty() || chosen.back() != i)
                chosen.push_back(i);
        }
    };
    for (size_t i = 0; i < obj.elements.size(); ++i)
        if (!isLine(*obj.elements[i]))
            select(obj.elements[i]->groups, i, &ElementSelection::faces);
    for (size_t i = 0; i < obj.bsplineSurfaces.size(); ++i)
        select(obj.bsplineSurfaces[i]->surface.groups, i, &ElementSelection::surfaces);
    return selections;
}

} // namespace

// Sends each group to the body whose name matches the filtered group name, then gathers what no
// body took in the stray body. An element in groups of two matching bodies is added to both. The
// second pass relies on the flags set by the first, so their order matters.
void KaWavefrontToBodies(KaModel& model, KaModelData& data, const KaWFModel& obj, const KtStr& link,
    const KtStr& removePrefix, const KtStr& putPrefix, float lengthFactor, const KtStr& removeSuffix,
    const KtStr& putSuffix, bool applyTransform, bool removeDuplicates, bool report, bool alwaysUseStrayBody)
{
    if (!checkFactor(lengthFactor))
        return;
    std::set<KtStr> candidates;
    if (link.isNull()) {
        model.collectBodyNames(candidates);
    } else {
        const KaBody* top = model.findBody(link.c_str());
        if (!top) {
            KtPushWarning(
                "The skin specifies link \"%s\" that has no corresponding body name in the model.", link.c_str());
            // An unknown link ends the work before materials are prepared, so the model data is
            // untouched; it is a warning and not an error.
            return;
        }
        model.collectBodyNames(candidates, top);
    }
    // One resolver and one record index serve all bodies, so the library and the model data are
    // not searched anew for each group.
    KaWFMaterialResolver materials(model, data);
    materials.indexLibrary(obj.materialLibrary);
    materials.prepareSkinMaterials(obj);
    std::vector<int> faceFlags(obj.elements.size(), 0), surfaceFlags(obj.bsplineSurfaces.size(), 0);
    std::map<const KaWFGroup*, size_t> positions;
    const std::vector<ElementSelection> selections = selectByGroup(obj, positions);
    KaWFRecordIndex records(data);
    for (const KaWFGroup* group : obj.groups) {
        const KtStr name = KaFilterSkinName(group->name, removePrefix, putPrefix, removeSuffix, putSuffix);
        // The candidates are asked first, so a body outside the link is not used even if its name
        // matches.
        const KaBody* body = candidates.count(name) ? model.findBody(name.c_str()) : nullptr;
        if (!body)
            continue;
        KaWFGeometryBuilder builder(KaBodyNameOfId(model, body->id()), data, &records);
        addElements(model, builder, materials, obj, body->id(), selections[positions[group]], applyTransform,
            lengthFactor, &faceFlags, &surfaceFlags, removeDuplicates, report);
        // Committed before the next group starts: if that group maps to the same body, its builder
        // loads these positions through the index and continues after them.
        if (builder.hasContent())
            builder.commit();
    }
    // When set, this makes the stray body even if every element found a body. The loops below
    // still take unflagged elements only, so the body may then stay without geometry.
    bool stray = alwaysUseStrayBody;
    for (size_t i = 0; !stray && i < obj.elements.size(); ++i)
        stray = faceFlags[i] == 0 && !isLine(*obj.elements[i]);
    for (size_t i = 0; !stray && i < obj.bsplineSurfaces.size(); ++i)
        stray = surfaceFlags[i] == 0;
    if (stray) {
        const KaBody* body = strayBody(model, data);
        if (!body)
            return;
        KtCoordSystem transform;
        transform.setDiagonal(1.0f);
        // A stray body that was already in the model may have a transform of its own, so the
        // inverse is computed as for other bodies.
        if (applyTransform) {
            KtCoordSystem global;
            KaGetBodyGlobalTransform(global, *body);
            transform.setOrthogonalInverse(global);
        }
        KaWFGeometryBuilder builder(KtStr(kStrayBody), data, &records);
        const KaWFElementTarget target {&builder, applyTransform, lengthFactor, &transform, &materials};
        StrayCount counted;
        for (size_t i = 0; i < obj.elements.size(); ++i)
            if (faceFlags[i] == 0 && !isLine(*obj.elements[i])) {
                KaAddWFFace(model, target, obj, *obj.elements[i], removeDuplicates, report);
                // Counts elements sent to the stray body, whether or not each one gave a polygon.
                counted.count(obj.elements[i]->groups);
            }
        for (size_t i = 0; i < obj.bsplineSurfaces.size(); ++i)
            if (surfaceFlags[i] == 0) {
                KaAddWFSurface(model, target, obj, *obj.bsplineSurfaces[i]);
                counted.count(obj.bsplineSurfaces[i]->surface.groups);
            }
        KtStr names;
        for (size_t i = 0; i < counted.names.size(); ++i) {
            if (i == 21) {
                names.append(" [TRUNCATED]");
                break;
            }
            if (i > 0)
                names.append(", ");
            names.append(counted.names[i].c_str());
        }
        if (counted.names.size() == 21)
            names.append(" [TRUNCATED]");
        if (counted.ungrouped != 0)
            KtPushWarning("Added %d ungrouped elements to body '%s'.", counted.ungrouped, kStrayBody);
        if (!counted.names.empty()) {
            KtStr text;
            text.format("Added %d elements from group(s) ", counted.fromGroups);
            text.append(names.c_str()).appendFormat(" to body '%s'.", kStrayBody);
            KtPushWarning(text);
        }
        if (builder.hasContent())
            builder.commit();
    }
    obj.materialLibrary.reportMissingMaterials();
}

void KaAddWavefrontSkin(KaModel& model, const KaWFModel& obj, const KtStr& link, const KtStr& removePrefix,
    const KtStr& putPrefix, float lengthFactor, const KtStr& removeSuffix, const KtStr& putSuffix, bool applyTransform,
    bool removeDuplicates, bool report, bool alwaysUseStrayBody)
{
    // A stray body made during the step exists in the look-up model and as a record in the model
    // data; it reaches the caller's model through that record when the model is rebuilt.
    onModelData(model, [&](KaModel& m, KaModelData& d) {
        KaWavefrontToBodies(m, d, obj, link, removePrefix, putPrefix, lengthFactor, removeSuffix, putSuffix,
            applyTransform, removeDuplicates, report, alwaysUseStrayBody);
    });
}

void KaAddWavefrontSkin(KaModelData& data, const KaWFModel& obj, const KtStr& link, const KtStr& removePrefix,
    const KtStr& putPrefix, float lengthFactor, const KtStr& removeSuffix, const KtStr& putSuffix, bool applyTransform,
    bool removeDuplicates, bool report, bool alwaysUseStrayBody)
{
    onLookupModel(data, [&](KaModel& m, KaModelData& d) {
        KaWavefrontToBodies(m, d, obj, link, removePrefix, putPrefix, lengthFactor, removeSuffix, putSuffix,
            applyTransform, removeDuplicates, report, alwaysUseStrayBody);
    });
}
