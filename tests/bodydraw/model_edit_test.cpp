/*
 * Builds small models from text and checks the operations that edit a whole model: making joint
 * bones, scaling, changing parents, baking a pose, moving elements between bodies and computing
 * masses. Each test joins body, vertex and geometry texts, loads them through one helper and
 * compares local, draw or global matrices and vertex positions with values worked out by hand. The
 * message list is global, so the fixture empties it after each test to keep a provoked error from
 * reaching the next one.
 */
#include "bodydraw/drawable_model.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "motion/body_map.h"
#include "motion/body_scaling.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {
// The parent name GLOBAL makes a top-level body. The translation is relative to the parent and the
// rotation is zero, so expected positions follow from adding up translations.
std::string bodyText(const char* name, const char* parent, const char* translation = "0 0 0")
{
    return std::string("BODY {\n NAME: ") + name + "\n COORDINATE_SYSTEM {\n  TRANSLATION: " + translation
        + "\n  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: " + parent + "\n}\n";
}

void build(KagModel& model, const std::string& text)
{
    // Each model built here starts with this one material, so it is material 1, and the geometry
    // texts refer to it by name. Bodies get ids from 1 in the order of their texts, which tests
    // rely on when they pass a bare id.
    std::istringstream in("Kor Graphic Model File\nv2.00\nMATERIAL {\n NAME: bone_material\n}\n" + text);
    ASSERT_TRUE(model.read(in, ".")) << gMessageList.top()->text().c_str();
}

void expectPoint(const KtPoint& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-5);
    EXPECT_NEAR(p.y, y, 1e-5);
    EXPECT_NEAR(p.z, z, 1e-5);
}

std::vector<KtPoint> positions(const KagBody& b)
{
    std::vector<KtPoint> out;
    for (const KagVertex* v : b.vertices)
        out.push_back(*v);
    return out;
}

class ModelEdit : public ::testing::Test {
protected:
    void TearDown() override { gMessageList.clear(); }
};
} // namespace

