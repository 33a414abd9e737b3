/*
 * Checks bodies at two levels: KaBodyObj for name, ids, parent links, transform and the text
 * record, KaBody for its lists of polygons, meshes and bones. The record tests send text through
 * write and read and take reported errors from the global message list by Messages(). The list
 * tests hang polygons, meshes and bones made by the test on a body by pointer, then watch counts,
 * slots and ids change. Flex2 and Flex2Body make and read the vertex effect that names another
 * body, which is what the renaming and pruning checks look at.
 */
#include "model/body.h"

#include "model/bone.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "model_helpers.h"
#include "record_helpers.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using BodyTest = RecordTest;

// The effect comes from new; callers here hand it straight to addEffect and never delete it
// themselves.
KaVertexFlex2Effect* Flex2(int bodyId)
{
    auto* e = new KaVertexFlex2Effect;
    e->bodyId = bodyId;
    e->weight = 0.5f;
    return e;
}

// Casts without looking at the kind, so the vertex must have at least one effect and the first
// must be a flex2.
int Flex2Body(const KaVertex& v) { return static_cast<const KaVertexFlex2Effect*>(v.effects[0])->bodyId; }

} // namespace

TEST_F(BodyTest, NewBodyAndItsPrintout)
{
    KaBodyObj b;
    EXPECT_EQ(b.id(), -1);
    EXPECT_EQ(b.parentId(), -1);
    EXPECT_TRUE(b.name()->isNull());
    EXPECT_EQ(b.transform(), KtCoordSystem());
    EXPECT_FLOAT_EQ(b.scale(), 1.0f);
    EXPECT_EQ(b.parent(), nullptr);
    std::ostringstream out;
    b.print(out);
    // The expected matrix part is printed by a default KtCoordSystem, so this test fixes the text
    // around the matrix but not the number format.
    std::ostringstream matrix;
    KtCoordSystem().print(matrix);
    EXPECT_EQ(out.str(),
        "---\nName:\tNULL\nId:\t-1\nParent Id:\t-1\nParent Name:\t[parent unassigned]\n"
        "Num Children:\t0\n\n"
            + matrix.str() + "\n");
}

TEST_F(BodyTest, ChildrenFollowIdChangesAndRemoval)
{
    KaBodyObj parent, a, b, c, stranger;
    for (KaBodyObj* child : {&a, &b, &c})
        parent.addChild(child);
    // The children were added before the parent had its id, so the new id has to be pushed down
    // into each child's own parentId.
    parent.setId(7);
    EXPECT_EQ(a.parentId(), 7);
    EXPECT_EQ(c.parentId(), 7);
    // Removing a body that was never a child changes nothing.
    parent.removeChild(&stranger);
    EXPECT_EQ(parent.numChildren(), 3);
    parent.removeChild(&b);
    ASSERT_EQ(parent.numChildren(), 2);
    // The remaining children close up and keep their order: a, b, c without b is a, c.
    EXPECT_EQ(parent.child(0), &a);
    EXPECT_EQ(parent.child(1), &c);
}

TEST_F(BodyTest, DescendantsAndAccumulatedTransform)
{
    KaBodyObj zero, one, two, other;
    zero.setId(0);
    one.setId(1);
    two.setId(2);
    other.setId(3);
    // Two hangs under one and one under zero, while other is a sibling of one. A body does not
    // count as its own descendant, neither at the top of the chain nor at its end.
    one.setParent(&zero);
    two.setParent(&one);
    other.setParent(&zero);
    EXPECT_TRUE(two.isDescendantOf(&zero));
    EXPECT_TRUE(two.isDescendantOf(&one));
    EXPECT_FALSE(two.isDescendantOf(&two));
    EXPECT_FALSE(two.isDescendantOf(&other));
    EXPECT_FALSE(zero.isDescendantOf(&zero));

    KtCoordSystem t1 = Translation(1, 0, 0), t2 = Translation(0, 2, 0);
    t2.rotateZ(0.5f);
    one.setTransform(t1);
    two.setTransform(t2);
    // This offset must not show up in the result: the sum expected below holds the transforms of
    // two and one but not that of zero, the top of the chain. The order of the product matters
    // because t2 also turns.
    zero.setTransform(Translation(9, 9, 9));
    KtCoordSystem acc;
    KaAccumulateBodyTransform(acc, &two);
    KtCoordSystem expected = t2;
    expected.multiply(t1);
    EXPECT_TRUE(acc.isEqual(expected));

    // A parent loop ends the walk instead of holding it.
    one.setParent(&two);
    EXPECT_FALSE(two.isDescendantOf(&other));
    // Only the return of this call is tested; what acc holds after a loop is left open.
    KaAccumulateBodyTransform(acc, &two);
    EXPECT_FALSE(KaCheckParentChain(&two, 10));
}

