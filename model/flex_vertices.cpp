/*
 * Gives vertices flex effects by sorting them into grid cells the size of the tolerance.
 * KaFlexVertices files the vertices of a body tree by global position, snaps near misses into
 * common cells, then ties together the bodies that meet in a cell. The extendFlexEffects methods
 * work on one body at a time in its own coordinates, spreading existing flex along element edges
 * to neighbouring vertices without effects. Both rely on the global gKaGridSize, which must be set
 * before a grid is filled and stay unchanged while that grid is in use.
 */
#include "model/flex_vertices.h"

#include "model/body.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/record_io.h"
#include "model/strip_walker.h"
#include "model/tmesh.h"
#include "model/vertex.h"
#include "toolkit/coord_system.h"
#include "toolkit/message_list.h"

#include <climits>
#include <cmath>

float gKaGridSize = 0.001f;

namespace {

int cellOf(float c)
{
    // With a cell size of 0.001, a coordinate of 0.0027 gives 2.7 + 0.5 = 3.2 and lands in cell 3.
    float v = c / gKaGridSize + 0.5f;
    if (std::isnan(v))
        return 0;
    // Converting a float outside the int range is undefined, so the limits are tested first.
    // float(INT_MAX) rounds up to 2147483648, which is why equality has to be caught as well.
    if (v >= float(INT_MAX))
        return INT_MAX;
    if (v <= float(INT_MIN))
        return INT_MIN;
    return int(v);
}

bool isFlex(const Ka_VertexEffect* e)
{
    return e->kind() == Ka_VertexEffect::FLEX || e->kind() == Ka_VertexEffect::FLEX2;
}

// Snapping passes are bounded so that no arrangement of vertices can keep
// the loop going; running out counts as a tolerance that is too high.
constexpr int kMaxSnapPasses = 100;

// The tolerance becomes the grid's cell size. Every coordinate divided by a
// tolerance of 0, or of infinity, lands in one cell: the grid would flex
// vertices that are far apart.
bool useTolerance(float tolerance)
{
    // A NaN fails the comparison and is refused too. After a refusal gKaGridSize keeps its earlier
    // value.
    if (tolerance > 0.0f && std::isfinite(tolerance)) {
        gKaGridSize = tolerance;
        return true;
    }
    KtPushError("The flex tolerance %g is not a positive number.", double(tolerance));
    return false;
}

std::set<int> idSet(const KtList<int>& ids)
{
    std::set<int> set;
    for (const int& id : KtListRange<int>(ids))
        set.insert(id);
    return set;
}

} // namespace

bool KaGridKey::operator<(const KaGridKey& o) const
{
    if (x != o.x)
        return x < o.x;
    if (y != o.y)
        return y < o.y;
    return z < o.z;
}

KaGridKey KaMakeGridKey(const KtPoint& p) { return {cellOf(p.x), cellOf(p.y), cellOf(p.z)}; }

void KaAddFlexEffect(KaVertex& v, int targetId, int parentId, float weight)
{
    if (targetId == parentId) {
        auto* e = new KaVertexFlexEffect;
        e->weight = weight;
        v.addEffect(e);
    } else {
        auto* e = new KaVertexFlex2Effect;
        e->weight = weight;
        e->bodyId = targetId;
        v.addEffect(e);
    }
}

// The grid keeps pointers into the array, so the array must not be resized while the grid is in
// use.
void KaVertexGrid::addVertices(KtArray<KaVertex>& vertices, int bodyId, const KtCoordSystem& global)
{
    for (KaVertex& v : vertices) {
        KtPoint g;
        global.transformPoint(g, v);
        cells[KaMakeGridKey(g)][bodyId].push_back({&v, bodyId, g});
    }
}

void KaVertexGrid::addBodyTree(const KaModel& model, const KaBody& b)
{
    KtCoordSystem global;
    KtCoordSystem t;
    const KaBody* up = &b;
    // Multiplies the transforms from the body upward, including that of body 0, where the walk
    // ends. The step limit ends it even if the parent links form a loop.
    for (int steps = 0; up && steps <= KaMaxBodyId; ++steps) {
        up->getTransform(t);
        global.multiply(t);
        if (up->id() == 0)
            break;
        up = up->parent();
    }
    const int id = b.id();
    auto addOwn = [&](const auto& elements) {
        for (auto* e : elements)
            if (e->bodyId == id)
                addVertices(e->vertices, id, global);
    };
    addOwn(model.polygons);
    addOwn(model.texturedPolygons);
    addOwn(model.tmeshes);
    addOwn(model.texturedTMeshes);
    for (int i = 0; i < b.numChildren(); ++i)
        addBodyTree(model, *b.child(i));
}

