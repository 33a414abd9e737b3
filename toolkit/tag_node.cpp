/*
 * Keeps a tagged-text document as a tree and reads, writes, copies, compares and edits it. Reading
 * takes entries one by one from KtReadTaggedEntry: a leaf is stored directly, while the text of a
 * block becomes a stream of its own that is read the same way one level down. The path functions
 * cut a dotted path into components and step from node to node through child(), which asks an
 * index by tag. That index remembers the change count of the children list, and a differing count
 * makes the next lookup rebuild it.
 */
#include "toolkit/tag_node.h"

#include <algorithm>
#include <cstdarg>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "toolkit/message_list.h"
#include "toolkit/string_stream.h"
#include "toolkit/tag_writer.h"
#include "toolkit/tagged_text.h"

namespace {

// Blocks nest by recursion; a hostile file must not exhaust the stack.
const int kMaxDepth = 256;

KtTagNode* nodeOf(const KtDLListNode* n) { return static_cast<KtTagNode*>(n->data); }

} // namespace

KtStr KtTagPathIndex(const KtStr& component, int& index)
{
    index = 0;
    const char* t = component.c_str();
    int len = component.length();
    int start = len;
    while (start > 0 && t[start - 1] >= '0' && t[start - 1] <= '9')
        --start;
    if (start == len || start == 0)
        return component;
    long long n = 0;
    // Stops once n has left the int range, so a long run of digits cannot overflow the long long.
    for (int i = start; i < len && n <= 2147483647LL; ++i)
        n = n * 10 + (t[i] - '0');
    if (n == 0)
        return component;
    // Paths count from 1 and the index from 0, so "B12" gives 11. Numbers too large for an int all
    // become 2147483646, the largest index the other branch can give.
    index = n > 2147483647LL ? 2147483646 : int(n - 1);
    return KtStr(t, start);
}

KtStr KtTagPathParent(const KtStr& path)
{
    int dot;
    if (!path.findLast('.', &dot) || dot == 0)
        return KtStr("");
    return KtStr(path.c_str(), dot);
}

KtTagNode::KtTagNode()
    : validTag(kValidTag)
{
}

// The index is not copied, because its pointers name the children of the other node.
KtTagNode::KtTagNode(const KtTagNode& other)
    : validTag(kValidTag)
    , tag(other.tag)
    , value(other.value)
{
    copyChildrenFrom(other);
}

KtTagNode::~KtTagNode()
{
    std::vector<KtTagNode*> doomed;
    takeChildren(doomed);
    deleteTrees(std::move(doomed));
    value.release();
    tag.release();
    validTag = 0;
}

// Takes the children out of the list, last first, without deleting them.
void KtTagNode::takeChildren(std::vector<KtTagNode*>& out)
{
    // The list gives up the child here, so whoever receives the vector has to delete it.
    while (children.count() > 0)
        out.push_back(static_cast<KtTagNode*>(children.remove(children.lastLive())));
    children.clear();
}

// Each node is emptied before it is deleted, so no destructor recurses.
void KtTagNode::deleteTrees(std::vector<KtTagNode*> doomed)
{
    while (!doomed.empty()) {
        // A node with the children B and C puts C and then B on the vector and is deleted at once;
        // B follows, then C. The vector grows with the tree, not the call stack.
        KtTagNode* node = doomed.back();
        doomed.pop_back();
        node->takeChildren(doomed);
        delete node;
    }
}

// Adds to the children already present, so a caller that replaces the content has to clear the
// list first, as setNodeAt does.
void KtTagNode::copyChildrenFrom(const KtTagNode& other)
{
    // Each source node with the copy that receives copies of its children.
    std::vector<std::pair<const KtTagNode*, KtTagNode*>> work {{&other, this}};
    while (!work.empty()) {
        const KtTagNode* from = work.back().first;
        KtTagNode* to = work.back().second;
        work.pop_back();
        for (const KtDLListNode* n = from->children.head(); n; n = n->next) {
            // Entries marked deleted may still hang in the chain, so a walk along next or prev has
            // to skip them.
            if (n->deleted)
                continue;
            KtTagNode* copy = to->appendChild(nodeOf(n)->tag);
            copy->value = nodeOf(n)->value;
            work.emplace_back(nodeOf(n), copy);
        }
    }
}

