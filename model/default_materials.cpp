/*
 * Supplies two ready-made materials and builds bones that make a model's joints visible. The
 * materials differ only in a small table of values, which also provides their names. The bones are
 * made in two stages: a walk down the hierarchy gathers the new bones without changing the model,
 * then the old bones of the bodies concerned are removed and the new ones added. Bodies for which
 * the walk finds nothing to draw keep the bones they have.
 */
#include "model/default_materials.h"

#include "model/bone.h"
#include "model/material.h"
#include "model/model.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct MaterialValues {
    const char* name;
    KtFColor ambient, diffuse, specular;
    float shininess;
};

const MaterialValues kBone = {"bone_material", {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, {0.0f, 0.0f, 0.0f}, 30.0f};
const MaterialValues kDefault
    = {"default_material", {0.1402f, 0.1429f, 0.1429f}, {0.5f, 0.5f, 0.5f}, {0.1959f, 0.1959f, 0.1959f}, 60.0f};

// Both materials share zero emission and an alpha of 1; the remaining values come from the table.
void setTo(KaMaterial& m, int id, const MaterialValues& v)
{
    m.addAttribute(KaMatEmissionAttr(0.0f, 0.0f, 0.0f));
    m.addAttribute(KaMatAmbientAttr(v.ambient));
    m.addAttribute(KaMatDiffuseAttr(v.diffuse));
    m.addAttribute(KaMatSpecularAttr(v.specular));
    m.addAttribute(KaMatShininessAttr(v.shininess));
    m.addAttribute(KaMatAlphaAttr(1.0f));
    m.id = id;
    m.name = v.name;
}

// The last row of the transform: where the body's origin lies in its parent's frame.
KtPoint translationOf(const KaBody& b)
{
    const float* m = b.transform().m;
    return KtPoint(m[12], m[13], m[14]);
}

} // namespace

// Taken from the same entry that setTo copies into the material, so the two names cannot drift
// apart.
KtStr KaGetBoneMaterialName() { return KtStr(kBone.name); }

KtStr KaGetDefaultMaterialName() { return KtStr(kDefault.name); }

void KaSetToBoneMaterial(KaMaterial& material, int id) { setTo(material, id, kBone); }

void KaSetToDefaultMaterial(KaMaterial& material, int id) { setTo(material, id, kDefault); }

void KaModel::addBoneMaterial(int id)
{
    KaMaterial m;
    KaSetToBoneMaterial(m, id);
    addMaterial(m);
}

void KaModel::addDefaultMaterial(int id)
{
    KaMaterial m;
    KaSetToDefaultMaterial(m, id);
    addMaterial(m);
}

// Starts with the bodies that name 0 as their parent, so body 0 itself gets no joint bones.
void KaModel::addJointBones(int materialId, bool leafBones, bool leafBonesAtOrigin)
{
    addJointBonesBelow(0, materialId, leafBones, leafBonesAtOrigin);
}

void KaModel::addJointBonesBelow(int parentId, int materialId, bool leafBones, bool leafBonesAtOrigin)
{
    // Children are found from their parent's side: the slots of the bodies
    // that name each parent id, in slot order.
    std::unordered_map<int, std::vector<int>> naming;
    for (int j = 0; j < bodies.count(); ++j)
        if (bodies[j])
            naming[bodies[j]->parentId()].push_back(j);
    const std::vector<int> none;
    // Uses find, not the subscript operator, so that asking for a body without children adds
    // nothing to the map. The levels keep pointers to these vectors, so the map must not change
    // during the walk.
    auto below = [&](int id) -> const std::vector<int>* {
        auto it = naming.find(id);
        return it == naming.end() ? &none : &it->second;
    };

    // The walk, depth first, each parent's bodies in slot order, gathers the
    // bones that replace a body's own. A body is never its own child and a
    // slot is walked once, so that no hierarchy makes the walk endless.
    struct Replacement {
        int bodyId;
        std::vector<KaBone> bones;
    };
    std::vector<Replacement> replacements;
    std::vector<bool> walked(size_t(bodies.count()), false);
    struct Level {
        const std::vector<int>* slots;
        size_t next;
        int parent;
    };
    std::vector<Level> levels {{below(parentId), 0, parentId}};
    while (!levels.empty()) {
        // This reference is valid only until levels grows, so next is advanced through it right
        // away and the push comes last in the loop.
        Level& level = levels.back();
        if (level.next == level.slots->size()) {
            levels.pop_back();
            continue;
        }
        const int i = (*level.slots)[level.next++];
        if (i == level.parent || walked[size_t(i)])
            continue;
        walked[size_t(i)] = true;
        const KaBody* b = bodies[i];
        int count = 0;
        KtPoint sum;
        std::vector<KtPoint> children;
        for (int j : *below(b->id())) {
            if (j != i) {
                children.push_back(translationOf(*bodies[j]));
                sum += children.back();
                ++count;
            }
        }
        KaBone bone;
        bone.bodyId = b->id();
        bone.materialId = materialId;
        Replacement r {b->id(), {}};
        // The first bone runs from the body's origin to the mean of its children, and with several
        // children one more goes from the mean to each. Children at (2,0,0) and (4,0,0) give
        // origin to (3,0,0), then (3,0,0) to each child.
        if (count > 0) {
            KtPoint mean(sum.x / count, sum.y / count, sum.z / count);
            bone.first = KtPoint();
            bone.second = mean;
            r.bones.push_back(bone);
            if (count > 1) {
                for (const KtPoint& t : children) {
                    // A child exactly at the mean would get a bone of no length, so it is left
                    // out.
                    if ((t - mean).length() > 0.0f) {
                        bone.first = mean;
                        bone.second = t;
                        r.bones.push_back(bone);
                    }
                }
            }
        } else if (leafBones) {
            bone.first = KtPoint();
            // A leaf has no child to point to: its bone either has no length, which KaBonePoints
            // draws as a small upright prism, or repeats the body's own offset from its parent.
            bone.second = leafBonesAtOrigin ? KtPoint() : translationOf(*b);
            r.bones.push_back(bone);
        }
        // An empty replacement is not recorded, since recording it would cost the body its old
        // bones with nothing to take their place.
        if (!r.bones.empty())
            replacements.push_back(std::move(r));
        levels.push_back({below(i), 0, i});
    }

    // Each body's old bones go before its new ones come. When no two bodies
    // share an id, they all go in one pass over the bones instead of one
    // pass for each body.
    std::unordered_set<int> ids;
    bool distinct = true;
    for (const Replacement& r : replacements)
        distinct = ids.insert(r.bodyId).second && distinct;
    if (distinct) {
        std::unordered_set<int> cleared;
        for (int id : ids)
            if (KaBody* b = body(id)) {
                // The body lets go of its bones before they are deleted below, so that its list
                // does not keep pointers to freed ones. Only ids that have a body are noted as
                // cleared; other bones stay in the table.
                b->clearBones();
                cleared.insert(id);
            }
        std::vector<KaBone*> kept;
        kept.reserve(bones.size());
        for (KaBone* e : bones) {
            if (cleared.count(e->bodyId))
                delete e;
            else
                kept.push_back(e);
        }
        bones.swap(kept);
    }
    // Runs after the walk and the common removal, so that no new bone is among those removed. With
    // shared ids the removal happens here instead, just before each replacement's bones are added.
    for (const Replacement& r : replacements) {
        if (!distinct)
            deleteBodyBones(r.bodyId);
        for (const KaBone& bone : r.bones)
            addBone(bone);
    }
}
