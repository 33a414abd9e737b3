/*
 * Checks how the body with the largest share in a polygon's vertices is found, and how KaModel
 * moves polygons into that body. KaDominantBody is called directly for the shares; the other tests
 * flex triangles of body 2 toward some body, run movePolygonsToDominantBodies and look at the
 * lists of both bodies and of the model. A move must keep the global position of each corner, drop
 * effects toward the new body and keep those toward a third one. The fixture's bodies are placed
 * so that a missing change of coordinates would show.
 */
#include "model/dominant_body.h"

#include "edit_helpers.h"
#include "model/material.h"
#include "model/model.h"
#include "model/tmesh.h"
#include "model/vertex_effect.h"
#include "model_helpers.h"
#include "record_helpers.h"

#include <cmath>
#include <vector>

namespace {

const std::vector<KtPoint> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Carries a point from a body's own coordinates to global ones, which makes corners comparable
// before and after they change bodies.
KtPoint Global(const KaModel& model, int body, const KtPoint& p)
{
    KtCoordSystem g;
    KaAccumulateBodyTransform(g, model.body(body));
    KtPoint out;
    g.transformPoint(out, p);
    return out;
}

// Body 2 at (1, 0, 0); body 5 turned a quarter about z at (0, 2, 0); body 6
// far away along -x; all under body 0.
class DominantBodyTest : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        model.addReferenceBody();
        model.addBody(2, 0, "two", Translation(1, 0, 0));
        KtCoordSystem turned;
        turned.rotateZ(float(M_PI / 2));
        turned.setTranslation(KtPoint(0, 2, 0));
        model.addBody(5, 0, "five", turned);
        model.addBody(6, 0, "six", Translation(-1000, 0, 0));
        KaMaterial m;
        m.id = 0;
        m.name = "plain";
        model.addMaterial(m);
    }

    // The triangle goes to body 2, and each corner gets the same flex2. The target id need not
    // belong to a body; some cases rely on that. The pointer is to the model's own polygon, which
    // a later move may replace.
    KaPolygon* FlexedTriangle(const std::vector<KtPoint>& corners, int toward, float weight)
    {
        KaPolygon* p = model.addPolygon(2, MakePolygon(2, 0, corners));
        for (KaVertex& v : p->vertices)
            AddFlex2(v, toward, weight);
        return p;
    }

    KaModel model;
};

TEST_F(DominantBodyTest, Shares)
{
    KtArray<KaVertex> none;
    // Starts at a value that cannot be right, to show that the share is set to 0 even when there
    // are no vertices.
    float share = 7;
    EXPECT_EQ(KaDominantBody(none, *model.body(2), share), -1);
    EXPECT_EQ(share, 0.0f);

    // The share is the sum of weights over the three vertices, and the own body holds what the
    // effects leave over. At 0.6, body 5 has 1.8 against 1.2 and wins; at 0.5 both have 1.5 and
    // the lower id, 2, is taken.
    struct Case {
        float weight;
        int body;
        float share;
    } cases[] = {{0.6f, 5, 1.8f}, {0.5f, 2, 1.5f}, {0.0f, 2, 3.0f}, {1.0f, 5, 3.0f}};
    for (const Case& c : cases) {
        KaPolygon p = MakePolygon(2, 0, kTriangle);
        for (KaVertex& v : p.vertices)
            AddFlex2(v, 5, c.weight);
        EXPECT_EQ(KaDominantBody(p.vertices, *model.body(2), share), c.body) << c.weight;
        EXPECT_NEAR(share, c.share, 1e-5) << c.weight;
    }
    // A flex effect counts for the parent; flex2 toward the own body and
    // toward -1 count for nothing.
    KaPolygon p = MakePolygon(2, 0, kTriangle);
    // Two flex effects of 0.9 give body 0, the parent of body 2, a share of 1.8. Body 2 keeps 0.1
    // on each of these vertices and the whole of the third, 1.2 in all.
    AddFlex(p.vertices[0], 0.9f);
    AddFlex(p.vertices[1], 0.9f);
    AddFlex2(p.vertices[2], 2, 0.9f);
    AddFlex2(p.vertices[2], -1, 0.9f);
    EXPECT_EQ(KaDominantBody(p.vertices, *model.body(2), share), 0);
    EXPECT_NEAR(share, 1.8f, 1e-5);
}

