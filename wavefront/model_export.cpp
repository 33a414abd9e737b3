/*
 * Turns a body model into Wavefront groups, faces and materials. Material groups are made first,
 * then bodies are exported recursively, each face joining its body's group and, where there is
 * one, its material's group. Two index maps are shared by the whole export, so that equal
 * positions and equal texture coordinates are stored once. Material groups carry a suffix until
 * the bodies are done, and only then take the plain name where it is free.
 */
#include "wavefront/model_export.h"

#include "model/body.h"
#include "model/material.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "wavefront/obj_model.h"

// The key is the unscaled position, so one map must be used with a single factor and a single
// model; otherwise a hit would return an index that does not fit.
int KaWFVertexIndexMap::index(KaWFModel& obj, const KaVertex& vertex, float factor)
{
    auto key = std::make_tuple(vertex.x, vertex.y, vertex.z);
    auto it = mIndices.find(key);
    if (it != mIndices.end())
        return it->second;
    obj.addVertex(KaWFVertex(vertex.x * factor, vertex.y * factor, vertex.z * factor));
    // Taken after the append, the count is the new vertex's number starting from 1, as OBJ faces
    // count: the first vertex of an empty model gets 1.
    const int index = int(obj.vertices.size());
    mIndices[key] = index;
    return index;
}

int KaWFTexCoordIndexMap::index(KaWFModel& obj, const KaTextureCoords& coords)
{
    auto key = std::make_pair(coords.s, coords.t);
    auto it = mIndices.find(key);
    if (it != mIndices.end())
        return it->second;
    obj.addTextureVertex(KaWFVertex(coords.s, coords.t, 0));
    const int index = int(obj.textureVertices.size());
    mIndices[key] = index;
    return index;
}

void KaMaterialToWFMaterial(KaWFMaterial& out, const KaMaterial& material)
{
    out.name = material.name;
    // Values already in the output stay unless an attribute replaces them, and a later attribute
    // of the same kind overrides an earlier one.
    for (const Ka_MatAttr* attr : KtListRange<Ka_MatAttr*>(material.attributes)) {
        const auto* colour = dynamic_cast<const Ka_MatRGBAttr*>(attr);
        const auto* value = dynamic_cast<const Ka_MatFAttr*>(attr);
        const KtFColor c = colour ? KtFColor(colour->r, colour->g, colour->b) : KtFColor();
        switch (attr->index) {
        case Ka_MatAttr::AMBIENT: out.ambient = c; break;
        case Ka_MatAttr::DIFFUSE: out.diffuse = c; break;
        case Ka_MatAttr::SPECULAR: out.specular = c; break;
        case Ka_MatAttr::SHININESS:
            // The number is used only if the attribute really is of the single-value type;
            // otherwise the field is left as it was.
            if (value)
                out.shininess = value->value;
            break;
        case Ka_MatAttr::ALPHA:
            if (value)
                out.alpha = value->value;
            break;
        default: break;
        }
    }
}

namespace {

// One element of kind "f" with the body's group and the material's.
class FaceMaker {
public:
    FaceMaker(const KaModel& model, KaWFGroup* bodyGroup, const KaWFMaterialGroups& groups, KaWFModel& obj)
        : mModel(model)
        , mBodyGroup(bodyGroup)
        , mGroups(groups)
        , mObj(obj)
    {
    }

    KaWFElement start(int materialId) const
    {
        KaWFElement e;
        e.kind = "f";
        if (const KaMaterial* m = mModel.findMaterial(materialId))
            e.material = m->name;
        e.addGroup(mBodyGroup);
        // Ids start at 1 and the table at 0, so id 3 is looked up in slot 2. An id outside the
        // table, or one without a group, leaves the face in the body's group alone.
        if (materialId >= 1 && materialId <= int(mGroups.byId.size()) && mGroups.byId[size_t(materialId - 1)])
            e.addGroup(mGroups.byId[size_t(materialId - 1)]);
        return e;
    }
    void finish(const KaWFElement& e) { mObj.addElement(e); }

private:
    const KaModel& mModel;
    KaWFGroup* mBodyGroup;
    const KaWFMaterialGroups& mGroups;
    KaWFModel& mObj;
};

template <class Emit> void stripTriangles(const KaTMesh& strip, Emit emit)
{
    KaTStripWalker walker(strip.swapFlags, strip.vertices.count());
    for (int a, b, c; walker.next(a, b, c);)
        emit(a, b, c);
}

} // namespace

// Gives one triangle per call: the two vertices held in mPair and the next one of the strip. The
// new vertex then replaces one of the pair, and the other stays for the following triangle.
bool KaTStripWalker::next(int& a, int& b, int& c)
{
    if (mNext >= mCount)
        return false;
    a = mPair[0];
    b = mPair[1];
    c = mNext;
    // Vertices beyond the end of the flag array count as not swapped.
    const bool swap = mNext < mSwapFlags.count() && mSwapFlags[mNext] != 0;
    // From pair (0, 1), parity 0 and next vertex 2, the triangles are (0, 1, 2), (2, 1, 3), (2, 3,
    // 4). A swap flag on vertex 3 makes it replace slot 0 instead of slot 1, so the third becomes
    // (3, 1, 4). In both cases neighbours run along their shared edge in opposite directions,
    // which keeps the winding consistent.
    const int s = swap ? 1 - mParity : mParity;
    mPair[s] = mNext;
    mParity = 1 - s;
    ++mNext;
    return true;
}

