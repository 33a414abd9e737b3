/*
 * Checks the model container itself: bodies stored by id and linked into a tree, materials looked
 * up by id or name, elements shared between a model-wide array and each body's list, and slider
 * groups held as copies. Most tests start with the reference body and add others under it, since
 * elements can be added only to a body that exists. Removal tests compare both element lists,
 * because a polygon has to leave the two together. Refused input shows as a null or false result,
 * in several cases together with a message on the shared list.
 */
#include "model/model.h"

#include "model/bone.h"
#include "model/element_indexer.h"
#include "model/material.h"
#include "model/muscle.h"
#include "model/polygon.h"
#include "model/slider_group.h"
#include "record_helpers.h"

#include <set>
#include <sstream>
#include <string>

namespace {

using ModelTest = RecordTest;

// Sets one coordinate in each vertex, so x alone tells apart triangles made for the same body and
// material.
KaPolygon Triangle(int bodyId, int materialId, float x)
{
    KaPolygon p;
    p.bodyId = bodyId;
    p.materialId = materialId;
    p.vertices.resize(3);
    p.vertices[0].x = x;
    p.vertices[1].y = 1;
    p.vertices[2].z = 1;
    return p;
}

KaMaterial Material(int id, const char* name)
{
    KaMaterial m;
    m.id = id;
    m.name = name;
    return m;
}

// Keeps the order of the list, so the tests can check the order of a tree walk as well as its
// contents.
std::vector<std::string> Names(const KtList<KaBody*>& bodies)
{
    std::vector<std::string> names;
    for (KaBody* b : KtListRange<KaBody*>(bodies))
        names.push_back(b->name()->c_str());
    return names;
}

// An indexer that gives wrong positions.
class LyingIndexer : public KaElementIndexer<KaPolygon> {
public:
    explicit LyingIndexer(int answer)
        : mAnswer(answer)
    {
    }
    // Returns the same position for whatever polygon is asked about, and ignores updates, so it
    // stays wrong throughout a removal.
    int indexOf(const KaPolygon*) const override { return mAnswer; }
    void forget(const KaPolygon*) override { }
    void setIndex(const KaPolygon*, int) override { }

private:
    int mAnswer;
};

} // namespace

// Follows a model from empty through adding bodies to clearing. Body 0 does not count in
// countBodies.
TEST_F(ModelTest, NewModelAndBodies)
{
    KaModel model;
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(model.countBodies(), 0);
    EXPECT_EQ(model.maxMaterialId(), 0);
    EXPECT_EQ(model.firstFreeMaterialId(), 1);
    EXPECT_EQ(model.findBody("ReferenceSystemZero"), nullptr);
    EXPECT_EQ(model.lengthUnitName, "INCHES");
    EXPECT_EQ(model.angleUnitName, "RADIANS");

    KaBody* zero = model.addReferenceBody();
    ASSERT_EQ(model.bodies.count(), 1);
    EXPECT_EQ(*zero->name(), "ReferenceSystemZero");
    EXPECT_EQ(zero->parentId(), -1);
    EXPECT_EQ(zero->parent(), nullptr);

    KaBody* five = model.addBody(5, 0, "five", KtCoordSystem());
    // Bodies sit at the index of their id, so adding id 5 after 0 makes six slots, with 1 to 4
    // null. Code that walks the array must expect null entries.
    EXPECT_EQ(model.bodies.count(), 6);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(model.bodies[i], nullptr);
    EXPECT_EQ(five->parent(), zero);
    EXPECT_EQ(zero->child(zero->numChildren() - 1), five);
    EXPECT_EQ(model.countBodies(), 1);

    // A parent id that points to an empty slot, or is -1, does not stop the body from being added.
    // It just has no parent, and body 0 gains no child.
    KaBody* gapChild = model.addBody(7, 3, "gap child", KtCoordSystem());
    KaBody* rootless = model.addBody(8, -1, "rootless", KtCoordSystem());
    EXPECT_EQ(gapChild->parent(), nullptr);
    EXPECT_EQ(rootless->parent(), nullptr);
    EXPECT_EQ(zero->numChildren(), 1);
    EXPECT_EQ(model.findBody("gap child"), gapChild);

    // Clearing removes the bodies and the name lookup, but the version set before it survives.
    model.version = 1.2f;
    model.clear();
    EXPECT_TRUE(model.isEmpty());
    EXPECT_FLOAT_EQ(model.version, 1.2f);
    EXPECT_EQ(model.lengthUnitName, "INCHES");
    EXPECT_EQ(model.findBody("ReferenceSystemZero"), nullptr);
}