TEST_F(DominantBodyTest, PolygonMovesIntoTheDominantBodysCoordinates)
{
    KaPolygon* p = FlexedTriangle(kTriangle, 5, 0.6f);
    // A third body with a small weight, which has to survive the move although the effects toward
    // body 5 do not.
    AddFlex2(p->vertices[0], 6, 0.1f);
    // Taken before the move, since afterwards the polygon is no longer in body 2's coordinates.
    std::vector<KtPoint> globals;
    for (const KaVertex& v : p->vertices)
        globals.push_back(Global(model, 2, v));
    model.movePolygonsToDominantBodies();
    EXPECT_EQ(model.body(2)->polygons().count(), 0);
    ASSERT_EQ(model.body(5)->polygons().count(), 1);
    // The polygon changed bodies and was not copied: the model's own list still has one entry.
    ASSERT_EQ(model.polygons.size(), 1u);
    const KaPolygon* q = model.body(5)->polygons()[0];
    EXPECT_EQ(q->bodyId, 5);
    ASSERT_EQ(q->vertexCount(), 3);
    for (int i = 0; i < 3; ++i) {
        KtPoint g = Global(model, 5, q->vertices[i]);
        EXPECT_NEAR(g.x, globals[i].x, 1e-5);
        EXPECT_NEAR(g.y, globals[i].y, 1e-5);
        EXPECT_NEAR(g.z, globals[i].z, 1e-5);
    }
    // The effect toward body 5 is gone because 5 is now the own body. No effect toward the former
    // body 2 takes the place of its share.
    EXPECT_EQ(Effects(q->vertices[0]), (std::vector<EffectSummary> {{Ka_VertexEffect::FLEX2, 0.1f, 6}}));
    EXPECT_TRUE(q->vertices[1].effects.count() == 0);
    EXPECT_TRUE(ReadsBack(V1Text(model)));
}

TEST_F(DominantBodyTest, PolygonsThatStay)
{
    struct Case {
        const char* name;
        int toward;
        float weight;
    } cases[] = {
        {"tie goes to the lower id", 5, 0.5f},
        {"no effects", 5, 0.0f},
        // The dominant id names an empty slot, or one past the table.
        {"empty slot", 4, 0.9f},
        {"past the table", 500, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the polygon and mesh of the previous case, which would spoil the counts of one
        // below.
        model.removeAllGeometry();
        // A weight of 0 stands for a polygon with no effects at all, not for effects of weight 0.
        KaPolygon* p = c.weight > 0 ? FlexedTriangle(kTriangle, c.toward, c.weight)
                                    : model.addPolygon(2, MakePolygon(2, 0, kTriangle));
        // The mesh leans toward body 5 by 0.9, yet must stay in body 2: only polygons are moved.
        KaTexturedTMesh mesh;
        mesh.bodyId = 2;
        mesh.vertices.resize(3);
        for (KaVertex& v : mesh.vertices)
            AddFlex2(v, 5, 0.9f);
        model.addTexturedTMesh(2, mesh);
        model.movePolygonsToDominantBodies();
        ASSERT_EQ(model.body(2)->polygons().count(), 1);
        EXPECT_EQ(model.body(2)->polygons()[0], p);
        EXPECT_FLOAT_EQ(p->vertices[1].x, 1.0f);
        EXPECT_EQ(model.body(2)->texturedTMeshes().count(), 1);
    }
}

TEST_F(DominantBodyTest, CollapsedPolygonIsDeleted)
{
    // 1e-7 apart at the origin, the same float once carried 1000 along x.
    FlexedTriangle({{0, 0, 0}, {1e-7f, 0, 0}, {0, 1, 0}}, 6, 0.9f);
    // An ordinary triangle next to the collapsing one, to show that only the latter is dropped. In
    // body 6's coordinates x grows by 1001, where neighbouring floats are about 6e-5 apart, so a
    // gap of 1e-7 is lost.
    FlexedTriangle(kTriangle, 6, 0.9f);
    model.movePolygonsToDominantBodies();
    EXPECT_EQ(model.body(2)->polygons().count(), 0);
    ASSERT_EQ(model.body(6)->polygons().count(), 1);
    EXPECT_EQ(model.polygons.size(), 1u);
    // The body's list and the model's list must name the same object after the move.
    EXPECT_EQ(model.body(6)->polygons()[0], model.polygons[0]);
    EXPECT_EQ(model.polygons[0]->vertexCount(), 3);
}

TEST_F(DominantBodyTest, TexturedPolygonKeepsItsCoordinates)
{
    KaTexturedPolygon t;
    // Fills just the polygon part through the base class; the texture coordinates are appended one
    // per vertex below.
    static_cast<KaPolygon&>(t) = MakePolygon(2, 0, kTriangle);
    for (int i = 0; i < 3; ++i) {
        KaTextureCoords c;
        // Each corner gets another s, so the check on the last one would notice coordinates that
        // were lost or reordered.
        c.s = float(i);
        t.textureCoords.append(c);
        AddFlex2(t.vertices[i], 5, 0.7f);
    }
    model.addTexturedPolygonCopy(2, t);
    model.movePolygonsToDominantBodies();
    ASSERT_EQ(model.body(5)->texturedPolygons().count(), 1);
    const KaTexturedPolygon* q = model.body(5)->texturedPolygons()[0];
    ASSERT_EQ(q->textureCoords.count(), 3);
    EXPECT_FLOAT_EQ(q->textureCoords[2].s, 2.0f);
    EXPECT_EQ(q->vertices[0].effects.count(), 0);
    EXPECT_EQ(model.texturedPolygons.size(), 1u);
}

} // namespace
