/*
 * Builds polygons, triangle strips and bones from hand-made vertices, model records or file text
 * and checks their topology, normals, bounds and pixels. Vertices live in a VertexSet, which gives
 * back the same pointer for the same position, so many checks compare pointers rather than
 * coordinates. The reader tests feed text to read and then look at the global gMessageList, which
 * is cleared before each attempt. The BodyElementGL tests set a view, draw, read the frame back
 * and measure the box and pixel count of one colour.
 */
#include "bodydraw/body_element.h"

#include "bodydraw/drawable_bone.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "tests/bodydraw/draw_helpers.h"
#include "tests/bodydraw/text_stream_helpers.h"
#include "tests/graphics/gl_test_helpers.h"
#include "toolkit/message_list.h"
#include "toolkit/polygon_geometry.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {
using Triangles = std::vector<std::array<int, 3>>;

// A strip of n vertices zig-zagging along x in the z = 0 plane, owned by
// the set.
KagTMesh* makeStrip(KagTMesh* strip, VertexSet& vs, int n, std::vector<int> swaps)
{
    KtArray<KagVertex*> v(n);
    KtArray<int> flags(n, 0);
    // The integer division pairs the vertices up: n = 5 gives (0,0), (0,1), (1,0), (1,1), (2,0).
    for (int i = 0; i < n; ++i)
        v[i] = KagShareVertex(vs.set, vertexAt(float(i / 2), float(i % 2), 0));
    // Each entry is an index into flags, so it has to be below n.
    for (int s : swaps)
        flags[s] = 1;
    strip->setVertices(v, flags);
    return strip;
}

KaVertex kaVertex(float x, float y, float z)
{
    KaVertex v;
    v.setPosition(KtPoint(x, y, z));
    return v;
}

KtArray<KagSliderGroup*> noGroups;
} // namespace

// With min above max, an empty element folded into a running minimum and maximum changes nothing,
// and the first real vertex replaces both.
TEST(BodyElement, EmptyElementsReportInvertedBounds)
{
    KagPolygon p;
    KagTMesh s;
    // Both pointers are cast to the base so that the braced list has a single element type.
    for (const Kag_BodyElement* e : {static_cast<Kag_BodyElement*>(&p), static_cast<Kag_BodyElement*>(&s)}) {
        EXPECT_EQ(e->minX(), FLT_MAX);
        EXPECT_EQ(e->maxX(), -FLT_MAX);
        EXPECT_EQ(e->minZ(), FLT_MAX);
        EXPECT_EQ(e->maxY(), -FLT_MAX);
        EXPECT_FALSE(e->hasDeformableVertices());
        EXPECT_TRUE(Kag_BodyElement::isValid(*e));
    }
}

TEST(BodyElement, StripTriangulationWithSwaps)
{
    // Each new vertex forms a triangle with two vertices of the one before, normally dropping the
    // oldest. A flag at s makes the triangle ending at s + 1 keep that older vertex: with a flag
    // at 3, {2, 1, 3} is followed by {3, 1, 4} instead of {2, 3, 4}. Flags at 3 and 4 together fan
    // round vertex 1. Neighbours run their shared edge in opposite directions, which keeps the
    // winding consistent.
    struct Case {
        int count;
        std::vector<int> swaps;
        Triangles want;
    } cases[] = {
        {3, {}, {{0, 1, 2}}},
        {6, {}, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}},
        {5, {3}, {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}}},
        {5, {2}, {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}}},
        {5, {0, 1}, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}}, // flags of 0 and 1 are never read
        {6, {3, 4}, {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}, {4, 1, 5}}},
    };
    for (const Case& c : cases) {
        // Declared before the strip, so it is destroyed after it and the strip's vertex pointers
        // never outlive their owner.
        VertexSet vs;
        KagTMesh strip;
        makeStrip(&strip, vs, c.count, c.swaps);
        EXPECT_EQ(strip.triangles(), c.want) << c.count;
        bool anySwap = false;
        for (int s : c.swaps)
            anySwap = anySwap || s < c.count;
        // hasSwaps is set by a flag anywhere, even at index 0 or 1 where it has no effect on the
        // triangles.
        EXPECT_EQ(strip.hasSwaps, anySwap ? 1 : 0);

        // There is one flat normal per vertex, and a triangle's normal sits at the index of its
        // last vertex.
        ASSERT_EQ(strip.flatNormals.size(), size_t(c.count));
        for (const auto& t : c.want) {
            KtPoint n;
            KtTriangleNormal(n, *strip.vertices[t[0]], *strip.vertices[t[1]], *strip.vertices[t[2]]);
            EXPECT_EQ(strip.flatNormals[t[2]], n);
        }
        // No triangle ends at vertex 0 or 1, so these slots repeat the first triangle's normal.
        EXPECT_EQ(strip.flatNormals[0], strip.flatNormals[2]);
        EXPECT_EQ(strip.flatNormals[1], strip.flatNormals[2]);

        KtArray<KagPolygon> polygons;
        strip.toPolygons(polygons);
        ASSERT_EQ(polygons.count(), int(c.want.size()));
        for (int i = 0; i < polygons.count(); ++i) {
            ASSERT_EQ(polygons[i].count, 3);
            // The polygons point at the strip's own vertices; nothing is duplicated, so moving a
            // vertex would affect both.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(polygons[i].vertices[k], strip.vertices[c.want[i][k]]);
            EXPECT_EQ(polygons[i].normal, strip.flatNormals[c.want[i][2]]);
            EXPECT_EQ(polygons[i].type, Kag_BodyElement::POLYGON);
        }
    }
}

