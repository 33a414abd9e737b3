/*
 * Draws small trees of bodies built by hand and checks the pixels read back, the GL state left
 * behind and what is classed as transparent. A tree is drawn by drawTree(), once for the opaque
 * elements and once more with transparentPass set for the others, and a preDraw callback switches
 * the elements on at each visit. Before that, the per-body data has to be computed and the
 * transparency lists updated from the root, because the second pass relies on them to find its
 * elements and to skip opaque subtrees. Materials glow in pure colours, so a test can recognise a
 * body by its colour on screen.
 */
#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "graphics/gl_extensions.h"
#include "graphics/gl_wrapper.h"
#include "graphics/texture.h"
#include "graphics/texture_cache.h"
#include "graphics/texture_image.h"
#include "model/material.h"
#include "tests/bodydraw/body_helpers.h"
#include "tests/bodydraw/draw_helpers.h"
#include "tests/graphics/gl_test_helpers.h"
#include "tests/graphics/image_helpers.h"
#include "toolkit/polygon_geometry.h"

#include <GL/gl.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <random>

namespace {
// Lit by emission alone, so the colour on screen is exact.
std::unique_ptr<KagMaterial> glowing(float r, float g, float b, float alpha)
{
    std::unique_ptr<KagMaterial> m(new KagMaterial);
    auto* emission = static_cast<Ka_MatRGBAttr*>(m->addEmissionAttr());
    emission->r = r, emission->g = g, emission->b = b;
    m->addAmbientAttr(); // black
    m->addDiffuseAttr();
    // The alpha is written straight into the attribute, which does not update the material's
    // transparent flag. That is why the empty addAttributes() call has to follow, and why the
    // lists are compiled last.
    static_cast<Ka_MatFAttr*>(m->addAlphaAttr())->value = alpha;
    KtList<Ka_MatAttr*> none;
    m->addAttributes(none); // recomputes the transparent flag
    m->compileLists();
    return m;
}

// Normals, bounds and most used materials of a tree built by hand, then its
// transparency lists from the root (the first body).
void finishTree(std::initializer_list<KagBody*> bodies)
{
    // The first body in the list must be the root and the list must not be empty, as the
    // transparency lists are updated from that body once the others are prepared.
    for (KagBody* b : bodies) {
        b->computeVertexNormals();
        b->computeBounds();
        b->pickMostUsedMaterial();
    }
    (*bodies.begin())->updateTransparencyLists();
}

// Returns false because it leaves the matrix alone; a callback that multiplies a pose onto the
// matrix returns true instead.
bool drawEverything(KagBody* body, const KagBodyDrawContext&, KtCoordSystem&, void*)
{
    body->drawElements = true;
    return false;
}

// A root with an opaque red body (two squares of a run and a strip between
// them) and, in front of it, a half-transparent blue square.
struct TwoBodies {
    TwoBodies()
        : red(glowing(1, 0, 0, 1))
        , blue(glowing(0, 0, 1, 0.5f))
    {
        root.setId(0);
        back.setId(1);
        front.setId(2);
        root.addChild(&back);
        root.addChild(&front);
        // The three back pieces join into a band from x = -4 to 4 and y = -4 to 0 at z = 0. The
        // front square spans -2 to 2 both ways at z = 1, so the two overlap only where y is below
        // 0.
        addSquare(back, -4, -4, 0, 0, 0, red.get());
        addStrip(back, {{0, -4, 0}, {2, -4, 0}, {0, 0, 0}, {2, 0, 0}}, red.get());
        addSquare(back, 2, -4, 4, 0, 0, red.get());
        addSquare(front, -2, -2, 2, 2, 1, blue.get());
        finishTree({&root, &back, &front});
    }

    // Opaque elements go first and fill the depth buffer, then the same context draws the
    // transparent ones blended over them. In the other order the blue would blend with the
    // background instead of the red.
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

