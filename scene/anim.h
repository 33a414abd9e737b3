#pragma once

// One node of the drawable animation tree: a drawable model posed by a
// mapping and a motion at the node's current frame, placed by its own
// transform, with child nodes and drawables hung on its root or on its
// bodies, and per-body display state. The node owns only its palette and
// its per-body records; model, mapping, motion, scalings, children and
// attached drawables belong to whoever made them.

#include "bodydraw/body_deformation.h"
#include "exchange/amc_info.h"
#include "motion/transform_wrapper.h"
#include "scene/display_state.h"
#include "scene/drawable.h"
#include "toolkit/array.h"
#include "toolkit/color.h"
#include "toolkit/coord_system.h"
#include "toolkit/linked_list.h"
#include "toolkit/matrix3.h"
#include "toolkit/point.h"
#include "toolkit/small_values.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

class KaBodyScaling;
class KaFrame;
class KaGenericBody;
class KaLockableMapping;
class KaMotion;
class KagBody;
class KagLight;
class KagMaterial;
class KagModel;
class KagVertex;
struct KagBodyDrawContext;

class KagAnimBodySet;
class KaMotionGroup;
class KtInterpCurve;
struct KagSpliceRecord;

// Called before each frame an edit generates; false cancels the edit.
using KagMotionEditCallback = bool (*)(KagAnim* anim, KaMotion* out, void* data, int frame);

class KagAnim : public KagDrawable {
public:
    static constexpr uint64_t kValidTag = 9991764;
    static constexpr int kLowestFrame = 1;
    // A frame number computed in 64 bits, brought into the int range: sums
    // and differences of numbers and offsets never wrap.
    static int clampFrame(long long n);

    KagAnim();
    // Stores the four and builds the body maps and records; neither the
    // palette nor the frame index.
    KagAnim(KagModel* model, KaLockableMapping* mapping, KaMotion* motion, KtArray<KaBodyScaling*>* scalings);
    // Hidden flag, name, reference body, attach mode, model, mapping,
    // motion, scalings, pickable, transform, frame mode and alpha; fresh
    // records, unhung and detached, no lists, children, palette or frame
    // index.
    KagAnim(const KagAnim& src);
    KagAnim& operator=(const KagAnim&) = delete;
    // Shows every body of the subtree, drops the list entries (nothing is
    // detached or destroyed) and destroys the palette. The children still
    // name this node as parent: destroy or re-hang them first.
    ~KagAnim() override;

    bool isValid() const { return mTag == kValidTag; }

    // ---- Virtual interface, in slot order ----
    void draw(bool pushMatrix) override;
    bool isPickable() const override { return pickable; }
    virtual void setModel(KagModel* model);
    virtual void setMapping(KaLockableMapping* mapping);
    virtual void setScalings(KtArray<KaBodyScaling*>* scalings) { mScalings = scalings; }
    virtual void compileDisplayLists(bool recursive);
    virtual void deleteDisplayLists(bool recursive);
    virtual void rebuildBodyIndex();
    virtual void rebuildFrameIndex();
    virtual bool hasMotion() const { return mMotion != nullptr; }
    virtual KaMotion* motion() const { return mMotion; }
    // Hooks for derived nodes; the node does nothing in them and never
    // calls them.
    virtual void extensionHook1() { }
    virtual void extensionHook2() { }
    virtual void extensionHook3() { }
    virtual void extensionHook4() { }
    virtual int firstFrame();
    virtual int lastFrame();
    virtual KaFrame* currentMotionFrame(bool exactOnly);
    virtual bool setAlpha(bool redraw, bool recursive, float alpha);
    virtual bool hasTransparency(bool recursive);
    virtual bool resetAlpha(bool redraw, bool recursive);
    virtual void setFrame(int frame);
    virtual void drawFrame(bool pushMatrix, int frame);
    virtual void drawAttachedDrawables(bool pushMatrix);
    // A query for derived nodes; the node answers false and never asks it.
    virtual bool extensionQuery() const { return false; }
    virtual void deselectAnim(KagAnim* anim);
    virtual bool preDrawBody(KagBody* body, const KagBodyDrawContext& ctx, KtCoordSystem& matrix);
    virtual void postDrawBody(KagBody* body, const KagBodyDrawContext& ctx, bool hasChildren);
    virtual void drawContents(bool pushMatrix, bool transparentPass, bool lateNodes, bool hiddenPass);
    virtual void markBodyHidden(int bodyId);
    virtual void markBodyShown(int bodyId);

