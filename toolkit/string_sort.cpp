#include "toolkit/string_sort.h"

#include <algorithm>
#include <utility>

namespace {

struct Sorter {
    KtArray<KtStr>& strings;
    KtArray<int>& permutation;
    int order;

    void exchange(int a, int b)
    {
        std::swap(strings[a], strings[b]);
        std::swap(permutation[a], permutation[b]);
    }

    bool before(const KtStr& s, const KtStr& pivot) const { return order == 0 ? s < pivot : s > pivot; }

    void sort(int first, int last)
    {
        while (first < last) {
            exchange(first + (last - first) / 2, first);
            int j = first;
            for (int i = first + 1; i <= last; ++i)
                if (before(strings[i], strings[first]))
                    exchange(i, ++j);
            exchange(first, j);
            // Recurse into the shorter part so that the depth stays
            // logarithmic; the parts are independent, so the result is the
            // same in either order.
            if (j - first < last - j) {
                sort(first, j - 1);
                first = j + 1;
            } else {
                sort(j + 1, last);
                last = j - 1;
            }
        }
    }
};

} // namespace

void KtQuickSortStrings(KtArray<KtStr>& strings, KtArray<int>& permutation, int order, int first, int last)
{
    if (last < 0 || (order != 0 && order != 1))
        return;
    last = std::min(last, std::min(strings.count(), permutation.count()) - 1);
    Sorter{strings, permutation, order}.sort(std::max(first, 0), last);
}
