/*
 * Checks the walk over a body's triangles and polygons, and the search for the surface point
 * nearest to a given point. Both follow the order in which elements were added and pass over
 * bones.
 */
#include "bodydraw/body_surface.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"
#include "tests/bodydraw/body_helpers.h"

#include <gtest/gtest.h>

#include <vector>

TEST(BodySurface, StripsYieldTheirTrianglesAndBonesNothing)
{
    KagBody body;
    KagBone bone(KtPoint(0, 0, 0), KtPoint(0, 0, 1));
    bone.buildShape();
    body.addBone(bone);
    KagTMesh* strip = addStrip(body, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    KagPolygon* square = addSquare(body, 0, 0, 1, 1, 3);

    KagBodySurfaceIterator it(&body);
    std::vector<std::vector<KagVertex*>> seen;
    int n = 0;
    // Each call sets n, 3 for a strip triangle and 4 for the square; null ends the walk.
    while (KagVertex* const* v = it.next(n))
        seen.emplace_back(v, v + n);
    const auto& s = strip->vertices;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::vector<KagVertex*> {s[0], s[1], s[2]}));
    // Corners 1 and 2 trade places in the second triangle; as {1, 2, 3} it would face -z, against
    // the first.
    EXPECT_EQ(seen[1], (std::vector<KagVertex*> {s[2], s[1], s[3]}));
    EXPECT_EQ(seen[2], square->vertices);

    KagBody bonesOnly;
    bonesOnly.addBone(bone);
    // Starting values other than zero prove that the call writes both results even without a
    // surface.
    KtPoint out(9, 9, 9);
    float side = 5;
    bonesOnly.nearestSurfacePoint(out, KtPoint(1, 1, 1), &side, nullptr);
    EXPECT_EQ(out, KtPoint(0, 0, 0));
    EXPECT_EQ(side, 0.0f);
}

TEST(BodySurface, NearestPointAndSide)
{
    KagBody body;
    KagPolygon* square = addSquare(body, -0.5f, -0.5f, 0.5f, 0.5f, 0);
    addSquare(body, -0.5f, -0.5f, 0.5f, 0.5f, 4); // as far from z = 2
    struct Case {
        KtPoint from;
        KtPoint nearest;
        float side;
    };
    // The side is the signed distance to the plane, not to the point: the last row is about 2.69
    // away from its nearest point, yet gives -1.
    const Case cases[] = {
        {{0, 0, 2}, {0, 0, 0}, 2}, // equal distance: the first walked wins
        {{0, 0, -2}, {0, 0, 0}, -2}, // from below
        {{3, 0, -1}, {0.5f, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        KtPoint out;
        float side = 0;
        KagVertex* tri[3] = {nullptr, nullptr, nullptr};
        body.nearestSurfacePoint(out, c.from, &side, tri);
        EXPECT_NEAR(out.x, c.nearest.x, 1e-5f);
        EXPECT_NEAR(out.y, c.nearest.y, 1e-5f);
        EXPECT_NEAR(out.z, c.nearest.z, 1e-5f);
        EXPECT_NEAR(side, c.side, 1e-5f);
        EXPECT_EQ(tri[0], square->vertices[0]);
    }
}
