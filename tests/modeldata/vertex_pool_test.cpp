/*
 * Turns body elements into faces that index a shared list of vertices, and checks both. Equal
 * positions share one vertex, strips become triangles, bones become prisms and large faces split
 * into fans. The strip and splitting tests compare whole lists of corner indices, so the order in
 * which vertices get their indices matters here. Pooling depends on the global gPoolVertices, and
 * the test that switches it off turns it on again for those that follow.
 */
#include "modeldata/vertex_pool.h"

#include "model/body.h"
#include "model/bone.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "model/vertex_effect.h"
#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

KaVertex At(float x, float y, float z)
{
    KaVertex v;
    v.setPosition(KtPoint(x, y, z));
    return v;
}

std::vector<int> Corners(const KaPoolPolygon& face)
{
    return std::vector<int>(face.vertexIndices.begin(), face.vertexIndices.end());
}

std::vector<std::vector<int>> Faces(const KaVertexPool& pool)
{
    std::vector<std::vector<int>> faces;
    for (const KaPoolPolygon& f : pool.polygons)
        faces.push_back(Corners(f));
    return faces;
}

// The flags may be fewer than the points; nothing is filled in here.
KaTMesh Strip(const std::vector<KtPoint>& points, const std::vector<int>& flags)
{
    KaTMesh mesh;
    for (const KtPoint& p : points)
        mesh.vertices.append(At(p.x, p.y, p.z));
    for (int f : flags)
        mesh.swapFlags.append(f);
    return mesh;
}

// Spaces the corners evenly on the unit circle, anticlockwise from (1,0,0). The loop stops before
// a full turn, so the first corner is not repeated at the end.
KaPolygon Ring(int corners)
{
    KaPolygon polygon;
    for (int i = 0; i < corners; ++i) {
        float a = 6.2831853f * float(i) / float(corners);
        polygon.vertices.append(At(std::cos(a), std::sin(a), 0.0f));
    }
    return polygon;
}

// A pool of no body to add to directly.
KaVertexPool EmptyPool()
{
    KaBody body;
    return KaVertexPool(body);
}

TEST(VertexPool, PositionsArePooledExactlyWhileTheSwitchIsOn)
{
    KaVertexPool pool = EmptyPool();
    KaVertex first = At(1, 2, 3);
    KaVertexFlexEffect* flex = new KaVertexFlexEffect;
    flex->weight = 0.5f;
    first.addEffect(flex);
    EXPECT_EQ(pool.addVertex(first), 0);
    EXPECT_EQ(pool.addVertex(At(1, 2, 3)), 0);
    // The vertex that came first stays, with its effect; a later one at the same place only gets
    // its index back.
    EXPECT_EQ(pool.vertices[0].effects.count(), 1);
    // nextafter gives the closest float above 3, so even the smallest difference makes a new
    // vertex: there is no tolerance.
    EXPECT_EQ(pool.addVertex(At(1, 2, std::nextafter(3.0f, 4.0f))), 1);
    EXPECT_EQ(pool.addVertex(At(0.0f, 0, 0)), 2);
    // Negative and positive zero differ in their bits but compare equal, so they must share a
    // vertex.
    EXPECT_EQ(pool.addVertex(At(-0.0f, 0, 0)), 2);

    gPoolVertices = 0;
    // With the switch off, the vertex is appended although its position is already at index 0.
    EXPECT_EQ(pool.addVertex(At(1, 2, 3)), 3);
    gPoolVertices = 1;
    // The lookup still finds the first of the two equal vertices, 0 and not 3.
    EXPECT_EQ(pool.indexOf(At(1, 2, 3)), 0);
    EXPECT_EQ(pool.indexOf(At(9, 9, 9)), -1);

    // NaN never matches, and the map stays usable.
    EXPECT_EQ(pool.addVertex(At(NAN, 0, 0)), 4);
    EXPECT_EQ(pool.addVertex(At(NAN, 0, 0)), 5);
    EXPECT_EQ(pool.indexOf(At(NAN, 0, 0)), -1);
    EXPECT_EQ(pool.indexOf(At(1, 2, 3)), 0);
    // addVertex keeps both arrays the same length, pooled or not.
    EXPECT_EQ(pool.normals.size(), pool.vertices.size());
}

