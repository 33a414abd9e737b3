#pragma once

// What an animation hands a body tree when it draws it, the tracker that
// defers vertex-array rebuilds, and the program-wide drawing settings.

#include "toolkit/array.h"
#include "toolkit/coord_system.h"

#include <set>
#include <utility>

class KagBody;
class KagMaterial;

struct KagBodyDrawContext {
    // Before a body draws; may multiply the body's pose onto the modelview,
    // and then fills pose and answers true.
    bool (*preDraw)(KagBody* body, const KagBodyDrawContext& ctx, KtCoordSystem& pose, void* data) = nullptr;
    void* preDrawData = nullptr;
    // After the body drew itself, before its children.
    void (*postDraw)(KagBody* body, const KagBodyDrawContext& ctx, bool hasChildren, void* data) = nullptr;
    void* postDrawData = nullptr;
    bool transparentPass = false;
    bool recomputeNormals = false;
    bool axesOfHiddenBodies = false;
    bool hiddenPass = false; // only the hidden bodies draw
    bool overlayPass = false;
    const KtArray<KagMaterial*>* palette = nullptr; // null: the bones' own materials
};

struct KagRebuildTracker {
    // True (the caller must not rebuild) when the body was put aside.
    bool request(KagBody* body);
    // Switching deferral off rebuilds every body put aside, in address order.
    void setDeferring(bool on);

    bool deferring = false;
    std::set<KagBody*> deferredBodies;
};

// Opaque elements go through vertex arrays; off, every element is drawn in
// immediate mode.
extern bool gKagUseVertexArrays;
// An override material is applied in full; off, only its diffuse colour.
extern bool gKagFullOverrideMaterials;
extern float gKagOutlineMargin;

// Quicksort of the list by its keys, the same swaps on both: order 0
// ascending, 1 descending. Equal keys end up in no particular order.
template <class T> void KagSortByKey(KtArray<float>& keys, KtArray<T>& list, int order, int lo, int hi)
{
    auto swap = [&](int a, int b) {
        std::swap(keys[a], keys[b]);
        std::swap(list[a], list[b]);
    };
    if (hi < 0)
        return;
    while (lo < hi && lo < keys.count()) {
        swap((lo + hi) / 2, lo);
        float pivot = keys[lo];
        int last = lo;
        for (int j = lo + 1; j <= hi; ++j)
            if ((order == 0 && keys[j] < pivot) || (order == 1 && keys[j] > pivot))
                swap(++last, j);
        swap(lo, last);
        // The two sides are disjoint, so sorting the smaller one first gives
        // the same result while keeping the recursion shallow.
        if (last - lo < hi - last) {
            KagSortByKey(keys, list, order, lo, last - 1);
            lo = last + 1;
        } else {
            KagSortByKey(keys, list, order, last + 1, hi);
            hi = last - 1;
        }
    }
}
