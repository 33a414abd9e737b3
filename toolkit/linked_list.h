#pragma once

#include <iosfwd>

// One element of a KtDoubleLinkedList. A node that was removed while cursors
// stood on it stays linked, marked deleted, until the last of them leaves.
struct KtDLListNode {
    void* data;
    bool deleted;
    int pins;
    KtDLListNode* next;
    KtDLListNode* prev;
};

// A list of untyped pointers walked with cursors. It never owns what the
// pointers point to. Cursors must be destroyed before the list.
class KtDoubleLinkedList {
public:
    KtDoubleLinkedList() = default;
    KtDoubleLinkedList(const KtDoubleLinkedList&) = delete;
    KtDoubleLinkedList& operator=(const KtDoubleLinkedList&) = delete;
    virtual ~KtDoubleLinkedList();

    // Live (not deleted) elements.
    int count() const { return mCount; }
    // Grows at every insertion and removal, so that a view built over the
    // list can tell that it is out of date.
    unsigned long changes() const { return mChanges; }
    KtDLListNode* head() const { return mHead; }
    KtDLListNode* tail() const { return mTail; }

    KtDLListNode* append(void* data);
    KtDLListNode* prepend(void* data);
    // Returns the node's data; a pinned node is only marked deleted.
    void* remove(KtDLListNode* node);
    // The last live node, or null.
    KtDLListNode* lastLive() const;
    // The live node at a 0-based index among live nodes, or null.
    KtDLListNode* nodeAt(int index) const;
    // The data at a live index; a missing index is reported on standard
    // output and gives null.
    void* operator[](int index) const;
    // Removes the live node at the index and returns its data (null when
    // there is none).
    void* removeAt(int index);
    // Appends the data of every live node of the other list (which may be
    // this one: then each element once).
    KtDoubleLinkedList& appendAll(const KtDoubleLinkedList& other);

protected:
    // Unlinks a node from the chain and frees it.
    void unlink(KtDLListNode* node);
    // Frees every node that no cursor stands on (the live ones must be gone).
    void freeUnpinned();

private:
    friend class KtDLListCursor;
    KtDLListNode* insert(void* data, KtDLListNode* after);

    KtDLListNode* mHead = nullptr;
    KtDLListNode* mTail = nullptr;
    int mCount = 0;
    unsigned long mChanges = 0;
};

std::ostream& operator<<(std::ostream& os, const KtDoubleLinkedList& list);

// A position in a list. The node a cursor stands on is pinned, so removing
// it only marks it deleted; the cursor still moves on from it.
class Kt_DLListCursor {
public:
    Kt_DLListCursor& operator=(const Kt_DLListCursor&) = delete;
    virtual ~Kt_DLListCursor() = default;

    virtual const KtDoubleLinkedList* list() const = 0;

    KtDLListNode* node() const { return mCurrent; }
    bool atEnd() const { return mAtEnd; }

    void pin(KtDLListNode* node) { ++node->pins; }
    // Lowers the pins; a deleted node whose last pin goes is disposed of.
    void unpin(KtDLListNode* node);

    // The current node's data (null when there is none); a deleted node is a
    // programming error that ends the process.
    void* data() const;
    void setData(void* data) { mCurrent->data = data; }

    // Moves to the next live node, or to the end. At the end it stays there.
    void next();
    // The nearest earlier live node, without moving; null at the front.
    KtDLListNode* previousNode() const;
    // Moves to previousNode(); stays where it is when there is none.
    void previous();
    KtDLListNode* toFirst();
    void toLast();
    // Index equal to the count is the end position.
    void moveTo(int index);
    // Live nodes before the current one.
    int index() const;

    bool operator==(const Kt_DLListCursor& other) const
    {
        return mAtEnd ? other.mAtEnd : !other.mAtEnd && mCurrent == other.mCurrent;
    }
    bool operator!=(const Kt_DLListCursor& other) const { return !(*this == other); }

protected:
    Kt_DLListCursor() = default;
    Kt_DLListCursor(const Kt_DLListCursor& other);
    // Stands on the first live node of the list, or at the end.
    void start();
    // Disposes of a deleted node whose last pin went.
    virtual void freeNode(KtDLListNode* node) = 0;
    void standOn(KtDLListNode* node);
    void leave();

    KtDLListNode* mCurrent = nullptr;
    bool mAtEnd = true;
};

// A cursor that may change the list.
class KtDLListCursor : public Kt_DLListCursor {
public:
    explicit KtDLListCursor(KtDoubleLinkedList& list);
    KtDLListCursor(const KtDLListCursor& other)
        : Kt_DLListCursor(other)
        , mList(other.mList)
    {
    }
    ~KtDLListCursor() override;

    const KtDoubleLinkedList* list() const override { return mList; }

    // Returns the data and marks the current node deleted; the node is freed
    // when the cursor leaves it.
    void* remove();
    KtDLListNode* insertAfter(void* data);
    KtDLListNode* insertBefore(void* data);

protected:
    void freeNode(KtDLListNode* node) override;

private:
    KtDoubleLinkedList* mList;
};

// A cursor that changes no end of the list: a deleted head or tail it leaves
// last stays linked until the list goes.
class KtDLListReadCursor : public Kt_DLListCursor {
public:
    explicit KtDLListReadCursor(const KtDoubleLinkedList& list);
    // No node, at the end.
    static KtDLListReadCursor endOf(const KtDoubleLinkedList& list);
    KtDLListReadCursor(const KtDLListReadCursor& other)
        : Kt_DLListCursor(other)
        , mList(other.mList)
    {
    }
    ~KtDLListReadCursor() override;

    const KtDoubleLinkedList* list() const override { return mList; }

protected:
    void freeNode(KtDLListNode* node) override;

private:
    struct AtEnd { };
    KtDLListReadCursor(const KtDoubleLinkedList& list, AtEnd)
        : mList(&list)
    {
    }
    const KtDoubleLinkedList* mList;
};

// Exchanges the data of the nodes of two cursors standing at different live
// indexes.
void KtSwapCursorData(Kt_DLListCursor& a, Kt_DLListCursor& b);

// A list that owns a heap copy of every element (for a pointer type, a copy
// of the pointer: the pointee is never deleted).
template <class T> class KtList : public KtDoubleLinkedList {
public:
    KtList() = default;
    ~KtList() override { clear(); }

    KtDLListNode* append(const T& value) { return KtDoubleLinkedList::append(new T(value)); }

    // Deletes every element. Nodes that cursors stand on stay linked as
    // deleted ones until those cursors leave.
    void clear()
    {
        while (count() > 0)
            delete static_cast<T*>(remove(lastLive()));
        freeUnpinned();
    }
};

// for (T& x : KtListRange<T>(list)) walks the live elements in order.
template <class T> class KtListRange {
public:
    explicit KtListRange(const KtList<T>& list)
        : mEnd(KtDLListReadCursor::endOf(list))
        , mCurrent(list)
    {
    }

    struct Iterator {
        KtListRange* range;
        T& operator*() const { return *static_cast<T*>(range->mCurrent.data()); }
        Iterator& operator++()
        {
            range->mCurrent.next();
            return *this;
        }
        bool operator!=(const Iterator&) const { return range->mCurrent != range->mEnd; }
    };
    Iterator begin() { return {this}; }
    Iterator end() { return {this}; }

private:
    // Declared first, so destroyed after the current cursor.
    KtDLListReadCursor mEnd;
    KtDLListReadCursor mCurrent;
};
