/*
 * Builds, copies and tears down a node of the animation tree and keeps its derived tables in step
 * with the model, mapping and motion it points to. A new model leads to new body records and
 * slider maps, a new mapping to new body maps and slider maps, and a new motion to a new frame
 * index. Body edits go to the model first, and resyncBodyData then brings the records into line.
 * The remaining methods convert the node's placement and read the frame rate.
 */
#include "scene/anim.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_model.h"
#include "model/material.h"
#include "motion/error_mark.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "scene/scene.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <algorithm>
#include <cmath>

KagAnim::KagAnim() { name = "Animation"; }

KagAnim::KagAnim(KagModel* model, KaLockableMapping* mapping, KaMotion* motion, KtArray<KaBodyScaling*>* scalings)
    : KagAnim()
{
    // The model has to be set before setMapping runs, because updateSliderMaps leaves the slider
    // maps empty unless both pointers are there.
    mModel = model;
    mMotion = motion;
    mScalings = scalings;
    setMapping(mapping);
    if (mModel)
        rebuildBodyIndex();
}

KagAnim::KagAnim(const KagAnim& src)
    : KagDrawable(src)
{
    // The copy starts unhung: it is in none of the parent's lists, and a
    // parent link it did not earn would outlive the parent.
    mModel = src.mModel;
    mMotion = src.mMotion;
    mScalings = src.mScalings;
    pickable = src.pickable;
    transform = src.transform;
    frameMode = src.frameMode;
    alpha = src.alpha;
    // Going through setMapping gives the copy body maps and slider maps of its own instead of the
    // source's.
    setMapping(src.mMapping);
    if (mModel)
        rebuildBodyIndex();
}

KagAnim::~KagAnim()
{
    // Only this node's own records are marked: the children may be gone
    // already (they are destroyed before their parent), so none is walked.
    showAllBodies(false);
    transparentDrawables.clear();
    drawables.clear();
    // Children that outlive this node must not point back at it.
    for (KagAnim* c : children) {
        // A child listed here but hung on another node keeps its link to that node.
        if (c->parent == this) {
            c->parent = nullptr;
            c->parentBody = nullptr;
        }
    }
    children.clear();
    // A node destroyed before its parent leaves the parent's lists.
    if (parent && parent->isValid()) {
        // The parent must drop its entries while this node still exists, or its lists would keep a
        // dangling pointer.
        parent->unlistChild(this);
        parent = nullptr;
    }
    // Out of the tree now, so a new anchor cannot be this node.
    KagScene::forgetAnim(this);
    for (KagMaterial* m : palette)
        delete m;
    palette.clear();
    frameIndex.clear();
    bodyMaps.clear();
    sliderMaps.clear();
    bodyIndex.clear();
    bodyData.clear();
    overlayDrawables.clear();
    mTag = 0;
}

void KagAnim::copyFrom(const KagAnim& src)
{
    if (&src == this)
        return;
    hidden = src.hidden;
    name = src.name;
    detach();
    mModel = src.mModel;
    // Assigned directly, not through setMapping, so bodyMaps and sliderMaps still describe the
    // former mapping until setMapping is called.
    mMapping = src.mMapping;
    mMotion = src.mMotion;
    transform = src.transform;
    drawAttributes = src.drawAttributes;
    currentFrame = src.currentFrame;
    axesLabelled = src.axesLabelled;
    axesOfHiddenBodies = src.axesOfHiddenBodies;
    depthOffset = src.depthOffset;
    lateDraw = src.lateDraw;
    overlayPass = src.overlayPass;
    frameMode = src.frameMode;
    if (mModel)
        rebuildBodyIndex();
}

KaWritableBodyMapWrapper KagAnim::bodyMapWrapper(int bodyId) const
{
    if (bodyId < 0 || bodyId >= bodyMaps.count())
        return KaWritableBodyMapWrapper();
    return *bodyMaps[bodyId];
}

void KagAnim::setModel(KagModel* model)
{
    mModel = model;
    rebuildBodyIndex();
    // The palette does not depend on the model, so it is made once and kept when the model changes
    // later.
    if (mModel && palette.count() == 0) {
        buildPalette();
        paletteDirty = true;
    }
    updateSliderMaps();
}