TEST(BodyElement, TexturedStripToPolygonsKeepsCoordinates)
{
    VertexSet vs;
    KagTexturedTMesh strip;
    makeStrip(&strip, vs, 5, {3});
    KtArray<KaTextureCoords> tc(5);
    // s equals the vertex index, so a coordinate found in a polygon tells which strip vertex it
    // came from.
    for (int i = 0; i < 5; ++i)
        tc[i] = KaTextureCoords(float(i), 10.0f * i);
    strip.setTexCoords(tc);
    KtArray<KagTexturedPolygon*> out;
    strip.toTexturedPolygons(out);
    ASSERT_EQ(out.count(), 3);
    // The flag at 3 turns the last triangle from {2, 3, 4} into this one, so coordinates copied in
    // plain strip order would fail.
    int third[] = {3, 1, 4};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[2]->vertices[k], strip.vertices[third[k]]);
        EXPECT_EQ(out[2]->texCoords[k].s, float(third[k]));
    }
    EXPECT_EQ(out[2]->type, Kag_BodyElement::TEXTURED_POLYGON);
    // The polygons were allocated for the caller, who deletes them; their vertices stay with the
    // set.
    for (KagTexturedPolygon* p : out)
        delete p;
}

TEST(BodyElement, ReversingTwiceRestores)
{
    VertexSet vs;
    KagTexturedPolygon p;
    KtArray<KagVertex*> v(4);
    // Gives (0,0), (1,0), (1,1), (0,1), counter-clockwise seen from +z, hence the normal (0, 0, 1)
    // below.
    for (int i = 0; i < 4; ++i)
        v[i] = KagShareVertex(vs.set, vertexAt(float(i == 1 || i == 2), float(i >= 2), 0));
    p.setVertices(v);
    KtArray<KaTextureCoords> tc(4);
    for (int i = 0; i < 4; ++i)
        tc[i] = KaTextureCoords(float(i), 0);
    p.setTexCoords(tc);
    EXPECT_EQ(p.normal, KtPoint(0, 0, 1));
    // Vertices and texture coordinates have to be reversed together: slot 0 receives both the
    // vertex and the coordinate of old slot 3.
    p.reverseWinding();
    EXPECT_EQ(p.normal, KtPoint(0, 0, -1));
    EXPECT_EQ(p.vertices[0], v[3]);
    EXPECT_EQ(p.texCoords[0].s, 3.0f);
    p.reverseWinding();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.vertices[i], v[i]);
        EXPECT_EQ(p.texCoords[i].s, float(i));
    }
    EXPECT_EQ(p.normal, KtPoint(0, 0, 1));

    KagTMesh strip;
    makeStrip(&strip, vs, 5, {3});
    std::vector<KagVertex*> before = strip.vertices;
    std::vector<KtPoint> normals = strip.flatNormals;
    strip.reverseWinding();
    EXPECT_EQ(strip.vertices.front(), before.back());
    // Flags are mirrored with the vertices: of five, index 3 moves to 4 - 3 = 1.
    EXPECT_EQ(strip.swapFlags, (std::vector<int> {0, 1, 0, 0, 0}));
    EXPECT_EQ(strip.flatNormals[4], -normals[4]);
    strip.reverseWinding();
    EXPECT_EQ(strip.vertices, before);
    EXPECT_EQ(strip.flatNormals, normals);
}