// Ids run up to KaMaxBodyId, which the message for one more, 100000, shows to be 99999. A refused
// body must leave the array as it was: body 1 is still the first one, and there are still two
// slots.
TEST_F(ModelTest, AddBodyRefusesBadAndTakenIds)
{
    KaModel model;
    model.addReferenceBody();
    KaBody* first = model.addBody(1, 0, "first", KtCoordSystem());
    struct Case {
        int id;
        const char* error;
    } cases[] = {
        {-1, "E:Body id -1 is out of range."},
        {KaMaxBodyId + 1, "E:Body id 100000 is out of range."},
        {1, "E:Duplicate body id 1."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        EXPECT_EQ(model.addBody(c.id, 0, "bad", KtCoordSystem()), nullptr);
        EXPECT_EQ(Messages(), std::vector<std::string> {c.error});
    }
    EXPECT_EQ(model.body(1), first);
    EXPECT_EQ(model.bodies.count(), 2);
}

// Leaves come out depth first in the order children were added, so A1 and A2 precede B. Body names
// leave out the reference body, yet a reference body without children counts as a leaf.
TEST_F(ModelTest, TreeWalks)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "A", KtCoordSystem());
    model.addBody(2, 1, "A1", KtCoordSystem());
    model.addBody(3, 1, "A2", KtCoordSystem());
    model.addBody(4, 0, "B", KtCoordSystem());
    KtList<KaBody*> leaves;
    model.collectLeafBodies(leaves);
    EXPECT_EQ(Names(leaves), (std::vector<std::string> {"A1", "A2", "B"}));
    std::set<KtStr> names;
    model.collectBodyNames(names);
    EXPECT_EQ(names, (std::set<KtStr> {"A", "A1", "A2", "B"}));

    KaModel lone;
    lone.addReferenceBody();
    KtList<KaBody*> only;
    lone.collectLeafBodies(only);
    EXPECT_EQ(Names(only), std::vector<std::string> {"ReferenceSystemZero"});
}

// Body 2 names parent 1 before that body exists, so its link can only be made in a later pass over
// all bodies. The child lists are emptied first, so what is checked comes from linkBodies alone.
// Bodies 3 and 4, with themselves and a missing body as parent, join no child list, and so the
// check that all bodies reach the root fails.
TEST_F(ModelTest, LinkingLeavesMissingAndSelfParentsOut)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(2, 1, "waits for 1", KtCoordSystem());
    model.addBody(1, 0, "one", KtCoordSystem());
    model.addBody(3, 3, "self", KtCoordSystem());
    model.addBody(4, 9, "orphan", KtCoordSystem());
    for (KaBody* b : model.bodies)
        if (b)
            b->clearChildren();
    model.linkBodies();
    EXPECT_EQ(model.body(2)->parent(), model.body(1));
    EXPECT_EQ(model.body(1)->numChildren(), 1);
    EXPECT_EQ(model.body(3)->numChildren(), 0);
    EXPECT_EQ(model.body(4)->parent(), nullptr);
    EXPECT_EQ(model.body(0)->numChildren(), 1);
    EXPECT_FALSE(KaCheckBodiesReachRoot(model.bodies));
}

// Linking a linked model again listed every child twice, so that each body
// was written twice.
TEST_F(ModelTest, LinkingTwiceListsEachChildOnce)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "one", KtCoordSystem());
    model.addBody(2, 1, "two", KtCoordSystem());
    model.addBody(3, 0, "three", KtCoordSystem());
    model.linkBodies();
    model.linkBodies();
    EXPECT_EQ(model.body(0)->numChildren(), 2);
    EXPECT_EQ(model.body(1)->numChildren(), 1);
    std::ostringstream out;
    model.writeV1(out);
    const std::string text = out.str();
    size_t records = 0;
    // Each written body has one such line, so three matches mean that bodies 1, 2 and 3 were
    // written once each. Starting again at one past the last match keeps the search moving.
    for (size_t at = text.find("   X\n"); at != std::string::npos; at = text.find("   X\n", at + 1))
        ++records;
    EXPECT_EQ(records, 3u);
}