TEST_F(BodyTest, RecordReadCases)
{
    // The ids show how far the read came. A field never reached keeps -1, and so does one where
    // the text ends first, because the stream then stores nothing. Text that is no number stores
    // 0, as with "x" for the id. In the last case 80 of the 90 letters are skipped and the number
    // read meets the rest, which also gives 0.
    struct Case {
        std::string text;
        const char* name;
        int id, parentId;
        const char* error;
    } cases[] = {
        {"  upper arm \t\n 4\n whatever\n 2\n1 0 0\n0 1 0\n0 0 1\n0.5 1.25 -2\n", "upper arm", 4, 2, nullptr},
        {"", nullptr, -1, -1, "Unable to read name."},
        {"n\n x\n", "n", 0, -1, "Unable to read id."},
        {"n\n 4\n p\n", "n", 4, -1, "Unable to read parent id."},
        {"n\n 4\n p\n 2\n1 0 0\n0 1\n", "n", 4, 2, "Unable to read matrix."},
        // Only 80 characters of the parent-name line are skipped.
        {"n\n 4\n " + std::string(90, 'p') + "\n 2\n", "n", 4, 0, "Unable to read parent id."},
    };
    for (const Case& c : cases) {
        // The message list is global, so errors of the previous case would otherwise be compared
        // with this one.
        gMessageList.clear();
        std::istringstream in(c.text);
        KaBodyObj b;
        b.read(in);
        if (c.error) {
            // Compares the whole list, so a read that fails must report exactly one error and not
            // a second one for the fields after it.
            EXPECT_EQ(Messages(), std::vector<std::string> {std::string("E:") + c.error}) << c.text;
        } else {
            EXPECT_TRUE(Messages().empty()) << c.text;
        }
        // A null name is replaced by a marker on both sides, since a std::string must not be built
        // from a null pointer. The first case also shows that blanks around the name are cut while
        // the one inside it stays.
        EXPECT_EQ(b.name()->isNull() ? "(null)" : b.name()->c_str(), std::string(c.name ? c.name : "(null)"));
        EXPECT_EQ(b.id(), c.id) << c.text;
        EXPECT_EQ(b.parentId(), c.parentId) << c.text;
    }
    std::istringstream in(cases[0].text);
    KaBodyObj b;
    b.read(in);
    // The record has four rows of three numbers, and the last row is the translation in m[12] to
    // m[14], so its 1.25 lands in m[13]. The fourth column is not in the text, and m[15] must
    // still be 1.
    EXPECT_FLOAT_EQ(b.transform().m[13], 1.25f);
    EXPECT_FLOAT_EQ(b.transform().m[15], 1.0f);
}

