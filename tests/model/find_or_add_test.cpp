/*
 * Checks the two pools that hand out one position per distinct value, for ints and for texture
 * coordinate pairs. Each pool goes with an index that must be passed along with it on every call,
 * and a value's position stays the same as the pool grows.
 */
#include "model/find_or_add.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FindOrAdd, IntsKeepTheOrderFirstMetAndTheStorageDoubles)
{
    std::vector<int> pool;
    KaIntIndex index;
    EXPECT_EQ(KaFindOrAddInt(7, pool, index), 0);
    EXPECT_EQ(pool.capacity(), 1024u);
    EXPECT_EQ(KaFindOrAddInt(-3, pool, index), 1);
    EXPECT_EQ(KaFindOrAddInt(7, pool, index), 0);
    EXPECT_EQ(pool, (std::vector<int> {7, -3}));
    // Brings the pool to 1102 entries, past the first 1024, so the storage doubles once to 2048.
    // The value 1500 then sits at 2 + 500 = 502, behind the 7 and -3.
    for (int v = 0; v < 1100; ++v)
        KaFindOrAddInt(1000 + v, pool, index);
    EXPECT_EQ(pool.size(), 1102u);
    EXPECT_EQ(pool.capacity(), 2048u);
    EXPECT_EQ(KaFindOrAddInt(1500, pool, index), 502);
}

TEST(FindOrAdd, TexturePairsAreTheSameOnlyWhenExactlyEqual)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<KaTextureCoords> pool;
    KaTextureCoordsIndex index;
    struct Case {
        const char* name;
        KaTextureCoords coords;
        int expected;
    } cases[] = {
        {"first pair", {0.5f, 0.25f}, 0},
        {"same s, other t", {0.5f, 0.75f}, 1},
        {"the first again", {0.5f, 0.25f}, 0},
        {"t ordered after s", {0.25f, 0.5f}, 2},
        {"negative zero equals zero", {0.0f, -0.0f}, 3},
        {"zero", {0.0f, 0.0f}, 3},
        {"a NaN", {nan, 0.0f}, 4},
        {"the NaN pair again", {nan, 0.0f}, 5},
        {"a NaN t", {0.5f, nan}, 6},
        {"numbers still found", {0.5f, 0.75f}, 1},
    };
    // The cases share one pool, so their order matters. A NaN equals nothing, itself included, so
    // both NaN pairs get a new entry, and lookups after them must still find the ordinary numbers.
    // Ten calls leave seven entries.
    for (const Case& c : cases)
        EXPECT_EQ(KaFindOrAddTextureCoords(c.coords, pool, index), c.expected) << c.name;
    ASSERT_EQ(pool.size(), 7u);
    EXPECT_EQ(pool[2].s, 0.25f);
    EXPECT_TRUE(std::isnan(pool[5].s));
}

} // namespace