// Call it only with an empty palette: the slots are overwritten, and materials already in them
// would never be deleted.
void KagAnim::buildPalette()
{
    static const int kColours[8][3] = {{0, 66, 159}, {86, 108, 127}, {172, 190, 74}, {206, 121, 73}, {112, 71, 190},
        {143, 114, 160}, {79, 230, 250}, {74, 178, 98}};
    palette.setSize(8);
    for (int i = 0; i < 8; ++i) {
        auto* m = new KagMaterial;
        auto* d = static_cast<Ka_MatRGBAttr*>(m->addDiffuseAttr());
        // Bytes become fractions of 1: the first entry {0, 66, 159} gives about 0, 0.259 and
        // 0.624.
        d->r = kColours[i][0] / 255.0f;
        d->g = kColours[i][1] / 255.0f;
        d->b = kColours[i][2] / 255.0f;
        palette[i] = m;
    }
}

void KagAnim::setMapping(KaLockableMapping* mapping)
{
    mMapping = mapping;
    rebuildBodyMaps();
    updateSliderMaps();
}

// The wrappers point into the mapping and its locks, so they must be rebuilt when the mapping is
// replaced and must not be used after it is gone.
void KagAnim::rebuildBodyMaps()
{
    bodyMaps.clear();
    if (!mMapping)
        return;
    // Starting at 0 leaves one slot even for a mapping without body maps. With ids 2 and 5 there
    // are six slots, of which 0, 1, 3 and 4 get no pair.
    int n = 0;
    for (KaUnlockedBodyMap*& b : KtListRange<KaUnlockedBodyMap*>(mMapping->bodyMaps))
        n = std::max(n, b->bodyId);
    bodyMaps.resize(n + 1);
    // Negative ids have no slot and are skipped; of two maps with the same id, the later one wins.
    for (KaUnlockedBodyMap*& b : KtListRange<KaUnlockedBodyMap*>(mMapping->bodyMaps))
        if (b->bodyId >= 0)
            *bodyMaps[b->bodyId] = KaWritableBodyMapWrapper {b, &mMapping->locks};
}

// All or nothing: if one group fails, the groups already set up are dropped too, so callers see
// either a full set or an empty one.
void KagAnim::updateSliderMaps()
{
    if (!mMapping || !mModel) {
        sliderMaps.clear();
        return;
    }
    int groups = int(mMapping->blendEffectMaps.size());
    sliderMaps.setSize(0);
    sliderMaps.resize(groups);
    for (int g = 0; g < groups; ++g) {
        // Judged by what the set-up itself pushed.
        KaErrorMark mark;
        sliderMaps[g].setUp(mMapping->blendEffectMaps[size_t(g)], mModel->sliderGroups);
        if (mark.errorSince()) {
            KtPushError("Unable to set up sliders.");
            sliderMaps.clear();
            return;
        }
    }
}

void KagAnim::setMotion(KaMotion* motion)
{
    mMotion = motion;
    // The frame index holds positions in the motion's own frame list, so the old one means nothing
    // for a new motion.
    rebuildFrameIndex();
}

void KagAnim::multiplyTransform(const KtCoordSystem& m) { gMultiplyCoordSystems(transform, transform, m); }

void KagAnim::setPlacement(const KtPoint& translation, const KtPoint& angles, const KtPoint& scale)
{
    KtMatrix3 r(1.0f);
    // The calls run z, y, x to arrive at the product Rx·Ry·Rz; another order gives a different
    // rotation for the same angles.
    r.rotateZ(angles.z);
    r.rotateY(angles.y);
    r.rotateX(angles.x);
    setPlacement(translation, r, scale);
}

void KagAnim::setPlacement(const KtPoint& translation, const KtMatrix3& rotation, const KtPoint& scale)
{
    KtCoordSystem t(rotation, translation);
    // Scaling the rows puts the scale ahead of the rotation, and getPlacement relies on this when
    // it reads the scale back as row lengths.
    t.scaleRows(scale.x, scale.y, scale.z);
    transform = t;
}

