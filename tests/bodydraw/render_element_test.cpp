/*
 * Checks that render elements turn polygons and strips into the right vertex indices, and that
 * drawing from arrays gives the same picture as immediate mode. SharedArrays stands in for the
 * body: it numbers the distinct vertex keys and stores their data in that order. The build calls
 * look corners up in its map, so vertex normals must be final before the corners are entered, and
 * the corners entered before build. The plain tests compare indices, while those on
 * RenderElementGL draw both ways and compare pixels.
 */
#include "bodydraw/render_element.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_light.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "graphics/texture.h"
#include "graphics/texture_cache.h"
#include "tests/bodydraw/draw_helpers.h"
#include "tests/graphics/gl_test_helpers.h"
#include "tests/graphics/image_helpers.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
// The shared vertex arrays of a body: keys entered in first-use order.
struct SharedArrays {
    // The value is a slot number in the arrays below: slot k starts at 3k in positions and normals
    // and at 2k in texCoords.
    KagSharedVertexMap map;
    std::vector<float> positions, normals, texCoords;

    void enter(KagVertex* v, const KaTextureCoords* tc, const KtPoint& n)
    {
        KagSharedVertexKey key;
        key.vertex = v;
        key.hasTexCoord = tc != nullptr;
        // Zeros stand in when there is no coordinate. They are stored as well, which keeps the
        // three arrays in step.
        key.s = tc ? tc->s : 0;
        key.t = tc ? tc->t : 0;
        key.normal = n;
        // The size is taken before the insertion, so the first key gets 0, the next 1 and so on. A
        // key already present keeps its number, and nothing may be appended for it.
        if (!map.emplace(key, int(map.size())).second)
            return;
        positions.insert(positions.end(), {v->x, v->y, v->z});
        normals.insert(normals.end(), {n.x, n.y, n.z});
        texCoords.insert(texCoords.end(), {key.s, key.t});
    }
    // Passing textured as true promises that p really is a KagTexturedPolygon, as the cast is
    // unchecked. Its coordinates run parallel to its vertices.
    void enter(const KagPolygon& p, bool textured)
    {
        const auto* tc = textured ? static_cast<const KagTexturedPolygon&>(p).texCoords.data() : nullptr;
        for (size_t j = 0; j < p.vertices.size(); ++j)
            enter(p.vertices[j], tc ? tc + j : nullptr, p.vertices[j]->normal);
    }
    void enter(const KagTMesh& s, const KaTextureCoords* tc)
    {
        for (size_t i = 0; i < s.vertices.size(); ++i) {
            // Each strip vertex goes in twice, with its smooth and with its flat normal, so a
            // strip of 4 takes up to 8 slots. Where both normals are equal the second entry adds
            // nothing.
            enter(s.vertices[i], tc ? tc + i : nullptr, s.vertices[i]->normal);
            enter(s.vertices[i], tc ? tc + i : nullptr, s.flatNormals[i]);
        }
    }
    // Client arrays as the render element asks for its drawing.
    void bind(const Kag_BodyRenderElement& r, bool flat) const
    {
        glEnableClientState(GL_VERTEX_ARRAY);
        // GL keeps only the addresses and reads the data when drawing, so this object must stay
        // alive and unchanged until the draw call is done.
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glNormalPointer(GL_FLOAT, 0, normals.data());
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
        // An enabled normal array takes the place of normals set by single calls. Elements that
        // bring their own face normals in flat mode therefore need it off.
        if (!flat || r.needsNormalArrayFlat())
            glEnableClientState(GL_NORMAL_ARRAY);
        else
            glDisableClientState(GL_NORMAL_ARRAY);
        if (r.isTextured())
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        else
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Static, so that TearDown can call it without an arrays object. It leaves no enabled array
    // pointing at vectors that may be gone.
    static void unbind()
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
};

// A polygon over new shared vertices at the 2D corners, z = 0, each vertex
// normal tilted by its position so that smooth shading varies.
template <class P>
void makePolygon(P& p, VertexSet& vs, std::vector<std::pair<float, float>> corners, KagMaterial* m = nullptr)
{
    KtArray<KagVertex*> v(int(corners.size()));
    for (size_t i = 0; i < corners.size(); ++i) {
        // Corners at a position already in the set give back the same vertex, which is how
        // neighbouring polygons come to share an edge.
        KagVertex* x = KagShareVertex(vs.set, vertexAt(corners[i].first, corners[i].second, 0));
        // Depends on the position alone, so a vertex reached again through another polygon gets
        // the same normal and its key stays the same. At (1, 0) this is (-0.1, 0, 1) before
        // scaling to length 1.
        KtPoint n(0.3f * x->x - 0.4f, 0.2f * x->y, 1);
        x->normal = n * (1.0f / n.length());
        v[int(i)] = x;
    }
    p.setVertices(v);
    p.material = m;
}

// Builds its key just as SharedArrays::enter does, and the two must stay alike. Gives -1 for a
// corner that was never entered.
int index(const KagSharedVertexMap& map, KagVertex* v, const KtPoint& n, const KaTextureCoords* tc = nullptr)
{
    KagSharedVertexKey k;
    k.vertex = v;
    k.hasTexCoord = tc != nullptr;
    k.s = tc ? tc->s : 0;
    k.t = tc ? tc->t : 0;
    k.normal = n;
    auto it = map.find(k);
    return it == map.end() ? -1 : it->second;
}
} // namespace

