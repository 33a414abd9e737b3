/*
 * Sorts string arrays with KtQuickSortStrings and checks that an accompanying int array undergoes
 * the same moves. A helper starts that array as 0, 1, 2 and so on, so afterwards each entry tells
 * where the string at its position came from. Small cases fix exact results, and larger inputs
 * with many duplicates are checked through properties.
 */
#include "toolkit/string_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct Sorted {
    std::vector<std::string> strings;
    std::vector<int> permutation;
};

// Order 0 sorts ascending, 1 descending, and 2 leaves the array as it is. Both first and last are
// included in the range.
Sorted sortStrings(const std::vector<std::string>& in, int order, int first, int last)
{
    KtArray<KtStr> strings;
    KtArray<int> permutation;
    for (int i = 0; i < int(in.size()); ++i) {
        strings.append(KtStr(in[i].c_str()));
        permutation.append(i);
    }
    KtQuickSortStrings(strings, permutation, order, first, last);
    Sorted out;
    for (const KtStr& s : strings)
        out.strings.push_back(s.c_str());
    out.permutation.assign(permutation.begin(), permutation.end());
    return out;
}

TEST(StringSortTest, SortsARangeAndRecordsThePermutation)
{
    struct Case {
        std::vector<std::string> in;
        int order, first, last;
        std::vector<std::string> strings;
        std::vector<int> permutation;
    };
    // A last of -1 gives an empty range, and 99 is cut to the end of the array. Range 1 to 2 of d,
    // c, b, a swaps only c and b. Uppercase sorts before lowercase.
    const std::vector<Case> cases = {
        {{"b", "a", "c"}, 0, 0, 2, {"a", "b", "c"}, {1, 0, 2}},
        {{"b", "a", "c"}, 1, 0, 2, {"c", "b", "a"}, {2, 0, 1}},
        {{"b", "a", "c"}, 2, 0, 2, {"b", "a", "c"}, {0, 1, 2}},
        {{"b", "a", "c"}, 0, 0, -1, {"b", "a", "c"}, {0, 1, 2}},
        {{"d", "c", "b", "a"}, 0, 1, 2, {"d", "b", "c", "a"}, {0, 2, 1, 3}},
        {{"b", "a", "c"}, 0, 0, 99, {"a", "b", "c"}, {1, 0, 2}},
        {{"ab", "a", "", "B"}, 0, 0, 3, {"", "B", "a", "ab"}, {2, 3, 1, 0}},
    };
    for (const Case& c : cases) {
        Sorted got = sortStrings(c.in, c.order, c.first, c.last);
        EXPECT_EQ(got.strings, c.strings);
        EXPECT_EQ(got.permutation, c.permutation);
    }
}

TEST(StringSortTest, PermutationMapsSortedPositionsToTheOriginals)
{
    // The fixed seed repeats the same data on every run. Only 50 values are possible, so 500
    // strings must contain duplicates.
    std::mt19937 random(3);
    for (int n : {2, 17, 500}) {
        for (int order : {0, 1}) {
            std::vector<std::string> in;
            for (int i = 0; i < n; ++i)
                in.push_back(std::to_string(random() % 50));
            Sorted got = sortStrings(in, order, 0, n - 1);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(got.strings[i], in[got.permutation[i]]);
            for (int i = 1; i < n; ++i)
                EXPECT_TRUE(order == 0 ? got.strings[i - 1] <= got.strings[i] : got.strings[i - 1] >= got.strings[i]);
        }
    }
}

TEST(StringSortTest, MostlyEqualStringsKeepTheirPermutation)
{
    // Runs of equal strings are gathered around the pivot in one pass.
    std::vector<std::string> in;
    // Gives four "b", 1333 empty strings and 2663 "a".
    for (int i = 0; i < 4000; ++i)
        in.push_back(i % 1000 == 7 ? "b" : i % 3 == 0 ? "" : "a");
    for (int order : {0, 1}) {
        Sorted got = sortStrings(in, order, 0, 3999);
        std::vector<int> seen(in.size());
        for (int i = 0; i < 4000; ++i) {
            EXPECT_EQ(got.strings[i], in[got.permutation[i]]);
            ++seen[got.permutation[i]];
        }
        // An index used twice would leave another unused, so 4000 ones prove a true permutation.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 4000);
        // The comparison is strict, as is_sorted requires, so equal neighbours pass.
        EXPECT_TRUE(std::is_sorted(got.strings.begin(), got.strings.end(),
            [order](const std::string& a, const std::string& b) { return order == 0 ? a < b : a > b; }));
    }
}

} // namespace
