/*
 * Runs polygon, textured polygon and flexible polygon records through read and write, then checks
 * the clean-up and renaming done on the loaded objects. Input starts after the record letter, so a
 * smooth prefix taken off by RecordStream has to be copied into the polygon by the test. Warnings
 * end up in the shared message list, which the table loops clear before a record is read. Polygons
 * drop duplicate vertices during read, so the expected count can be lower than the one in the
 * text.
 */
#include "model/flexible_polygon.h"
#include "model/polygon.h"

#include "record_helpers.h"

namespace {

class PolygonTest : public RecordTest { };

std::vector<KtPoint> Positions(const KtArray<KaVertex>& v) { return std::vector<KtPoint>(v.begin(), v.end()); }

const char* const kDuplicate = "W:Duplicate vertex removed in polygon.";
const char* const kDegenerate = "W:Degnerate polygon in model.";

struct ReadCase {
    const char* text; // after the letter F
    std::vector<KtPoint> vertices;
    std::vector<std::string> messages;
};

TEST_F(PolygonTest, ReadsRecords)
{
    const KtPoint o(0, 0, 0), x(1, 0, 0), xy(1, 1, 0);
    // Messages come newest first, so the degenerate warning standing before the duplicate ones
    // means it is given after removal. In the second row the origin occurs three times: two
    // vertices go, two stay, and two are too few.
    const ReadCase cases[] = {
        {"3 1 4 0 0 0 -1 1 0 0 -1 1 1 0 -1 0 0 0 -1", {o, x, xy}, {kDuplicate}},
        {"1 1 4 0 0 0 -1 0 0 0 -1 0 0 0 -1 1 0 0 -1", {o, x}, {kDegenerate, kDuplicate, kDuplicate}},
        {"1 1 2 0 0 0 -1 1 0 0 -1", {o, x}, {kDegenerate}},
        {"1 1 0", {}, {kDegenerate}},
        {"1 1\n3\n0\n0\n0\n-1 1 0 0\n-1\n1 1 0 -1", {o, x, xy}, {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        std::istringstream in(c.text);
        KaPolygon p;
        p.read(in);
        EXPECT_EQ(p.materialId, 1);
        EXPECT_EQ(p.vertexCount(), int(c.vertices.size()));
        EXPECT_EQ(Positions(p.vertices), c.vertices);
        EXPECT_EQ(Messages(), c.messages);
    }
}

TEST_F(PolygonTest, FixturesWriteBackUnchanged)
{
    for (const char* name : {"polygon.txt", "smooth_textured_polygon.txt"}) {
        SCOPED_TRACE(name);
        gMessageList.clear();
        std::string text = Fixture(name);
        RecordStream rs(text);
        KaTexturedPolygon textured;
        KaPolygon plain;
        // For letter P the calls go through a KaPolygon reference to a KaTexturedPolygon, so the
        // text comes back whole if read and write follow the object's real type.
        KaPolygon& p = rs.letter == 'P' ? textured : plain;
        p.smooth = rs.smooth;
        p.read(rs.in);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(WriteText(p), text);
    }
}

TEST_F(PolygonTest, PolygonFixtureFields)
{
    RecordStream rs(Fixture("polygon.txt"));
    KaPolygon p;
    p.read(rs.in);
    EXPECT_EQ(p.bodyId, 3);
    EXPECT_EQ(p.materialId, 1);
    EXPECT_EQ(p.smooth, 0);
    ASSERT_EQ(p.vertexCount(), 3);
    EXPECT_EQ(p.vertices[0].effects.count(), 2);
    EXPECT_EQ(p.vertices[1].effects[0]->kind(), Ka_VertexEffect::MORPH);
    EXPECT_EQ(p.vertices[2].effects[0]->kind(), Ka_VertexEffect::BULGE);
}

TEST_F(PolygonTest, SmoothPrefixIsWritten)
{
    RecordStream rs("SF 1 1 3 0 0 0 -1 1 0 0 -1 1 1 0 -1");
    KaPolygon p;
    p.smooth = rs.smooth;
    p.read(rs.in);
    EXPECT_EQ(WriteText(p).substr(0, 15), "SF   1   1   3\n");
}

TEST_F(PolygonTest, TexturedDuplicateKeepsPairsWithTheirVertices)
{
    std::istringstream in("3 1 4  0 0 0 0 0 -1  0.5 0.5 1 0 0 -1  0.7 0.7 1 0 0 -1  0 1 0 1 0 -1");
    KaTexturedPolygon p;
    p.read(in);
    ASSERT_EQ(p.vertexCount(), 3);
    ASSERT_EQ(p.textureCoords.count(), 3);
    // The third vertex repeats the second, so it goes along with its pair 0.7 0.7, and the pair 0
    // 1 moves up to index 2.
    EXPECT_EQ(p.textureCoords[1].s, 0.5f);
    EXPECT_EQ(p.textureCoords[2].s, 0.0f);
    EXPECT_EQ(p.textureCoords[2].t, 1.0f);
    EXPECT_EQ(Messages(), std::vector<std::string> {kDuplicate});

    p.reverse();
    EXPECT_EQ(KtPoint(p.vertices[0]), KtPoint(0, 1, 0));
    EXPECT_EQ(p.textureCoords[0].t, 1.0f);
    EXPECT_EQ(p.textureCoords[2].s, 0.0f);
    EXPECT_EQ(p.textureCoords[2].t, 0.0f);
}

TEST_F(PolygonTest, RemoveDuplicateVertices)
{
    KtArray<KaVertex> none;
    EXPECT_FALSE(KaRemoveDuplicateVertices(none));
    EXPECT_EQ(none.count(), 0);

    KtArray<KaVertex> v(4);
    // The first three vertices sit at the origin, so two go and the pair from index 3 ends at
    // index 1.
    v[3].setPosition(KtPoint(1, 0, 0));
    KtArray<KaTextureCoords> coords(4);
    coords[3].s = 1.0f;
    EXPECT_TRUE(KaRemoveDuplicateVertices(v, &coords));
    EXPECT_EQ(Positions(v), (std::vector<KtPoint> {KtPoint(0, 0, 0), KtPoint(1, 0, 0)}));
    ASSERT_EQ(coords.count(), 2);
    EXPECT_EQ(coords[1].s, 1.0f);
    EXPECT_FALSE(KaRemoveDuplicateVertices(v, &coords));
}

TEST_F(PolygonTest, BodyIdChanges)
{
    std::istringstream in("2 1 3 0 0 0 3 1 4 -1 1 0 0 3 1 5 -1 1 1 0 -1");
    KaPolygon p;
    p.read(in);
    ASSERT_TRUE(Messages().empty());
    auto flex2Body = [&](int i) { return static_cast<KaVertexFlex2Effect*>(p.vertices[i].effects[0])->bodyId; };
    // Unlike in KaTMesh, setBodyId leaves flex2 references alone: vertex 0 still names 4 after the
    // polygon's body goes from 2 to 4 and back, or replaceBodyId(4, 9) would not find it.
    // replaceBodyId changes the polygon's own id as well as the references, where they match.
    p.setBodyId(4);
    EXPECT_EQ(flex2Body(0), 4);
    p.setBodyId(2);
    p.replaceBodyId(4, 9);
    EXPECT_EQ(p.bodyId, 2);
    EXPECT_EQ(flex2Body(0), 9);
    EXPECT_EQ(flex2Body(1), 5);
    p.replaceBodyId(2, 7);
    EXPECT_EQ(p.bodyId, 7);

    KaPolygon copy(p);
    EXPECT_EQ(copy.bodyId, 7);
    EXPECT_NE(copy.vertices[0].effects[0], p.vertices[0].effects[0]);
}

TEST_F(PolygonTest, TextureCoordsFromPlainArray)
{
    KaTexturedPolygon p;
    p.vertices.resize(2);
    const KaTextureCoords pairs[3] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    // The vertices set the count: two of the three pairs are taken. The constructor below keeps
    // its array as given, three pairs beside two vertices.
    p.setTextureCoords(pairs);
    ASSERT_EQ(p.textureCoords.count(), 2);
    EXPECT_EQ(p.textureCoords[1].t, 0.4f);
    KtArray<KaTextureCoords> three(3);
    KaTexturedPolygon q(p, three);
    EXPECT_EQ(q.textureCoords.count(), 3);
    EXPECT_EQ(q.vertexCount(), 2);
}

TEST_F(PolygonTest, FlexiblePolygon)
{
    // The header is body, material, vertex count and other body; the mode 3 precedes the position.
    // One vertex brings no degenerate warning here.
    std::istringstream in("1 2 1 5\n3\n0 0 0 -1");
    KaFlexiblePolygon p;
    p.read(in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(p.bodyId, 1);
    EXPECT_EQ(p.materialId, 2);
    EXPECT_EQ(p.otherBodyId, 5);
    ASSERT_EQ(p.vertices.count(), 1);
    EXPECT_EQ(p.vertices[0].mode, 3);

    std::string text = Fixture("flexible_polygon.txt");
    RecordStream rs(text);
    KaFlexiblePolygon f;
    f.read(rs.in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(WriteText(f), text);
}

TEST_F(PolygonTest, FlexibleNormal)
{
    KtArray<KaFlexibleVertex> square(4);
    square[1].setPosition(KtPoint(1, 0, 0));
    square[2].setPosition(KtPoint(1, 1, 0));
    square[3].setPosition(KtPoint(0, 1, 0));
    EXPECT_EQ(KaFlexiblePolygon::normal(square), KtPoint(0, 0, 1));
    // Two vertices span no plane, so the normal is zero.
    square.setSize(2);
    EXPECT_EQ(KaFlexiblePolygon::normal(square), KtPoint(0, 0, 0));
}

} // namespace
