// The file side of the drawable model: reading model files of both
// versions, export into a body model or model data, writing, merging a body
// model in, and the checks.

#include "bodydraw/drawable_model.h"

#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_light.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "model/body.h"
#include "model/body_hierarchy.h"
#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/material.h"
#include "model/model.h"
#include "model/model_file_v1.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "modeldata/model_data.h"
#include "motion/error_mark.h"
#include "toolkit/comp_stream.h"
#include "toolkit/file_check.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/rotation.h"

#include <iostream>
#include <map>
#include <memory>
#include <vector>

// Reads a model from a file and returns whether that worked. On a read error the model is cleared,
// so no half-read content remains.
bool KagModel::readFile(const char* path)
{
    KaErrorMark mark;
    KtCompIFStream in(path);
    // An error already pushed while opening the stream needs no second message.
    if (mark.errorSince())
        return false;
    if (!in) {
        KtPushError("Unable to open \"%s\".", path);
        return false;
    }
    KtStr directory = KtPathDirName(path);
    if (directory.isNull())
        directory = ".";
    // Success is judged by the errors pushed since the mark, not by the return value of read.
    read(in, directory, path);
    if (mark.errorSince()) {
        KtPushError("Unable to read \"%s\".", path);
        clear();
        return false;
    }
    return true;
}

// Picks the reader by the version in the header and builds this model from the intermediate form
// it fills. Errors are left in the message list for the caller.
bool KagModel::read(std::istream& in, const KtStr& directory, const KtStr& path)
{
    KaErrorMark mark;
    float version = 0.0f;
    if (!KaReadModelFileHeader(in, &version)) {
        KtPushError("File is not a valid %s.", "Kor Graphic Model File");
        return false;
    }
    // Version 1.5, for instance, goes through the older body model, while 2.0 and above are read
    // as model data.
    if (version < 2.0f) {
        KaModel model;
        model.version = version;
        model.readV1(in);
        if (mark.errorSince())
            return false;
        return build(model);
    }
    KaModelData data;
    data.readCached(in, directory, true, path);
    if (mark.errorSince())
        return false;
    return build(data);
}

namespace {
// Material ids size the material table when a body model is merged in.
constexpr long long kMaxMaterialId = 99999;

void exportVertices(
    KtDArray<KaVertex>& out, const std::vector<KagVertex*>& in, const KagBody& body, KtArray<KagSliderGroup*>& groups)
{
    // The output keeps the order of the input, because texture coordinates and swap flags are
    // matched to vertices by position.
    out.resize(int(in.size()));
    for (size_t i = 0; i < in.size(); ++i)
        in[i]->toKaVertex(out[int(i)], body.id(), -2, body.parentId(), body.parentId(), nullptr, groups);
}

KtArray<KaTextureCoords> coordsOf(const std::vector<KaTextureCoords>& tc)
{
    KtArray<KaTextureCoords> out(int(tc.size()));
    for (size_t i = 0; i < tc.size(); ++i)
        out[int(i)] = tc[i];
    return out;
}

KtDArray<int> flagsOf(const std::vector<int>& flags)
{
    KtDArray<int> out(int(flags.size()));
    for (size_t i = 0; i < flags.size(); ++i)
        out[int(i)] = flags[i];
    return out;
}

// A name as files carry it: blanks become "_".
KtStr exportName(const KtStr& name)
{
    // "left arm" becomes "left_arm". Names that refer to a body or material must pass through here
    // as well, or they would no longer match the record they mean.
    KtStr s = name;
    if (!s.isNull())
        s.replaceAll(" ", "_");
    return s;
}

// Adds a body, its geometry and then its subtree to a body model. The record goes in before the
// elements and bones that refer to its id, and parents go in before their children.
void bodyToModel(KaModel& model, KagBody& body)
{
    KaBody record;
    body.toBodyObj(record);
    model.addBody(record);
    // Export takes the rest shape, not a pose the vertices may currently be deformed into.
    body.restoreAllRestVertices();
    KtArray<KagSliderGroup*> groups;
    const int id = body.id();
    for (int i = 0; i < body.elementCount; ++i) {
        const Kag_BodyElement* e = body.elements[i];
        // Elements without a material are written with id 0.
        const int materialId = e->material ? e->material->id() : 0;
        // The type decides which class the element is cast to, so the two must agree.
        switch (e->type) {
        case Kag_BodyElement::POLYGON: {
            KaPolygon p;
            p.bodyId = id;
            p.materialId = materialId;
            exportVertices(p.vertices, static_cast<const KagPolygon*>(e)->vertices, body, groups);
            model.addPolygon(id, p);
            break;
        }
        case Kag_BodyElement::TEXTURED_POLYGON: {
            const auto* src = static_cast<const KagTexturedPolygon*>(e);
            KaTexturedPolygon p;
            p.bodyId = id;
            p.materialId = materialId;
            exportVertices(p.vertices, src->vertices, body, groups);
            p.setTextureCoords(coordsOf(src->texCoords));
            model.addTexturedPolygonCopy(id, p);
            break;
        }
        case Kag_BodyElement::TMESH: {
            const auto* src = static_cast<const KagTMesh*>(e);
            KaTMesh s;
            s.bodyId = id;
            s.materialId = materialId;
            exportVertices(s.vertices, src->vertices, body, groups);
            s.swapFlags = flagsOf(src->swapFlags);
            model.addTMeshCopy(id, s);
            break;
        }
        case Kag_BodyElement::TEXTURED_TMESH: {
            const auto* src = static_cast<const KagTexturedTMesh*>(e);
            KaTexturedTMesh s;
            s.bodyId = id;
            s.materialId = materialId;
            exportVertices(s.vertices, src->vertices, body, groups);
            s.swapFlags = flagsOf(src->swapFlags);
            s.setTextureCoords(coordsOf(src->texCoords));
            model.addTexturedTMesh(id, s);
            break;
        }
        default: break; // flexible polygons stay on this side
        }
    }
    for (const KagBone& b : body.bones) {
        KaBone bone;
        bone.bodyId = id;
        bone.materialId = b.material ? b.material->id() : 0;
        bone.first = b.start;
        bone.second = b.end;
        model.addBone(bone);
    }
    for (KagBody* c : body.children)
        bodyToModel(model, *c);
}
} // namespace

