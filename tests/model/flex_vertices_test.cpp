/*
 * Checks how vertices of different bodies that meet at one place are flexed toward each other, and
 * how such effects spread to neighbouring vertices. Places are found by a grid whose cell size is
 * the global gKaGridSize, so the tests cover the grid key first, then KaFlexVertices,
 * extendFlexEffects and the neighbours that KaAdjacencyGrid takes from a triangle strip. Bodies
 * are offset so that corners with different local coordinates fall together globally. The expected
 * effects are listed per vertex, with FLEX for the parent and FLEX2 for another body by id.
 */
#include "model/flex_vertices.h"

#include "edit_helpers.h"
#include "model/model.h"
#include "model/tmesh.h"
#include "model/vertex_effect.h"
#include "model_helpers.h"
#include "record_helpers.h"

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using Fx = std::vector<EffectSummary>;
constexpr int FLEX = Ka_VertexEffect::FLEX;
constexpr int FLEX2 = Ka_VertexEffect::FLEX2;

class FlexVerticesTest : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        // The cell size is global and outlives a test, so each test starts from the same value.
        gKaGridSize = 0.001f;
        model.addReferenceBody();
    }

    // Corners 0 and 1 are the edge at y0, corners 2 and 3 the edge at y1; the tests pick shared
    // edges by these indices.
    KaPolygon* Square(int body, float y0, float y1)
    {
        return model.addPolygon(body, MakePolygon(body, 0, {{0, y0, 0}, {1, y0, 0}, {1, y1, 0}, {0, y1, 0}}));
    }

    // With no ids the list is empty, which stands for all bodies and not for none.
    void Flex(const std::vector<int>& ids = {}, float tolerance = 0.001f)
    {
        KtList<int> list;
        for (int id : ids)
            list.append(id);
        KaFlexVertices(model, *model.body(0), list, tolerance);
    }

    KaModel model;
};

