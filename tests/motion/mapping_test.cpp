/*
 * Checks how a mapping from bodies to system variables is copied, compared, renumbered, locked and
 * stored, and how attribute values reach a frame. The fixture reads a three-body map file afresh
 * for each test, so a test may change its mapping freely; SimpleMap builds small maps where the
 * exact variables matter. Errors are observed through the global message list, which is emptied
 * before and after each test.
 */
#include "motion/mapping.h"

#include "model/model.h"
#include "motion/frame.h"
#include "tests/toolkit/scratch_dir.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::string kFixture = std::string(PIXREEL_TEST_DATA) + "/motion/mapping_three_bodies.map";

std::vector<int> Ints(const KtArray<int>& a) { return std::vector<int>(a.begin(), a.end()); }

// Six simple transforms tx..rz with the given variables.
KaUnlockedBodyMap SimpleMap(int bodyId, std::vector<int> vars)
{
    // The list needs six entries, one for each dof from 1 to 6. An entry of 0 leaves that dof
    // unbound: {7, 3, 0, 0, 0, 0} ties tx to variable 7 and ty to 3, and the other four drive
    // nothing.
    KaUnlockedBodyMap map;
    map.bodyId = bodyId;
    for (int dof = 1; dof <= 6; ++dof)
        map.appendSimple(dof, vars[size_t(dof - 1)]);
    return map;
}

class MappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Messages left from earlier would otherwise satisfy an errorPending check. A failed
        // ASSERT in SetUp also keeps the test body from running on an unread fixture.
        gMessageList.clear();
        ASSERT_TRUE(fixture.readFile(kFixture.c_str(), false));
    }
    void TearDown() override { gMessageList.clear(); }
    KaMapping fixture;
};

TEST_F(MappingTest, CopiesAreEqualAndEqualityIgnoresOrderAndCount)
{
    fixture.addInclude("sub.map", 10, -1);
    KaMapping copy(fixture);
    EXPECT_TRUE(copy == fixture);
    // The variable count takes no part in equality; the offset of an include does.
    copy.numSysVars = 40;
    EXPECT_TRUE(copy == fixture);
    (*static_cast<KaMappingInclude**>(copy.includes[0]))->sysVarIdOffset = 3;
    EXPECT_FALSE(copy == fixture);

    KaMapping reversed;
    for (int id : {3, 2, 1})
        reversed.insertBodyMap(*fixture.bodyMap(id));
    KaMapping forward;
    for (int id : {1, 2, 3})
        forward.insertBodyMap(*fixture.bodyMap(id));
    EXPECT_TRUE(reversed == forward);
    forward.bodyMap(2)->bodyId = 2; // unchanged
    forward.bodyMap(3)->findRx()->setSysVar(1);
    EXPECT_FALSE(reversed == forward);
}

TEST_F(MappingTest, CompareTransformsNamesTheFirstDifference)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(2, 0, "arm", KtCoordSystem());
    KaMapping fewer;
    fewer.insertBodyMap(*fixture.bodyMap(1));
    // The comparison is one-sided: the mapping it is called on may hold bodies the argument lacks,
    // but not the reverse.
    EXPECT_TRUE(fixture.compareTransforms(fewer, nullptr));
    EXPECT_FALSE(gMessageList.hasMessages());
    // With bodies 1 and 3 present, body 2 is the one left to be reported, by name when a model is
    // given and by id otherwise.
    fewer.insertBodyMap(*fixture.bodyMap(3));
    struct Case {
        const KaModel* model;
        const char* message;
    } cases[] = {
        {&model, "The source model has extra transformations for body \"arm\"."},
        {nullptr, "The source model has extra transformations for body with id of 2."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        EXPECT_FALSE(fewer.compareTransforms(fixture, c.model));
        ASSERT_TRUE(gMessageList.errorPending());
        EXPECT_STREQ(gMessageList.top()->text().c_str(), c.message);
    }
    gMessageList.clear();
    KaMapping other(fixture);
    other.bodyMap(3)->findRx()->setSysVar(2);
    EXPECT_FALSE(other.compareTransforms(fixture, nullptr));
    EXPECT_STREQ(gMessageList.top()->text().c_str(), "The transformations do not match for body with id of 3.");
}