    // Declared ahead of the bodies, so they are destroyed after the bodies whose elements point to
    // them.
    std::unique_ptr<KagMaterial> red, blue;
    KagBody root, back, front;
};

class BodyDrawGL : public GLTest { };
} // namespace

// Renders one scene both ways, expects the same pixels, and then checks the colours in the
// overlap, so that two equally wrong images do not pass.
TEST_F(BodyDrawGL, VertexArraysAndImmediateModeDrawTheSamePixels)
{
    TwoBodies scene;
    ASSERT_EQ(scene.back.transparentElements.count(), 0);
    ASSERT_EQ(scene.front.transparentElements.count(), 1);
    ASSERT_TRUE(scene.root.subtreeTransparent);
    // The run of two squares is one group, the strip its own element.
    ASSERT_EQ(scene.back.renderElementCount, 2);
    // Without the arrays the first rendering could not use them, and the comparison would prove
    // nothing.
    ASSERT_NE(scene.back.positions, nullptr);

    scene.render();
    std::vector<uint32_t> arrays = readBack(0, 0, kWidth, kHeight);
    gKagUseVertexArrays = false;
    scene.render();
    std::vector<uint32_t> immediate = readBack(0, 0, kWidth, kHeight);
    // The switch is global, so it is put back before the checks and later tests draw as usual.
    gKagUseVertexArrays = true;
    EXPECT_TRUE(arrays == immediate);

    // Red where only the back body is, blue over black where only the front
    // one is, and blue over red where they overlap: the transparent square
    // came after the opaque body, which its depth did not hide.
    auto at = [&](float x, float y) {
        // Maps view coordinates from -5 to 5 onto pixels, so x = -3.5 lands at 0.15 of the width.
        // The shift drops the lowest byte and leaves 0xRRGGBB.
        int px = int((x + 5) / 10 * kWidth), py = int((y + 5) / 10 * kHeight);
        return arrays[size_t(py) * kWidth + px] >> 8;
    };
    EXPECT_EQ(at(-3.5f, -3.5f), 0xff0000u);
    EXPECT_EQ(at(1, -3), 0xff0000u); // the strip
    // Half of 255 over black. The whole colour is compared, so red or green in it would fail too.
    EXPECT_NEAR(int(at(1.5f, 1.5f)), 0x80, 1);
    uint32_t mixed = at(-1, -1);
    // Half the red of the back body stays and half the blue of the front one is added.
    EXPECT_NEAR(int(mixed >> 16), 127, 1);
    EXPECT_EQ(mixed >> 8 & 0xff, 0u);
    EXPECT_NEAR(int(mixed & 0xff), 128, 1);
}

// Other drawing may leave another client unit selected: the coordinates
// still go to unit 0, and no unit keeps its array switched on.
TEST_F(BodyDrawGL, TextureCoordinatesGoToClientUnitZero)
{
    TwoBodies scene;
    ASSERT_NE(scene.back.texCoords, nullptr);
    // Leaves the wrong unit selected on purpose before drawing.
    KgClientActiveTexture(1);
    scene.render();
    GLint unit = -1;
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0);
    void* pointer = nullptr;
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
    // Either body's array may be the last one set, depending on which was drawn last.
    EXPECT_TRUE(pointer == scene.back.texCoords || pointer == scene.front.texCoords);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    // The array queries answer for the selected client unit, so unit 1 has to be selected to see
    // that nothing was set there.
    KgClientActiveTexture(1);
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    // Later tests share the GL state and expect unit 0.
    KgClientActiveTexture(0);
}

TEST_F(BodyDrawGL, TransparentPassSkipsOpaqueSubtreesAndHiddenBodiesDrawNothing)
{
    TwoBodies scene;
    int visited = 0;
    KagBodyDrawContext ctx;
    ctx.transparentPass = true;
    ctx.preDrawData = &visited;
    // The callback is a plain function pointer and its lambda can capture nothing, so the counter
    // travels through preDrawData.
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
        // Set during the visit itself, which shows that the flag is looked at after the callback
        // and still stops the drawing.
        body->hidden = true;
        return false;
    };
    scene.root.drawTree(opaque, true);
    glFinish();
    std::vector<uint32_t> pixels = readBack(0, 0, kWidth, kHeight);
    EXPECT_EQ(findColour(pixels, kWidth, 0xff0000).count, 0);
}

