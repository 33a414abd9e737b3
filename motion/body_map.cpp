/*
 * Keeps the ordered transforms that move one body, each tied to one system variable, to a
 * combination of them, or to none, and finds them by DOF code, axis or variable id. DOF codes 1 to
 * 3 are the x, y and z translations, 4 to 6 the rotations. Insertion goes through insertAt, which
 * drops null transforms, so the loops use entries without a check. addMissingDofs fills the list
 * up with locked transforms and has placeLockedDofs order them. The plain list does not delete its
 * transforms by itself; the body map does so when it is cleared, assigned or destroyed.
 */
#include "motion/body_map.h"

#include "motion/frame.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/quaternion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

const char* const kKaMappingFileId = "Kor Graphic Mapping File";

namespace {

// The axis repeats every three codes: code 5 gives (5 - 1) % 3 = 1, the Y axis, and has to be a
// rotation. Codes outside 1 to 6 match nothing.
bool dofMatches(const KaUnlockedTransform* t, int dof)
{
    return dof >= 1 && dof <= 6 && t->axis == KtAxis((dof - 1) % 3) && t->isRotation() == (dof >= 4);
}

// A combination counts as bound whatever ids it holds; a simple transform is bound when its
// variable is not 0. The others are the locked DOFs that placeLockedDofs moves.
bool isBound(const KaUnlockedTransform* t) { return t->isCombination() || (t->isSimple() && t->sysVar() != 0); }

} // namespace

// The base starts empty instead of being copied, because a copy of it would share the pointers and
// two owners would delete the same transforms.
KaUnlockedTransformList::KaUnlockedTransformList(const KaUnlockedTransformList& other)
    : KtDArray<KaUnlockedTransform*>()
{
    appendCopies(other);
}

KaUnlockedTransformList& KaUnlockedTransformList::operator=(const KaUnlockedTransformList& other)
{
    if (this != &other) {
        clear();
        appendCopies(other);
    }
    return *this;
}

void KaUnlockedTransformList::destroyTransforms()
{
    for (int i = count() - 1; i >= 0; --i)
        delete (*this)[i];
    clear();
}

KaUnlockedTransform* KaUnlockedTransformList::find(KaUnlockedTransform::Type_t type, KtAxis axis) const
{
    return KaFindTransform(*this, type, axis);
}

// Compares the exact type code, so a search for Rotation does not find a combination about the
// same axis; findDof covers both.
KaUnlockedTransform* KaFindTransform(const KtArray<KaUnlockedTransform*>& transforms, int type, KtAxis axis)
{
    for (KaUnlockedTransform* t : transforms)
        if (t->type == type && t->axis == axis)
            return t;
    return nullptr;
}

KaUnlockedTransform* KaUnlockedTransformList::findDof(int dof) const
{
    for (KaUnlockedTransform* t : *this)
        if (dofMatches(t, dof))
            return t;
    return nullptr;
}

bool KaUnlockedTransformList::hasBound(bool rotation, KtAxis axis) const
{
    for (const KaUnlockedTransform* t : *this)
        if (t->isRotation() == rotation && t->axis == axis && isBound(t))
            return true;
    return false;
}

// Fills the array from the front and stops at its size; items beyond the last rotation keep what
// they held. Given three zeros, a list of tx, rz, rx yields 3, 1, 0.
void KaUnlockedTransformList::rotationOrder(KtArray<int>& axes) const
{
    int n = 0;
    for (const KaUnlockedTransform* t : *this)
        if (t->isRotation() && t->axis >= XAxis && t->axis <= ZAxis && n < axes.count())
            axes[n++] = int(t->axis) + 1;
}

int KaUnlockedTransformList::dofCodeAt(int index) const
{
    return index >= 0 && index < count() ? (*this)[index]->getDofCode() : -1;
}

// Code minus 3 is the axis number, so 6 becomes 3 for Z. Positions past the end yield -1 and fail
// the test as translations do.
void KaUnlockedTransformList::rotationAxesOfFirstSix(KtArray<int>& axes) const
{
    int n = 0;
    for (int i = 0; i < 6; ++i) {
        int dof = dofCodeAt(i);
        if (dof >= 4 && n < axes.count())
            axes[n++] = dof - 3;
    }
}

void KaUnlockedTransformList::dofOrder(KtList<int>& order) const
{
    order.clear();
    for (int i = 0; i < 6; ++i)
        order.append(dofCodeAt(i));
}

