/*
 * Exercises merging one model into another: body ids are raised by an offset, names get a suffix,
 * and material ids are mapped to equal or newly added materials. The fixture builds two small
 * models with overlapping names, and each test merges them, or models of its own, and then reads
 * back bodies, elements, materials and slider groups. Errors are observed through the shared
 * message list rather than a return value, so a test that looks for one message must know what was
 * on the list before the merge.
 */
#include "model/model.h"

#include "edit_helpers.h"
#include "model/bone.h"
#include "model/material.h"
#include "model/slider_group.h"
#include "model/tmesh.h"
#include "model_helpers.h"
#include "record_helpers.h"

#include <string>
#include <vector>

namespace {

// Shininess is the one property set besides id and name, so two materials made here with the same
// shininess differ in nothing else. That is how the tests choose between equal and unequal
// materials.
KaMaterial Material(int id, const char* name, float shininess)
{
    KaMaterial m;
    m.id = id;
    m.name = name;
    static_cast<Ka_MatFAttr*>(m.addShininess())->value = shininess;
    return m;
}

const std::vector<KtPoint> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Gives each material as "name=id" in list order, so one comparison checks names, new ids and the
// order of adding.
std::vector<std::string> MaterialNames(const KaModel& m)
{
    std::vector<std::string> names;
    for (KaMaterial* mat : KtListRange<KaMaterial*>(m.materials))
        names.push_back(std::string(mat->name.c_str()) + "=" + std::to_string(mat->id));
    return names;
}

// This model: body 0, body 1 "arm", material 1 "skin". The other model:
// body 0, body 5 "arm" with child 15 "hand", body 7 "leg"; material 3
// "skin" equal to this model's, material 4 "eye".
class ModelMergeTest : public RecordTest {
protected:
    // Effects are added through the pointers that addPolygon returns, since those reach the
    // polygons held by the model. The mesh is filled in before it is added, because it goes in as
    // a copy.
    void SetUp() override
    {
        RecordTest::SetUp();
        model.addReferenceBody();
        model.addBody(1, 0, "arm", KtCoordSystem());
        model.addMaterial(Material(1, "skin", 1));

        other.addReferenceBody();
        other.addBody(5, 0, "arm", Translation(1, 0, 0));
        other.addBody(15, 5, "hand", Translation(0, 1, 0));
        other.addBody(7, 0, "leg", KtCoordSystem());
        other.addMaterial(Material(3, "skin", 1));
        other.addMaterial(Material(4, "eye", 2));
        KaPolygon* hand = other.addPolygon(15, MakePolygon(15, 4, kTriangle));
        AddFlex2(hand->vertices[0], 5, 0.5f);
        AddFlex2(hand->vertices[1], 0, 0.25f);
        AddFlex(hand->vertices[2], 0.5f);
        KaPolygon* arm = other.addPolygon(5, MakePolygon(5, 3, kTriangle));
        // The id 15 is ambiguous on purpose: it is the hand here, but with an offset of 10 it is
        // also the arm's new id. Raising a reference twice would give 35 instead of 25.
        AddFlex2(arm->vertices[0], 15, 0.5f);
        KaTMesh mesh;
        mesh.bodyId = 7;
        mesh.materialId = 4;
        mesh.vertices.resize(3);
        mesh.swapFlags.resize(3);
        AddFlex2(mesh.vertices[0], 5, 0.5f);
        other.addTMeshCopy(7, mesh);
        KaBone bone;
        bone.bodyId = 7;
        bone.materialId = 3;
        other.addBone(bone);
        auto* group = new KaMDSliderGroup;
        group->name = "face";
        other.sliderGroups.append(group);
    }

