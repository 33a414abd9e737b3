/*
 * Converts a model, or one body of it, into model data records. The whole-model path copies slider
 * groups and units, adds bodies and materials, builds a vertex pool for each body with geometry,
 * and makes the vertex sets and then the geometries from those pools. A pool fixes the vertex
 * numbering, so the coordinates, effects and elements of a body must come from the same pool.
 * Records refer to bodies by name, so body names go through the same replacement of blanks
 * wherever they are stored. The global pooling switch is set while pools are built and returns to
 * 1 at the end.
 */
#include "modeldata/model_to_model_data.h"

#include "model/body.h"
#include "model/bone.h"
#include "model/find_or_add.h"
#include "model/material.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "model/vertex_effect.h"
#include "modeldata/model_data.h"
#include "modeldata/vertex_pool.h"
#include "toolkit/matrix3.h"
#include "toolkit/rotation.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Turns "upper arm" into "upper_arm". A reference stored without this step would no longer match
// the name in the body record.
KtStr withUnderscores(const KtStr& name)
{
    KtStr copy(name);
    return copy.replaceAll(" ", "_");
}

// A child list can hold no more levels than there are bodies.
void addSubtree(KaModelData& data, const KaBody& body, int depth)
{
    // The body is added before its children, so a parent's record precedes those that name it. The
    // depth limit also ends the recursion should the child links form a loop.
    data.addBody(body);
    if (depth > KaMaxBodyId)
        return;
    for (int i = 0; i < body.numChildren(); ++i)
        if (const KaBody* child = body.child(i))
            addSubtree(data, *child, depth + 1);
}

template <class T>
void addTexturedIndices(KaMDTIndexList& list, const T& element, const KaVertexPool& pool,
    std::vector<KaTextureCoords>& coords, KaTextureCoordsIndex& coordIndex)
{
    for (int i = 0; i < element.vertices.count(); ++i) {
        KaMDTVertexIndex index;
        index.vertexIndex = pool.indexOf(element.vertices[i]) + 1;
        // Both indices count from 1, which leaves 0 free for a corner without texture coordinates.
        // A vertex at pool position 4 with the first coordinates in the table gives 5 and 1; a
        // corner beyond the end of textureCoords gives 5 and 0.
        index.textureCoordinateIndex = i < element.textureCoords.count()
            ? KaFindOrAddTextureCoords(element.textureCoords[i], coords, coordIndex) + 1
            : 0;
        list.indices.append(index);
    }
    list.offsets.append((unsigned long)list.indices.count());
}

// The offset is appended after the indices and so marks the end of this element and the start of
// the next: a triangle added to an empty list appends 3.
template <class T> void addIndices(KaMDIndexList& list, const T& element, const KaVertexPool& pool)
{
    for (const KaVertex& v : element.vertices)
        list.indices.append(pool.indexOf(v) + 1);
    list.offsets.append((unsigned long)list.indices.count());
}

const KaMaterial* materialWithId(const KaModel& model, int id)
{
    for (KaMaterial* material : KtListRange<KaMaterial*>(model.materials))
        if (material && material->id == id)
            return material;
    return nullptr;
}

// Resets the pooling switch however the conversion ends.
struct PoolingScope {
    // The destructor sets 1, not the value found on entry, so an inner scope would also end the
    // setting of an outer one.
    explicit PoolingScope(int pooling) { gPoolVertices = pooling; }
    ~PoolingScope() { gPoolVertices = 1; }
};

} // namespace

void KaModelData::addBody(const KaBody& body)
{
    KaMDBody record;
    record.name = withUnderscores(*body.name());
    record.id = body.id();
    KtCoordSystem transform;
    body.getTransform(transform);
    record.coordinateSystem.translation = transform.translation();
    // The order must be set before the angles are computed, because the same rotation gives
    // different angles for another order; both are stored together.
    record.coordinateSystem.rotationOrder = KaMDDefaultRotationOrder();
    KtMatrix3 rotation;
    transform.getRotation(rotation);
    float angles[3] = {0.0f, 0.0f, 0.0f};
    KtRotationToEuler(angles, record.coordinateSystem.rotationOrder.items(), rotation);
    record.coordinateSystem.rotation = KtPoint(angles[0], angles[1], angles[2]);
    // A body directly under body 0, or without a parent object, is attached to GLOBAL.
    if (body.parentId() == 0 || !body.parent())
        record.parentName = "GLOBAL";
    else
        record.parentName = withUnderscores(*body.parent()->name());
    addBody(record);
}

void KaModelData::addBodyTree(const KaBody& body) { addSubtree(*this, body, 0); }

void KaModelData::addBodies(const KaModel& model)
{
    // Only bodies directly under body 0 start a tree; deeper ones are reached through their
    // parents, and starting from them too would add them twice. Body 0 itself gets no record.
    for (const KaBody* body : model.bodies)
        if (body && body->id() != 0 && body->parentId() == 0)
            addBodyTree(*body);
}