bool KtTagNode::operator==(const KtTagNode& other) const
{
    std::vector<std::pair<const KtTagNode*, const KtTagNode*>> work {{this, &other}};
    while (!work.empty()) {
        const KtTagNode* x = work.back().first;
        const KtTagNode* y = work.back().second;
        work.pop_back();
        if (x == y)
            continue;
        if (x->tag != y->tag || x->value != y->value || x->children.count() != y->children.count())
            return false;
        const KtDLListNode* a = x->children.head();
        const KtDLListNode* b = y->children.head();
        for (;;) {
            while (a && a->deleted)
                a = a->next;
            while (b && b->deleted)
                b = b->next;
            if (!a || !b) {
                if (a || b)
                    return false;
                break;
            }
            // Children are paired by position, so the same children in another order make the
            // nodes unequal.
            work.emplace_back(nodeOf(a), nodeOf(b));
            a = a->next;
            b = b->next;
        }
    }
    return true;
}

void KtTagNode::clear()
{
    value.release();
    std::vector<KtTagNode*> doomed;
    takeChildren(doomed);
    deleteTrees(std::move(doomed));
}

void KtTagNode::removeChild(KtTagNode*& child)
{
    for (KtDLListNode* n = children.head(); n; n = n->next) {
        if (!n->deleted && nodeOf(n) == child) {
            // Has to be tested before the removal, which can move the change count. A stale index
            // is left alone, since the next lookup rebuilds it anyway.
            bool indexed = mIndex.changes == children.changes();
            children.remove(n);
            if (indexed) {
                std::vector<KtTagNode*>& same = mIndex.byTag[child->tag];
                same.erase(std::find(same.begin(), same.end(), child));
                // An empty vector must not stay behind: childrenTagged reports a tag without
                // children as null.
                if (same.empty())
                    mIndex.byTag.erase(child->tag);
                mIndex.changes = children.changes();
            }
            deleteTrees({child});
            child = nullptr;
            return;
        }
    }
}

// Appends a node the list then owns, keeping the index current.
void KtTagNode::adopt(KtTagNode* node)
{
    bool indexed = mIndex.changes == children.changes();
    // The qualified name picks the append of the base list, which keeps this very pointer;
    // appendChild relies on that when it returns the node.
    children.KtDoubleLinkedList::append(node);
    if (indexed) {
        // Adding at the end keeps the vector in document order, which the numbers in paths count
        // by.
        mIndex.byTag[node->tag].push_back(node);
        mIndex.changes = children.changes();
    }
}

KtTagNode* KtTagNode::appendChild(const KtStr& childTag)
{
    KtTagNode* node = new KtTagNode;
    node->tag = childTag;
    adopt(node);
    return node;
}

// The vector belongs to the index, so the result holds only until the children change. Even this
// const call may refill the index, so two threads must not look up in the same node at once.
const std::vector<KtTagNode*>* KtTagNode::childrenTagged(const KtStr& childTag) const
{
    // Rebuilt when the list changed other than through this node.
    if (mIndex.changes != children.changes()) {
        mIndex.byTag.clear();
        for (const KtDLListNode* n = children.head(); n; n = n->next)
            if (!n->deleted)
                mIndex.byTag[nodeOf(n)->tag].push_back(nodeOf(n));
        mIndex.changes = children.changes();
    }
    auto found = mIndex.byTag.find(childTag);
    return found == mIndex.byTag.end() ? nullptr : &found->second;
}

// The index-th (from 0) child tagged childTag, or null.
KtTagNode* KtTagNode::child(const KtStr& childTag, int index) const
{
    const std::vector<KtTagNode*>* same = childrenTagged(childTag);
    return same && index >= 0 && size_t(index) < same->size() ? (*same)[size_t(index)] : nullptr;
}

// The text of a nested block, read in place by a string stream. Once the
// stream has passed half of it, the part read is let go of, so that nested
// blocks do not each keep a copy of everything inside them.
class KtTagNode::BlockText {
public:
    explicit BlockText(KtStr text)
        : mText(std::move(text))
        , mStream(new KtISStream(mText.c_str()))
    {
    }

    std::istream& stream() { return *mStream; }

    // Waits until at least half is read, so a copy is no longer than the part let go of: with 60
    // of 100 characters used the other 40 are copied, with 40 used nothing happens. A stream that
    // is no longer good is kept, because a new one would lose that state.
    void dropConsumed()
    {
        size_t used = mStream->consumed();
        size_t rest = size_t(mText.length()) - used;
        if (used < rest || !mStream->good())
            return;
        KtStr tail(mText.c_str() + used, int(rest));
        // The stream has to go before mText changes, since it points into the old characters.
        mStream.reset();
        mText = tail;
        mStream.reset(new KtISStream(mText.c_str()));
    }

private:
    // Declared before the stream that reads from it, so it is built first and destroyed last.
    KtStr mText;
    std::unique_ptr<KtISStream> mStream;
};

