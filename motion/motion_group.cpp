/*
 * Gives trees of motions value semantics: copying a group copies its motion and, through the array
 * of references, the groups below it. Destruction follows the same path, from a reference to its
 * group and on to that group's motion and children.
 */
#include "motion/motion_group.h"

#include "motion/motion.h"

KaMotionGroupRef::KaMotionGroupRef()
    : mGroup(new KaMotionGroup)
{
}

KaMotionGroupRef::KaMotionGroupRef(const KaMotionGroupRef& other)
    : mGroup(new KaMotionGroup(*other.mGroup))
{
}

KaMotionGroupRef::KaMotionGroupRef(const KaMotionGroup& group)
    : mGroup(new KaMotionGroup(group))
{
}

KaMotionGroupRef& KaMotionGroupRef::operator=(const KaMotionGroupRef& other)
{
    if (this != &other)
        *mGroup = *other.mGroup;
    return *this;
}

KaMotionGroupRef::~KaMotionGroupRef() { delete mGroup; }

void KaMotionGroupRef::assign(const KaMotionGroup& group)
{
    // Copied first: the group may be one of the old group's descendants.
    KaMotionGroup* copy = new KaMotionGroup(group);
    delete mGroup;
    mGroup = copy;
}

KaMotionGroup::KaMotionGroup(const KaMotionGroup& other) { copyFrom(other); }

KaMotionGroup& KaMotionGroup::operator=(const KaMotionGroup& other)
{
    if (this != &other) {
        // A copy first: the other may live inside this tree.
        KaMotionGroup copy(other);
        // Needed because copyFrom leaves the present motion alone when the other has none.
        clear();
        copyFrom(copy);
    }
    return *this;
}

KaMotionGroup::~KaMotionGroup() { clear(); }

void KaMotionGroup::clear()
{
    deleteMotion();
    children.setSize(0);
}

void KaMotionGroup::copyFrom(const KaMotionGroup& other)
{
    if (other.motion)
        setMotion(*other.motion);
    children = other.children;
}

void KaMotionGroup::deleteMotion()
{
    delete motion;
    // Nulled so that a later clear or setMotion does not delete it again.
    motion = nullptr;
}

void KaMotionGroup::setMotion(const KaMotion& m)
{
    // Copied before the delete, so m may be the group's own motion.
    KaMotion* copy = new KaMotion(m);
    delete motion;
    motion = copy;
}
