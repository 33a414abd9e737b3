/*
 * Checks the operations that rebuild or renumber a whole model: copying, changing and swapping
 * body ids, moving a body with its children to another model, and removing bodies or unused
 * materials. Bodies sit in a table indexed by id, while polygons, bones, muscles and vertex
 * effects name bodies and materials by id, so one change has to reach many places. ModelCopyTest
 * builds the same small body tree for each test. V1Text() and ReadsBack() write a model and read
 * it again, which fails if an element names a body that is gone.
 */
#include "model/model.h"

#include "edit_helpers.h"
#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/material.h"
#include "model/muscle.h"
#include "model/polygon.h"
#include "model_helpers.h"
#include "record_helpers.h"

#include <string>
#include <vector>

namespace {

KaMaterial Material(int id, const char* name)
{
    KaMaterial m;
    m.id = id;
    m.name = name;
    return m;
}

const std::vector<KtPoint> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Body 0, bodies 1 and 2 under it, 3 under 1; material 1 "skin".
class ModelCopyTest : public RecordTest {
protected:
    // Body 0 is added before the bodies that name it as parent, because a parent that comes later
    // is not linked to a body already there.
    void SetUp() override
    {
        RecordTest::SetUp();
        model.addReferenceBody();
        model.addBody(1, 0, "arm", Translation(1, 0, 0));
        model.addBody(2, 0, "leg", Translation(0, 2, 0));
        model.addBody(3, 1, "hand", Translation(0, 0, 3));
        model.addMaterial(Material(1, "skin"));
    }

    std::vector<int> MaterialIds(const KaModel& m) const
    {
        std::vector<int> ids;
        for (const KaPolygon* p : m.polygons)
            ids.push_back(p->materialId);
        return ids;
    }

