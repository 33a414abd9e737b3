/*
 * Exercises a drawable vertex through the life of its effects: taken over from a body model
 * vertex, kept up as flex weights, applied when a position is set, exported again and read from
 * text. The flex tests write effects as small records, put them on a vertex with one helper and
 * compare the outcome with another. Several tests are tables run through one loop. The reading
 * tests also check the global message list, which they empty beforehand so that old messages do
 * not count.
 */
#include "bodydraw/drawable_vertex.h"

#include "bodydraw/slider_group.h"
#include "model/vertex.h"
#include "tests/bodydraw/text_stream_helpers.h"
#include "toolkit/coord_system.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
KtArray<KagSliderGroup*> noGroups;

// Kind 2 is a flex effect and 3 a flex2 effect. The body matters for kind 3 alone: a flex effect
// is built from a weight only, so its body reads back as -1 and is 0 in the tables.
struct Fx {
    int kind;
    float weight;
    int body;
};

// The flex and flex2 effects of a vertex as (kind, weight, body) in order.
std::vector<Fx> flexEffects(const KagVertex& v)
{
    std::vector<Fx> out;
    // Other kinds are passed over, so a vertex may carry a morph effect and still be compared by
    // its flex weights. The kind decides which cast is valid.
    for (const Kag_VertexEffect* e : v.effects) {
        if (e->kind() == Ka_VertexEffect::FLEX)
            out.push_back({2, static_cast<const KagVertexFlexEffect*>(e)->weight, -1});
        else if (e->kind() == Ka_VertexEffect::FLEX2)
            out.push_back({3, static_cast<const KagVertexFlex2Effect*>(e)->weight,
                static_cast<const KagVertexFlex2Effect*>(e)->bodyId});
    }
    return out;
}

void addEffects(KagVertex& v, const std::vector<Fx>& fx)
{
    for (const Fx& f : fx) {
        if (f.kind == 2)
            v.addEffect(new KagVertexFlexEffect(f.weight));
        else
            v.addEffect(new KagVertexFlex2Effect(f.weight, f.body));
    }
}

void expectEffects(const KagVertex& v, const std::vector<Fx>& want)
{
    std::vector<Fx> got = flexEffects(v);
    // A failed ASSERT leaves this helper but not the calling test. It is needed because the loop
    // below indexes got by the length of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_FLOAT_EQ(got[i].weight, want[i].weight) << i;
        if (want[i].kind == 3) {
            EXPECT_EQ(got[i].body, want[i].body) << i;
        }
    }
}
} // namespace

TEST(DrawableVertex, ConversionFromBodyModel)
{
    KaVertex src;
    src.setPosition(KtPoint(1, 2, 3));
    auto* flex = new KaVertexFlexEffect;
    flex->weight = 0.0f;
    auto* flex2 = new KaVertexFlex2Effect;
    flex2->weight = 0.25f;
    flex2->bodyId = 6;
    auto* bulge = new KaVertexBulgeEffect;
    bulge->br = 4.0f;
    bulge->vn = 9;
    auto* blend = new KaVertexBlendEffect;
    blend->vector = KtPoint(0, 1, 0);
    blend->sliderGroup = "face";
    blend->slider = "eye";
    auto* orphan = new KaVertexBlendEffect;
    orphan->sliderGroup = "hands";
    orphan->slider = "eye";
    // Five effects go in, in this order. The flex effect with weight 0 is dropped on conversion,
    // so flex2, bulge, blend and orphan end up at indices 0 to 3.
    for (Ka_VertexEffect* e : std::vector<Ka_VertexEffect*> {flex, flex2, bulge, blend, orphan})
        src.addEffect(e);

    KtArray<KtStr> names(2);
    names[0] = "brow";
    names[1] = "eye";
    KagSliderGroup face(KtStr("face"), names);
    KtArray<KagSliderGroup*> groups(1, &face);

    KagVertex v(src, groups);
    EXPECT_TRUE(v.isValid());
    EXPECT_EQ(KtPoint(v), KtPoint(1, 2, 3));
    EXPECT_EQ(v.normal, KtPoint());
    ASSERT_EQ(v.effects.count(), 4);
    expectEffects(v, {{3, 0.25f, 6}});
    auto* b = static_cast<KagVertexBulgeEffect*>(v.effects[1]);
    EXPECT_EQ(b->kind(), Ka_VertexEffect::BULGE);
    EXPECT_EQ(b->br, 4.0f);
    EXPECT_EQ(b->vn, 9);
    auto* bl = static_cast<KagVertexBlendEffect*>(v.effects[2]);
    EXPECT_EQ(bl->sliderGroup, &face);
    EXPECT_EQ(bl->sliderIndex, 1);
    auto* none = static_cast<KagVertexBlendEffect*>(v.effects[3]);
    // No group called hands was passed in, so the effect is kept with a null group and index -1.
    // The slider eye of the group face is not taken instead.
    EXPECT_EQ(none->sliderGroup, nullptr);
    EXPECT_EQ(none->sliderIndex, -1);
    EXPECT_TRUE(v.effectsValid());
    EXPECT_FALSE(v.hasDuplicateEffects());
}