TEST_F(MappingTest, SystemVariablesInUse)
{
    KaMapping m;
    m.addBodyMap(SimpleMap(1, {7, 3, 0, 0, 0, 0}));
    m.addBodyMap(SimpleMap(2, {0, 0, 0, 7, 0, 0}));
    KtArray<int> ids;
    // Variable 7 occurs in both bodies but is listed once, the result is ascending, and the zeros
    // of unbound dofs are left out.
    m.collectSysVarIds(ids);
    EXPECT_EQ(Ints(ids), (std::vector<int> {3, 7}));
    m.bodiesUsingSysVar(ids, 7);
    EXPECT_EQ(Ints(ids), (std::vector<int> {1, 2}));
    // 0 means no variable, so it matches nothing although both maps are full of zeros.
    m.bodiesUsingSysVar(ids, 0);
    EXPECT_EQ(ids.count(), 0);
    // Tx of body 1 uses variable 7, which rx of body 2 uses too. The body that owns the transform
    // is not listed itself.
    m.bodiesSharingSysVars(ids, m.bodyMap(1)->findTx());
    EXPECT_EQ(Ints(ids), (std::vector<int> {2}));
    EXPECT_FALSE(m.sharesSysVars(m.bodyMap(1)->findTy()));
    EXPECT_FALSE(m.sharesSysVars(m.bodyMap(1)->findTz()));
    KtList<KaUnlockedTransform*> using7;
    m.transformsUsingSysVar(using7, 7);
    EXPECT_EQ(using7.count(), 2);

    // Compacting renumbers 3 and 7 to 1 and 2; a scale channel keeps its id.
    KaMapping compact(m);
    // The returned array gives the old id for each new one: index 0 holds 3, now variable 1, and
    // index 1 holds 7, now variable 2.
    KtDArray<int> old = compact.compactSysVars();
    EXPECT_EQ(Ints(old), (std::vector<int> {3, 7}));
    EXPECT_EQ(compact.bodyMap(1)->getTxSysVar(), 2);
    EXPECT_EQ(compact.bodyMap(1)->getTySysVar(), 1);
    EXPECT_EQ(compact.numSysVars, 2);
    KaMapping scaled(m);
    scaled.bodyMap(2)->zScaleSysVar = 5;
    scaled.recountSysVars();
    scaled.compactSysVars();
    EXPECT_EQ(scaled.numSysVars, 5);
}

TEST_F(MappingTest, SlidersAndBlendEffectMaps)
{
    KaMapping m;
    m.blendEffectMaps.push_back(KaBlendEffectMap {"face", {{"smile", 4}}});
    m.blendEffectMaps.push_back(KaBlendEffectMap {"body", {{"smile", 8}}});
    m.blendEffectMaps.push_back(KaBlendEffectMap {"face", {{"frown", 5}, {"smile", 6}}});
    // The search goes on past a map of the right group that lacks the slider: "frown" stands only
    // in the second "face" map. Where both hold the slider, as with "smile", the earlier map wins
    // and gives 4, not 6.
    EXPECT_EQ(m.getSliderSysVar("frown", "face"), 5);
    EXPECT_EQ(m.getSliderSysVar("smile", "face"), 4);
    EXPECT_EQ(m.getSliderSysVar("smile", "hands"), 0);
    EXPECT_EQ(m.findBlendEffectMap("body")->sliders[0].sysVarId, 8);
    m.removeBlendEffectMaps("face");
    ASSERT_EQ(m.blendEffectMaps.size(), 1u);
    EXPECT_EQ(m.findBlendEffectMap("face"), nullptr);
}