// The order starts as zeros, so a >= 1 skips slots without a rotation. With rz on variable 7, ry
// on 0 and rx on 9, the order is 3, 2, 1 and the result 3, 1.
void KaUnlockedTransformList::boundRotationAxes(KtArray<int>& axes) const
{
    KtArray<int> order(3, 0);
    rotationOrder(order);
    axes.clear();
    for (int a : order)
        if (a >= 1 && hasBound(true, KtAxis(a - 1)))
            axes.append(a);
}

// This numbering puts rotations first: 0 to 2 are rx, ry, rz and 3 to 5 are tx, ty, tz, as the
// chain in placeLockedDofs uses them.
KaUnlockedTransform* KaUnlockedTransformList::findByRotationFirstIndex(int n) const
{
    for (KaUnlockedTransform* t : *this)
        if (t->getRotationFirstIndex() == n)
            return t;
    return nullptr;
}

void KaUnlockedTransformList::insertAt(int index, KaUnlockedTransform* transform)
{
    if (!transform)
        return;
    int old = count();
    if (index < 0 || index >= old)
        index = old;
    reallocate((long long)old + 1);
    // Fetched after reallocate, which may move the storage. With 4 transforms and index 1, the
    // pointers in slots 1 to 3 move to 2 to 4; when appending, nothing moves.
    KaUnlockedTransform** p = items();
    std::memmove(p + index + 1, p + index, sizeof(KaUnlockedTransform*) * std::size_t(old - index));
    p[index] = transform;
}

void KaUnlockedTransformList::appendSimple(int dof, int id) { insertAt(count(), KaNewSimpleTransform(dof, id)); }

void KaUnlockedTransformList::appendComb(
    int dof, const KtArray<int>& ids, const KtArray<float>& coefficients, float constant)
{
    insertAt(count(), KaNewCombTransform(dof, ids, coefficients, constant));
}

void KaUnlockedTransformList::appendCopy(const KaUnlockedTransform& transform) { insertAt(count(), transform.clone()); }

void KaUnlockedTransformList::appendCopies(const KaUnlockedTransformList& other)
{
    // Counted first, so that a list copying itself stops.
    int n = other.count();
    for (int i = 0; i < n; ++i)
        appendCopy(*other[i]);
}

void KaUnlockedTransformList::insertSimple(int index, int dof, int id)
{
    insertAt(index, KaNewSimpleTransform(dof, id));
}

void KaUnlockedTransformList::insertComb(
    int index, int dof, const KtArray<int>& ids, const KtArray<float>& coefficients, float constant)
{
    insertAt(index, KaNewCombTransform(dof, ids, coefficients, constant));
}

bool KaUnlockedTransformList::insertAfter(int n, KaUnlockedTransform* transform)
{
    for (int i = 0; i < count(); ++i) {
        if ((*this)[i]->getRotationFirstIndex() == n) {
            insertAt(i + 1, transform);
            return true;
        }
    }
    return false;
}

void KaUnlockedTransformList::replaceWithCopy(int index, const KaUnlockedTransform& transform)
{
    if (index < 0 || index >= count())
        return;
    // Cloned before the delete, so the argument may be the very transform being replaced, and a
    // null clone leaves the old one in place.
    KaUnlockedTransform* copy = transform.clone();
    if (!copy)
        return;
    delete (*this)[index];
    (*this)[index] = copy;
}

bool KaUnlockedTransformList::usesSysVar(int id) const
{
    for (const KaUnlockedTransform* t : *this)
        if (t->usesSysVar(id))
            return true;
    return false;
}

void KaUnlockedTransformList::collectUsing(KtList<KaUnlockedTransform*>& found, int id) const
{
    for (KaUnlockedTransform* t : *this)
        if (t->usesSysVar(id))
            found.append(t);
}

void KaUnlockedTransformList::appendSysVarIds(KtArray<int>& ids) const
{
    for (const KaUnlockedTransform* t : *this)
        ids.append(t->sysVarIds());
}

void KaUnlockedTransformList::appendRotationSysVarIds(KtArray<int>& ids) const
{
    for (const KaUnlockedTransform* t : *this)
        if (t->isRotation())
            ids.append(t->sysVarIds());
}

