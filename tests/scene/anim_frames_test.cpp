// Frame numbers of animation nodes: the frame index, hold mode, frame
// offsets down the tree, and key-frame searches over a subtree.

#include "motion/motion.h"
#include "scene/anim.h"
#include "scene/key_frame_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<KaMotion> motionWith(std::initializer_list<int> ids)
{
    auto m = std::make_unique<KaMotion>();
    for (int id : ids)
        m->appendFrame(KaFrame(id, 2));
    return m;
}

// Sets the node's frame and gives the id found by the lookup that may fall back, or -1 for none.
// The node stays at n, which lets the caller look again.
int shownId(KagAnim& a, int n)
{
    a.setFrame(n);
    KaFrame* f = a.currentMotionFrame(false);
    return f ? f->id : -1;
}

TEST(AnimFrames, IndexHoldsTheFrameBeforeEachGap)
{
    auto m = motionWith({3, 4, 7});
    KagAnim a;
    a.setMotion(m.get());
    ASSERT_EQ(a.frameIndex.count(), 7);
    std::vector<int> entries(a.frameIndex.begin(), a.frameIndex.end());
    // Entry i stands for frame i + 1 and holds a position in the motion. Frames 1 and 2 come
    // before the first key and get -1; 5 and 6 repeat position 1, the place of frame 4.
    EXPECT_EQ(entries, (std::vector<int> {-1, -1, 0, 1, 1, 1, 2}));
    EXPECT_EQ(a.indexedLastFrame(), 7);
    EXPECT_EQ(a.exactFrame(5), nullptr);
    EXPECT_FALSE(a.hasFrame(0));
    EXPECT_TRUE(a.hasFrame(4));

    // Frame number -> frame shown, in the default mode and in hold mode.
    struct Case {
        // Hold mode shows the last frame at or before n, so 5 gives 4 and INT_MAX gives 7. Below
        // the first frame there is nothing to hold, and 1 and 2 give -1 in both modes.
        int n, byDefault, held;
    } cases[] = {{1, -1, -1}, {2, -1, -1}, {3, 3, 3}, {4, 4, 4}, {5, -1, 4}, {6, -1, 4}, {7, 7, 7}, {8, -1, 7},
        {0, -1, -1}, {-1, -1, -1}, {INT_MAX, -1, 7}};
    for (const Case& c : cases) {
        a.frameMode = 0;
        EXPECT_EQ(shownId(a, c.n), c.byDefault) << c.n;
        a.frameMode = 1;
        EXPECT_EQ(shownId(a, c.n), c.held) << c.n;
        // The exact lookup never falls back.
        KaFrame* exact = a.currentMotionFrame(true);
        EXPECT_EQ(exact ? exact->id : -1, c.byDefault) << c.n;
    }
}