    // ---- Construction and setters (anim.cpp) ----
    // Hidden flag, name, model, mapping, motion, transform, display
    // attributes and settings, current frame and frame mode; this node's
    // lists, children, palette, body maps, slider maps and frame index stay.
    void copyFrom(const KagAnim& src);
    KagModel* model() const { return mModel; }
    KaLockableMapping* mapping() const { return mMapping; }
    KtArray<KaBodyScaling*>* scalings() const { return mScalings; }
    // A null pair for an id beyond the entries.
    KaWritableBodyMapWrapper bodyMapWrapper(int bodyId) const;
    void setMotion(KaMotion* motion);
    void setTransform(const KtCoordSystem& m) { transform = m; }
    void getTransform(KtCoordSystem& out) const { out = transform; }
    void multiplyTransform(const KtCoordSystem& m);
    // transform := S · Rx·Ry·Rz · T.
    void setPlacement(const KtPoint& translation, const KtPoint& angles, const KtPoint& scale);
    void setPlacement(const KtPoint& translation, const KtMatrix3& rotation, const KtPoint& scale);
    void getPlacement(KtPoint& translation, KtPoint& angles, KtPoint& scale) const;
    bool checkMotion();
    void updateFrameRate();
    // Model edits that keep the records in step.
    KagBody* addBody(KagBody* parent, int id);
    void removeBody(int id);
    void changeBodyId(int oldId, int newId);
    void resyncBodyData();
    void updateSliderMaps();

    // ---- Frames (anim_frames.cpp) ----
    bool hasFrames() const;
    KaFrame* exactFrame(int n) const;
    bool hasFrame(int n) const { return exactFrame(n) != nullptr; }
    int indexedLastFrame() const;
    int nextKeyFrame(int n) const;
    int previousKeyFrame(int n) const;
    int firstKeyFrame();
    void followParentFrame();
    void setFrameOffset(int offset);
    // On a tie, direction 0 takes the next key and 1 the previous one.
    int nearestKeyFrame(int n, int direction = 0);
    int nearestKeyFrameInTree(int n, int direction = 0);
    int stepKeyFrameInTree(int n, int count);
    int previousKeyFrameInTree(int n);
    bool isKeyFrameInTree(int n);
    int firstFrameInTree();
    int lastFrameInTree();
    bool hasKeyFramesInTree();
    bool hasKeyFrameInRange(int a, int b);
    int countKeyFramesInRange(int a, int b);
    // Offsets summed from the node up to, not including, the ancestor.
    static int toAncestorFrame(const KagAnim* ancestor, const KagAnim* node, int n);
    static int fromAncestorFrame(const KagAnim* ancestor, const KagAnim* node, int n);
    static int convertFrame(const KagAnim* ancestor, const KagAnim* from, int n, const KagAnim* to);
    static float toAncestorFrame(const KagAnim* ancestor, const KagAnim* node, float n);
    static float fromAncestorFrame(const KagAnim* ancestor, const KagAnim* node, float n);
    static float convertFrame(const KagAnim* ancestor, const KagAnim* from, float n, const KagAnim* to);
    // -1 when the target is not in the subtree.
    int frameInDescendant(const KagAnim* target, int n) const;

