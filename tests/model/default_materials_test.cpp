/*
 * Checks the two built-in materials and the bones that KaModel::addJointBones makes from the
 * offsets between bodies. Packed and Bones flatten a material's attributes and a model's bone list
 * into plain vectors, so that one comparison covers both content and order. The joint tests build
 * a hierarchy with addBody, run addJointBones with a material id and two flags, and compare the
 * whole bone list, which also shows which old bones were kept or replaced.
 */
#include "model/default_materials.h"

#include "model/bone.h"
#include "model/material.h"
#include "model/model.h"
#include "model_helpers.h"
#include "record_helpers.h"

#include <vector>

namespace {

using DefaultMaterialsTest = RecordTest;

// Each attribute packs itself at the start of the buffer and returns the end of what it wrote, and
// only that part is copied. The longest ones expected below take four floats, a kind code and
// three values, so the eight are enough.
std::vector<float> Packed(const KaMaterial& m)
{
    std::vector<float> out;
    for (Ka_MatAttr* a : KtListRange<Ka_MatAttr*>(m.attributes)) {
        float buffer[8];
        float* end = a->pack(buffer);
        out.insert(out.end(), buffer, end);
    }
    return out;
}

// Leaves out the material id, which the joint test looks at separately.
struct BoneEnds {
    int body;
    KtPoint first, second;
    bool operator==(const BoneEnds& o) const { return body == o.body && first == o.first && second == o.second; }
};

std::vector<BoneEnds> Bones(const KaModel& m)
{
    std::vector<BoneEnds> out;
    for (const KaBone* b : m.bones)
        out.push_back({b->bodyId, b->first, b->second});
    return out;
}

} // namespace

TEST_F(DefaultMaterialsTest, WellKnownMaterials)
{
    EXPECT_EQ(KaGetBoneMaterialName(), "bone_material");
    EXPECT_EQ(KaGetDefaultMaterialName(), "default_material");
    KaModel model;
    model.addBoneMaterial(4);
    model.addDefaultMaterial(5);
    const KaMaterial* bone = model.findMaterial("bone_material");
    const KaMaterial* plain = model.findMaterial(5);
    ASSERT_NE(bone, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(bone->id, 4);
    EXPECT_EQ(plain->name, "default_material");
    // Kind codes followed by the values, emission first, alpha last.
    EXPECT_EQ(Packed(*bone),
        (std::vector<float> {1, 0, 0, 0, 2, 0.7f, 0.7f, 0.7f, 3, 0.7f, 0.7f, 0.7f, 4, 0, 0, 0, 5, 30, 7, 1}));
    EXPECT_EQ(Packed(*plain),
        (std::vector<float> {
            1, 0, 0, 0, 2, 0.1402f, 0.1429f, 0.1429f, 3, 0.5f, 0.5f, 0.5f, 4, 0.1959f, 0.1959f, 0.1959f, 5, 60, 7, 1}));
    KaMaterial twice;
    KaSetToBoneMaterial(twice, 1);
    KaSetToBoneMaterial(twice, 1);
    // Setting a material does not clear it first: each call appends the same six attributes, so
    // two calls leave twelve.
    EXPECT_EQ(twice.attributes.count(), 12);
}

TEST_F(DefaultMaterialsTest, JointBones)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "one child", KtCoordSystem());
    model.addBody(2, 1, "three children", Translation(0, 2, 0));
    model.addBody(3, 2, "a", Translation(3, 0, 0));
    model.addBody(4, 2, "b", Translation(0, 3, 0));
    // The children of body 2 lie at (3, 0, 0), (0, 3, 0) and (1.5, 1.5, 0), with their mean at
    // (1.5, 1.5, 0). Body 2 therefore gets one bone from its origin to the mean and one from there
    // to each child, except this one, whose bone would have no length.
    model.addBody(5, 2, "at mean", Translation(1.5f, 1.5f, 0));
    model.addBody(6, 0, "all at origin", Translation(5, 0, 0));
    model.addBody(7, 6, "c", KtCoordSystem());
    model.addBody(8, 6, "d", KtCoordSystem());
    KaBone old;
    old.bodyId = 3;
    model.addBone(old);

    model.addJointBones(9, false, false);
    const std::vector<BoneEnds> expected = {
        {3, {0, 0, 0}, {0, 0, 0}}, // the leaf keeps its bone
        {1, {0, 0, 0}, {0, 2, 0}},
        {2, {0, 0, 0}, {1.5f, 1.5f, 0}},
        {2, {1.5f, 1.5f, 0}, {3, 0, 0}},
        {2, {1.5f, 1.5f, 0}, {0, 3, 0}},
        {6, {0, 0, 0}, {0, 0, 0}},
    };
    EXPECT_EQ(Bones(model), expected);
    // Entry 0 is the old bone of leaf 3, so entry 1 is the first one made by the call.
    EXPECT_EQ(model.bones[1]->materialId, 9);
    // A second run replaces the bones of the first instead of doubling them.
    model.addJointBones(9, false, false);
    EXPECT_EQ(Bones(model), expected);

    // With the first flag set, leaves get a bone too. It runs from the leaf's origin by the leaf's
    // own offset from its parent: body 3, placed at (3, 0, 0), ends at (3, 0, 0).
    model.addJointBones(9, true, false);
    std::vector<BoneEnds> leaves;
    for (const BoneEnds& b : Bones(model))
        if (b.body == 3 || b.body == 5)
            leaves.push_back(b);
    EXPECT_EQ(leaves, (std::vector<BoneEnds> {{3, {0, 0, 0}, {3, 0, 0}}, {5, {0, 0, 0}, {1.5f, 1.5f, 0}}}));
    // With both flags set, the leaf's bone has no length, and it still replaces the earlier one.
    model.addJointBones(9, true, true);
    EXPECT_EQ(model.body(3)->bones().count(), 1);
    EXPECT_EQ(model.body(3)->bones()[0]->second, KtPoint());

    KaModel lone;
    lone.addReferenceBody();
    // A reference body alone gets no bone, even with the leaf flags set.
    lone.addJointBones(1, true, true);
    EXPECT_TRUE(lone.bones.empty());
}

