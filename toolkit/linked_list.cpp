/*
 * Keeps a doubly linked list of data pointers whose nodes outlast their removal while a cursor
 * stands on them. A cursor pins its node; a removed node that is pinned is only marked deleted,
 * and is normally unlinked when the last pin goes, so a walk can remove entries and still step on.
 * mCount covers live nodes alone, so the chain may be longer than the count, and lookups skip
 * marked nodes. The shared cursor base does the moving and leaves the release of nodes to
 * freeNode, which the writing and the reading cursor define differently.
 */
#include "toolkit/linked_list.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

// Frees the nodes but not the data they point at. Pins are not considered, and a cursor's
// destructor still touches its node, so cursors must be gone before the list.
KtDoubleLinkedList::~KtDoubleLinkedList()
{
    for (KtDLListNode* n = mHead; n;) {
        KtDLListNode* next = n->next;
        delete n;
        n = next;
    }
    mHead = mTail = nullptr;
}

// A null after puts the node first. That also makes append work on an empty chain, where mTail is
// null.
KtDLListNode* KtDoubleLinkedList::insert(void* data, KtDLListNode* after)
{
    // Whether the chain is empty is a matter of links, not of the live count:
    // deleted nodes that cursors still stand on stay in it.
    KtDLListNode* n = new KtDLListNode {data, false, 0, after ? after->next : mHead, after};
    if (n->prev)
        n->prev->next = n;
    else
        mHead = n;
    if (n->next)
        n->next->prev = n;
    else
        mTail = n;
    ++mCount;
    ++mChanges;
    return n;
}

KtDLListNode* KtDoubleLinkedList::append(void* data) { return insert(data, mTail); }

KtDLListNode* KtDoubleLinkedList::prepend(void* data) { return insert(data, nullptr); }

void KtDoubleLinkedList::unlink(KtDLListNode* node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        mHead = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        mTail = node->prev;
    delete node;
}

void* KtDoubleLinkedList::remove(KtDLListNode* node)
{
    void* data = node->data;
    if (node->pins > 0)
        node->deleted = true;
    else
        unlink(node);
    --mCount;
    ++mChanges;
    return data;
}

void KtDoubleLinkedList::freeUnpinned()
{
    for (KtDLListNode* n = mHead; n;) {
        KtDLListNode* next = n->next;
        if (n->pins == 0)
            unlink(n);
        n = next;
    }
}

KtDLListNode* KtDoubleLinkedList::lastLive() const
{
    KtDLListNode* n = mTail;
    while (n && n->deleted)
        n = n->prev;
    return n;
}

KtDLListNode* KtDoubleLinkedList::nodeAt(int index) const
{
    if (index < 0)
        return nullptr;
    for (KtDLListNode* n = mHead; n; n = n->next) {
        if (n->deleted)
            continue;
        // The index counts down on live nodes only: in the chain A, B (deleted), C, index 1 finds
        // C.
        if (index-- == 0)
            return n;
    }
    return nullptr;
}

void* KtDoubleLinkedList::operator[](int index) const
{
    KtDLListNode* n = nodeAt(index);
    if (!n) {
        std::printf("KtDoubleLinkedList::operator [] (int) : element %d not found!\n", index);
        return nullptr;
    }
    return n->data;
}

void* KtDoubleLinkedList::removeAt(int index)
{
    // Removal through a cursor only marks the node. The cursor's destructor then frees it, unless
    // another cursor still has it pinned.
    KtDLListCursor cursor(*this);
    cursor.moveTo(index);
    return cursor.node() ? cursor.remove() : nullptr;
}

KtDoubleLinkedList& KtDoubleLinkedList::appendAll(const KtDoubleLinkedList& other)
{
    // Stop at the tail as it was, so that appending a list to itself ends.
    KtDLListNode* last = other.mTail;
    for (KtDLListNode* n = other.mHead; n; n = n->next) {
        if (!n->deleted)
            append(n->data);
        if (n == last)
            break;
    }
    return *this;
}

std::ostream& operator<<(std::ostream& os, const KtDoubleLinkedList& list)
{
    os << "[\n";
    if (list.count() == 0)
        os << "Empty\n";
    for (KtDLListNode* n = list.head(); n; n = n->next)
        if (!n->deleted)
            os << "   " << n->data << '\n';
    return os << "]";
}

Kt_DLListCursor::Kt_DLListCursor(const Kt_DLListCursor& other)
    : mCurrent(other.mCurrent)
    , mAtEnd(other.mAtEnd)
{
    // The copy takes a pin of its own, so that either cursor can leave without freeing the node
    // under the other.
    if (mCurrent)
        pin(mCurrent);
}

void Kt_DLListCursor::unpin(KtDLListNode* node)
{
    if (--node->pins == 0 && node->deleted)
        freeNode(node);
}

void Kt_DLListCursor::standOn(KtDLListNode* node)
{
    mCurrent = node;
    mAtEnd = !node;
    if (node)
        pin(node);
}