TEST(AnimFrames, IndexFollowsTheMotionAndItsAbsence)
{
    KagAnim a;
    EXPECT_EQ(a.exactFrame(1), nullptr);
    EXPECT_EQ(a.indexedLastFrame(), -1);
    EXPECT_EQ(a.nextKeyFrame(0), -1);
    EXPECT_EQ(a.previousKeyFrame(5), -1);
    KaMotion empty;
    a.setMotion(&empty);
    EXPECT_EQ(a.frameIndex.count(), 0);
    EXPECT_FALSE(a.hasFrames());
    auto m = motionWith({3, 4, 7});
    a.setMotion(m.get());
    struct Case {
        // Both searches are strict: from key 4 the next is 7 and the previous 3, not 4 itself. n
        // need not be a frame number, so -5 finds 3 and 100 finds 7.
        int n, next, previous;
    } cases[]
        = {{-5, 3, -1}, {0, 3, -1}, {2, 3, -1}, {3, 4, -1}, {4, 7, 3}, {5, 7, 4}, {7, -1, 4}, {8, -1, 7}, {100, -1, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(a.nextKeyFrame(c.n), c.next) << c.n;
        EXPECT_EQ(a.previousKeyFrame(c.n), c.previous) << c.n;
    }
    EXPECT_EQ(a.firstFrame(), 3);
    EXPECT_EQ(a.lastFrame(), 7);
}

TEST(AnimFrames, ChildrenTakeTheParentsNumberLessTheirOffset)
{
    KagAnim parent, child, grandchild;
    parent.addChild(&child);
    child.addChild(&grandchild);
    struct Case {
        // The child's number is the parent's less the offset, or -1 when that falls below 1 or
        // beyond int: 10 - 10 = 0 gives -1, and so does INT_MAX + 1. A parent without a valid
        // number also gives -1, though -1 - (-3) would be 2.
        int parentFrame, offset, childFrame;
    } cases[] = {{10, 4, 6}, {10, 10, -1}, {10, 9, 1}, {0, 0, -1}, {-1, -3, -1}, {10, -5, 15}, {5, INT_MIN, -1},
        {INT_MAX, -1, -1}};
    for (const Case& c : cases) {
        child.setFrameOffset(c.offset);
        grandchild.setFrameOffset(0);
        parent.setFrame(c.parentFrame);
        EXPECT_EQ(child.currentFrame, c.childFrame) << c.parentFrame << " " << c.offset;
        EXPECT_EQ(grandchild.currentFrame, c.childFrame < 1 ? -1 : c.childFrame);
    }
    // An offset change alone moves the subtree at once.
    parent.setFrame(20);
    child.setFrameOffset(10);
    EXPECT_EQ(child.currentFrame, 10);
    EXPECT_EQ(grandchild.currentFrame, 10);
    // Without parent only the offset is stored.
    KagAnim lone;
    lone.currentFrame = 5;
    lone.setFrameOffset(3);
    EXPECT_EQ(lone.currentFrame, 5);
    EXPECT_EQ(lone.frameOffset, 3);
    // Drawing a frame does not pass it on.
    parent.drawFrame(false, 5);
    EXPECT_EQ(parent.currentFrame, 5);
    EXPECT_EQ(child.currentFrame, 10);
    // The links are cut from the bottom up while the three local nodes still exist; leaving the
    // scope destroys grandchild first.
    child.removeChild(&grandchild);
    parent.removeChild(&child);
}

TEST(AnimFrames, FrameNumbersBetweenNodes)
{
    KagAnim root, mid, leaf;
    mid.frameOffset = 3;
    leaf.frameOffset = 4;
    root.addChild(&mid);
    mid.addChild(&leaf);
    // Going up adds the offsets on the way, 1 + 4 + 3 = 8; going down subtracts them.
    EXPECT_EQ(KagAnim::toAncestorFrame(&root, &leaf, 1), 8);
    EXPECT_EQ(KagAnim::fromAncestorFrame(&root, &leaf, 8), 1);
    EXPECT_EQ(KagAnim::toAncestorFrame(&mid, &leaf, 1), 5);
    EXPECT_EQ(KagAnim::convertFrame(&root, &leaf, 1, &mid), 5);
    EXPECT_FLOAT_EQ(KagAnim::toAncestorFrame(&root, &leaf, 1.5f), 8.5f);
    EXPECT_EQ(root.frameInDescendant(&root, 9), 9);
    EXPECT_EQ(root.frameInDescendant(&leaf, 9), 2);
    KagAnim outside;
    EXPECT_EQ(root.frameInDescendant(&outside, 9), -1);
    mid.removeChild(&leaf);
    root.removeChild(&mid);
}

// A root without motion with one child per key list, each at an offset.
struct KeyTree {
    KeyTree(std::initializer_list<int> rootKeys, std::initializer_list<std::pair<int, std::vector<int>>> kids)
    {
        if (rootKeys.size() > 0) {
            motions.push_back(motionWith(rootKeys));
            root.setMotion(motions.back().get());
        }
        for (const auto& k : kids) {
            auto m = std::make_unique<KaMotion>();
            for (int id : k.second)
                m->appendFrame(KaFrame(id, 1));
            auto child = std::make_unique<KagAnim>();
            child->setMotion(m.get());
            // Written directly, before addChild, so the child is hung up with its offset in place.
            child->frameOffset = k.first;
            root.addChild(child.get());
            // Moving the pointer leaves the motion itself where it is, so the address given to
            // setMotion stays good.
            motions.push_back(std::move(m));
            nodes.push_back(std::move(child));
        }
    }
    // Detaches the children while root and nodes both exist. Members then die in reverse order:
    // the nodes, the motions they point at, and root last.
    ~KeyTree()
    {
        for (auto& c : nodes)
            root.removeChild(c.get());
    }
    KagAnim root;
    std::vector<std::unique_ptr<KaMotion>> motions;
    std::vector<std::unique_ptr<KagAnim>> nodes;
};

TEST(KeyFrameSearch, EmptyNodeHasNoKeys)
{
    KagAnim a;
    KagDefaultRangeFinder f;
    EXPECT_EQ(f.firstKeyInTree(a), -1);
    EXPECT_EQ(f.lastKeyInTree(a), -1);
    EXPECT_EQ(f.nearestKeyInTree(a, 5, 0), -1);
    EXPECT_EQ(f.countKeysInTree(a, 1, 10), 0);
    EXPECT_FALSE(a.hasKeyFramesInTree());
}

TEST(KeyFrameSearch, ChildKeysShiftedByTheirOffset)
{
    KeyTree t({}, {{10, {1, 5}}});
    KagDefaultRangeFinder f;
    EXPECT_EQ(f.firstKeyInTree(t.root), 11);
    EXPECT_EQ(f.lastKeyInTree(t.root), 15);
    EXPECT_EQ(f.nextKeyInTree(t.root, 11), 15);
    EXPECT_EQ(f.previousKeyInTree(t.root, 15), 11);
    EXPECT_TRUE(f.isKeyInTree(t.root, 15));
    EXPECT_FALSE(f.isKeyInTree(t.root, 12));
    EXPECT_EQ(t.root.firstFrameInTree(), 11);
    EXPECT_EQ(t.root.lastFrameInTree(), 15);
    std::map<KagAnim*, std::pair<int, int>> ranges;
    f.collectKeyRanges(ranges, t.root);
    // The ranges are in each node's own numbers: 11 to 15 for the root, which takes in the child's
    // keys, and 1 to 5 for the child.
    EXPECT_EQ(ranges[&t.root], std::make_pair(11, 15));
    EXPECT_EQ(ranges[t.nodes[0].get()], std::make_pair(1, 5));
}

TEST(KeyFrameSearch, KeysBelowTheLowestFrameAreNotFound)
{
    KeyTree t({}, {{-5, {3}}});
    KagDefaultRangeFinder f;
    EXPECT_EQ(f.nextKeyInTree(t.root, 0), -1);
    EXPECT_EQ(f.previousKeyInTree(t.root, 10), -1);
    EXPECT_EQ(f.firstKeyInTree(t.root), -1);
    EXPECT_EQ(f.lastKeyInTree(t.root), -1);
}

TEST(KeyFrameSearch, NearestStepAndCount)
{
    KeyTree t({10, 20}, {});
    KagDefaultRangeFinder f;
    struct Case {
        // 15 is 5 away from both keys: direction 0 takes the later one, 1 the earlier. At 14 the
        // distances are 4 and 6, so the direction has no say.
        int n, direction, nearest;
    } cases[] = {{15, 0, 20}, {15, 1, 10}, {14, 0, 10}, {16, 1, 20}, {10, 0, 10}, {25, 0, 20}, {1, 1, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(f.nearestKeyInTree(t.root, c.n, c.direction), c.nearest) << c.n;
        EXPECT_EQ(f.nearestKey(t.root, c.n, c.direction), c.nearest) << c.n;
        EXPECT_EQ(t.root.nearestKeyFrameInTree(c.n, c.direction), c.nearest) << c.n;
    }

    KeyTree s({1, 5}, {});
    // The steps run through a ring in which -1 follows the last key: 5 to -1 is one step, 5 to -1
    // to 1 is two. Starting at -1 is different and stays at -1.
    EXPECT_EQ(f.stepKeysInTree(s.root, 5, 1), -1);
    EXPECT_EQ(f.stepKeysInTree(s.root, 5, 2), 1);
    EXPECT_EQ(f.stepKeysInTree(s.root, 1, 1), 5);
    EXPECT_EQ(f.stepKeysInTree(s.root, -1, 1), -1);
    EXPECT_EQ(f.stepKeys(s.root, 1, 1), 5);

    KeyTree c({1, 4, 10, 12}, {});
    EXPECT_EQ(f.countKeysInTree(c.root, 1, 10), 3);
    // A start of -1 counts as no frame and gives 0, although keys lie up to 10. Otherwise both
    // ends are inclusive, so 1 to 10 finds 1, 4 and 10.
    EXPECT_EQ(f.countKeysInTree(c.root, -1, 10), 0);
    EXPECT_EQ(f.countKeysInTree(c.root, 2, 12), 3);
    EXPECT_EQ(f.countKeysInTree(c.root, 11, 11), 0);
    EXPECT_EQ(c.root.countKeyFramesInRange(1, 10), 3);
    EXPECT_TRUE(c.root.hasKeyFrameInRange(5, 10));
    EXPECT_FALSE(c.root.hasKeyFrameInRange(5, 9));
}

TEST(KeyFrameSearch, StepByZeroCountsOnlyTheNodesOwnKeys)
{
    KeyTree t({2}, {{0, {7}}});
    KagDefaultRangeFinder f;
    // Step 0 gives back the number when it is a key of the node itself. 7 is a key of the child,
    // so it gives -1 even though nextKeyInTree reaches it.
    EXPECT_EQ(f.stepKeysInTree(t.root, 2, 0), 2);
    EXPECT_EQ(f.stepKeysInTree(t.root, 7, 0), -1);
    EXPECT_EQ(f.nextKeyInTree(t.root, 2), 7);
}

// KaMotion::shiftFrameIds can leave frames numbered 0 and below. They are
// never shown and are no keys; every walk over the keys ends and stays in
// the frame index.
TEST(KeyFrameSearch, FrameIdsBelowOneAreNoKeys)
{
    auto m = motionWith({1, 3, 6, 8});
    // Shifted before setMotion, so that the index is built from the new ids.
    m->shiftFrameIds(1, 8, -3); // -2, 0, 3, 5
    KagAnim a;
    a.setMotion(m.get());
    struct Case {
        int n, next, previous;
    } cases[] = {{INT_MIN, 3, -1}, {-2, 3, -1}, {0, 3, -1}, {1, 3, -1}, {2, 3, -1}, {3, 5, -1}, {4, 5, 3}, {5, -1, 3},
        {6, -1, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(a.nextKeyFrame(c.n), c.next) << c.n;
        EXPECT_EQ(a.previousKeyFrame(c.n), c.previous) << c.n;
    }
    EXPECT_EQ(a.firstFrame(), 3);
    EXPECT_EQ(a.countKeyFramesInRange(1, 10), 2);
    EXPECT_EQ(a.countKeyFramesInRange(-5, 4), 1);
    EXPECT_TRUE(a.hasKeyFrameInRange(1, 3));
    EXPECT_FALSE(a.hasKeyFrameInRange(-5, 2));
    EXPECT_EQ(a.firstFrameInTree(), 3);
    EXPECT_EQ(a.lastFrameInTree(), 5);
    EXPECT_EQ(a.stepKeyFrameInTree(3, 2), -1);
    // 3 to 5, to -1, and back to 3.
    EXPECT_EQ(a.stepKeyFrameInTree(3, 3), 3);
    EXPECT_EQ(a.nearestKeyFrame(1), 3);
    EXPECT_FALSE(a.isKeyFrameInTree(0));

    // The same motion on a child: the parent sees the keys at 13 and 15.
    KagAnim parent;
    a.setFrameOffset(10);
    parent.addChild(&a);
    // In the parent the frames at -2 and 0 would fall on 8 and 10, inside the range. A key is
    // judged by its number in its own node, so they stay out.
    EXPECT_EQ(parent.countKeyFramesInRange(1, 100), 2);
    EXPECT_EQ(parent.firstFrameInTree(), 13);
    EXPECT_EQ(parent.previousKeyFrameInTree(14), 13);
    parent.removeChild(&a);
}

// Sums and differences of extreme numbers and offsets are taken in 64
// bits: the sanitizer build stops at any signed overflow.
TEST(KeyFrameSearch, ExtremeNumbersAndOffsetsDoNotOverflow)
{
    // Keys 1 and 5 on the root; a child far beyond the int range (its key
    // 1 has no number in the root), one far below it, and one whose key 2
    // lands on INT_MAX while its key 9 lies beyond.
    KeyTree t({1, 5}, {{INT_MAX, {1}}, {INT_MIN, {3}}, {INT_MAX - 2, {2, 9}}});
    KagDefaultRangeFinder f;
    struct Case {
        // At 3 the keys 1 and 5 are equally near and direction 0 takes the later. At 6 the next
        // key is the third child's 2, at INT_MAX - 2 + 2. The key at INT_MIN + 3 is not found,
        // being below 1.
        int n, next, previous, nearest;
    } cases[] = {{INT_MIN, 1, -1, 1}, {INT_MIN + 1, 1, -1, 1}, {0, 1, -1, 1}, {3, 5, 1, 5}, {6, INT_MAX, 5, 5},
        {INT_MAX - 1, INT_MAX, 5, INT_MAX}, {INT_MAX, -1, 5, INT_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(f.nextKeyInTree(t.root, c.n), c.next);
        EXPECT_EQ(f.previousKeyInTree(t.root, c.n), c.previous);
        EXPECT_EQ(f.nearestKeyInTree(t.root, c.n, 0), c.nearest);
        EXPECT_EQ(f.isKeyInTree(t.root, c.n), c.n == INT_MAX);
        // isKey looks at the root's own keys, where INT_MAX is absent; the tree search finds it in
        // the third child.
        EXPECT_FALSE(f.isKey(t.root, c.n));
        // Down to the child at INT_MIN the number saturates.
        EXPECT_EQ(
            t.root.frameInDescendant(t.nodes[1].get(), c.n), std::min<long long>((long long)c.n - INT_MIN, INT_MAX));
    }
    EXPECT_EQ(f.lastKeyInTree(t.root), INT_MAX);
    EXPECT_EQ(f.countKeysInTree(t.root, INT_MIN, INT_MAX), 3);
    EXPECT_EQ(f.stepKeysInTree(t.root, INT_MAX, 1), -1);
    std::map<KagAnim*, std::pair<int, int>> ranges;
    f.collectKeyRanges(ranges, t.root);
    // The collected range does start at the low child's key, 3 + INT_MIN, which the searches and
    // the count above leave out.
    EXPECT_EQ(ranges[&t.root], std::make_pair(INT_MIN + 3, INT_MAX));

    // Hung on a parent, the child's first number saturates too.
    KagAnim parent, child;
    // INT_MAX - INT_MIN does not fit an int, and addChild clips it to INT_MAX. setFrame differs:
    // there a number beyond int gives the child -1.
    child.frameOffset = INT_MIN;
    parent.currentFrame = INT_MAX;
    parent.addChild(&child);
    EXPECT_EQ(child.currentFrame, INT_MAX);
    parent.removeChild(&child);
}

TEST(KeyFrameSearchDeathTest, InvalidDirectionOnATieAborts)
{
    KeyTree t({10, 20}, {});
    KagDefaultRangeFinder f;
    // The death test runs the call in a child process, so the tree here can be used again
    // afterwards.
    EXPECT_DEATH(f.nearestKeyInTree(t.root, 15, 2), "Invalid search direction\\.");
    // Without a tie the direction is never looked at.
    EXPECT_EQ(f.nearestKeyInTree(t.root, 14, 2), 10);
}

} // namespace
