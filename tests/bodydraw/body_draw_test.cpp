#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "graphics/gl_wrapper.h"
#include "graphics/texture.h"
#include "graphics/texture_cache.h"
#include "model/material.h"
#include "tests/bodydraw/body_helpers.h"
#include "tests/bodydraw/draw_helpers.h"
#include "tests/graphics/gl_test_helpers.h"
#include "tests/graphics/image_helpers.h"

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {
// Lit by emission alone, so the colour on screen is exact.
std::unique_ptr<KagMaterial> glowing(float r, float g, float b, float alpha)
{
    std::unique_ptr<KagMaterial> m(new KagMaterial);
    auto* emission = static_cast<Ka_MatRGBAttr*>(m->addEmissionAttr());
    emission->r = r, emission->g = g, emission->b = b;
    m->addAmbientAttr(); // black
    m->addDiffuseAttr();
    static_cast<Ka_MatFAttr*>(m->addAlphaAttr())->value = alpha;
    KtList<Ka_MatAttr*> none;
    m->addAttributes(none); // recomputes the transparent flag
    m->compileLists();
    return m;
}

bool drawEverything(KagBody* body, const KagBodyDrawContext&, KtCoordSystem&, void*)
{
    body->drawElements = true;
    return false;
}

// A root with an opaque red body (two squares of a run and a strip between
// them) and, in front of it, a half-transparent blue square.
struct TwoBodies {
    TwoBodies() : red(glowing(1, 0, 0, 1)), blue(glowing(0, 0, 1, 0.5f))
    {
        root.setId(0);
        back.setId(1);
        front.setId(2);
        root.addChild(&back);
        root.addChild(&front);
        addSquare(back, -4, -4, 0, 0, 0, red.get());
        addStrip(back, {{0, -4, 0}, {2, -4, 0}, {0, 0, 0}, {2, 0, 0}}, red.get());
        addSquare(back, 2, -4, 4, 0, 0, red.get());
        addSquare(front, -2, -2, 2, 2, 1, blue.get());
        for (KagBody* b : {&root, &back, &front}) {
            b->computeVertexNormals();
            b->computeBounds();
        }
        root.updateTransparencyLists();
    }

    void render()
    {
        setOrthoView(-5, 5, -5, 5);
        glEnable(GL_DEPTH_TEST);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        KagBodyDrawContext ctx;
        ctx.preDraw = drawEverything;
        root.drawTree(ctx, true);
        ctx.transparentPass = true;
        root.drawTree(ctx, true);
        KagMaterial::endCurrent();
        glDisable(GL_BLEND);
        glFinish();
    }

    std::unique_ptr<KagMaterial> red, blue;
    KagBody root, back, front;
};

class BodyDrawGL : public GLTest {};
} // namespace

TEST_F(BodyDrawGL, VertexArraysAndImmediateModeDrawTheSamePixels)
{
    TwoBodies scene;
    ASSERT_EQ(scene.back.transparentElements.count(), 0);
    ASSERT_EQ(scene.front.transparentElements.count(), 1);
    ASSERT_TRUE(scene.root.subtreeTransparent);
    // The run of two squares is one group, the strip its own element.
    ASSERT_EQ(scene.back.renderElementCount, 2);
    ASSERT_NE(scene.back.positions, nullptr);

    scene.render();
    std::vector<uint32_t> arrays = readBack(0, 0, kWidth, kHeight);
    gKagUseVertexArrays = false;
    scene.render();
    std::vector<uint32_t> immediate = readBack(0, 0, kWidth, kHeight);
    gKagUseVertexArrays = true;
    EXPECT_TRUE(arrays == immediate);

    // Red where only the back body is, blue over black where only the front
    // one is, and blue over red where they overlap: the transparent square
    // came after the opaque body, which its depth did not hide.
    auto at = [&](float x, float y) {
        int px = int((x + 5) / 10 * kWidth), py = int((y + 5) / 10 * kHeight);
        return arrays[size_t(py) * kWidth + px] >> 8;
    };
    EXPECT_EQ(at(-3.5f, -3.5f), 0xff0000u);
    EXPECT_EQ(at(1, -3), 0xff0000u); // the strip
    EXPECT_NEAR(int(at(1.5f, 1.5f)), 0x80, 1);
    uint32_t mixed = at(-1, -1);
    EXPECT_NEAR(int(mixed >> 16), 127, 1);
    EXPECT_EQ(mixed >> 8 & 0xff, 0u);
    EXPECT_NEAR(int(mixed & 0xff), 128, 1);
}

