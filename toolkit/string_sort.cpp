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

    bool before(const KtStr& a, const KtStr& b) const { return order == 0 ? a < b : a > b; }

    void sort(int first, int last)
    {
        while (first < last) {
            exchange(first + (last - first) / 2, first);
            // Three parts, so that strings equal to the pivot are done with
            // at once: with two, many equal strings made the sort quadratic.
            const KtStr pivot = strings[first];
            int lt = first, gt = last, i = first + 1;
            while (i <= gt) {
                if (before(strings[i], pivot))
                    exchange(lt++, i++);
                else if (before(pivot, strings[i]))
                    exchange(i, gt--);
                else
                    ++i;
            }
            // Recurse into the shorter part so that the depth stays
            // logarithmic; the parts are independent, so the result is the
            // same in either order.
            if (lt - first < last - gt) {
                sort(first, lt - 1);
                first = gt + 1;
            } else {
                sort(gt + 1, last);
                last = lt - 1;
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
    Sorter {strings, permutation, order}.sort(std::max(first, 0), last);
}
