/*
 * Finds a body by name through a hash table that is rebuilt when it no longer matches the body
 * table. find asks upToDate, calls make if needed and then probes. Both make and add put bodies in
 * through take and end with note, which records the storage, count and rename counter that
 * upToDate compares. The texts lie end to end in one buffer, and entries refer to them by offset,
 * which stays valid when the buffer moves.
 */
#include "model/body_name_index.h"

#include "model/body.h"

#include <cstring>

namespace {

uint64_t hashOf(const char* name)
{
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h = (h ^ *p) * 1099511628211ull;
    return h;
}

} // namespace

KaBody* KaBodyNameIndex::find(const KtArray<KaBody*>& bodies, const char* name)
{
    if (!upToDate(bodies))
        make(bodies);
    if (!name)
        return mFirstUnnamed < 0 ? nullptr : bodies[mFirstUnnamed];
    const Entry& e = mEntries[positionOf(name, hashOf(name))];
    return e.slot < 0 ? nullptr : bodies[e.slot];
}

bool KaBodyNameIndex::upToDate(const KtArray<KaBody*>& bodies) const
{
    return mMade && mItems == bodies.items() && mCount == bodies.count() && mRenames == KaBodyObj::indexedRenames();
}

// Needs an index that was up to date before the store, because note declares it current as it
// stands. With 16 entries and 8 names, the next add first doubles the table to 32, even for a name
// already in it.
void KaBodyNameIndex::add(const KtArray<KaBody*>& bodies, int slot)
{
    if (2 * (mUsed + 1) > mEntries.size())
        grow(2 * mEntries.size());
    take(bodies, slot);
    note(bodies);
}

void KaBodyNameIndex::make(const KtArray<KaBody*>& bodies)
{
    // The size must be a power of two, since positionOf masks the hash with size - 1; 20 bodies
    // give 64 entries.
    size_t size = 16;
    while (size < 2 * size_t(bodies.count()))
        size *= 2;
    mEntries.assign(size, Entry());
    mNames.clear();
    mUsed = 0;
    mFirstUnnamed = -1;
    for (int i = 0; i < bodies.count(); ++i)
        if (bodies[i])
            take(bodies, i);
    note(bodies);
}

// Ends only at a match or an empty entry, so the table must never fill up; the half-full limit
// sees to that.
size_t KaBodyNameIndex::positionOf(const char* name, uint64_t hash) const
{
    const size_t mask = mEntries.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const Entry& e = mEntries[i];
        if (e.slot < 0 || (e.hash == hash && std::strcmp(mNames.data() + e.text, name) == 0))
            return i;
    }
}

void KaBodyNameIndex::take(const KtArray<KaBody*>& bodies, int slot)
{
    const KaBody* b = bodies[slot];
    // Unnamed bodies are marked too, since giving one a name later must also put the index out of
    // date.
    b->markNameIndexed();
    const KtStr& name = *b->name();
    if (name.isNull()) {
        if (mFirstUnnamed < 0 || slot < mFirstUnnamed)
            mFirstUnnamed = slot;
        return;
    }
    const char* text = name.c_str();
    const uint64_t hash = hashOf(text);
    Entry& e = mEntries[positionOf(text, hash)];
    if (e.slot < 0) {
        e.hash = hash;
        e.text = mNames.size();
        e.slot = slot;
        // The terminating zero is copied as well, because positionOf compares with strcmp.
        mNames.insert(mNames.end(), text, text + std::strlen(text) + 1);
        ++mUsed;
    } else if (slot < e.slot) {
        e.slot = slot;
    }
}

// Each entry holds a different name, so the stored hash is enough to place it at the first empty
// entry, without comparing texts.
void KaBodyNameIndex::grow(size_t size)
{
    std::vector<Entry> old(size, Entry());
    old.swap(mEntries);
    const size_t mask = size - 1;
    for (const Entry& e : old) {
        if (e.slot < 0)
            continue;
        size_t i = size_t(e.hash) & mask;
        while (mEntries[i].slot >= 0)
            i = (i + 1) & mask;
        mEntries[i] = e;
    }
}

void KaBodyNameIndex::note(const KtArray<KaBody*>& bodies)
{
    mMade = true;
    mItems = bodies.items();
    mCount = bodies.count();
    mRenames = KaBodyObj::indexedRenames();
}
