/*
 * Runs vertex visitors over hand-placed vertices: moving them with changed body poses and flex
 * effects, collecting bounds, finding the furthest distance and applying a matrix. The visitors
 * change the vertex in place or write through the pointers given to them, so results are read back
 * from the test's own variables. Pose arrays are indexed by body id.
 */
#include "model/vertex_visitor.h"

#include "model/vertex.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

KaVertex At(float x, float y, float z)
{
    KaVertex v;
    v.setPosition(KtPoint(x, y, z));
    return v;
}

KtCoordSystem Rigid(float angle, float x, float y, float z)
{
    KtCoordSystem m;
    m.rotateZ(angle);
    // Set after the rotation, so the offset is not turned by it.
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

void ExpectAt(const KaVertex& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5);
    EXPECT_NEAR(v.y, y, 1e-5);
    EXPECT_NEAR(v.z, z, 1e-5);
}

} // namespace

TEST(VertexVisitorTest, MoveWithoutPoseChangeKeepsVertices)
{
    KaVertex v = At(1, 2, 3);
    auto* flex = new KaVertexFlexEffect;
    flex->weight = 0.7f;
    v.addEffect(flex);
    auto* flex2 = new KaVertexFlex2Effect;
    flex2->weight = 0.5f;
    flex2->bodyId = 2;
    v.addEffect(flex2);

    KtCoordSystem identity;
    KtArray<KtCoordSystem> reference(3), current(3);
    reference[1] = Rigid(0.3f, 1, 0, 0);
    reference[2] = Rigid(-0.8f, 0, 4, 1);
    // Current equals reference, so the pose change is nothing whatever the weights say.
    current[1] = reference[1];
    current[2] = reference[2];
    for (bool apply : {false, true}) {
        KaVertex w = v;
        MoveVisitor(1, &identity, &identity, &reference, &current, apply).visit(w);
        ExpectAt(w, 1, 2, 3);
    }
    // The final matrix places the vertex.
    KtCoordSystem final = Rigid(0, 10, 0, 0);
    KaVertex w = v;
    MoveVisitor(1, &final, &identity, &reference, &current, false).visit(w);
    ExpectAt(w, 11, 2, 3);
}

TEST(VertexVisitorTest, MoveFollowsFlexEffects)
{
    KtCoordSystem identity;
    KtArray<KtCoordSystem> reference(3), current(3);
    // Body 2 moved by (0, 4, 0): a vertex following it by half moves (0, 2, 0).
    current[2] = Rigid(0, 0, 4, 0);
    KaVertex v = At(1, 0, 0);
    auto* flex2 = new KaVertexFlex2Effect;
    flex2->weight = 0.5f;
    flex2->bodyId = 2;
    v.addEffect(flex2);
    MoveVisitor(1, &identity, &identity, &reference, &current, true).visit(v);
    ExpectAt(v, 1, 2, 0);

    // A flex effect pulls back by the inverse of the flex matrix.
    KaVertex f = At(1, 0, 0);
    auto* flex = new KaVertexFlexEffect;
    flex->weight = 1.0f;
    f.addEffect(flex);
    KtCoordSystem bend = Rigid(0, 3, 0, 0);
    // The bend shifts x by 3 and its inverse by -3, so at weight 1 x goes from 1 to -2.
    MoveVisitor(1, &identity, &bend, &reference, &current, true).visit(f);
    ExpectAt(f, -2, 0, 0);
}

TEST(VertexVisitorTest, LocalizeBoundsAndDistance)
{
    KaVertex v = At(1, 5, 2), w = At(3, -1, 0);
    // The limits start inverted, so the first vertex sets both ends of each range.
    float xMin = FLT_MAX, xMax = -FLT_MAX, yMin = FLT_MAX, yMax = -FLT_MAX, zMin = FLT_MAX, zMax = -FLT_MAX;
    BoundingBoxVisitor box(&xMin, &xMax, &yMin, &yMax, &zMin, &zMax);
    ToConstVertexVisitor adapter(&box);
    adapter.visit(v);
    adapter.visit(w);
    EXPECT_EQ((std::vector<float> {xMin, xMax, yMin, yMax, zMin, zMax}), (std::vector<float> {1, 3, -1, 5, 0, 2}));

    float furthest = 0;
    FurthestDistanceVisitor distance(&furthest, 0, 0, 0);
    KaVertex a = At(3, 4, 0), b = At(1, 0, 0);
    distance.visit(a);
    // The nearer point at distance 1 does not lower the 5 found for 3, 4, 0.
    distance.visit(b);
    EXPECT_FLOAT_EQ(furthest, 5.0f);

    KtCoordSystem m = Rigid(0, 1, 2, 3);
    m.m[0] = 2;
    LocalizeVisitor(&m).visit(a);
    // x is 3 * 2 + 1 = 7, y is 4 + 2 = 6 and z is 0 + 3 = 3.
    ExpectAt(a, 7, 6, 3);
}
