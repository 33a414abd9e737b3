#pragma once

// Picking through the GL selection buffer: while a pick is in progress
// every body that draws itself takes the index of a new pick-list entry as
// its selection name, so the hit records name (animation, body) pairs.

#include "bodydraw/pick_state.h"
#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/point.h"

#include <cfloat>
#include <map>
#include <set>

class KagAnim;
class KagBody;

// One pick-list entry.
struct KagPickAnimBody {
    KagAnim* anim = nullptr;
    KagBody* body = nullptr;
    float depth = FLT_MAX;
};

// Size of the selection buffer in unsigned ints.
extern int gKagSelectBufferSize;

class KagPickState : public KagBodyPickState {
public:
    enum { kListSize = 250, kListGrowth = 25 };

    // Installs itself as the pick state bodies see.
    KagPickState();
    KagPickState(const KagPickState&) = delete;
    KagPickState& operator=(const KagPickState&) = delete;
    ~KagPickState() override;

    bool pickInProgress() const override { return selectBuffer != nullptr; }
    // The entry of the body under the innermost animation being drawn.
    unsigned addBody(KagBody* body) override;
    void setWindowSize(float width, float height);
    // Exactly kListSize default entries, none used.
    void reset();
    // Selection mode through a pick matrix of the window size around (x, y)
    // in window coordinates of the current viewport.
    void beginSelection(float x, float y);
    // Back to render mode; marks and dates the entries the hit records name.
    // Names beyond the entries handed out, and records that run past the
    // buffer, are ignored.
    void endSelection();
    // The entries the last selection named, in index order.
    void hitList(KtDArray<KagPickAnimBody>& out) const;

    float pickWidth = 4.0f;
    float pickHeight = 4.0f;
    KtDArray<KagPickAnimBody> pickList;
    KtDArray<int> hitFlags;
    int used = 0;
    int hitCount = 0;
    float savedProjection[16] = {};
    unsigned* selectBuffer = nullptr;
};

extern KagPickState gKagPickState;

// Decides which hits a pick keeps; the body id is the hit body's.
using KagPickFilter = bool (*)(KagAnim* anim, int bodyId, void* data);

// A whole pick: the rectangle (corners in any order, window coordinates)
// becomes the pick window, `render` draws the scene in selection mode, and
// `hits` receives the named entries that have an animation and pass the
// filter (when given), nearest first, each (animation, body) pair once.
void KagPickRendered(KtDArray<KagPickAnimBody>& hits, float x0, float y0, float x1, float y1,
    void (*render)(void* data), void* renderData, KagPickFilter filter, void* filterData);

// ---- CPU picking: bodies projected and tested against the rectangle ----

class Kag_BodyElement;
class KagVertex;

// The pick rectangle in normalised device coordinates (x0 <= x1,
// y0 <= y1), the near plane in body coordinates and the body-to-clip
// matrix.
struct KagPickWindow {
    float x0 = -1, y0 = -1, x1 = 1, y1 = 1;
    KtPoint nearPoint;
    KtPoint nearNormal;
    bool cullBackFaces = false;
    KtCoordSystem matrix;
};

struct BodyVertHit_t {
    KagVertex* vertex = nullptr;
    float depth = 0;
};

struct BodyElementHit_t {
    Kag_BodyElement* element = nullptr;
    int index = -1;
    KtPoint point; // normalised device coordinates
    KtPoint normal;
};

struct BoundingPolyHit_t {
    KtDArray<KtPoint> polygon; // normalised device coordinates
    KtPoint normal;
};

// The window of a body whose points reach clip space through `matrix`.
void KagSetPickWindow(
    KagPickWindow& window, const KtCoordSystem& matrix, float x0, float y0, float x1, float y1, bool cullBackFaces);
// The part of the polygon on the side the normal points to; false, and
// out unchanged, when nothing is left.
bool KagClipPolygonToPlane(
    KtArray<KtPoint>& out, const KtArray<KtPoint>& polygon, const KtPoint& planePoint, const KtPoint& planeNormal);