TEST(GridKeyTest, CellsTruncateTowardZero)
{
    gKaGridSize = 0.001f;
    // The results fit adding half a cell and then cutting toward zero: 0.0016 gives 1.6 + 0.5 =
    // 2.1 and cell 2, -0.0014 gives -1.4 + 0.5 = -0.9 and cell 0. Cell 0 is therefore twice as
    // wide as the others.
    struct Case {
        float c;
        int cell;
    } cases[] = {{0.0014f, 1}, {-0.0014f, 0}, {0.0004f, 0}, {-0.0004f, 0}, {0.0016f, 2}, {-0.0016f, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(KaMakeGridKey(KtPoint(c.c, 0, 0)).x, c.cell) << c.c;
    // Far outside the int range the key is clamped, not undefined.
    EXPECT_EQ(KaMakeGridKey(KtPoint(1e30f, -1e30f, 0)).x, INT_MAX);
    EXPECT_EQ(KaMakeGridKey(KtPoint(1e30f, -1e30f, 0)).y, INT_MIN);
    // Keys are ordered by x, then y, then z: a comes before b because 2 < 3 in y, although its z
    // is larger.
    KaGridKey a {1, 2, 3}, b {1, 3, 0}, c {2, 0, 0};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(c < a);
}

// Body 1 under body 0 and body 2 under body 1 meet along body 1's top
// edge; a near miss moves body 2 up by the gap.
TEST_F(FlexVerticesTest, SharedBorderFlexesBothSides)
{
    struct Case {
        const char* name;
        float top; // body 1's top edge
        float start; // body 2's offset
        std::vector<std::string> messages;
    } cases[] = {
        {"coincident", 1.0f, 1.0f, {}},
        {"same cell", 1.0f, 1.0004f, {}},
        // 1.0003 and 1.0007 fall into neighbouring cells.
        {"neighbouring cells", 1.0003f, 1.0007f, {"W:2 close pairs unflexed, the tolerance is too high."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMessageList.clear();
        // Both bodies are built anew for each case, since the effects of the previous one would
        // still be on the vertices.
        model.clear();
        model.addReferenceBody();
        model.addBody(1, 0, "upper", KtCoordSystem());
        model.addBody(2, 1, "lower", Translation(0, c.start, 0));
        KaPolygon* upper = Square(1, 0, c.top);
        KaPolygon* lower = Square(2, 0, 1);
        // An effect of another kind on a shared corner. It is missing from the list expected
        // below, so flexing replaces what the vertex had.
        auto* bulge = new KaVertexBulgeEffect;
        upper->vertices[2].addEffect(bulge);
        Flex();
        // Vertices in neighbouring cells are still flexed together, but with one warning that
        // counts both corners of the edge.
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Effects(upper->vertices[0]), Fx {});
        // Two bodies share the corner, so each gets a weight of 1/2. Body 1 names its child 2 by
        // id, while body 2 needs only a plain flex because body 1 is its parent.
        EXPECT_EQ(Effects(upper->vertices[2]), (Fx {{FLEX2, 0.5f, 2}}));
        EXPECT_EQ(Effects(upper->vertices[3]), (Fx {{FLEX2, 0.5f, 2}}));
        EXPECT_EQ(Effects(lower->vertices[0]), (Fx {{FLEX, 0.5f, -1}}));
        EXPECT_EQ(Effects(lower->vertices[1]), (Fx {{FLEX, 0.5f, -1}}));
        EXPECT_EQ(Effects(lower->vertices[2]), Fx {});
        // Positions are never moved.
        EXPECT_FLOAT_EQ(upper->vertices[2].y, c.top);
        EXPECT_FLOAT_EQ(lower->vertices[0].y, 0.0f);
    }
}

// With a tolerance of 0 every coordinate divided by it is infinite and
// lands in one cell: vertices far apart were flexed together.
TEST_F(FlexVerticesTest, ToleranceThatIsNotPositiveAndFiniteIsRefused)
{
    model.addBody(1, 0, "upper", KtCoordSystem());
    model.addBody(2, 1, "lower", KtCoordSystem());
    KaPolygon* upper = Square(1, 0, 1);
    // Five units away from the first polygon, so no sensible tolerance would join the two.
    KaPolygon* lower = Square(2, 5, 6);
    for (float tolerance : {0.0f, -0.001f, HUGE_VALF, std::nanf("")}) {
        SCOPED_TRACE(tolerance);
        gMessageList.clear();
        Flex({}, tolerance);
        model.extendFlexEffects(KtList<int>(), tolerance);
        // One message from each of the two calls: both refuse the tolerance.
        ASSERT_EQ(Messages().size(), 2u);
        EXPECT_NE(Messages()[0].find("E:The flex tolerance "), std::string::npos);
        // A refused tolerance must not end up in the global cell size, where it would affect later
        // grid keys.
        EXPECT_FLOAT_EQ(gKaGridSize, 0.001f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Effects(upper->vertices[i]), Fx {});
            EXPECT_EQ(Effects(lower->vertices[i]), Fx {});
        }
    }
}

TEST_F(FlexVerticesTest, ThreeBodiesAtOnePoint)
{
    model.addBody(1, 0, "a", KtCoordSystem());
    model.addBody(2, 1, "b", Translation(5, 0, 0));
    model.addBody(3, 1, "c", Translation(0, 5, 0));
    // The first corner of each polygon lies at (5, 5, 0) globally: b adds its offset (5, 0, 0) to
    // (0, 5, 0), c adds (0, 5, 0) to (5, 0, 0). The other corners touch nothing.
    KaPolygon* a = model.addPolygon(1, MakePolygon(1, 0, {{5, 5, 0}, {9, 9, 0}, {9, 8, 0}}));
    KaPolygon* b = model.addPolygon(2, MakePolygon(2, 0, {{0, 5, 0}, {0, -9, 0}, {1, -9, 0}}));
    KaPolygon* c = model.addPolygon(3, MakePolygon(3, 0, {{5, 0, 0}, {-9, 0, 0}, {-9, 1, 0}}));
    Flex();
    const float third = 1.0f / 3.0f;
    // Each body names the other two with 1/3 and keeps the last third for itself. Bodies 2 and 3
    // share parent 1, so they reach it by FLEX and each other by FLEX2.
    EXPECT_EQ(Effects(a->vertices[0]), (Fx {{FLEX2, third, 2}, {FLEX2, third, 3}}));
    EXPECT_EQ(Effects(b->vertices[0]), (Fx {{FLEX, third, -1}, {FLEX2, third, 3}}));
    EXPECT_EQ(Effects(c->vertices[0]), (Fx {{FLEX, third, -1}, {FLEX2, third, 2}}));
    EXPECT_EQ(Effects(a->vertices[1]), Fx {});
}

TEST_F(FlexVerticesTest, BodyListLimitsThePlaces)
{
    for (int id = 2; id <= 4; ++id)
        model.addBody(id, 0, "b", KtCoordSystem());
    // Bodies 2 and 3 meet at x = 1, bodies 3 and 4 at x = 5.
    KaPolygon* two = model.addPolygon(2, MakePolygon(2, 0, {{1, 0, 0}, {0, 1, 0}, {0, 2, 0}}));
    KaPolygon* three = model.addPolygon(3, MakePolygon(3, 0, {{1, 0, 0}, {5, 0, 0}, {3, 3, 0}}));
    KaPolygon* four = model.addPolygon(4, MakePolygon(4, 0, {{5, 0, 0}, {6, 1, 0}, {6, 2, 0}}));
    // The list selects places, not vertices: at x = 1 body 3 is flexed as well, because body 2 is
    // there, while the place shared by bodies 3 and 4 is left alone.
    Flex({2});
    EXPECT_EQ(Effects(two->vertices[0]), (Fx {{FLEX2, 0.5f, 3}}));
    EXPECT_EQ(Effects(three->vertices[0]), (Fx {{FLEX2, 0.5f, 2}}));
    EXPECT_EQ(Effects(three->vertices[1]), Fx {});
    EXPECT_EQ(Effects(four->vertices[0]), Fx {});
}

TEST_F(FlexVerticesTest, ExtendSpreadsOneRing)
{
    model.addBody(1, 0, "a", KtCoordSystem());
    KaPolygon* quad = Square(1, 0, 1);
    AddFlex2(quad->vertices[0], 7, 0.5f);
    AddFlex2(quad->vertices[1], 7, 0.5f);
    KaPolygon* plain = model.addPolygon(1, MakePolygon(1, 0, {{5, 5, 0}, {6, 5, 0}, {6, 6, 0}}));
    KtList<int> all;
    model.extendFlexEffects(all, 0.001f);
    // A vertex without effects gets the mean over its neighbours: corner 2 lies between corner 1
    // with 0.5 and corner 3 with none, which makes 0.25. Corner 3 gets the same, so the weights
    // are taken as they were before the pass; with the new weight of corner 2 it would get 0.375.
    // Corners already flexed keep their weight.
    EXPECT_EQ(Effects(quad->vertices[2]), (Fx {{FLEX2, 0.25f, 7}}));
    EXPECT_EQ(Effects(quad->vertices[3]), (Fx {{FLEX2, 0.25f, 7}}));
    EXPECT_EQ(Effects(quad->vertices[0]), (Fx {{FLEX2, 0.5f, 7}}));
    for (const KaVertex& v : plain->vertices)
        EXPECT_EQ(v.effects.count(), 0);

    // A flex effect counts for the parent and becomes a flex effect again.
    KaPolygon* tri = model.addPolygon(1, MakePolygon(1, 0, {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}));
    AddFlex(tri->vertices[0], 0.6f);
    // A list naming only body 2 must leave body 1 untouched. The body's own method is called
    // afterwards to do the work on the same triangle.
    KtList<int> other;
    other.append(2);
    model.extendFlexEffects(other, 0.001f);
    EXPECT_EQ(tri->vertices[1].effects.count(), 0);
    model.body(1)->extendFlexEffects();
    // Vertex 1's neighbours: vertex 0 (flexed) and vertex 2.
    EXPECT_EQ(Effects(tri->vertices[1]), (Fx {{FLEX, 0.3f, -1}}));
}

TEST_F(FlexVerticesTest, StripNeighboursFollowTheSwapFlags)
{
    model.addBody(1, 0, "a", KtCoordSystem());
    KaTMesh mesh;
    mesh.bodyId = 1;
    // Each vertex has its own x, so no two share a cell and a cell stands for exactly one vertex.
    for (int i = 0; i < 5; ++i) {
        KaVertex v;
        v.setPosition(KtPoint(float(i), float(i % 2), 0));
        mesh.vertices.append(v);
        mesh.swapFlags.append(0);
    }
    KaAdjacencyGrid grid;
    grid.addTriangleStrip(mesh);
    // Neighbours are stored as pointers to cells, so each is turned back into a vertex number by
    // comparing addresses with the cells of the five vertices.
    auto neighbours = [&](int i) {
        std::set<int> out;
        for (const KaGridCell* n : grid.cells.at(KaMakeGridKey(mesh.vertices[i])).neighbours)
            for (int k = 0; k < 5; ++k)
                if (n == &grid.cells.at(KaMakeGridKey(mesh.vertices[k])))
                    out.insert(k);
        return out;
    };
    // Triangles (0, 1, 2), (2, 1, 3), (2, 3, 4).
    EXPECT_EQ(neighbours(0), (std::set<int> {1, 2}));
    // Vertex 1 is in the first two triangles, which gives it 0, 2 and 3; vertex 4 is only in the
    // last one.
    EXPECT_EQ(neighbours(1), (std::set<int> {0, 2, 3}));
    EXPECT_EQ(neighbours(4), (std::set<int> {2, 3}));
    // A swap at vertex 3 makes the last triangle (3, 1, 4).
    mesh.swapFlags[3] = 1;
    // Without clearing, vertex 2 would remain a neighbour of vertex 4 from the first pass and hide
    // the effect of the swap.
    grid.cells.clear();
    grid.addTriangleStrip(mesh);
    EXPECT_EQ(neighbours(4), (std::set<int> {1, 3}));
}

} // namespace