TEST(BodyElement, RecordsShareVerticesThroughTheSet)
{
    KaPolygon first, second;
    KtArray<KaVertex> a(3), b(3);
    a[0] = kaVertex(0, 0, 0);
    a[1] = kaVertex(1, 0, 0);
    a[2] = kaVertex(0, 1, 0);
    b[0] = kaVertex(1, 0, 0); // meets the first at (1, 0, 0)
    b[1] = kaVertex(2, 0, 0);
    b[2] = kaVertex(2, 1, 0);
    auto* flex = new KaVertexFlexEffect;
    flex->weight = 0.5f;
    b[0].addEffect(flex);
    first.setVertices(a);
    second.setVertices(b);

    VertexSet vs;
    KagPolygon p, q;
    // The order of these two calls matters: p puts a vertex without effects at (1, 0, 0), and q
    // then gets that one, so the flex effect in its record is not taken over.
    p.setFromKaPolygon(first, vs.set, noGroups);
    q.setFromKaPolygon(second, vs.set, noGroups);
    // Three corners each, less the one they share.
    EXPECT_EQ(vs.set.count(), 5);
    EXPECT_EQ(p.vertices[1], q.vertices[0]);
    EXPECT_FALSE(q.vertices[0]->hasEffects()); // the first made there keeps its effects
    EXPECT_EQ(q.normal, KtPoint(0, 0, 1));
    EXPECT_FALSE(q.hasDeformableVertices());

    KaFlexiblePolygon fp;
    fp.vertices.resize(3);
    // These positions are new to the set. At an occupied one the existing vertex would be
    // returned, with its own effects rather than the record's.
    fp.vertices[0].setPosition(KtPoint(5, 5, 5));
    // A mode of -1 becomes a flex effect of full weight, 1.0; the two vertices whose mode is left
    // alone get no effect.
    fp.vertices[0].mode = -1;
    fp.vertices[1].setPosition(KtPoint(6, 5, 5));
    fp.vertices[2].setPosition(KtPoint(5, 6, 5));
    KagPolygon r;
    r.setFromKaFlexiblePolygon(fp, vs.set, noGroups);
    // Stops the test here if the effect is absent, since the next line indexes and casts it.
    ASSERT_EQ(r.vertices[0]->effects.count(), 1);
    EXPECT_EQ(static_cast<KagVertexFlexEffect*>(r.vertices[0]->effects[0])->weight, 1.0f);
    EXPECT_FALSE(r.vertices[1]->hasEffects());
    EXPECT_TRUE(r.hasDeformableVertices());
    EXPECT_EQ(r.type, Kag_BodyElement::POLYGON);

    // The -1 shows whether n is written: a polygon hands out its own array and sets the count,
    // while a bone returns null and leaves n untouched.
    int n = -1;
    EXPECT_EQ(KagElementVertices(r, n), r.vertices.data());
    EXPECT_EQ(n, 3);
    KagBone bone;
    n = -1;
    EXPECT_EQ(KagElementVertices(bone, n), nullptr);
    EXPECT_EQ(n, -1);
}

