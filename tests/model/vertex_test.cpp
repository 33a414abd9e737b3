/*
 * Tests a vertex with its list of effects: reading and writing the line that holds them, merging
 * and renaming flex references, copying, and the geometry done on positions. The line is a
 * position, then effects that each start with a number code, then -1. The codes read here are 0
 * for bulge, 1 for morph, 2 for flex and 3 for flex2. Describe turns the list into strings so that
 * kinds and weights can be compared together. Effects are made with new and handed over by
 * addEffect; the vertex owns them until removeEffect takes them out.
 */
#include "model/vertex.h"

#include "record_helpers.h"
#include "toolkit/coord_system.h"

#include <sstream>

namespace {

class VertexTest : public RecordTest { };

// One line per effect: "flex 0.75", "flex2 0.5 4", "morph", "bulge".
std::vector<std::string> Describe(const KaVertex& v)
{
    std::vector<std::string> out;
    for (Ka_VertexEffect* e : v.effects) {
        std::ostringstream s;
        switch (e->kind()) {
        case Ka_VertexEffect::FLEX: s << "flex " << static_cast<KaVertexFlexEffect*>(e)->weight; break;
        case Ka_VertexEffect::FLEX2: {
            auto* f = static_cast<KaVertexFlex2Effect*>(e);
            s << "flex2 " << f->weight << ' ' << f->bodyId;
            break;
        }
        case Ka_VertexEffect::MORPH: s << "morph"; break;
        case Ka_VertexEffect::BULGE: s << "bulge"; break;
        default: s << "blend"; break;
        }
        out.push_back(s.str());
    }
    return out;
}

struct ReadCase {
    const char* text;
    KtPoint position;
    std::vector<std::string> effects;
    int merged;
    std::vector<std::string> messages;
};

TEST_F(VertexTest, ReadsVertexLines)
{
    // Effects of the same sort are merged while reading: flex 0.25 and 0.5 give one of 0.75. For
    // flex2 the body has to match too, so 0.5 and 0.25 for body 4 become 0.75 while 0.1 for body 5
    // stays apart. An effect that breaks off is dropped, the position read before it stays, and
    // its two messages appear outer one first.
    const ReadCase cases[] = {
        {"1 2 3 -1", {1, 2, 3}, {}, 0, {}},
        // A number that would become infinity is refused.
        {"1e300 -1e300 0.5 -1", {0, 0, 0}, {}, 0,
            {"E:Unable to read x,y and z.", "E:The number 1e+300 is beyond the range of a float."}},
        {"0 0 0 2 0.25 2 0.5 -1", {0, 0, 0}, {"flex 0.75"}, 1, {}},
        {"0 0 0 3 0.5 4 3 0.25 4 3 0.1 5 -1", {0, 0, 0}, {"flex2 0.75 4", "flex2 0.1 5"}, 1, {}},
        {"1\n2\n\t3 3\n0.5\n4\n-1", {1, 2, 3}, {"flex2 0.5 4"}, 0, {}},
        {"0 0 0 1 1 2 3 4 0.5 0.25 0 1 2 3 4 5 6 7 8 9 -1", {0, 0, 0}, {"morph", "bulge"}, 0, {}},
        {"0 0 0 4 -1", {0, 0, 0}, {}, 0, {"E:Unknown vertex effect type - 4."}},
        {"0 0 0 -7 -1", {0, 0, 0}, {}, 0, {"E:Unknown vertex effect type - -7."}},
        {"1 2", {0, 0, 0}, {}, 0, {"E:Unable to read x,y and z."}},
        {"1 2 3", {1, 2, 3}, {}, 0, {"E:Unable to read effect type."}},
        {"1 2 3 2", {1, 2, 3}, {}, 0, {"E:Unable to read flex effect.", "E:Unable to read weight for flex effect."}},
        {"1 2 3 3 0.5", {1, 2, 3}, {}, 0,
            {"E:Unable to read flex2 effect.", "E:Unable to read body ID for flex2 effect."}},
        {"1 2 3 1 1 2", {1, 2, 3}, {}, 0,
            {"E:Unable to read morph effect.", "E:Unable to read op x,y,z coords for morph effect."}},
        {"1 2 3 0 1 2 3 4 5 6 7 x", {1, 2, 3}, {}, 0,
            {"E:Unable to read bulge effect.", "E:Unable to read br, vn and fv for bulge effect."}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        std::istringstream in(c.text);
        KaVertex v;
        int merged = 0;
        v.read(in, &merged);
        EXPECT_EQ(KtPoint(v), c.position);
        EXPECT_EQ(Describe(v), c.effects);
        EXPECT_EQ(merged, c.merged);
        EXPECT_EQ(Messages(), c.messages);
    }
}

TEST_F(VertexTest, UnknownCodeLeavesStreamAtNextToken)
{
    std::istringstream in("0 0 0 9 42");
    KaVertex v;
    v.read(in);
    // Reading stops at an unknown code, as the number of values after it cannot be known. The
    // stream stays good, so 42 can still be taken by the caller.
    int next = 0;
    EXPECT_TRUE(in >> next);
    EXPECT_EQ(next, 42);
}

// An error left by an earlier step must not make a good effect count as
// failed.
TEST_F(VertexTest, OlderErrorDoesNotFailEffects)
{
    KtPushError("older");
    std::istringstream in("0 0 0 2 0.5 -1");
    KaVertex v;
    v.read(in);
    EXPECT_EQ(Describe(v), std::vector<std::string> {"flex 0.5"});
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:older"});
}

TEST_F(VertexTest, WritesFlexEffectsOnOneLine)
{
    KaVertex v;
    v.setPosition(KtPoint(1, 2, 3));
    auto* flex = new KaVertexFlexEffect;
    flex->weight = 0.5f;
    auto* flex2 = new KaVertexFlex2Effect;
    flex2->weight = 0.25f;
    flex2->bodyId = 7;
    v.addEffect(flex);
    v.addEffect(flex2);
    std::ostringstream out;
    out << std::fixed;
    out.precision(6);
    v.write(out);
    EXPECT_EQ(out.str(), "1.000000   2.000000   3.000000   2 0.500000 3 0.250000 7 -1\n");
}

TEST_F(VertexTest, MorphAndBulgeRoundTrip)
{
    const char* text = "0.5 1.5 2.5 1 1 2 3 4 0.5 0.25 0 1 2 3 4 5 6 7 8 9 -1";
    std::istringstream in(text);
    KaVertex v;
    v.read(in);
    std::ostringstream first;
    first << std::fixed;
    // The first output is the yardstick rather than text, because fixed notation turns 0.5 into
    // 0.500000. Writing again after a second read shows that no value drifts.
    v.write(first);
    std::istringstream again(first.str());
    KaVertex w;
    w.read(again);
    ASSERT_EQ(Describe(w), (std::vector<std::string> {"morph", "bulge"}));
    // After code 1 come op, vn, lv and uv; after code 0 come bo, bc, br, vn and fv.
    auto* m = static_cast<KaVertexMorphL1V2Effect*>(w.effects[0]);
    EXPECT_EQ(m->op, KtPoint(1, 2, 3));
    EXPECT_EQ(m->vn, 4);
    EXPECT_EQ(m->lv, 0.5f);
    EXPECT_EQ(m->uv, 0.25f);
    auto* b = static_cast<KaVertexBulgeEffect*>(w.effects[1]);
    EXPECT_EQ(b->bo, KtPoint(1, 2, 3));
    EXPECT_EQ(b->bc, KtPoint(4, 5, 6));
    EXPECT_EQ(b->br, 7.0f);
    EXPECT_EQ(b->vn, 8);
    EXPECT_EQ(b->fv, 9.0f);
    std::ostringstream second;
    second << std::fixed;
    w.write(second);
    EXPECT_EQ(second.str(), first.str());
    EXPECT_TRUE(Messages().empty());
}

// The file cannot hold a blend effect: it is left out, so the effect list
// that follows still reads back.
TEST_F(VertexTest, BlendEffectIsLeftOutOfTheLine)
{
    KaVertex v;
    v.addEffect(new KaVertexBlendEffect);
    auto* flex = new KaVertexFlexEffect;
    flex->weight = 1.0f;
    v.addEffect(flex);
    std::ostringstream out;
    out << std::fixed;
    // The notice goes to standard output and not to the message list, so the capture has to begin
    // before write.
    testing::internal::CaptureStdout();
    v.write(out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown effect type\n");
    EXPECT_EQ(out.str(), "0.000000   0.000000   0.000000   2 1.000000 -1\n");
}

TEST_F(VertexTest, WriteToFailedStreamReports)
{
    KaVertex v;
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    v.write(out);
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:Unable to write x,y and z."});
}

TEST_F(VertexTest, Flex2Weights)
{
    struct Case {
        // Weights are scaled when their sum exceeds 1: 0.6 and 0.6 make 1.2, and 0.6 / 1.2 is 0.5.
        // Sums of 0.6 and of exactly 1 stay as they are.
        float a, b, expectA, expectB;
    } cases[] = {{0.6f, 0.6f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f, 0.3f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        KaVertex v;
        auto* f = new KaVertexFlex2Effect;
        f->weight = c.a;
        f->bodyId = 1;
        auto* g = new KaVertexFlex2Effect;
        g->weight = c.b;
        g->bodyId = 2;
        v.addEffect(f);
        v.addEffect(g);
        v.normalizeFlex2Weights();
        EXPECT_FLOAT_EQ(f->weight, c.expectA);
        EXPECT_FLOAT_EQ(g->weight, c.expectB);
    }
}

TEST_F(VertexTest, Flex2Bodies)
{
    std::istringstream in("0 0 0 3 0.1 4 2 0.5 3 0.1 6 -1");
    KaVertex v;
    v.read(in);
    EXPECT_TRUE(v.hasDistinctFlex2Bodies());
    // Renaming 6 to 4 leaves two effects for body 4 without merging them, so the bodies are no
    // longer distinct. The plain flex effect between them plays no part.
    v.renameFlex2Body(6, 4);
    EXPECT_FALSE(v.hasDistinctFlex2Bodies());
    KtList<int> ids;
    ids.append(4);
    // An id already in the list is not added again. After both effects are renamed to 9, that id
    // goes in once, which makes two.
    v.collectFlex2BodyIds(ids);
    EXPECT_EQ(ids.count(), 1);
    v.renameFlex2Body(4, 9);
    v.collectFlex2BodyIds(ids);
    EXPECT_EQ(ids.count(), 2);
    EXPECT_TRUE(KaVertex().hasDistinctFlex2Bodies());
}

TEST_F(VertexTest, CopiesCloneEffects)
{
    std::istringstream in("1 2 3 2 0.5 3 0.5 4 1 0 0 0 1 0 0 -1");
    KaVertex v;
    v.read(in);
    ASSERT_EQ(v.effects.count(), 3);
    {
        KaVertex copy(v);
        KaVertex assigned;
        // The effect already held must be given up on assignment: three effects are expected
        // afterwards, not four.
        assigned.addEffect(new KaVertexFlexEffect);
        assigned = v;
        for (const KaVertex* c : {&copy, &assigned}) {
            ASSERT_EQ(c->effects.count(), 3);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NE(c->effects[i], v.effects[i]);
                EXPECT_EQ(c->effects[i]->kind(), v.effects[i]->kind());
            }
        }
    }
    // The copies are gone by now. Had they shared effects with v, these would have been deleted
    // with them.
    for (Ka_VertexEffect* e : v.effects)
        EXPECT_TRUE(e->isValid());
    EXPECT_EQ(Describe(v), (std::vector<std::string> {"flex 0.5", "flex2 0.5 4", "morph"}));
}

TEST_F(VertexTest, RemoveEffectMovesLastIntoPlace)
{
    KaVertex v;
    Ka_VertexEffect* a = new KaVertexFlexEffect;
    Ka_VertexEffect* b = new KaVertexBulgeEffect;
    Ka_VertexEffect* c = new KaVertexMorphL1V2Effect;
    v.addEffect(a);
    v.addEffect(b);
    v.addEffect(c);
    // The last effect fills the gap, so a, b, c becomes c, b and the order is not kept. Removal
    // does not delete a, which is why the test does so below.
    v.removeEffect(a);
    ASSERT_EQ(v.effects.count(), 2);
    EXPECT_EQ(v.effects[0], c);
    EXPECT_EQ(v.effects[1], b);
    KaVertexFlexEffect stranger;
    v.removeEffect(&stranger);
    EXPECT_EQ(v.effects.count(), 2);
    delete a;
    v.clear();
    EXPECT_EQ(v.effects.count(), 0);
}

TEST_F(VertexTest, ArrayNormal)
{
    KtArray<KaVertex> square(4);
    square[1].setPosition(KtPoint(1, 0, 0));
    square[2].setPosition(KtPoint(1, 1, 0));
    square[3].setPosition(KtPoint(0, 1, 0));
    EXPECT_EQ(KaVertexArrayNormal(square), KtPoint(0, 0, 1));
    // Exchanging opposite corners turns the winding round, and the normal with it.
    std::swap(square[1], square[3]);
    EXPECT_EQ(KaVertexArrayNormal(square), KtPoint(0, 0, -1));
}

TEST_F(VertexTest, TransformIsRowVectorTimesMatrix)
{
    KtCoordSystem m(1.0f);
    m.m[4] = 2.0f; // y feeds x
    m.m[12] = 10.0f; // translation x
    m.m[14] = -1.0f; // translation z
    KaVertex v;
    v.setPosition(KtPoint(1, 1, 1));
    v.transform(m);
    // x is 1 + 2 + 10 = 13, y stays 1 and z is 1 - 1 = 0.
    EXPECT_EQ(KtPoint(v), KtPoint(13, 1, 0));
}

} // namespace
