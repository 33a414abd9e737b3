/*
 * Builds a model from an ASF skeleton and then hands its skins to the skin import. Body 0 and the
 * bone material come first, then the roots, and below each root a recursive walk adds a body and a
 * bone for each ASF bone. The walk passes down the inverse of the parent's frame, from which the
 * child's local transform is computed. Skins are gathered into one parameter list and imported
 * only when the bodies went in without an error.
 */
#include "exchange/convert/asf_model.h"

#include "exchange/asf.h"
#include "exchange/asf_skin.h"
#include "model/bone.h"
#include "model/model.h"
#include "motion/error_mark.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "wavefront/skin_import.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// What the recursive walk shares. The children are indexed once up front, so the walk need not
// search the bone list at each level.
struct BoneContext {
    int material;
    KaModel& model;
    std::multimap<const KaASFBone*, const KaASFBone*> children;
};

void AddBone(KaModel& model, int bodyId, int material, const KtPoint& end)
{
    KaBone bone;
    bone.bodyId = bodyId;
    bone.materialId = material;
    bone.first = KtPoint(0.0f, 0.0f, 0.0f);
    bone.second = end;
    model.addBone(bone);
}

// The parentInverse argument is the inverse of the parent's axis frame, or of the root's transform
// right below a root. A body that cannot be added ends this branch, as the bones below it would
// have no parent body.
void AddBoneBodies(BoneContext& context, const KaASFBone& bone, const KtCoordSystem& parentInverse)
{
    KtCoordSystem axisFrame, local;
    bone.localFrames(axisFrame, local, parentInverse);
    const int parentId = bone.parent ? bone.parent->id : bone.root ? bone.root->id : 0;
    if (!context.model.addBody(bone.id, parentId, bone.name.c_str(), local))
        return;
    KtCoordSystem inverse;
    inverse.setRigidInverse(axisFrame);
    KtPoint end;
    // Direction times length is turned by the inverse frame into the body's own coordinates, in
    // which model bones are stored.
    inverse.transformPoint(end,
        KtPoint(bone.direction[0] * bone.length, bone.direction[1] * bone.length, bone.direction[2] * bone.length));
    AddBone(context.model, bone.id, context.material, end);
    auto range = context.children.equal_range(&bone);
    // Equal keys in a multimap keep their insertion order, so children come in bone order.
    for (auto it = range.first; it != range.second; ++it)
        AddBoneBodies(context, *it->second, inverse);
}

// The bones right below the roots of each name, in bone order, as
// KaASF::collectRootChildren collects them, for all roots at once.
class RootChildren {
public:
    explicit RootChildren(const KaASF& skeleton)
    {
        for (KaASFBone* b : skeleton.bones)
            if (!b->parent && b->root)
                (b->root->name.isNull() ? mUnnamed : mNamed[b->root->name.c_str()]).push_back(b);
    }
    const std::vector<KaASFBone*>& of(const KtStr& rootName) const
    {
        // Unnamed roots have a list outside the map. An unknown name yields the empty mNone, so
        // the returned reference lives as long as this object.
        if (rootName.isNull())
            return mUnnamed;
        auto it = mNamed.find(rootName.c_str());
        return it == mNamed.end() ? mNone : it->second;
    }

private:
    std::unordered_map<std::string, std::vector<KaASFBone*>> mNamed;
    std::vector<KaASFBone*> mUnnamed, mNone;
};

bool Selected(const KtArray<bool>* selection, int i)
{
    // An index past the end of a given selection is not taken: with two entries, skin 2 is left
    // out.
    return !selection || (i < selection->count() && (*selection)[i]);
}

} // namespace

void KaRootTransform(KtCoordSystem& out, const KaASFRoot& root)
{
    out.setDiagonal(1.0f);
    KtArray<int> reversed(3);
    // The order is reversed but the angles are not: axis 1, 2, 3 becomes 3, 2, 1. AxisAngles in
    // asf_from_model.cpp uses the same sequence for the way back.
    for (int i = 0; i < 3; ++i)
        reversed[i] = root.axis[2 - i];
    KtMatrix3 r;
    r.setFromEuler(root.orientation, reversed);
    out.setRotation(r);
    out.setTranslation(KtPoint(root.position[0], root.position[1], root.position[2]));
}

