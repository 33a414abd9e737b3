/*
 * Checks strips and bones: their records are read, compared field by field and written back, and
 * broken records are matched to the messages they leave. A strip vertex is stored as a swap flag
 * followed by position and effects, with a texture pair in front in the textured kind. The bone
 * part also checks the two rings of points built around a bone and the bounds worked out for it.
 */
#include "model/bone.h"
#include "model/tmesh.h"

#include "record_helpers.h"

#include <cmath>

namespace {

class TMeshTest : public RecordTest { };

TEST_F(TMeshTest, ReadsStrip)
{
    std::istringstream in("1 0 3 0 0 0 0 -1 1 1 0 0 -1 0 0 1 0 -1");
    KaTMesh m;
    m.read(in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m.bodyId, 1);
    EXPECT_EQ(m.materialId, 0);
    ASSERT_EQ(m.vertices.count(), 3);
    EXPECT_EQ(std::vector<int>(m.swapFlags.begin(), m.swapFlags.end()), (std::vector<int> {0, 1, 0}));
    EXPECT_EQ(KtPoint(m.vertices[2]), KtPoint(0, 1, 0));

    // A strip without vertices is accepted without a message, whereas KaPolygon warns at a count
    // of 0.
    std::istringstream empty("1 0 0");
    KaTMesh e;
    e.read(empty);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(e.vertices.count(), 0);
    EXPECT_EQ(e.swapFlags.count(), 0);
}

TEST_F(TMeshTest, FixturesWriteBackUnchanged)
{
    std::string strip = Fixture("tmesh.txt");
    RecordStream rs(strip);
    KaTMesh m;
    m.read(rs.in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(WriteText(m), strip);

    std::string textured = Fixture("textured_tmesh.txt");
    RecordStream ts(textured);
    KaTexturedTMesh t;
    t.read(ts.in);
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(t.textureCoords.count(), 1);
    EXPECT_EQ(t.textureCoords[0].s, 0.25f);
    EXPECT_EQ(t.textureCoords[0].t, 0.75f);
    EXPECT_EQ(WriteText(t), textured);

    KaTexturedTMesh copy(t);
    EXPECT_EQ(WriteText(copy), textured);
}

TEST_F(TMeshTest, TexturedReadFailures)
{
    // The first three cuts fall in the pair, before the flag and inside the position. A failed
    // position leaves two messages, the inner one pushed first and so listed last.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"2 5 1 0.25", {"E:Unable to read texture coordinates."}},
        {"2 5 1 0.25 0.75", {"E:Unable to read swap flag."}},
        {"2 5 1 0.25 0.75 0 1 2", {"E:Unable to read vertex.", "E:Unable to read x,y and z."}},
        {"2 5", {"E:Unable to read the number of vertices."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        gMessageList.clear();
        std::istringstream in(c.first);
        KaTexturedTMesh t;
        t.read(in);
        EXPECT_EQ(Messages(), c.second);
    }
}

TEST_F(TMeshTest, SetBodyIdRenamesOwnFlex2References)
{
    // Both vertices carry a flex2 effect, code 3 with weight and body: one names the strip's own
    // body 4, the other body 6. Only the first follows the change to 9.
    std::istringstream in("4 0 2 0 0 0 0 3 1 4 -1 0 1 0 0 3 1 6 -1");
    KaTMesh m;
    m.read(in);
    ASSERT_TRUE(Messages().empty());
    m.setBodyId(9);
    EXPECT_EQ(m.bodyId, 9);
    EXPECT_EQ(static_cast<KaVertexFlex2Effect*>(m.vertices[0].effects[0])->bodyId, 9);
    EXPECT_EQ(static_cast<KaVertexFlex2Effect*>(m.vertices[1].effects[0])->bodyId, 6);
}

TEST_F(TMeshTest, TextureCoordsFollowVertexCount)
{
    KaTexturedTMesh t;
    t.vertices.resize(3);
    // The third vertex has no pair to take, so it gets one with s at 0 and the count still matches
    // the vertices.
    KtArray<KaTextureCoords> two(2, KaTextureCoords(0.5f, 0.5f));
    t.setTextureCoords(two);
    ASSERT_EQ(t.textureCoords.count(), 3);
    EXPECT_EQ(t.textureCoords[1].s, 0.5f);
    EXPECT_EQ(t.textureCoords[2].s, 0.0f);
}

TEST_F(TMeshTest, BoneRoundTrip)
{
    std::string text = Fixture("bone.txt");
    RecordStream rs(text);
    KaBone b;
    b.read(rs.in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(b.bodyId, 2);
    EXPECT_EQ(b.materialId, 4);
    EXPECT_EQ(b.second, KtPoint(0, 0, 1.5f));
    std::ostringstream out;
    out << std::fixed;
    b.write(out);
    EXPECT_EQ(out.str(), text);
}

TEST_F(TMeshTest, BoneReadFailures)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "E:Unable to read body id."},
        {"1", "E:Unable to read material id."},
        {"1 2 0 0", "E:Unable to read first bone coordinate."},
        {"1 2 0 0 0 1 1", "E:Unable to read second bone coordinate."},
    };
    for (const auto& c : cases) {
        gMessageList.clear();
        std::istringstream in(c.first);
        KaBone b;
        b.read(in);
        EXPECT_EQ(Messages(), std::vector<std::string> {c.second}) << c.first;
    }
}

float DistanceFromAxis(const KtPoint& p, float ax, float ay) { return std::hypot(p.x - ax, p.y - ay); }

TEST_F(TMeshTest, BonePointsAlongZ)
{
    KtArray<KtPoint> points;
    // Four sides give eight points: 0 to 3 around the first end and 4 to 7 around the second, in
    // the same order.
    KaBonePoints(points, KtPoint(0, 0, 0), KtPoint(0, 0, 1), 4, 0.15f);
    ASSERT_EQ(points.count(), 8);
    for (int l = 0; l < 4; ++l) {
        EXPECT_NEAR(DistanceFromAxis(points[l], 0, 0), 0.15f, 1e-6);
        EXPECT_FLOAT_EQ(points[l].z, 0.0f);
        EXPECT_FLOAT_EQ(points[4 + l].z, 1.0f);
        EXPECT_FLOAT_EQ(points[4 + l].x, points[l].x);
        EXPECT_FLOAT_EQ(points[4 + l].y, points[l].y);
    }
    // A side count of 0 also empties an array that held points before.
    KaBonePoints(points, KtPoint(0, 0, 0), KtPoint(0, 0, 1), 0, 0.15f);
    EXPECT_EQ(points.count(), 0);
}

TEST_F(TMeshTest, BonePointsOfNoLength)
{
    KtArray<KtPoint> points;
    // Equal ends leave no direction, yet the points must not collapse: the rings lie at z 0.85 and
    // 1.15 with radius 0.15, not the 0.1 passed.
    KaBonePoints(points, KtPoint(1, 1, 1), KtPoint(1, 1, 1), 4, 0.1f);
    ASSERT_EQ(points.count(), 8);
    for (int l = 0; l < 4; ++l) {
        EXPECT_NEAR(DistanceFromAxis(points[l], 1, 1), 0.15f, 1e-6);
        EXPECT_NEAR(points[l].z, 0.85f, 1e-6);
        EXPECT_NEAR(points[4 + l].z, 1.15f, 1e-6);
    }
    KaBone bone;
    bone.first = bone.second = KtPoint(1, 1, 1);
    float b[6];
    // The side count comes last here, while KaBonePoints takes it before the float. The bounds are
    // filled as pairs of minimum and maximum, with z in the last pair.
    KaBoneBounds(bone, b[0], b[1], b[2], b[3], b[4], b[5], 0.1f, 4);
    EXPECT_NEAR(b[4], 0.85f, 1e-6);
    EXPECT_NEAR(b[5], 1.15f, 1e-6);
    EXPECT_LT(b[0], 1.0f);
    EXPECT_GT(b[1], 1.0f);
}

} // namespace