    // ---- Tree and attachments (anim_tree.cpp) ----
    // A child that already hangs somewhere is moved: it leaves its old
    // parent first. Hanging a node on itself or below itself, or on a body
    // the model does not have, is refused and changes nothing.
    void addChild(KagAnim* child);
    void insertChild(KagAnim* child, int position);
    void addChildToBody(int bodyId, KagAnim* child);
    void insertChildOnBody(int bodyId, KagAnim* child, int position);
    // Without a new parent the node is only unhung; no selection changes.
    void moveTo(KagAnim* newParent, int bodyId, int position);
    void unhang();
    void removeChild(KagAnim* child);
    void removeChildFromBody(int bodyId, KagAnim* child);
    // Erases the child from the children; its parent link is cleared only
    // when it names this node (a scene may list a child it only shares).
    void forgetChild(KagAnim* child);
    void unlistChildOfBody(int bodyId, KagAnim* child);
    // Takes the child out of every list of this node, touching neither the
    // child nor its links: it may be going.
    void unlistChild(KagAnim* child);
    void addDrawable(KagDrawable* d);
    void addTransparentDrawable(KagDrawable* d);
    void addOverlayDrawable(KagDrawable* d);
    void addBodyDrawable(int bodyId, KagDrawable* d);
    void addBodyOverlayDrawable(int bodyId, KagDrawable* d);
    // Each returns d when it was in the list (and detaches it), else null.
    KagDrawable* removeDrawable(KagDrawable* d);
    KagDrawable* removeTransparentDrawable(KagDrawable* d);
    KagDrawable* removeOverlayDrawable(KagDrawable* d);
    KagDrawable* removeBodyDrawable(int bodyId, KagDrawable* d);
    KagDrawable* removeBodyOverlayDrawable(int bodyId, KagDrawable* d);
    bool hasDrawable(KagDrawable* d) const;
    bool hasTransparentDrawable(KagDrawable* d) const;
    bool hasBodyDrawable(int bodyId, KagDrawable* d) const;
    bool hasChildOnBody() const;
    int countBodyChildren() const;
    bool hasBodyChildren() const;
    bool hasBodyDrawables() const;
    int countChildren(bool recursive) const;
    bool hasAnimatedNodes() const;
    int indexInParent() const;
    void childAnimsOfBody(KtList<KagAnim*>& out, int bodyId) const;
    void collectBodyChildren(KtArray<KagAnim*>& anims, KtArray<int>& bodyIds) const;
    void collectDescendants(KtList<KagAnim*>& out) const;
    bool hasAncestor(const KagAnim* a) const;
    bool containsBody(const KaGenericBody* body) const;
    bool isEmptyTree() const;
    void forEachChild(void (KagAnim::*op)());
    void forEachChild(void (KagAnim::*op)(bool), bool flag);
    void forEachChild(void (KagAnim::*op)(bool, bool), bool flag);
    static void ancestorPath(KtList<KagAnimBody_t>& out, KagAnim* a);
    static void commonAncestor(KagAnimBody_t& out, KagAnim* a, KagAnim* b);
    static void commonAncestorOf(KagAnimBody_t& out, const KtList<KagAnim*>& nodes);
    static void commonAncestorOfSet(KagAnimBody_t& out, const KtArray<KagAnimBody_t>& entries);