TEST(DrawableVertex, CollectFlexWeights)
{
    // The own body gets what the other weights leave of 1: with flex 0.25 towards body 1, body 2
    // has 0.75. A remainder of 0 gives no entry. A flex2 effect naming the own body is not
    // subtracted, so 0.5 for body 2 beside flex 0.25 still leaves 0.75.
    struct Case {
        const char* what;
        std::vector<Fx> effects;
        int own, flexBody;
        std::map<int, float> want;
    } cases[] = {
        {"flex 0.25", {{2, 0.25f, 0}}, 2, 1, {{1, 0.25f}, {2, 0.75f}}},
        {"no flex", {}, 2, 1, {{2, 1.0f}}},
        {"shared out fully", {{3, 0.5f, 4}, {3, 0.5f, 5}}, 2, 1, {{4, 0.5f}, {5, 0.5f}}},
        {"flex2 of own body skipped", {{3, 0.5f, 2}, {2, 0.25f, 0}}, 2, 1, {{1, 0.25f}, {2, 0.75f}}},
        {"same body summed", {{3, 0.25f, 4}, {3, 0.25f, 4}}, 2, 1, {{2, 0.5f}, {4, 0.5f}}},
    };
    for (const Case& c : cases) {
        KagVertex v;
        addEffects(v, c.effects);
        std::map<int, float> got;
        v.collectFlexWeights(got, c.own, c.flexBody);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (const auto& [id, w] : c.want) {
            // Checked before the index below, because operator[] on a map would insert a missing
            // id with weight 0.
            ASSERT_TRUE(got.count(id)) << c.what << " id " << id;
            EXPECT_FLOAT_EQ(got[id], w) << c.what << " id " << id;
        }
    }
}