void KaExportBodyToWavefront(const KaModel& model, const KaBody& body, KaWFVertexIndexMap& vertices,
    KaWFTexCoordIndexMap& textures, const KaWFMaterialGroups& groups, KaWFModel& obj, float lengthFactor)
{
    KaWFGroup* bodyGroup = obj.addGroup(*body.name());
    // Without a group the body is left out, and its children with it.
    if (!bodyGroup)
        return;
    FaceMaker faces(model, bodyGroup, groups, obj);
    for (const KaPolygon* p : body.polygons()) {
        KaWFElement e = faces.start(p->materialId);
        for (const KaVertex& v : p->vertices)
            e.addVertexIndex(vertices.index(obj, v, lengthFactor));
        faces.finish(e);
    }
    for (const KaTexturedPolygon* p : body.texturedPolygons()) {
        KaWFElement e = faces.start(p->materialId);
        for (int i = 0; i < p->vertices.count(); ++i) {
            e.addVertexIndex(vertices.index(obj, p->vertices[i], lengthFactor));
            // Texture coordinates may run out before the vertices do; the remaining vertices get
            // no texture index. The call names no vertex, so it directly follows the one it
            // belongs to.
            if (i < p->textureCoords.count())
                e.setTextureIndex(textures.index(obj, p->textureCoords[i]));
        }
        faces.finish(e);
    }
    for (const KaTMesh* strip : body.tmeshes()) {
        stripTriangles(*strip, [&](int a, int b, int c) {
            KaWFElement e = faces.start(strip->materialId);
            for (int k : {a, b, c})
                e.addVertexIndex(vertices.index(obj, strip->vertices[k], lengthFactor));
            faces.finish(e);
        });
    }
    for (const KaTexturedTMesh* strip : body.texturedTMeshes()) {
        stripTriangles(*strip, [&](int a, int b, int c) {
            KaWFElement e = faces.start(strip->materialId);
            for (int k : {a, b, c}) {
                e.addVertexIndex(vertices.index(obj, strip->vertices[k], lengthFactor));
                if (k < strip->textureCoords.count())
                    e.setTextureIndex(textures.index(obj, strip->textureCoords[k]));
            }
            faces.finish(e);
        });
    }
    for (int i = 0; i < body.numChildren(); ++i)
        KaExportBodyToWavefront(model, *body.child(i), vertices, textures, groups, obj, lengthFactor);
}

void KaModelToWavefront(KaWFModel& obj, const KaModel& model, int bodyId, float lengthFactor)
{
    KaWFMaterialGroups groups;
    const int highest = model.maxMaterialId();
    groups.byId.assign(size_t(highest > 0 ? highest : 0), nullptr);
    for (const KaMaterial* m : KtListRange<KaMaterial*>(model.materials)) {
        // The suffix keeps a material's group apart from a body of the same name while the bodies
        // are being added.
        KaWFGroup* g = obj.addGroup(m->name + "_material");
        if (!g)
            return;
        if (m->id >= 1 && m->id <= highest)
            groups.byId[size_t(m->id - 1)] = g;
        groups.materials.emplace_back(g, m);
    }
    KaWFVertexIndexMap vertices;
    KaWFTexCoordIndexMap textures;
    // An id outside the range, or one without a body, selects the whole model.
    const KaBody* chosen = bodyId >= 1 && bodyId < model.bodies.count() ? model.body(bodyId) : nullptr;
    if (chosen) {
        KaExportBodyToWavefront(model, *chosen, vertices, textures, groups, obj, lengthFactor);
    } else {
        // Only bodies without a parent start here, since the recursion reaches their children;
        // starting from those too would export them twice.
        for (const KaBody* body : model.bodies)
            if (body && body->id() != 0 && body->parentId() == 0)
                KaExportBodyToWavefront(model, *body, vertices, textures, groups, obj, lengthFactor);
    }
    // Has to follow the bodies, whose group names decide which plain names are still free.
    obj.renameMaterialGroups(model.materials);
    obj.materialLibrary.addModelMaterials(groups.materials);
}

void KaWFModel::renameMaterialGroups(const KtList<KaMaterial*>& materials)
{
    for (const KaMaterial* m : KtListRange<KaMaterial*>(materials)) {
        // If a body is called "steel" as well, the material's group stays "steel_material".
        if (findGroup(m->name))
            continue;
        if (KaWFGroup* g = findGroup(m->name + "_material"))
            g->name = m->name;
    }
}

void KaWFMaterialLibrary::addModelMaterials(const std::vector<std::pair<KaWFGroup*, const KaMaterial*>>& materials)
{
    for (const auto& entry : materials) {
        KaWFMaterial material;
        KaMaterialToWFMaterial(material, *entry.second);
        addMaterial(material);
    }
}