void KtTagNode::read(std::istream& is) { readEntries(is, nullptr, 0); }

void KtTagNode::readEntries(std::istream& is, BlockText* own, int depth)
{
    for (;;) {
        // A block's own stream is replaced when it lets go of what it read.
        std::istream& in = own ? own->stream() : is;
        // Made anew for each entry: at the end of input KtReadTaggedEntry leaves the tag
        // untouched, and its null then ends the loop.
        KtStr entryTag, entryValue;
        bool leaf = false;
        // An error ends this level alone. The caller one level up keeps the children read so far
        // and goes on with its next entry.
        if (!KtReadTaggedEntry(in, entryTag, entryValue, &leaf) || in.fail() || in.bad())
            return;
        if (entryTag.isNull())
            return; // no further entry
        // An entry without text, such as "A:" or a block with nothing in it, adds no child.
        if (entryValue.length() == 0)
            continue;
        if (leaf) {
            appendChild(entryTag)->value = entryValue;
            continue;
        }
        // The outermost entries have depth 0. At depth 255 leaves are still accepted, but a
        // further block is refused and the rest of this level stays unread.
        if (depth + 1 >= kMaxDepth) {
            KtPushError("Blocks nested deeper than %d levels at tag '%s'.", kMaxDepth, entryTag.c_str());
            return;
        }
        // This may replace the stream that in refers to, so in must not be used again in this
        // round. It comes before the descent, during which the outer text stays in memory.
        if (own)
            own->dropConsumed();
        KtTagNode* block = new KtTagNode;
        block->tag = entryTag;
        entryTag.release();
        BlockText body(std::move(entryValue));
        block->readEntries(body.stream(), &body, depth + 1);
        // A block can have text and still give no children, for example when its entries are all
        // empty; it is then dropped like an empty one.
        if (block->children.count() > 0)
            adopt(block);
        else
            delete block;
    }
}

void KtTagNode::write(std::ostream& os, const KtStr* indentation) const
{
    KtTagWriter writer(os, indentation ? indentation->length() / 2 : 0);
    writeTo(writer);
}

void KtTagNode::writeChildren(std::ostream& os, const KtStr* indentation) const
{
    KtTagWriter writer(os, indentation ? indentation->length() / 2 : 0);
    writeChildrenTo(writer);
}

void KtTagNode::writeTo(KtTagWriter& writer) const
{
    // Nodes still to write; a null entry closes the block opened before it.
    std::vector<const KtTagNode*> work {this};
    while (!work.empty()) {
        const KtTagNode* node = work.back();
        work.pop_back();
        if (!node) {
            writer.outdent();
            writer.stream() << writer.indentation() << "}\n";
            continue;
        }
        if (!node->value.isNull()) {
            writer.writeValue(node->tag, node->value.c_str());
            continue;
        }
        writer.stream() << writer.indentation() << node->tag << " {\n";
        writer.indent();
        work.push_back(nullptr);
        // Pushed from last to first, so they come off the stack in document order. For a block
        // with the leaves x and y the stack holds null, y, x, and the null closes the block after
        // both.
        for (const KtDLListNode* n = node->children.tail(); n; n = n->prev)
            if (!n->deleted)
                work.push_back(nodeOf(n));
    }
}

void KtTagNode::writeChildrenTo(KtTagWriter& writer) const
{
    for (const KtDLListNode* n = children.head(); n; n = n->next)
        if (!n->deleted)
            nodeOf(n)->writeTo(writer);
}

const KtTagNode* KtTagNode::findAt(const KtStr& path) const
{
    KtStr rest(path);
    const KtTagNode* node = this;
    do {
        // Catches an empty path as well as one with nothing left after its last '.'.
        if (rest.length() == 0)
            return nullptr;
        KtStr component = rest.takeToken(".");
        if (component.isNull())
            return nullptr;
        int index;
        KtStr childTag = KtTagPathIndex(component, index);
        node = node->child(childTag, index);
    } while (node && !rest.isNull());
    return node;
}

KtTagNode* KtTagNode::findAt(const KtStr& path)
{
    return const_cast<KtTagNode*>(static_cast<const KtTagNode*>(this)->findAt(path));
}