TEST(DrawableVertex, FlexWeightUpkeep)
{
    // Equal from and to just rebuild the effects: weights towards the own body go and flex2
    // effects are sorted by body. Weight moved to the flex body joins the flex effect, 0.2 + 0.3 =
    // 0.5. In the last row the flex body changes from 1 to 8, so the 0.3 towards body 1 has to
    // become a flex2 effect that names body 1.
    struct Case {
        const char* what;
        std::vector<Fx> effects;
        int from, to, own, flexBody, newFlexBody;
        std::vector<Fx> want;
    } cases[] = {
        {"rebuild drops own flex2", {{2, 0.3f, 0}, {3, 0.2f, 5}}, 1, 1, 5, 1, 1, {{2, 0.3f, 0}}},
        {"rebuild orders by body", {{3, 0.2f, 7}, {3, 0.1f, 3}}, 1, 1, 5, 1, 1, {{3, 0.1f, 3}, {3, 0.2f, 7}}},
        {"weight moves to new body", {{3, 0.4f, 7}}, 7, 9, 5, 1, 1, {{3, 0.4f, 9}}},
        {"weight merges into flex", {{2, 0.2f, 0}, {3, 0.3f, 7}}, 7, 1, 5, 1, 1, {{2, 0.5f, 0}}},
        {"parent changes: flex becomes flex2", {{2, 0.3f, 0}}, 1, 1, 5, 1, 8, {{3, 0.3f, 1}}},
    };
    for (const Case& c : cases) {
        KagVertex v;
        v.addEffect(new KagVertexMorphL1V2Effect);
        addEffects(v, c.effects);
        v.moveFlexWeight(c.from, c.to, c.own, c.flexBody, c.newFlexBody);
        SCOPED_TRACE(c.what);
        expectEffects(v, c.want);
        EXPECT_EQ(v.effects[0]->kind(), Ka_VertexEffect::MORPH);
    }
}

TEST(DrawableVertex, RemovingEffects)
{
    KagVertex v;
    addEffects(v, {{3, 0.1f, 4}, {3, 0.2f, 4}, {3, 0.3f, 5}, {2, 0.4f, 0}});
    v.removeFlexEffectsOfBody(4, 1);
    expectEffects(v, {{2, 0.4f, 0}, {3, 0.3f, 5}});
    // Body 1 is given as the flex body too, so this takes out the plain flex effect, which names
    // no body itself.
    v.removeFlexEffectsOfBody(1, 1);
    expectEffects(v, {{3, 0.3f, 5}});

    // This effect lives on the stack and was not added to the vertex, so removeEffect must neither
    // delete it nor drop another.
    KagVertexFlexEffect stranger(0.5f);
    v.removeEffect(&stranger);
    EXPECT_EQ(v.effects.count(), 1);
    EXPECT_FALSE(v.holdsEffect(&stranger));
    v.removeEffect(v.effects[0]);
    EXPECT_FALSE(v.hasEffects());
    EXPECT_TRUE(v.effectsValid());
}

TEST(DrawableVertex, FlexApply)
{
    KtCoordSystem m;
    m.m[12] = 1;
    m.m[13] = 2;
    m.m[14] = 3;
    struct {
        float w;
        KtPoint want;
    } cases[] = {{0.0f, {5, 5, 5}}, {1.0f, {4, 3, 2}}, {0.5f, {4.5f, 4, 3.5f}}};
    for (const auto& c : cases) {
        KagVertex v;
        v.normal = KtPoint(0, 0, 1);
        v.addEffect(new KagVertexFlexEffect(c.w));
        // The effect mixes the given point with the same point moved back by the matrix: weight 1
        // gives (5, 5, 5) - (1, 2, 3) = (4, 3, 2), weight 0.5 lands halfway. A translation turns
        // nothing, so the normal stays.
        v.setPosition(KtPoint(5, 5, 5), m);
        EXPECT_EQ(KtPoint(v), c.want) << c.w;
        EXPECT_EQ(v.normal, KtPoint(0, 0, 1));
    }
}

