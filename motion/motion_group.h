#pragma once

#include "toolkit/array.h"

#include <type_traits>

class KaMotion;
class KaMotionGroup;

// An owning pointer to a group, never null: a new reference holds a new
// empty group, and copies are deep.
class KaMotionGroupRef {
public:
    KaMotionGroupRef();
    KaMotionGroupRef(const KaMotionGroupRef& other);
    explicit KaMotionGroupRef(const KaMotionGroup& group);
    // The group pointed at keeps its address and takes a copy of the other's.
    KaMotionGroupRef& operator=(const KaMotionGroupRef& other);
    ~KaMotionGroupRef();

    // Points at a new copy of the group, the old one destroyed.
    void assign(const KaMotionGroup& group);

    KaMotionGroup& operator*() const { return *mGroup; }
    KaMotionGroup* operator->() const { return mGroup; }
    KaMotionGroup* get() const { return mGroup; }

private:
    KaMotionGroup* mGroup;
};

// A single pointer: arrays may move references byte by byte.
template <> struct KtIsBitwiseMovable<KaMotionGroupRef> : std::true_type {
};

// A node of a tree of motions shaped like a tree of animations: an optional
// motion and the child groups, all owned.
class KaMotionGroup {
public:
    KaMotionGroup() = default;
    KaMotionGroup(const KaMotionGroup& other);
    KaMotionGroup& operator=(const KaMotionGroup& other);
    ~KaMotionGroup();

    // No motion, no children.
    void clear();
    // For a cleared or new group: copies the other's motion and children.
    void copyFrom(const KaMotionGroup& other);
    void deleteMotion();
    void setMotion(const KaMotion& motion);

    KaMotion* motion = nullptr;
    KtDArray<KaMotionGroupRef> children;
};
