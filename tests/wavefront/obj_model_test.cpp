/*
 * Checks the OBJ model as a data structure: when it counts as empty, how groups and element
 * indices are kept, and what copying, appending and scaling do. Records hold pointers to groups
 * that their model owns, so a copy or an append must point them at the receiving model's groups,
 * and an append must also shift the 1-based indices.
 */
#include "wavefront/obj_model.h"

#include "tests/wavefront/wavefront_helpers.h"

#include <cstring>

namespace {

class ObjModelTest : public WavefrontTest { };

TEST_F(ObjModelTest, Emptiness)
{
    KaWFModel model;
    EXPECT_TRUE(model.isEmpty());
    // The default group alone does not count as content, while the named group below does.
    model.addGroup(KtStr("[ungrouped]"));
    EXPECT_TRUE(model.isEmpty());
    KaWFModel named;
    named.addGroup(KtStr("a"));
    EXPECT_FALSE(named.isEmpty());
    KaWFModel param;
    param.paramVertices.add();
    EXPECT_FALSE(param.isEmpty());
    param.clearGeometry();
    EXPECT_TRUE(param.isEmpty());
}

TEST_F(ObjModelTest, GroupsAndIndices)
{
    KaWFModel model;
    KaWFGroup* first = model.addGroup(KtStr("a"));
    // addGroup makes a second group of the same name instead of looking for the first; findGroup
    // returns the earlier one and adds nothing on a miss.
    KaWFGroup* second = model.addGroup(KtStr("a"));
    EXPECT_NE(first, second);
    EXPECT_EQ(model.groups.size(), 2u);
    EXPECT_EQ(model.findGroup(KtStr("a")), first);
    EXPECT_EQ(model.findGroup(KtStr("b")), nullptr);
    EXPECT_EQ(model.groups.size(), 2u);

    KaWFElement e;
    e.addVertexIndex(5);
    e.addVertexIndex(7);
    // Applies to the vertex added last and fills the gap before it with 0, giving {0, 2}; the
    // unused normal list stays empty.
    e.setTextureIndex(2);
    EXPECT_EQ(e.count, 2);
    EXPECT_EQ(Indices(e.vertexIndices), (std::vector<int> {5, 7}));
    EXPECT_EQ(Indices(e.textureIndices), (std::vector<int> {0, 2}));
    EXPECT_EQ(e.normalIndices.count(), 0);
}

TEST_F(ObjModelTest, SameGroupsAndNames)
{
    KaWFGroup a(KtStr("a")), b(KtStr("b")), otherA(KtStr("a"));
    // Names decide here, not pointers or order.
    EXPECT_TRUE(KaWFSameGroups({&a, &b}, {&b, &otherA}));
    EXPECT_FALSE(KaWFSameGroups({&a, &b}, {&a}));
    EXPECT_TRUE(KaWFSameGroups({}, {}));
    EXPECT_TRUE(KaWFGroupListHasName({nullptr, &b}, KtStr("b")));
    EXPECT_FALSE(KaWFGroupListHasName({nullptr, &b}, KtStr("a")));
}

TEST_F(ObjModelTest, CopiesNameTheirOwnGroups)
{
    auto* source = new KaWFModel;
    ASSERT_TRUE(ReadObjText(*source, "v 0 0 0\nv 1 0 0\ng a b\nv 0 1 0\nvp 1 2\nf 1 2 3\n"));
    KaWFModel copy(*source);
    KaWFModel assigned;
    assigned = *source;
    // Freed before the checks, so a pointer still aimed at the source's groups would dangle.
    delete source;
    for (const KaWFModel* m : {&copy, &assigned}) {
        ASSERT_EQ(m->groups.size(), 3u);
        EXPECT_EQ(m->vertices[2]->groups[0], m->groups[1]);
        EXPECT_EQ(GroupNames(m->elements[0]->groups), (std::vector<std::string> {"a", "b"}));
        EXPECT_EQ(m->elements[0]->groups[1], m->groups[2]);
        ASSERT_EQ(m->paramVertices.size(), 1u);
        EXPECT_EQ(m->paramVertices[0]->valueCount, 2);
    }
}

TEST_F(ObjModelTest, AppendMovesIndicesAndMergesGroups)
{
    KaWFModel model;
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "v " + std::to_string(i) + " 0 0\n";
    ASSERT_TRUE(ReadObjText(model, ten + "vt 0 0\nusemtl red\nf 1/1 2/1 3/1\n"));
    KaWFModel other;
    ASSERT_TRUE(
        ReadObjText(other, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 1 1\nusemtl blue\nf 1/1 2/1 3/1\ng leg\nf 2 3 4\n"));
    // Vertex 1 of the other model becomes 10 + 1 = 11 and texture index 1 becomes 2; [ungrouped]
    // merges with the group of that name and leg is added.
    model.append(other);
    EXPECT_EQ(GroupNames(model.groups), (std::vector<std::string> {"[ungrouped]", "leg"}));
    ASSERT_EQ(model.elements.size(), 3u);
    EXPECT_EQ(Indices(model.elements[1]->vertexIndices), (std::vector<int> {11, 12, 13}));
    EXPECT_EQ(Indices(model.elements[1]->textureIndices), (std::vector<int> {2, 2, 2}));
    EXPECT_EQ(model.elements[1]->groups[0], model.groups[0]);
    EXPECT_EQ(model.elements[2]->groups[0], model.groups[1]);
    EXPECT_EQ(model.vertices[10]->groups[0], model.groups[0]);
    ASSERT_EQ(model.materialNames.count(), 2);
    EXPECT_EQ(std::string(model.materialNames[1].c_str()), "blue");
}

TEST_F(ObjModelTest, ScalingByOneLeavesEveryBit)
{
    KaWFVertex v(0.1f, -3.3f, 1e-30f);
    std::vector<KaWFVertex*> list {&v};
    KaWFVertex before = v;
    KaScaleWFVertices(list, 1.0f);
    // Compares raw bytes, since EXPECT_FLOAT_EQ would let a tiny change pass; it reads x, y and z
    // as three floats in a row.
    EXPECT_EQ(std::memcmp(&v.x, &before.x, 3 * sizeof(float)), 0);
    KaScaleWFVertices(list, 2.0f);
    EXPECT_FLOAT_EQ(v.y, -6.6f);
}

} // namespace
