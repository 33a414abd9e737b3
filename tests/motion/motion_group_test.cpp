/*
 * Checks that a motion group, which holds an optional motion and a list of child groups, is
 * copied, assigned and cleared as a whole tree. GroupOf builds the trees, and the ids from 100 up
 * in the children's motions show which child is which afterwards. Several checks compare pointers,
 * since equal contents alone would not tell a deep copy from a shared one.
 */
#include "motion/motion_group.h"

#include "motion/motion.h"

#include <gtest/gtest.h>

namespace {

// A group whose motion has `frames` frames, with `children` child groups,
// each holding a motion of one frame with id 100 + its index.
KaMotionGroup GroupOf(int frames, int children)
{
    KaMotionGroup g;
    // With 0 frames the group keeps a null motion, the state CopiesAreDeep starts from.
    if (frames > 0)
        g.setMotion(KaMotion(1, frames));
    g.children.resize(children);
    for (int i = 0; i < children; ++i) {
        KaMotion m(1, 1);
        m.frame(0)->id = 100 + i;
        g.children[i]->setMotion(m);
    }
    return g;
}

TEST(MotionGroupTest, CopiesAreDeep)
{
    KaMotionGroup source = GroupOf(0, 2);
    source.children[1]->children.resize(1);
    source.children[1]->children[0]->setMotion(KaMotion(2, 3));

    KaMotionGroup copy(source);
    EXPECT_EQ(copy.motion, nullptr) << "a null motion stays null";
    ASSERT_EQ(copy.children.count(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(copy.children[i]->motion, nullptr);
        EXPECT_NE(copy.children[i]->motion, source.children[i]->motion);
        EXPECT_EQ(copy.children[i]->motion->frame(0)->id, 100 + i);
    }
    ASSERT_EQ(copy.children[1]->children.count(), 1);
    KaMotion* grandchild = copy.children[1]->children[0]->motion;
    ASSERT_NE(grandchild, nullptr);
    EXPECT_NE(grandchild, source.children[1]->children[0]->motion);
    EXPECT_EQ(grandchild->frameCount(), 3);

    // Changes the source after copying: the copy must still read 100.
    source.children[0]->motion->frame(0)->id = 7;
    EXPECT_EQ(copy.children[0]->motion->frame(0)->id, 100);
}

TEST(MotionGroupTest, AssignmentReplacesEverything)
{
    // The target starts with more frames and more children than it is given, so leftovers of the
    // old tree would show.
    KaMotionGroup target = GroupOf(4, 5);
    target = GroupOf(2, 3);
    ASSERT_NE(target.motion, nullptr);
    EXPECT_EQ(target.motion->frameCount(), 2);
    ASSERT_EQ(target.children.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(target.children[i]->motion->frame(0)->id, 100 + i);

    // A child assigned from its own parent: the parent is copied first.
    target.children[0] = KaMotionGroupRef(target);
    // The child now holds a copy of the whole parent as it was before the assignment, its three
    // children included.
    EXPECT_EQ(target.children[0]->children.count(), 3);

    KaMotionGroupRef ref(GroupOf(1, 1));
    KaMotionGroup* before = ref.get();
    // Assignment copies the contents into the group already held, so the group's address does not
    // change.
    ref = KaMotionGroupRef(GroupOf(1, 2));
    EXPECT_EQ(ref.get(), before) << "a reference keeps its group";
    EXPECT_EQ(ref->children.count(), 2);
    const KaMotionGroupRef& self = ref;
    ref = self;
    EXPECT_EQ(ref.get(), before) << "self-assignment changes nothing";
    EXPECT_EQ(ref->children.count(), 2);
    ASSERT_NE(ref->motion, nullptr);

    ref.assign(GroupOf(3, 0));
    EXPECT_EQ(ref->motion->frameCount(), 3);
    EXPECT_EQ(ref->children.count(), 0);
    // The argument is the very group being replaced, so its motion must not be lost before it has
    // been copied.
    ref.assign(*ref);
    EXPECT_EQ(ref->motion->frameCount(), 3) << "assigning its own group";
}

TEST(MotionGroupTest, ClearAndRefill)
{
    KaMotionGroup g = GroupOf(3, 2);
    g.clear();
    EXPECT_EQ(g.motion, nullptr);
    EXPECT_EQ(g.children.count(), 0);
    g.setMotion(KaMotion(1, 5));
    g.setMotion(KaMotion(1, 6));
    g.children.resize(4);
    EXPECT_EQ(g.motion->frameCount(), 6);
    for (const KaMotionGroupRef& child : g.children) {
        ASSERT_NE(child.get(), nullptr) << "new slots hold empty groups";
        EXPECT_EQ(child->motion, nullptr);
    }
    g.deleteMotion();
    EXPECT_EQ(g.motion, nullptr);
    EXPECT_EQ(g.children.count(), 4) << "children stay";

    // copyFrom on a group that still has a motion replaces it.
    KaMotionGroup filled = GroupOf(2, 0);
    filled.copyFrom(GroupOf(5, 0));
    EXPECT_EQ(filled.motion->frameCount(), 5);
}

} // namespace