void KaModelData::addMaterial(const KaMaterial& material)
{
    KaMDMaterial record;
    KaMaterialToModelData(record, material);
    addMaterial(record);
}

void KaModelData::addMaterials(const KaModel& model)
{
    for (KaMaterial* material : KtListRange<KaMaterial*>(model.materials))
        if (material)
            addMaterial(*material);
}

void KaModelData::addBodyVertices(const KaModel& model, const KaBody& body, const KaVertexPool& pool)
{
    KaMDVertices record;
    record.name = KaMakeVerticesName(withUnderscores(*body.name()));
    // Coordinates follow pool order, so the vertex at position i is number i + 1 in the effects
    // and elements.
    for (const KaVertex& v : pool.vertices)
        record.coordinates.append(KtPoint(v.x, v.y, v.z));

    KaMDVEffects effects;
    // Weights are gathered by target body, so each target gets one FLEX record: two vertices that
    // both flex towards body 7 give one record with two weights. A FLEX effect targets the pool's
    // parent, a FLEX2 effect the body it names.
    std::map<int, KtDArray<KaMDFlexVEffects::Weight>> weights;
    for (const KaVertex& v : pool.vertices) {
        for (const Ka_VertexEffect* e : v.effects) {
            KaMDFlexVEffects::Weight w {0.0f, pool.indexOf(v) + 1};
            if (e->kind() == Ka_VertexEffect::FLEX) {
                w.weight = static_cast<const KaVertexFlexEffect*>(e)->weight;
                weights[pool.parentId].append(w);
            } else if (e->kind() == Ka_VertexEffect::FLEX2) {
                const auto* flex2 = static_cast<const KaVertexFlex2Effect*>(e);
                w.weight = flex2->weight;
                weights[flex2->bodyId].append(w);
            }
        }
    }
    for (const auto& entry : weights) {
        // Weights for a negative id or for a body the model lacks are dropped, as there is no name
        // to write for them.
        const KaBody* target = entry.first >= 0 ? model.body(entry.first) : nullptr;
        if (!target)
            continue;
        KaMDFlexVEffects flex;
        flex.bodyName = withUnderscores(*target->name());
        flex.weights = entry.second;
        effects.addFlexVEffects(flex);
    }
    // Blend effects are not gathered: each one becomes a record of its own with a single vector.
    for (const KaVertex& v : pool.vertices) {
        for (const Ka_VertexEffect* e : v.effects) {
            if (e->kind() != Ka_VertexEffect::BLEND)
                continue;
            const auto* blend = static_cast<const KaVertexBlendEffect*>(e);
            KaMDBlendVEffects blendRecord;
            blendRecord.sliderGroupName = blend->sliderGroup;
            blendRecord.sliderName = blend->slider;
            KaMDBlendVEffects::Vector vector;
            vector.x = blend->vector.x;
            vector.y = blend->vector.y;
            vector.z = blend->vector.z;
            vector.vertexIndex = pool.indexOf(v) + 1;
            blendRecord.vectors.append(vector);
            effects.addBlendVEffects(blendRecord);
        }
    }
    if (effects.flexEffects.count() > 0 || effects.blendEffects.count() > 0)
        record.addEffects(effects);
    addVertices(record);
}

void KaModelData::addBodyGeometry(const KaModel& model, const KaBody& body, const KaVertexPool* pool)
{
    KaMDGeometry record;
    record.bodyName = withUnderscores(*body.name());
    if (pool)
        record.verticesName = KaMakeVerticesName(record.bodyName);

    std::vector<KaTextureCoords> coords;
    KaTextureCoordsIndex coordIndex;
    // The table is filled before the groups are built, so coordinates are numbered in element
    // order, textured polygons first, and not by material. Equal coordinates share one entry,
    // which the later lookups find again.
    for (const KaTexturedPolygon* p : body.texturedPolygons())
        for (const KaTextureCoords& c : p->textureCoords)
            KaFindOrAddTextureCoords(c, coords, coordIndex);
    for (const KaTexturedTMesh* m : body.texturedTMeshes())
        for (const KaTextureCoords& c : m->textureCoords)
            KaFindOrAddTextureCoords(c, coords, coordIndex);

    std::vector<int> materialIds;
    body.collectMaterialIds(materialIds);
    for (int id : materialIds) {
        const KaMaterial* material = materialWithId(model, id);
        // Elements of a material the model lacks cannot name one.
        if (!material)
            continue;
        KaMDMaterialGroup group;
        group.materialName = material->name;
        for (const KaBone* b : body.bones())
            if (b->materialId == id)
                group.bones.append(KaMDBone {b->first, b->second});
        // A null pool means a body without geometry, whose groups carry bones only.
        if (pool) {
            for (const KaPolygon* p : body.polygons())
                if (p->materialId == id)
                    addIndices(group.polygons, *p, *pool);
            for (const KaTexturedPolygon* p : body.texturedPolygons())
                if (p->materialId == id)
                    addTexturedIndices(group.texturedPolygons, *p, *pool, coords, coordIndex);
            for (const KaTMesh* m : body.tmeshes())
                if (m->materialId == id)
                    addIndices(group.triangleStrips, *m, *pool);
            for (const KaTexturedTMesh* m : body.texturedTMeshes())
                if (m->materialId == id)
                    addTexturedIndices(group.texturedTriangleStrips, *m, *pool, coords, coordIndex);
        }
        record.addMaterialGroup(group);
    }
    for (const KaTextureCoords& c : coords)
        record.textureCoordinates.append(c);
    addGeometry(record);
}