TEST(BodyElement, TexturedAndStripRecordsOfTheBodyModel)
{
    KtDArray<KaVertex> corners;
    corners.resize(4);
    for (int i = 0; i < 4; ++i)
        corners[i] = kaVertex(float(i / 2), float(i % 2), 1);
    KtArray<KaTextureCoords> tc(4);
    for (int i = 0; i < 4; ++i)
        tc[i] = KaTextureCoords(0.5f * i, 1);

    KaTexturedPolygon tp;
    tp.setVertices(corners);
    tp.setTextureCoords(tc);
    tp.smooth = 1;
    VertexSet vs;
    KagTexturedPolygon p;
    p.setFromKaTexturedPolygon(tp, vs.set, noGroups);
    // The record's smooth field arrives as facesViewer, the switch that makes drawing turn the
    // polygon towards the viewer.
    EXPECT_EQ(p.facesViewer, 1);
    ASSERT_EQ(p.texCoords.size(), 4u);
    EXPECT_EQ(p.texCoords[3].s, 1.5f);

    KaTexturedTMesh ts;
    ts.vertices = corners;
    ts.swapFlags.resize(4, 0);
    // The last vertex has no triangle after it, so this flag alters no triangle, yet it must be
    // carried over and counted in hasSwaps.
    ts.swapFlags[3] = 1;
    ts.setTextureCoords(tc);
    KagTexturedTMesh s;
    s.setFromKaTexturedTMesh(ts, vs.set, noGroups);
    EXPECT_EQ(s.count, 4);
    EXPECT_EQ(s.hasSwaps, 1);
    EXPECT_EQ(s.swapFlags, (std::vector<int> {0, 0, 0, 1}));
    ASSERT_EQ(s.texCoords.size(), 4u);
    EXPECT_EQ(s.texCoords[2].s, 1.0f);
    EXPECT_EQ(s.vertices[0], p.vertices[0]); // one vertex per position
    // The strip has the same four corners as the polygon, so converting it added no vertex.
    EXPECT_EQ(vs.set.count(), 4);
}

TEST(BodyElement, EveryCutShortPolygonRecordFails)
{
    // After the vertex count, each vertex line ends in an effect id, -1 for none. In these records
    // effect 0 is followed by three lines of data and effect 1 by two, so cuts also fall inside an
    // effect.
    const std::string records[] = {
        "3\n0 0 0 0\n1 2 3\n4 5 6\n0.5 7 0.25\n1 0 0 1\n1 2 3\n4 0.5 0.75\n0 1 0 -1\n",
        "2\n0 0 0 0 0 -1\n1 1 1 0 0 1\n1 2 3\n4 0.5 0.75\n",
    };
    for (int textured = 0; textured < 2; ++textured) {
        const std::string& full = records[textured];
        // Cuts at nothing, then after each newline but the last, so the text always ends on a
        // whole line. The first record has nine lines and gives nine cuts, from 0 to 8 lines kept.
        for (size_t cut = 0; cut + 1 < full.size(); cut = full.find('\n', cut + 1)) {
            gMessageList.clear();
            VertexSet vs;
            KagTexturedPolygon tp;
            KagPolygon pp;
            // Both branches are objects, so this binds to the chosen one itself without slicing,
            // and read runs the textured version for tp.
            KagPolygon& p = textured ? tp : pp;
            FilePtr f = openText(full.substr(0, cut == 0 ? 0 : cut + 1));
            EXPECT_EQ(p.read(f.get(), vs.set), 0) << textured << " cut at " << cut;
            // A failed read leaves the element empty, even when some vertices had already been
            // read.
            EXPECT_TRUE(p.vertices.empty());
            EXPECT_EQ(p.count, 0);
            EXPECT_TRUE(gMessageList.errorPending());
        }
        // The uncut record must succeed, otherwise the failures above could have come from the
        // text itself.
        VertexSet vs;
        KagTexturedPolygon tp;
        KagPolygon pp;
        KagPolygon& p = textured ? tp : pp;
        FilePtr f = openText(full);
        EXPECT_EQ(p.read(f.get(), vs.set), 1);
    }
    // The list is global, so the errors provoked here would still be pending in later tests.
    gMessageList.clear();
}

