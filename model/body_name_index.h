#pragma once

#include "toolkit/array.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KaBody;

// The first slot of each body name in a model's body table, kept beside the
// table so that finding a body by name does not walk it. It is made when
// first asked and made again once it is out of date: the model tells it of
// the changes of its table, a table of another size or storage than the one
// it saw counts as changed, and a body it holds counts its renames
// (KaBodyObj::markNameIndexed).
class KaBodyNameIndex {
public:
    KaBodyNameIndex() = default;
    // A copy starts out of date: it would describe another table.
    KaBodyNameIndex(const KaBodyNameIndex&) { }
    KaBodyNameIndex& operator=(const KaBodyNameIndex&)
    {
        invalidate();
        return *this;
    }

    // The body of the lowest slot whose name equals the text exactly (a
    // null text: a body without a name); null when there is none.
    KaBody* find(const KtArray<KaBody*>& bodies, const char* name);
    void invalidate() { mMade = false; }
    // For a body stored in a slot with nothing else changed: up to date
    // before, the index takes the body in (add) instead of being made again.
    bool upToDate(const KtArray<KaBody*>& bodies) const;
    void add(const KtArray<KaBody*>& bodies, int slot);

private:
    // A body name by its hash, its text in mNames and the lowest slot
    // holding it; slot -1 for an empty entry. The entries are a table of
    // open addressing, at most half full; the texts are copies, so that a
    // look-up compares names without going to the bodies.
    struct Entry {
        uint64_t hash = 0;
        size_t text = 0;
        int slot = -1;
    };

    void make(const KtArray<KaBody*>& bodies);
    // The entry of the name, or the empty one where it would go.
    size_t positionOf(const char* name, uint64_t hash) const;
    void take(const KtArray<KaBody*>& bodies, int slot);
    void grow(size_t size);
    void note(const KtArray<KaBody*>& bodies);

    std::vector<Entry> mEntries;
    std::vector<char> mNames;
    size_t mUsed = 0;
    int mFirstUnnamed = -1;
    bool mMade = false;
    const void* mItems = nullptr;
    int mCount = 0;
    uint64_t mRenames = 0;
};