TEST(DrawableVertex, ExportToBodyModel)
{
    KtArray<KtStr> names(1, KtStr("eye"));
    KagSliderGroup face(KtStr("face"), names);

    KagVertex v;
    v.x = 7;
    v.addEffect(new KagVertexMorphL1V2Effect);
    v.addEffect(new KagVertexBulgeEffect);
    v.addEffect(new KagVertexFlexEffect(0.25f));
    v.addEffect(new KagVertexFlex2Effect(0.5f, 3));
    auto* blend = new KagVertexBlendEffect;
    blend->offset = KtPoint(0, 2, 0);
    blend->sliderGroup = &face;
    blend->sliderIndex = 0;
    v.addEffect(blend);
    v.addEffect(new KagVertexBlendEffect); // no group: nothing to name

    // Plain copy: morph and bulge dropped, no remainder.
    KtArray<KagSliderGroup*> groups(1, &face);
    KaVertex plain;
    v.toKaVertex(plain, -2, -2, -1, -1, nullptr, groups);
    EXPECT_EQ(plain.x, 7.0f);
    ASSERT_EQ(plain.effects.count(), 3);
    EXPECT_EQ(plain.effects[0]->kind(), Ka_VertexEffect::FLEX);
    EXPECT_EQ(static_cast<KaVertexFlexEffect*>(plain.effects[0])->weight, 0.25f);
    EXPECT_EQ(static_cast<KaVertexFlex2Effect*>(plain.effects[1])->bodyId, 3);
    auto* kb = static_cast<KaVertexBlendEffect*>(plain.effects[2]);
    EXPECT_EQ(kb->sliderGroup, "face");
    EXPECT_EQ(kb->slider, "eye");
    EXPECT_EQ(groups.count(), 1); // already known
    plain.effects.deleteAll();

    // Through an id map with the remainder for the own body (index 2 -> 20);
    // the flex body is index 1 -> 10, body 3 maps to 30.
    KtArray<int> idMap(4);
    for (int i = 0; i < 4; ++i)
        idMap[i] = 10 * i;
    KtArray<KagSliderGroup*> found;
    KaVertex mapped;
    // Body 3 maps to 30, the id also given as the second argument, and its flex2 effect is left
    // out. Its weight still counts against the remainder, 1 - 0.25 - 0.5 = 0.25, which goes to
    // idMap[2] = 20.
    v.toKaVertex(mapped, 2, 30, 1, 10, &idMap, found);
    ASSERT_EQ(mapped.effects.count(), 3); // flex, blend, remainder; body 3 skipped
    EXPECT_EQ(mapped.effects[0]->kind(), Ka_VertexEffect::FLEX);
    EXPECT_EQ(mapped.effects[1]->kind(), Ka_VertexEffect::BLEND);
    auto* rest = static_cast<KaVertexFlex2Effect*>(mapped.effects[2]);
    EXPECT_EQ(rest->kind(), Ka_VertexEffect::FLEX2);
    EXPECT_EQ(rest->bodyId, 20);
    EXPECT_FLOAT_EQ(rest->weight, 0.25f);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found[0], &face);
    mapped.effects.deleteAll();
}

TEST(DrawableVertex, PolygonNormal)
{
    KagVertex a, b, c;
    b.x = 1;
    c.y = 1;
    KagVertex* tri[] = {&a, &b, &c};
    KtPoint n;
    EXPECT_EQ(KagPolygonNormal(n, tri, 3), KtPoint(0, 0, 1));
    KagVertex* line[] = {&a, &b};
    // Fewer than three points span no plane and give a zero vector. The count decides, not the
    // array behind it.
    EXPECT_EQ(KagPolygonNormal(n, line, 2), KtPoint());
    EXPECT_EQ(KagPolygonNormal(n, tri, 0), KtPoint());
}