TEST(BodyElement, PolygonRecords)
{
    // The count line is 102 characters long. What lies beyond the part read has to be discarded,
    // or the trailing 7 would be taken as the first vertex.
    std::string tooLong = "3" + std::string(100, ' ') + "7\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n";
    // An empty message means none was queued. The huge count is reported as 2147483647, so it
    // saturates at the int limit instead of wrapping to a value that might look valid.
    struct Case {
        const char* what;
        bool textured;
        std::string text;
        int result;
        int count;
        const char* message;
    } cases[] = {
        {"triangle", false, "3\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n", 1, 3, ""},
        {"count line cut at 80", false, tooLong, 1, 3, ""},
        {"textured", true, "3\n0 0 0 0 0 -1\n1 0 1 0 0 -1\n0 1 0 1 0 -1\n", 1, 3, ""},
        {"cut short", false, "3\n0 0 0 -1\n1 0 0 -1\n", 0, 0, "Unexpected end of file."},
        {"bad effect", false, "3\n0 0 0 -1\n1 0 0 7\n0 1 0 -1\n", 0, 0, "Invalid body element vertex effect id 7."},
        {"negative count", false, "-2\n", 0, 0, "Invalid number of vertices (-2)."},
        {"huge count", false, "99999999999\n", 0, 0, "Invalid number of vertices (2147483647)."},
        {"no count", false, "", 0, 0, "Unable to read the number of vertices."},
        {"textured without coordinates", true, "1\nx\n", 0, 0, "Unable to read texture coordinates."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        VertexSet vs;
        KagTexturedPolygon tp;
        KagPolygon pp;
        KagPolygon& p = c.textured ? tp : pp;
        FilePtr f = openText(c.text);
        EXPECT_EQ(p.read(f.get(), vs.set), c.result) << c.what;
        EXPECT_EQ(p.count, c.count) << c.what;
        EXPECT_EQ(int(p.vertices.size()), c.count) << c.what;
        EXPECT_EQ(takeTopMessage(), c.message) << c.what;
        if (c.result == 1) {
            EXPECT_EQ(p.normal, KtPoint(0, 0, 1)) << c.what;
        }
        if (c.textured && c.result == 1) {
            // Textured lines put s and t before the position: "1 0 1 0 0 -1" is s = 1, t = 0, the
            // point (1, 0, 0) and no effect.
            ASSERT_EQ(tp.texCoords.size(), 3u);
            EXPECT_EQ(tp.texCoords[1].s, 1.0f);
            EXPECT_EQ(KtPoint(*tp.vertices[1]), KtPoint(1, 0, 0));
        }
    }
}

TEST(BodyElement, BoneShape)
{
    KagBone bone(KtPoint(0, 0, 0), KtPoint(0, 0, 10));
    EXPECT_EQ(bone.type, Kag_BodyElement::BONE);
    EXPECT_EQ(bone.shape.triangleCount, 0);
    bone.buildShape();
    // Two caps and four sides, each with four corners: 24 corners, and two triangles apiece make
    // 12.
    EXPECT_EQ(bone.shapePolygons.count(), 6);
    int corners = 0;
    for (const KagPolygon* p : bone.shapePolygons)
        corners += p->count;
    EXPECT_EQ(corners, 24);
    EXPECT_EQ(bone.shape.triangleCount, 12);
    EXPECT_EQ(bone.shape.positions.count(), 72);
    // The square cross-section has its corners on a circle of radius 0.15 and its sides along the
    // axes, so it reaches 0.15 * cos 45° = 0.1061.
    EXPECT_NEAR(bone.minX(), -0.1061f, 1e-4);
    EXPECT_NEAR(bone.maxX(), 0.1061f, 1e-4);
    EXPECT_NEAR(bone.minY(), -0.1061f, 1e-4);
    EXPECT_NEAR(bone.maxY(), 0.1061f, 1e-4);
    EXPECT_NEAR(bone.minZ(), 0.0f, 1e-6);
    EXPECT_NEAR(bone.maxZ(), 10.0f, 1e-6);
    EXPECT_EQ(bone.shapePolygons[0]->normal, KtPoint(0, 0, -1)); // caps face away
    EXPECT_EQ(bone.shapePolygons[1]->normal, KtPoint(0, 0, 1));
    float b[6];
    bone.shapeBounds(b[0], b[1], b[2], b[3], b[4], b[5], 0.15f, 4);
    EXPECT_FLOAT_EQ(b[1], bone.maxX());

    // A copy starts without built polygons but reports the same bounds, so asking for them doesn't
    // require buildShape.
    KagBone copy(bone);
    EXPECT_EQ(copy.shapePolygons.count(), 0);
    EXPECT_EQ(copy.maxZ(), bone.maxZ());
    EXPECT_EQ(copy.material, nullptr);

    KagBone thin(KtPoint(0, 0, 0), KtPoint(1, 0, 0));
    // Three sides and two caps give five polygons; the sides split into two triangles each and the
    // caps are one each, 3 * 2 + 2 = 8.
    thin.sides = 0; // taken as three
    thin.buildShape();
    EXPECT_EQ(thin.shapePolygons.count(), 5);
    EXPECT_EQ(thin.shape.triangleCount, 8);
}

class BodyElementGL : public GLTest {
protected:
    void TearDown() override
    {
        // The current material is state of the class, not of one test, so it is ended here before
        // the base teardown.
        KagMaterial::endCurrent();
        GLTest::TearDown();
    }
    // rgb has red in the high byte, whereas the set calls on colours below take red in the low
    // byte: 0x0000ff set there is looked up here as 0xff0000.
    PixelBox drawn(uint32_t rgb) { return findColour(readBack(0, 0, kWidth, kHeight), kWidth, rgb); }
};

TEST_F(BodyElementGL, BoneDrawsItsPrismWithinItsBounds)
{
    // x in [-1, 11] over 640 columns, y in [-0.5, 0.5] over 480 rows.
    KagBone bone(KtPoint(0, 0, 0), KtPoint(10, 0, 0));
    bone.buildShape();
    bone.colour.set(0x00ff00);
    KagMaterial red;
    red.flatColor.set(0x0000ff);
    // One entry for each of the prism's six polygons.
    KtArray<KagMaterial*> palette(6, &red);
    setOrthoView(-1, 11, -0.5f, 0.5f);
    bone.draw(&palette);
    PixelBox box = drawn(0x00ff00);
    EXPECT_EQ(drawn(0xff0000).count, 0); // the colour wins over the palette
    // Maps a model coordinate to a pixel edge: x = 0 lands at column 53.3 and x = 10 at 586.7.
    auto col = [](float x) { return (x + 1) / 12 * 640; };
    auto row = [](float y) { return (y + 0.5f) * 480; };
    EXPECT_NEAR(box.x0, col(bone.minX()), 1.0);
    // x1 is the last column covered, so one is added to get the far edge.
    EXPECT_NEAR(box.x1 + 1, col(bone.maxX()), 1.0);
    EXPECT_NEAR(box.y0, row(bone.minY()), 1.0);
    EXPECT_NEAR(box.y1 + 1, row(bone.maxY()), 1.0);
    EXPECT_GT(box.count, (box.x1 - box.x0) * (box.y1 - box.y0) * 9 / 10); // filled, not an outline

    bone.colour.setNull();
    // The view is set again before each draw, and the picture has to start empty: green left from
    // the first draw would fail the check below.
    setOrthoView(-1, 11, -0.5f, 0.5f);
    bone.draw(&palette);
    EXPECT_EQ(drawn(0xff0000).count, box.count); // every side in its palette material
    EXPECT_EQ(drawn(0x00ff00).count, 0);

    KagMaterial blue;
    blue.flatColor.set(0xff0000);
    bone.overrideMaterial = &blue;
    setOrthoView(-1, 11, -0.5f, 0.5f);
    bone.draw(&palette);
    EXPECT_EQ(drawn(0x0000ff).count, box.count); // the override beats the palette
    setOrthoView(-1, 11, -0.5f, 0.5f);
    bone.drawOutline();
    PixelBox outline = drawn(0x0000ff);
    EXPECT_GT(outline.count, 0);
    EXPECT_LT(outline.count, box.count / 4);
    GLint mode[2];
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL); // the line mode was popped
    // Rebuilding drops the override, so it has to be assigned after buildShape, as above.
    bone.buildShape();
    EXPECT_EQ(bone.overrideMaterial, nullptr);
}

