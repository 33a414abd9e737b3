#pragma once

// The containers of the OBJ model in memory. A file of a million faces holds
// millions of records, so each is kept small: records stand in chunks
// instead of one heap block each, group lists are shared, and the indices of
// a triangle need no block of their own.

#include "toolkit/array.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

class KaWFGroup;

// A list of groups (not owned), shared by every record that has the same
// one: copies share the list, a change takes a list of its own first.
class KaWFGroupList {
public:
    KaWFGroupList() = default;
    KaWFGroupList(std::initializer_list<KaWFGroup*> groups)
    {
        for (KaWFGroup* g : groups)
            push_back(g);
    }
    KaWFGroupList(const KaWFGroupList& other)
        : mShared(other.mShared)
    {
        if (mShared)
            ++mShared->refs;
    }
    KaWFGroupList(KaWFGroupList&& other) noexcept
        : mShared(std::exchange(other.mShared, nullptr))
    {
    }
    KaWFGroupList& operator=(KaWFGroupList other) noexcept
    {
        std::swap(mShared, other.mShared);
        return *this;
    }
    ~KaWFGroupList() { clear(); }

    size_t size() const { return mShared ? mShared->groups.size() : 0; }
    bool empty() const { return size() == 0; }
    KaWFGroup* const* begin() const { return mShared ? mShared->groups.data() : nullptr; }
    KaWFGroup* const* end() const { return begin() + size(); }
    KaWFGroup* operator[](size_t i) const { return mShared->groups[i]; }
    // True when both are the same shared list (or both empty).
    bool sharesWith(const KaWFGroupList& other) const { return mShared == other.mShared; }
    // What the list is shared as, to map many records with one list to one
    // list again.
    const void* identity() const { return mShared; }

    void push_back(KaWFGroup* group)
    {
        if (!mShared)
            mShared = new Shared;
        else if (mShared->refs > 1) {
            Shared* own = new Shared {1, mShared->groups};
            --mShared->refs;
            mShared = own;
        }
        mShared->groups.push_back(group);
    }
    void clear()
    {
        if (mShared && --mShared->refs == 0)
            delete mShared;
        mShared = nullptr;
    }

private:
    // The program has one thread: a plain count.
    struct Shared {
        int refs = 1;
        std::vector<KaWFGroup*> groups;
    };
    Shared* mShared = nullptr;
};

// The indices of an element: an array of ints like KtDArray<int>, whose
// first three stand inside it (a triangle needs no block of its own).
class KaWFIndexArray {
public:
    KaWFIndexArray() = default;
    KaWFIndexArray(const KaWFIndexArray& other) { *this = other; }
    KaWFIndexArray& operator=(const KaWFIndexArray& other)
    {
        if (this != &other) {
            reallocate(other.mCount);
            std::memcpy(items(), other.items(), sizeof(int) * size_t(mCount));
        }
        return *this;
    }
    ~KaWFIndexArray() { clear(); }

    int count() const { return mCount; }
    int* items() { return onHeap() ? heap() : mInline; }
    const int* items() const { return onHeap() ? heap() : mInline; }
    int& operator[](int i) { return items()[i]; }
    int operator[](int i) const { return items()[i]; }
    int* begin() { return items(); }
    int* end() { return items() + mCount; }
    const int* begin() const { return items(); }
    const int* end() const { return items() + mCount; }

    // Exactly n entries: those kept keep their values, new ones are 0.
    void setSize(int n) { reallocate(n); }
    void reallocate(long long n)
    {
        if (n < 0 || n > INT_MAX)
            KtArrayAllocationFailure(n, sizeof(int));
        const int size = int(n);
        if (size == mCount)
            return;
        int kept[Inline] = {};
        int* block = nullptr;
        const int keep = size < mCount ? size : mCount;
        if (size > Inline) {
            block = static_cast<int*>(KtArrayRealloc(nullptr, size, sizeof(int)));
            std::memset(block, 0, sizeof(int) * size_t(size));
            std::memcpy(block, items(), sizeof(int) * size_t(keep));
        } else {
            std::memcpy(kept, items(), sizeof(int) * size_t(keep));
        }
        clear();
        mCount = size;
        if (block)
            std::memcpy(&mInline[1], &block, sizeof block);
        else
            std::memcpy(mInline, kept, sizeof kept);
    }
    void clear()
    {
        if (onHeap())
            std::free(heap());
        mCount = 0;
        std::memset(mInline, 0, sizeof mInline);
    }

private:
    static constexpr int Inline = 3;
    bool onHeap() const { return mCount > Inline; }
    // A longer array keeps its block's address in the last two ints.
    int* heap() const
    {
        int* block;
        std::memcpy(&block, &mInline[1], sizeof block);
        return block;
    }

    int mCount = 0;
    int mInline[Inline] = {};
};

// Records of one kind, owned, in chunks that never move: the address of a
// record stays valid while the list holds it. Indexing and iteration give
// pointers, as a list of heap records would.
template <class T> class KaWFRecords {
public:
    KaWFRecords() = default;
    KaWFRecords(const KaWFRecords&) = delete;
    KaWFRecords& operator=(const KaWFRecords&) = delete;
    ~KaWFRecords() { clear(); }

    class iterator {
    public:
        iterator(const KaWFRecords* list, size_t i)
            : mList(list)
            , mIndex(i)
        {
        }
        T* operator*() const { return (*mList)[mIndex]; }
        iterator& operator++()
        {
            ++mIndex;
            return *this;
        }
        bool operator!=(const iterator& other) const { return mIndex != other.mIndex; }

    private:
        const KaWFRecords* mList;
        size_t mIndex;
    };

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T* operator[](size_t i) const { return mChunks[i / Chunk] + i % Chunk; }
    T* back() const { return (*this)[mSize - 1]; }
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, mSize); }

    // A record made of the arguments at the end; its address, or null when
    // there was no memory for it.
    template <class... Args> T* add(Args&&... args)
    {
        if (mSize == mChunks.size() * Chunk) {
            T* chunk = static_cast<T*>(::operator new(sizeof(T) * Chunk, std::nothrow));
            if (!chunk)
                return nullptr;
            mChunks.push_back(chunk);
        }
        T* record = new (mChunks.back() + mSize % Chunk) T(std::forward<Args>(args)...);
        ++mSize;
        return record;
    }
    // Destroys the last record.
    void pop_back() { (*this)[--mSize]->~T(); }
    // Destroys every record.
    void clear()
    {
        for (size_t i = 0; i < mSize; ++i)
            (*this)[i]->~T();
        for (T* chunk : mChunks)
            ::operator delete(chunk);
        mChunks.clear();
        mSize = 0;
    }

private:
    static constexpr size_t Chunk = 256;
    std::vector<T*> mChunks;
    size_t mSize = 0;
};