    // ---- Per-body display state (display_state.cpp) ----
    // Null for an id the model has no body for.
    KagAnimBodyData_t* bodyRecord(int id);
    const KagAnimBodyData_t* bodyRecord(int id) const;
    KagAnimDrawAttributes* bodyOverrides(int id);
    void hideBody(int id);
    void showBody(int id);
    void hideAllBodies(bool recursive);
    void showAllBodies(bool recursive);
    void hideAllBodiesBut(int id);
    void hideSelectedBodies();
    void hideUnselectedBodies();
    void updateAllBodiesHidden();
    bool isBodyHidden(int id) const;
    int countHiddenBodies() const;
    int countHiddenBodiesInTree() const;
    bool hasHiddenBodies(bool recursive) const;
    void hiddenBodyIds(KtList<int>& out) const;
    void selectBody(int id);
    void setSelected(KagAnimBodyData_t& record, bool on);
    void deselectBody(int id);
    bool isBodySelected(int id) const;
    bool anyBodySelected() const;
    int countSelectedBodies() const;
    void lastSelectedBody(KagBody*& body, int64_t& order) const;
    void selectedBodies(KtArray<KagBody*>& out) const;
    void makeCurrent(int id);
    void clearCurrent();
    bool isCurrent(int id) const;
    KagBody* currentBody() const;
    bool hasCurrentBody() const { return currentBody() != nullptr; }
    void setShowAxes(int id, bool on);
    void showAxesOf(KagBody* body);
    int countShowAxes() const;
    void setAllBodyAxes(bool on);
    void setAxesSize(float percent);
    void setAxesOfHiddenBodies(bool on);
    void setAxesLabelled(bool on);
    void setBodyOverrides(int id, const KagAnimDrawAttributes& a, bool descendants);
    void clearBodyOverrides(bool recursive);
    void forgetMaterial(KagMaterial* m, bool recursive);
    bool bodyCastsShadows(int id) const;
    void setDrawAttributes(const KagAnimDrawAttributes& a, bool recursive);
    void setDrawStyle(int style, bool recursive);
    void setWireframe(bool on, bool recursive);
    void setDeform(bool on, bool recursive);
    void setRecomputeNormals(bool on, bool recursive);
    void setBackFaceCulling(bool on, bool recursive);
    void setBonesOnTop(bool on, bool recursive);
    void setDrawElements(bool on, bool recursive);
    void setDrawBones(bool on, bool recursive);
    void setOverlayPass(bool on, bool recursive);
    void setFlatShading(int flag, bool recursive);
    void bodyPath(KtList<KagBody*>& out, KagBody* body) const;
    void descendantBodies(KtList<KagBody*>& out, KagBody* body) const;
    bool isDriven(const KagBody* body) const;
    void drivenBodies(KtList<KagBody*>& out, bool skipHidden) const;
    void collectBodies(KagAnimBodySet& collector, const KagBodyFilter& f, bool recursive);
    void highlightedBodies(KtList<KagAnimBody_t>& out, bool recursive);
    void highlightedBodies(KtArray<KagAnimBody_t>& out, bool recursive);

    // ---- Posing (anim_pose.cpp) ----
    bool bodyMotionMatrix(KtCoordSystem& out, const KagBody* body, const KaFrame* frame) const;
    void poseBodies(KagBody* body, const KaFrame* frame);
    void applySliderValues(const KaFrame* frame);
    void applySliderValuesNow();
    void applyFrame(const KaFrame* frame);
    void applyFrameToBody(KagBody* body, const KaFrame* frame, int first, int count);
    void deformBody(KagBody* body, const KaFrame* frame);
    void deformedEffectVertex(KtPoint& out, const KaFrame* frame, KagBody* body, int index);
    void pointOnTriangle(
        KtPoint& out, KagBody* body, const KaFrame* frame, KagVertex* const tri[3], const KtPoint& weights);
    void nearestTrianglePoint(
        KagVertex* tri[3], KtPoint& weights, const KtPoint& p, KagBody* body, const KaFrame* frame);
    KagVertex* nearestDeformedVertex(const KtPoint& p, KagBody* body, const KaFrame* frame);

    // ---- Matrices and positions (anim_matrices.cpp) ----
    void bodyToRootNow(KtCoordSystem& out, const KagBody* body);
    void bodyIdToRootNow(KtCoordSystem& out, int id);
    void bodyToRootAt(KtCoordSystem& out, const KagBody* body, int n) const;
    void bodyToRootPointAt(KtPoint& out, const KagBody* body, const KtPoint& p, int n) const;
    void bodyIdToRootAt(KtCoordSystem& out, int id, int n, const KaMotion* other) const;
    void rootToBodyPointAt(KtPoint& out, const KagBody* body, const KtPoint& p, int n) const;
    void bodyOriginNow(KtPoint& out, const KagBody* body, bool& ok);
    void bodyCentreNow(KtPoint& out, KagBody* body, bool& ok);
    // The middle of the body's bounding box in its rest pose, in the root
    // space of its model.
    static void bodyCentreRest(KtPoint& out, KagBody* body);
    void bodyOriginAt(KtPoint& out, const KagBody* body, int n) const;
    void bodyCentreAt(KtPoint& out, KagBody* body, int n) const;
    void rootToBodyPointNow(KtPoint& out, const KagBody* body, const KtPoint& p, bool& ok);
    void parentPlacementNow(KtCoordSystem& out) const;
    void nodeToParentNow(KtCoordSystem& out) const;
    void parentPlacementAt(KtCoordSystem& out, int n, const KaMotion* other) const;
    void nodeToParentAt(KtCoordSystem& out, int n, const KaMotion* other) const;
    void nodeToParentAtCurrent(KtCoordSystem& out) const { nodeToParentAt(out, currentFrame, nullptr); }
    void parentPlacementAtCurrent(KtCoordSystem& out) const { parentPlacementAt(out, currentFrame, nullptr); }
    bool pathIsPosed(const KagAnim* ancestor) const;
    void selectionMatrices(
        KtArray<KtCoordSystem>& matrices, KtArray<bool>& valid, const KtArray<KagAnimBody_t>& selection);
    void selectionMatricesAt(
        KtArray<KtCoordSystem>& matrices, KtArray<bool>& valid, const KtArray<KagAnimBody_t>& selection, int n);
    void selectionCorners(KtArray<KtPoint>& out, const KtArray<KagAnimBody_t>& selection);
    void selectionCornersAt(KtArray<KtPoint>& out, const KtArray<KagAnimBody_t>& selection, int n);
    bool selectionBoundsAt(KtArray<KtPoint>& box, const KtArray<KagAnimBody_t>& selection, int n);
    void selectionCentre(
        bool centres, KtPoint& out, const KtArray<KagAnim*>& nodes, const KtArray<KagBody*>& bodies, bool& ok);
    void selectionCentreAt(
        bool centres, KtPoint& out, const KtArray<KagAnim*>& nodes, const KtArray<KagBody*>& bodies, int n, bool& ok);