    KaModel model;
    KaModel other;
};

TEST_F(ModelMergeTest, MergedBodiesElementsAndMaterials)
{
    // With an offset of 10, bodies 5, 15 and 7 become 15, 25 and 17. The number 15 thus names a
    // different body before and after the merge.
    model.merge(other, 10, "_b");
    EXPECT_TRUE(Messages().empty());
    ASSERT_NE(model.body(15), nullptr);
    ASSERT_NE(model.body(25), nullptr);
    ASSERT_NE(model.body(17), nullptr);
    EXPECT_EQ(*model.body(15)->name(), "arm_b");
    EXPECT_EQ(model.body(15)->parentId(), 0);
    EXPECT_EQ(model.body(17)->parentId(), 0);
    // The parent link has to follow the raised id, 5 to 15, while the transform is copied
    // unchanged.
    EXPECT_EQ(model.body(25)->parent(), model.body(15));
    EXPECT_EQ(model.body(25)->transform(), Translation(0, 1, 0));
    // skin equals this model's skin; eye is new, after the highest id.
    EXPECT_EQ(MaterialNames(model), (std::vector<std::string> {"skin=1", "eye=2"}));

    const KaPolygon* hand = model.body(25)->polygons()[0];
    EXPECT_EQ(hand->bodyId, 25);
    // The polygon used material 4 in the other model. That material was added here as 2, so the
    // element must carry the new id.
    EXPECT_EQ(hand->materialId, 2);
    EXPECT_EQ(Effects(hand->vertices[0]), (std::vector<EffectSummary> {{3, 0.5f, 15}}));
    // Body 0 is this model's own root: references to it are not offset.
    EXPECT_EQ(Effects(hand->vertices[1]), (std::vector<EffectSummary> {{3, 0.25f, 0}}));
    // The effect made by AddFlex shows -1 in the body place. The offset must not turn that into 9.
    EXPECT_EQ(Effects(hand->vertices[2]), (std::vector<EffectSummary> {{2, 0.5f, -1}}));
    // Raised once: 15 names the hand in the other model, 25 here.
    EXPECT_EQ(Effects(model.body(15)->polygons()[0]->vertices[0]), (std::vector<EffectSummary> {{3, 0.5f, 25}}));
    EXPECT_EQ(model.body(15)->polygons()[0]->materialId, 1);
    const KaTMesh* mesh = model.body(17)->tmeshes()[0];
    EXPECT_EQ(mesh->materialId, 2);
    EXPECT_EQ(Effects(mesh->vertices[0]), (std::vector<EffectSummary> {{3, 0.5f, 15}}));
    ASSERT_EQ(model.body(17)->bones().count(), 1);
    EXPECT_EQ(model.body(17)->bones()[0]->materialId, 1);
    ASSERT_NE(model.findSliderGroup("face"), nullptr);

    // Writing the merged model, reading it and writing it again must give the same text, which
    // catches ids or links that only look right in memory.
    KaModel back;
    ASSERT_TRUE(ReadsBack(V1Text(model), &back));
    EXPECT_EQ(V1Text(back), V1Text(model));
}

// Each case adds one material to a model that may already use its name. Equality covers the name
// too: "hide" with the same shininess as "skin" is still added. A taken name first gets the suffix
// if there is one, then a number counted from 2, so "skin" becomes "skin_b", and "skin_b_2" if
// that is taken as well. With "skin_2" taken and no suffix, the result is "skin_3".
TEST_F(ModelMergeTest, MaterialNamesThatAreTaken)
{
    struct Case {
        const char* name;
        std::vector<KaMaterial> mine;
        KaMaterial theirs;
        const char* suffix;
        std::vector<std::string> want;
    } cases[] = {
        {"equal but named otherwise", {Material(1, "skin", 1)}, Material(3, "hide", 1), nullptr, {"skin=1", "hide=2"}},
        {"equal, other name taken", {Material(1, "skin", 1), Material(2, "hide", 5)}, Material(3, "hide", 1), nullptr,
            {"skin=1", "hide=2", "hide_2=3"}},
        {"name taken, suffix", {Material(1, "skin", 1)}, Material(3, "skin", 9), "_b", {"skin=1", "skin_b=2"}},
        {"name and suffixed name taken", {Material(1, "skin", 1), Material(2, "skin_b", 3)}, Material(3, "skin", 9),
            "_b", {"skin=1", "skin_b=2", "skin_b_2=3"}},
        {"name taken, no suffix", {Material(1, "skin", 1), Material(2, "skin_2", 3)}, Material(3, "skin", 9), nullptr,
            {"skin=1", "skin_2=2", "skin_3=3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KaModel mine;
        mine.addReferenceBody();
        for (const KaMaterial& m : c.mine)
            mine.addMaterial(m);
        KaModel theirs;
        theirs.addReferenceBody();
        theirs.addMaterial(c.theirs);
        mine.merge(theirs, 10, c.suffix);
        EXPECT_EQ(MaterialNames(mine), c.want);
    }
}

// Offset 0 leaves the arm at 5, which "five" holds, and offset -4 moves it to 1, which this
// model's arm holds. With offset 10 the ids are free, but without a suffix the name "arm"
// collides; a null suffix acts like an empty one. Exactly one message is expected per case, so the
// merge stops at the first duplicate.
TEST_F(ModelMergeTest, DuplicatesStopTheMerge)
{
    struct Case {
        int offset;
        const char* suffix;
        std::string message;
    } cases[] = {
        {0, "", "E:Using the specified body id offset (0) would result in a duplicate body id for body 5 (arm)."},
        {-4, "_b", "E:Using the specified body id offset (-4) would result in a duplicate body id for body 1 (arm)."},
        {10, "", "E:Using the specified body suffix ()  would result in a duplicate body name (arm)."},
        {10, nullptr, "E:Using the specified body suffix ()  would result in a duplicate body name (arm)."},
    };
    for (const Case& c : cases) {
        // The list is shared by all cases, so an earlier case's error would otherwise show up in
        // this comparison.
        gMessageList.clear();
        KaModel mine;
        mine.addReferenceBody();
        mine.addBody(1, 0, "arm", KtCoordSystem());
        mine.addBody(5, 0, "five", KtCoordSystem());
        mine.merge(other, c.offset, c.suffix);
        EXPECT_EQ(Messages(), std::vector<std::string> {c.message});
        // Materials went in first; no body, and no slider group.
        EXPECT_EQ(mine.countBodies(), 2);
        // This model starts with no materials, so both are the other model's.
        EXPECT_EQ(mine.materials.count(), 2);
        EXPECT_EQ(mine.sliderGroups.count(), 0);
    }
}

// The merge has to judge by its own errors, not by whether the message list is empty. The four
// bodies are 1, 15, 25 and 17, as countBodies leaves out body 0.
TEST_F(ModelMergeTest, OlderErrorDoesNotStopTheMerge)
{
    KtPushError("older");
    model.merge(other, 10, "_b");
    EXPECT_EQ(model.countBodies(), 4);
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:older"});
}

// With no body to add beyond the root, materials and slider groups still have to come across.
TEST_F(ModelMergeTest, ModelOfBodyZeroOnly)
{
    KaModel bare;
    bare.addReferenceBody();
    bare.addMaterial(Material(2, "eye", 2));
    auto* group = new KaMDSliderGroup;
    group->name = "face";
    bare.sliderGroups.append(group);
    model.merge(bare, 10, "_b");
    EXPECT_EQ(model.countBodies(), 1);
    EXPECT_EQ(MaterialNames(model), (std::vector<std::string> {"skin=1", "eye=2"}));
    EXPECT_NE(model.findSliderGroup("face"), nullptr);
}

// The material map was sized by the other model's highest material id: an
// id of 2147483647 aborted the merge, 200,000,000 cost 785 MB.
TEST_F(ModelMergeTest, HugeMaterialIdsMapWithoutSizing)
{
    KaModel huge;
    huge.addReferenceBody();
    huge.addBody(1, 0, "arm", KtCoordSystem());
    huge.addMaterial(Material(2147483647, "huge", 3));
    huge.addMaterial(Material(200000000, "large", 4));
    huge.addPolygon(1, MakePolygon(1, 2147483647, kTriangle));
    huge.addPolygon(1, MakePolygon(1, 200000000, kTriangle));
    model.merge(huge, 10, "_b");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(MaterialNames(model), (std::vector<std::string> {"skin=1", "huge=2", "large=3"}));
    ASSERT_EQ(model.polygons.size(), 2u);
    EXPECT_EQ(model.polygons[0]->materialId, 2);
    EXPECT_EQ(model.polygons[1]->materialId, 3);

    // A model whose own highest id is the largest int takes a free one.
    huge.merge(model, 100, "_c");
    EXPECT_EQ(MaterialNames(huge), (std::vector<std::string> {"huge=2147483647", "large=200000000", "skin=1"}));
    ASSERT_NE(huge.body(111), nullptr);
    ASSERT_EQ(huge.body(111)->polygons().count(), 2);
    EXPECT_EQ(huge.body(111)->polygons()[0]->materialId, 2147483647);
}

// Merging a model into itself walked the lists it was adding to and never
// ended.
TEST_F(ModelMergeTest, ModelMergesIntoItself)
{
    model.addPolygon(1, MakePolygon(1, 1, kTriangle));
    auto* group = new KaMDSliderGroup;
    group->name = "face";
    model.sliderGroups.append(group);
    model.merge(model, 10, "_b");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(model.countBodies(), 2);
    ASSERT_NE(model.body(11), nullptr);
    EXPECT_EQ(*model.body(11)->name(), "arm_b");
    EXPECT_EQ(model.body(11)->parent(), model.body(0));
    EXPECT_EQ(model.body(11)->polygons().count(), 1);
    EXPECT_EQ(MaterialNames(model), std::vector<std::string> {"skin=1"});
    EXPECT_EQ(model.sliderGroups.count(), 2);
    EXPECT_TRUE(ReadsBack(V1Text(model)));
}

} // namespace
