#include "toolkit/tag_node.h"

#include <cstdarg>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

#include "toolkit/message_list.h"
#include "toolkit/tag_writer.h"
#include "toolkit/tagged_text.h"

namespace {

// Blocks nest by recursion; a hostile file must not exhaust the stack.
const int kMaxDepth = 256;

KtTagNode* nodeOf(const KtDLListNode* n)
{
    return static_cast<KtTagNode*>(n->data);
}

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
    for (int i = start; i < len && n <= 2147483647LL; ++i)
        n = n * 10 + (t[i] - '0');
    if (n == 0)
        return component;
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

KtTagNode::KtTagNode(const KtTagNode& other)
    : validTag(kValidTag)
    , tag(other.tag)
    , value(other.value)
{
    copyChildrenFrom(other);
}

KtTagNode::~KtTagNode()
{
    children.clear();
    value.release();
    tag.release();
    validTag = 0;
}

void KtTagNode::copyChildrenFrom(const KtTagNode& other)
{
    for (const KtDLListNode* n = other.children.head(); n; n = n->next)
        if (!n->deleted)
            children.append(*nodeOf(n));
}

bool KtTagNode::operator==(const KtTagNode& other) const
{
    if (this == &other)
        return true;
    if (tag != other.tag || value != other.value || children.count() != other.children.count())
        return false;
    const KtDLListNode* a = children.head();
    const KtDLListNode* b = other.children.head();
    for (;;) {
        while (a && a->deleted)
            a = a->next;
        while (b && b->deleted)
            b = b->next;
        if (!a || !b)
            return !a && !b;
        if (!(*nodeOf(a) == *nodeOf(b)))
            return false;
        a = a->next;
        b = b->next;
    }
}

void KtTagNode::clear()
{
    value.release();
    children.clear();
}

void KtTagNode::removeChild(KtTagNode*& child)
{
    for (KtDLListNode* n = children.head(); n; n = n->next) {
        if (!n->deleted && nodeOf(n) == child) {
            children.remove(n);
            delete child;
            child = nullptr;
            return;
        }
    }
}

KtTagNode* KtTagNode::appendChild(const KtStr& childTag)
{
    KtTagNode* node = new KtTagNode;
    node->tag = childTag;
    // The list owns and deletes its elements; hand it this one directly.
    children.KtDoubleLinkedList::append(node);
    return node;
}

// The index-th (from 0) child tagged childTag, or null.
KtTagNode* KtTagNode::child(const KtStr& childTag, int index) const
{
    for (const KtDLListNode* n = children.head(); n; n = n->next)
        if (!n->deleted && nodeOf(n)->tag == childTag && index-- == 0)
            return nodeOf(n);
    return nullptr;
}

void KtTagNode::read(std::istream& is)
{
    readEntries(is, 0);
}

void KtTagNode::readEntries(std::istream& is, int depth)
{
    for (;;) {
        KtStr entryTag, entryValue;
        bool leaf = false;
        if (!KtReadTaggedEntry(is, entryTag, entryValue, &leaf) || is.fail() || is.bad())
            return;
        if (entryTag.isNull())
            return; // no further entry
        if (entryValue.length() == 0)
            continue;
        if (leaf) {
            appendChild(entryTag)->value = entryValue;
            continue;
        }
        if (depth + 1 >= kMaxDepth) {
            KtPushError("Blocks nested deeper than %d levels at tag '%s'.", kMaxDepth, entryTag.c_str());
            return;
        }
        KtTagNode* block = new KtTagNode;
        block->tag = entryTag;
        std::istringstream body(std::string(entryValue.c_str(), size_t(entryValue.length())));
        block->readEntries(body, depth + 1);
        if (block->children.count() > 0)
            children.KtDoubleLinkedList::append(block);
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
    if (!value.isNull()) {
        writer.writeValue(tag, value.c_str());
        return;
    }
    writer.stream() << writer.indentation() << tag << " {\n";
    writer.indent();
    writeChildrenTo(writer);
    writer.outdent();
    writer.stream() << writer.indentation() << "}\n";
}

void KtTagNode::writeChildrenTo(KtTagWriter& writer) const
{
    for (const KtDLListNode* n = children.head(); n; n = n->next)
        if (!n->deleted)
            nodeOf(n)->writeTo(writer);
}

const KtTagNode* KtTagNode::findAt(const KtStr& path) const
{
    if (path.length() == 0)
        return nullptr;
    KtStr rest(path);
    KtStr component = rest.takeToken(".");
    if (component.isNull())
        return nullptr;
    int index;
    KtStr childTag = KtTagPathIndex(component, index);
    const KtTagNode* match = child(childTag, index);
    if (!match || rest.isNull())
        return match;
    return match->findAt(rest);
}

KtTagNode* KtTagNode::findAt(const KtStr& path)
{
    return const_cast<KtTagNode*>(static_cast<const KtTagNode*>(this)->findAt(path));
}

int KtTagNode::countAt(const KtStr& path) const
{
    if (path.length() == 0)
        return 0;
    KtStr rest(path);
    KtStr component = rest.takeToken(".");
    if (component.isNull())
        return 0;
    if (!rest.isNull()) {
        int index;
        KtStr childTag = KtTagPathIndex(component, index);
        const KtTagNode* match = child(childTag, index);
        return match ? match->countAt(rest) : 0;
    }
    int count = 0;
    for (const KtDLListNode* n = children.head(); n; n = n->next)
        if (!n->deleted && nodeOf(n)->tag == component)
            ++count;
    return count;
}

KtTagNode* KtTagNode::findOrCreateAt(const KtStr& path)
{
    if (KtTagNode* found = findAt(path))
        return found;
    KtStr rest(path);
    KtStr component = rest.takeToken(".");
    if (component.isNull())
        return this; // nothing left to name
    int index;
    KtStr childTag = KtTagPathIndex(component, index);
    KtTagNode* next = child(childTag, index);
    if (!next) {
        int have = 0;
        for (const KtDLListNode* n = children.head(); n; n = n->next)
            if (!n->deleted && nodeOf(n)->tag == childTag)
                ++have;
        while (have++ <= index)
            next = appendChild(childTag);
    }
    return rest.isNull() ? next : next->findOrCreateAt(rest);
}

void KtTagNode::setValueAt(const KtStr& path, const KtStr& newValue)
{
    KtTagNode* node = findOrCreateAt(path);
    if (node->value == newValue)
        return;
    if (newValue.length() == 0) {
        removeAt(path);
        return;
    }
    node->value = newValue;
    node->children.clear();
}

void KtTagNode::setValueAt(const KtStr& path, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    KtStr text;
    text.formatV(fmt, args);
    va_end(args);
    setValueAt(path, text);
}

void KtTagNode::setNodeAt(const KtStr& path, const KtTagNode& source)
{
    // The source may lie inside the subtree about to be replaced.
    KtTagNode copy(source);
    KtTagNode* node = findOrCreateAt(path);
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
    KtStr parentPath = KtTagPathParent(path);
    KtTagNode* parent = parentPath.length() == 0 ? nullptr : findAt(parentPath);
    KtTagNode* target = findAt(path);
    if (!target)
        return;
    (parent ? parent : this)->removeChild(target);
    if (parent && parent->children.count() == 0)
        removeAt(parentPath);
}

KtTagNode* KtTagNode::appendAt(const KtStr& path)
{
    KtStr parentPath = KtTagPathParent(path);
    if (parentPath.length() == 0)
        return appendChild(path);
    KtTagNode* parent = findOrCreateAt(parentPath);
    return parent->appendChild(path.from(parentPath.length() + 1));
}
