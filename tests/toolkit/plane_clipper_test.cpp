/*
 * Feeds polygons to a plane clipper and checks what it keeps on the positive side, which cut
 * segments it records and how it joins them into a cap. A clipper is built from a point on the
 * plane and a normal, and each addPolygon call adds to its state: a shared vertex table, the kept
 * polygons as index lists into it, and the cut segments. capContour and the two collecting calls
 * read that state, so they come after the polygons they are to cover.
 */
#include "toolkit/plane_clipper.h"

#include "tests/toolkit/maths_helpers.h"
#include "toolkit/polygon_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// The six faces of a unit cube at offset, counter-clockwise from outside.
void addCube(KtPlaneClipper& clipper, KtPoint o, KtPlaneClipper::Tag firstTag)
{
    // Faces come in the order bottom, top, y = 0, y = 1, x = 0, x = 1, and each tag is firstTag
    // plus that position. The tag list expected by the middle-cut test depends on this order.
    const KtPoint faces[6][4] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
    };
    for (int f = 0; f < 6; ++f) {
        KtArray<KtPoint> face;
        for (const KtPoint& p : faces[f])
            face.append(p + o);
        clipper.addPolygon(face, firstTag + f);
    }
}

TEST(PlaneClipper, TrianglesAboveBelowAndAcross)
{
    KtPlaneClipper clipper({0, 0, 0}, {0, 0, 1});
    clipper.addPolygon(Points({{0, 0, 1}, {1, 0, 1}, {0, 1, 2}}), 1);
    ASSERT_EQ(clipper.clippedPolygons().size(), 1u);
    EXPECT_EQ(clipper.clippedPolygons()[0].vertices, (std::vector<int> {0, 1, 2}));
    EXPECT_TRUE(clipper.cutSegments().empty());

    // A corner exactly on the plane does not count as above, so nothing of this triangle is kept
    // and no cut is recorded.
    clipper.addPolygon(Points({{0, 0, 0}, {1, 0, -1}, {0, 1, -2}}), 2);
    EXPECT_EQ(clipper.clippedPolygons().size(), 1u);
    EXPECT_TRUE(clipper.cutSegments().empty());

    // One corner above: a triangle of that corner and two cut vertices;
    // two above: a quadrilateral.
    for (const auto& [corner, size] : {std::pair<float, size_t> {-1, 3}, {1, 4}}) {
        // A fresh clipper per case limits the vertex count to this one triangle: three corners,
        // the dropped ones included, plus two cut vertices.
        KtPlaneClipper across({0, 0, 0}, {0, 0, 1});
        across.addPolygon(Points({{0, 0, -1}, {2, 0, corner}, {0, 3, 1}}), 3);
        ASSERT_EQ(across.clippedPolygons().size(), 1u);
        const std::vector<int>& kept = across.clippedPolygons()[0].vertices;
        ASSERT_EQ(kept.size(), size);
        ASSERT_EQ(across.cutSegments().size(), 1u);
        EXPECT_EQ(across.vertices().size(), 3u + 2u);
        int onPlane = 0;
        for (int v : kept)
            onPlane += across.vertices()[v].z == 0;
        EXPECT_EQ(onPlane, 2);
        EXPECT_EQ(across.clippedPolygons()[0].tag, 3);
    }
}

TEST(PlaneClipper, SharedEdgesShareTheirCutVertex)
{
    KtPlaneClipper clipper({0, 0, 0}, {0, 0, 2});
    clipper.addPolygon(Points({{0, 0, -1}, {1, 0, 1}, {0, 1, 1}}), 1);
    const size_t afterFirst = clipper.vertices().size();
    // This triangle walks the common edge in the opposite direction, so the cut vertex has to be
    // found whichever end comes first. With ends at z = -1 and z = 1 it lies at (0.5, 0, 0).
    clipper.addPolygon(Points({{1, 0, 1}, {0, 0, -1}, {1, -1, -1}}), 2);
    // The second triangle adds one corner and one cut vertex of its own.
    EXPECT_EQ(clipper.vertices().size(), afterFirst + 1 + 1);
    const auto& a = clipper.clippedPolygons()[0].vertices;
    const auto& b = clipper.clippedPolygons()[1].vertices;
    std::set<int> shared;
    for (int v : a)
        for (int w : b)
            if (v == w && clipper.vertices()[v].z == 0)
                shared.insert(v);
    EXPECT_EQ(shared.size(), 1u);
}