void KagAnim::getPlacement(KtPoint& translation, KtPoint& angles, KtPoint& scale) const
{
    translation = transform.translation();
    KtMatrix3 r;
    transform.getRotation(r);
    float len[3];
    for (int i = 0; i < 3; ++i) {
        // A row (0, 2, 0) has length 2 and becomes (0, 1, 0). Lengths are never negative, so a
        // scale of -2 reads back as 2 and the sign stays in r.
        len[i] = std::sqrt(r(i, 0) * r(i, 0) + r(i, 1) * r(i, 1) + r(i, 2) * r(i, 2));
        // A row of zero length is left as it is, which avoids a division by zero; its scale reads
        // back as 0.
        if (len[i] > 0)
            for (int j = 0; j < 3; ++j)
                r(i, j) /= len[i];
    }
    scale = KtPoint(len[0], len[1], len[2]);
    static const int kAxes[3] = {3, 2, 1};
    float a[3];
    KtRotationToEuler(a, kAxes, r);
    angles = KtPoint(a[0], a[1], a[2]);
}

bool KagAnim::checkMotion()
{
    if (mMotion)
        (void)mMotion->isValid();
    return true;
}

// A frameRate of -1 stands for no usable rate, which covers a missing motion and a rate of zero or
// less. If the motion cannot give a rate, the previous value stays.
void KagAnim::updateFrameRate()
{
    if (!mMotion) {
        frameRate = -1.0f;
        return;
    }
    float rate;
    if (mMotion->getFrameRate(rate))
        frameRate = rate > 0 ? rate : -1.0f;
}

void KagAnim::rebuildBodyIndex()
{
    // With the old records gone, resyncBodyData finds nothing to carry over, so display state is
    // reset. Call resyncBodyData alone to keep it.
    bodyData.clear();
    bodyIndex.clear();
    resyncBodyData();
}

// One record per body, sized to the bodies the model holds rather than to
// its count, so a count out of step cannot write past the records. Records
// of ids that still have a body keep their state.
void KagAnim::resyncBodyData()
{
    // The new tables are built aside because the old records are still searched below. Pointers
    // into bodyData do not survive the swap at the end.
    KtDArray<KagAnimBodyData_t> records;
    KtDArray<int> index;
    if (mModel && mModel->bodies.count() > 0) {
        int n = 0;
        for (KagBody* b : mModel->bodies)
            if (b)
                ++n;
        records.resize(n);
        // With bodies in slots 0 and 2 and none in slot 1, there are two records and the index
        // reads 0, -1, 1.
        index.resize(mModel->bodies.count(), -1);
        int j = 0;
        for (int p = 0; p < mModel->bodies.count(); ++p) {
            KagBody* b = mModel->bodies[p];
            if (!b)
                continue;
            const KagAnimBodyData_t* old = nullptr;
            for (const KagAnimBodyData_t& r : bodyData) {
                if (r.bodyId == b->id()) {
                    old = &r;
                    break;
                }
            }
            if (old)
                records[j] = *old;
            else
                records[j].bodyId = b->id();
            index[p] = j++;
        }
    }
    bodyData = std::move(records);
    bodyIndex = std::move(index);
}

KagBody* KagAnim::addBody(KagBody* parentOfNew, int id)
{
    if (!mModel)
        return nullptr;
    KagBody* b = mModel->addBody(parentOfNew, id);
    resyncBodyData();
    return b;
}

void KagAnim::removeBody(int id)
{
    if (!mModel)
        return;
    // The model goes first: the resync keeps a record only for ids that still have a body, so the
    // removed body's record falls away.
    mModel->removeBody(id);
    resyncBodyData();
}

void KagAnim::changeBodyId(int oldId, int newId)
{
    if (!mModel)
        return;
    mModel->changeBodyId(oldId, newId);
    // The model refuses ids it cannot take; the records follow only a
    // change it made.
    if (!mModel->getBody(newId) || mModel->getBody(oldId))
        return;
    // Renaming must come before the resync, which matches by id. After a change from 4 to 7, a
    // record still marked 4 would be dropped and body 7 would start with a blank one.
    for (KagAnimBodyData_t& r : bodyData) {
        for (KagDrawable*& d : KtListRange<KagDrawable*>(r.bodyDrawables))
            if (d->bodyId == oldId)
                d->bodyId = newId;
        for (KagDrawable*& d : KtListRange<KagDrawable*>(r.overlayDrawables))
            if (d->bodyId == oldId)
                d->bodyId = newId;
        if (r.bodyId == oldId)
            r.bodyId = newId;
    }
    resyncBodyData();
}