    // ---- Drawing (anim_draw.cpp) ----
    void compileOwnMaterial();
    void drawOpaque(bool pushMatrix) { drawContents(pushMatrix, false, false, false); }
    void drawOpaqueAt(bool pushMatrix, int n);
    void drawTransparentParts(bool pushMatrix) { drawContents(pushMatrix, true, false, false); }
    void drawHiddenBodies(bool pushMatrix);
    void drawBodiesOnly(bool pushMatrix);
    bool needsOverlayPass(bool recursive) const;
    bool hasTransparentInTree() const;
    bool hasLateNodes() const;
    bool paletteCompiled() const;
    bool hasElementsInTree() const;
    bool hasBonesInTree() const;
    bool materialsValidInTree(bool recursive) const;
    void drawTreeBodiesOnly(bool pushMatrix);
    void drawTreeHiddenBodies(bool pushMatrix);
    void drawTreeLateNodes(bool pushMatrix);
    void drawTreeTransparent(bool pushMatrix);
    bool storeAndApplyAlpha(bool recursive, float a);
    void storeAlpha(bool recursive, float a);
    bool applyAlpha(bool recursive, float a);
    bool clearAlpha(bool recursive);
    void reapplyAlpha(bool recursive);
    void enableLightsInTree();
    // The lights of the node's model, then of each descendant's, in list
    // order.
    void forEachLightInTree(const std::function<void(KagLight&)>& visit);
    void releaseLightsInTree();
    bool hasLightsOnInTree() const;
    void setOverrideMaterial(KagMaterial* m, bool recursive);
    void tintPalette(const KtFColor& c, float f);
    void untintPalette();
    void listDrawables(std::ostream& out) const;

    // ---- Visibility groups (visibility_groups.cpp) ----
    void showSubtree(int bodyId);
    void hideSubtree(int bodyId);
    void hideBelowSelectedBodies();
    KagBody* branchTop(KagBody* body) const;
    void showBranch(int bodyId);
    void hideBranch(int bodyId);
    void hideChain(int bodyId);
    void hideMotionRootsOfSelection();
    // The driven bodies nearest to the model root.
    void motionRoots(KtList<KagBody*>& out) const;
    KagBody* motionRoot(KagBody* body) const;
    int countMotionRoots() const;

