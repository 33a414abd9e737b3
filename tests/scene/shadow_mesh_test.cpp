#include "scene/shadow_mesh.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"
#include "scene/render_passes.h"
#include "tests/graphics/gl_test_helpers.h"
#include "tests/scene/shadow_helpers.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
KagSceneShadowMesh& buildMesh(KagBody& body)
{
    KagInstallShadowMeshFactory();
    body.buildShadowMesh();
    return *static_cast<KagSceneShadowMesh*>(body.shadowMesh);
}

int twinnedEdges(const KagSceneShadowMesh& m)
{
    int n = 0;
    for (const KagShadowFace& f : m.faces)
        for (const KagShadowEdge& e : f.edges)
            n += e.twin != nullptr;
    return n;
}

struct BuildCase {
    std::string name;
    std::function<void(KagBody&)> build;
    size_t faces, pieces;
    int twinned;
    bool closed, rigid;
};

TEST(ShadowMeshBuild, FacesTwinsAndPieces)
{
    const std::vector<BuildCase> cases = {
        {"closed cube",
            [](KagBody& b) {
                addBox(b, {-1, -1, -1}, {1, 1, 1});
            },
            6, 1, 24, true, true},
        {"open polygon",
            [](KagBody& b) {
                addVertices(b, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
                addFace(b, {0, 1, 2, 3});
            },
            1, 1, 0, false, true},
        {"two faces sharing an edge the opposite way",
            [](KagBody& b) {
                addVertices(b, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}});
                addFace(b, {0, 1, 2, 3});
                addFace(b, {1, 4, 5, 2});
            },
            2, 1, 2, false, true},
        {"inconsistent winding: the shared edge runs the same way",
            [](KagBody& b) {
                addVertices(b, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}});
                addFace(b, {0, 1, 2, 3});
                addFace(b, {1, 2, 5, 4});
            },
            2, 2, 0, false, true},
        {"a deformable vertex makes the mesh non-rigid",
            [](KagBody& b) {
                addVertices(b, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
                b.vertices[0]->addEffect(new KagVertexFlexEffect(0.5f));
                addFace(b, {0, 1, 2});
            },
            1, 1, 0, false, false},
        {"flexible polygons and short strips cast nothing",
            [](KagBody& b) {
                int v = addVertices(b, {{0, 0, 0}, {1, 0, 0}});
                auto* s = new KagTMesh;
                KtArray<KagVertex*> two(2, nullptr);
                two[0] = b.vertices[v];
                two[1] = b.vertices[v + 1];
                s->setVertices(two, KtArray<int>(2, 0));
                b.addElement(s);
            },
            0, 0, 0, true, true},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        KagBody body;
        c.build(body);
        KagSceneShadowMesh& m = buildMesh(body);
        EXPECT_EQ(m.faces.size(), c.faces);
        ASSERT_EQ(m.pieces.size(), c.pieces);
        EXPECT_EQ(twinnedEdges(m), c.twinned);
        size_t inPieces = 0;
        for (const KagShadowPiece& p : m.pieces) {
            EXPECT_EQ(p.closed, c.closed);
            EXPECT_EQ(p.rigid, c.rigid);
            inPieces += p.faces.size();
        }
        EXPECT_EQ(inPieces, c.faces);
    }
}

TEST(ShadowMeshBuild, StripWindowFollowsTheSwapFlags)
{
    KagBody body;
    int v = addVertices(body, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}});
    KtArray<KagVertex*> verts(5, nullptr);
    for (int i = 0; i < 5; ++i)
        verts[i] = body.vertices[v + i];
    auto* s = new KagTMesh;
    // A non-zero flag at vertex 3 keeps replacing the same window corner.
    KtArray<int> flags(5, 0);
    flags[3] = 1;
    s->setVertices(verts, flags);
    body.addElement(s);
    KagSceneShadowMesh& m = buildMesh(body);
    ASSERT_EQ(m.faces.size(), 3u);
    const std::vector<std::vector<int>> want = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}};
    for (size_t f = 0; f < 3; ++f) {
        ASSERT_EQ(m.faces[f].vertices.size(), 3u);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(m.faces[f].vertices[k], verts[want[f][k]]) << "face " << f << " corner " << k;
        EXPECT_EQ(m.faces[f].normal, &s->flatNormals[f + 2]);
    }
}