TEST_F(MappingTest, LockAwareQuestions)
{
    KaLockableMapping m(fixture);
    // The locks name variables, not bodies. Variable 8 stays free, which keeps rz of body 2 from
    // counting as locked.
    m.locks.ids = {7, 1};
    // Body 2: rx=7 and rz = 7 - 8; only the simple rx is wholly locked.
    EXPECT_EQ(Ints(m.lockedDofs(2)), (std::vector<int> {4}));
    // One entry for each use, without merging: 7 drives rx and also takes part in rz.
    EXPECT_EQ(Ints(m.lockedSysVarIds(2)), (std::vector<int> {7, 7}));
    EXPECT_EQ(m.lockedDofs(0).count(), 0);
    KtArray<int> bodies;
    m.bodiesUsingSysVar(bodies, 7);
    EXPECT_EQ(bodies.count(), 0);
    m.locks.enabled = false;
    m.bodiesUsingSysVar(bodies, 7);
    EXPECT_EQ(Ints(bodies), (std::vector<int> {2}));
    EXPECT_EQ(m.lockedDofs(2).count(), 0);
}

TEST_F(MappingTest, BodyMapStorage)
{
    KaMapping m(fixture);
    m.changeBodyId(3, 3);
    EXPECT_NE(m.bodyMap(3), nullptr);
    m.changeBodyId(3, 40);
    // numBodyMaps follows the highest id, here 40 + 1, while bodyMaps.count() gives the maps
    // actually stored.
    EXPECT_EQ(m.numBodyMaps(), 41);
    EXPECT_EQ(m.bodyMap(3), nullptr);
    EXPECT_EQ(m.bodyMap(40)->bodyId, 40);
    m.changeBodyId(40, -1);
    EXPECT_NE(m.bodyMap(40), nullptr);
    m.removeBodyMap(1);
    EXPECT_EQ(m.bodyMaps.count(), 2);
    EXPECT_EQ(m.bodyMap(1), nullptr);
    m.addBodyMap(SimpleMap(6, {0, 0, 0, 0, 0, 0}));
    m.removeUnboundBodyMaps();
    EXPECT_EQ(m.bodyMap(6), nullptr);
    EXPECT_EQ(m.bodyMaps.count(), 2);
    // Ids that would index outside any sane table are refused.
    for (int id : {-1, KaMaxBodyId + 1}) {
        gMessageList.clear();
        m.insertBodyMap(SimpleMap(id, {1, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(gMessageList.errorPending());
        EXPECT_EQ(m.bodyMaps.count(), 2);
        EXPECT_EQ(m.numBodyMaps(), 41);
    }
}

// addBodyMap counts the variables without looking at the body maps it had:
// after every change of the mapping, it must count as a recount would.
TEST_F(MappingTest, AddBodyMapCountsAsARecountAfterEveryChange)
{
    KaBlendEffectMap blend;
    blend.sliderGroup = "brows";
    blend.sliders.push_back({KtStr("smile"), 40});
    // The steps are applied one after another to the same mapping, so each starts from what the
    // earlier ones left. std::function is needed because some of the lambdas capture the blend map
    // or the test object.
    const struct {
        const char* step;
        std::function<void(KaMapping&)> change;
    } steps[] = {
        {"read", [](KaMapping&) {}},
        {"added",
            [](KaMapping& m) {
                m.addBodyMap(SimpleMap(20, {30, 31, 0, 0, 0, 0}));
            }},
        {"inserted",
            [](KaMapping& m) {
                m.insertBodyMap(SimpleMap(21, {35, 0, 0, 0, 0, 0}));
            }},
        {"removed", [](KaMapping& m) { m.removeBodyMap(21); }},
        {"unbound removed",
            [](KaMapping& m) {
                m.insertBodyMap(SimpleMap(22, {0, 0, 0, 0, 0, 0}));
                m.bodyMap(22)->xScaleSysVar = 50;
                m.removeUnboundBodyMaps();
            }},
        {"renumbered", [](KaMapping& m) { m.renumberSysVars(KtArray<int>(31, 2)); }},
        {"compacted", [](KaMapping& m) { m.compactSysVars(); }},
        {"blend map", [&blend](KaMapping& m) { m.blendEffectMaps.push_back(blend); }},
        {"slider changed", [](KaMapping& m) { m.findBlendEffectMap(KtStr("brows"))->sliders[0].sysVarId = 3; }},
        {"blend map removed",
            [&blend](KaMapping& m) {
                // A second map of the same group joins the one whose slider was changed to 3; the
                // removal takes out both, and the slider on variable 40 with them.
                m.blendEffectMaps.push_back(blend);
                m.removeBlendEffectMaps(KtStr("brows"));
            }},
        {"count set", [](KaMapping& m) { m.numSysVars = 90; }},
        {"merged", [this](KaMapping& m) { m.mergeInclude(fixture, 100, -1); }},
        {"assigned", [this](KaMapping& m) { m = fixture; }},
        {"cleared", [](KaMapping& m) { m.clear(); }},
        {"built of a list",
            [this](KaMapping& m) {
                KtList<KaUnlockedBodyMap*> list;
                list.append(fixture.bodyMap(1));
                m = KaMapping(list);
            }},
    };
    KaMapping mapping(fixture);
    int id = 60;
    for (const auto& s : steps) {
        s.change(mapping);
        // The new map uses only variables 1 and 2, so a higher count has to come from what the
        // step left in the mapping. Ids run up from 60 to give each step a new body.
        mapping.addBodyMap(SimpleMap(id++, {1, 0, 0, 0, 0, 2}));
        // The recount is made on a copy; on the mapping itself it would mend a wrong count before
        // later steps could build on it.
        KaMapping recounted(mapping);
        recounted.recountSysVars();
        EXPECT_EQ(mapping.numSysVars, recounted.numSysVars) << s.step;
    }
    EXPECT_FALSE(gMessageList.errorPending());
}

TEST_F(MappingTest, AttributeValuesGoToVariablesOrTags)
{
    struct Case {
        KaBodyMapAttribute::Type_t type;
        double in;
        float stored;
    } cases[] = {
        {KaBodyMapAttribute::Boolean, 0.6, 1.0f},
        {KaBodyMapAttribute::Boolean, -3.2, 0.0f},
        {KaBodyMapAttribute::Boolean, 7.0, 1.0f},
        {KaBodyMapAttribute::Int, 2.5, 3.0f},
        {KaBodyMapAttribute::Float, 2.25, 2.25f},
    };
    for (const Case& c : cases) {
        KaFrame frame(1, 3);
        KaBodyMapAttribute a;
        a.name = "grip";
        a.sysVar = 2;
        a.type = c.type;
        // Variable 2 is stored at index 1. For a Boolean, 0.6 and 7.0 both become 1 and -3.2
        // becomes 0; an Int of 2.5 becomes 3.
        KaSetBodyMapAttributeValue(a, frame, 4, c.in);
        EXPECT_EQ(frame.values[1].value, c.stored);
    }
    KaFrame frame(1, 3);
    KaBodyMapAttribute a;
    a.name = "grip";
    // Without a variable the value goes into a tag named from the body id and the attribute name,
    // here body 4 and "grip".
    a.sysVar = 0;
    KaSetBodyMapAttributeValue(a, frame, 4, 0.5);
    EXPECT_STREQ(frame.tags.get("body4.grip").c_str(), "0.5");
    // A variable beyond the frame is kept as a tag, never written past it.
    a.sysVar = 9;
    KaSetBodyMapAttributeValue(a, frame, 4, 1.5);
    EXPECT_STREQ(frame.tags.get("body4.grip").c_str(), "1.5");
}

} // namespace
