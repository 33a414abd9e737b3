/*
 * Checks a KtTreeSet of int pointers against the red-black rules and against std::set. checkTree
 * walks the nodes through checkSubtree and returns the height, while inOrder lists the items
 * through KtTreeSetIter. The set holds pointers to the items, so each pool of numbers is sized in
 * full before its set is filled, and outlives it.
 */
#include "toolkit/tree_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

int compareInts(const void* a, const void* b)
{
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y;
}

// Checks the red-black rules and the links below a node; returns its black
// height and counts its nodes and its height.
int checkSubtree(const KtTreeSetNode* n, const KtTreeSetNode* parent, int depth, int& nodes, int& height)
{
    // An empty child counts as black, so it adds one to the black height; its depth equals the
    // number of nodes on the path above it.
    if (!n) {
        height = std::max(height, depth);
        return 1;
    }
    ++nodes;
    EXPECT_EQ(n->parent, parent);
    if (n->colour == 1) {
        EXPECT_FALSE(n->smaller && n->smaller->colour == 1) << "red node with a red child";
        EXPECT_FALSE(n->greater && n->greater->colour == 1) << "red node with a red child";
    }
    EXPECT_TRUE(!n->smaller || compareInts(n->smaller->item, n->item) < 0);
    EXPECT_TRUE(!n->greater || compareInts(n->greater->item, n->item) > 0);
    int left = checkSubtree(n->smaller, n, depth + 1, nodes, height);
    int right = checkSubtree(n->greater, n, depth + 1, nodes, height);
    EXPECT_EQ(left, right) << "unequal black heights";
    return left + (n->colour == 0);
}

int checkTree(const KtTreeSet& set)
{
    int nodes = 0, height = 0;
    EXPECT_TRUE(!set.root() || set.root()->colour == 0);
    checkSubtree(set.root(), nullptr, 0, nodes, height);
    EXPECT_EQ(nodes, set.count());
    return height;
}

std::vector<int> inOrder(KtTreeSet& set)
{
    std::vector<int> out;
    KtTreeSetIter it;
    // The loop has no step of its own because next() advances; after the last item active() is
    // false and next() gives null.
    for (it.begin(set); it.active();)
        out.push_back(*static_cast<int*>(it.next()));
    EXPECT_EQ(it.next(), nullptr);
    return out;
}

TEST(TreeSetTest, MatchesAnOrderedSetOnRandomInserts)
{
    std::mt19937 random(7);
    // 2000 draws from 10 values are nearly all duplicates, from 100000 nearly all new; the fixed
    // seed repeats the same runs.
    for (int range : {10, 300, 100000}) {
        std::vector<int> pool(2000);
        KtTreeSet set;
        std::set<int> expect;
        for (int& x : pool) {
            x = int(random() % range);
            void* got = set.findOrInsert(&x, compareInts);
            bool fresh = expect.insert(x).second;
            EXPECT_EQ(got == &x, fresh);
            EXPECT_EQ(*static_cast<int*>(got), x);
        }
        EXPECT_EQ(set.count(), int(expect.size()));
        checkTree(set);
        EXPECT_EQ(inOrder(set), std::vector<int>(expect.begin(), expect.end()));
    }
}

TEST(TreeSetTest, IncreasingItemsKeepTheTreeBalanced)
{
    for (bool decreasing : {false, true}) {
        std::vector<int> pool(1000);
        KtTreeSet set;
        for (int i = 0; i < 1000; ++i) {
            pool[i] = decreasing ? -i : i;
            set.findOrInsert(&pool[i], compareInts);
        }
        // A red-black tree of n nodes is at most 2 * log2(n + 1) high, here 19 levels, where a
        // plain tree fed in order would reach 1000.
        EXPECT_LE(checkTree(set), 2 * std::log2(1001.0));
    }
}

TEST(TreeSetTest, IterationCountsItselfAndDestructionReleasesEveryItem)
{
    int destroyed = 0;
    auto destroy = [](void* item, void* context) {
        *static_cast<int*>(context) += *static_cast<int*>(item);
        delete static_cast<int*>(item);
    };
    {
        KtTreeSet set(destroy, &destroyed);
        KtTreeSetIter it;
        it.begin(set);
        EXPECT_FALSE(it.active());
        EXPECT_EQ(set.activeIterations(), 0);

        for (int x : {5, 1, 3, 1}) {
            int* item = new int(x);
            // The set refuses the second 1 and does not take it over, so the test deletes it; the
            // destroyed sum is 5 + 1 + 3 = 9.
            if (set.findOrInsert(item, compareInts) != item)
                delete item;
        }
        it.begin(set);
        EXPECT_EQ(set.activeIterations(), 1);
        std::vector<int> seen;
        while (it.active())
            seen.push_back(*static_cast<int*>(it.next()));
        EXPECT_EQ(seen, (std::vector<int> {1, 3, 5}));
        EXPECT_EQ(set.activeIterations(), 0);
    }
    EXPECT_EQ(destroyed, 9);
}

} // namespace
