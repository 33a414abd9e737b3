/*
 * Checks a tree of bodies built from a model, an array, a file or a stream, and the errors for
 * broken parent links. A body's id is its place in the array, with null for a gap, and linking
 * turns parent ids into parent and child pointers. A failed link leaves the tree empty, while a
 * file that cannot be opened leaves the earlier tree in place.
 */
#include "model/body_hierarchy.h"

#include "model/model.h"
#include "record_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <sstream>

namespace {

using BodyHierarchyTest = RecordTest;

// Nodes with the given parent ids; -2 leaves a gap.
class Nodes {
public:
    // The index becomes the id, so {-1, 0, -2, 2} makes bodies 0, 1 and 3, with null at 2.
    explicit Nodes(std::vector<int> parents)
    {
        for (size_t i = 0; i < parents.size(); ++i) {
            if (parents[i] == -2) {
                array.append(nullptr);
                continue;
            }
            auto* b = new KaBodyObj;
            b->setId(int(i));
            b->setParentId(parents[i]);
            b->setName(("body" + std::to_string(i)).c_str());
            array.append(b);
        }
    }
    // Deleting the null of a gap does nothing. The tests declare the hierarchy after the nodes, so
    // it is destroyed while these bodies still exist.
    ~Nodes()
    {
        for (KaBodyObj* b : array)
            delete b;
    }
    KtArray<KaBodyObj*> array;
};

} // namespace

TEST_F(BodyHierarchyTest, FromAModel)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "one", KtCoordSystem());
    model.addBody(3, 1, "three", KtCoordSystem());
    KaBodyHierarchy h;
    model.getHierarchy(h);
    // Ids 0, 1 and 3 need four places, and place 2 stays null. Body 3 hangs below body 1, so the
    // root has one child.
    ASSERT_EQ(h.bodies().count(), 4);
    EXPECT_EQ(h.bodies()[2], nullptr);
    EXPECT_EQ(h.presentCount(), 3);
    const KaBodyObj* one = h.bodies()[1];
    ASSERT_EQ(one->numChildren(), 1);
    EXPECT_EQ(one->child(0), h.bodies()[3]);
    EXPECT_EQ(h.bodies()[0]->numChildren(), 1);
    EXPECT_EQ(*h.bodies()[3]->name(), "three");
    // The hierarchy has body objects of its own, not the model's.
    EXPECT_NE(h.bodies()[1], static_cast<KaBodyObj*>(model.body(1)));
}

TEST_F(BodyHierarchyTest, LinkFailuresLeaveItEmpty)
{
    // Body 3 names the gap at 2; -1 is accepted for the root but not for body 2; body 2 names
    // itself; and 1, 3, 2 lead back to 1 without reaching the root.
    struct Case {
        std::vector<int> parents;
        const char* error;
    } cases[] = {
        {{-1, 0, -2, 2}, "E:Could not find parent body 2 for child body 3."},
        {{-1, 0, -1}, "E:Body 2 has an invalid parent id."},
        {{-1, 0, 2}, "E:Body 2 is its own parent."},
        {{-1, 3, 1, 2}, "E:The parents of body 1 form a loop."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        Nodes nodes(c.parents);
        KaBodyHierarchy h(nodes.array);
        // One message is expected, even for a loop that runs through three bodies.
        EXPECT_EQ(Messages(), std::vector<std::string> {c.error});
        EXPECT_EQ(h.bodies().count(), 0);
        EXPECT_EQ(h.presentCount(), 0);
    }
    // The root is never linked, whatever its parent id.
    gMessageList.clear();
    // Parent id 5 does not exist, yet it causes no error on body 0.
    Nodes rooted({5, 0});
    KaBodyHierarchy h(rooted.array);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(h.bodies()[0]->parent(), nullptr);
    EXPECT_EQ(h.presentCount(), 2);
}

TEST_F(BodyHierarchyTest, LoadAndPrint)
{
    KaBodyHierarchy h;
    std::ostringstream nothing;
    h.print(nothing);
    EXPECT_EQ(nothing.str(), "");

    h.load((std::string(PIXREEL_TEST_DATA) + "/model/every_record.mdl").c_str());
    ASSERT_TRUE(Messages().empty());
    EXPECT_EQ(h.presentCount(), 4);
    ScratchDir dir;
    h.load(dir.file("missing.mdl").c_str());
    EXPECT_TRUE(gMessageList.errorPending());
    // The four bodies of the previous load survive the failure.
    EXPECT_EQ(h.presentCount(), 4);

    // The pending error would otherwise fail the check for an empty list after the next load.
    gMessageList.clear();
    std::istringstream in("Kor Graphic Model File\nv1.3\n   X\n a\n 1\n p\n 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n");
    h.load(in);
    ASSERT_TRUE(Messages().empty());
    // The text holds one body, a; the second is ReferenceSystemZero, which the text does not
    // mention. The four earlier bodies are gone.
    ASSERT_EQ(h.presentCount(), 2);
    std::ostringstream out;
    h.print(out);
    // rfind from position 0 can match at the very start and nowhere else, so this tests a prefix.
    EXPECT_EQ(out.str().rfind("---\nName:\tReferenceSystemZero\nId:\t0\nParent Id:\t-1\n"
                              "Parent Name:\t[parent unassigned]\nNum Children:\t1\na\n",
                  0),
        0u);
    EXPECT_NE(
        out.str().find("---\nName:\ta\nId:\t1\nParent Id:\t0\nParent Name:\tReferenceSystemZero\n"), std::string::npos);
}