TEST_F(BodyElementGL, StripsWithSwapsDrawOnlyWhenTextured)
{
    VertexSet vs;
    KagTMesh plain;
    KagTexturedTMesh textured;
    for (KagTMesh* s : {&plain, static_cast<KagTMesh*>(&textured)}) {
        makeStrip(s, vs, 5, {3});
        for (KagVertex* v : s->vertices)
            v->normal = KtPoint(0, 0, 1);
    }
    struct Case {
        KagTMesh* strip;
        // Called through the base class, so each strip's own override runs.
        void (Kag_BodyElement::*draw)();
        bool drawsSomething;
    } cases[] = {
        {&plain, &Kag_BodyElement::drawSmooth, false},
        {&plain, &Kag_BodyElement::drawFlat, false},
        {&plain, &Kag_BodyElement::drawOutline, false},
        {&plain, &Kag_BodyElement::drawUntextured, false},
        {&textured, &Kag_BodyElement::drawSmooth, true},
        {&textured, &Kag_BodyElement::drawFlat, true},
        {&textured, &Kag_BodyElement::drawUntextured, false},
    };
    for (const Case& c : cases) {
        setOrthoView(-1, 3, -1, 2);
        glColor3f(1, 1, 1);
        (c.strip->*c.draw)();
        EXPECT_EQ(drawn(0xffffff).count > 0, c.drawsSomething);
    }
    // The flags and hasSwaps are separate fields, so both are reset by hand. That the same strip
    // now draws shows that the swaps, not its geometry, kept it blank.
    plain.swapFlags.assign(5, 0);
    plain.hasSwaps = 0;
    setOrthoView(-1, 3, -1, 2);
    glColor3f(1, 1, 1);
    plain.drawSmooth();
    EXPECT_GT(drawn(0xffffff).count, 0);
}

