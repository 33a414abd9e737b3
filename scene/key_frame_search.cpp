/*
 * Finds, steps through and counts key frames of one node or of its whole subtree. The searches
 * rest on four primitives that a subclass supplies, and the default one at the end takes them from
 * the node's own motion. Tree searches recurse: the query is moved into a child's numbers by
 * subtracting its frame offset, and the answer is moved back by adding it. A result of -1 means
 * that there is no such key. Nothing is cached, so each call walks the nodes again.
 */
#include "scene/key_frame_search.h"

#include "scene/anim.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>

namespace {
constexpr int kLowest = KagAnim::kLowestFrame;
}

// The search looks strictly after its argument, so it starts one below the lowest frame to be able
// to return that frame itself.
int KagRangeFinder::firstKey(KagAnim& a) { return nextKey(a, kLowest - 1); }

int KagRangeFinder::stepKeys(KagAnim& a, int n, int count)
{
    if (n == -1 || count == 0)
        return n;
    for (int i = 0; i < count; ++i)
        n = nextKey(a, n);
    return n;
}

// Numbers and offsets are summed in 64 bits: a child's number beyond the
// int range asks for what lies beyond every frame, and a child's key that
// lands beyond it is no key of the parent.

bool KagRangeFinder::isKey(KagAnim& a, int n) { return n != INT_MIN && nextKey(a, n - 1) == n; }

int KagRangeFinder::nextKeyInTree(KagAnim& a, int n)
{
    // Anything below the lowest frame, -1 included, starts at the first key.
    int m = n < kLowest ? kLowest - 1 : n;
    int result = nextKey(a, m);
    for (KagAnim* ch : a.children) {
        // With m = 10 and an offset of 4 the child is asked for a key after 6; its key 8 comes
        // back as 12 and competes with the best so far.
        int k = nextKeyInTree(*ch, KagAnim::clampFrame((long long)m - ch->frameOffset));
        if (k == -1)
            continue;
        long long shifted = (long long)k + ch->frameOffset;
        if (shifted >= kLowest && shifted <= INT_MAX && (result == -1 || shifted < result))
            result = int(shifted);
    }
    return result;
}

int KagRangeFinder::previousKeyInTree(KagAnim& a, int n)
{
    int result = previousKey(a, n);
    for (KagAnim* ch : a.children) {
        long long m = (long long)n - ch->frameOffset;
        // When m is past the int range, all the child's keys lie before it. A clamped m would
        // wrongly exclude a key at INT_MAX, since the search is strict.
        int k = m > INT_MAX ? lastKeyInTree(*ch) : previousKeyInTree(*ch, KagAnim::clampFrame(m));
        if (k == -1)
            continue;
        long long shifted = (long long)k + ch->frameOffset;
        if (shifted >= kLowest && (result == -1 || shifted > result))
            result = int(shifted);
    }
    return result;
}

bool KagRangeFinder::isKeyInTree(KagAnim& a, int n) { return n != INT_MIN && nextKeyInTree(a, n - 1) == n; }

int KagRangeFinder::stepKeysInTree(KagAnim& a, int n, int count)
{
    if (n == -1)
        return -1;
    if (count > 0) {
        int k = n;
        for (int i = 0; i < count; ++i)
            k = nextKeyInTree(a, k);
        // Steps can wrap back to the start: with a lone key at 5, two steps go from 5 to -1 and to
        // 5 again. That case goes on to the test below, as does a count of zero or less.
        if (k != n)
            return k;
    }
    return isKey(a, n) ? n : -1;
}

int KagRangeFinder::firstKeyInTree(KagAnim& a) { return nextKeyInTree(a, kLowest - 1); }

int KagRangeFinder::lastKeyInTree(KagAnim& a)
{
    if (firstKeyInTree(a) == -1)
        return -1;
    // 0 lies below the lowest frame, so it loses to a child's key. The check above ensures that
    // some key exists and that 0 is not the final answer.
    int result = hasKeys(a) ? findLastKey(a) : 0;
    for (KagAnim* ch : a.children) {
        if (firstKeyInTree(*ch) == -1)
            continue;
        const int off = ch->frameOffset;
        long long last = (long long)lastKeyInTree(*ch) + off;
        // Past the int range: the child's last key that still has a number.
        if (last > INT_MAX) {
            // off is positive here, so the subtraction cannot overflow. With off = 10 the search
            // is for keys before INT_MAX - 9, and the highest possible, INT_MAX - 10, lands
            // exactly on INT_MAX.
            int k = previousKeyInTree(*ch, INT_MAX - off + 1);
            if (k == -1)
                continue;
            last = (long long)k + off;
        }
        result = std::max(result, int(last));
    }
    return result;
}

namespace {

// p is the key before n and q the one after, -1 for none; with neither the result is -1. For n =
// 10, p = 7 and q = 12 the distances are 3 and 2, so 12 wins. The direction is looked at only on a
// tie, so a bad value goes unnoticed until one occurs.
int nearest(int n, int p, int q, int direction)
{
    if (q == -1)
        return p;
    if (p == -1)
        return q;
    const long long before = (long long)n - p, after = (long long)q - n;
    if (before < after)
        return p;
    if (before > after)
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
    // Both searches below are strict and would skip a key at n itself.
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
        // The -1 test has to end the loop, because searching on from -1 would start again at the
        // first key. For keys 3, 7 and 9 and the range 3 to 8, k runs 2, 3, 7, 9 and the count is
        // 2. A frame that is a key in several nodes counts once.
        if (k == -1 || k > to)
            break;
        ++count;
        if (k >= to)
            break;
    }
    return count;
}

void KagRangeFinder::collectKeyRanges(std::map<KagAnim*, std::pair<int, int>>& ranges, KagAnim& a)
{
    int first = nextKey(a, kLowest - 1);
    int last = findLastKey(a);
    for (KagAnim* ch : a.children) {
        collectKeyRanges(ranges, *ch);
        // The recursive call has already stored the child's range, so this emplace only looks it
        // up. A range of 5 to 20 with offset 10 widens the parent's to include 15 to 30.
        std::pair<int, int>& r = ranges.emplace(ch, std::make_pair(0, 0)).first->second;
        if (r.first == -1)
            continue;
        int cf = KagAnim::clampFrame((long long)r.first + ch->frameOffset);
        int cl = KagAnim::clampFrame((long long)r.second + ch->frameOffset);
        if (first == -1) {
            first = cf;
            last = cl;
        } else {
            first = std::min(first, cf);
            last = std::max(last, cl);
        }
    }
    // An entry already in the map is not overwritten, so the caller should pass a map without old
    // ranges.
    ranges.emplace(&a, std::make_pair(first, last));
}

bool KagDefaultRangeFinder::hasKeys(KagAnim& a) { return a.hasMotion(); }

int KagDefaultRangeFinder::previousKey(KagAnim& a, int n) { return a.previousKeyFrame(n); }

int KagDefaultRangeFinder::nextKey(KagAnim& a, int n) { return a.nextKeyFrame(n); }

int KagDefaultRangeFinder::findLastKey(KagAnim& a)
{
    int last = a.indexedLastFrame();
    return last >= kLowest ? last : -1;
}

void KagReportInvalidSearchDirection() { std::cerr << "Invalid search direction.\n"; }