// Fills a body model from this one. The root is represented by the reference body, and the export
// starts at its children.
void KagModel::toModel(KaModel& model)
{
    model.combineVertexNormals = combineVertexNormals;
    model.addReferenceBody();
    for (const KagMaterial* m : materials) {
        // The material table can have gaps where an id is unused.
        if (!m)
            continue;
        KaMaterial material;
        m->toKaMaterial(material);
        model.addMaterial(material);
    }
    for (const KagLight* l : KtListRange<KagLight*>(lights))
        model.addLight(*l);
    for (const KagLightingModel* l : KtListRange<KagLightingModel*>(lightingModels))
        model.addLightingModel(*l);
    if (bodies.count() > 0 && bodies[0])
        for (KagBody* c : bodies[0]->children)
            bodyToModel(model, *c);
}

// Hands over copies of the bodies in an array indexed by body id, with null where an id is free.
void KagModel::toBodyHierarchy(KaBodyHierarchy& hierarchy) const
{
    KtArray<KaBodyObj*> copies(bodies.count());
    for (int i = 0; i < bodies.count(); ++i) {
        copies[i] = nullptr;
        if (bodies[i]) {
            copies[i] = new KaBodyObj;
            bodies[i]->toBodyObj(*copies[i]);
        }
    }
    hierarchy.assign(copies);
    // The temporary copies belong to this function and are deleted once assign has used them.
    for (KaBodyObj* b : copies)
        delete b;
}

