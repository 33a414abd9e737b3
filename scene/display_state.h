#pragma once

// The per-body records of an animation node: hidden, selection, axes and
// display overrides, the lists of what hangs on each body, and the
// (animation, body) pair that names a body of a node.

#include "toolkit/linked_list.h"
#include "toolkit/small_values.h"

#include <cstdint>

class KagAnim;
class KagBody;
class KagDrawable;
class KagMaterial;

struct KagAnimBody_t {
    KagAnim* anim = nullptr;
    KagBody* body = nullptr; // null: the node as a whole
    bool operator==(const KagAnimBody_t& o) const { return anim == o.anim && body == o.body; }
    bool operator!=(const KagAnimBody_t& o) const { return !(*this == o); }
};

// Display attributes of a whole node, and a body's overrides of them.
struct KagAnimDrawAttributes {
    bool styleSet = false; // overrides only: drawStyle applies
    int drawStyle = 0; // 0 smooth, 1 flat, 2 bounding boxes
    bool flagsSet = false; // overrides only: the six flags apply
    bool wireframe = false;
    bool deform = true;
    bool recomputeNormals = false;
    bool backFaceCulling = false;
    bool castsShadows = true;
    bool bonesOnTop = false;
    float tintFactor = 0.5f;
    KtNullable<int> colour; // packed R, G<<8, B<<16
    KagMaterial* material = nullptr; // not owned
};

struct KagAnimBodyData_t {
    KagAnimBodyData_t() { overrides.backFaceCulling = true; }
    KagAnimBodyData_t(const KagAnimBodyData_t& other);
    KagAnimBodyData_t& operator=(const KagAnimBodyData_t& other);
    ~KagAnimBodyData_t();

    int bodyId = -1;
    KtList<KagAnim*> childAnims; // children hung on the body
    KtList<KagDrawable*> bodyDrawables; // drawn after the body, those children too
    KtList<KagDrawable*> overlayDrawables;
    bool current = false;
    bool hidden = false;
    bool showAxes = false;
    KagAnimDrawAttributes overrides;
    bool selected = false;
    int64_t selectionOrder = 0; // 0 when not selected
};

// What collectBodies lets through.
struct KagBodyFilter {
    bool topLevelOnly = false;
    bool driven = false;
    bool allTranslations = false;
    bool allRotations = false;
    bool visibleOnly = false;
};

// Each selection takes the counter's value as its order and raises it.
extern int64_t gKagSelectionCounter;

// Lists of pointers: each helper walks the live entries in order.
template <class T> bool KagListContains(const KtList<T>& list, const T& value)
{
    for (T& v : KtListRange<T>(list))
        if (v == value)
            return true;
    return false;
}

// Removes the first entry equal to the value; false when there is none.
template <class T> bool KagListRemove(KtList<T>& list, const T& value)
{
    KtDLListCursor c(list);
    for (; !c.atEnd(); c.next()) {
        if (*static_cast<T*>(c.data()) == value) {
            delete static_cast<T*>(c.remove());
            return true;
        }
    }
    return false;
}

template <class T> void KagListAssign(KtList<T>& to, const KtList<T>& from)
{
    if (&to == &from)
        return;
    to.clear();
    for (T& v : KtListRange<T>(from))
        to.append(v);
}