    KaModel model;
};

TEST_F(ModelCopyTest, CopyIsDeepAndListsFollowTheArrays)
{
    KaPolygon* p0 = model.addPolygon(3, MakePolygon(3, 1, kTriangle));
    model.addPolygon(3, MakePolygon(3, 1, kTriangle));
    KaPolygon* p2 = model.addPolygon(3, MakePolygon(3, 1, {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}));
    AddFlex2(p2->vertices[0], 2, 0.5f);
    // The array holds [P0, P2]; the body lists them as [P2, P0].
    model.removePolygon(3, 1);
    // Taking p0 out and adding it again puts it behind p2 in the body's list, while the model's
    // array keeps its order. The copy fills its lists from the array, so its body 3 has them the
    // other way round from the source.
    model.body(3)->removePolygon(p0);
    model.body(3)->addPolygon(p0);
    ASSERT_EQ(model.body(3)->polygons()[0], p2);

    KaModel copy(model);
    ASSERT_EQ(copy.polygons.size(), 2u);
    EXPECT_NE(copy.polygons[0], p0);
    EXPECT_EQ(copy.body(3)->polygons()[0], copy.polygons[0]);
    EXPECT_EQ(copy.body(3)->polygons()[1], copy.polygons[1]);
    EXPECT_EQ(copy.body(3)->parent(), copy.body(1));
    EXPECT_EQ(copy.body(1)->child(0), copy.body(3));
    EXPECT_EQ(copy.polygons[1]->vertices[0].effects.count(), 1);
    EXPECT_NE(copy.polygons[1]->vertices[0].effects[0], p2->vertices[0].effects[0]);
    EXPECT_EQ(V1Text(copy), V1Text(model));

    // This makes the assignment below one from the model to itself. Freeing the old content first
    // would destroy the source, and the count of 2 shows that no polygon got listed twice.
    const KaModel& self = copy;
    copy = self;
    EXPECT_EQ(V1Text(copy), V1Text(model));
    EXPECT_EQ(copy.body(3)->polygons().count(), 2);
}

TEST_F(ModelCopyTest, ChangeBodyIdGrowsAndShrinksTheTable)
{
    for (int id = 4; id <= 7; ++id)
        model.addBody(id, 0, "b", KtCoordSystem());
    // The table is as long as the highest id plus one, so ids 0 to 7 give 8. Moving 7 to 9 makes
    // it 10, with 7 and 8 empty. Moving 9 into the slot freed at 2 leaves 6 as the highest id, and
    // the empty tail is cut to give 7.
    ASSERT_EQ(model.bodies.count(), 8);
    model.removeBody(model.body(2));
    KaBody* seven = model.body(7);
    model.changeBodyId(seven, 9);
    EXPECT_EQ(model.bodies.count(), 10);
    EXPECT_EQ(model.body(7), nullptr);
    EXPECT_EQ(model.body(8), nullptr);
    EXPECT_EQ(model.body(9), seven);
    model.changeBodyId(9, 2);
    EXPECT_EQ(model.bodies.count(), 7);
    EXPECT_EQ(model.body(2), seven);
    EXPECT_EQ(seven->id(), 2);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ModelCopyTest, ChangeBodyIdFollowsEveryReference)
{
    KaPolygon* own = model.addPolygon(1, MakePolygon(1, 1, kTriangle));
    KaPolygon* other = model.addPolygon(2, MakePolygon(2, 1, kTriangle));
    AddFlex2(other->vertices[0], 1, 0.5f);
    KaFlexiblePolygon flexible;
    flexible.bodyId = 2;
    flexible.otherBodyId = 1;
    flexible.materialId = 1;
    model.flexiblePolygons.push_back(new KaFlexiblePolygon(flexible));
    KaMuscle* muscle = new KaMuscle;
    muscle->materialId = 1;
    muscle->bodyIds.append(2);
    muscle->bodyIds.append(1);
    model.muscles.push_back(muscle);

    // Body 1 is named as the owner of a polygon, as the parent of body 3, as the target of a flex2
    // effect and in a muscle. Each of these has to become 6, or it would name a body that no
    // longer exists.
    model.changeBodyId(1, 6);
    EXPECT_EQ(own->bodyId, 6);
    EXPECT_EQ(model.body(3)->parentId(), 6);
    EXPECT_EQ(Effects(other->vertices[0]), (std::vector<EffectSummary> {{3, 0.5f, 6}}));
    EXPECT_EQ(model.flexiblePolygons[0]->otherBodyId, 1);
    EXPECT_TRUE(muscle->usesBody(6));
    EXPECT_FALSE(muscle->usesBody(1));
    EXPECT_TRUE(ReadsBack(V1Text(model)));
}

TEST_F(ModelCopyTest, IdChangesThatWouldBreakTheTableAreRefused)
{
    // In order: the new id is taken, is negative, is above the limit, and the old id has no body.
    // A refusal must come before the table is touched, so its size and both names stay the same.
    struct Case {
        int oldId, newId;
    } cases[] = {{1, 2}, {1, -1}, {1, KaMaxBodyId + 1}, {8, 9}};
    for (const Case& c : cases) {
        gMessageList.clear();
        model.changeBodyId(c.oldId, c.newId);
        EXPECT_TRUE(gMessageList.errorPending()) << c.oldId << " to " << c.newId;
        EXPECT_EQ(model.bodies.count(), 4);
        EXPECT_EQ(*model.body(1)->name(), "arm");
        EXPECT_EQ(*model.body(2)->name(), "leg");
    }
    // Having the same id as the arm does not make this body part of the model, so comparing ids
    // alone would not be enough to refuse it.
    KaBody stranger;
    stranger.setId(1);
    // The cast gives both entries the type KaBody*. With a bare nullptr the list would have no
    // common type and the loop would not compile.
    for (KaBody* b : {&stranger, static_cast<KaBody*>(nullptr)}) {
        gMessageList.clear();
        model.changeBodyId(b, 8);
        EXPECT_TRUE(gMessageList.errorPending());
    }
    gMessageList.clear();
    model.swapBodyIds(1, 9);
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(*model.body(1)->name(), "arm");
}

TEST_F(ModelCopyTest, SwapBodyIdsTouchesOnlyTheTwoBodies)
{
    KaPolygon* armPolygon = model.addPolygon(1, MakePolygon(1, 1, kTriangle));
    KaPolygon* legPolygon = model.addPolygon(2, MakePolygon(2, 1, kTriangle));
    AddFlex2(legPolygon->vertices[0], 1, 0.5f);
    // The polygon and the child go with their body: the arm is now 2, so its polygon and the
    // parent id of body 3 change from 1 to 2.
    model.swapBodyIds(1, 2);
    EXPECT_EQ(*model.body(1)->name(), "leg");
    EXPECT_EQ(*model.body(2)->name(), "arm");
    EXPECT_EQ(armPolygon->bodyId, 2);
    EXPECT_EQ(legPolygon->bodyId, 1);
    EXPECT_EQ(model.body(3)->parentId(), 2);
    EXPECT_EQ(Effects(legPolygon->vertices[0]), (std::vector<EffectSummary> {{3, 0.5f, 1}}));
}

TEST_F(ModelCopyTest, MoveBodyIntoAnEmptyTarget)
{
    KaPolygon* handPolygon = model.addPolygon(3, MakePolygon(3, 1, kTriangle));
    // Body 3 moves along with its parent 1, while 2 stays behind. The effects toward 2 therefore
    // lose their target and are removed, with one warning for both, and the effect toward 1 is
    // kept.
    AddFlex2(handPolygon->vertices[0], 2, 0.5f);
    AddFlex2(handPolygon->vertices[1], 2, 0.5f);
    AddFlex2(handPolygon->vertices[2], 1, 0.5f);
    model.addPolygon(2, MakePolygon(2, 1, kTriangle));

    KaModel target;
    model.moveBodyTo(target, 1, true);
    ASSERT_NE(target.body(0), nullptr);
    EXPECT_EQ(*target.body(0)->name(), "ReferenceSystemZero");
    EXPECT_EQ(target.bodies.count(), 4);
    EXPECT_EQ(target.body(1)->parent(), target.body(0));
    EXPECT_EQ(target.body(3)->parent(), target.body(1));
    EXPECT_EQ(target.body(1)->transform(), Translation(1, 0, 0));
    EXPECT_EQ(model.body(1), nullptr);
    EXPECT_EQ(model.body(3), nullptr);
    EXPECT_EQ(model.body(0)->numChildren(), 1);
    // The polygon object itself changes hands and is not copied, so the pointer taken from the
    // source is still the right one.
    EXPECT_EQ(target.polygons, std::vector<KaPolygon*> {handPolygon});
    EXPECT_EQ(model.polygons.size(), 1u);
    ASSERT_NE(target.findMaterial("skin"), nullptr);
    EXPECT_EQ(Messages(),
        std::vector<std::string> {"W:Removed invalid vertex effects that were flexing to bodies that do not exist."});
    EXPECT_TRUE(handPolygon->vertices[0].effects.count() == 0);
    EXPECT_EQ(Effects(handPolygon->vertices[2]), (std::vector<EffectSummary> {{3, 0.5f, 1}}));
    gMessageList.clear();
    EXPECT_TRUE(ReadsBack(V1Text(target)));
    EXPECT_TRUE(ReadsBack(V1Text(model)));
}

TEST_F(ModelCopyTest, MoveKeepsPlacementRelativeToBodyZero)
{
    KaModel target;
    model.moveBodyTo(target, 3, true);
    // Body 3 sat at (0, 0, 3) under the arm, which is at (1, 0, 0). Its parent does not come
    // along, so the arm's offset goes into its own transform, giving (1, 0, 3). Body 2 hung from
    // body 0 already and keeps (0, 2, 0).
    EXPECT_EQ(target.body(3)->transform(), Translation(1, 0, 3));
    model.moveBodyTo(target, 2, false);
    EXPECT_EQ(target.body(2)->transform(), Translation(0, 2, 0));
}

TEST_F(ModelCopyTest, MovedMaterialsMapByName)
{
    // Name and id are settled separately. In the last case "skin" is taken by id 0 and id 2 by
    // "bone", so the copy becomes "skin_2" with id 1. The search for a free id starts at 1: in the
    // case "id taken" 0 is free as well, but is not used.
    struct Case {
        const char* name;
        std::vector<KaMaterial> target;
        int sourceId;
        int wantElementId;
        const char* wantName; // the material the elements use in the target
    } cases[] = {
        // A named partner with an id other than 0 takes the elements.
        {"same name", {Material(4, "skin")}, 2, 4, "skin"},
        // A partner with id 0 is not taken: a numbered copy keeps the id.
        {"partner 0", {Material(0, "skin")}, 2, 2, "skin_2"},
        {"partner 0, skin_2 taken", {Material(0, "skin"), Material(5, "skin_2")}, 2, 2, "skin_3"},
        // The source id is taken by another material: the first free id.
        {"id taken", {Material(2, "bone"), Material(3, "eye")}, 2, 1, "skin"},
        {"id and name taken", {Material(0, "skin"), Material(2, "bone")}, 2, 1, "skin_2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KaModel source;
        source.addReferenceBody();
        source.addBody(1, 0, "arm", KtCoordSystem());
        source.addMaterial(Material(c.sourceId, "skin"));
        source.addPolygon(1, MakePolygon(1, c.sourceId, kTriangle));
        KaModel target;
        target.addReferenceBody();
        for (const KaMaterial& m : c.target)
            target.addMaterial(m);

        source.moveBodyTo(target, 1, false);
        ASSERT_EQ(target.polygons.size(), 1u);
        EXPECT_EQ(target.polygons[0]->materialId, c.wantElementId);
        const KaMaterial* used = target.findMaterial(c.wantElementId);
        ASSERT_NE(used, nullptr);
        EXPECT_EQ(used->name, c.wantName);
        EXPECT_EQ(source.findMaterial(c.sourceId)->name, "skin");
        // Material ids stay unique in the target.
        std::set<int> ids;
        int count = 0;
        for (KaMaterial* m : KtListRange<KaMaterial*>(target.materials)) {
            ids.insert(m->id);
            ++count;
        }
        EXPECT_EQ(int(ids.size()), count);
    }
}

TEST_F(ModelCopyTest, MoveRefusesToOverwriteTargetBodies)
{
    KaModel target;
    target.addReferenceBody();
    target.addBody(3, 0, "other hand", KtCoordSystem());
    // Body 1 would fit by itself, but its child 3 would land on the target's own 3. The move is
    // refused as a whole, so body 1 stays in the source too.
    model.moveBodyTo(target, 1, false);
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(*target.body(3)->name(), "other hand");
    EXPECT_NE(model.body(1), nullptr);
    // There is no body 7, 0 is the root, and -1 is no index into the table.
    for (int id : {7, 0, -1}) {
        gMessageList.clear();
        model.moveBodyTo(target, id, false);
        EXPECT_TRUE(gMessageList.errorPending()) << id;
    }
    EXPECT_EQ(model.countBodies(), 3);
}

TEST_F(ModelCopyTest, RemoveUnusedMaterialsRenumbers)
{
    // In the first case nothing is unused and the ids keep their gaps. In the third, 5 is dropped
    // and the others are numbered by rising old id, 1 to 1 and 7 to 2, while the list keeps its
    // order and so reads 2, 1. Numbering in list order would turn 7 into 1 while the old 1 is
    // still in use.
    struct Case {
        std::vector<int> ids;
        std::vector<int> used;
        std::vector<int> wantMaterials;
        std::vector<int> wantElements;
    } cases[] = {
        {{1, 3, 7}, {1, 3, 7}, {1, 3, 7}, {1, 3, 7}},
        {{1, 3, 5, 7}, {1, 3, 7}, {1, 2, 3}, {1, 2, 3}},
        // An unsorted list must not give two materials one id.
        {{7, 1, 5}, {7, 1}, {2, 1}, {2, 1}},
    };
    for (const Case& c : cases) {
        KaModel m;
        m.addReferenceBody();
        m.addBody(1, 0, "b", KtCoordSystem());
        for (int id : c.ids)
            m.addMaterial(Material(id, "m"));
        for (int id : c.used)
            m.addPolygon(1, MakePolygon(1, id, kTriangle));
        m.removeUnusedMaterials(true);
        std::vector<int> materials;
        for (KaMaterial* mat : KtListRange<KaMaterial*>(m.materials))
            materials.push_back(mat->id);
        EXPECT_EQ(materials, c.wantMaterials);
        EXPECT_EQ(MaterialIds(m), c.wantElements);
    }
    KaModel m;
    m.addMaterial(Material(1, "m"));
    m.addMaterial(Material(4, "m"));
    m.removeUnusedMaterials(false);
    EXPECT_EQ(m.materials.count(), 0);
}

// A removed body used to leave its elements behind, which the version-1
// writer wrote as records its reader refuses.
TEST_F(ModelCopyTest, RemovedBodyTakesItsElementsAlong)
{
    model.addPolygon(1, MakePolygon(1, 1, kTriangle));
    KaPolygon* legPolygon = model.addPolygon(2, MakePolygon(2, 1, kTriangle));
    AddFlex2(legPolygon->vertices[0], 1, 0.5f);
    AddFlex2(legPolygon->vertices[0], 3, 0.25f);
    KaBone bone;
    bone.bodyId = 1;
    bone.materialId = 1;
    model.addBone(bone);
    model.removeBody(model.body(1));
    EXPECT_EQ(model.polygons, std::vector<KaPolygon*> {legPolygon});
    EXPECT_TRUE(model.bones.empty());
    // The effect toward 1 goes with its body. The one toward 3 stays, although 3 was a child of
    // the removed body.
    EXPECT_EQ(Effects(legPolygon->vertices[0]), (std::vector<EffectSummary> {{3, 0.25f, 3}}));
    EXPECT_TRUE(ReadsBack(V1Text(model)));
}

// A copy linked its bodies anew by parent id: a body added before its
// parent, or naming itself, was unlinked in the source and closed a loop in
// the copy, which the next walk followed until the stack overflowed.
TEST_F(ModelCopyTest, CopyTakesTheSourceLinksAndMakesNoLoop)
{
    KaModel source;
    source.addReferenceBody();
    // A body is linked to its parent when it is added. Body 4 names 5, which is not there yet, and
    // 6 names itself, so both stay unlinked, while 5 finds 4 and hangs from it. Linking by parent
    // id afterwards would close 4 and 5 into a ring.
    source.addBody(4, 5, "before its parent", KtCoordSystem());
    source.addBody(5, 4, "after its child", KtCoordSystem());
    source.addBody(6, 6, "own parent", KtCoordSystem());
    source.addBody(7, 0, "linked", KtCoordSystem());
    KaModel copy(source);
    for (int id : {4, 5, 6, 7}) {
        SCOPED_TRACE(id);
        const KaBody* o = source.body(id);
        const KaBody* c = copy.body(id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->parentId(), o->parentId());
        EXPECT_EQ(c->parent() ? c->parent()->id() : -1, o->parent() ? o->parent()->id() : -1);
        EXPECT_EQ(c->numChildren(), o->numChildren());
    }
    std::set<KtStr> names;
    copy.collectBodyNames(names);
    EXPECT_EQ(names, (std::set<KtStr> {"linked"}));
    KaModel target;
    copy.moveBodyTo(target, 6, true);
    copy.moveBodyTo(target, 4, true);
    // Body 5 comes along as the child of 4, which with 6 makes three. Body 0 is not counted.
    EXPECT_EQ(target.countBodies(), 3);
    EXPECT_TRUE(Messages().empty());
}

// changeBodyId(0, 5) left a model without body 0, of which the writer
// wrote only the header.
TEST_F(ModelCopyTest, TheRootKeepsItsId)
{
    model.changeBodyId(0, 5);
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:Body 0 is the root; its id cannot change."});
    gMessageList.clear();
    model.swapBodyIds(2, 0);
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:Body 0 is the root; its id cannot change."});
    EXPECT_EQ(*model.body(0)->name(), "ReferenceSystemZero");
    EXPECT_EQ(*model.body(2)->name(), "leg");
    EXPECT_EQ(model.body(5), nullptr);
    EXPECT_EQ(model.bodies.count(), 4);
}

// A move cleaned flex2 effects only inside the moved subtree: a polygon
// left behind that flexed toward a moved body made the source unreadable
// once written, and its muscles named bodies it no longer had.
TEST_F(ModelCopyTest, MoveCleansTheSourceSide)
{
    KaPolygon* leg = model.addPolygon(2, MakePolygon(2, 1, kTriangle));
    // The polygon stays with body 2 while 1 and 3 leave, so its effects toward those two are
    // removed and the one toward 2 remains.
    AddFlex2(leg->vertices[0], 3, 0.5f);
    AddFlex2(leg->vertices[1], 1, 0.25f);
    AddFlex2(leg->vertices[1], 2, 0.25f);
    KaMuscle* muscle = new KaMuscle;
    muscle->materialId = 1;
    for (int id : {1, 2, 3, 2})
        muscle->bodyIds.append(id);
    model.muscles.push_back(muscle);

    KaModel target;
    model.moveBodyTo(target, 1, false);
    EXPECT_EQ(Messages(),
        std::vector<std::string> {"W:Removed invalid vertex effects that were flexing to bodies that do not exist."});
    EXPECT_TRUE(Effects(leg->vertices[0]).empty());
    EXPECT_EQ(Effects(leg->vertices[1]), (std::vector<EffectSummary> {{3, 0.25f, 2}}));
    std::vector<int> ids;
    for (int& id : KtListRange<int>(muscle->bodyIds))
        ids.push_back(id);
    // Ids 1 and 3 are gone with their bodies. Both entries for 2 stay, since a muscle may name a
    // body more than once.
    EXPECT_EQ(ids, (std::vector<int> {2, 2}));
    gMessageList.clear();
    EXPECT_TRUE(ReadsBack(V1Text(model)));
    EXPECT_TRUE(ReadsBack(V1Text(target)));
}

} // namespace