namespace {
// The records of one body's geometry; its vertices are numbered from 1 in
// the order of its vertex array.
void geometryToModelData(KaModelData& data, const KagModel& model, KagBody& body)
{
    const KtStr name = exportName(*body.name());
    // Maps each vertex to its number in the file, so that elements and effects can refer to it.
    std::map<const KagVertex*, int> number;
    KaMDVertices set;
    set.name = KaMakeVerticesName(name);
    set.coordinates.setSize(body.vertices.count());
    for (int i = 0; i < body.vertices.count(); ++i) {
        set.coordinates[i] = *body.vertices[i];
        number[body.vertices[i]] = i + 1;
    }

    // Flex weights by the body they refer to, in order of first reference.
    std::vector<int> flexBodies;
    auto refer = [&flexBodies](int id) {
        for (int b : flexBodies)
            if (b == id)
                return;
        flexBodies.push_back(id);
    };
    // Tells which body an effect ties its vertex to: the parent for FLEX, the stored id for FLEX2.
    // Blend effects and FLEX2 effects on a missing body give -1 and produce no flex record.
    auto target = [&body, &model](const Kag_VertexEffect* e) {
        if (e->kind() == Ka_VertexEffect::FLEX)
            return body.parentId();
        if (e->kind() == Ka_VertexEffect::FLEX2) {
            int id = static_cast<const KagVertexFlex2Effect*>(e)->bodyId;
            return model.getBody(id) ? id : -1;
        }
        return -1;
    };
    // Parent id 0 is a valid target, hence the comparison with zero rather than a test for a
    // positive id.
    for (const KagVertex* v : body.vertices)
        for (const Kag_VertexEffect* e : v->effects)
            if (target(e) >= 0)
                refer(target(e));
    KaMDVEffects effects;
    for (int id : flexBodies) {
        KaMDFlexVEffects flex;
        const KagBody* other = model.getBody(id);
        flex.bodyName = other ? exportName(*other->name()) : KtStr("GLOBAL");
        for (int i = 0; i < body.vertices.count(); ++i) {
            for (const Kag_VertexEffect* e : body.vertices[i]->effects) {
                // A FLEX effect and a FLEX2 effect that point at the parent share the same target
                // and end up in one record.
                if (target(e) != id)
                    continue;
                float w = e->kind() == Ka_VertexEffect::FLEX ? static_cast<const KagVertexFlexEffect*>(e)->weight
                                                             : static_cast<const KagVertexFlex2Effect*>(e)->weight;
                flex.weights.append(KaMDFlexVEffects::Weight {w, i + 1});
            }
        }
        if (flex.weights.count() > 0)
            effects.addFlexVEffects(flex);
    }
    // Effects are stored per vertex here but per slider in the file, so the vertices are searched
    // once for each slider.
    for (const KagSliderGroup* g : model.sliderGroups) {
        for (int s = 0; s < g->sliders.count(); ++s) {
            KaMDBlendVEffects blend;
            blend.sliderGroupName = g->name;
            blend.sliderName = g->sliders[s].name;
            for (int i = 0; i < body.vertices.count(); ++i) {
                for (const Kag_VertexEffect* e : body.vertices[i]->effects) {
                    if (e->kind() != Ka_VertexEffect::BLEND)
                        continue;
                    const auto* b = static_cast<const KagVertexBlendEffect*>(e);
                    // The slider is matched by group pointer and index; the names serve only the
                    // written record.
                    if (b->sliderGroup == g && b->sliderIndex == s)
                        blend.vectors.append(KaMDBlendVEffects::Vector {b->offset.x, b->offset.y, b->offset.z, i + 1});
                }
            }
            // Sliders that move no vertex of this body leave no record.
            if (blend.vectors.count() > 0)
                effects.addBlendVEffects(blend);
        }
    }
    if (effects.flexEffects.count() > 0 || effects.blendEffects.count() > 0)
        set.addEffects(effects);

    KaMDGeometry geometry;
    geometry.bodyName = name;
    // A body without vertices gets no vertex record, and its geometry then names none.
    if (body.vertices.count() > 0) {
        data.addVertices(set);
        geometry.verticesName = set.name;
    }
    KtDArray<KaTextureCoords> all;
    body.appendTextureCoordinates(all);
    // Gives a coordinate pair its number, starting at 1, and adds it if it is new. Pairs are
    // compared exactly, so (0, 0), (1, 0), (0, 0) are numbered 1, 2, 1 and two pairs are stored.
    auto texNumber = [&geometry](const KaTextureCoords& c) {
        for (int i = 0; i < geometry.textureCoordinates.count(); ++i) {
            const KaTextureCoords& t = geometry.textureCoordinates[i];
            if (t.s == c.s && t.t == c.t)
                return i + 1;
        }
        geometry.textureCoordinates.append(c);
        return geometry.textureCoordinates.count();
    };
    // Entering the coordinates up front fixes their numbers in the body's own order, independent
    // of the material groups below.
    for (const KaTextureCoords& c : all)
        texNumber(c);

    KtDArray<KagMaterial*> used;
    body.listMaterials(used);
    // The file groups geometry by material, so bones and elements are gathered in one pass per
    // material. A null material gives a group with a null name.
    for (const KagMaterial* m : used) {
        KaMDMaterialGroup group;
        group.materialName = m ? exportName(m->name) : KtStr();
        for (const KagBone& b : body.bones)
            if (b.material == m)
                group.bones.append(KaMDBone {b.start, b.end});
        for (int i = 0; i < body.elementCount; ++i) {
            const Kag_BodyElement* e = body.elements[i];
            if (e->material != m)
                continue;
            auto plain = [&number](KaMDIndexList& list, const std::vector<KagVertex*>& vs) {
                for (const KagVertex* v : vs)
                    list.indices.append(number[v]);
                // An offset is the end of an element within the shared index list: a triangle
                // followed by a quad gives offsets 3 and 7.
                list.offsets.append((unsigned long)list.indices.count());
            };
            auto textured = [&number, &texNumber](KaMDTIndexList& list, const std::vector<KagVertex*>& vs,
                                const std::vector<KaTextureCoords>& tc) {
                for (size_t k = 0; k < vs.size(); ++k)
                    list.indices.append(KaMDTVertexIndex {number[vs[k]], k < tc.size() ? texNumber(tc[k]) : 1});
                list.offsets.append((unsigned long)list.indices.count());
            };
            switch (e->type) {
            case Kag_BodyElement::POLYGON: plain(group.polygons, static_cast<const KagPolygon*>(e)->vertices); break;
            case Kag_BodyElement::TEXTURED_POLYGON: {
                const auto* p = static_cast<const KagTexturedPolygon*>(e);
                textured(group.texturedPolygons, p->vertices, p->texCoords);
                break;
            }
            case Kag_BodyElement::TMESH: plain(group.triangleStrips, static_cast<const KagTMesh*>(e)->vertices); break;
            case Kag_BodyElement::TEXTURED_TMESH: {
                const auto* s = static_cast<const KagTexturedTMesh*>(e);
                textured(group.texturedTriangleStrips, s->vertices, s->texCoords);
                break;
            }
            // Element types without a list in the group are not written.
            default: break;
            }
        }
        // A group can turn out empty when its material is used only by elements that are not
        // written.
        if (group.bones.count() > 0 || group.countElements() > 0)
            geometry.addMaterialGroup(group);
    }
    if (geometry.materialGroups.count() > 0)
        data.addGeometry(geometry);
}

// Writes a body's record, its geometry unless bodiesOnly is set, and then its subtree, so parents
// precede their children in the data.
void bodyToModelData(KaModelData& data, const KagModel& model, KagBody& body, bool bodiesOnly)
{
    KaMDBody record;
    record.name = exportName(*body.name());
    record.id.set(body.id());
    record.coordinateSystem.translation = body.localMatrix.translation();
    record.coordinateSystem.rotationOrder = KaMDDefaultRotationOrder();
    KtMatrix3 rotation;
    body.localMatrix.getRotation(rotation);
    float angles[3] = {0.0f, 0.0f, 0.0f};
    // The angles depend on the rotation order, so they are computed with the same order that the
    // record stores.
    KtRotationToEuler(angles, record.coordinateSystem.rotationOrder.items(), rotation);
    record.coordinateSystem.rotation = KtPoint(angles[0], angles[1], angles[2]);
    const KagBody* parent = body.parent();
    // Direct children of the root name GLOBAL as their parent, since the root itself gets no
    // record.
    record.parentName = body.parentId() == 0 || !parent ? KtStr("GLOBAL") : exportName(*parent->name());
    data.addBody(record);
    if (!bodiesOnly) {
        body.restoreAllRestVertices();
        geometryToModelData(data, model, body);
    }
    for (KagBody* c : body.children)
        bodyToModelData(data, model, *c, bodiesOnly);
}
} // namespace

