/*
 * Tests the search for point pairs within a distance, which reports index pairs through a
 * callback. Small hand-made cases cover box borders and odd input, and a large random set is
 * compared with a plain double loop. The distance is inclusive in both.
 */
#include "toolkit/sorted_box_nearest_func.h"

#include "tests/toolkit/maths_helpers.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// Keeps the pairs in the order and orientation in which they are reported, so the table tests
// these too.
Pairs closePairs(const KtDArray<KtPoint>& points, float distance)
{
    Pairs pairs;
    KtSortedBoxNearestFunc<KtDArray<KtPoint>> find(points);
    find([&](int i, int j) { pairs.emplace_back(i, j); }, distance);
    return pairs;
}

TEST(SortedBoxNearest, EdgeCases)
{
    // Points at 0.0098 and 0.0102 lie on either side of a multiple of the distance, yet are 0.0004
    // apart and must be found. The reversed corner case expects {1, 0}, so callers can't count on
    // the smaller index coming first. Infinite and NaN coordinates must give no pairs.
    const struct {
        const char* name;
        KtDArray<KtPoint> points;
        Pairs want;
    } cases[] = {
        {"same box", Points<KtDArray<KtPoint>>({{0.001f, 0, 0}, {0.006f, 0, 0}}), {{0, 1}}},
        {"adjacent boxes", Points<KtDArray<KtPoint>>({{0.0098f, 0, 0}, {0.0102f, 0, 0}}), {{0, 1}}},
        {"exactly the distance", Points<KtDArray<KtPoint>>({{0, 0, 0}, {0.01f, 0, 0}}), {{0, 1}}},
        {"coincident", Points<KtDArray<KtPoint>>({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), {{0, 1}, {0, 2}, {1, 2}}},
        {"corner neighbours", Points<KtDArray<KtPoint>>({{0.0099f, 0.0001f, 0.0001f}, {0.0101f, -0.0001f, -0.0001f}}),
            {{0, 1}}},
        {"corner neighbours reversed",
            Points<KtDArray<KtPoint>>({{0.0101f, -0.0001f, -0.0001f}, {0.0099f, 0.0001f, 0.0001f}}), {{1, 0}}},
        {"too far", Points<KtDArray<KtPoint>>({{0, 0, 0}, {0.0101f, 0, 0}, {0.05f, 0.05f, 0.05f}}), {}},
        {"empty", KtDArray<KtPoint>(), {}},
        {"huge and non-finite",
            Points<KtDArray<KtPoint>>({{1e30f, 0, 0}, {-1e30f, 0, 0}, {INFINITY, 0, 0}, {NAN, 0, 0}, {0, 0, 0}}), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(closePairs(c.points, 0.01f), c.want) << c.name;
}

// Equal to brute force on 10k points, many of them duplicates or near
// neighbours, each pair reported exactly once.
TEST(SortedBoxNearest, MatchesBruteForce)
{
    MathsRandom rnd(51);
    KtDArray<KtPoint> pts;
    // Of every seven points, one repeats an earlier point and one lies close to its predecessor.
    for (int i = 0; i < 10000; ++i) {
        if (i % 7 == 3)
            pts.append(pts[int(rnd.uniform(0, float(i - 1)))]);
        else if (i % 7 == 5)
            pts.append(pts[i - 1] + rnd.point(0.01f));
        else
            pts.append(rnd.point(0.5f));
    }
    const float d = 0.01f;
    std::set<std::pair<int, int>> want;
    for (int i = 0; i < pts.count(); ++i)
        for (int j = i + 1; j < pts.count(); ++j) {
            const float dx = pts[i].x - pts[j].x, dy = pts[i].y - pts[j].y, dz = pts[i].z - pts[j].z;
            if (dx * dx + dy * dy + dz * dz <= d * d)
                want.emplace(i, j);
        }
    // Guards against a point set so sparse that the comparison would prove little.
    ASSERT_GT(want.size(), 3000u);
    std::set<std::pair<int, int>> got;
    for (auto [i, j] : closePairs(pts, d)) {
        EXPECT_NE(i, j);
        // Ordering the indices first makes (i, j) and (j, i) the same entry, so emplace fails if a
        // pair is reported in both directions.
        EXPECT_TRUE(got.emplace(std::min(i, j), std::max(i, j)).second) << "pair twice " << i << " " << j;
    }
    EXPECT_EQ(got, want);
}

} // namespace