void KaUnlockedTransformList::appendTranslationSysVarIds(KtArray<int>& ids) const
{
    for (const KaUnlockedTransform* t : *this)
        if (t->isTranslation())
            ids.append(t->sysVarIds());
}

// An id is looked up once, in the old numbering, so a table may swap ids. With the table 5, 0, 2,
// id 3 becomes 2, id 2 becomes 0, which locks a simple transform, and ids 0 and 4 stay.
void KaUnlockedTransformList::renumberSysVars(const KtArray<int>& table)
{
    for (KaUnlockedTransform* t : *this) {
        if (t->isSimple()) {
            int n = t->sysVar();
            if (n >= 1 && n <= table.count())
                t->setSysVar(table[n - 1]);
        } else if (t->isCombination()) {
            for (int& n : t->getSysVarComb()->ids)
                if (n >= 1 && n <= table.count())
                    n = table[n - 1];
        } else {
            std::fprintf(stderr, "Invalid transform type %d.\n", int(t->type));
            std::abort();
        }
    }
}

void KaUnlockedTransformList::applyAll(KtCoordSystem& m, const KaFrame& frame) const
{
    for (const KaUnlockedTransform* t : *this)
        t->apply(frame, m);
}

void KaUnlockedTransformList::getRotationQuaternion(const KaFrame& frame, KtQuaternion& q) const
{
    KtCoordSystem m;
    applyAll(m, frame);
    KtMatrix3 r;
    m.getRotation(r);
    r.getQuaternion(q);
}

void KaUnlockedTransformList::addMissingDofs()
{
    bool covered[7] = {};
    for (const KaUnlockedTransform* t : *this) {
        int dof = t->getDofCode();
        if (dof >= 1 && dof <= 6)
            covered[dof] = true;
    }
    // Variable 0 leaves the new transforms unbound, which is how placeLockedDofs recognizes them.
    for (int dof = 1; dof <= 6; ++dof)
        if (!covered[dof])
            appendSimple(dof, 0);
    placeLockedDofs();
}

// Rebuilds the order in a second list of the same pointers, without cloning. With rx and tz bound
// in that order and the rest locked, the result is tx, ty, rx, tz, rz, ry: ty follows tx, rz
// follows the bound tz, and ry follows rz.
void KaUnlockedTransformList::placeLockedDofs()
{
    KaUnlockedTransformList placed;
    for (KaUnlockedTransform* t : *this)
        if (isBound(t))
            placed.insertAt(placed.count(), t);
    if (!hasBoundTx())
        if (KaUnlockedTransform* t = findByRotationFirstIndex(3))
            placed.insertAt(0, t);
    // Each unbound DOF follows its predecessor in the chain tx ty tz rz ry rx.
    struct Step {
        int index, after;
        bool bound;
    };
    // Listed in chain order, so that a locked predecessor is already placed when the next step
    // looks for it. The flags come from the old list, before anything changes.
    const Step chain[] = {
        {4, 3, hasBoundTy()}, {5, 4, hasBoundTz()}, {2, 5, hasBoundRz()}, {1, 2, hasBoundRy()}, {0, 1, hasBoundRx()}};
    for (const Step& step : chain) {
        if (step.bound)
            continue;
        KaUnlockedTransform* t = findByRotationFirstIndex(step.index);
        if (t && !placed.insertAfter(step.after, t))
            placed.insertAt(placed.count(), t);
    }
    // Transforms the chain left out (a second unbound one of a DOF) are
    // dropped with the old order.
    for (KaUnlockedTransform* t : *this) {
        bool kept = false;
        for (KaUnlockedTransform* p : placed)
            kept = kept || p == t;
        if (!kept)
            delete t;
    }
    // Assigned through the base class to take over the pointers; this class's own assignment would
    // clone them and lose the originals.
    static_cast<KtArray<KaUnlockedTransform*>&>(*this) = placed;
    placed.clear();
}

// ---- attributes ----

KtStr KaBodyMapAttribute::getTagName(int bodyId) const { return KtStr().format("body%d.", bodyId) + name; }