void KaFlexVertices(KaModel& model, const KaBody& body, const KtList<int>& bodyIds, float tolerance)
{
    if (!useTolerance(tolerance))
        return;
    const std::set<int> listed = idSet(bodyIds);

    KaVertexGrid grid;
    grid.addBodyTree(model, body);

    // Vertices within the tolerance can still fall on two sides of a cell border. Each pass pulls
    // such pairs together and files the vertices anew, until a pass finds no pair; -1 cannot equal
    // a pair count, so the first pass is never taken for a standstill.
    long long previous = -1;
    for (int pass = 0;; ++pass) {
        long long pairs = 0;
        for (auto& [key, lists] : grid.cells) {
            for (int dx = 0; dx <= 1; ++dx)
                for (int dy = 0; dy <= 1; ++dy)
                    for (int dz = 0; dz <= 1; ++dz) {
                        // Offsets of 0 and 1 alone mean that two cells are not compared a second
                        // time from the other side.
                        if (!dx && !dy && !dz)
                            continue;
                        // Keys at the end of the int range have no neighbour
                        // beyond it.
                        if ((dx && key.x == INT_MAX) || (dy && key.y == INT_MAX) || (dz && key.z == INT_MAX))
                            continue;
                        auto d = grid.cells.find({key.x + dx, key.y + dy, key.z + dz});
                        if (d == grid.cells.end())
                            continue;
                        for (auto& hs : lists)
                            for (KaGridVertex& h : hs.second)
                                for (auto& ms : d->second)
                                    for (KaGridVertex& m : ms.second)
                                        if ((m.global - h.global).length() <= gKaGridSize) {
                                            // Only the grid's copy of the position moves. The
                                            // entry stays under its old key until the grid is
                                            // rebuilt after the pass.
                                            m.global = h.global;
                                            ++pairs;
                                        }
                    }
        }
        if (pairs == 0)
            break;
        // The same count twice running is taken as no progress. Giving up here comes before the
        // step that changes effects, so the vertices are left as they were.
        if (pairs == previous || pass + 1 == kMaxSnapPasses) {
            KtPushError("Unable to flex vertices, tolerance is too high.");
            return;
        }
        KtPushWarning("%lld close pairs unflexed, the tolerance is too high.", pairs);
        // A second grid is filled because the keys depend on the moved positions and the old one
        // is still being walked.
        KaVertexGrid snapped;
        for (auto& cell : grid.cells)
            for (auto& list : cell.second)
                for (KaGridVertex& v : list.second)
                    snapped.cells[KaMakeGridKey(v.global)][v.bodyId].push_back(v);
        grid.cells.swap(snapped.cells);
        previous = pairs;
    }

    for (auto& cell : grid.cells) {
        auto& lists = cell.second;
        if (lists.size() < 2)
            continue;
        // Where bodies 1, 2 and 3 meet, w is 1/3: a vertex of body 3 with parent 1 gets a flex
        // effect and a flex2 effect toward body 2, 1/3 each, and 1/3 remains with body 3.
        const float w = 1.0f / float(lists.size());
        for (auto& [a, entries] : lists) {
            const KaBody* owner = model.body(a);
            const int parent = owner ? owner->parentId() : -1;
            for (KaGridVertex& entry : entries) {
                bool cleared = false;
                for (auto& other : lists) {
                    const int b = other.first;
                    if (b == a)
                        continue;
                    if (!listed.empty() && !listed.count(a) && !listed.count(b))
                        continue;
                    // Old effects go only once a new one is certain, so a vertex that the body-id
                    // list rules out keeps what it had. Clearing once per vertex keeps the effects
                    // added for earlier bodies of the cell.
                    if (!cleared) {
                        entry.vertex->effects.deleteAll();
                        cleared = true;
                    }
                    KaAddFlexEffect(*entry.vertex, b, parent, w);
                }
            }
        }
    }
}

// Creates the cell on first use. A std::map does not move its nodes, so the neighbour pointers
// stay valid while the grid grows.
KaGridCell& KaAdjacencyGrid::cell(const KaVertex& v) { return cells[KaMakeGridKey(v)]; }

