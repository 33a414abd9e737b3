#include "model/strip_walker.h"

#include "model/tmesh.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Triangles = std::vector<std::array<int, 3>>;

// The first count triangles of a strip with these swap flags.
Triangles Walk(const std::vector<int>& flags, int count)
{
    KaTMesh mesh;
    for (int f : flags)
        mesh.swapFlags.append(f);
    KaStripWalker walker(mesh);
    Triangles out;
    for (int i = 0; i < count; ++i) {
        std::array<int, 3> t;
        walker.next(t.data());
        out.push_back(t);
    }
    return out;
}

TEST(StripWalker, StartsAtTheFirstThreeVertices)
{
    KaTMesh mesh;
    KaStripWalker walker(mesh);
    EXPECT_EQ(&walker.element, &mesh);
    EXPECT_EQ(walker.parity, 0);
    EXPECT_EQ(walker.vertexA, 0);
    EXPECT_EQ(walker.vertexB, 1);
    EXPECT_EQ(walker.current, 2);
}

TEST(StripWalker, SwapFlagsChooseTheVertexKept)
{
    struct Case {
        std::vector<int> flags;
        int count;
        Triangles triangles;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, 4, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}},
        {{0, 0, 1, 0}, 2, {{0, 1, 2}, {0, 2, 3}}},
        {{0, 0, 0, 1, 0}, 3, {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}}},
        // The last vertex's flag changes nothing that is walked.
        {{0, 0, 0, 1}, 2, {{0, 1, 2}, {2, 1, 3}}},
        // Flags the strip lacks count as 0, and the walk has no end test.
        {{}, 4, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}},
        {{0, 0, 1}, 3, {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}}},
        // Any non-zero flag swaps.
        {{0, 0, -7, 0}, 2, {{0, 1, 2}, {0, 2, 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Walk(c.flags, c.count), c.triangles);
}

} // namespace