void Kt_DLListCursor::leave()
{
    // mCurrent is cleared before the pin is given up, because unpin may free the node.
    KtDLListNode* n = mCurrent;
    mCurrent = nullptr;
    if (n)
        unpin(n);
}

// Runs from the derived constructors once mList is set, since it needs list().
void Kt_DLListCursor::start()
{
    mCurrent = nullptr;
    mAtEnd = true;
    if (list()->count() > 0)
        standOn(list()->nodeAt(0));
}

void* Kt_DLListCursor::data() const
{
    if (!mCurrent)
        return nullptr;
    // After a removal the cursor still stands on the marked node; it has to move before data is
    // read again, or the process ends here.
    if (mCurrent->deleted) {
        std::fputs("Kt_DLListCursor::data(): retrieving data from deleted node.\n", stdout);
        std::fflush(stdout);
        std::abort();
    }
    return mCurrent->data;
}

void Kt_DLListCursor::next()
{
    if (mAtEnd)
        return;
    KtDLListNode* n = mCurrent;
    // The successor is read before the old node is unpinned, since that may free it. Without a
    // node and not at the end, the walk begins at the head.
    KtDLListNode* successor = n ? n->next : list()->head();
    for (;;) {
        mCurrent = nullptr;
        if (n)
            unpin(n);
        if (!successor) {
            mAtEnd = true;
            return;
        }
        // A marked successor is pinned too, which keeps its next link valid, and is released in
        // the following round. Stepping over it can thus free a node that no other cursor holds.
        mCurrent = successor;
        pin(successor);
        if (!successor->deleted)
            return;
        n = successor;
        successor = n->next;
    }
}

KtDLListNode* Kt_DLListCursor::previousNode() const
{
    // From the end position the search starts at the tail, so stepping back reaches the last live
    // entry.
    KtDLListNode* n = mAtEnd ? list()->tail() : mCurrent ? mCurrent->prev : nullptr;
    while (n && n->deleted)
        n = n->prev;
    return n;
}

void Kt_DLListCursor::previous()
{
    // With no live entry before it, the cursor stays where it is.
    KtDLListNode* p = previousNode();
    if (!p)
        return;
    pin(p);
    leave();
    mCurrent = p;
    mAtEnd = false;
}

KtDLListNode* Kt_DLListCursor::toFirst()
{
    leave();
    standOn(list()->nodeAt(0));
    return mCurrent;
}

void Kt_DLListCursor::toLast()
{
    leave();
    standOn(list()->lastLive());
}

void Kt_DLListCursor::moveTo(int index)
{
    leave();
    // An index equal to the count is the end position; one out of range finds no node and leads
    // there as well.
    standOn(index == list()->count() ? nullptr : list()->nodeAt(index));
}

int Kt_DLListCursor::index() const
{
    // The end position has the index after the last live entry, matching moveTo.
    if (!mCurrent)
        return list()->count();
    int live = 0;
    for (KtDLListNode* n = mCurrent->prev; n; n = n->prev)
        if (!n->deleted)
            ++live;
    return live;
}

void KtSwapCursorData(Kt_DLListCursor& a, Kt_DLListCursor& b)
{
    if (!a.node() || !b.node() || a.index() == b.index())
        return;
    // Only the data pointers change places; nodes and cursors stay put.
    void* d = a.data();
    a.setData(b.data());
    b.setData(d);
}

KtDLListCursor::KtDLListCursor(KtDoubleLinkedList& list)
    : mList(&list)
{
    start();
}

// leave can reach freeNode, so it is called while this class's version can still be dispatched to,
// not from the base destructor.
KtDLListCursor::~KtDLListCursor() { leave(); }

void* KtDLListCursor::remove()
{
    if (!mCurrent)
        return nullptr;
    // data() aborts on a node already marked, which keeps a second removal from lowering the count
    // twice. The cursor's own pin holds the node until it moves away.
    void* d = data();
    mCurrent->deleted = true;
    --mList->mCount;
    ++mList->mChanges;
    return d;
}

KtDLListNode* KtDLListCursor::insertAfter(void* data) { return mList->insert(data, mCurrent); }

KtDLListNode* KtDLListCursor::insertBefore(void* data)
{
    // At the end position, inserting before means appending.
    return mCurrent ? mList->insert(data, mCurrent->prev) : mList->append(data);
}

void KtDLListCursor::freeNode(KtDLListNode* node) { mList->unlink(node); }

KtDLListReadCursor::KtDLListReadCursor(const KtDoubleLinkedList& list)
    : mList(&list)
{
    start();
}

KtDLListReadCursor KtDLListReadCursor::endOf(const KtDoubleLinkedList& list)
{
    return KtDLListReadCursor(list, AtEnd {});
}

KtDLListReadCursor::~KtDLListReadCursor() { leave(); }

void KtDLListReadCursor::freeNode(KtDLListNode* node)
{
    // The ends of a list this cursor may not change stay linked, deleted.
    if (node == mList->head() || node == mList->tail())
        return;
    // With both ends ruled out, the two neighbours exist, and the list's head and tail need no
    // change.
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete node;
}