    // ---- Motion editing (anim_motion_edit.cpp) ----
    // Frames before `from` and from `to` on are copied; the frames between
    // key frames are blends of the keys around them.
    bool interpolateKeyFrames(
        int from, int to, KaMotion& out, const KtInterpCurve* curve, KagMotionEditCallback callback, void* data);
    void retimeSpan(KaMotion& out, KagBody* body, bool recursive, int from, int to, const KtInterpCurve* curve,
        KagMotionEditCallback callback, void* data);
    static void blendSpan(KaMotion& motion, int a, int b, KaWritableBodyMapWrapper wrapper, const KtInterpCurve* curve);
    bool resampleSpan(
        int a, int b, int count, KaMotion& out, const KtInterpCurve* curve, KagMotionEditCallback callback, void* data);
    bool inBetweenWithEase(int a, int b, int count, KaMotion& out, KagMotionEditCallback callback, float startSpeed,
        float endSpeed, void* data);
    bool stretchSpan(int a, int b, KaMotion& out, const KtInterpCurve* curve, KagMotionEditCallback callback,
        float factor, void* data);
    static int countInBetweenFrames(int from, int to, float startSpeed, float endSpeed);
    bool solveBodyInFrame(KagBody* body, const KtCoordSystem& wanted, int n, bool fromPreviousKey);
    // Over the key frames from..to: wanted := m · motion transform, or
    // motion transform · m.
    bool preMultiplyBody(KagBody* body, const KtCoordSystem& m, int from, int to);
    bool postMultiplyBody(KagBody* body, const KtCoordSystem& m, int from, int to, bool fromPreviousKey);
    // w is a change in the node's root space.
    bool transformBodyInRoot(KagBody* body, const KtCoordSystem& w, int from, int to, bool fromPreviousKey);
    void blendBodyDelta(
        const KaMotion& src, int a, int b, KaWritableBodyMapWrapper wrapper, int mode, const KtInterpCurve* curve);
    void blendAllBodyDeltas(const KaMotion& src, int a, int b, int mode, const KtInterpCurve* curve);
    void copyBodiesPose(const KtArray<int>& keys, const KtArray<KagBody*>& bodies, const KaMotion& src, int mode);
    void smoothBodyMotion(KaMotion& out, const KaMotion& src, int from, int to, KaWritableBodyMapWrapper wrapper);
    bool smoothBodyTree(KaMotion& out, KagBody* body, bool recursive, int from, int to, int pass,
        KagMotionEditCallback callback, void* data);
    bool smoothMotion(KaMotion& out, KagBody* body, bool recursive, int from, int to, int passes,
        KagMotionEditCallback callback, void* data);
    bool smoothAll(KaMotion& out, int from, int to, int passes, KagMotionEditCallback callback, void* data);
    static bool spliceMotion(const KaMotion& a, int aEnd, int blendEnd, const KaMotion& b, int bStart,
        const KaLockableMapping& mapping, KaMotion& out, KagMotionEditCallback callback, KagAnim* node, void* data,
        const KtInterpCurve* curve);
    bool spliceTree(KagAnim* target, int a, int length, KagAnim* b, int bStart, KagMotionEditCallback callback,
        void* data, const KtInterpCurve* curve, KtList<KagSpliceRecord>* records);
    bool spliceWithin(int a, int b, int c, KagMotionEditCallback callback, void* data, const KtInterpCurve* curve,
        KtList<KagSpliceRecord>* records);
    // Undo snapshots of the subtree's motions, one group per node.
    void saveMotions(KaMotionGroup& g) const;
    void restoreMotions(const KaMotionGroup& g);
    void saveFrame(KaMotionGroup& g, int n) const;
    void restoreFrame(const KaMotionGroup& g, int a, int n);
    bool frameUnchanged(const KaMotionGroup& g, int a, int n) const;