TEST_F(BodyElementGL, PolygonFillsAndOutlines)
{
    VertexSet vs;
    KagPolygon p;
    KtArray<KagVertex*> v(4);
    float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        v[i] = KagShareVertex(vs.set, vertexAt(corners[i][0], corners[i][1], 0));
    p.setVertices(v);
    setOrthoView(-1, 2, -1, 2);
    glColor3f(0, 0, 1);
    p.drawFlat();
    PixelBox fill = drawn(0x0000ff);
    // The view is 3 by 3 units, so the unit square covers a ninth of the image, about 34133
    // pixels, give or take 3072.
    EXPECT_NEAR(fill.count, 640 * 480 / 9, 640 * 480 / 90);

    setOrthoView(-1, 2, -1, 2);
    p.drawOutline();
    // The outline is looked for in white, not in the blue last set for the fill.
    PixelBox outline = drawn(0xffffff);
    EXPECT_GT(outline.count, 0);
    EXPECT_LT(outline.count, fill.count / 10);
    EXPECT_NEAR(outline.x0, fill.x0, 1);
    EXPECT_NEAR(outline.y1, fill.y1, 1);
}

TEST_F(BodyElementGL, TexturedPolygonTurnsTowardsTheViewer)
{
    // A unit square in its model's x-y plane, the model turned a quarter
    // about y so that the square is edge-on to the viewer.
    VertexSet vs;
    KagTexturedPolygon p;
    KtArray<KagVertex*> v(4);
    float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        v[i] = KagShareVertex(vs.set, vertexAt(corners[i][0], corners[i][1], 0));
    p.setVertices(v);
    for (int facing : {0, 1}) {
        p.facesViewer = facing;
        setOrthoView(-1, 2, -1, 2);
        glRotatef(90, 0, 1, 0);
        glColor3f(1, 1, 0);
        p.drawSmooth();
        PixelBox box = drawn(0xffff00);
        if (facing) {
            // Facing the screen, its centre where the turned model put it
            // (x = 0): x from -0.5 to 0.5.
            EXPECT_NEAR(box.count, 640 * 480 / 9, 640 * 480 / 90);
            EXPECT_NEAR(box.x0, 640 / 6, 2);
            EXPECT_NEAR(box.y0, 480 / 3, 2);
        } else {
            // One unit is 160 rows high, so 700 pixels allow a line about four pixels wide.
            EXPECT_LT(box.count, 700); // at most a line
        }
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        // Column-major, so m[0] is cos 90° and m[8] is sin 90°. Turning the polygon to the viewer
        // must not leave its own matrix behind, or whatever is drawn next would be misplaced.
        EXPECT_NEAR(m[0], 0.0f, 1e-6); // the turned matrix came back
        EXPECT_NEAR(m[8], 1.0f, 1e-6);
    }
}
