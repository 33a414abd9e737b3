#include "model/model.h"

#include "model/bone.h"
#include "model/material.h"
#include "model/polygon.h"
#include "model/record_io.h"
#include "model/slider_group.h"
#include "model/tmesh.h"
#include "toolkit/message_list.h"

#include <climits>
#include <map>
#include <new>

namespace {

// Body 0 stays the root; a merged body's parent id moves with the bodies.
int parentIdAfter(int id, int offset) { return id > 0 ? id + offset : 0; }

// An id outside the map names no material of the other model.
int mappedMaterial(const std::map<int, int>& map, int id)
{
    auto it = map.find(id);
    return it != map.end() ? it->second : 0;
}

void offsetFlex2(KtArray<KaVertex>& vertices, int offset)
{
    for (KaVertex& v : vertices)
        for (Ka_VertexEffect* e : v.effects)
            if (e->kind() == Ka_VertexEffect::FLEX2) {
                auto* f = static_cast<KaVertexFlex2Effect*>(e);
                if (f->bodyId > 0)
                    f->bodyId += offset;
            }
}

// The copy an element of the other model becomes: this model's body and
// material ids, flex2 references raised once by the offset. References to
// body 0 stay: body 0 is this model's own and is never offset.
template <class T> T mergedCopy(const T& e, int bodyId, int offset, const std::map<int, int>& map)
{
    T copy(e);
    copy.bodyId = bodyId;
    copy.materialId = mappedMaterial(map, e.materialId);
    offsetFlex2(copy.vertices, offset);
    return copy;
}

} // namespace

void KaModel::merge(const KaModel& other, int idOffset, const char* suffix)
{
    // The walks below add to this model's lists: a model merges a copy of
    // itself.
    if (&other == this) {
        const KaModel copy(other);
        merge(copy, idOffset, suffix);
        return;
    }
    // Ids come from files: mapped one by one, never used as a size. A
    // repeated id maps as the first material of that id, which is the one
    // the other model's elements find.
    std::map<int, int> map;
    const bool hasSuffix = suffix && *suffix;
    for (const KaMaterial* M : KtListRange<KaMaterial*>(other.materials)) {
        if (M->id < 0)
            continue;
        const KaMaterial* equal = KaFindEqualMaterial(materials, *M, true);
        if (equal && equal->name == M->name) {
            map.emplace(M->id, equal->id);
            continue;
        }
        KaMaterial copy(*M);
        const int highest = maxMaterialId();
        copy.id = highest < INT_MAX ? highest + 1 : firstFreeMaterialId();
        map.emplace(M->id, copy.id);
        if (hasSuffix && findMaterial(copy.name.c_str()))
            copy.name.append(suffix);
        if (findMaterial(copy.name.c_str())) {
            const KtStr base = copy.name;
            for (int k = 2;; ++k) {
                copy.name.format("%s_%d", base.c_str(), k);
                if (!findMaterial(copy.name.c_str()))
                    break;
            }
        }
        addMaterial(copy);
    }

    // Body 0 itself is not copied: this walks its children.
    if (const KaBody* zero = other.body(0)) {
        KaMessageMark mark;
        mergeBody(*zero, idOffset, suffix, map);
        if (mark.errorPushed())
            return;
    }
    for (const KaMDSliderGroup* g : KtListRange<KaMDSliderGroup*>(other.sliderGroups))
        if (g)
            sliderGroups.append(new KaMDSliderGroup(*g));
}

void KaModel::mergeBody(const KaBody& b, int idOffset, const char* suffix, const std::map<int, int>& map)
{
    if (b.id() != 0) {
        const int id = b.id() + idOffset;
        if (body(id)) {
            KtPushError("Using the specified body id offset (%d) would result in a duplicate body id for body %d (%s).",
                idOffset, id, b.name()->c_str());
            return;
        }
        KtStr name = *b.name();
        name.append(suffix ? suffix : "");
        if (findBody(name.c_str())) {
            KtStr message("Using the specified body suffix (");
            message.append(suffix ? suffix : "");
            message.append(")  would result in a duplicate body name (");
            message.append(name.c_str());
            message.append(").");
            KtPushError(message);
            return;
        }
        KaBody* n = addBody(id, parentIdAfter(b.parentId(), idOffset), name.c_str(), b.transform());
        if (!n)
            return;
        for (const KaBone* e : b.bones()) {
            KaBone copy(*e);
            copy.bodyId = id;
            copy.materialId = mappedMaterial(map, e->materialId);
            addBone(copy);
        }
        for (const KaPolygon* e : b.polygons())
            addPolygon(id, mergedCopy(*e, id, idOffset, map));
        for (const KaTexturedPolygon* e : b.texturedPolygons())
            addTexturedPolygonCopy(id, mergedCopy(*e, id, idOffset, map));
        for (const KaTMesh* e : b.tmeshes())
            addTMeshCopy(id, mergedCopy(*e, id, idOffset, map));
        for (const KaTexturedTMesh* e : b.texturedTMeshes())
            addTexturedTMesh(id, mergedCopy(*e, id, idOffset, map));
    }
    for (int i = 0; i < b.numChildren(); ++i) {
        const KaBody* child = b.child(i);
        if (!child)
            continue;
        KaMessageMark mark;
        mergeBody(*child, idOffset, suffix, map);
        if (mark.errorPushed())
            return;
    }
}
