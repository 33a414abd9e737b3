#pragma once

#include "toolkit/array.h"
#include "toolkit/linked_list.h"
#include "toolkit/point.h"

#include <map>
#include <set>
#include <vector>

class KaBody;
class KaModel;
class KaTMesh;
class KaVertex;
class KtCoordSystem;

// Cell size of the flexing grids and snapping distance of KaFlexVertices,
// in model length units. The flexing operations set it to their tolerance.
extern float gKaGridSize;

struct KaGridKey {
    int x = 0;
    int y = 0;
    int z = 0;
    bool operator<(const KaGridKey& o) const;
};

// Each coordinate c / gKaGridSize + 0.5 truncated toward zero (so 0.4 and
// -1.4 cells both give 0); values beyond the int range are clamped.
KaGridKey KaMakeGridKey(const KtPoint& p);

// Appends a flex effect when the target is the parent, else a flex2 effect
// toward the target.
void KaAddFlexEffect(KaVertex& v, int targetId, int parentId, float weight);

// One vertex as the flexing grid sees it (the vertex is not owned).
struct KaGridVertex {
    KaVertex* vertex;
    int bodyId;
    KtPoint global;
};

// The vertices of a body tree by cell of their global position, then by body.
class KaVertexGrid {
public:
    void addVertices(KtArray<KaVertex>& vertices, int bodyId, const KtCoordSystem& global);
    void addBodyTree(const KaModel& model, const KaBody& body);

    std::map<KaGridKey, std::map<int, std::vector<KaGridVertex>>> cells;
};

struct KaGridCell {
    bool flexed = false;
    std::vector<KaVertex*> vertices;
    std::set<KaGridCell*> neighbours;
};

// Cells of vertex positions (not transformed) linked along element edges.
class KaAdjacencyGrid {
public:
    void addPolygon(KtArray<KaVertex>& vertices);
    void addTriangleStrip(KaTMesh& mesh);

    std::map<KaGridKey, KaGridCell> cells;

private:
    KaGridCell& cell(const KaVertex& v);
    static void link(KaGridCell& a, KaGridCell& b);
};

// Gives every vertex that bodies of the subtree share (within the
// tolerance) one flex effect toward each other body there, weights equal.
// A tolerance that is not positive and finite is refused with an error.
// With a non-empty body-id list only places involving a listed body count.
// Near misses are snapped together in the grid; vertex positions stay.
void KaFlexVertices(KaModel& model, const KaBody& body, const KtList<int>& bodyIds, float tolerance);
