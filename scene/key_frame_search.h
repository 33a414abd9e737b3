#pragma once

// Key frames of an animation node and of its subtree: a key is a frame
// number at which a node's motion has a frame of its own; a child's keys
// count in its parent's numbers, shifted by the child's frame offset.

#include <map>
#include <utility>

class KagAnim;

class KagRangeFinder {
public:
    virtual ~KagRangeFinder() = default;

    virtual int firstKey(KagAnim& a);
    virtual int lastKey(KagAnim& a) { return findLastKey(a); }
    virtual bool hasKeys(KagAnim& a) = 0;
    virtual int previousKey(KagAnim& a, int n) = 0;
    virtual int nextKey(KagAnim& a, int n) = 0;
    virtual int findLastKey(KagAnim& a) = 0;

    bool isKey(KagAnim& a, int n);
    int stepKeys(KagAnim& a, int n, int count);
    // On a tie, direction 0 takes the next key and 1 the previous one; any
    // other direction is a programming error that ends the process.
    int nearestKey(KagAnim& a, int n, int direction);
    int nextKeyInTree(KagAnim& a, int n);
    int previousKeyInTree(KagAnim& a, int n);
    bool isKeyInTree(KagAnim& a, int n);
    // Past the last key a step gives -1, and the next one starts again at
    // the first key.
    int stepKeysInTree(KagAnim& a, int n, int count);
    int firstKeyInTree(KagAnim& a);
    int lastKeyInTree(KagAnim& a);
    int nearestKeyInTree(KagAnim& a, int n, int direction);
    // The subtree's keys in [max(from, 1), to].
    int countKeysInTree(KagAnim& a, int from, int to);
    // First and last key of every node of the subtree, in its own numbers
    // for the node, children's ranges folded in.
    void collectKeyRanges(std::map<KagAnim*, std::pair<int, int>>& ranges, KagAnim& a);
};

// Keys from the node's own motion.
class KagDefaultRangeFinder : public KagRangeFinder {
public:
    bool hasKeys(KagAnim& a) override;
    int previousKey(KagAnim& a, int n) override;
    int nextKey(KagAnim& a, int n) override;
    int findLastKey(KagAnim& a) override;
};

// Writes "Invalid search direction." to standard error.
void KagReportInvalidSearchDirection();