int KtTagNode::countAt(const KtStr& path) const
{
    KtStr rest(path);
    const KtTagNode* node = this;
    for (;;) {
        if (rest.length() == 0)
            return 0;
        KtStr component = rest.takeToken(".");
        if (component.isNull())
            return 0;
        // The last component is not split: "A.B2" counts the children of A tagged "B2", not the
        // second B.
        if (rest.isNull()) {
            const std::vector<KtTagNode*>* same = node->childrenTagged(component);
            return same ? int(same->size()) : 0;
        }
        int index;
        KtStr childTag = KtTagPathIndex(component, index);
        node = node->child(childTag, index);
        if (!node)
            return 0;
    }
}

KtTagNode* KtTagNode::findOrCreateAt(const KtStr& path)
{
    KtStr rest(path);
    KtTagNode* node = this;
    for (;;) {
        KtStr component = rest.takeToken(".");
        if (component.isNull())
            return node; // nothing left to name
        int index;
        KtStr childTag = KtTagPathIndex(component, index);
        KtTagNode* next = node->child(childTag, index);
        if (!next) {
            const std::vector<KtTagNode*>* same = node->childrenTagged(childTag);
            size_t have = same ? same->size() : 0;
            // Fills up with empty siblings until the index exists. With one B present, "B3" has
            // index 2, so two more are appended and the last of them is the node wanted.
            while (have++ <= size_t(index))
                next = node->appendChild(childTag);
        }
        node = next;
        if (rest.isNull())
            return node;
    }
}

void KtTagNode::setValueAt(const KtStr& path, const KtStr& newValue)
{
    KtTagNode* node = findOrCreateAt(path);
    if (node->value == newValue)
        return;
    // For a path that did not exist, the nodes just created are taken away again here.
    if (newValue.length() == 0) {
        removeAt(path);
        return;
    }
    // The value is copied before the children go, because newValue may be a string inside one of
    // them.
    node->value = newValue;
    node->children.clear();
}

void KtTagNode::setValueAt(const KtStr& path, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    KtStr text;
    // Formatted completely before the tree changes, so an argument may point into the value being
    // replaced.
    text.formatV(fmt, args);
    va_end(args);
    setValueAt(path, text);
}

void KtTagNode::setNodeAt(const KtStr& path, const KtTagNode& source)
{
    // The source may lie inside the subtree about to be replaced.
    KtTagNode copy(source);
    KtTagNode* node = findOrCreateAt(path);
    // A null value means the source is a block. Its tag is not taken over: the node keeps the one
    // the path gave it.
    if (copy.value.isNull()) {
        node->value.release();
        node->children.clear();
        node->copyChildrenFrom(copy);
        return;
    }
    if (node->value == copy.value)
        return;
    if (copy.value.length() == 0) {
        removeAt(path);
        return;
    }
    node->value = copy.value;
    node->children.clear();
}

void KtTagNode::removeAt(const KtStr& path)
{
    // Once this lookup has succeeded, the steps below find a child for each component, so the
    // chain holds no null.
    if (!findAt(path))
        return;
    // chain[i] is the node the first i components name, found in one walk.
    std::vector<KtTagNode*> chain {this};
    KtStr rest(path);
    while (!rest.isNull()) {
        KtStr component = rest.takeToken(".");
        if (component.isNull())
            break;
        int index;
        KtStr childTag = KtTagPathIndex(component, index);
        chain.push_back(chain.back()->child(childTag, index));
    }
    // The parent is the node its path text names: the text before the last
    // '.', when that is not empty and does not itself end in '.'.
    const char* text = path.c_str();
    int end = path.length();
    // For "A.B.C", C is removed from B; if that leaves B without children, B is removed from A,
    // and then A from this node in the same way. The first parent that still has children ends the
    // loop, and this node itself stays.
    for (;;) {
        int dot = end - 1;
        while (dot >= 0 && text[dot] != '.')
            --dot;
        bool named = dot > 0 && text[dot - 1] != '.';
        KtTagNode* target = chain.back();
        KtTagNode* parent = named ? chain[chain.size() - 2] : nullptr;
        (parent ? parent : this)->removeChild(target);
        if (!parent || parent->children.count() != 0)
            return;
        chain.pop_back();
        end = dot;
    }
}

KtTagNode* KtTagNode::appendAt(const KtStr& path)
{
    KtStr parentPath = KtTagPathParent(path);
    if (parentPath.length() == 0)
        return appendChild(path);
    KtTagNode* parent = findOrCreateAt(parentPath);
    // The last component becomes the tag as a whole: "A.B2" appends a child tagged "B2" to A,
    // whatever number of B children it has.
    return parent->appendChild(path.from(parentPath.length() + 1));
}
