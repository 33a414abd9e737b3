/*
 * Tests hit detection computed on the CPU, in plain cases with no GL fixture. Polygons, vertices
 * and strips built in memory are projected through perspective() into the small rectangle of
 * centreWindow(), and the reported hits are checked. The element and vertex lists are optional
 * outputs: a test passes null for the one it does not want.
 */
#include "scene/picking.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"
#include "tests/bodydraw/body_helpers.h"
#include "tests/bodydraw/draw_helpers.h"

#include <gtest/gtest.h>

namespace {

// The perspective projection of a symmetric frustum (near 1, far 100, 90
// degrees) in the row-vector layout: the eye looks down -z.
KtCoordSystem perspective()
{
    const float n = 1, f = 100;
    KtCoordSystem m(0.0f);
    m.m[0] = 1;
    m.m[5] = 1;
    // Clip w is -z, so depth after the division runs from -1 to 1: z = -1 gives (1.0202 - 2.0202)
    // / 1 = -1, and z = -100 gives (102.02 - 2.02) / 100 = 1.
    m.m[10] = -(f + n) / (f - n);
    m.m[11] = -1;
    m.m[14] = -2 * f * n / (f - n);
    return m;
}

KagPickWindow centreWindow(bool cull = false)
{
    KagPickWindow w;
    KagSetPickWindow(w, perspective(), -0.1f, -0.1f, 0.1f, 0.1f, cull);
    return w;
}

struct Body {
    KagBody body;
    KagPolygon* square(float z, float size = 1)
    {
        KagPolygon* p = addSquare(body, -size, -size, size, size, z);
        return p;
    }
};

TEST(CpuPick, NearerSquareHasTheSmallerDepth)
{
    Body b;
    b.square(-10);
    b.square(-5);
    KtDArray<BodyElementHit_t> hits;
    KagPickBodyElements(&hits, nullptr, b.body, centreWindow());
    ASSERT_EQ(hits.count(), 2);
    // Hits follow the order of the elements, not depth: the square at -10 was added first and has
    // depth about 0.82, the other about 0.62.
    EXPECT_EQ(hits[0].index, 0);
    EXPECT_EQ(hits[1].index, 1);
    EXPECT_LT(hits[1].point.z, hits[0].point.z);
    EXPECT_GT(hits[0].point.z, -1);
    EXPECT_LT(hits[0].point.z, 1);
}

TEST(CpuPick, PolygonCases)
{
    struct Case {
        const char* name;
        std::vector<KtPoint> corners;
        bool cull;
        bool hit;
    } cases[] = {
        {"in front", {{-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5}}, false, true},
        {"off to the side", {{3, 3, -5}, {4, 3, -5}, {4, 4, -5}, {3, 4, -5}}, false, false},
        {"behind the eye", {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}}, false, false},
        {"before the near plane", {{-0.1f, -0.1f, -0.5f}, {0.1f, -0.1f, -0.5f}, {0.1f, 0.1f, -0.5f}}, false, false},
        {"crossing the near plane", {{-1, -1, 2}, {1, -1, 2}, {1, 1, -5}, {-1, 1, -5}}, false, true},
        {"reaching the far plane", {{-1, -1, -5}, {1, -1, -5}, {1, 1, -200}, {-1, 1, -200}}, false, false},
        {"counter-clockwise, culled", {{-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5}}, true, true},
        {"clockwise, culled", {{-1, 1, -5}, {1, 1, -5}, {1, -1, -5}, {-1, -1, -5}}, true, false},
    };
    // A polygon crossing the near plane still hits, while one with corners past the far plane is
    // expected to miss. The two culling cases use the same square in opposite windings.
    for (const Case& c : cases) {
        Body b;
        KagPolygon* p = addPolygon(b.body, c.corners);
        KtPoint hit;
        EXPECT_EQ(KagPickPolygon(hit, p->vertices.data(), int(p->vertices.size()), centreWindow(c.cull)), c.hit)
            << c.name;
    }
}

TEST(CpuPick, VertexBehindTheEyeIsNoHit)
{
    Body b;
    // Since 0 / -5 is 0, x and y alone would put this vertex in the middle of the rectangle; w or
    // depth has to reject it.
    b.body.vertices.append(vertexAt(0, 0, 5)); // behind: projects nowhere
    b.body.vertices.append(vertexAt(0, 0, -5));
    b.body.vertices.append(vertexAt(3, 0, -5)); // outside the rectangle
    KtDArray<BodyVertHit_t> hits;
    KagPickBodyElements(nullptr, &hits, b.body, centreWindow());
    ASSERT_EQ(hits.count(), 1);
    EXPECT_EQ(hits[0].vertex, b.body.vertices[1]);
}

TEST(CpuPick, StripTrianglesAndProjectedBoxFaces)
{
    Body b;
    // The first two triangles share the diagonal through the centre, so one or both may be hit;
    // the third starts at y = 1, projected to 1 / 5 = 0.2, outside the rectangle.
    addStrip(b.body, {{-1, -1, -5}, {1, -1, -5}, {-1, 1, -5}, {1, 1, -5}, {-1, 3, -5}});
    static_cast<KagTMesh*>(b.body.elements[0])->computeFlatNormals();
    KtDArray<BodyElementHit_t> hits;
    KagPickBodyElements(&hits, nullptr, b.body, centreWindow());
    ASSERT_GE(hits.count(), 1); // the triangles over the centre
    EXPECT_LE(hits.count(), 2);
    EXPECT_NEAR(hits[0].normal.z, 1, 1e-5);

    // A face half behind the eye is cut at the near plane before clipping.
    KagPickWindow w = centreWindow();
    KtArray<KtPoint> face(4, KtPoint()), out;
    face[0] = KtPoint(-1, -1, 3);
    face[1] = KtPoint(1, -1, 3);
    face[2] = KtPoint(1, 1, -6);
    face[3] = KtPoint(-1, 1, -6);
    KagProjectPolygonToWindow(out, face, w);
    EXPECT_GT(out.count(), 2);
    for (const KtPoint& p : out)
        EXPECT_GE(p.z, -1.0001f);
    // With the whole face behind the eye, the output must be emptied of the previous polygon.
    face[2].z = face[3].z = 3;
    KagProjectPolygonToWindow(out, face, w);
    EXPECT_EQ(out.count(), 0);
}

} // namespace