TEST(RenderElement, KeyOrder)
{
    KagVertex a, b;
    // The built-in < promises no order for pointers to separate objects, but std::less does.
    KagVertex* lo = std::less<KagVertex*>()(&a, &b) ? &a : &b;
    KagVertex* hi = lo == &a ? &b : &a;
    auto key = [](KagVertex* v, bool tc, float s, float t, KtPoint n) {
        KagSharedVertexKey k;
        k.vertex = v;
        k.hasTexCoord = tc;
        k.s = s;
        k.t = t;
        k.normal = n;
        return k;
    };
    // Each row lets one field decide and sets the later fields the other way round, so a wrong
    // order of comparison shows. The first row has to be settled by the vertex although every
    // later field of the first key is greater. In turn the rows cover vertex, hasTexCoord, s, t
    // and the normal's x, y and z.
    struct {
        KagSharedVertexKey first, second;
    } ascending[] = {
        {key(lo, true, 9, 9, {9, 9, 9}), key(hi, false, 0, 0, {0, 0, 0})},
        {key(lo, false, 9, 9, {9, 9, 9}), key(lo, true, 0, 0, {0, 0, 0})},
        {key(lo, true, 1, 9, {9, 9, 9}), key(lo, true, 2, 0, {0, 0, 0})},
        {key(lo, true, 1, 1, {9, 9, 9}), key(lo, true, 1, 2, {0, 0, 0})},
        {key(lo, false, 0, 0, {1, 9, 9}), key(lo, false, 0, 0, {2, 0, 0})},
        {key(lo, false, 0, 0, {1, 1, 9}), key(lo, false, 0, 0, {1, 2, 0})},
        {key(lo, false, 0, 0, {1, 1, 1}), key(lo, false, 0, 0, {1, 1, 2})},
        {key(lo, false, 5, 5, {1, 1, 1}), key(lo, false, 0, 0, {1, 1, NAN})}, // no coordinate: s, t unused
    };
    for (const auto& c : ascending) {
        // Both directions count: if neither key were less, the map would take them for the same
        // one. A plain comparison would do just that with 1 and NAN in the last row.
        EXPECT_TRUE(c.first < c.second);
        EXPECT_FALSE(c.second < c.first);
    }
    // A key less than itself would break the ordering that the map relies on, and NAN is where
    // that is easiest to get wrong.
    KagSharedVertexKey nan = key(lo, false, 0, 0, {NAN, 0, 0});
    EXPECT_FALSE(nan < nan);
}