TEST(VertexPool, StorageGrowsFrom1024To2048)
{
    KaVertexPool pool = EmptyPool();
    // Every x is different, so nothing is pooled: 1024 vertices fill the storage exactly and the
    // next one doubles it.
    for (int i = 0; i < 1024; ++i)
        pool.addVertex(At(float(i), 0, 0));
    EXPECT_EQ(pool.vertexCapacity(), 1024u);
    pool.addVertex(At(1024.0f, 0, 0));
    EXPECT_EQ(pool.vertexCapacity(), 2048u);
}

TEST(VertexPool, StripsGiveTrianglesOfOneWinding)
{
    const std::vector<KtPoint> four = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // The second triangle of an unswapped strip is 2 1 3, not 1 2 3, which keeps the winding of 0
    // 1 2. A flag on the third vertex keeps 0 in place of 1 and gives 0 2 3; on the last vertex it
    // changes nothing, as no triangle follows. In the final row the first two points coincide as
    // index 0, so the first triangle vanishes and 2 1 3 becomes 1 0 2.
    struct Case {
        std::vector<KtPoint> points;
        std::vector<int> flags;
        std::vector<std::vector<int>> faces;
        int pooled;
    } cases[] = {
        {four, {0, 0, 0, 0}, {{0, 1, 2}, {2, 1, 3}}, 4},
        {four, {0, 0, 1, 0}, {{0, 1, 2}, {0, 2, 3}}, 4},
        {four, {0, 0, 0, 1}, {{0, 1, 2}, {2, 1, 3}}, 4},
        {four, {}, {{0, 1, 2}, {2, 1, 3}}, 4}, // missing flags count as 0
        {{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 0, 0, 0}, {{1, 0, 2}}, 3},
    };
    for (const Case& c : cases) {
        KaVertexPool pool = EmptyPool();
        pool.addTMesh(Strip(c.points, c.flags));
        EXPECT_EQ(Faces(pool), c.faces);
        EXPECT_EQ(pool.vertexCount(), c.pooled);
    }
}