// Compares the matrix a body computes for itself with the one that GL holds while the body is
// drawn. Translations, a scale factor and rotations about two different axes are mixed, because
// such matrices do not commute and a wrong order of multiplication would show.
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
    // Puts the pose both into the argument and onto the GL matrix, and returns true to say so. For
    // the root it does nothing.
    ctx.preDraw = [](KagBody* b, const KagBodyDrawContext&, KtCoordSystem& p, void* data) {
        if (b->id() != 1)
            return false;
        p = static_cast<Seen*>(data)->pose;
        KgMultMatrix(p.m);
        return true;
    };
    ctx.postDrawData = &seen;
    // Runs while the body's matrix is still the current one, so the modelview can be read here but
    // no longer after drawTree() returns.
    ctx.postDraw = [](KagBody* b, const KagBodyDrawContext&, bool, void* data) {
        if (b->id() == 1)
            KgGetModelviewMatrix(static_cast<Seen*>(data)->modelview.m);
    };
    KgMatrixMode(0);
    // Starting from the identity leaves only the tree's own matrices in what postDraw reads.
    KgLoadIdentity();
    root.drawTree(ctx, true);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(seen.modelview.m[i], body.globalMatrix.m[i], 1e-5f) << i;
}

// Checks in three steps which textured elements are flagged as transparent: a table of chosen
// corners, random polygons against a plain search of the texels, and a strip of which only one
// half shows the clear texel.
TEST_F(BodyDrawGL, TransparentTexelsUnderTheTextureCoordinates)
{
    // 2 x 2 texels: only the top right one (texel 1, 1) is clear. An
    // animation whose second frame has a clear texel everywhere.
    ScratchDir dir;
    // Writes a grey image with the given alpha values, one per texel. The height follows from the
    // count, so the list must hold whole rows of w values.
    auto pam = [&](const std::string& name, std::vector<uint16_t> alpha, int w = 2) {
        std::vector<uint16_t> samples;
        for (uint16_t a : alpha)
            samples.insert(samples.end(), {200, 200, 200, a});
        return WriteNetpbm(dir, name,
            "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(alpha.size() / size_t(w))
                + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
            samples, false);
    };
    // The first file row is the top one, so the 0 lands at s and t from 0.5 to 1. In the next
    // image the clear texel covers s from 0 to 0.5 in the same row.
    std::string corner = pam("corner.pam", {255, 0, 255, 255}); // file rows run top down
    std::string topLeft = pam("top_left.pam", {0, 255, 255, 255});
    pam("walk1.pam", {255, 255, 255, 255});
    pam("walk2.pam", {0, 0, 0, 0});
    KgTexture* still = KgTexture::get(KgTextureKey(corner.c_str()), KgTexture::k2d);
    KgTexture* other = KgTexture::get(KgTextureKey(topLeft.c_str()), KgTexture::k2d);
    KgTexture* walk = KgTexture::get(KgTextureKey(dir.file("walk%N.pam").c_str()), KgTexture::k2d);
    ASSERT_NE(still, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(walk, nullptr);
    // An animation offers no single set of texels to look at, so its polygons are flagged wherever
    // their corners lie.
    ASSERT_EQ(walk->texels(), nullptr);

    KagMaterial stillMaterial, otherMaterial, walkMaterial;
    stillMaterial.addTexture(still);
    otherMaterial.addTexture(other);
    walkMaterial.addTexture(walk);
    ASSERT_TRUE(stillMaterial.transparentTexture);
    ASSERT_TRUE(otherMaterial.transparentTexture);
    ASSERT_TRUE(walkMaterial.transparentTexture);

    const float big = 1e30f, nan = std::nanf("");
    using Corners = std::vector<KaTextureCoords>;
    auto square = [](float s0, float t0, float s1, float t1) {
        return Corners {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
    };
    struct Case {
        const char* name;
        KagMaterial* material;
        Corners corners;
        bool transparent;
    };
    // Coordinates wrap, so 2.5 to 3 shows the same texel as 0.5 to 1. In the other image the clear
    // texel's centre is (0.25, 0.75), outside the triangle below the diagonal; its copy at (1.25,
    // 0.75) lies inside the triangle of two periods. The band from t = 0.1 to 0.4 holds only
    // centres at 0.25, an opaque row, while 0.6 to 0.9 holds those at 0.75.
    const Case cases[] = {
        {"opaque texels only", &stillMaterial, square(0, 0, 0.5f, 0.5f), false},
        {"the clear texel", &stillMaterial, square(0.5f, 0.5f, 1, 1), true},
        {"the clear texel two periods on", &stillMaterial, square(2.5f, 2.5f, 3, 3), true},
        {"many periods", &stillMaterial, square(-3000, -3000, 3000, 3000), true},
        {"huge coordinates", &stillMaterial, square(big, big, big * 2, big * 2), true},
        {"huge span", &stillMaterial, square(-big, -big, big, big), true},
        {"not a number", &stillMaterial, square(nan, 0, 1, 1), false},
        {"an animation's frame", &walkMaterial, square(0, 0, 0.5f, 0.5f), true},
        // The top left texel lies above the diagonal in the first period,
        // below it in the second.
        {"a triangle of one period", &otherMaterial, {{0, 0}, {1, 0}, {1, 1}}, false},
        {"a triangle of two periods", &otherMaterial, {{0, 0}, {2, 0}, {2, 2}}, true},
        {"a triangle over many periods", &otherMaterial, {{0, 0}, {1000, 0}, {1000, 1000}}, true},
        {"a thin band along a row", &otherMaterial, {{-500, 0.1f}, {500, 0.1f}, {500, 0.4f}, {-500, 0.4f}}, false},
        {"a thin band through the clear row", &otherMaterial, {{-500, 0.6f}, {500, 0.6f}, {500, 0.9f}, {-500, 0.9f}},
            true},
        // Too long to walk: taken as showing the clear texel.
        {"a sliver over millions of rows", &otherMaterial, {{0, 0}, {0.1f, 1e7f}, {0, 1e7f}}, true},
    };
    // The flag a textured polygon over the corners gets.
    auto flagOf = [](KagMaterial* material, const Corners& corners) {
        KagBody body;
        std::vector<KtPoint> points;
        for (const KaTextureCoords& t : corners)
            points.emplace_back(t.s, t.t, 0.0f);
        KagPolygon* polygon = addPolygon(body, points);
        auto* textured = new KagTexturedPolygon(*polygon);
        textured->material = material;
        KtArray<KaTextureCoords> tc(int(corners.size()));
        for (size_t i = 0; i < corners.size(); ++i)
            tc[int(i)] = corners[i];
        textured->setTexCoords(tc);
        body.addElement(textured);
        body.separateTransparentTextures();
        return bool(textured->hasTransparency);
    };
    // A walk that does not end on the long cases is caught by the test's
    // time limit, not by a clock here: this machine's speed is not ours.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flagOf(c.material, c.corners), c.transparent);
    }

    // Random polygons, self-crossing ones among them, within a few periods
    // of a 3 x 2 texture with two clear texels, against every texel centre
    // tried one by one.
    KgTexture* spots
        = KgTexture::get(KgTextureKey(pam("spots.pam", {255, 255, 0, 90, 255, 255}, 3).c_str()), KgTexture::k2d);
    ASSERT_NE(spots, nullptr);
    KagMaterial spotsMaterial;
    spotsMaterial.addTexture(spots);
    // Goes through each texel in the polygon's bounding box, in texel units, and answers true once
    // the centre of a texel that is not opaque lies inside. It is slow but simple enough to judge
    // the real method by.
    auto bruteForce = [spots](const Corners& corners) {
        const int w = spots->width(), h = spots->height();
        KtDArray<KtPoint2D> polygon;
        float s0 = 1e9f, s1 = -1e9f, t0 = 1e9f, t1 = -1e9f;
        for (const KaTextureCoords& c : corners) {
            KtPoint2D p(float(double(c.s) * w), float(double(c.t) * h));
            polygon.append(p);
            s0 = std::min(s0, p.x), s1 = std::max(s1, p.x), t0 = std::min(t0, p.y), t1 = std::max(t1, p.y);
        }
        for (int j = int(std::floor(t0)); j < int(std::ceil(t1)); ++j)
            for (int k = int(std::floor(s0)); k < int(std::ceil(s1)); ++k)
                if (KgGetPixelAlpha(spots->texels(), w, h, spots->components(), (k % w + w) % w, (j % h + h) % h) != 255
                    && KtPointInPolygon2D(polygon, KtPoint2D(float(k + 0.5), float(j + 0.5))))
                    return true;
        return false;
    };
    // A fixed seed repeats the same polygons on each run, so the index printed on failure leads
    // back to the same case.
    std::mt19937 random(32);
    std::uniform_real_distribution<float> centre(-3, 3), reach(0, 1.5f);
    std::uniform_int_distribution<int> sides(3, 6);
    int flagged = 0;
    for (int i = 0; i < 400; ++i) {
        // Corners lie at most r from the centre in each direction, so coordinates stay between
        // -4.5 and 4.5.
        const float cs = centre(random), ct = centre(random), r = reach(random);
        Corners corners(size_t(sides(random)));
        for (KaTextureCoords& c : corners)
            c = KaTextureCoords(cs + r * (centre(random) / 3), ct + r * (centre(random) / 3));
        const bool expected = bruteForce(corners);
        flagged += expected;
        EXPECT_EQ(flagOf(&spotsMaterial, corners), expected) << i;
    }
    // Both answers must be well represented among the 400 polygons; otherwise a method that gives
    // the same answer each time could nearly pass.
    EXPECT_GT(flagged, 40);
    EXPECT_LT(flagged, 360);

    // A strip half over the clear texel is split into its two triangles.
    KagBody body;
    body.setId(1);
    KtArray<KagVertex*> corners(4, nullptr);
    KtArray<KaTextureCoords> tc(4);
    for (int i = 0; i < 4; ++i) {
        // Gives (0, 0), (1, 0), (0, 1) and (1, 1), so the strip's second triangle is the one that
        // holds the clear texel's centre (0.75, 0.75).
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
    // The triangles share the strip's vertices, so splitting adds none.
    EXPECT_EQ(body.vertices.count(), 4);
    EXPECT_TRUE(body.isValid());
    // The cached textures come from this test's own scratch files and should not linger for later
    // tests.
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
    // In these cases the expected order is the list with its farthest element swapped into first
    // place. For heights 1, 1, 0 the indices 0 and 2 change places, so the equal pair ends up as
    // 1, 0.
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
        // Here only the number of elements is checked, because the sorting happens while the pass
        // is drawn.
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

// Each way of drawing a body, tried on A (a red triangle with a green bone
// below it), with B (a blue square) drawn after it in the same tree, under
// two GL states. A wireframe body used to leave polygons in point mode, so
// that B drew 4 pixels.
TEST_F(BodyDrawGL, EveryDrawModeDrawsAndLeavesTheGlStateBehind)
{
    std::unique_ptr<KagMaterial> red = glowing(1, 0, 0, 1), blue = glowing(0, 0, 1, 1), green = glowing(0, 1, 0, 1);
    std::unique_ptr<KagMaterial> axisColours[3] = {glowing(1, 1, 0, 1), glowing(0, 1, 1, 1), glowing(1, 0, 1, 1)};
    KtDArray<KagMaterial*> axes;
    for (auto& m : axisColours)
        axes.append(m.get());
    KagBody root, a, b;
    root.setId(0);
    a.setId(1);
    b.setId(2);
    root.addChild(&a);
    root.addChild(&b);
    // The legs are 3 units long, so the triangle covers half of its bounding box. This is how the
    // checks tell the body from its box.
    addPolygon(a, {{-4, -1.5f, 0}, {-1, -1.5f, 0}, {-4, 1.5f, 0}}, red.get());
    KagBone bone(KtPoint(-0.5f, -4, 0), KtPoint(3, -4, 0));
    bone.material = green.get();
    a.addBone(bone);
    a.axisMaterials = &axes;
    addSquare(b, -4, 2.5f, -1, 4.5f, 0, blue.get());
    finishTree({&root, &a, &b});

    enum Shape { kTriangle, kLines, kBox, kBoxLines };
    struct Case {
        const char* name;
        void (*set)(KagBody&);
        Shape red;
        // A body with bones on top shows none in this pass, hence the 0 for it in the table.
        int bonePixels; // 0 none, 1 some, 2 a filled prism
        bool outline, axes;
    };
    // The setters only change flags and nothing here resets them between cases, so the table
    // relies on each drawTree() visit starting from the defaults. The exception is drawBonesFlag,
    // which the callback turns on again itself.
    const Case cases[] = {
        {"smooth", [](KagBody&) {}, kTriangle, 2, false, false},
        {"flat", [](KagBody& x) { x.flatShading = true; }, kTriangle, 2, false, false},
        {"wireframe", [](KagBody& x) { x.wireframe = true; }, kLines, 1, false, false},
        {"box", [](KagBody& x) { x.drawAsBox = true; }, kBox, 2, false, false},
        {"wireframe box", [](KagBody& x) { x.drawAsBox = x.wireframe = true; }, kBoxLines, 1, false, false},
        {"outlined",
            [](KagBody& x) {
                x.outlined = true;
                x.outlineColour = 0xffffff;
            },
            kTriangle, 2, true, false},
        {"axes", [](KagBody& x) { x.axesMode = 1; }, kTriangle, 2, false, true},
        {"labelled axes", [](KagBody& x) { x.axesMode = 2; }, kTriangle, 2, false, true},
        {"bones on top", [](KagBody& x) { x.bonesOnTop = true; }, kTriangle, 0, false, false},
        {"no bones", [](KagBody& x) { x.drawBonesFlag = false; }, kTriangle, 0, false, false},
    };
    auto column = [](float x) { return (x + 5) / 10 * kWidth; };
    auto row = [](float y) { return (y + 5) / 10 * kHeight; };
    auto at = [&](const std::vector<uint32_t>& p, float x, float y) {
        return p[size_t(row(y)) * kWidth + size_t(column(x))] >> 8;
    };
    // Pixels in the triangle's bounding box, 3 by 3 units, which serves as the measure for the
    // counts below.
    const int rectangle = int(column(-1) - column(-4)) * int(row(1.5f) - row(-1.5f));
    for (bool depthAndNoBlend : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (depthAndNoBlend ? ", depth test" : ", blending"));
            setOrthoView(-5, 5, -5, 5);
            glClear(GL_DEPTH_BUFFER_BIT);
            (depthAndNoBlend ? glEnable : glDisable)(GL_DEPTH_TEST);
            (depthAndNoBlend ? glDisable : glEnable)(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            KagBodyDrawContext ctx;
            // The context takes a plain void pointer, hence the cast; the callback only reads the
            // case.
            ctx.preDrawData = const_cast<Case*>(&c);
            ctx.preDraw = [](KagBody* x, const KagBodyDrawContext&, KtCoordSystem&, void* data) {
                x->drawElements = true;
                if (x->id() == 1) {
                    x->drawBonesFlag = true;
                    static_cast<const Case*>(data)->set(*x);
                }
                return false;
            };
            root.drawTree(ctx, true);
            KagMaterial::endCurrent();
            glFinish();

            // GL answers with two values, one for front faces and one for back faces.
            GLint modes[2] = {0, 0};
            glGetIntegerv(GL_POLYGON_MODE, modes);
            EXPECT_EQ(modes[0], GL_FILL);
            EXPECT_EQ(modes[1], GL_FILL);
            EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
            EXPECT_EQ(bool(glIsEnabled(GL_DEPTH_TEST)), depthAndNoBlend);
            EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), !depthAndNoBlend);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

            std::vector<uint32_t> pixels = readBack(0, 0, kWidth, kHeight);
            // B after A: a filled rectangle whatever A did.
            PixelBox square = findColour(pixels, kWidth, 0x0000ff);
            // The count equals the area of its bounding box only if the square is filled without
            // gaps. Its 3 by 2 units make 6 of the rectangle's 9, hence the two thirds in the next
            // check.
            EXPECT_EQ(square.count, (square.x1 - square.x0 + 1) * (square.y1 - square.y0 + 1));
            EXPECT_NEAR(square.count, rectangle * 2 / 3, rectangle / 30);

            PixelBox triangle = findColour(pixels, kWidth, 0xff0000);
            switch (c.red) {
            case kTriangle:
                EXPECT_NEAR(triangle.count, rectangle / 2, rectangle / 30);
                // (-3, -0.5) lies inside the triangle, whereas (-1.5, 1) is beyond its slanted
                // side but still inside the box.
                EXPECT_EQ(at(pixels, -3, -0.5f), 0xff0000u);
                EXPECT_NE(at(pixels, -1.5f, 1), 0xff0000u);
                break;
            case kBox:
                EXPECT_NEAR(triangle.count, rectangle, rectangle / 30);
                EXPECT_EQ(at(pixels, -1.5f, 1), 0xff0000u);
                break;
            case kLines:
            case kBoxLines:
                // Lines leave some pixels but far fewer than a filled shape, and the inside stays
                // empty. The right and top ends must still reach the edges of the bounding box.
                EXPECT_GT(triangle.count, 100);
                EXPECT_LT(triangle.count, rectangle / 10);
                EXPECT_NE(at(pixels, -3, -0.5f), 0xff0000u);
                EXPECT_NEAR(triangle.x1, column(-1), 2);
                EXPECT_NEAR(triangle.y1, row(1.5f), 2);
                break;
            }
            if (c.red == kBoxLines) { // the box's top edge, which the triangle lacks
                int near = 0;
                // One step of dy is one pixel in view units, so a line that is rasterised up to
                // two rows off is still found.
                for (int dy = -2; dy <= 2; ++dy)
                    near += at(pixels, -1.5f, 1.5f + dy * 10.0f / kHeight) == 0xff0000u;
                EXPECT_GT(near, 0);
            }
            PixelBox bonePixels = findColour(pixels, kWidth, 0x00ff00);
            if (c.bonePixels == 0)
                EXPECT_EQ(bonePixels.count, 0);
            else
                EXPECT_GT(bonePixels.count, 0);
            if (c.bonePixels == 2) {
                // The middle of the bone, halfway between x = -0.5 and 3, is covered only if the
                // prism is filled.
                EXPECT_EQ(at(pixels, 1.25f, -4), 0x00ff00u);
            }
            PixelBox outline = findColour(pixels, kWidth, 0xffffff);
            if (c.outline) {
                // The outline stands half a unit outside the bounding box on each side, and the
                // low count shows that it is a frame and not a filled area.
                EXPECT_NEAR(outline.x0, column(-4.5f), 2);
                EXPECT_NEAR(outline.x1, column(-0.5f), 2);
                EXPECT_NEAR(outline.y0, row(-2), 2);
                EXPECT_NEAR(outline.y1, row(2), 2);
                EXPECT_LT(outline.count, rectangle / 5);
            } else {
                EXPECT_EQ(outline.count, 0);
            }
            // The third axis points along the line of sight in this view, so only x and y are
            // checked.
            for (int axis = 0; axis < 2; ++axis) {
                PixelBox arrow = findColour(pixels, kWidth, axis == 0 ? 0xffff00 : 0x00ffff);
                if (!c.axes) {
                    EXPECT_EQ(arrow.count, 0);
                    continue;
                }
                EXPECT_GT(arrow.count, 0) << axis;
                // From the origin out of the view along x, or up along y.
                EXPECT_NEAR(axis == 0 ? arrow.x1 : arrow.y1, axis == 0 ? kWidth - 1 : kHeight - 1, 1) << axis;
            }
        }
    }
}

