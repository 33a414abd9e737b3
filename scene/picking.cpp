/*
 * Finds the bodies under a window rectangle by drawing in OpenGL selection mode, and collects the
 * path between two bodies in the body tree. During the draw a body is given its index in the pick
 * list as its name, and the hit records read afterwards lead from the names back to the entries.
 * Reset, begin, draw, end and reading the hits must run in that order. They share one global pick
 * state, so picks cannot be nested. The raw hits are then filtered, merged and sorted by depth.
 */
#include "scene/picking.h"

#include "bodydraw/drawable_body.h"
#include "graphics/gl_config.h"
#include "graphics/gl_wrapper.h"
#include "scene/anim_draw.h"
#include "scene/display_state.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

// Read when the buffer is allocated and again when it is parsed, so it must not change during a
// pick.
int gKagSelectBufferSize = 50000;
KagPickState gKagPickState;

namespace {

// Put at the bottom of the name stack so that there is an entry for glLoadName to replace.
// Geometry drawn before a body sets its name reports this value and is ignored.
const unsigned kNoName = 0xFFFFFFFFu;

} // namespace

KagPickState::KagPickState()
{
    reset();
    gKagBodyPickState = this;
}

KagPickState::~KagPickState()
{
    delete[] selectBuffer;
    selectBuffer = nullptr;
    // Another state may have been installed since, and that one must stay.
    if (gKagBodyPickState == this)
        gKagBodyPickState = nullptr;
}

unsigned KagPickState::addBody(KagBody* body)
{
    // Names are handed out from 0 upward and double as indexes, so entries must not move while a
    // pick runs.
    if (used >= pickList.count())
        pickList.resize(pickList.count() + kListGrowth);
    pickList[used] = KagPickAnimBody {KagDrawnAnim(), body, FLT_MAX};
    return static_cast<unsigned>(used++);
}

void KagPickState::setWindowSize(float width, float height)
{
    pickWidth = width;
    pickHeight = height;
}

void KagPickState::reset()
{
    // The last pick may have grown the list or cut it to the used entries. The surviving entries
    // are cleared here, and the resize below brings the list back to its full size.
    pickList.setSize(std::min(pickList.count(), int(kListSize)));
    for (int i = 0; i < pickList.count(); ++i)
        pickList[i] = KagPickAnimBody();
    pickList.resize(kListSize);
    used = 0;
}