TEST_F(BodyDrawGL, TransparentPassSkipsOpaqueSubtreesAndHiddenBodiesDrawNothing)
{
    TwoBodies scene;
    int visited = 0;
    KagBodyDrawContext ctx;
    ctx.transparentPass = true;
    ctx.preDrawData = &visited;
    ctx.preDraw = [](KagBody* body, const KagBodyDrawContext&, KtCoordSystem&, void* data) {
        ++*static_cast<int*>(data);
        body->drawElements = true;
        return false;
    };
    scene.root.drawTree(ctx, true);
    EXPECT_EQ(visited, 2); // the root and the front body; the back one is skipped whole

    setOrthoView(-5, 5, -5, 5);
    KagBodyDrawContext opaque;
    opaque.preDraw = [](KagBody* body, const KagBodyDrawContext&, KtCoordSystem&, void*) {
        body->drawElements = true;
        body->hidden = true;
        return false;
    };
    scene.root.drawTree(opaque, true);
    glFinish();
    std::vector<uint32_t> pixels = readBack(0, 0, kWidth, kHeight);
    EXPECT_EQ(findColour(pixels, kWidth, 0xff0000).count, 0);
}

TEST_F(BodyDrawGL, TheDrawnMatrixIsTheGlobalMatrix)
{
    KagBody root, body;
    root.setId(0);
    body.setId(1);
    root.addChild(&body);
    body.scaleFactor = 2.0f;
    body.localMatrix.setTranslation(KtPoint(1, 2, 3));
    body.localMatrix.rotateY(0.3f);
    body.drawMatrix = body.localMatrix;
    root.updateRestGlobalMatrices();
    root.updateGlobalMatrix(KtCoordSystem());
    KtCoordSystem pose;
    pose.rotateZ(0.7f);
    pose.setTranslation(KtPoint(0.5f, 0, 0));
    body.updateGlobalMatrix(pose);

    struct Seen {
        KtCoordSystem pose;
        KtCoordSystem modelview;
    } seen;
    seen.pose = pose;
    KagBodyDrawContext ctx;
    ctx.preDrawData = &seen;
    ctx.preDraw = [](KagBody* b, const KagBodyDrawContext&, KtCoordSystem& p, void* data) {
        if (b->id() != 1)
            return false;
        p = static_cast<Seen*>(data)->pose;
        KgMultMatrix(p.m);
        return true;
    };
    ctx.postDrawData = &seen;
    ctx.postDraw = [](KagBody* b, const KagBodyDrawContext&, bool, void* data) {
        if (b->id() == 1)
            KgGetModelviewMatrix(static_cast<Seen*>(data)->modelview.m);
    };
    KgMatrixMode(0);
    KgLoadIdentity();
    root.drawTree(ctx, true);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(seen.modelview.m[i], body.globalMatrix.m[i], 1e-5f) << i;
}

