#include "scene/key_frame_search.h"

#include "scene/anim.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {
constexpr int kLowest = KagAnim::kLowestFrame;
}

int KagRangeFinder::firstKey(KagAnim& a)
{
    return nextKey(a, kLowest - 1);
}

int KagRangeFinder::stepKeys(KagAnim& a, int n, int count)
{
    if (n == -1 || count == 0)
        return n;
    for (int i = 0; i < count; ++i)
        n = nextKey(a, n);
    return n;
}

int KagRangeFinder::nextKeyInTree(KagAnim& a, int n)
{
    int m = n < kLowest ? kLowest - 1 : n;
    int result = nextKey(a, m);
    for (KagAnim* ch : a.children) {
        int k = nextKeyInTree(*ch, m - ch->frameOffset);
        if (k == -1)
            continue;
        k += ch->frameOffset;
        if (k >= kLowest && (result == -1 || k < result))
            result = k;
    }
    return result;
}

int KagRangeFinder::previousKeyInTree(KagAnim& a, int n)
{
    int result = previousKey(a, n);
    for (KagAnim* ch : a.children) {
        int k = previousKeyInTree(*ch, n - ch->frameOffset);
        if (k == -1)
            continue;
        k += ch->frameOffset;
        if (k >= kLowest && (result == -1 || k > result))
            result = k;
    }
    return result;
}

int KagRangeFinder::stepKeysInTree(KagAnim& a, int n, int count)
{
    if (n == -1)
        return -1;
    if (count > 0) {
        int k = n;
        for (int i = 0; i < count; ++i)
            k = nextKeyInTree(a, k);
        if (k != n)
            return k;
    }
    return isKey(a, n) ? n : -1;
}

int KagRangeFinder::firstKeyInTree(KagAnim& a)
{
    return nextKeyInTree(a, kLowest - 1);
}

int KagRangeFinder::lastKeyInTree(KagAnim& a)
{
    if (firstKeyInTree(a) == -1)
        return -1;
    int result = hasKeys(a) ? findLastKey(a) : 0;
    for (KagAnim* ch : a.children)
        if (firstKeyInTree(*ch) != -1)
            result = std::max(result, lastKeyInTree(*ch) + ch->frameOffset);
    return result;
}

namespace {

int nearest(int n, int p, int q, int direction)
{
    if (q == -1)
        return p;
    if (p == -1)
        return q;
    if (n - p < q - n)
        return p;
    if (n - p > q - n)
        return q;
    if (direction == 0)
        return q;
    if (direction == 1)
        return p;
    KagReportInvalidSearchDirection();
    std::abort();
}

} // namespace

int KagRangeFinder::nearestKey(KagAnim& a, int n, int direction)
{
    if (isKey(a, n))
        return n;
    return nearest(n, previousKey(a, n), nextKey(a, n), direction);
}

int KagRangeFinder::nearestKeyInTree(KagAnim& a, int n, int direction)
{
    if (isKeyInTree(a, n))
        return n;
    return nearest(n, previousKeyInTree(a, n), nextKeyInTree(a, n), direction);
}

int KagRangeFinder::countKeysInTree(KagAnim& a, int from, int to)
{
    if (to == -1 || from == -1 || firstKeyInTree(a) == -1)
        return 0;
    int k = std::max(from, kLowest) - 1;
    if (to <= k)
        return 0;
    int count = 0;
    for (;;) {
        k = nextKeyInTree(a, k);
        if (k == -1 || k > to)
            break;
        ++count;
        if (k >= to)
            break;
    }
    return count;
}

void KagRangeFinder::collectKeyRanges(std::map<KagAnim*, std::pair<int, int> >& ranges, KagAnim& a)
{
    int first = nextKey(a, kLowest - 1);
    int last = findLastKey(a);
    for (KagAnim* ch : a.children) {
        collectKeyRanges(ranges, *ch);
        std::pair<int, int>& r = ranges.emplace(ch, std::make_pair(0, 0)).first->second;
        int cf = r.first, cl = r.second;
        if (cf == -1)
            continue;
        cf += ch->frameOffset;
        cl += ch->frameOffset;
        if (first == -1) {
            first = cf;
            last = cl;
        } else {
            first = std::min(first, cf);
            last = std::max(last, cl);
        }
    }
    ranges.emplace(&a, std::make_pair(first, last));
}

bool KagDefaultRangeFinder::hasKeys(KagAnim& a)
{
    return a.hasMotion();
}

int KagDefaultRangeFinder::previousKey(KagAnim& a, int n)
{
    return a.previousKeyFrame(n);
}

int KagDefaultRangeFinder::nextKey(KagAnim& a, int n)
{
    return a.nextKeyFrame(n);
}

int KagDefaultRangeFinder::findLastKey(KagAnim& a)
{
    int last = a.indexedLastFrame();
    return last >= kLowest ? last : -1;
}

void KagReportInvalidSearchDirection()
{
    std::cerr << "Invalid search direction.\n";
}