// Each body's old bones go before its new ones come: two bodies of one id
// (the second moved to that id in place) end with the second's bones only.
TEST_F(DefaultMaterialsTest, JointBonesOfBodiesThatShareAnId)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "first", KtCoordSystem());
    model.addBody(2, 0, "second", KtCoordSystem());
    model.addBody(3, 1, "a", Translation(2, 0, 0));
    model.addBody(4, 2, "b", Translation(0, 2, 0));
    // The body stays in slot 2 and only its id changes, and its child "b" follows to parent id 1.
    // Both bodies then have "a" and "b" as children, which is why the mean is (1, 1, 0).
    model.body(2)->setId(1);
    model.addJointBones(9, false, false);
    const std::vector<BoneEnds> expected = {
        {1, {0, 0, 0}, {1, 1, 0}},
        {1, {1, 1, 0}, {2, 0, 0}},
        {1, {1, 1, 0}, {0, 2, 0}},
    };
    EXPECT_EQ(Bones(model), expected);
    EXPECT_EQ(model.body(1)->bones().count(), 3);
}

// A parent id that leads back to where the walk began is walked once.
TEST_F(DefaultMaterialsTest, JointBonesOfAHierarchyThatLoops)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "a", Translation(1, 0, 0));
    model.addBody(2, 1, "b", Translation(0, 1, 0));
    // Closes the ring 0, 1, 2, 0. Body 0 is now a child of body 2, so it gets a bone like the
    // others, toward body 1 at (1, 0, 0).
    model.body(0)->setParentId(2);
    model.addJointBones(9, false, false);
    EXPECT_EQ(Bones(model),
        (std::vector<BoneEnds> {{1, {0, 0, 0}, {0, 1, 0}}, {2, {0, 0, 0}, {0, 0, 0}}, {0, {0, 0, 0}, {1, 0, 0}}}));
}
