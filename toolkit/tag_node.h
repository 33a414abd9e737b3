#pragma once

#include <iosfwd>
#include <map>
#include <vector>

#include "toolkit/linked_list.h"
#include "toolkit/str.h"

class KtTagWriter;

// A tagged-text document as a tree: a node is a leaf when its value is not
// null, else a block whose children are owned copies in document order.
//
// Dotted paths name nodes: A.B2.C is the child C of the second child B of
// the child A. A component's trailing digits N >= 1 select the N-th child of
// that tag; without digits (or with 0) the whole component is the tag and
// the first such child is meant. A path ending in '.' names no node.
//
// Every walk over the tree is a loop, not a recursion, so that no depth of
// path or nesting can exhaust the stack. Children are found by tag through
// an index that follows the children list (a child's tag must not change
// while it is in the list).
class KtTagNode {
public:
    enum : int { kValidTag = 0x1122EEFF };

    KtTagNode();
    KtTagNode(const KtTagNode& other);
    KtTagNode& operator=(const KtTagNode&) = delete;
    ~KtTagNode();

    // Same tags, same values (null equals only null) and equal children.
    bool operator==(const KtTagNode& other) const;

    // Value null and no children; the tag stays.
    void clear();
    // Deletes the child and nulls the pointer; nothing when not a child.
    void removeChild(KtTagNode*& child);

    // Appends the stream's entries as children. Syntax errors stay on
    // gMessageList, with the children read before them kept.
    void read(std::istream& is);
    // Indentation: two blanks per two characters of *indentation.
    void write(std::ostream& os, const KtStr* indentation) const;
    void writeChildren(std::ostream& os, const KtStr* indentation) const;
    void writeTo(KtTagWriter& writer) const;
    void writeChildrenTo(KtTagWriter& writer) const;

    // Null when the path is empty or names no node.
    KtTagNode* findAt(const KtStr& path);
    const KtTagNode* findAt(const KtStr& path) const;
    // Children tagged with the last component (taken whole) under the node
    // the other components name.
    int countAt(const KtStr& path) const;
    KtTagNode* findOrCreateAt(const KtStr& path);
    // A non-empty value makes the node at the path a leaf; an empty one
    // removes it (and the parents left empty).
    void setValueAt(const KtStr& path, const KtStr& value);
    // fmt is a printf format: pass outside text through the form above.
    void setValueAt(const KtStr& path, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void setNodeAt(const KtStr& path, const KtTagNode& source);
    void removeAt(const KtStr& path);
    // A new empty node, appended even when one with its tag exists.
    KtTagNode* appendAt(const KtStr& path);

    int validTag;
    KtStr tag;
    KtStr value;
    KtList<KtTagNode> children;

private:
    class BlockText;
    struct ChildIndex {
        unsigned long changes = ~0ul; // of the children list when built
        std::map<KtStr, std::vector<KtTagNode*>> byTag;
    };

    void readEntries(std::istream& is, BlockText* own, int depth);
    KtTagNode* appendChild(const KtStr& childTag);
    void adopt(KtTagNode* node);
    KtTagNode* child(const KtStr& childTag, int index) const;
    // The children tagged childTag in order, or null when there are none.
    const std::vector<KtTagNode*>* childrenTagged(const KtStr& childTag) const;
    void copyChildrenFrom(const KtTagNode& other);
    void takeChildren(std::vector<KtTagNode*>& out);
    static void deleteTrees(std::vector<KtTagNode*> doomed);

    mutable ChildIndex mIndex;
};

// Splits the trailing index off a path component: "B2" gives "B" and 1;
// "B", "B0" and "12" give themselves and 0.
KtStr KtTagPathIndex(const KtStr& component, int& index);
// The path without its last component: "" when there is no '.' or the last
// '.' is the first character.
KtStr KtTagPathParent(const KtStr& path);