// The polygon (body coordinates) in the window's device coordinates, cut
// at the near plane and clipped to the rectangle; empty when nothing is
// left.
void KagProjectPolygonToWindow(KtArray<KtPoint>& out, const KtArray<KtPoint>& polygon, const KagPickWindow& window);
// Whether the polygon of the vertices shows in the rectangle; the hit
// point is the mean of what is left of it, in device coordinates. A polygon
// that reaches the far plane, or lies wholly before the near plane, is no
// hit; with back-face culling neither is a clockwise one.
bool KagPickPolygon(KtPoint& out, KagVertex* const* vertices, int count, const KagPickWindow& window);
// Hits of the body's polygons and strips, and of its vertices in the
// rectangle. A vertex behind the eye is never a hit.
void KagPickBodyElements(KtDArray<BodyElementHit_t>* elementHits, KtDArray<BodyVertHit_t>* vertexHits, KagBody& body,
    const KagPickWindow& window);

class KagScene;

// A hit of the CPU pick: an element (null for box faces and bone shapes,
// index -1 then) with the hit point in body coordinates and the device z
// of the hit.
struct KagPickHit {
    KagAnim* anim = nullptr;
    KagBody* body = nullptr;
    Kag_BodyElement* element = nullptr;
    int elementIndex = -1;
    KtPoint normal;
    KtPoint point;
    float depth = -2;
};

struct KagPickVertexHit {
    KagAnim* anim = nullptr;
    KagBody* body = nullptr;
    KagVertex* vertex = nullptr;
    float depth = 0;
};

using KagPickElementCallback = void (*)(const KagPickHit* hit, void* data);
using KagPickVertexCallback = void (*)(const KagPickVertexHit* hit, void* data, KagVertex* vertex);

// The callbacks and data of one CPU pick, and its flags.
struct KagCpuPick {
    float x0 = -1, y0 = -1, x1 = 1, y1 = 1; // device coordinates
    bool cullBackFaces = false;
    bool includeHidden = false;
    KagPickElementCallback elementCallback = nullptr;
    KagPickVertexCallback vertexCallback = nullptr;
    void* data = nullptr;
};

// The scene's pick through the selection buffer: hidden bodies can be hit
// only with pickHidden (and ghosts drawn); hits nearest first, filtered by
// the scene's pick filter.
void KagScenePick(
    KagScene& scene, KtDArray<KagPickAnimBody>& hits, bool pickHidden, float x0, float y0, float x1, float y1);
// The CPU pick of the scene under the current modelview and projection;
// viewport and rectangle in window pixels, inclusive corners.
void KagScenePickCpu(KagScene& scene, int viewportX0, int viewportX1, int viewportY0, int viewportY1, int x0, int y0,
    int x1, int y1, bool cullBackFaces, bool pickHidden, KagPickElementCallback elementCallback,
    KagPickVertexCallback vertexCallback, void* data);
// The animation's bodies and child animations; parent is the matrix from
// the animation's parent space to clip space.
void KagPickAnimCpu(KagAnim& anim, bool checkPickable, const KtCoordSystem& parent, const KagCpuPick& pick);
void KagPickBodyCpu(KagAnim& anim, KagBody& body, const KtCoordSystem& parent, const KagCpuPick& pick);

struct KagAnimBody_t;

// The pairs from A up to the lowest common ancestor body and down to B;
// without one (other animations, other branches) A's path up to its top
// body, then B's top body down to B. Appended to out.
void KagCollectPickPath(KtDArray<KagAnimBody_t>& out, KagAnim* animA, KagBody* bodyA, KagAnim* animB, KagBody* bodyB);

// Pick-driven selection on the scene. Modes: 0 set, 1 toggle, 2 extend
// along the body tree from the anchor; other modes change nothing. A body
// the pick filter rejects, or that the animation's model does not have, is
// not selected. The selected body ends as the anchor and the current body
// of its animation (a toggled-off one is only deselected).
void KagSceneSelectBody(KagScene& scene, KagAnim* anim, int bodyId, int mode);
// Every body of the sets, then the given one, which ends as the anchor.
void KagSceneSelectBodies(
    KagScene& scene, const std::map<KagAnim*, std::set<KagBody*>>& bodies, KagAnim* anim, KagBody* body);
// A click at (x, y). Mode 1 toggles the nearest accepted body within two
// pixels; the other modes select with that mode the body the scene's
// pickAt finds (clicks within two seconds walk on to the hit behind the
// anchor), and a click on nothing clears the selection.
void KagScenePickSelect(KagScene& scene, int mode, float x, float y);