// The first free id is the lowest unused one from 1 up: 3 with 1, 2 and 4 taken, then 5 once 3 is
// filled. Duplicate ids are accepted, and a lookup by id gives the one added first, while the
// second can still be found by name.
TEST_F(ModelTest, MaterialsById)
{
    KaModel model;
    for (int id : {1, 2, 4})
        model.addMaterial(Material(id, "m"));
    EXPECT_EQ(model.firstFreeMaterialId(), 3);
    EXPECT_EQ(model.maxMaterialId(), 4);
    model.addMaterial(Material(3, "three"));
    KaMaterial* second = model.addMaterial(Material(3, "second three"));
    EXPECT_EQ(model.firstFreeMaterialId(), 5);
    EXPECT_EQ(model.findMaterial(3)->name, "three");
    EXPECT_EQ(model.findMaterial("second three"), second);
    EXPECT_EQ(model.findMaterial(9), nullptr);

    KaModel negative;
    negative.addMaterial(Material(-2, "n"));
    // Negative ids do not lower the maximum below 0, nor do they take up a free id.
    EXPECT_EQ(negative.maxMaterialId(), 0);
    EXPECT_EQ(negative.firstFreeMaterialId(), 1);
    // A huge id from a file sizes nothing.
    negative.addMaterial(Material(1, "one"));
    negative.addMaterial(Material(2147483647, "huge"));
    EXPECT_EQ(negative.firstFreeMaterialId(), 2);
}

// A material counts as used if a polygon or a muscle refers to it. The muscle belongs to no body's
// list, so the materials of body 1 include only the polygon's.
TEST_F(ModelTest, MaterialUse)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "one", KtCoordSystem());
    KaMaterial* byPolygon = model.addMaterial(Material(1, "polygon"));
    KaMaterial* byMuscle = model.addMaterial(Material(2, "muscle"));
    KaMaterial* unused = model.addMaterial(Material(3, "unused"));
    model.addPolygon(1, Triangle(1, 1, 0));
    auto* muscle = new KaMuscle;
    muscle->materialId = 2;
    model.muscles.push_back(muscle);

    KtList<KaMaterial*> used, notUsed, ofBody;
    model.collectUsedMaterials(used);
    model.collectUnusedMaterials(notUsed);
    model.collectBodyMaterials(ofBody, 1);
    ASSERT_EQ(used.count(), 2);
    // Indexing this kind of list gives the address of the stored pointer, hence the cast and the
    // extra dereference.
    EXPECT_EQ(*static_cast<KaMaterial**>(used[0]), byPolygon);
    EXPECT_EQ(*static_cast<KaMaterial**>(used[1]), byMuscle);
    ASSERT_EQ(notUsed.count(), 1);
    EXPECT_EQ(*static_cast<KaMaterial**>(notUsed[0]), unused);
    ASSERT_EQ(ofBody.count(), 1);
    EXPECT_EQ(*static_cast<KaMaterial**>(ofBody[0]), byPolygon);
    // A body id that does not exist gives an empty result instead of an error.
    KtList<KaMaterial*> none;
    model.collectBodyMaterials(none, 7);
    EXPECT_EQ(none.count(), 0);
}

// The body argument decides which list the polygon joins; the copy keeps the bodyId of its source,
// here 5, even though it was added to body 1. For bones there is no such argument, so the bone's
// own bodyId decides and -3 is refused.
TEST_F(ModelTest, ElementAddsCopyIntoModelAndBody)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "one", KtCoordSystem());
    KaPolygon source = Triangle(5, 0, 0);
    KaPolygon* copy = model.addPolygon(1, source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &source);
    EXPECT_EQ(copy->bodyId, 5);
    EXPECT_EQ(model.body(1)->polygons().count(), 1);
    EXPECT_EQ(model.body(1)->polygons().slotCount(), 1);
    EXPECT_EQ(model.numVertices(), 3);
    KtArray<KaVertex*> vertices;
    model.collectVertices(vertices);
    ASSERT_EQ(vertices.count(), 3);
    // The collected pointers lead into the model's copy, so changing a vertex through them changes
    // the model.
    EXPECT_EQ(vertices[0], &copy->vertices[0]);

    EXPECT_EQ(model.addPolygon(6, source), nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:There is no body with id 6."});
    KaBone bone;
    bone.bodyId = -3;
    EXPECT_FALSE(model.addBone(bone));
    EXPECT_TRUE(model.bones.empty());
}

// Removing the first of three puts the last one in its place, giving p2, p1 in both the body's
// list and the model's array. Positions kept elsewhere are therefore out of date after a removal,
// unless an indexer tracks them.
TEST_F(ModelTest, RemovePolygonMovesTheLastIntoTheGap)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "one", KtCoordSystem());
    KaPolygon* p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = model.addPolygon(1, Triangle(1, 0, float(i)));
    ASSERT_TRUE(model.removePolygon(1, 0));
    const KaPolygonList& list = model.body(1)->polygons();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0], p[2]);
    EXPECT_EQ(list[1], p[1]);
    EXPECT_EQ(model.polygons, (std::vector<KaPolygon*> {p[2], p[1]}));

    // A map indexer is kept up to date across removals.
    KaElementMapIndexer<KaPolygon> indexer;
    for (size_t i = 0; i < model.polygons.size(); ++i)
        indexer.setIndex(model.polygons[i], int(i));
    // The second argument is a position in the body's list, where p1 is now at 1. It was the last
    // entry, so nothing moves and p2 stays at 0.
    ASSERT_TRUE(model.removePolygon(1, 1, indexer));
    EXPECT_EQ(indexer.indexOf(p[1]), -1);
    EXPECT_EQ(indexer.indexOf(p[2]), 0);
    // A position past the end and a body that does not exist are both refused with false.
    EXPECT_FALSE(model.removePolygon(1, 5));
    EXPECT_FALSE(model.removePolygon(2, 0));
}

