#pragma once

#include "model/body_obj.h"
#include "toolkit/array.h"

#include <iosfwd>

// A stand-alone copy of a model's body tree: one node per body, linked to
// parent and children, without geometry. It owns its nodes.
class KaBodyHierarchy {
public:
    KaBodyHierarchy() = default;
    explicit KaBodyHierarchy(const KtArray<KaBodyObj*>& bodies);
    KaBodyHierarchy(const KaBodyHierarchy&) = delete;
    KaBodyHierarchy& operator=(const KaBodyHierarchy&) = delete;
    ~KaBodyHierarchy();

    void clear();
    // Copies of the nodes (null entries stay gaps), linked; a hierarchy that
    // cannot be linked is left empty.
    void assign(const KtArray<KaBodyObj*>& bodies);
    void linkParents();
    int countPresent();
    int presentCount() const { return mPresent; }
    const KtDArray<KaBodyObj*>& bodies() const { return mBodies; }
    void print(std::ostream& out) const;

    // From a model file; on failure the former content stays.
    void load(const char* path);
    void load(std::istream& in);

private:
    KtDArray<KaBodyObj*> mBodies;
    int mPresent = 0;
};
