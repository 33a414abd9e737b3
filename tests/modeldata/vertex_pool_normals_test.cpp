/*
 * Computes normals for pooled faces and for the vertices they share, and compares them with values
 * worked out by hand. Faces are made from corner lists, gathered in a body and pooled;
 * computeNormals must then run before either kind of normal is read. Shared vertices are looked up
 * by position, so those checks do not depend on the pooling order.
 */
#include "modeldata/vertex_pool.h"

#include "model/body.h"
#include "model/bone.h"
#include "model/polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The order of the corners sets the winding, and with it the side the normal points to.
KaPolygon Face(const std::vector<KtPoint>& corners)
{
    KaPolygon polygon;
    for (const KtPoint& p : corners) {
        KaVertex v;
        v.setPosition(p);
        polygon.vertices.append(v);
    }
    return polygon;
}

void ExpectPoint(const KtPoint& got, const KtPoint& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
}

TEST(VertexPoolNormals, FacesAndTheVerticesTheyShare)
{
    // One triangle in z = 0, one in x = 0, sharing the edge along y.
    KaPolygon flat = Face({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    KaPolygon upright = Face({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    KaBody body;
    body.addPolygon(&flat);
    body.addPolygon(&upright);
    KaVertexPool pool(body);
    // Two triangles have six corners, and the two on the common edge are pooled.
    ASSERT_EQ(pool.vertexCount(), 4);
    pool.computeNormals();
    ASSERT_EQ(pool.normals.size(), 4u);
    ExpectPoint(pool.polygons[0].normal, {0, 0, 1}, "flat face");
    ExpectPoint(pool.polygons[1].normal, {1, 0, 0}, "upright face");
    // The face normals (0,0,1) and (1,0,0) add up to (1,0,1), whose length is the root of 2, so
    // each nonzero component becomes 0.7071.
    const float h = std::sqrt(0.5f);
    struct Case {
        KtPoint position, normal;
    } cases[] = {{{0, 0, 0}, {h, 0, h}}, {{0, 1, 0}, {h, 0, h}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}}};
    for (const Case& c : cases) {
        int i = pool.indexOf(c.position);
        ASSERT_GE(i, 0);
        ExpectPoint(pool.normals[size_t(i)], c.normal, "shared or own");
    }
}

TEST(VertexPoolNormals, ZeroLengthNormalsStayZeroInsteadOfNaN)
{
    // The same triangle both ways round: the normals cancel at every corner.
    KaPolygon front = Face({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Reversed corners give (0,0,-1), so the sum with the front face is zero. Dividing by that
    // length would give NaN.
    KaPolygon back = Face({{0, 1, 0}, {1, 0, 0}, {0, 0, 0}});
    KaBody body;
    body.addPolygon(&front);
    body.addPolygon(&back);
    KaVertexPool pool(body);
    // A vertex that no face names.
    KaVertex loose;
    loose.setPosition(KtPoint(5, 5, 5));
    pool.addVertex(loose);
    pool.computeNormals();
    // Three corners shared by both faces, plus the loose vertex.
    ASSERT_EQ(pool.normals.size(), 4u);
    for (const KtPoint& n : pool.normals) {
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, 0.0f);
    }
    // Computing again starts afresh.
    pool.polygons.pop_back();
    pool.computeNormals();
    ExpectPoint(pool.normals[0], {0, 0, 1}, "again");
}

TEST(VertexPoolNormals, APoolFaceFromABone)
{
    KaBone bone;
    bone.materialId = 7;
    KaPoolPolygon face(bone);
    EXPECT_EQ(face.materialId, 7);
    // A bone has two ends, which span no area and so give no normal.
    EXPECT_EQ(face.vertexIndices.count(), 2);
    EXPECT_EQ(face.textureCoordinates.count(), 0);
    ExpectPoint(face.normal, {0, 0, 0}, "bone face");
}

} // namespace