// The polygon to remove is at position 1 of the model's array. The answers tried are "not found",
// two positions that hold other polygons, and one past the end. Trusting any of them would drop
// the wrong pointer or leave a deleted one behind, so the result must be the same for all four.
TEST_F(ModelTest, RemovePolygonDeletesOnlyWhatLeftTheArray)
{
    for (int answer : {-1, 0, 2, 99}) {
        KaModel model;
        model.addReferenceBody();
        model.addBody(1, 0, "one", KtCoordSystem());
        model.addBody(2, 0, "two", KtCoordSystem());
        KaPolygon* other = model.addPolygon(2, Triangle(2, 0, 0));
        model.addPolygon(1, Triangle(1, 0, 0));
        KaPolygon* last = model.addPolygon(2, Triangle(2, 0, 1));
        LyingIndexer liar(answer);
        ASSERT_TRUE(model.removePolygon(1, 0, liar)) << answer;
        EXPECT_EQ(model.polygons, (std::vector<KaPolygon*> {other, last})) << answer;
        EXPECT_EQ(model.body(1)->polygons().count(), 0);
    }
}

// The search indexer looks in the array itself, so forgetting an element changes nothing while it
// is still there. The map indexer knows only what it was told: the calls here follow a removal of
// t1 with t3 moved into its place, and t2 must keep its position.
TEST_F(ModelTest, ElementIndexers)
{
    KaPolygon e1, e2, e3, stranger;
    std::vector<KaPolygon*> elements = {&e1, &e2, &e3};
    KaElementSearchIndexer<KaPolygon> search(elements);
    EXPECT_EQ(search.indexOf(&e2), 1);
    EXPECT_EQ(search.indexOf(&stranger), -1);
    search.forget(&e2);
    EXPECT_EQ(search.indexOf(&e2), 1);
    std::vector<KaPolygon*> empty;
    EXPECT_EQ(KaElementSearchIndexer<KaPolygon>(empty).indexOf(&e1), -1);

    KaElementMapIndexer<KaTexturedPolygon> map;
    KaTexturedPolygon t1, t2, t3;
    map.setIndex(&t1, 0);
    map.setIndex(&t2, 1);
    map.setIndex(&t3, 2);
    map.forget(&t1);
    map.setIndex(&t3, 0);
    EXPECT_EQ(map.indexOf(&t3), 0);
    EXPECT_EQ(map.indexOf(&t1), -1);
    EXPECT_EQ(map.indexOf(&t2), 1);
}

TEST_F(ModelTest, SliderGroups)
{
    KaModel model;
    KaMDSliderGroup a {"face", {}, {}}, b {"face", {}, {}}, c {"hand", {}, {}};
    a.sliderNames.append("smile");
    a.sortedIndex.append(0);
    KtList<KaMDSliderGroup*> groups;
    groups.append(&a);
    groups.append(nullptr);
    // The null entry is kept and counted, so walking slider groups has to allow for null. The next
    // call replaces both entries instead of adding to them.
    model.setSliderGroups(groups);
    EXPECT_EQ(model.sliderGroups.count(), 2);
    KtArray<KaMDSliderGroup*> more;
    more.append(&b);
    more.append(&c);
    model.setSliderGroups(more);
    ASSERT_EQ(model.sliderGroups.count(), 2);
    KtList<KaMDSliderGroup*> extra;
    extra.append(&a);
    model.addSliderGroups(extra);
    EXPECT_EQ(model.sliderGroups.count(), 3);
    KaMDSliderGroup* found = model.findSliderGroup("face");
    ASSERT_NE(found, nullptr);
    // The model holds a copy, not the group passed in, which here lives on the stack.
    EXPECT_NE(found, &b);
    // Only the first group of that name goes. The one found next is the copy of a, recognised by
    // its "smile" slider, since b has none.
    model.removeSliderGroup("face");
    EXPECT_EQ(model.sliderGroups.count(), 2);
    found = model.findSliderGroup("face");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->sliderNames.count(), 1);
    EXPECT_EQ(found->sliderNames[0], "smile");
    model.removeSliderGroup("none");
    EXPECT_EQ(model.sliderGroups.count(), 2);
}
