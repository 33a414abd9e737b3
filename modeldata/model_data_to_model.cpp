// Model data into the body model: materials, bodies with their transforms,
// and the elements of every geometry with their vertex effects.

#include "modeldata/model_data.h"
#include "modeldata/vertex_set_lookup.h"

#include "model/body.h"
#include "model/bone.h"
#include "model/default_materials.h"
#include "model/material.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "model/vertex.h"
#include "model/vertex_effect.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <map>
#include <memory>
#include <vector>

// The result is built from the identity system, so nothing that out held before survives. The
// three angles are passed in x, y, z order, and rotationOrder alone decides how they are combined.
void KaMDBody::getTransform(KtCoordSystem& out) const
{
    KtMatrix3 rotation;
    const float angles[3] = {coordinateSystem.rotation.x, coordinateSystem.rotation.y, coordinateSystem.rotation.z};
    KtEulerToMatrix(rotation, angles, coordinateSystem.rotationOrder);
    out = gIdentityCoordSystem;
    out.setRotation(rotation);
    out.setTranslation(coordinateSystem.translation);
}

// A null field in the record adds no attribute, so a colour that was never given stays distinct
// from one given as black. The id is not set here; toModelMaterials assigns it once the target
// model is known.
KaMaterial KaModelDataToMaterial(const KaMDMaterial& record)
{
    KaMaterial material;
    material.name = record.name;
    if (!record.emission.isNull()) {
        const KtPoint& c = record.emission.value();
        material.addAttribute(KaMatEmissionAttr(c.x, c.y, c.z));
    }
    if (!record.ambient.isNull()) {
        const KtPoint& c = record.ambient.value();
        material.addAttribute(KaMatAmbientAttr(c.x, c.y, c.z));
    }
    if (!record.diffuse.isNull()) {
        const KtPoint& c = record.diffuse.value();
        material.addAttribute(KaMatDiffuseAttr(c.x, c.y, c.z));
    }
    if (!record.specular.isNull()) {
        const KtPoint& c = record.specular.value();
        material.addAttribute(KaMatSpecularAttr(c.x, c.y, c.z));
    }
    if (!record.shininess.isNull())
        material.addAttribute(KaMatShininessAttr(record.shininess.value()));
    if (!record.alpha.isNull()) {
        material.addAttribute(KaMatAlphaAttr(record.alpha.value()));
        // The flag follows from alpha: 0.5 marks the material transparent, while 1.0 adds the
        // attribute but leaves the flag as it was. With no alpha at all, neither happens.
        if (record.alpha.value() < 1.0f)
            material.transparent = true;
    }
    for (const KaMDTexture& t : record.textures) {
        // The record supplies only the type, file name and alpha override; the source kind and
        // unit are the same for every texture converted here.
        KaTexture texture;
        texture.sourceKind = KaTexture::IMAGE_FILE;
        texture.type = t.type;
        texture.unit = -1;
        texture.fileName = t.name;
        texture.alphaOverrideImage = t.alphaOverrideImage;
        material.textures.append(texture);
    }
    return material;
}

// Looks for a material in data equal to record and returns its name, or an empty string when there
// is none. Both sides go through KaModelDataToMaterial first, so materials are compared in their
// model form and not as raw records.
KtStr KaMDMaterialsToMaterials(const KaModelData& data, const KaMDMaterial& record, int compareTextures)
{
    // Owns the converted materials, while list holds plain pointers to them. Each one is allocated
    // separately, so growth of the vector does not move a material that list already points to.
    std::vector<std::unique_ptr<KaMaterial>> converted;
    KtList<KaMaterial*> list;
    for (const KaMDMaterial* m : data.materials) {
        if (!m)
            continue;
        converted.push_back(std::make_unique<KaMaterial>(KaModelDataToMaterial(*m)));
        list.append(converted.back().get());
    }
    KaMaterial material = KaModelDataToMaterial(record);
    const KaMaterial* equal = KaFindEqualMaterial(list, material, compareTextures != 0);
    // The match belongs to converted, which dies on return, so the name is handed back by value
    // and not as a pointer.
    return equal ? equal->name : KtStr();
}

// Changes the arrays in place, so callers must read the vertex count again afterwards. coords is
// null for untextured polygons; the warning is pushed only when something was removed.
void KaMDRemoveDuplicateVertices(KtArray<KaVertex>& vertices, KtArray<KaTextureCoords>* coords)
{
    if (KaRemoveDuplicateVertices(vertices, coords))
        KtPushWarning("Duplicate vertex coordinates in polygon removed.");
}

