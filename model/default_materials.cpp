#include "model/default_materials.h"

#include "model/bone.h"
#include "model/material.h"
#include "model/model.h"

#include <cmath>

namespace {

struct MaterialValues {
    const char* name;
    KtFColor ambient, diffuse, specular;
    float shininess;
};

const MaterialValues kBone = {"bone_material", {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, {0.0f, 0.0f, 0.0f}, 30.0f};
const MaterialValues kDefault
    = {"default_material", {0.1402f, 0.1429f, 0.1429f}, {0.5f, 0.5f, 0.5f}, {0.1959f, 0.1959f, 0.1959f}, 60.0f};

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

KtPoint translationOf(const KaBody& b)
{
    const float* m = b.transform().m;
    return KtPoint(m[12], m[13], m[14]);
}

} // namespace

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

void KaModel::addJointBones(int materialId, bool leafBones, bool leafBonesAtOrigin)
{
    addJointBonesBelow(0, materialId, leafBones, leafBonesAtOrigin);
}

void KaModel::addJointBonesBelow(int parentId, int materialId, bool leafBones, bool leafBonesAtOrigin)
{
    const int n = bodies.count();
    for (int i = 0; i < n; ++i) {
        // A body is never its own child, so a body naming itself cannot make
        // the walk endless.
        if (i >= bodies.count() || !bodies[i] || bodies[i]->parentId() != parentId || i == parentId)
            continue;
        KaBody* b = bodies[i];
        int count = 0;
        KtPoint sum;
        std::vector<KtPoint> children;
        for (int j = 0; j < n && j < bodies.count(); ++j) {
            if (j != i && bodies[j] && bodies[j]->parentId() == b->id()) {
                children.push_back(translationOf(*bodies[j]));
                sum += children.back();
                ++count;
            }
        }
        KaBone bone;
        bone.bodyId = b->id();
        bone.materialId = materialId;
        if (count > 0) {
            KtPoint mean(sum.x / count, sum.y / count, sum.z / count);
            deleteBodyBones(b->id());
            bone.first = KtPoint();
            bone.second = mean;
            addBone(bone);
            if (count > 1) {
                for (const KtPoint& t : children) {
                    if ((t - mean).length() > 0.0f) {
                        bone.first = mean;
                        bone.second = t;
                        addBone(bone);
                    }
                }
            }
        } else if (leafBones) {
            deleteBodyBones(b->id());
            bone.first = KtPoint();
            bone.second = leafBonesAtOrigin ? KtPoint() : translationOf(*b);
            addBone(bone);
        }
        addJointBonesBelow(i, materialId, leafBones, leafBonesAtOrigin);
    }
}
