/*
 * Checks moving vertices between a body's own axes and their placed position, with and without a
 * mapping, and the spheres that enclose a body's vertices. The fixture builds a two-body chain
 * with a polygon, a mesh and a bone for the round trip and the spheres, while the mapping test
 * makes a simpler model whose result can be worked out by hand.
 */
#include "motion/vertex_traversal.h"

#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "model/vertex.h"
#include "motion/mapping.h"
#include "tests/motion/motion_helpers.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear(const KtPoint& a, const KtPoint& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

KtArray<KaVertex> Vertices(std::vector<KtPoint> points)
{
    KtArray<KaVertex> v(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        v[int(i)].setPosition(points[i]);
    return v;
}

class VertexTraversalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message list is global, so errors left by an earlier test are cleared before a check
        // reads it.
        gMessageList.clear();
        model.addReferenceBody();
        // Rotations with scale and translation; the inverse by orthogonal
        // rows needs the scale above a leaf to be uniform.
        KtCoordSystem t1;
        t1.rotateZ(0.7f);
        t1.scaleRows(2.0f, 2.0f, 2.0f);
        t1.setTranslation(KtPoint(1, -2, 3));
        KtCoordSystem t2;
        t2.rotateX(-1.1f);
        t2.scaleRows(0.8f, 1.25f, 3.0f);
        t2.setTranslation(KtPoint(0.5f, 4, -1));
        model.addBody(1, 0, "upper", t1);
        model.addBody(2, 1, "lower", t2);
        KaPolygon p;
        p.bodyId = 1;
        p.setVertices(Vertices({{1, 2, 3}, {-4, 0.5f, 2}, {0, 0, 7}}));
        polygon = model.addPolygon(1, p);
        KaTMesh m;
        m.bodyId = 2;
        static_cast<KtArray<KaVertex>&>(m.vertices) = Vertices({{3, 1, -2}, {0, 6, 1}, {2, 2, 2}});
        m.swapFlags.resize(3, 0);
        mesh = model.addTMeshCopy(2, m);
        KaBone bone;
        bone.bodyId = 2;
        bone.first = KtPoint(1, 1, 1);
        model.addBone(bone);
    }
    KaModel model;
    // Both point at what the model returned, not at the locals of SetUp, and are not deleted here.
    KaPolygon* polygon = nullptr;
    KaTMesh* mesh = nullptr;
};

TEST_F(VertexTraversalTest, LocalizeThenMoveRestoresEveryVertex)
{
    // Polygon vertices first, then mesh vertices; the running index i below relies on this order.
    std::vector<KtPoint> before;
    for (const KaVertex& v : polygon->vertices)
        before.push_back(v);
    for (const KaVertex& v : mesh->vertices)
        before.push_back(v);
    KaLocalizeVertices(model);
    // The bone's point is changed neither by localizing nor by moving back, so both checks ask for
    // an exact match.
    ExpectNear(model.body(2)->bones()[0]->first, KtPoint(1, 1, 1), 0);
    // Localizing changed them: the transforms are not the identity.
    EXPECT_GT(std::fabs(polygon->vertices[0].x - before[0].x), 0.1f);
    // Without mapping and frame the bodies' own transforms place the vertices.
    EXPECT_TRUE(KaMoveVertices(model, nullptr, nullptr));
    size_t i = 0;
    for (const KaVertex& v : polygon->vertices)
        ExpectNear(v, before[i++]);
    for (const KaVertex& v : mesh->vertices)
        ExpectNear(v, before[i++]);
    ExpectNear(model.body(2)->bones()[0]->first, KtPoint(1, 1, 1), 0);
}

TEST_F(VertexTraversalTest, MovingWithAMappingPosesTheBodies)
{
    KaModel simple;
    simple.addReferenceBody();
    KtCoordSystem t;
    t.setTranslation(KtPoint(1, 0, 0));
    simple.addBody(1, 0, "b", t);
    KaPolygon p;
    p.bodyId = 1;
    p.setVertices(Vertices({{1, 0, 0}}));
    KaPolygon* moved = simple.addPolygon(1, p);
    KaMapping mapping;
    KaUnlockedBodyMap map;
    map.bodyId = 1;
    // Dof 6 on variable 1 turns the body a quarter about z: the vertex (1, 0, 0) goes to (0, 1,
    // 0), and the body's offset of 1 along x then makes it (1, 1, 0).
    map.appendSimple(6, 1);
    mapping.addBodyMap(map);
    KaFrame frame = FrameOf({float(M_PI / 2)});
    EXPECT_TRUE(KaMoveVertices(simple, &mapping, &frame));
    ExpectNear(moved->vertices[0], KtPoint(1, 1, 0));

    // A flex2 effect toward a body the model lacks is refused before the
    // tables are indexed by it.
    for (int id : {-1, 5, 100000}) {
        // Cleared each time so that an error left by one id cannot pass for the next.
        gMessageList.clear();
        KaVertex v;
        auto* e = new KaVertexFlex2Effect;
        e->bodyId = id;
        e->weight = 1;
        v.addEffect(e);
        KtArray<KaVertex> vertices(1, v);
        moved->setVertices(vertices);
        EXPECT_FALSE(KaMoveVertices(simple, &mapping, &frame)) << id;
        EXPECT_TRUE(gMessageList.errorPending());
    }
}

TEST_F(VertexTraversalTest, BoundingSpheres)
{
    KtPoint centre;
    float radius = 0;
    // A body without vertices gets a unit sphere at the origin.
    KaGetBodyBoundingSphere(model, *model.body(0), centre, radius);
    EXPECT_EQ(centre, KtPoint(0, 0, 0));
    EXPECT_EQ(radius, 1.0f);
    polygon->setVertices(Vertices({{2, 3, 4}}));
    KaGetBodyBoundingSphere(model, *model.body(1), centre, radius);
    EXPECT_EQ(centre, KtPoint(2, 3, 4));
    EXPECT_EQ(radius, 0.0f);
    // The sphere is in the vertices' stored coordinates, without the body's transform: the centre
    // is the midpoint and the radius half the distance of 10.
    polygon->setVertices(Vertices({{0, 0, 0}, {6, 8, 0}}));
    KaGetBodyBoundingSphere(model, *model.body(1), centre, radius);
    EXPECT_EQ(centre, KtPoint(3, 4, 0));
    EXPECT_EQ(radius, 5.0f);
}

} // namespace