void KagPickState::beginSelection(float x, float y)
{
    KgMatrixMode(1);
    KgGetCurrentMatrix(savedProjection);
    delete[] selectBuffer;
    // A non-null buffer is also what marks a pick as in progress. OpenGL needs it registered
    // before selection mode is entered, and the name stack calls work only after that.
    selectBuffer = new unsigned[static_cast<size_t>(gKagSelectBufferSize)];
    glSelectBuffer(gKagSelectBufferSize, selectBuffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(kNoName);
    KgLoadIdentity();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The pick matrix has to stand to the left of the projection, hence identity first, then this,
    // then the saved projection.
    gluPickMatrix(x, y, pickWidth, pickHeight, viewport);
    glMultMatrixf(savedProjection);
    KgMatrixMode(0);
}

void KagPickState::endSelection()
{
    // Gives the number of hit records, or a negative number if the buffer overflowed; the loop
    // below then does not run and the pick has no hits.
    GLint records = glRenderMode(GL_RENDER);
    KgMatrixMode(1);
    KgLoadMatrix(savedProjection);
    KgMatrixMode(0);
    pickList.setSize(used);
    hitFlags.resize(used);
    for (int i = 0; i < used; ++i)
        hitFlags[i] = 0;
    hitCount = 0;
    // A record is {name count, minimum depth, maximum depth, names}.
    const size_t size = selectBuffer ? static_cast<size_t>(gKagSelectBufferSize) : 0;
    size_t at = 0;
    for (GLint r = 0; r < records && at + 3 <= size; ++r) {
        size_t names = selectBuffer[at];
        // Takes the record's minimum depth and scales the unsigned 32-bit value to the range 0 to
        // 1, so 0x80000000 becomes 0.5.
        float depth = static_cast<float>(selectBuffer[at + 1] * (1.0 / 4294967296.0));
        at += 3;
        // Compares with the space left instead of adding to the position, so a huge name count
        // cannot wrap around.
        if (names > size - at)
            break;
        for (size_t k = 0; k < names; ++k) {
            unsigned name = selectBuffer[at + k];
            if (name == kNoName || name >= static_cast<unsigned>(used))
                continue;
            ++hitCount;
            hitFlags[name] = 1;
            pickList[name].depth = depth;
        }
        at += names;
    }
    delete[] selectBuffer;
    // Ends the pick for pickInProgress().
    selectBuffer = nullptr;
}

void KagPickState::hitList(KtDArray<KagPickAnimBody>& out) const
{
    out.clear();
    // The two lengths can differ, since reset() restores the pick list but leaves the flags.
    for (int i = 0; i < hitFlags.count() && i < pickList.count(); ++i)
        if (hitFlags[i])
            out.append(pickList[i]);
}

void KagPickRendered(KtDArray<KagPickAnimBody>& hits, float x0, float y0, float x1, float y1,
    void (*render)(void* data), void* renderData, KagPickFilter filter, void* filterData)
{
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // Corners are inclusive pixels: x from 10 to 14 gives a width of 5 around 12. The added 1 also
    // keeps the window from being empty for a single point.
    gKagPickState.setWindowSize(x1 - x0 + 1, y1 - y0 + 1);
    gKagPickState.reset();
    gKagPickState.beginSelection((x0 + x1) / 2, (y0 + y1) / 2);
    render(renderData);
    gKagPickState.endSelection();
    KtDArray<KagPickAnimBody> named;
    gKagPickState.hitList(named);
    // A body drawn in more than one pass (the wireframe overlay, its
    // transparent parts) took a name in each: it is one hit, at its nearest.
    std::vector<KagPickAnimBody> kept;
    std::map<std::pair<KagAnim*, KagBody*>, size_t> seen;
    for (int i = 0; i < named.count(); ++i) {
        const KagPickAnimBody& h = named[i];
        if (!h.anim || (filter && !filter(h.anim, h.body ? h.body->id() : -1, filterData)))
            continue;
        // Maps each pair to its position in kept. If the pair is already there, the old position
        // comes back and only a nearer depth is taken over, so 0.6 followed by 0.4 leaves one hit
        // at 0.4.
        auto found = seen.emplace(std::make_pair(h.anim, h.body), kept.size());
        if (found.second)
            kept.push_back(h);
        else if (h.depth < kept[found.first->second].depth)
            kept[found.first->second].depth = h.depth;
    }
    // Stable, so hits at equal depth stay in the order in which they were drawn.
    std::stable_sort(
        kept.begin(), kept.end(), [](const KagPickAnimBody& a, const KagPickAnimBody& b) { return a.depth < b.depth; });
    hits.clear();
    for (const KagPickAnimBody& h : kept)
        hits.append(h);
}

namespace {

struct ScenePick {
    KagScene* scene;
    KgGLConfig config;
};

void renderScene(void* data)
{
    auto* p = static_cast<ScenePick*>(data);
    p->scene->render(p->config, nullptr, nullptr);
}

bool scenePasses(KagAnim* anim, int bodyId, void* data)
{
    return static_cast<KagScene*>(data)->passesPickFilter(anim, bodyId);
}

} // namespace

void KagScenePick(
    KagScene& scene, KtDArray<KagPickAnimBody>& hits, bool pickHidden, float x0, float y0, float x1, float y1)
{
    // The flag is switched off only for the pick's own draw and must be put back before returning.
    bool ghosts = scene.ghostHiddenBodies;
    if (!pickHidden)
        scene.ghostHiddenBodies = false;
    ScenePick p {&scene, KgGLConfig()};
    KagPickRendered(hits, x0, y0, x1, y1, renderScene, &p, scenePasses, &scene);
    scene.ghostHiddenBodies = ghosts;
}

namespace {

// The body and its ancestors below the root body, nearest first.
std::vector<KagBody*> pathToTop(KagBody* body)
{
    std::vector<KagBody*> path;
    // Body 0 is left out, so two branches that meet only there have no common body. A null body
    // gives an empty path.
    for (KagBody* b = body; b && b->id() != 0; b = b->parent())
        path.push_back(b);
    return path;
}

} // namespace

void KagCollectPickPath(KtDArray<KagAnimBody_t>& out, KagAnim* animA, KagBody* bodyA, KagAnim* animB, KagBody* bodyB)
{
    if (animA == animB && bodyA == bodyB) {
        out.append(KagAnimBody_t {animA, bodyA});
        return;
    }
    std::vector<KagBody*> pathA = pathToTop(bodyA), pathB = pathToTop(bodyB);
    KagBody* common = nullptr;
    if (animA == animB)
        for (KagBody* b : pathA)
            if (std::find(pathB.begin(), pathB.end(), b) != pathB.end()) {
                // The path runs from the nearest body upward, so the first match is the lowest
                // common ancestor.
                common = b;
                break;
            }
    for (KagBody* b : pathA) {
        if (b == common)
            break;
        out.append(KagAnimBody_t {animA, b});
    }
    if (common)
        out.append(KagAnimBody_t {animA, common});
    auto below = common ? std::find(pathB.begin(), pathB.end(), common) : pathB.end();
    // Walks B's path backwards from just below the common body, or from its top if there is none.
    // With paths 5, 3, 1 and 6, 3, 1 the common body is 3 and the output is 5, 3, 6.
    for (auto it = std::make_reverse_iterator(below); it != pathB.rend(); ++it)
        out.append(KagAnimBody_t {animB, *it});
}
