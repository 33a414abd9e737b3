/*
 * Builds trees of animation nodes from files or descriptions, and takes such trees apart again. A
 * path is read into a description, the description into a loaded record, and the record's parts
 * are then moved into a node and, recursively, into its children. Ownership moves with them: a
 * pointer taken by a node is cleared in the record, so releasing the record frees just what is
 * left. Scaling sets are kept in a map shared by the build and the release, which is why a built
 * node has to be released before it is deleted. The last function only reads a built node, to list
 * slider variables without a user.
 */
#include "scene/anim_loading.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "model/model.h"
#include "motion/anim_data.h"
#include "motion/anim_loader.h"
#include "motion/body_scaling.h"
#include "motion/error_mark.h"
#include "motion/loaded_anim.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "scene/anim.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// The scaling sets the loader gave nodes: a node holds only the set's
// array, and releasing needs the whole set.
std::map<const KagAnim*, KaBodyScalingSet*>& loadedScalings()
{
    // Keyed by the node's address, so an entry must be gone before its node is deleted.
    static std::map<const KagAnim*, KaBodyScalingSet*> sets;
    return sets;
}

// Collects the (slider group, slider index) pairs that blend effects use.
class UsedSlidersVisitor : public KagVertexVisitor {
public:
    explicit UsedSlidersVisitor(std::set<std::pair<KagSliderGroup*, int>>* used)
        : usedSliders(used)
    {
    }
    void visit(KagVertex& vertex) override
    {
        // The set keeps a pair once, however many vertices use it, and the kind is checked first
        // because the cast below does not check it.
        for (int i = 0; i < vertex.effects.count(); ++i) {
            Kag_VertexEffect* e = vertex.effects[i];
            if (e->kind() != Ka_VertexEffect::BLEND)
                continue;
            auto* blend = static_cast<KagVertexBlendEffect*>(e);
            if (blend->sliderGroup)
                usedSliders->insert({blend->sliderGroup, blend->sliderIndex});
        }
    }

    std::set<std::pair<KagSliderGroup*, int>>* usedSliders;
};

} // namespace

bool KagLoadAnimFile(KagAnim& anim, const char* path, bool loadChildren)
{
    KaAnimData data;
    // Set before loading so that errors left pending from earlier work do not count as a failure
    // of this file.
    KaErrorMark mark;
    data.load(path);
    if (!mark.errorSince() && loadChildren)
        data.loadSubAnimations();
    if (mark.errorSince())
        return false;
    return KagBuildFromAnimData(anim, data, loadChildren);
}

bool KagBuildFromAnimData(KagAnim& anim, const KaAnimData& data, bool loadChildren)
{
    KaLoadedAnim record;
    bool ok = KaLoadAnimFromAnimData(record, data, loadChildren, nullptr, nullptr);
    if (ok)
        KagBuildFromLoadedAnim(anim, record);
    // Whatever the build did not take (all of it on failure) goes with the record.
    record.releaseAll();
    return ok;
}

void KagBuildFromLoadedAnim(KagAnim& anim, KaLoadedAnim& record)
{
    if (record.model) {
        auto* model = new KagModel;
        KaErrorMark mark;
        model->build(*record.model);
        // A failed build costs this node only its model; the mapping, motion, scalings and
        // children are still taken over.
        if (mark.errorSince())
            delete model;
        else
            anim.setModel(model);
    }
    anim.setMapping(record.mapping);
    record.setMapping(nullptr);
    anim.setMotion(record.motion);
    record.motion = nullptr;
    anim.setScalings(record.scalings ? &record.scalings->scalings : nullptr);
    if (record.scalings)
        KagAdoptScalingSet(anim, record.scalings);
    record.scalings = nullptr;
    anim.setPlacement(record.translation, record.rotation, record.scale);

    for (KaLoadedAnim& childRecord : KtListRange<KaLoadedAnim>(record.children)) {
        auto* child = new KagAnim;
        KagBuildFromLoadedAnim(*child, childRecord);
        int bodyId = childRecord.attachBody ? childRecord.attachBody->id() : -1;
        // A child whose body is missing from the drawable model, for instance because that model
        // failed to build, hangs on the root instead of being dropped.
        if (bodyId >= 0 && anim.model() && anim.model()->getBody(bodyId))
            anim.addChildToBody(bodyId, child);
        else
            anim.addChild(child);
    }
    // Freed only after the loop, in which the child records' attachBody is still followed.
    delete record.model;
    record.model = nullptr;
}

