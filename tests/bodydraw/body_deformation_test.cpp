#include "bodydraw/body_deformation.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "motion/mapping.h"
#include "tests/bodydraw/draw_helpers.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
void expectNear(const KtPoint& got, const KtPoint& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

KtCoordSystem translation(float x, float y, float z)
{
    KtCoordSystem m;
    m.setTranslation(KtPoint(x, y, z));
    return m;
}

// Root (0) with two children: the posed body 1 and body 2, which owns the
// one deformed vertex at (1, 0, 0) with normal (0, 0, 1).
struct Tree {
    Tree()
    {
        root.setId(0);
        other.setId(1);
        body.setId(2);
        root.addChild(&other);
        root.addChild(&body);
        root.updateRestGlobalMatrices();
        for (KagBody* b : {&root, &other, &body})
            b->updateGlobalMatrix(KtCoordSystem());
        v = vertexAt(1, 0, 0);
        v->normal = KtPoint(0, 0, 1);
        body.vertices.append(v);
    }
    KagBody root, other, body;
    KagVertex* v;
};
} // namespace

TEST(BodyDeformation, EffectsAddUpInTheirOrder)
{
    KtArray<KtStr> names(1, KtStr("smile"));
    KagSliderGroup group(KtStr("face"), names);
    group.sliders[0].value = 0.5f;
    auto blend = [&group]() {
        auto* e = new KagVertexBlendEffect;
        e->offset = KtPoint(0, 2, 0);
        e->sliderGroup = &group;
        e->sliderIndex = 0;
        return e;
    };
    auto noSlider = []() {
        auto* e = new KagVertexBlendEffect;
        e->offset = KtPoint(0, 2, 0);
        return e;
    };
    struct Case {
        const char* name;
        std::vector<std::function<Kag_VertexEffect*()>> effects;
        bool posed;
        KtPoint position;
        KtPoint normal;
    };
    const KtCoordSystem pose = translation(1, 0, 0);
    const Case cases[] = {
        {"blend at 0.5 of (0, 2, 0)", {blend}, true, {1, 1, 0}, {0, 0, 1}},
        {"blend without slider", {noSlider}, true, {1, 0, 0}, {0, 0, 1}},
        {"flex 1 against a translation", {[] { return new KagVertexFlexEffect(1.0f); }}, true, {0, 0, 0}, {0, 0, 1}},
        {"flex 0.5", {[] { return new KagVertexFlexEffect(0.5f); }}, true, {0.5f, 0, 0}, {0, 0, 1}},
        {"flex without pose", {[] { return new KagVertexFlexEffect(1.0f); }}, false, {1, 0, 0}, {0, 0, 1}},
        {"blend then flex from the rest values", {blend, [] { return new KagVertexFlexEffect(1.0f); }}, true,
         {0, 1, 0}, {0, 0, 1}},
        {"flex2 0.5 towards body 1", {[] { return new KagVertexFlex2Effect(0.5f, 1); }}, true, {1, 2.5f, 0},
         {0, 0, 1}},
        {"flex2 without pose still applies", {[] { return new KagVertexFlex2Effect(1.0f, 1); }}, false,
         {1, 5, 0}, {0, 0, 1}},
        {"flex2 to a missing body", {[] { return new KagVertexFlex2Effect(1.0f, 9); }}, true, {1, 0, 0}, {0, 0, 1}},
        {"morph is kept, not applied", {[] { return new KagVertexMorphL1V2Effect; }}, true, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        for (const auto& make : c.effects)
            t.v->addEffect(make());
        t.body.rebuildEffectVertices();
        // Body 1 moves up by 5; body 2 stays where it rests.
        t.other.updateGlobalMatrix(translation(0, 5, 0));
        // Twice: each pose starts again from the rest shape.
        for (int i = 0; i < 2; ++i)
            t.body.deformAllVertices(c.posed ? &pose : nullptr);
        expectNear(*t.v, c.position);
        expectNear(t.v->normal, c.normal);
        EXPECT_FALSE(t.body.boundsValid && *t.v != KtPoint(1, 0, 0));
    }
}

TEST(BodyDeformation, FlexTurnsTheNormalWithTheInversePose)
{
    Tree t;
    t.v->addEffect(new KagVertexFlexEffect(1.0f));
    t.body.rebuildEffectVertices();
    KtCoordSystem pose;
    pose.rotateX(float(M_PI / 2));
    t.body.deformAllVertices(&pose);
    KtPoint n;
    KtMatrix3 r;
    pose.getRotation(r);
    n = KtPoint(0, 0, 1);
    n.transformTransposed(r);
    expectNear(t.v->normal, n);
}

TEST(BodyDeformation, FrozenBodyKeepsItsShape)
{
    Tree t;
    t.v->addEffect(new KagVertexFlexEffect(1.0f));
    t.body.rebuildEffectVertices();
    t.v->x = 7;
    t.body.frozen = true;
    KtCoordSystem pose = translation(1, 0, 0);
    t.body.deformAllVertices(&pose);
    EXPECT_EQ(t.v->x, 7.0f); // not even the rest shape comes back
    t.body.frozen = false;
    t.body.deformAllVertices(&pose);
    EXPECT_EQ(t.v->x, 0.0f);
}

TEST(BodyDeformation, RestRecordsCoverOnlyVerticesWithEffects)
{
    KagBody body;
    KagVertex* plain = vertexAt(0, 0, 0);
    KagVertex* morphed = vertexAt(1, 0, 0);
    morphed->addEffect(new KagVertexMorphL1V2Effect);
    body.vertices.append(plain);
    body.vertices.append(morphed);
    body.rebuildEffectVertices();
    ASSERT_EQ(body.effectVertices.count(), 1);
    EXPECT_EQ(body.effectVertices[0].vertex, morphed);
    EXPECT_FALSE(body.hasMovingVertices);
    plain->addEffect(new KagVertexFlexEffect(0.5f));
    body.rebuildEffectVertices();
    EXPECT_EQ(body.effectVertices.count(), 2);
    EXPECT_TRUE(body.hasMovingVertices);
}

TEST(BodyDeformation, SliderGroupMapKeepsTheSlidersThatExist)
{
    KtArray<KtStr> names(2);
    names[0] = "brow";
    names[1] = "smile";
    KagSliderGroup face(KtStr("face"), names);
    KtDArray<KagSliderGroup*> groups(1, &face);

    KaBlendEffectMap mapGroup;
    mapGroup.sliderGroup = "face";
    mapGroup.sliders.push_back({KtStr("smile"), 4});
    mapGroup.sliders.push_back({KtStr("wink%s%n"), 5});
    int before = gMessageList.count();
    KagSliderGroupMap map;
    map.setUp(mapGroup, groups);
    EXPECT_EQ(map.group, &face);
    ASSERT_EQ(map.entries.count(), 1);
    EXPECT_EQ(map.entries[0].sliderIndex, 1);
    EXPECT_EQ(map.entries[0].sysvar, 4);
    ASSERT_EQ(gMessageList.count(), before + 1);
    EXPECT_FALSE(gMessageList.errorPending());
    EXPECT_STREQ(gMessageList.top()->text().c_str(),
                 "The mapping specifies slider wink%s%n, which doesn't exist in the model.");

    mapGroup.sliderGroup = "hands";
    map.setUp(mapGroup, groups);
    EXPECT_EQ(map.group, nullptr);
    EXPECT_EQ(map.entries.count(), 0);
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();
}