void KaAdjacencyGrid::link(KaGridCell& a, KaGridCell& b)
{
    a.neighbours.insert(&b);
    b.neighbours.insert(&a);
}

void KaAdjacencyGrid::addPolygon(KtArray<KaVertex>& vertices)
{
    const int n = vertices.count();
    for (int i = 0; i < n; ++i) {
        KaGridCell& e = cell(vertices[i]);
        // Linking each vertex to the one before it, and the first to the last, covers the closed
        // outline.
        KaGridCell& h = cell(vertices[i == 0 ? n - 1 : i - 1]);
        e.vertices.push_back(&vertices[i]);
        link(e, h);
    }
}

void KaAdjacencyGrid::addTriangleStrip(KaTMesh& mesh)
{
    KaStripWalker walker(mesh);
    for (int i = 2; i < mesh.vertices.count(); ++i) {
        int t[3];
        walker.next(t);
        KaGridCell* c[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = &cell(mesh.vertices[t[k]]);
            // A vertex shared by several triangles of the strip is entered once for each of them;
            // extendFlexEffects copes because it skips vertices that already have effects.
            c[k]->vertices.push_back(&mesh.vertices[t[k]]);
        }
        link(*c[0], *c[1]);
        link(*c[1], *c[2]);
        link(*c[0], *c[2]);
    }
}

void KaBody::extendFlexEffects()
{
    const int parent = parentId();
    KaAdjacencyGrid grid;
    for (KaPolygon* e : polygons())
        grid.addPolygon(e->vertices);
    for (KaTexturedPolygon* e : texturedPolygons())
        grid.addPolygon(e->vertices);
    for (KaTMesh* e : tmeshes())
        grid.addTriangleStrip(*e);
    for (KaTexturedTMesh* e : texturedTMeshes())
        grid.addTriangleStrip(*e);

    // The first vertex speaks for its cell. The flags are settled before any effect is added, so
    // flex added below does not travel on within the same call, and one call spreads it by one
    // edge.
    for (auto& entry : grid.cells) {
        KaGridCell& c = entry.second;
        c.flexed = false;
        if (!c.vertices.empty())
            for (const Ka_VertexEffect* e : c.vertices.front()->effects)
                c.flexed = c.flexed || isFlex(e);
    }
    for (auto& entry : grid.cells) {
        KaGridCell& c = entry.second;
        if (c.neighbours.empty())
            continue;
        for (KaVertex* v : c.vertices) {
            if (v->effects.count() > 0)
                continue;
            // Plain flex is summed under the parent's id, together with flex2 effects naming the
            // parent; KaAddFlexEffect turns that sum back into one plain flex effect.
            std::map<int, float> sums;
            for (const KaGridCell* n : c.neighbours) {
                if (!n->flexed)
                    continue;
                for (const Ka_VertexEffect* e : n->vertices.front()->effects) {
                    if (e->kind() == Ka_VertexEffect::FLEX2) {
                        auto* f = static_cast<const KaVertexFlex2Effect*>(e);
                        sums[f->bodyId] += f->weight;
                    } else if (e->kind() == Ka_VertexEffect::FLEX) {
                        sums[parent] += static_cast<const KaVertexFlexEffect*>(e)->weight;
                    }
                }
            }
            // Dividing by the count of neighbours, flexed or not, makes the weight fade: with four
            // neighbours, two of them flexed 0.5 toward the parent, the vertex gets 1.0 / 4 =
            // 0.25.
            for (const auto& [target, sum] : sums)
                KaAddFlexEffect(*v, target, parent, sum / float(c.neighbours.size()));
        }
    }
}

void KaModel::extendFlexEffects(const KtList<int>& bodyIds, float tolerance)
{
    if (!useTolerance(tolerance))
        return;
    const std::set<int> listed = idSet(bodyIds);
    for (int i = 0; i < bodies.count(); ++i) {
        KaBody* b = bodies[i];
        // A body without a parent is passed over; an empty list admits the others.
        if (!b || !b->parent() || (!listed.empty() && !listed.count(b->id())))
            continue;
        KaMessageMark mark;
        b->extendFlexEffects();
        // Bodies handled before the error keep their new effects.
        if (mark.errorPushed())
            return;
    }
}