// A body colour below alpha 255 made every element opaque, which the opaque
// pass skips for its alpha and the transparent pass never reached: the body
// vanished. It is drawn in the transparent pass, blended, and the tree
// above it knows.
TEST_F(BodyDrawGL, TranslucentBodyColourDrawsTheBodyBlended)
{
    std::unique_ptr<KagMaterial> red = glowing(1, 0, 0, 1);
    struct Case {
        const char* name;
        int colour; // 0xAABBGGRR
        uint32_t rgb;
        bool transparent;
    };
    // With alpha in the top byte, 0x80ff0000 is blue at about half strength, which over black
    // leaves 0x80. The fully clear colour shows nothing, but its element still belongs to the
    // transparent pass.
    const Case cases[] = {
        {"opaque blue", int(0xffff0000u), 0x0000ff, false},
        {"half blue", int(0x80ff0000u), 0x000080, true},
        {"clear", int(0x00ff0000u), 0x000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The coloured body sits two levels down, so the flag has to travel through the parent to
        // reach the root.
        KagBody root, parent, body;
        root.setId(0);
        parent.setId(1);
        body.setId(2);
        root.addChild(&parent);
        parent.addChild(&body);
        addSquare(body, -2, -2, 2, 2, 0, red.get());
        finishTree({&root, &parent, &body});
        ASSERT_FALSE(root.subtreeTransparent);

        setOrthoView(-5, 5, -5, 5);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        KagBodyDrawContext ctx;
        ctx.preDrawData = const_cast<Case*>(&c);
        ctx.preDraw = [](KagBody* x, const KagBodyDrawContext&, KtCoordSystem&, void* data) {
            x->drawElements = true;
            if (x->id() == 2)
                x->setColor(static_cast<const Case*>(data)->colour);
            return false;
        };
        root.drawTree(ctx, true);
        EXPECT_EQ(root.subtreeTransparent, c.transparent);
        EXPECT_EQ(parent.subtreeTransparent, c.transparent);
        EXPECT_EQ(body.transparentElements.count(), c.transparent ? 1 : 0);
        ctx.transparentPass = true;
        root.drawTree(ctx, true);
        KagMaterial::endCurrent();
        glDisable(GL_BLEND);
        glFinish();
        std::vector<uint32_t> pixels = readBack(0, 0, kWidth, kHeight);
        uint32_t centre = pixels[size_t(kHeight / 2) * kWidth + kWidth / 2] >> 8;
        EXPECT_NEAR(int(centre & 0xff), int(c.rgb & 0xff), 1);
        EXPECT_EQ(centre >> 8, 0u);
        EXPECT_EQ(findColour(pixels, kWidth, 0xff0000).count, 0); // never its material

        // Taking the colour away brings the opaque material back, so the element must leave the
        // list and the flag must clear at the root too.
        body.clearColor();
        EXPECT_FALSE(root.subtreeTransparent);
        EXPECT_EQ(body.transparentElements.count(), 0);
    }
}