// Turns the model into model data. With bodiesOnly just the body tree is written, without
// materials, slider groups or geometry.
void KagModel::toModelData(KaModelData& data, bool bodiesOnly)
{
    data.combineVertexNormals = combineVertexNormals;
    // Both scales are 1, so lengths and angles go out as they are held, without conversion.
    data.lengthUnits = "INCHES";
    data.lengthScale = 1.0f;
    data.angleUnits = "RADIANS";
    data.angleScale = 1.0f;
    if (!bodiesOnly) {
        for (const KagMaterial* m : materials) {
            if (!m)
                continue;
            KaMDMaterial record;
            m->toModelData(record);
            data.addMaterial(record);
        }
        for (const KagSliderGroup* g : sliderGroups) {
            KaMDSliderGroup record;
            g->toModelData(record);
            data.addSliderGroup(record);
        }
    }
    if (bodies.count() > 0 && bodies[0])
        for (KagBody* c : bodies[0]->children)
            bodyToModelData(data, *this, *c, bodiesOnly);
}

// Goes through model data, so the output is in the newer of the two forms that read accepts.
void KagModel::write(std::ostream& out)
{
    KaModelData data;
    toModelData(data, false);
    data.write(out);
}

void KagModel::writeFile(const char* path)
{
    // Checked before the stream is opened, because opening for output could already affect an
    // existing file.
    if (!KtCheckFileWritable(path))
        return;
    KtCompOFStream out(path);
    if (!out) {
        // Nothing is returned; a caller sees the failure through the pushed error.
        KtPushError("Unable to save file \"%s\".", path);
        return;
    }
    write(out);
}