TEST_F(BodyTest, RecordWritesAndReadsBack)
{
    KaBodyObj zero, hips;
    zero.setId(0);
    zero.setName("ReferenceSystemZero");
    hips.setId(1);
    hips.setParentId(0);
    hips.setName("hips");
    hips.setParent(&zero);
    std::ostringstream out;
    // A precision unlike the six digits of the matrix, so that the check after the write can tell
    // whether the caller's setting was put back. The fixed flag, in contrast, stays set on the
    // stream.
    out.precision(3);
    hips.write(out);
    EXPECT_EQ(out.str(),
        "   X\n hips\n 1\n ReferenceSystemZero\n 0\n"
        "  1.000000  0.000000  0.000000\n  0.000000  1.000000  0.000000\n"
        "  0.000000  0.000000  1.000000\n  0.000000  0.000000  0.000000\n");
    EXPECT_EQ(out.precision(), 3);
    EXPECT_TRUE(out.flags() & std::ios::fixed);

    KaBodyObj orphan;
    orphan.setId(3);
    orphan.setParentId(12);
    orphan.setName("tail");
    KtCoordSystem t = Translation(1.0f / 3, -2, 0.5f);
    t.rotateX(0.25f);
    orphan.setTransform(t);
    std::ostringstream text;
    orphan.write(text);
    // A parent id without a parent pointer is a legal state: the id is written as it stands and a
    // placeholder takes the line of the parent's name.
    EXPECT_NE(text.str().find(" <NOT_YET_ASSIGNED>\n 12\n"), std::string::npos);
    std::istringstream in(text.str());
    // The record is written with an "X" line in front, but read expects to start at the name, so
    // the caller must skip that line.
    in.ignore(80, '\n');
    KaBodyObj back;
    back.read(in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(*back.name(), "tail");
    EXPECT_EQ(back.id(), 3);
    EXPECT_EQ(back.parentId(), 12);
    // Six decimals are written, so a value can be off by half of the last digit: 1/3 comes back as
    // 0.333333, about 3.3e-7 away.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back.transform().m[i], t.m[i], 5e-7) << i;

    std::ostringstream failing;
    // The stream has failed before the first character, so the error is the one for the start of
    // the record.
    failing.setstate(std::ios::failbit);
    hips.write(failing);
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:Unable to write name and id."});
}

TEST_F(BodyTest, ElementListsGrowInStepsAndCompact)
{
    KaBody body;
    KaPolygon p[3];
    body.addPolygon(&p[0]);
    EXPECT_EQ(body.polygons().count(), 1);
    // Storage grows 100 slots at a time, and compact cuts it down to the count. The 250 meshes
    // below accordingly take 300 slots.
    EXPECT_EQ(body.polygons().slotCount(), 100);
    body.compact();
    EXPECT_EQ(body.polygons().slotCount(), 1);
    body.addPolygon(&p[1]);
    body.addPolygon(&p[2]);
    body.compact();
    ASSERT_TRUE(body.removePolygonAt(0));
    ASSERT_EQ(body.polygons().count(), 2);
    // The last element moves into the gap, so order is not kept: p0, p1, p2 without index 0
    // becomes p2, p1. The slot count drops along with the count.
    EXPECT_EQ(body.polygons()[0], &p[2]);
    EXPECT_EQ(body.polygons()[1], &p[1]);
    EXPECT_EQ(body.polygons().slotCount(), 2);
    // An index outside the list and a pointer no longer in it are refused with false and leave the
    // list as it was.
    EXPECT_FALSE(body.removePolygonAt(2));
    EXPECT_FALSE(body.removePolygonAt(-1));
    EXPECT_FALSE(body.removePolygon(&p[0]));
    EXPECT_EQ(body.polygons().count(), 2);

    // Sized once and not grown afterwards, because the body keeps pointers to these elements.
    std::vector<KaTMesh> meshes(250);
    std::vector<KaTMesh*> pointers;
    for (KaTMesh& m : meshes)
        pointers.push_back(&m);
    body.addTMeshes(pointers);
    EXPECT_EQ(body.tmeshes().count(), 250);
    EXPECT_EQ(body.tmeshes().slotCount(), 300);
    // Replaces the 250 meshes instead of adding to them, and the storage fits the new list
    // exactly.
    body.setTMeshes({pointers[0], pointers[1]});
    EXPECT_EQ(body.tmeshes().slotCount(), 2);

    KaBone bones[2];
    body.addBone(&bones[0]);
    body.addBone(&bones[1]);
    // Bones do not follow the steps of 100: two bones take two slots.
    EXPECT_EQ(body.bones().slotCount(), 2);
    EXPECT_TRUE(body.hasGeometry());
    body.clearAll();
    EXPECT_FALSE(body.hasGeometry());
    body.addBone(&bones[0]);
    // Bones do not count as geometry; the earlier true came from the two meshes still in the body.
    EXPECT_FALSE(body.hasGeometry());
}

TEST_F(BodyTest, SetIdRenamesElementsAndMeshFlex2References)
{
    KaBody body;
    body.setId(4);
    KaPolygon polygon;
    polygon.bodyId = 4;
    polygon.vertices.resize(1);
    polygon.vertices[0].addEffect(Flex2(4));
    KaTMesh mesh;
    mesh.bodyId = 4;
    mesh.vertices.resize(1);
    mesh.vertices[0].addEffect(Flex2(4));
    KaBone bone;
    body.addPolygon(&polygon);
    body.addTMesh(&mesh);
    body.addBone(&bone);
    body.setId(9);
    EXPECT_EQ(polygon.bodyId, 9);
    EXPECT_EQ(mesh.bodyId, 9);
    EXPECT_EQ(bone.bodyId, 9);
    // The rename reaches the bodyId of each element, but flex2 effects are rewritten in meshes
    // only. The polygon's effect goes on naming body 4.
    EXPECT_EQ(Flex2Body(polygon.vertices[0]), 4);
    EXPECT_EQ(Flex2Body(mesh.vertices[0]), 9);

    KtList<int> ids;
    body.collectFlex2BodyIds(ids);
    // The two effects now name 4 and 9, one id each.
    EXPECT_EQ(ids.count(), 2);
    std::set<int> keep = {9};
    // True means that something was removed: here the polygon's effect toward 4, which is not in
    // the set to keep. The second call finds nothing left to remove and returns false.
    EXPECT_TRUE(body.removeInvalidFlex2Effects(keep));
    EXPECT_EQ(polygon.vertices[0].effects.count(), 0);
    EXPECT_EQ(mesh.vertices[0].effects.count(), 1);
    EXPECT_FALSE(body.removeInvalidFlex2Effects(keep));
}

// Each id once, first met among bones, polygons, textured polygons, meshes,
// textured meshes; ids already in the pool keep their place.
TEST_F(BodyTest, MaterialIdsInTheOrderFirstMet)
{
    KaBody body;
    KaBone bone;
    bone.materialId = 5;
    KaPolygon polygons[2];
    polygons[0].materialId = 3;
    polygons[1].materialId = 5;
    KaTexturedPolygon textured;
    textured.materialId = 8;
    KaTMesh mesh;
    mesh.materialId = 3;
    KaTexturedTMesh texturedMesh;
    texturedMesh.materialId = 1;
    // The elements are added in the reverse of the order expected, so the result can only come
    // from the order in which the kinds are visited: bone 5, polygon 3, textured polygon 8,
    // textured mesh 1. The second polygon and the mesh repeat ids already met.
    body.addTexturedTMesh(&texturedMesh);
    body.addTMesh(&mesh);
    body.addTexturedPolygon(&textured);
    body.addPolygon(&polygons[0]);
    body.addPolygon(&polygons[1]);
    body.addBone(&bone);
    std::vector<int> ids;
    body.collectMaterialIds(ids);
    EXPECT_EQ(ids, (std::vector<int> {5, 3, 8, 1}));

    // The body's 8 is not added again, the 2 stays although no element uses it, and 5, 3 and 1 go
    // to the end.
    std::vector<int> pooled = {8, 2};
    body.collectMaterialIds(pooled);
    EXPECT_EQ(pooled, (std::vector<int> {8, 2, 5, 3, 1}));

    KaBody empty;
    std::vector<int> none;
    empty.collectMaterialIds(none);
    EXPECT_TRUE(none.empty());
}