TEST(RenderElement, PolygonGroupFans)
{
    VertexSet vs;
    KagMaterial m;
    KagPolygon q0, q1;
    makePolygon(q0, vs, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, &m);
    makePolygon(q1, vs, {{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    SharedArrays arrays;
    arrays.enter(q0, false);
    arrays.enter(q1, false);
    EXPECT_EQ(arrays.map.size(), 6u); // the shared edge is sent once

    KagPolyGroupRenderElement group(false);
    group.build(arrays.map, {&q0, &q1});
    EXPECT_EQ(group.kind, Kag_BodyRenderElement::POLYGON_GROUP);
    // q1 was given no material, so the group's is the one from q0.
    EXPECT_EQ(group.material, &m);
    // A polygon of n corners makes n - 2 triangles, so two quads give 4.
    ASSERT_EQ(group.triangles.triangleCount, 4);
    auto at = [&](const KagPolygon& p, int j) { return index(arrays.map, p.vertices[j], p.vertices[j]->normal); };
    // Every triangle of a fan starts at the polygon's corner 0: a quad becomes 0 1 2 and 0 2 3.
    std::vector<int> want = {at(q0, 0), at(q0, 1), at(q0, 2), at(q0, 0), at(q0, 2), at(q0, 3), at(q1, 0), at(q1, 1),
        at(q1, 2), at(q1, 0), at(q1, 2), at(q1, 3)};
    EXPECT_EQ(group.triangles.indices, want);
    EXPECT_EQ(group.triangles.indicesUsed, 12);
    // The starts are pointers into indices, three entries apart, so they hold only while that
    // vector keeps its storage.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(group.triangles.triangleStarts[t], group.triangles.indices.data() + 3 * t);
    ASSERT_EQ(group.faceNormals.size(), 4u);
    // There is one normal per triangle, not per polygon. Triangles 1 and 2 are the last of q0 and
    // the first of q1, on either side of the change.
    EXPECT_EQ(group.faceNormals[1], q0.normal);
    EXPECT_EQ(group.faceNormals[2], q1.normal);
    EXPECT_FALSE(group.isTextured());
    EXPECT_FALSE(group.needsNormalArrayFlat());
    EXPECT_EQ(group.triangles.startTriangle(4), nullptr); // no room beyond the count
}

TEST(RenderElement, TexturedCornersAndStripKeys)
{
    VertexSet vs;
    KagTexturedPolygon t0, t1;
    makePolygon(t0, vs, {{0, 0}, {1, 0}, {1, 1}});
    makePolygon(t1, vs, {{1, 0}, {2, 0}, {2, 1}});
    KtArray<KaTextureCoords> tc0(3), tc1(3);
    // This corner is the vertex at (1, 0), which t1 uses as its corner 0.
    tc0[1] = KaTextureCoords(1, 0);
    tc1[0] = KaTextureCoords(0, 0); // same vertex, another coordinate
    t0.setTexCoords(tc0);
    t1.setTexCoords(tc1);
    SharedArrays arrays;
    arrays.enter(t0, true);
    arrays.enter(t1, true);
    KagTPolyGroupRenderElement group(false);
    group.build(arrays.map, {&t0, &t1});
    EXPECT_TRUE(group.isTextured());
    EXPECT_EQ(group.kind, Kag_BodyRenderElement::TEXTURED_POLYGON_GROUP);
    ASSERT_EQ(t0.vertices[1], t1.vertices[0]);
    // Entry 1 is t0's corner 1 and entry 3 is t1's corner 0. It is one vertex, but the differing
    // coordinates demand two slots.
    EXPECT_NE(group.triangles.indices[1], group.triangles.indices[3]);

    KagTMesh plain;
    KagTexturedTMesh textured;
    for (KagTMesh* s : {&plain, static_cast<KagTMesh*>(&textured)}) {
        KtArray<KagVertex*> v(4);
        // Goes up in columns: (0, 0), (0, 1), (1, 0), (1, 1). Both strips get the same four shared
        // vertices, so only texturing can tell their keys apart.
        for (int i = 0; i < 4; ++i)
            v[i] = KagShareVertex(vs.set, vertexAt(float(i / 2), float(i % 2), 5));
        s->setVertices(v, KtArray<int>(4, 0));
    }
    KtArray<KaTextureCoords> tc(4);
    for (int i = 0; i < 4; ++i)
        tc[i] = KaTextureCoords(0.25f * i, 1);
    textured.setTexCoords(tc);
    // One map serves both strips. The plain keys have hasTexCoord false and the textured ones
    // true, so neither strip can pick up the other's slots.
    SharedArrays strips;
    strips.enter(plain, nullptr);
    strips.enter(textured, textured.texCoords.data());
    KagTMeshRenderElement r5(&plain, false), r6(&textured, false);
    r5.build(strips.map);
    r6.build(strips.map);
    EXPECT_FALSE(r5.isTextured());
    EXPECT_TRUE(r6.isTextured());
    // A strip takes its flat normals from the array, through slots of their own, where a polygon
    // group leaves the array off.
    EXPECT_TRUE(r5.needsNormalArrayFlat());
    ASSERT_EQ(r6.count, 4);
    for (int i = 0; i < 4; ++i) {
        // The two index lists name the same vertices and differ only in which normal was part of
        // the key.
        EXPECT_EQ(r5.smoothIndices[i], index(strips.map, plain.vertices[i], plain.vertices[i]->normal));
        EXPECT_EQ(r5.flatIndices[i], index(strips.map, plain.vertices[i], plain.flatNormals[i]));
        EXPECT_EQ(r6.smoothIndices[i],
            index(strips.map, textured.vertices[i], textured.vertices[i]->normal, &textured.texCoords[i]));
    }

    // Wraps a single element without a build step. Whether it is textured follows from that
    // element, as the plain strip below shows.
    KagBasicRenderElement basic(&t0, true);
    EXPECT_TRUE(basic.isTextured());
    EXPECT_FALSE(basic.needsNormalArrayFlat());
    EXPECT_TRUE(basic.transparent);
    KagBasicRenderElement bone(&plain, false);
    EXPECT_FALSE(bone.isTextured());
}

class RenderElementGL : public GLTest {
protected:
    void SetUp() override
    {
        // The base class comes first here and last in TearDown, because the code in between makes
        // GL calls.
        GLTest::SetUp();
        light.on = true;
        light.addAttribute(KaLightDiffuseAttr(1, 1, 1));
        // With 0 as fourth component GL treats the light as a direction, so shading varies with
        // the normals and not with the position.
        light.addAttribute(KaLightPosAttr(-1, 1, 2, 0));
        auto* d = static_cast<KaMatDiffuseAttr*>(lit.addDiffuseAttr());
        *static_cast<KtFColor*>(d) = KtFColor(0.9f, 0.5f, 0.2f);
        lit.compileLists();
    }
    void TearDown() override
    {
        SharedArrays::unbind();
        KagMaterial::endCurrent();
        KgTexture::clearCache();
        TakeMessages();
        GLTest::TearDown();
    }
    // Puts view, light and current material back to the same start, so that neither pass draws
    // with state left by the other.
    void begin()
    {
        setOrthoView(-1, 3, -1, 2);
        light.setupGL(0);
        KagMaterial::endCurrent();
    }
    std::vector<uint32_t> frame() { return readBack(0, 0, kWidth, kHeight); }
    static int litPixels(const std::vector<uint32_t>& px)
    {
        int n = 0;
        // Shifting drops the lowest byte, which the channel comparison below leaves out too:
        // 0x000000ff counts as unlit.
        for (uint32_t p : px)
            n += (p >> 8) != 0;
        return n;
    }
    // Draws in immediate mode, then through the render element, and
    // compares every pixel.
    // With `tolerance` a few pixels may differ by that much in a channel.
    void expectSamePixels(const char* what, const SharedArrays& arrays, Kag_BodyRenderElement& r, bool flat,
        const std::vector<Kag_BodyElement*>& elements, int tolerance = 0)
    {
        begin();
        for (Kag_BodyElement* e : elements) {
            // Immediate drawing needs each material applied by hand, while the pass through r gets
            // no such call.
            KagApplyMaterial(e->material);
            flat ? e->drawFlat() : e->drawSmooth();
        }
        std::vector<uint32_t> immediate = frame();
        begin();
        arrays.bind(r, flat);
        flat ? r.drawFlat() : r.drawSmooth();
        SharedArrays::unbind();
        std::vector<uint32_t> drawn = frame();
        // Two empty frames would match as well, so enough of the picture must be lit for the
        // comparison to mean anything.
        EXPECT_GT(litPixels(immediate), 10000) << what;
        int differ = 0, worst = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            if (drawn[i] == immediate[i])
                continue;
            ++differ;
            // Measures the three upper channels. A pixel that differs in its lowest byte alone
            // still counts in differ.
            for (int sh = 8; sh < 32; sh += 8) {
                int d = std::abs(int((drawn[i] >> sh) & 255) - int((immediate[i] >> sh) & 255));
                worst = d > worst ? d : worst;
            }
        }
        EXPECT_LE(worst, tolerance) << what << ": " << differ << " pixels differ";
        // Allows one pixel in a thousand lit ones per step of tolerance: with 20000 lit and
        // tolerance 1 that is 20 pixels. A tolerance of 0 allows none.
        EXPECT_LE(differ, tolerance * litPixels(immediate) / 1000) << what;
    }

    KagLight light;
    KagMaterial lit;
    ScratchDir dir;
};

TEST_F(RenderElementGL, ImmediateAndArrayDrawingMatch)
{
    VertexSet vs;
    KagPolygon q0, q1, pent;
    makePolygon(q0, vs, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, &lit);
    makePolygon(q1, vs, {{1, 0}, {2, -0.5f}, {2, 1}, {1, 1}}, &lit);
    // Touches q1 only at (2, 1), so the group mixes shared edges, a single shared corner and
    // polygons of different size.
    makePolygon(pent, vs, {{2, 1}, {2.5f, 1.2f}, {2.8f, 1.8f}, {2.2f, 1.9f}, {1.8f, 1.5f}}, &lit);
    SharedArrays arrays;
    for (KagPolygon* p : {&q0, &q1, &pent})
        arrays.enter(*p, false);
    KagPolyGroupRenderElement group(false);
    group.build(arrays.map, {&q0, &q1, &pent});
    // GL may turn a polygon into the same fan with its corners in another
    // order, so smooth colours can round one step apart at a few pixels.
    expectSamePixels("polygon group smooth", arrays, group, false, {&q0, &q1, &pent}, 1);
    // In flat mode each face has one colour, so there is no interpolation to round and the match
    // must be exact.
    expectSamePixels("polygon group flat", arrays, group, true, {&q0, &q1, &pent});

    KagTMesh strip;
    KtArray<KagVertex*> v(6);
    for (int i = 0; i < 6; ++i) {
        // Three columns at x = -0.8, -0.1 and 0.6, with y at 1.2 and 1.8. The rising z tilts the
        // triangles, which gives the flat normals something to show.
        v[i] = KagShareVertex(vs.set, vertexAt(-0.8f + 0.7f * float(i / 2), 1.2f + 0.6f * float(i % 2), 0.1f * i));
        KtPoint n(0.2f * i - 0.5f, 0.3f, 1);
        v[i]->normal = n * (1.0f / n.length());
    }
    strip.setVertices(v, KtArray<int>(6, 0));
    strip.material = &lit;
    SharedArrays stripArrays;
    // Comes after the loop has set the normals, as they are part of the keys that build looks up.
    stripArrays.enter(strip, nullptr);
    KagTMeshRenderElement sr(&strip, false);
    sr.build(stripArrays.map);
    expectSamePixels("strip smooth", stripArrays, sr, false, {&strip});
    expectSamePixels("strip flat", stripArrays, sr, true, {&strip});

    KagBasicRenderElement basic(&pent, false);
    expectSamePixels("basic", arrays, basic, false, {&pent});
}

TEST_F(RenderElementGL, TexturedGroupMatchesImmediateDrawing)
{
    // A 2 x 2 texture of four colours.
    std::string path
        = WriteNetpbm(dir, "four.ppm", "P6 2 2 255\n", {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}, false);
    KgTexture* texture = KgTexture::get(KgTextureKey(path.c_str()), KgTexture::k2d);
    ASSERT_NE(texture, nullptr);
    KagMaterial m;
    m.addDiffuseAttr();
    // White emission drives the lit colour to its maximum whatever the normals are, so differences
    // in the picture point to the texture coordinates.
    m.addEmissionAttr();
    *static_cast<KtFColor*>(static_cast<KaMatEmissionAttr*>(m.findAttribute(Ka_MatAttr::EMISSION))) = KtFColor(1, 1, 1);
    m.addTexture(texture);
    m.compileLists();

    VertexSet vs;
    KagTexturedPolygon a, b;
    makePolygon(a, vs, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, &m);
    makePolygon(b, vs, {{1, 0}, {2, 0}, {2, 1}, {1, 1}}, &m);
    KtArray<KaTextureCoords> ta(4), tb(4);
    // Both quads span the whole texture. The vertex at (1, 0) thus has s = 1 in a and s = 0 in b.
    float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        ta[i] = KaTextureCoords(st[i][0], st[i][1]);
        tb[i] = KaTextureCoords(st[i][0], st[i][1]); // repeated: the shared edge differs
    }
    a.setTexCoords(ta);
    b.setTexCoords(tb);
    SharedArrays arrays;
    arrays.enter(a, true);
    arrays.enter(b, true);
    // 4 + 4 corners with nothing shared, where the same two quads without texture need only 6.
    EXPECT_EQ(arrays.map.size(), 8u);
    KagTPolyGroupRenderElement group(false);
    group.build(arrays.map, {&a, &b});
    expectSamePixels("textured group", arrays, group, false, {&a, &b});
    // GL holds an error until it is asked for, so one check at the end covers the calls before it.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