// A 640 × 480 frame with the far plane at infinity, a floor quad at y = 0
// in the depth buffer, and the box [-10, 10] × [40, 60] × [-10, 10] as the
// caster.
class ShadowStencil : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        addBox(body, {-10, 40, -10}, {10, 60, 10});
        mesh = &buildMesh(body);
        state.left = -1;
        state.right = 1;
        state.bottom = -0.75f;
        state.top = 0.75f;
        state.near = 1;
        state.far = 5000;
    }

    // Draws the floor, updates the mesh for the world-space light and runs
    // the six volume passes. The view looks from eye at the origin area
    // (straight down when down is set).
    void render(const KtPoint& eye, bool down, const KagShadowLight& world)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(KagInfiniteProjection(state.left, state.right, state.bottom, state.top, state.near).m);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (down)
            glRotatef(90, 1, 0, 0);
        else
            glRotatef(26.565f, 1, 0, 0); // atan(1/2): from (0, 100, 200) at the origin
        glTranslatef(-eye.x, -eye.y, -eye.z);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glBegin(GL_QUADS);
        glVertex3f(-200, 0, -200);
        glVertex3f(-200, 0, 200);
        glVertex3f(200, 0, 200);
        glVertex3f(200, 0, -200);
        glEnd();

        KtCoordSystem view;
        glGetFloatv(GL_MODELVIEW_MATRIX, view.m);
        float w[4] = {world.x, world.y, world.z, world.w}, e[4];
        view.transformHomogen(e, w);
        KagShadowLight eyeLight {e[0], e[1], e[2], e[3]};
        state.eyeLight = &eyeLight;
        mesh->update(state);
        state.eyeLight = nullptr;

        glDepthMask(GL_FALSE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_STENCIL_TEST);
        glEnable(GL_CULL_FACE);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glStencilMask(~0u);
        for (int pass = 0; pass < kKagVolumePassCount; ++pass) {
            KagSetVolumePass(pass, state);
            mesh->draw(state);
        }
        glFinish();
    }

    int stencilOfFloorPoint(float x, float z)
    {
        int wx, wy;
        windowPosition(KtPoint(x, 0, z), kWidth, kHeight, wx, wy);
        EXPECT_TRUE(wx >= 0 && wx < kWidth && wy >= 0 && wy < kHeight) << x << ", " << z;
        return stencilAt(wx, wy);
    }

    KagBody body;
    KagSceneShadowMesh* mesh = nullptr;
    KagShadowVolumeState state;
};

struct FloorSample {
    float x, z;
    int count;
};

// Both faces of a silhouette edge draw its side, so inside the volume of a
// closed piece the count is 2; an open piece counts 1.
//
// Point light at (0, 200, 0): the top face is the only lit one and its
// outline throws the shadow ±10 · 200 / 140 = ±14.3 onto the floor. A
// directional light straight down throws ±10.
TEST_F(ShadowStencil, CountsOnTheFloorFromOutsideTheVolume)
{
    struct Case {
        const char* name;
        KagShadowLight light;
        std::vector<FloorSample> samples;
    };
    const std::vector<Case> cases = {
        {"point light", {0, 200, 0, 1},
            {{0, 0, 2}, {12, 12, 2}, {0, -13, 2}, {-13.5f, 5, 2}, {16, 0, 0}, {0, -30, 0}, {40, 40, 0}}},
        {"directional light", {0, 1, 0, 0}, {{0, 0, 2}, {8, 8, 2}, {-9, -9, 2}, {12, 0, 0}, {0, -12, 0}, {-11, 5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render({0, 100, 200}, false, c.light);
        ASSERT_EQ(mesh->pieces.size(), 1u);
        EXPECT_FALSE(mesh->pieces[0].needsCaps);
        for (const FloorSample& s : c.samples)
            EXPECT_EQ(stencilOfFloorPoint(s.x, s.z), s.count) << "floor at " << s.x << ", " << s.z;
    }
}

// Eye at (0, 20, 0) under the box looks straight down from inside the
// volume: counting in front of the floor would give 0 everywhere; the caps
// passes count behind it.
TEST_F(ShadowStencil, EyeInsideTheVolumeTakesTheCapsPasses)
{
    render({0, 20, 0}, true, {0, 200, 0, 1});
    ASSERT_EQ(mesh->pieces.size(), 1u);
    EXPECT_TRUE(mesh->pieces[0].needsCaps);
    for (const FloorSample& s : std::vector<FloorSample> {{0, 0, 2}, {10, 5, 2}, {-13, 0, 2}, {16, 0, 0}, {-18, 10, 0}})
        EXPECT_EQ(stencilOfFloorPoint(s.x, s.z), s.count) << "floor at " << s.x << ", " << s.z;
}

// An open square always takes the caps passes and all its edges are
// silhouettes. Under a point light at (0, 200, 0) it casts ±10 · 200 / 150
// = ±13.3 onto the floor; straight down, ±10, with its near cap and side
// triangles alone. With lit faces skipped (back-face culling) it casts
// nothing.
TEST_F(ShadowStencil, OpenPolygonCastsThroughTheCapsPasses)
{
    KagBody square;
    int v = addVertices(square, {{-10, 50, -10}, {-10, 50, 10}, {10, 50, 10}, {10, 50, -10}});
    addFace(square, {v, v + 1, v + 2, v + 3}); // faces +y
    mesh = &buildMesh(square);
    struct Case {
        const char* name;
        KagShadowLight light;
        bool skipLit;
        std::vector<FloorSample> samples;
    };
    const std::vector<Case> cases = {
        {"point light", {0, 200, 0, 1}, false, {{0, 0, 1}, {12, -12, 1}, {15, 0, 0}, {0, 30, 0}}},
        {"directional light", {0, 1, 0, 0}, false, {{0, 0, 1}, {8, -8, 1}, {12, 0, 0}, {0, 30, 0}}},
        {"lit faces skipped", {0, 200, 0, 1}, true, {{0, 0, 0}, {12, -12, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.skipLitFaces = c.skipLit;
        render({0, 100, 200}, false, c.light);
        ASSERT_EQ(mesh->pieces.size(), 1u);
        EXPECT_TRUE(mesh->pieces[0].needsCaps);
        EXPECT_TRUE(mesh->faces[0].lit);
        for (const KagShadowEdge& e : mesh->faces[0].edges)
            EXPECT_TRUE(e.silhouette);
        for (const FloorSample& s : c.samples)
            EXPECT_EQ(stencilOfFloorPoint(s.x, s.z), s.count) << "floor at " << s.x << ", " << s.z;
    }
}

} // namespace