TEST_F(ModelEdit, JointBonesReachTheChildren)
{
    KagModel model;
    // The children of two share the place (0, 10, 0), which is also their average, so one bone
    // serves both. For three the average of (2, 0, 0) and (-2, 0, 0) is the origin, where neither
    // child sits, so the bone to the average is followed by one to each child.
    build(model,
        bodyText("one", "GLOBAL") + bodyText("kid", "one", "0 10 0") + bodyText("two", "GLOBAL")
            + bodyText("k1", "two", "0 10 0") + bodyText("k2", "two", "0 10 0") + bodyText("three", "GLOBAL")
            + bodyText("k3", "three", "2 0 0") + bodyText("k4", "three", "-2 0 0"));
    KagMaterial* m = model.getMaterial(1);
    struct Case {
        const char* body;
        std::vector<std::pair<KtPoint, KtPoint>> bones;
    };
    const Case cases[] = {
        {"one", {{KtPoint(), KtPoint(0, 10, 0)}}},
        {"two", {{KtPoint(), KtPoint(0, 10, 0)}}}, // both children at the average
        {"three", {{KtPoint(), KtPoint()}, {KtPoint(), KtPoint(2, 0, 0)}, {KtPoint(), KtPoint(-2, 0, 0)}}},
    };
    for (const Case& c : cases) {
        KagBody* b = model.findBody(c.body);
        model.makeJointBones(b, m, false);
        ASSERT_EQ(b->bones.count(), int(c.bones.size())) << c.body;
        for (size_t i = 0; i < c.bones.size(); ++i) {
            const KagBone& bone = b->bones[int(i)];
            expectPoint(bone.start, c.bones[i].first.x, c.bones[i].first.y, c.bones[i].first.z);
            expectPoint(bone.end, c.bones[i].second.x, c.bones[i].second.y, c.bones[i].second.z);
            EXPECT_EQ(bone.material, m);
        }
    }

    // A leaf gets one bone of no length when asked always, unless it has
    // exactly one bone already; without a material nothing happens.
    KagBody* kid = model.findBody("kid");
    model.makeJointBones(kid, m, false);
    EXPECT_EQ(kid->bones.count(), 0);
    model.makeJointBones(kid, nullptr, true);
    EXPECT_EQ(kid->bones.count(), 0);
    model.makeJointBones(kid, m, true);
    ASSERT_EQ(kid->bones.count(), 1);
    expectPoint(kid->bones[0].end, 0, 0, 0);
    // The end is moved so that a rebuilt bone would show: it would be back at zero length.
    kid->bones[0].end = KtPoint(1, 1, 1);
    model.makeJointBones(kid, m, true);
    ASSERT_EQ(kid->bones.count(), 1);
    expectPoint(kid->bones[0].end, 1, 1, 1);

    // The whole tree, with a default material made for it.
    KagModel fresh;
    build(fresh, bodyText("a", "GLOBAL") + bodyText("b", "a", "0 3 0"));
    bool created = false;
    fresh.addJointBones(-1, true, &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(fresh.countMaterials(), 2);
    ASSERT_EQ(fresh.findBody("a")->bones.count(), 1);
    expectPoint(fresh.findBody("a")->bones[0].end, 0, 3, 0);
    EXPECT_EQ(fresh.findBody("a")->bones[0].material, fresh.getMaterial(2));
    EXPECT_EQ(fresh.findBody("b")->bones.count(), 1);
}

TEST_F(ModelEdit, TopLevelBodyScales)
{
    KagModel model;
    build(model,
        bodyText("a", "GLOBAL") + bodyText("b", "GLOBAL") + bodyText("stray_element_body", "GLOBAL")
            + bodyText("c", "a"));
    auto scales = [&model]() {
        KtList<KaNamedFloat> list;
        model.getBodyScales(list);
        std::vector<KaNamedFloat> out;
        for (const KaNamedFloat& f : KtListRange<KaNamedFloat>(list))
            out.push_back(f);
        return out;
    };
    for (const char* name : {"a", "b", "stray_element_body"})
        model.findBody(name)->scaleFactor = 1.2f;
    model.findBody("stray_element_body")->scaleFactor = 3.0f; // not counted
    std::vector<KaNamedFloat> same = scales();
    // Equal scales come back as one entry with a null name. Once they differ, each top-level body
    // gets its own named entry. The body c is missing from both lists because it hangs under a.
    ASSERT_EQ(same.size(), 1u);
    EXPECT_FLOAT_EQ(same[0].value, 1.2f);
    EXPECT_TRUE(same[0].name.isNull());

    model.findBody("b")->scaleFactor = 1.0f;
    std::vector<KaNamedFloat> each = scales();
    ASSERT_EQ(each.size(), 2u);
    EXPECT_EQ(each[0].name, "a");
    EXPECT_FLOAT_EQ(each[0].value, 1.2f);
    EXPECT_EQ(each[1].name, "b");

    KtList<KaNamedFloat> wanted;
    // A null name gives the scale for top-level bodies that are not named: a takes 1.1 and b the
    // 0.9 of the first null entry. The child c and stray_element_body take no part and read 1.
    wanted.append(KaNamedFloat {1.1f, "a"});
    wanted.append(KaNamedFloat {0.9f, KtStr()});
    wanted.append(KaNamedFloat {0.5f, KtStr()}); // later null names are ignored
    EXPECT_TRUE(model.setBodyScales(wanted));
    EXPECT_FLOAT_EQ(model.findBody("a")->scale(), 1.1f);
    EXPECT_FLOAT_EQ(model.findBody("b")->scale(), 0.9f);
    EXPECT_FLOAT_EQ(model.findBody("stray_element_body")->scale(), 1.0f);
    EXPECT_FLOAT_EQ(model.findBody("c")->scale(), 1.0f);
    // The rest global matrices follow: c sits in a, scaled by 1.1.
    EXPECT_NEAR(model.findBody("c")->restGlobalMatrix.m[0], 1.1f, 1e-6);
    EXPECT_FALSE(model.setBodyScales(wanted));
}

TEST_F(ModelEdit, UniformScalingOfBodiesAndSubtrees)
{
    KagModel model;
    build(model,
        bodyText("a", "GLOBAL") + bodyText("b", "a", "0 2 0")
            + "VERTICES {\n NAME: a_vertices\n COORDINATES {\n  0 0 0\n  1 0 0\n  0 1 0\n }\n}\n"
              "VERTICES {\n NAME: b_vertices\n COORDINATES {\n  0 0 0\n  1 0 0\n  0 1 0\n }\n}\n"
              "GEOMETRY {\n BODY: a\n VERTICES: a_vertices\n MATERIAL_GROUP {\n"
              "  MATERIAL: bone_material\n  POLYGONS {\n   1 2 3\n  }\n }\n}\n"
              "GEOMETRY {\n BODY: b\n VERTICES: b_vertices\n MATERIAL_GROUP {\n"
              "  MATERIAL: bone_material\n  POLYGONS {\n   1 2 3\n  }\n }\n}\n");
    KagBody* a = model.findBody("a");
    KagBody* b = model.findBody("b");
    const std::vector<KtPoint> before = positions(*a);
    // A factor of 1 changes nothing: the vertices stay, and no joint bone is made although a has a
    // child.
    model.scaleBodyUniform(a, false, 1.0f);
    EXPECT_EQ(a->bones.count(), 0);
    EXPECT_EQ(positions(*a)[1].x, before[1].x);

    // Vertices are scaled in their own body's frame, and the child's offset grows along from (0,
    // 2, 0) to (0, 4, 0). The vertex (0, 1, 0) of b has to end at (0, 2, 0); a larger value would
    // mean it was scaled twice.
    EXPECT_FLOAT_EQ(model.scaleSubtree(a, false, 2.0f), 2.0f);
    expectPoint(*a->vertices[1], 2, 0, 0);
    expectPoint(*b->vertices[2], 0, 2, 0);
    expectPoint(b->localMatrix.translation(), 0, 4, 0);
    // a has a child, so it got a joint bone to the moved child.
    ASSERT_EQ(a->bones.count(), 1);
    expectPoint(a->bones[0].end, 0, 4, 0);
    EXPECT_FLOAT_EQ(a->maxX, 2.0f);
}

TEST_F(ModelEdit, ScalingsAndTheirUndoRestoreTheModel)
{
    KagModel model;
    build(model,
        bodyText("a", "GLOBAL", "0 5 0") + bodyText("b", "a", "0 10 0")
            + "VERTICES {\n NAME: b_vertices\n COORDINATES {\n  0 0 0\n  1 0 0\n  1 1 0\n  0 1 0\n }\n"
              " EFFECTS {\n  FLEX {\n   BODY: a\n   WEIGHTS {\n    0.5 1\n    0.25 2\n   }\n  }\n }\n}\n"
              "GEOMETRY {\n BODY: b\n VERTICES: b_vertices\n MATERIAL_GROUP {\n"
              "  MATERIAL: bone_material\n  POLYGONS {\n   1 2 3 4\n  }\n }\n}\n");
    KagBody* b = model.findBody("b");
    const std::vector<KtPoint> rest = positions(*b);

    KaBodyScalingSet set;
    KaBodyScaling s;
    s.bodyId = 2;
    s.scale = KtPoint(2, 3, 1);
    // The correction is the body's new origin in its parent's frame, not an amount to add: b goes
    // from height 10 to 12, and a is given its present (0, 5, 0) so that it stays put.
    s.originCorrection = KtPoint(0, 12, 0);
    set.add(s);
    KaBodyScaling onA;
    onA.bodyId = 1;
    onA.scale = KtPoint(1, 1, 1);
    onA.originCorrection = KtPoint(0, 5, 0);
    set.add(onA);
    model.setScalings(set);
    ASSERT_NE(model.undoScalings, nullptr);
    expectPoint(b->localMatrix.translation(), 0, 12, 0);
    expectPoint(b->drawMatrix.translation(), 0, 12, 0);
    // Vertices without flex effects are simply scaled.
    expectPoint(*b->vertices[2], 2, 3, 0);
    expectPoint(*b->vertices[3], 0, 3, 0);
    // A flexing vertex also follows its joint partly: the parent is not
    // scaled, but the body's origin moved up by 2.
    expectPoint(*b->vertices[0], 0, -1, 0);

    // Applying the set again starts over from the unscaled model, not on
    // top, and flexing vertices do not drift.
    model.setScalings(set);
    expectPoint(*b->vertices[2], 2, 3, 0);
    expectPoint(*b->vertices[0], 0, -1, 0);

    model.removeScalings();
    EXPECT_EQ(model.undoScalings, nullptr);
    expectPoint(b->localMatrix.translation(), 0, 10, 0);
    const std::vector<KtPoint> back = positions(*b);
    ASSERT_EQ(back.size(), rest.size());
    // This takes in the flexing vertices too, whose rest positions could not be found by just
    // dividing by the scale.
    for (size_t i = 0; i < rest.size(); ++i)
        expectPoint(back[i], rest[i].x, rest[i].y, rest[i].z);
    model.removeScalings(); // nothing held: nothing happens
    expectPoint(b->localMatrix.translation(), 0, 10, 0);
}

TEST_F(ModelEdit, BodiesMoveUnderOtherParentsInPlace)
{
    KagModel model;
    build(model, bodyText("a", "GLOBAL", "1 0 0") + bodyText("b", "a", "0 2 0") + bodyText("c", "GLOBAL", "0 0 3"));
    // At first b stands at (1, 0, 0) + (0, 2, 0) = (1, 2, 0). To stay there under c at (0, 0, 3),
    // its local translation has to become (1, 2, -3).
    model.reparentBody(2, 3, true);
    KagBody* b = model.getBody(2);
    EXPECT_EQ(b->parentId(), 3);
    expectPoint(b->restGlobalMatrix.translation(), 1, 2, 0); // stays where it was
    expectPoint(b->localMatrix.translation(), 1, 2, -3);

    // Body 2 now hangs under 3, so this would close a loop that never reaches the top level. The
    // call leaves an error message and keeps parent id 0, which stands for no parent.
    model.reparentBody(3, 2, false); // under its own child: refused
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(model.getBody(3)->parentId(), 0);

    // The new body takes the given id 7, although that leaves a gap after 3, and steps in between
    // c and b.
    KagBody* above = model.insertBodyAbove(b, 7);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(above->parentId(), 3);
    EXPECT_EQ(b->parentId(), 7);
    expectPoint(b->restGlobalMatrix.translation(), 1, 2, 0);
    EXPECT_TRUE(model.isValid());
}

// The frame moves b by 2 along x. Baked, that is b's rest transform; its
// vertex flexing half towards a stays half behind.
TEST_F(ModelEdit, BakedPoseBecomesTheRestPose)
{
    KagModel model;
    build(model,
        bodyText("a", "GLOBAL") + bodyText("b", "a", "0 10 0")
            + "VERTICES {\n NAME: b_vertices\n COORDINATES {\n  0 0 0\n  1 0 0\n  0 1 0\n }\n"
              " EFFECTS {\n  FLEX {\n   BODY: a\n   WEIGHTS {\n    0.5 1\n   }\n  }\n }\n}\n"
              "GEOMETRY {\n BODY: b\n VERTICES: b_vertices\n MATERIAL_GROUP {\n"
              "  MATERIAL: bone_material\n  POLYGONS {\n   1 2 3\n  }\n }\n}\n");
    // Dof 1 is the shift along x and takes its value from variable 1, so the single value 2 in the
    // frame moves b by 2.
    KtList<int> dofs, vars;
    dofs.append(1);
    vars.append(1);
    KtList<KaUnlockedBodyMap*> maps;
    auto* map = new KaUnlockedBodyMap(2, dofs, vars);
    maps.append(map);
    KaMapping mapping(maps);
    // The mapping is used after its map is deleted, so it must not depend on the pointer that was
    // passed in.
    delete map;
    KtArray<float> values(1, 2.0f);
    KaFrame frame(1, values);

    model.bakePose(mapping, frame);
    KagBody* b = model.findBody("b");
    expectPoint(b->localMatrix.translation(), 2, 10, 0);
    expectPoint(b->drawMatrix.translation(), 2, 10, 0);
    expectPoint(b->restGlobalMatrix.translation(), 2, 10, 0);
    expectPoint(*b->vertices[1], 1, 0, 0);
    // With weight 0.5 the vertex goes only half the way with b. Staying behind fully would put it
    // at -2 in b's new frame, so half of that is -1.
    expectPoint(*b->vertices[0], -1, 0, 0);
    // The baked positions are the rest positions now.
    b->restoreAllRestVertices();
    expectPoint(*b->vertices[0], -1, 0, 0);
    expectPoint(model.findBody("a")->localMatrix.translation(), 0, 0, 0);
}

namespace {
// Two triangles that share no vertex. Each corner of the first gives 0.8 to body a, which leaves
// 0.2 for b; the second starts at x = 5 and has no effects. The model has to hold bodies named a
// and b.
const char* const kTriangles
    = "VERTICES {\n NAME: b_vertices\n COORDINATES {\n  0 0 0\n  1 0 0\n  0 1 0\n  5 0 0\n  6 0 0\n  5 1 0\n }\n"
      " EFFECTS {\n  FLEX {\n   BODY: a\n   WEIGHTS {\n    0.8 1\n    0.8 2\n    0.8 3\n   }\n  }\n }\n}\n"
      "GEOMETRY {\n BODY: b\n VERTICES: b_vertices\n MATERIAL_GROUP {\n"
      "  MATERIAL: bone_material\n  POLYGONS {\n   1 2 3\n   4 5 6\n  }\n }\n}\n";
} // namespace

// The triangle that follows a by most of its weight goes to a, in place;
// the one without effects stays with b.
TEST_F(ModelEdit, ElementsMoveToTheBodyTheyFollowMost)
{
    KagModel model;
    build(model, bodyText("a", "GLOBAL") + bodyText("b", "a", "0 10 0") + kTriangles);
    model.reassignElementsByFlexWeights();
    KagBody* a = model.findBody("a");
    KagBody* b = model.findBody("b");
    ASSERT_EQ(a->elementCount, 1);
    ASSERT_EQ(b->elementCount, 1);
    ASSERT_EQ(a->vertices.count(), 3);
    float minY = 1e9f;
    for (const KagVertex* v : a->vertices)
        minY = std::min(minY, v->y);
    EXPECT_NEAR(minY, 10.0f, 1e-5); // b's origin, now in a's frame
    ASSERT_EQ(b->vertices.count(), 3);
    for (const KagVertex* v : b->vertices)
        EXPECT_GE(v->x, 5.0f);
    EXPECT_TRUE(model.isValid());

    KagModel other;
    build(other, bodyText("a", "GLOBAL") + bodyText("b", "a", "0 10 0") + bodyText("c", "GLOBAL") + kTriangles);
    KtCoordSystem shift;
    shift.setTranslation(KtPoint(0, 0, 1));
    // Here both triangles go from b to c whatever their weights, and the shift is applied to each
    // vertex on the way, so z goes from 0 to 1.
    other.moveElements(2, 3, shift, true);
    EXPECT_EQ(other.findBody("b")->elementCount, 0);
    EXPECT_EQ(other.findBody("b")->vertices.count(), 0);
    KagBody* c = other.findBody("c");
    ASSERT_EQ(c->elementCount, 2);
    ASSERT_EQ(c->vertices.count(), 6);
    for (const KagVertex* v : c->vertices)
        EXPECT_FLOAT_EQ(v->z, 1.0f);
    EXPECT_TRUE(other.isValid());
}

// Masses are box volumes of the bodies with everything below them; a body
// without geometry weighs 1.
TEST_F(ModelEdit, SystemVariableMassesFromBodyVolumes)
{
    KagModel model;
    build(model,
        bodyText("a", "GLOBAL") + bodyText("b", "a", "0 10 0")
            + "VERTICES {\n NAME: v\n COORDINATES {\n  0 0 0\n  1 0 0\n  0 2 0\n  0 0 3\n }\n}\n"
              "GEOMETRY {\n BODY: b\n VERTICES: v\n MATERIAL_GROUP {\n  MATERIAL: bone_material\n"
              "  POLYGONS {\n   1 2 3\n   1 2 4\n   1 3 4\n   2 3 4\n  }\n }\n}\n");
    KtList<KaUnlockedBodyMap*> maps;
    for (int body : {1, 2}) {
        KtList<int> dofs, vars;
        dofs.append(1);
        vars.append(3 - body); // b moves with variable 1, a with 2
        maps.append(new KaUnlockedBodyMap(body, dofs, vars));
    }
    KaMapping mapping(maps);
    for (KaUnlockedBodyMap* m : KtListRange<KaUnlockedBodyMap*>(maps))
        delete m;
    KtArray<float> masses;
    model.computeSysVarMasses(masses, mapping);
    ASSERT_GE(masses.count(), 2);
    // The box around b measures 1 by 2 by 3, so b weighs 6. Body a has no geometry and counts 1,
    // plus the 6 of b below it, which makes 7. Entry 0 belongs to variable 1, the one that moves
    // b, so the smaller mass comes first.
    EXPECT_NEAR(masses[0], 6.0f, 1e-4);
    EXPECT_NEAR(masses[1], 7.0f, 1e-4);
}