// Merges the materials and elements of a body model into this one. Its bodies and bones are not
// taken over, so elements attach to bodies already here by id. An error with a material clears the
// whole model, including what it held before.
void KagModel::addModel(const KaModel& model)
{
    combineVertexNormals = model.combineVertexNormals;
    // Incoming material ids are shifted past the existing ones: with 5 as the highest id here,
    // incoming material 1 becomes 6.
    const int offset = highestMaterialId();
    KaErrorMark mark;
    for (const KaMaterial* m : KtListRange<KaMaterial*>(model.materials)) {
        // Summed in a wider type, so that a huge id cannot overflow before the range check.
        const long long id = (long long)offset + m->id;
        // Ids size the table: one out of range is refused before it grows.
        if (id < 1 || id > kMaxMaterialId) {
            KtPushError("Material id %d is out of range.", m->id);
            clear();
            return;
        }
        if (id > materials.count())
            materials.setSize(int(id));
        // Id n sits in slot n - 1. If the incoming model repeats an id, the later material
        // replaces the earlier one, which must be freed.
        delete materials[int(id) - 1];
        materials[int(id) - 1] = new KagMaterial(*m);
        materials[int(id) - 1]->setId(int(id));
        if (mark.errorSince()) {
            clear();
            return;
        }
    }
    int skipped = 0;
    // Looks up the target body and counts the misses, so that one warning covers them together
    // instead of one per element.
    auto bodyOf = [this, &skipped](int id) {
        KagBody* b = getBody(id);
        skipped += b == nullptr;
        return b;
    };
    // Must use the same offset as the loop above, or elements would pick up materials that were
    // here before.
    auto materialOf = [this, offset](int id) { return getMaterial(offset + id); };
    for (const KaPolygon* p : model.polygons)
        if (KagBody* b = bodyOf(p->bodyId))
            b->addPolygon(*p, materialOf(p->materialId), sliderGroups);
    for (const KaTexturedPolygon* p : model.texturedPolygons)
        if (KagBody* b = bodyOf(p->bodyId))
            b->addTexturedPolygon(*p, materialOf(p->materialId), sliderGroups);
    for (const KaFlexiblePolygon* p : model.flexiblePolygons)
        if (KagBody* b = bodyOf(p->bodyId))
            b->addFlexiblePolygon(*p, materialOf(p->materialId), sliderGroups);
    for (const KaTMesh* s : model.tmeshes)
        if (KagBody* b = bodyOf(s->bodyId))
            b->addStrip(*s, materialOf(s->materialId), sliderGroups);
    for (const KaTexturedTMesh* s : model.texturedTMeshes)
        if (KagBody* b = bodyOf(s->bodyId))
            b->addTexturedStrip(*s, materialOf(s->materialId), sliderGroups);
    if (skipped > 0)
        KtPushWarning("%d element(s) of bodies this model does not have were left out.", skipped);

    // One tracker is shared by finish and the updates after it.
    KagRebuildTracker tracker;
    finish(tracker);
    for (int i = 1; i < bodies.count(); ++i)
        if (bodies[i])
            bodies[i]->updateBoundsAndArrays(tracker);
    // Runs after the elements are in place, because the new ones may be transparent.
    updateTransparencyLists();
    empty = false;
}

// Returns the id of the first material in table order that equals the given one, or 0 if none
// does.
int KagModel::findEqualMaterial(const KaMaterial& material, bool compareTextures) const
{
    for (const KagMaterial* m : materials) {
        if (!m)
            continue;
        // The comparison works on lists of plain materials, so each drawable material is converted
        // and offered as a list of one. That way a match leads straight back to its id.
        auto* candidate = new KaMaterial;
        m->toKaMaterial(*candidate);
        KtList<KaMaterial*> one;
        one.append(candidate);
        const bool equal = KaFindEqualMaterial(one, material, compareTextures) != nullptr;
        delete candidate;
        if (equal)
            return m->id();
    }
    return 0;
}

// Checks that the bodies named by FLEX2 effects exist. It stops at the first that does not and
// reports it on the error stream. In an export to model data such an effect would be dropped
// without a message.
bool KagModel::checkFlex2References() const
{
    for (const KagBody* b : bodies) {
        if (!b)
            continue;
        for (const KagVertex* v : b->vertices) {
            for (const Kag_VertexEffect* e : v->effects) {
                if (e->kind() != Ka_VertexEffect::FLEX2)
                    continue;
                const int id = static_cast<const KagVertexFlex2Effect*>(e)->bodyId;
                if (!getBody(id)) {
                    std::cerr << "Flex2 effect on \"" << b->name()->c_str() << "\" references "
                              << "a non-existent body id (" << id << ").\n";
                    return false;
                }
            }
        }
    }
    return true;
}