// Ids count from 1, so variable 5 is values[4]. A variable the frame does not hold fails without
// trying the tag, and a failure leaves value as it was. Body 12 with the name Mass reads the tag
// body12.Mass.
bool KaBodyMapAttribute::getValue(double& value, int bodyId, const KaFrame& frame) const
{
    if (sysVar >= 1) {
        if (sysVar > frame.values.count())
            return false;
        value = frame.values[sysVar - 1].value;
        return true;
    }
    KtStr text = frame.tags.get(getTagName(bodyId));
    double v;
    if (text.isNull() || !text.toDouble(v, false))
        return false;
    value = v;
    return true;
}

// ---- body maps ----

KaUnlockedBodyMap::KaUnlockedBodyMap(int id, const KtList<int>& dofOrder, const KtList<int>& sysVars)
    : bodyId(id)
{
    for (const KtDLListNode* n = dofOrder.head(); n; n = n->next) {
        if (n->deleted)
            continue;
        int dof = *static_cast<const int*>(n->data);
        // Variables are listed by DOF code, not by position in the order: with the order 1, 2, 3,
        // 6, 5, 4 the fourth transform takes the sixth variable. A missing entry gives 0, a locked
        // DOF.
        const KtDLListNode* var = sysVars.nodeAt(dof - 1);
        appendSimple(dof, var ? *static_cast<const int*>(var->data) : 0);
    }
}

KaUnlockedBodyMap::KaUnlockedBodyMap(const KaUnlockedBodyMap& other)
    : KaUnlockedTransformList(other)
    , bodyId(other.bodyId)
    , xScaleSysVar(other.xScaleSysVar)
    , yScaleSysVar(other.yScaleSysVar)
    , zScaleSysVar(other.zScaleSysVar)
    , attributes(other.attributes)
{
}

// Calls destroyTransforms and not clear(), which would zero the scale variables. The self check
// comes first because the transforms would be gone before they could be copied.
KaUnlockedBodyMap& KaUnlockedBodyMap::operator=(const KaUnlockedBodyMap& other)
{
    if (this == &other)
        return *this;
    destroyTransforms();
    appendCopies(other);
    bodyId = other.bodyId;
    attributes = other.attributes;
    return *this;
}

KaUnlockedBodyMap::~KaUnlockedBodyMap() { clear(); }

void KaUnlockedBodyMap::clear()
{
    destroyTransforms();
    xScaleSysVar = yScaleSysVar = zScaleSysVar = 0;
}

// Compares by position, so the same transforms in another order are not equal. The scale variables
// take no part.
bool KaUnlockedBodyMap::equalsIgnoringId(const KaUnlockedBodyMap& other) const
{
    if (count() != other.count() || attributes.count() != other.attributes.count())
        return false;
    for (int i = 0; i < count(); ++i)
        if (!(*this)[i]->equals(*other[i]))
            return false;
    for (int i = 0; i < attributes.count(); ++i) {
        const KaBodyMapAttribute& a = attributes[i];
        const KaBodyMapAttribute& b = other.attributes[i];
        if (a.name != b.name || a.sysVar != b.sysVar || a.type != b.type)
            return false;
    }
    return true;
}

// The result points into the attribute array, so it holds until that array changes.
const KaBodyMapAttribute* KaUnlockedBodyMap::findAttribute(const char* name, int* index) const
{
    for (int i = 0; i < attributes.count(); ++i) {
        if (!attributes[i].name.isNull() && attributes[i].name.compareNoCase(name) == 0) {
            if (index)
                *index = i;
            return &attributes[i];
        }
    }
    if (index)
        *index = -1;
    return nullptr;
}

bool KaUnlockedBodyMap::hasNumericAttribute() const
{
    for (const KaBodyMapAttribute& a : attributes)
        if (a.isNumeric())
            return true;
    return false;
}

int KaUnlockedBodyMap::highestSysVar() const
{
    int highest = std::max({0, xScaleSysVar, yScaleSysVar, zScaleSysVar});
    for (const KaUnlockedTransform* t : *this) {
        if (const KaSysVarComb* comb = t->getSysVarComb())
            for (int id : comb->ids)
                highest = std::max(highest, id);
        else
            highest = std::max(highest, t->sysVar());
    }
    for (const KaBodyMapAttribute& a : attributes)
        highest = std::max(highest, a.sysVar);
    return highest;
}

std::ostream& operator<<(std::ostream& out, const KaUnlockedBodyMap& map)
{
    out << map.bodyId << "  ";
    for (int i = 0; i < map.count(); ++i) {
        if (i > 0)
            out << std::endl;
        map[i]->print(out);
    }
    return out;
}