TEST_F(BodyDrawGL, TransparentTexelsUnderTheTextureCoordinates)
{
    // 2 x 2 texels: only the top right one (texel 1, 1) is clear. An
    // animation whose second frame has a clear texel everywhere.
    ScratchDir dir;
    auto pam = [&](const std::string& name, std::vector<uint16_t> alpha) {
        std::vector<uint16_t> samples;
        for (uint16_t a : alpha)
            samples.insert(samples.end(), {200, 200, 200, a});
        return WriteNetpbm(dir, name, "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                           samples, false);
    };
    std::string corner = pam("corner.pam", {255, 0, 255, 255}); // file rows run top down
    pam("walk1.pam", {255, 255, 255, 255});
    pam("walk2.pam", {0, 0, 0, 0});
    KgTexture* still = KgTexture::get(KgTextureKey(corner.c_str()), KgTexture::k2d);
    KgTexture* walk = KgTexture::get(KgTextureKey(dir.file("walk%N.pam").c_str()), KgTexture::k2d);
    ASSERT_NE(still, nullptr);
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->texels(), nullptr);

    KagMaterial stillMaterial, walkMaterial;
    stillMaterial.addTexture(still);
    walkMaterial.addTexture(walk);
    ASSERT_TRUE(stillMaterial.transparentTexture);
    ASSERT_TRUE(walkMaterial.transparentTexture);

    const float big = 1e30f, nan = std::nanf("");
    struct Case {
        const char* name;
        KagMaterial* material;
        float s0, t0, s1, t1;
        bool transparent;
    };
    const Case cases[] = {
        {"opaque texels only", &stillMaterial, 0, 0, 0.5f, 0.5f, false},
        {"the clear texel", &stillMaterial, 0.5f, 0.5f, 1, 1, true},
        {"the clear texel two periods on", &stillMaterial, 2.5f, 2.5f, 3, 3, true},
        {"many periods", &stillMaterial, -3000, -3000, 3000, 3000, true},
        {"huge coordinates", &stillMaterial, big, big, big * 2, big * 2, false},
        {"huge span", &stillMaterial, -big, -big, big, big, false},
        {"not a number", &stillMaterial, nan, 0, 1, 1, false},
        {"an animation's frame", &walkMaterial, 0, 0, 0.5f, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KagBody body;
        KagPolygon* square = addSquare(body, 0, 0, 1, 1, 0);
        auto* textured = new KagTexturedPolygon(*square);
        textured->material = c.material;
        KtArray<KaTextureCoords> tc(4);
        tc[0] = KaTextureCoords(c.s0, c.t0);
        tc[1] = KaTextureCoords(c.s1, c.t0);
        tc[2] = KaTextureCoords(c.s1, c.t1);
        tc[3] = KaTextureCoords(c.s0, c.t1);
        textured->setTexCoords(tc);
        body.addElement(textured);
        auto start = std::chrono::steady_clock::now();
        body.separateTransparentTextures();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(bool(textured->hasTransparency), c.transparent);
    }

    // A strip half over the clear texel is split into its two triangles.
    KagBody body;
    body.setId(1);
    KtArray<KagVertex*> corners(4, nullptr);
    KtArray<KaTextureCoords> tc(4);
    for (int i = 0; i < 4; ++i) {
        corners[i] = vertexAt(float(i % 2), float(i / 2), 0);
        body.vertices.append(corners[i]);
        tc[i] = KaTextureCoords(corners[i]->x, corners[i]->y);
    }
    auto* strip = new KagTexturedTMesh;
    strip->setVertices(corners, KtArray<int>(4, 0));
    strip->setTexCoords(tc);
    strip->material = &stillMaterial;
    body.addElement(strip);
    body.separateTransparentTextures();
    ASSERT_EQ(body.elementCount, 2);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(body.elements[i]->type, Kag_BodyElement::TEXTURED_POLYGON);
    // Only the triangle with the corner at (1, 1) is flagged; removing the
    // strip moved the last triangle into its slot.
    for (int i = 0; i < 2; ++i) {
        auto* t = static_cast<KagTexturedPolygon*>(body.elements[i]);
        bool reachesCorner = false;
        for (const KagVertex* v : t->vertices)
            reachesCorner = reachesCorner || (v->x == 1 && v->y == 1);
        EXPECT_EQ(bool(t->hasTransparency), reachesCorner);
        EXPECT_EQ(t->material, &stillMaterial);
    }
    EXPECT_EQ(body.vertices.count(), 4);
    EXPECT_TRUE(body.isValid());
    KgTexture::clearCache();
}

TEST_F(BodyDrawGL, TransparentElementsAreSortedFarthestFirst)
{
    std::unique_ptr<KagMaterial> clear = glowing(0, 1, 0, 0.5f);
    // Element heights in list order, and the order the pass leaves: the
    // farthest (lowest z) first; equal depths end up as the sort's swaps
    // leave them.
    struct Case {
        std::vector<float> heights;
        std::vector<int> order;
    };
    const Case cases[] = {
        {{1, 0, 1}, {1, 0, 2}},
        {{1, 1, 0}, {2, 1, 0}},
        {{2, 0, 1, -3}, {3, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        KagBody root, body;
        root.setId(0);
        body.setId(1);
        root.addChild(&body);
        std::vector<Kag_BodyElement*> made;
        for (float z : c.heights)
            made.push_back(addSquare(body, -1, -1, 1, 1, z, clear.get()));
        root.updateTransparencyLists();
        ASSERT_EQ(body.transparentElements.count(), int(c.heights.size()));
        setOrthoView(-5, 5, -5, 5);
        KagBodyDrawContext ctx;
        ctx.preDraw = drawEverything;
        ctx.transparentPass = true;
        root.drawTree(ctx, true);
        KagMaterial::endCurrent();
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(body.transparentElements[int(i)], made[size_t(c.order[i])]) << i;
    }
}