    // ---- Moves over frame ranges (anim_range_move.cpp) ----
    bool rootTranslates(KagBody* body) const;
    bool rootIsFree(KagBody* body) const;
    bool hasTranslatingRoot() const;
    bool hasMovableBodies() const;
    // Parallel lists of bodies and their nodes over the subtree.
    void collectDrivenBodies(KtList<KagBody*>& bodies, KtList<KagAnim*>& anims, bool skipHidden);
    void collectTreeDrivenBodies(KtList<KagBody*>& bodies, KtList<KagAnim*>& anims);
    // The origin without motion roots.
    void motionRootsCentre(KtPoint& out, int frame) const;
    bool matchBodyPose(KagBody* body, int frame, KagBody* other, int otherFrame, int from, int to);
    bool transformInBodyFrame(KagBody* body, const KtCoordSystem& m, int frame, int from, int to);
    bool transformAboutPoint(KagBody* body, const KtCoordSystem& m, const KtPoint& pivot, int from, int to);
    bool transformAboutRoot(KagBody* body, const KtCoordSystem& m, int from, int to, int frame);
    // Returns the key that ended the walk: the first after `to`, or -1.
    int moveBodyPointTo(KagBody* body, const KtPoint& localPoint, const KtPoint& target, int from, int to);
    bool transformMotionRoots(const KtCoordSystem& m, int from, int to, bool continuity);
    bool transformFreeRoots(const KtCoordSystem& m, int from, int to, bool continuity);
    bool transformRootsAboutCentre(const KtCoordSystem& m, int from, int to, int frame);
    // Moves the roots in `motion` by the offset between two positions of
    // the node's own motion; a mask entry false keeps that axis.
    bool alignMotion(KaMotion* motion, int from, int to, int frameA, int frameB, const bool* mask, KagBody* body);
    void transformTree(const KtCoordSystem& m, int from, int to);
    // The tree's motions stay; `group` holds the moved ones.
    void matchTreePositions(KaMotionGroup& group, int from, int to, int frameA, int frameB, const bool* mask,
        KagAnim* other, KagBody* body);
    // ---- End of motion editing ----

    // ---- Fields ----
    KagAnim* parent = nullptr; // not owned
    KagBody* parentBody = nullptr; // null: the parent's root
    int currentFrame = 0;
    KtList<KagDrawable*> drawables; // on the root, root children included
    KtList<KagDrawable*> transparentDrawables;
    KtList<KagDrawable*> overlayDrawables;
    KtDArray<KagAnimBodyData_t> bodyData;
    KtDArray<int> bodyIndex; // body id -> record, -1 without body
    KtDArray<KagSliderGroupMap> sliderMaps;
    bool drawAttached = true;
    float axesSize = 100.0f;
    KagAnimDrawAttributes drawAttributes;
    KtDArray<KtWrapperPtr<KaWritableBodyMapWrapper>> bodyMaps; // by body id
    bool axesLabelled = true;
    bool axesOfHiddenBodies = false;
    bool drawElements = true;
    bool drawBones = false;
    bool depthOffset = false;
    bool lateDraw = false;
    bool overlayPass = false;
    bool pickable = true;
    bool cullingInForce = false;
    bool allBodiesHidden = false;
    int flatShading = 0;
    KtCoordSystem transform;
    int frameMode = 0; // 1 hold: a number without a frame shows the last one before it
    float alpha = -1.0f;
    KtDArray<KagMaterial*> palette; // owned
    bool usePalette = false;
    bool paletteDirty = false;
    KtDArray<int> frameIndex; // frame number - 1 -> index into the motion's frames
    float frameRate = -1.0f;
    // Of the AMC file the node was built from; only KagBuildWithSources
    // fills it.
    KaAMCDocumentation amcDocumentation;
    std::vector<KagAnim*> children; // not owned
    int frameOffset = 0; // frame 1 lies at the parent's frameOffset + 1

private:
    void attachChild(KagAnim* child, int position, int bodyId);
    void rebuildBodyMaps();
    void buildPalette();
    void recomputeHidden() { updateAllBodiesHidden(); }
    void collectBodiesBelow(KagBody* b, const KagBodyFilter& f, KagAnimBodySet& collector);
    void computeGlobalMatrix(
        const KagBody* body, const KaFrame* frame, KtArray<KtCoordSystem>& matrices, KtArray<bool>& done) const;
    void selectionMatricesFor(KtArray<KtCoordSystem>& matrices, KtArray<bool>& valid,
        const KtArray<KagAnimBody_t>& selection, bool atFrame, int n);
    void selectionCornersFor(KtArray<KtPoint>& out, const KtArray<KagAnimBody_t>& selection, bool atFrame, int n);

    KagModel* mModel = nullptr; // not owned
    KaLockableMapping* mMapping = nullptr; // not owned
    KaMotion* mMotion = nullptr; // not owned
    KtArray<KaBodyScaling*>* mScalings = nullptr; // not owned
    uint64_t mTag = kValidTag;
};