TEST(PlaneClipper, VertexOnThePlaneIsNegativeAndListedTwice)
{
    KtPlaneClipper clipper({0, 0, 0}, {0, 0, 1});
    clipper.addPolygon(Points({{0, 0, 0}, {1, 0, 1}, {0, 1, 1}}), 1);
    ASSERT_EQ(clipper.clippedPolygons().size(), 1u);
    // Both edges at vertex 0 go between negative and positive, and each cut falls on that vertex.
    // Its index is used for both, giving 0, 0, 1, 2, and no segment is recorded from a vertex to
    // itself.
    EXPECT_EQ(clipper.clippedPolygons()[0].vertices, (std::vector<int> {0, 0, 1, 2}));
    EXPECT_TRUE(clipper.cutSegments().empty());
    EXPECT_EQ(clipper.vertices()[0].positive, 0);
}

TEST(PlaneClipper, CubeCutThroughItsMiddleGetsAFourVertexCap)
{
    KtPlaneClipper clipper({0.5f, 0.5f, 0.5f}, {0, 0, 1});
    addCube(clipper, {0, 0, 0}, 10);
    EXPECT_EQ(clipper.cutSegments().size(), 4u);
    std::vector<int> cap;
    clipper.capContour(cap);
    ASSERT_EQ(cap.size(), 4u);
    std::set<std::pair<float, float>> corners;
    for (int v : cap) {
        EXPECT_EQ(clipper.vertices()[v].z, 0.5f);
        corners.emplace(clipper.vertices()[v].x, clipper.vertices()[v].y);
    }
    EXPECT_EQ(corners, (std::set<std::pair<float, float>> {{0, 0}, {0, 1}, {1, 0}, {1, 1}}));

    std::vector<std::vector<KtPoint>> polys;
    std::vector<KtPlaneClipper::Tag> tags;
    clipper.collectPolygons(polys, 99, tags);
    // Tag 10, the bottom face, is missing; the kept faces follow in the order they were added, and
    // the cap comes last with the tag passed in.
    EXPECT_EQ(tags, (std::vector<KtPlaneClipper::Tag> {11, 12, 13, 14, 15, 99}));
    ASSERT_EQ(polys.size(), 6u);
    EXPECT_EQ(polys.back().size(), 4u);

    // Starting with nine elements shows that getPolygons brings the count down to six.
    KtArray<KtArray<KtPoint>> array(9);
    KtArray<KtPlaneClipper::Tag> arrayTags;
    clipper.getPolygons(array, 99, arrayTags);
    ASSERT_EQ(array.count(), 6);
    ASSERT_EQ(arrayTags.count(), 6);
    EXPECT_EQ(arrayTags[5], 99);
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(array[i].count(), int(polys[size_t(i)].size()));
        EXPECT_EQ(array[i][0], polys[size_t(i)][0]);
    }
}

// A slanted cut through the centre crosses all six faces: a hexagonal cap
// in the plane, wound so that its normal faces away from the kept part.
TEST(PlaneClipper, SlantedCutGetsAHexagonalCapInThePlane)
{
    // The plane is x + y + z = 1.5, so the cap corners are edge midpoints such as (0.5, 0, 1).
    const KtPoint centre(0.5f, 0.5f, 0.5f), normal(1, 1, 1);
    KtPlaneClipper clipper(centre, normal);
    addCube(clipper, {0, 0, 0}, 0);
    std::vector<int> cap;
    clipper.capContour(cap);
    ASSERT_EQ(cap.size(), 6u);
    KtArray<KtPoint> hexagon;
    for (int v : cap) {
        const auto& x = clipper.vertices()[v];
        const KtPoint p(x.x, x.y, x.z);
        EXPECT_NEAR((p - centre).dot(normal), 0, 1e-5);
        hexagon.append(p);
    }
    KtPoint n;
    KtPolygonNormal(n, hexagon);
    EXPECT_NEAR(std::fabs(n.dot(normal)) / normal.length(), 1, 1e-5);
}

TEST(PlaneClipper, TwoSeparateLoopsYieldTheFirstOnly)
{
    KtPlaneClipper clipper({0, 0, 0.5f}, {0, 0, 1});
    addCube(clipper, {0, 0, 0}, 0);
    addCube(clipper, {5, 0, 0}, 6);
    EXPECT_EQ(clipper.cutSegments().size(), 8u);
    std::vector<int> cap;
    clipper.capContour(cap);
    ASSERT_EQ(cap.size(), 4u);
    for (int v : cap)
        EXPECT_LE(clipper.vertices()[v].x, 1);
}

TEST(PlaneClipper, OpenCutsGiveNoContour)
{
    KtPlaneClipper clipper({0, 0, 0}, {0, 0, 1});
    clipper.addPolygon(Points({{0, 0, -1}, {2, 0, -1}, {0, 0, 1}}), 1);
    // One triangle leaves a single segment, which cannot close. The 7 shows that capContour then
    // leaves its argument as it was.
    std::vector<int> cap {7};
    clipper.capContour(cap);
    EXPECT_EQ(cap, std::vector<int> {7});
    clipper.addPolygon(std::vector<KtPoint>(), 2);
    EXPECT_EQ(clipper.clippedPolygons().size(), 1u);
}

} // namespace
