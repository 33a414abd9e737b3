/*
 * Exercises the linked list and its cursors, above all removal while cursors stand on the removed
 * node. Such a node leaves the count and the walk at once but stays in the chain while a cursor
 * stands on it. walk reads the live elements through a cursor and linkedNodes follows the raw
 * pointers, so the difference between the two is the deleted nodes still held. The later tests
 * cover insertion, printing and who owns the elements.
 */
#include "toolkit/linked_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The untyped list stores bare pointers, so the tests append addresses from this array, where a
// number equals its index.
int gValues[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

void* v(int i) { return &gValues[i]; }

// Null becomes -1, which is not among the values, so a missing element cannot pass for a real one.
int value(void* data) { return data ? *static_cast<int*>(data) : -1; }

// Live elements as a walk with a fresh cursor sees them.
std::vector<int> walk(const KtDoubleLinkedList& list)
{
    std::vector<int> out;
    for (KtDLListReadCursor c(list); !c.atEnd(); c.next())
        out.push_back(value(c.data()));
    return out;
}

// Every node still linked, deleted ones included, checking the back links.
int linkedNodes(const KtDoubleLinkedList& list)
{
    int n = 0;
    const KtDLListNode* prev = nullptr;
    for (const KtDLListNode* node = list.head(); node; node = node->next, ++n) {
        EXPECT_EQ(node->prev, prev);
        prev = node;
    }
    // The last node reached going forward must be the tail; with an empty chain both are null.
    EXPECT_EQ(list.tail(), prev);
    return n;
}

void fill(KtDoubleLinkedList& list, std::vector<int> values)
{
    for (int i : values)
        list.append(v(i));
}

TEST(LinkedListTest, EmptyListHasItsCursorsAtTheEnd)
{
    KtList<int> list;
    KtDLListCursor c(list);
    EXPECT_TRUE(c.atEnd());
    EXPECT_EQ(c.toFirst(), nullptr);
    EXPECT_TRUE(c == KtDLListReadCursor::endOf(list));
    int visited = 0;
    for (int& x : KtListRange<int>(list))
        visited += x;
    EXPECT_EQ(visited, 0);
    std::ostringstream os;
    os << list;
    EXPECT_EQ(os.str(), "[\nEmpty\n]");
}

TEST(LinkedListTest, RemovalWhileTwoCursorsStandOnTheList)
{
    KtDoubleLinkedList list;
    fill(list, {0, 1, 2, 3, 4});
    KtDLListCursor a(list);
    a.moveTo(2);
    // The copy counts as a cursor of its own, so the node stays held after a alone has moved off.
    KtDLListCursor b(a);
    KtDLListReadCursor r(list);
    r.moveTo(3);

    // Through the list: the node survives both cursors standing on it.
    EXPECT_EQ(value(list.remove(a.node())), 2);
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(walk(list), (std::vector<int> {0, 1, 3, 4}));
    // Indices count live elements only: 3 is now at index 2 although the node of 2 is still linked
    // before it.
    EXPECT_EQ(list[2], v(3));
    a.next();
    EXPECT_EQ(value(a.data()), 3);
    EXPECT_EQ(linkedNodes(list), 5) << "freed while the second cursor stands on it";
    // b is the last cursor to leave the deleted node, and its move frees it. The node's links must
    // hold until then, since b finds 3 through them.
    b.next();
    EXPECT_EQ(value(b.data()), 3);
    EXPECT_EQ(linkedNodes(list), 4);

    // Through a cursor, while two others stand on the same node.
    EXPECT_EQ(value(a.remove()), 3);
    EXPECT_EQ(walk(list), (std::vector<int> {0, 1, 4}));
    // a still stands on the deleted node, and its index is the number of live elements before it,
    // here 0 and 1.
    EXPECT_EQ(a.index(), 2);
    b.next();
    r.next();
    EXPECT_EQ(value(b.data()), 4);
    EXPECT_TRUE(b == r);
    EXPECT_EQ(linkedNodes(list), 4);
    // Moving backwards releases the node just as moving forwards does.
    a.previous();
    EXPECT_EQ(value(a.data()), 1);
    EXPECT_EQ(linkedNodes(list), 3);

    // Removing by index: the end position has nothing to remove.
    EXPECT_EQ(list.removeAt(3), nullptr);
    EXPECT_EQ(value(list.removeAt(0)), 0);
    EXPECT_EQ(walk(list), (std::vector<int> {1, 4}));
    // a stands on element 1, whose index dropped from 1 to 0 when the element before it went.
    EXPECT_EQ(a.index(), 0);
}

TEST(LinkedListTest, AddingToAListWhoseOnlyNodesAreDeletedKeepsThemLinked)
{
    // A cursor pins the last element, which is then removed: the count is 0
    // but the chain still holds the node.
    for (bool atFront : {false, true}) {
        KtDoubleLinkedList list;
        fill(list, {0});
        {
            KtDLListCursor c(list);
            list.remove(c.node());
            ASSERT_EQ(list.count(), 0);
            if (atFront)
                list.prepend(v(7));
            else
                list.append(v(7));
            EXPECT_EQ(linkedNodes(list), 2);
            EXPECT_EQ(walk(list), (std::vector<int> {7}));
            // Only an appended node lies ahead of the cursor; a prepended one lies behind it.
            if (!atFront) {
                c.next();
                EXPECT_EQ(value(c.data()), 7);
            }
        }
        // The end of the block destroys the cursor, which releases the deleted node as a move
        // would.
        EXPECT_EQ(linkedNodes(list), 1);
        EXPECT_EQ(list.count(), 1);
        EXPECT_EQ(list[0], v(7));
    }
}

TEST(LinkedListTest, ReadCursorLeavesADeletedEndLinked)
{
    KtDoubleLinkedList list;
    fill(list, {0, 1, 2});
    {
        KtDLListReadCursor head(list);
        KtDLListReadCursor middle(list);
        middle.next();
        list.remove(head.node());
        list.remove(middle.node());
        // Both cursors leave deleted nodes, but the first is the head of the chain and the second
        // lies between two neighbours. A read cursor unlinks only the second.
        head.next();
        middle.next();
    }
    EXPECT_EQ(linkedNodes(list), 2) << "the deleted head stays, the middle is freed";
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(walk(list), (std::vector<int> {2}));
    KtDLListCursor c(list);
    // The deleted head is still linked before element 2, but previous must not step onto it, so
    // the cursor stays.
    c.previous();
    EXPECT_EQ(value(c.data()), 2);
    EXPECT_EQ(c.previousNode(), nullptr);
}

TEST(LinkedListTest, CursorMovesAndInserts)
{
    KtDoubleLinkedList list;
    fill(list, {1, 2});
    KtDLListCursor c(list);
    c.moveTo(list.count());
    EXPECT_TRUE(c.atEnd());
    EXPECT_EQ(value(c.previousNode()->data), 2);
    // Before the end position means after the last element, so this appends 3.
    c.insertBefore(v(3));
    c.next();
    EXPECT_TRUE(c.atEnd()) << "the end position stays at the end";
    c.toFirst();
    // Inserting does not move the cursor: it stays on 1, so 0 lands before it and 9 right after
    // it.
    c.insertBefore(v(0));
    c.insertAfter(v(9));
    c.toLast();
    c.insertAfter(v(4));
    EXPECT_EQ(walk(list), (std::vector<int> {0, 1, 9, 2, 3, 4}));

    KtDLListCursor first(list);
    // The data changes places while the cursors keep their nodes: first stood on 0 and c on 3, so
    // 3 comes to the front and 0 to index 4. Swapping a cursor with itself must change nothing.
    KtSwapCursorData(first, c);
    KtSwapCursorData(c, c);
    EXPECT_EQ(walk(list), (std::vector<int> {3, 1, 9, 2, 0, 4}));
    EXPECT_EQ(c.index(), 4);

    KtDoubleLinkedList other;
    // The second call appends the list to itself and must stop after the six elements it held at
    // the start, not follow its own growth.
    other.appendAll(list).appendAll(other);
    EXPECT_EQ(walk(other), (std::vector<int> {3, 1, 9, 2, 0, 4, 3, 1, 9, 2, 0, 4}));

    testing::internal::CaptureStdout();
    EXPECT_EQ(list[6], nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "KtDoubleLinkedList::operator [] (int) : element 6 not found!\n");

    std::ostringstream expect, os;
    expect << "[\n";
    for (int i : {3, 1, 9, 2, 0, 4})
        expect << "   " << v(i) << "\n";
    expect << "]";
    os << list;
    EXPECT_EQ(os.str(), expect.str());
}

TEST(LinkedListDeathTest, DataOfADeletedNodeAborts)
{
    KtDoubleLinkedList list;
    fill(list, {0, 1});
    KtDLListCursor c(list);
    c.remove();
    // The line goes to standard output; the death test reads standard error.
    EXPECT_DEATH((dup2(2, 1), c.data()), "Kt_DLListCursor::data\\(\\): retrieving data from deleted node\\.");
}

// live rises with each construction or copy and falls with each destruction, so it shows how many
// objects exist at the moment.
struct Counted {
    static int live;
    int value;
    explicit Counted(int v)
        : value(v)
    {
        ++live;
    }
    Counted(const Counted& o)
        : value(o.value)
    {
        ++live;
    }
    ~Counted() { --live; }
};
int Counted::live = 0;

TEST(ListTest, OwnsCopiesButNeverWhatPointersPointTo)
{
    Counted pointee(5);
    {
        KtList<Counted*> pointers;
        pointers.append(&pointee);
        pointers.append(nullptr);
        KtList<Counted> values;
        values.append(Counted(1));
        values.append(Counted(2));
        // These are the pointee and the two copies held in values; the temporaries given to append
        // are already gone.
        EXPECT_EQ(Counted::live, 3);
        int sum = 0;
        for (Counted& c : KtListRange<Counted>(values))
            sum += c.value;
        EXPECT_EQ(sum, 3);
        for (Counted* p : KtListRange<Counted*>(pointers))
            sum += p ? p->value : 0;
        EXPECT_EQ(sum, 8);
    }
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ(pointee.value, 5);
}

TEST(ListTest, ClearingUnderACursorLeavesItsNodeUntilItMoves)
{
    KtList<std::string> list;
    for (const char* s : {"a", "b", "c"})
        list.append(s);
    KtDLListCursor c(list);
    c.next();
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(linkedNodes(list), 1);
    list.append("d");
    // From the deleted node of b the cursor goes on to d, which was appended after the clearing.
    // Unlike a read cursor, this one frees the node it leaves even at the head of the chain.
    c.next();
    EXPECT_EQ(*static_cast<std::string*>(c.data()), "d");
    EXPECT_EQ(linkedNodes(list), 1);
}

} // namespace