// Bodies and materials must come first, because convertGeometry finds both by name in the model
// and stops at the first name it cannot resolve.
void KaModelData::toModel(KaModel& model) const
{
    toModelBodiesAndMaterials(model);
    convertGeometry(model, true);
}

// Copies the model-wide settings, then takes in every material, including the bone material and
// names the model already has. The return value is that of toModelBodies: 0 means failure.
int KaModelData::toModelBodiesAndMaterials(KaModel& model) const
{
    model.combineVertexNormals = combineVertexNormals;
    model.setSliderGroups(sliderGroups);
    toModelMaterials(model, true, false);
    return toModelBodies(model);
}

// Appends the materials in record order. includeBoneMaterial set to false leaves out the record
// that carries the bone material's name; skipExistingNames leaves out records whose name is
// already found in the model.
void KaModelData::toModelMaterials(KaModel& model, bool includeBoneMaterial, bool skipExistingNames) const
{
    const KtStr boneMaterial = KaGetBoneMaterialName();
    for (const KaMDMaterial* m : materials) {
        if (!m)
            continue;
        if (!includeBoneMaterial && m->name == boneMaterial)
            continue;
        if (skipExistingNames && model.findMaterial(m->name.c_str()))
            continue;
        KaMaterial material = KaModelDataToMaterial(*m);
        // The free id is asked for in each pass, right before the material is added, since every
        // addition uses one up.
        material.id = model.firstFreeMaterialId();
        model.addMaterial(material);
    }
}

namespace {

// The present bodies by name, the one of lowest id for each name.
class BodyNames {
public:
    explicit BodyNames(const KaModel& model)
    {
        for (KaBody* b : model.bodies)
            if (b)
                add(b);
    }
    // Keeps the lowest id when a name repeats, whatever the order of insertion: after "arm" with
    // id 5, an "arm" with id 3 replaces it, and a later one with id 8 is ignored.
    void add(KaBody* b)
    {
        auto it = mBodies.find(*b->name());
        if (it == mBodies.end())
            mBodies.emplace(*b->name(), b);
        else if (b->id() < it->second->id())
            it->second = b;
    }
    // Returns null for an unknown name; callers turn that into their own error message.
    KaBody* find(const KtStr& name) const
    {
        auto it = mBodies.find(name);
        return it == mBodies.end() ? nullptr : it->second;
    }

private:
    std::map<KtStr, KaBody*> mBodies;
};

} // namespace

// Adds the bodies in record order and returns 0 on the first error, leaving the bodies added
// before it in the model. On success the result is the length of the record list, in which null
// entries count too.
int KaModelData::toModelBodies(KaModel& model) const
{
    if (!model.body(0))
        model.addReferenceBody();
    // No bodies is a success too: the result is never 0 then.
    if (bodies.count() == 0)
        return 1;
    // Built after the reference body is ensured, so that body can be found by name as a parent as
    // well.
    BodyNames names(model);
    // Numbering starts at 1 because id 0 is the reference body. The type is wider than int so that
    // the range can be tested before the value is narrowed.
    long long running = 1;
    for (const KaMDBody* record : bodies) {
        if (!record)
            continue;
        // An explicit id also restarts the count for the records after it: no id, id 10, no id
        // gives 1, 10, 11.
        if (!record->id.isNull())
            running = record->id.value();
        // Two bodies must never share an id: a replaced body would leave
        // its elements pointing at nothing.
        if (running >= 0 && running <= KaMaxBodyId && model.body(int(running))) {
            KtPushError("Multiple bodies have id %lld.", running);
            return 0;
        }
        // Passing this test is what makes the cast to int in setId lossless.
        if (running < 0 || running > KaMaxBodyId) {
            KtPushError(
                "Body id %lld of body \"%s\" is out of range (0 to %d).", running, record->name.c_str(), KaMaxBodyId);
            return 0;
        }
        KaBody body;
        body.setId(int(running));
        // -1 means that no parent was found. It cannot clash with the id of a body added here, as
        // those start at 0.
        int parentId = -1;
        // GLOBAL in any case, as the reader accepts it, is the top level.
        if (!record->parentName.isNull() && record->parentName.compareNoCase("GLOBAL") == 0) {
            // Top-level bodies hang from the reference body, whose id is 0.
            parentId = 0;
        } else if (const KaBody* parent = names.find(record->parentName)) {
            parentId = parent->id();
        }
        // Only bodies already in the model or added by an earlier record can be found, so a parent
        // must be listed before its children.
        if (parentId == -1) {
            KtPushError("Body \"" + record->name + "\" specifies a parent body, \"" + record->parentName
                + "\", that does not exist.");
            return 0;
        }
        body.setParentId(parentId);
        body.setName(record->name);
        KtCoordSystem transform;
        record->getTransform(transform);
        body.setTransform(transform);
        KaBody* added = model.addBody(body);
        if (!added)
            return 0;
        // Registers the pointer returned by the model, not the local body, which ends with this
        // pass. From here on, later records can name this body as their parent.
        names.add(added);
        ++running;
    }
    return bodies.count();
}

