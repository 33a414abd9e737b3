#pragma once

#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/str.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

// The highest body id a model or a hierarchy accepts. Ids index tables, so
// ids from files beyond it are refused before any table grows.
constexpr int KaMaxBodyId = 99999;

// What posing, drawing and the body hierarchy see of any body.
class KaGenericBody {
public:
    virtual ~KaGenericBody();
    virtual const KtStr* name() const = 0;
    virtual int parentId() const = 0;
    virtual int id() const = 0;
    virtual KaGenericBody* parent() const = 0;
    virtual int numChildren() const = 0;
    virtual KaGenericBody* child(int index) const = 0;
    virtual void getTransform(KtCoordSystem& out) const = 0;
    virtual float scale() const = 0;
};

// A body node: ids, name, transform relative to the parent, scale, and the
// links to parent and children (neither owned).
class KaBodyObj : public KaGenericBody {
public:
    KaBodyObj();
    // Id, parent id, name, transform and scale; no parent, no children.
    KaBodyObj(const KaBodyObj& other);
    KaBodyObj& operator=(const KaBodyObj&) = delete;
    ~KaBodyObj() override;

    const KtStr* name() const override { return &mName; }
    int parentId() const override { return mParentId; }
    int id() const override { return mId; }
    KaBodyObj* parent() const override { return mParent; }
    int numChildren() const override { return mChildren.count(); }
    KaBodyObj* child(int index) const override { return mChildren[index]; }
    void getTransform(KtCoordSystem& out) const override { out = mTransform; }
    float scale() const override { return mScale; }

    const KtCoordSystem& transform() const { return mTransform; }
    KtCoordSystem& transform() { return mTransform; }
    const KtDArray<KaBodyObj*>& children() const { return mChildren; }

    // The id, and the parent id of every child.
    void setId(int id);
    void setParentId(int id) { mParentId = id; }
    void setName(const KtStr& name);
    void setTransform(const KtCoordSystem& t) { mTransform = t; }
    void setParent(KaBodyObj* parent) { mParent = parent; }
    void addChild(KaBodyObj* child) { mChildren.append(child); }
    // The first occurrence; the others keep their order.
    void removeChild(KaBodyObj* child);
    void clearChildren() { mChildren.clear(); }
    // Ids -1, no parent, identity, scale 1.
    void reset();

    // True when other is a proper ancestor of this body.
    bool isDescendantOf(const KaGenericBody* other) const;

    // The "X" record after its letter line, and the record with its letter.
    void read(std::istream& in);
    void write(std::ostream& out) const;
    void print(std::ostream& out) const;

    bool isValid() const { return mTag == kTag; }

    // A name index holds the body (KaBodyNameIndex): from now on its
    // renames are counted, so that every index sees that it is out of date.
    // Written only once, so that making an index again does not dirty the
    // memory of every body.
    void markNameIndexed() const
    {
        if (!mNameIndexed)
            mNameIndexed = true;
    }
    // The renames of bodies that a name index held, in all models.
    static uint64_t indexedRenames();

private:
    void renamed() const;

    static constexpr uint64_t kTag = 0x98AB12;
    uint64_t mTag = kTag;
    int mId = -1;
    int mParentId = -1;
    KtStr mName;
    mutable bool mNameIndexed = false;
    KtCoordSystem mTransform;
    float mScale = 1.0f;
    KaBodyObj* mParent = nullptr;
    KtDArray<KaBodyObj*> mChildren;
};

// transform := transform times the body's transform, then its parent's, up
// to but not including body 0. A parent chain that does not reach body 0
// ends the walk where it stops (or, for a loop, after as many steps as
// there can be bodies).
void KaAccumulateBodyTransform(KtCoordSystem& transform, const KaGenericBody* body);

// Checks that the parent chain of a body reaches body 0 within maxSteps
// links; otherwise pushes an error naming the body: its parent is missing,
// it is its own parent, or its chain loops.
bool KaCheckParentChain(const KaGenericBody* body, int maxSteps);

// The check for every present body of a table indexed by id, in id order.
// Each body is walked once: a walk stops at the first body already known to
// reach the root, so a deep chain costs no more than a wide tree.
bool KaCheckBodiesReachRoot(const std::vector<const KaGenericBody*>& bodies);

template <class Body> bool KaCheckBodiesReachRoot(const KtArray<Body*>& bodies)
{
    return KaCheckBodiesReachRoot(std::vector<const KaGenericBody*>(bodies.begin(), bodies.end()));
}