void KaBuildBodiesFromASF(KaModel& model, const KaASF& skeleton)
{
    // The reference body must exist first, because roots are added with parent id 0.
    model.addReferenceBody();
    const int material = model.firstFreeMaterialId();
    model.addBoneMaterial(material);
    BoneContext context {material, model, {}};
    // Bones without a parent hang from a root and are found through RootChildren instead.
    for (const KaASFBone* bone : skeleton.bones)
        if (bone->parent)
            context.children.emplace(bone->parent, bone);
    const RootChildren rootChildren(skeleton);
    for (const KaASFRoot* root : skeleton.roots) {
        KtCoordSystem transform;
        KaRootTransform(transform, *root);
        if (!model.addBody(root->id, 0, root->name.c_str(), transform))
            continue;
        // A root has no length, so its bone starts and ends at the origin.
        AddBone(model, root->id, material, KtPoint(0.0f, 0.0f, 0.0f));
        KtCoordSystem inverse;
        inverse.setRigidInverse(transform);
        for (const KaASFBone* bone : rootChildren.of(root->name))
            AddBoneBodies(context, *bone, inverse);
    }
}

void KaSetSkinFileParamsFromSkin(KaSkinFileParams& out, const KaASFSkin& skin)
{
    out.path = skin.path.path;
    out.link = skin.link;
    // A replacement counts only together with the text it replaces; prefixTo alone is ignored.
    if (!skin.prefixFrom.isNull()) {
        out.removePrefix = skin.prefixFrom;
        out.putPrefix = skin.prefixTo;
    }
    if (!skin.suffixFrom.isNull()) {
        out.removeSuffix = skin.suffixFrom;
        out.putSuffix = skin.suffixTo;
    }
    out.lengthFactor = skin.units.toInches(1.0f);
}

void KaCollectSkinFileParams(KtArray<KaSkinFileParams>& out, const KaASF& skeleton, const char* skinPath,
    const std::vector<KaASFSkin>* moreSkins, const KtArray<bool>* selection, float lengthFactor)
{
    if (skeleton.version == 1) {
        // For version 1 a given path takes the place of the skeleton's own files and is entry 0 of
        // the selection. The return holds even when entry 0 is not selected.
        if (skinPath) {
            if (Selected(selection, 0)) {
                KaSkinFileParams p;
                p.path = skinPath;
                p.lengthFactor = lengthFactor;
                out.append(p);
            }
            return;
        }
        for (size_t i = 0; i < skeleton.skinFiles.size(); ++i) {
            if (!Selected(selection, int(i)))
                continue;
            KaSkinFileParams p;
            p.path = skeleton.skinFiles[i].path;
            p.lengthFactor = lengthFactor;
            out.append(p);
        }
        return;
    }
    // For 2.x the selection indexes the joined list: with two skins in the skeleton, index 2 is
    // the first of moreSkins. Each skin brings its own length factor, so the skinPath and
    // lengthFactor arguments have no effect here.
    std::vector<const KaASFSkin*> all;
    for (const KaASFSkin& s : skeleton.skins)
        all.push_back(&s);
    if (moreSkins)
        for (const KaASFSkin& s : *moreSkins)
            all.push_back(&s);
    for (size_t i = 0; i < all.size(); ++i) {
        if (!Selected(selection, int(i)))
            continue;
        KaSkinFileParams p;
        KaSetSkinFileParamsFromSkin(p, *all[i]);
        out.append(p);
    }
}

void KaBuildModelFromSkeleton(KaModel& model, const KaASF& skeleton, const char* skinPath,
    const std::vector<KaASFSkin>* moreSkins, const KtArray<bool>* selection, float lengthFactor,
    bool alwaysUseStrayBody)
{
    // Set before the bodies are built, so that errors from earlier work do not count as a failure
    // here.
    KaErrorMark mark;
    KaBuildBodiesFromASF(model, skeleton);
    if (mark.errorSince()) {
        KtPushError("Unable to build model.");
        return;
    }
    KtArray<KaSkinFileParams> skins;
    KaCollectSkinFileParams(skins, skeleton, skinPath, moreSkins, selection, lengthFactor);
    if (skins.count() > 0)
        KaImportSkins(model, skins, nullptr, true, false, alwaysUseStrayBody);
}

void KaBuildModelFromASFFile(KaModel& model, const char* path, bool alwaysUseStrayBody, float lengthFactor)
{
    KaErrorMark mark;
    KaASF skeleton;
    skeleton.readFile(path);
    if (mark.errorSince())
        return;
    KaBuildModelFromSkeleton(model, skeleton, nullptr, nullptr, nullptr, lengthFactor, alwaysUseStrayBody);
}