TEST(DrawableVertexRecord, Reading)
{
    std::string longLine = "1 2 3 -1" + std::string(200, ' ') + "99 junk\n";
    // The fourth number picks the effect: -1 for none, 0 for bulge, 1 for morph, with the effect's
    // own lines following. After a failure the position already read stays, but a half-read effect
    // is not attached. Numbers out of range do not wrap: 1e300 becomes infinity, and the huge code
    // becomes the largest int and is refused.
    struct Case {
        const char* what;
        std::string text;
        int result;
        KtPoint position;
        int effectKind; // -1 for none
        const char* message;
    } cases[] = {
        {"plain", "1.5 -2 3e-1 -1\n", 1, {1.5f, -2, 0.3f}, -1, ""},
        {"bad code", "1.5 -2 3e-1 2\n", 0, {1.5f, -2, 0.3f}, -1, "Invalid body element vertex effect id 2."},
        {"bulge", "0 0 1 0\n1 2 3\n4 5 6\n0.5 7 0.25\n", 1, {0, 0, 1}, Ka_VertexEffect::BULGE, ""},
        {"morph", "0 1 0 1\n1 2 3\n4 0.5 0.75\n", 1, {0, 1, 0}, Ka_VertexEffect::MORPH, ""},
        {"bulge cut short", "0 0 1 0\n1 2 3\n4 5 6\n", 0, {0, 0, 1}, -1, "Unable to read Buldge effect."},
        {"morph cut short", "0 1 0 1\n1 2 3\n", 0, {0, 1, 0}, -1, "Unable to read MorphL1V2 effect."},
        {"empty", "", 0, {0, 0, 0}, -1, "Unexpected end of file."},
        {"line beyond 80 characters", longLine, 1, {1, 2, 3}, -1, ""},
        {"huge value", "1e300 -1e300 0 -1\n", 1, {HUGE_VALF, -HUGE_VALF, 0}, -1, ""},
        {"huge code", "0 0 0 99999999999999999999\n", 0, {0, 0, 0}, -1,
            "Invalid body element vertex effect id 2147483647."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        FilePtr f = openText(c.text);
        KagVertex v;
        EXPECT_EQ(v.read(f.get()), c.result) << c.what;
        EXPECT_EQ(KtPoint(v), c.position) << c.what;
        EXPECT_EQ(v.effects.count(), c.effectKind < 0 ? 0 : 1) << c.what;
        if (c.effectKind >= 0 && v.effects.count() == 1) {
            EXPECT_EQ(v.effects[0]->kind(), c.effectKind) << c.what;
        }
        EXPECT_EQ(takeTopMessage(), c.message) << c.what;
    }
}

TEST(DrawableVertexRecord, EffectFieldsAndFlexibleVertex)
{
    FilePtr f = openText("0 0 1 0\n1 2 3\n4 5 6\n0.5 7 0.25\n");
    KagVertex v;
    ASSERT_EQ(v.read(f.get()), 1);
    auto* b = static_cast<KagVertexBulgeEffect*>(v.effects[0]);
    EXPECT_EQ(b->bo, KtPoint(1, 2, 3));
    EXPECT_EQ(b->bc, KtPoint(4, 5, 6));
    EXPECT_EQ(b->br, 0.5f);
    EXPECT_EQ(b->vn, 7);
    EXPECT_EQ(b->fv, 0.25f);

    FilePtr g = openText("-3\n1 2 3 -1\n");
    KagFlexibleVertex fv;
    ASSERT_EQ(fv.read(g.get()), 1);
    EXPECT_EQ(fv.mode, -3);
    EXPECT_EQ(KtPoint(fv), KtPoint(1, 2, 3));

    gMessageList.clear();
    FilePtr h = openText("2\n1 2 3 5\n");
    KagFlexibleVertex bad;
    EXPECT_EQ(bad.read(h.get()), 0);
    ASSERT_NE(gMessageList.top(), nullptr);
    // The newest message is on top: reading the vertex reports the bad code first, then the
    // flexible vertex adds its own message above it.
    EXPECT_STREQ(gMessageList.top()->text().c_str(), "Unable to read body element vertex.");
    ASSERT_NE(gMessageList.top()->next(), nullptr);
    EXPECT_STREQ(gMessageList.top()->next()->text().c_str(), "Invalid body element vertex effect id 5.");
    gMessageList.clear();

    FilePtr w = openText("  0.75 rest");
    KagVertexFlexEffect flex;
    EXPECT_EQ(flex.read(w.get()), 1);
    EXPECT_EQ(flex.weight, 0.75f);
    FilePtr none = openText("x");
    EXPECT_EQ(flex.read(none.get()), 0);
}