namespace {

using EffectList = std::vector<std::unique_ptr<Ka_VertexEffect>>;

// What one geometry's elements are built from.
struct GeometrySource {
    // Stays null when the geometry's vertex set is not found. count() is then 0, so any element
    // that references a vertex fails in buildVertex.
    const KaMDVertices* set = nullptr;
    // One list for each vertex of the set, at the 1-based vertex index minus 1. It must be sized
    // to count() before effects are stored or vertices are built.
    std::vector<EffectList> effects;
    const KaMDGeometry* geometry = nullptr;
    const KaBody* body = nullptr;

    int count() const { return set ? set->coordinates.count() : 0; }

    // Vertex of 1-based index i: position and clones of its effects.
    bool buildVertex(KaVertex& v, int index) const
    {
        // Valid indices run from 1 to count(): index 1 reads coordinates[0], and index 0 is an
        // error.
        if (index < 1 || index > count()) {
            KtPushError("GEOMETRY of body \"" + *body->name() + "\" references a vertex that does not exist.");
            return false;
        }
        v.setPosition(set->coordinates[index - 1]);
        // Several elements may use the same vertex, so each built vertex gets its own clones and
        // the originals stay here for the next use.
        for (const auto& e : effects[size_t(index - 1)])
            v.addEffect(e->clone());
        return true;
    }

    template <class Item>
    bool buildVertices(const KtDArray<Item>& items, unsigned long from, unsigned long to, KtArray<KaVertex>& vertices,
        KtArray<KaTextureCoords>* coords) const;
};

int vertexIndexOf(int item) { return item; }

// Together with the int overload, this lets buildVertices serve plain index lists and textured
// ones with the same code.
int vertexIndexOf(const KaMDTVertexIndex& item) { return item.vertexIndex; }

// Plain indices carry no texture coordinates. This overload lets the template compile for them and
// leaves the output untouched.
bool textureCoordsOf(int, const KtDArray<KaTextureCoords>&, KaTextureCoords&) { return true; }

bool textureCoordsOf(const KaMDTVertexIndex& item, const KtDArray<KaTextureCoords>& all, KaTextureCoords& out)
{
    // Texture coordinate indices are 1-based, like vertex indices.
    if (item.textureCoordinateIndex < 1 || item.textureCoordinateIndex > all.count()) {
        KtPushError("Invalid texture coordinate index.");
        return false;
    }
    out = all[item.textureCoordinateIndex - 1];
    return true;
}

// Builds one element from the half-open range from..to of items: 3 and 7 take items 3 to 6, so n
// is 4. coords, when given, gets the same length, and entry k belongs to vertex k. On failure the
// arrays are only partly filled and must not be used.
template <class Item>
bool GeometrySource::buildVertices(const KtDArray<Item>& items, unsigned long from, unsigned long to,
    KtArray<KaVertex>& vertices, KtArray<KaTextureCoords>* coords) const
{
    // Tested before the subtraction, because the offsets are unsigned and a from beyond to would
    // wrap round to a huge number.
    if (from > to || to > (unsigned long)items.count()) {
        KtPushError("GEOMETRY of body \"" + *body->name() + "\" has broken element offsets.");
        return false;
    }
    int n = int(to - from);
    vertices.resize(n);
    if (coords)
        coords->resize(n);
    for (int k = 0; k < n; ++k) {
        const Item& item = items[int(from) + k];
        if (!buildVertex(vertices[k], vertexIndexOf(item)))
            return false;
        if (coords && !textureCoordsOf(item, geometry->textureCoordinates, (*coords)[k]))
            return false;
    }
    return true;
}

// Calls add once for each element, in list order. offsets needs one entry more than there are
// elements: 0, 4, 7 describes two, of items 0 to 3 and 4 to 6. The first broken element ends the
// loop with false, but those already passed to add stay in the model.
template <class List, class Add>
bool convertList(const GeometrySource& source, const List& list, bool textured, Add add)
{
    for (int e = 0; e < list.elementCount(); ++e) {
        // Fresh arrays for each element, so add is free to shorten them or move their contents
        // away.
        KtArray<KaVertex> vertices;
        KtArray<KaTextureCoords> coords;
        if (!source.buildVertices(
                list.indices, list.offsets[e], list.offsets[e + 1], vertices, textured ? &coords : nullptr))
            return false;
        add(vertices, coords);
    }
    return true;
}

} // namespace