void KaMaterialToModelData(KaMDMaterial& record, const KaMaterial& material)
{
    record.name = material.name;
    for (const Ka_MatAttr* attr : KtListRange<Ka_MatAttr*>(material.attributes)) {
        if (attr->index <= Ka_MatAttr::SPECULAR && attr->index >= 0) {
            const auto* rgb = dynamic_cast<const Ka_MatRGBAttr*>(attr);
            if (!rgb)
                continue;
            // The attribute index is used directly as the subscript, so the slots must stay in the
            // order of the index constants and cover them up to SPECULAR. Attributes the material
            // lacks leave their fields null.
            KtNullable<KtPoint>* slots[4] = {&record.emission, &record.ambient, &record.diffuse, &record.specular};
            *slots[attr->index] = KtPoint(rgb->r, rgb->g, rgb->b);
        } else if (attr->index == Ka_MatAttr::SHININESS || attr->index == Ka_MatAttr::ALPHA) {
            const auto* value = dynamic_cast<const Ka_MatFAttr*>(attr);
            if (!value)
                continue;
            (attr->index == Ka_MatAttr::SHININESS ? record.shininess : record.alpha) = value->value;
        }
    }
    for (const KaTexture& texture : material.textures) {
        KaMDTexture t;
        t.name = texture.fileName;
        t.alphaOverrideImage = texture.alphaOverrideImage;
        t.type = texture.type;
        // No unit is assigned; the writer prints UNIT only above 0.
        t.unit = -1;
        record.textures.append(t);
    }
}

void KaModelToModelData(KaModelData& data, const KaModel& model, unsigned pooling)
{
    data.combineVertexNormals = model.combineVertexNormals;
    // The switch must be set before the first pool is built, and the scope lasts to the end of the
    // function.
    PoolingScope scope {int(pooling)};
    KtArray<KaMDSliderGroup> groups;
    for (KaMDSliderGroup* group : KtListRange<KaMDSliderGroup*>(model.sliderGroups))
        if (group)
            groups.append(*group);
    data.setSliderGroups(groups);
    data.lengthUnits = model.lengthUnitName;
    data.lengthScale = model.lengthUnitScale;
    data.angleUnits = model.angleUnitName;
    data.angleScale = model.angleUnitScale;
    data.addBodies(model);
    data.addMaterials(model);

    std::vector<std::pair<const KaBody*, std::unique_ptr<KaVertexPool>>> pools;
    for (const KaBody* body : model.bodies)
        if (body && body->hasGeometry())
            pools.emplace_back(body, std::make_unique<KaVertexPool>(*body));
    for (const auto& entry : pools)
        data.addBodyVertices(model, *entry.first, *entry.second);
    // The pools are in model order, so one counter is enough to match them. With three bodies, the
    // second having bones only, there are two pools: the second body does not match the pool
    // waiting for the third and gets null.
    size_t next = 0;
    for (const KaBody* body : model.bodies) {
        if (!body || (!body->hasGeometry() && body->bones().count() == 0))
            continue;
        const KaVertexPool* pool = nullptr;
        if (next < pools.size() && pools[next].first == body)
            pool = pools[next++].second.get();
        data.addBodyGeometry(model, *body, pool);
    }
}

void KaBodyToModelData(KaModelData& data, const KaModel& model, int bodyId, int pooling)
{
    const KaBody* body = model.body(bodyId);
    // An unknown id adds nothing and pushes no error here.
    if (!body)
        return;
    data.addBody(*body);
    KtList<KaMaterial*> used;
    model.collectBodyMaterials(used, bodyId);
    for (KaMaterial* material : KtListRange<KaMaterial*>(used)) {
        // The check by name lets several bodies be added to the same data without repeating a
        // material they share.
        if (material && !data.findMaterial(material->name))
            data.addMaterial(*material);
    }
    PoolingScope scope(pooling);
    std::unique_ptr<KaVertexPool> pool;
    if (body->hasGeometry()) {
        pool = std::make_unique<KaVertexPool>(*body);
        data.addBodyVertices(model, *body, *pool);
    }
    // The geometry record is added even without a pool, so that the bones of the body are kept.
    data.addBodyGeometry(model, *body, pool.get());
}