TEST(VertexPool, BodyPoolsFollowElementOrder)
{
    KaBody body;
    KaPolygon square = Ring(4);
    square.materialId = 3;
    KaTexturedPolygon textured(Ring(3), KtArray<KaTextureCoords>(3, KaTextureCoords(0.5f, 0.25f)));
    KaTMesh strip = Strip({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {0, 0, 0});
    body.addPolygon(&square);
    body.addTexturedPolygon(&textured);
    body.addTMesh(&strip);
    KaVertexPool pool(body);
    // Both rings start at angle 0, whose corner (1,0,0) comes out exactly equal.
    EXPECT_EQ(pool.vertexCount(), 4 + 2 + 3); // the triangle shares a corner with the square
    ASSERT_EQ(pool.polygons.size(), 3u);
    EXPECT_EQ(pool.polygons[0].materialId, 3);
    EXPECT_EQ(pool.polygons[1].textureCoordinates.count(), 3);
    EXPECT_EQ(pool.polygons[1].textureCoordinates[2].s, 0.5f);
    // The square took 0 to 3 and the triangle added 4 and 5, so the strip starts at 6.
    EXPECT_EQ(Corners(pool.polygons[2]), (std::vector<int> {6, 7, 8}));

    // Takes over just the faces with material 3, and the new pool carries no body id.
    KaVertexPool squares(pool, 3);
    EXPECT_EQ(Faces(squares), (std::vector<std::vector<int>> {{0, 1, 2, 3}}));
    EXPECT_EQ(squares.bodyId, -1);
}

TEST(VertexPool, BonesBecomePrisms)
{
    // Neither end is set, yet the prism must have a size: its corners reach r from the axis, at z
    // = -r and z = r.
    KaBone still;
    still.materialId = 7;
    KaVertexPool point(still);
    ASSERT_EQ(point.vertexCount(), 8);
    const float r = 0.625f;
    const KtPoint corners[8]
        = {{r, 0, -r}, {0, r, -r}, {-r, 0, -r}, {0, -r, -r}, {r, 0, r}, {0, r, r}, {-r, 0, r}, {0, -r, r}};
    // Each row lists the corners of one face by their place in the table above: first the two
    // ends, then the four walls.
    const int sides[6][4] = {{1, 0, 3, 2}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    ASSERT_EQ(point.polygons.size(), 6u);
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < 4; ++i) {
            // Goes through the face's indices to the positions, so the order of the pooled
            // vertices does not matter here.
            const KaVertex& v = point.vertices[size_t(point.polygons[size_t(f)].vertexIndices[i])];
            const KtPoint& want = corners[sides[f][i]];
            EXPECT_TRUE(v.x == want.x && v.y == want.y && v.z == want.z) << "face " << f << " corner " << i;
        }
    }
    EXPECT_EQ(point.polygons[0].materialId, 7);

    KaBone alongZ;
    alongZ.second = KtPoint(0, 0, 2);
    KaVertexPool prism(alongZ);
    ASSERT_EQ(prism.vertexCount(), 8);
    for (int i = 0; i < 8; ++i) {
        const KaVertex& v = prism.vertices[size_t(i)];
        // The distance from the z axis must be the same at both ends: vertices 0 to 3 lie at the
        // start of the bone, 4 to 7 at its far end.
        EXPECT_NEAR(std::hypot(v.x, v.y), 0.25f, 1e-6f);
        EXPECT_EQ(v.z, i < 4 ? 0.0f : 2.0f);
    }
}

TEST(VertexPool, LargeFacesSplitIntoFans)
{
    // All pieces start at corner 0, and each begins with the last corner of the one before. Six
    // corners with a maximum of 4 give 0 1 2 3 and 0 3 4 5. A face already within the maximum
    // stays whole.
    struct Case {
        int corners;
        int max;
        std::vector<std::vector<int>> faces;
    } cases[] = {
        {6, 4, {{0, 1, 2, 3}, {0, 3, 4, 5}}},
        {5, 3, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {5, 5, {{0, 1, 2, 3, 4}}},
        {4, 9, {{0, 1, 2, 3}}},
    };
    for (const Case& c : cases) {
        KaVertexPool pool = EmptyPool();
        pool.addPolygon(Ring(c.corners));
        EXPECT_TRUE(pool.splitPolygons(c.max));
        EXPECT_EQ(Faces(pool), c.faces) << c.corners << " into " << c.max;
    }

    // A piece without area is dropped again.
    KaVertexPool flat = EmptyPool();
    KaPolygon line;
    for (float x : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f})
        line.vertices.append(At(x, 0, 0));
    flat.addPolygon(line);
    // The fan would be 0 1 2, 0 2 3 and 0 3 4, all on one line. The later two are dropped, while
    // the first remains.
    flat.splitPolygons(3);
    EXPECT_EQ(Faces(flat), (std::vector<std::vector<int>> {{0, 1, 2}}));
}

TEST(VertexPool, SplittingBelowThreeCornersIsRefusedNotEndless)
{
    gMessageList.clear();
    // A piece repeats two corners, so a maximum of 2 would add none and never get to the end of
    // the face.
    for (int max : {2, 1, 0, -3}) {
        KaVertexPool pool = EmptyPool();
        pool.addPolygon(Ring(5));
        EXPECT_FALSE(pool.splitPolygons(max));
        EXPECT_TRUE(gMessageList.errorPending());
        // A refused split must leave the face as it was.
        EXPECT_EQ(Faces(pool), (std::vector<std::vector<int>> {{0, 1, 2, 3, 4}}));
        gMessageList.clear();
    }
}

} // namespace