KagAnim* KagCreateAnim(const KaAnimData& data, bool loadChildren)
{
    auto* anim = new KagAnim;
    if (!KagBuildFromAnimData(*anim, data, loadChildren)) {
        delete anim;
        return nullptr;
    }
    return anim;
}

KagAnim* KagLoadAnim(const char* path, bool loadChildren)
{
    auto* anim = new KagAnim;
    if (!KagLoadAnimFile(*anim, path, loadChildren)) {
        delete anim;
        return nullptr;
    }
    return anim;
}

void KagAdoptScalingSet(KagAnim& anim, KaBodyScalingSet* set) { loadedScalings()[&anim] = set; }

void KagReleaseLoadedData(KagAnim& anim)
{
    // A copy is walked because each removal changes the node's own list. A child is emptied first,
    // then detached, and deleted last.
    std::vector<KagAnim*> children = anim.children;
    for (KagAnim* child : children) {
        KagReleaseLoadedData(*child);
        if (child->parentBody)
            anim.removeChildFromBody(child->parentBody->id(), child);
        else
            anim.removeChild(child);
        delete child;
    }
    auto found = loadedScalings().find(&anim);
    if (found != loadedScalings().end()) {
        KaBodyScalingSet* set = found->second;
        loadedScalings().erase(found);
        // Scalings that were set on the node after loading are not the set's array and stay in
        // place.
        if (anim.scalings() == &set->scalings)
            anim.setScalings(nullptr);
        delete set;
    }
    // Each pointer is cleared in the node before its object is deleted, so the node does not refer
    // to freed data in between. The node itself is left for the caller to delete.
    KaMotion* motion = anim.motion();
    anim.setMotion(nullptr);
    delete motion;
    KaLockableMapping* mapping = anim.mapping();
    anim.setMapping(nullptr);
    delete mapping;
    KagModel* model = anim.model();
    anim.setModel(nullptr);
    delete model;
}

void KagUnusedSliderSysVars(KtArray<int>& out, KagAnim& anim)
{
    out.clear();
    KagModel* model = anim.model();
    KaLockableMapping* mapping = anim.mapping();
    if (!model || !mapping || mapping->numSysVars <= 0)
        return;
    std::vector<bool> used(static_cast<size_t>(mapping->numSysVars), false);
    // Variables are numbered from 1, and ids outside 1 to numSysVars are ignored, so a slider
    // without a valid variable marks nothing.
    auto mark = [&](int v) {
        if (v >= 1 && v <= mapping->numSysVars)
            used[static_cast<size_t>(v - 1)] = true;
    };
    std::set<std::pair<KagSliderGroup*, int>> sliders;
    UsedSlidersVisitor visitor(&sliders);
    model->visitVertices(visitor);
    for (const auto& s : sliders) {
        KagSliderGroup* group = s.first;
        if (s.second >= 0 && s.second < group->sliders.count())
            mark(mapping->getSliderSysVar(group->sliders[s.second].name, group->name.c_str()));
    }
    KtArray<int> bodyIds;
    mapping->collectSysVarIds(bodyIds);
    // Ordered sets, so the result comes out ascending and without duplicates. Say sliders are
    // driven by 4, 5 and 6: if a blend effect uses 4 and the collected ids include 5, only 6 is
    // returned.
    std::set<int> bound(bodyIds.begin(), bodyIds.end()), sliderVars;
    for (const KaBlendEffectMap& map : mapping->blendEffectMaps)
        for (const KaSliderEntry& entry : map.sliders) {
            if (bound.count(entry.sysVarId))
                mark(entry.sysVarId);
            sliderVars.insert(entry.sysVarId);
        }
    for (int v : sliderVars)
        if (v >= 1 && v <= mapping->numSysVars && !used[static_cast<size_t>(v - 1)])
            out.append(v);
}