// Resolves each geometry's body, vertex set and materials by name, gathers the vertex effects,
// then adds the elements group by group. An error is pushed as a message and ends the whole
// conversion, keeping what was added so far. withBones decides whether the groups' bones are added
// too.
void KaModelData::convertGeometry(KaModel& model, bool withBones) const
{
    BodyNames bodyNames(model);
    // emplace does not overwrite, so the first material in the model's list wins when a name
    // repeats; for bodies it is the lowest id.
    std::map<KtStr, KaMaterial*> materialNames;
    for (KaMaterial* m : KtListRange<KaMaterial*>(model.materials))
        if (m)
            materialNames.emplace(m->name, m);
    KaVertexSetLookup sets(vertices);

    for (const KaMDGeometry* g : geometries) {
        if (!g)
            continue;
        GeometrySource source;
        source.geometry = g;
        source.body = bodyNames.find(g->bodyName);
        if (!source.body) {
            KtPushError("GEOMETRY section specifies a body, \"" + g->bodyName + "\", that does not exist.");
            return;
        }
        const int bodyId = source.body->id();
        source.set = sets.find(g->verticesName);
        // Creates an empty effect list for every vertex, so that the 1-based indices checked below
        // can be used as slots directly.
        source.effects.resize(size_t(source.count()));
        if (source.set) {
            for (KaMDVEffects* block : KtListRange<KaMDVEffects*>(source.set->effects)) {
                for (KaMDFlexVEffects* flex : KtListRange<KaMDFlexVEffects*>(block->flexEffects)) {
                    const KaBody* flexBody = bodyNames.find(flex->bodyName);
                    // Checked before the weights are read, so an unknown body is an error even
                    // when the flex effect has no weights.
                    if (!flexBody) {
                        KtPushError("A flexible vertex effect on body \"" + *source.body->name()
                            + "\" flexes to a non-existing body \"" + flex->bodyName + "\".");
                        return;
                    }
                    for (const KaMDFlexVEffects::Weight& w : flex->weights) {
                        if (w.vertexIndex < 1 || w.vertexIndex > source.count()) {
                            KtPushError("A FLEX weight of body \"" + *source.body->name()
                                + "\" references a vertex that does not exist.");
                            return;
                        }
                        std::unique_ptr<Ka_VertexEffect> effect;
                        // A flex to the geometry's own parent needs no body id, while any other
                        // target must be stored. For a body with parent 2, a flex to body 2
                        // becomes a KaVertexFlexEffect and one to body 5 a KaVertexFlex2Effect
                        // with bodyId 5.
                        if (flexBody->id() == source.body->parentId()) {
                            auto e = std::make_unique<KaVertexFlexEffect>();
                            e->weight = w.weight;
                            effect = std::move(e);
                        } else {
                            auto e = std::make_unique<KaVertexFlex2Effect>();
                            e->weight = w.weight;
                            e->bodyId = flexBody->id();
                            effect = std::move(e);
                        }
                        // Appending lets one vertex collect several effects. Within a block, its
                        // flex effects come before its blend effects, and buildVertex clones them
                        // in that order.
                        source.effects[size_t(w.vertexIndex - 1)].push_back(std::move(effect));
                    }
                }
                for (KaMDBlendVEffects* blend : KtListRange<KaMDBlendVEffects*>(block->blendEffects)) {
                    for (const KaMDBlendVEffects::Vector& v : blend->vectors) {
                        if (v.vertexIndex < 1 || v.vertexIndex > source.count()) {
                            KtPushError("A BLEND vector of body \"" + *source.body->name()
                                + "\" references a vertex that does not exist.");
                            return;
                        }
                        auto e = std::make_unique<KaVertexBlendEffect>();
                        e->vector = KtPoint(v.x, v.y, v.z);
                        e->sliderGroup = blend->sliderGroupName;
                        e->slider = blend->sliderName;
                        source.effects[size_t(v.vertexIndex - 1)].push_back(std::move(e));
                    }
                }
            }
        }

        for (KaMDMaterialGroup* group : KtListRange<KaMDMaterialGroup*>(g->materialGroups)) {
            auto found = materialNames.find(group->materialName);
            if (found == materialNames.end()) {
                KtPushError(
                    "MATERIAL_GROUP specifies a material, \"" + group->materialName + "\", that does not exist.");
                return;
            }
            const int materialId = found->second->id;
            // Bones belong to the geometry's body and take the material of their group.
            if (withBones) {
                for (const KaMDBone& b : group->bones) {
                    KaBone bone;
                    bone.bodyId = bodyId;
                    bone.materialId = materialId;
                    bone.first = b.start;
                    bone.second = b.end;
                    model.addBone(bone);
                }
            }
            // The four lists are converted in turn, and && skips the rest once one fails.
            bool ok = convertList(source, group->polygons, false,
                          [&](KtArray<KaVertex>& v, KtArray<KaTextureCoords>&) {
                              KaMDRemoveDuplicateVertices(v, nullptr);
                              // Counted after the duplicates are gone: four vertices of which two
                              // are repeats leave two, and the polygon is dropped. The return
                              // leaves only the lambda, so conversion goes on with the next
                              // polygon.
                              if (v.count() <= 2) {
                                  KtPushWarning("Degenerate polygon removed");
                                  return;
                              }
                              KaPolygon polygon;
                              polygon.setVertices(v);
                              polygon.materialId = materialId;
                              polygon.setBodyId(bodyId);
                              model.addPolygon(bodyId, polygon);
                          })
                && convertList(source, group->texturedPolygons, true,
                    [&](KtArray<KaVertex>& v, KtArray<KaTextureCoords>& c) {
                        // The texture coordinates go along with the vertices, since
                        // setTextureCoords below relies on the two still matching by position.
                        KaMDRemoveDuplicateVertices(v, &c);
                        if (v.count() < 3) {
                            KtPushWarning("Degenerate polygon removed.");
                            return;
                        }
                        KaTexturedPolygon polygon;
                        polygon.setVertices(v);
                        polygon.setTextureCoords(c);
                        polygon.materialId = materialId;
                        polygon.setBodyId(bodyId);
                        model.addTexturedPolygonCopy(bodyId, polygon);
                    })
                && convertList(source, group->triangleStrips, false,
                    [&](KtArray<KaVertex>& v, KtArray<KaTextureCoords>&) {
                        KaTMesh mesh;
                        // One flag for each vertex, all 0. The count has to be read before the
                        // next statement moves the vertices out of v.
                        mesh.swapFlags = KtDArray<int>(v.count(), 0);
                        // Strips keep their vertices as listed: unlike polygons, they go through
                        // neither duplicate removal nor a minimum count.
                        static_cast<KtArray<KaVertex>&>(mesh.vertices) = std::move(v);
                        mesh.materialId = materialId;
                        mesh.setBodyId(bodyId);
                        model.addTMeshCopy(bodyId, mesh);
                    })
                && convertList(source, group->texturedTriangleStrips, true,
                    [&](KtArray<KaVertex>& v, KtArray<KaTextureCoords>& c) {
                        KaTexturedTMesh mesh;
                        // As with plain strips, the flags are sized while v still holds its
                        // vertices.
                        mesh.swapFlags = KtDArray<int>(v.count(), 0);
                        static_cast<KtArray<KaVertex>&>(mesh.vertices) = std::move(v);
                        mesh.setTextureCoords(c);
                        mesh.materialId = materialId;
                        mesh.setBodyId(bodyId);
                        model.addTexturedTMesh(bodyId, mesh);
                    });
            // The failing step has already pushed its message, so this only stops the remaining
            // groups and geometries.
            if (!ok)
                return;
        }
    }
}
