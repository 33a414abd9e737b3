/*
 * Computes the amount of one degree of freedom from a frame's system variables, writes an amount
 * back, and applies it to a coordinate system as a rotation or translation. Simple transforms read
 * and write a single variable; combinations delegate to KaSysVarComb, a weighted sum with a
 * constant. The base class picks the derived class from the type code through static casts, so
 * that code must match the object's real class. Degree of freedom codes 1 to 6 drive the names and
 * the factories at the end.
 */
#include "motion/unlocked_transform.h"

#include "motion/frame.h"
#include "toolkit/coord_system.h"

#include <ostream>

namespace {

// Variable ids start at 1 and sit at index id - 1; 0 means none. Every access to frame values here
// goes through this test first.
bool holds(const KaFrame& frame, int id) { return id >= 1 && id <= frame.values.count(); }

// Translations 1 to 3 and rotations 4 to 6 share the axes: codes 2 and 5 both give 1. Other codes
// must be refused before the call.
KtAxis dofAxis(int dof) { return KtAxis((dof - 1) % 3); }

} // namespace

// ---- combinations ----

KaSysVarComb::KaSysVarComb(const KtArray<float>& c, const KtArray<int>& i, float k)
    : constant(k)
{
    // The arguments are plain KtArrays, so they are assigned through the base class of the
    // KtDArray members.
    static_cast<KtArray<float>&>(coefficients) = c;
    static_cast<KtArray<int>&>(ids) = i;
}

float KaSysVarComb::getValue(const KaFrame& frame) const
{
    float v = constant;
    for (int i = 0; i < coefficients.count(); ++i)
        if (holds(frame, ids[i]))
            v += coefficients[i] * frame.values[ids[i] - 1].value;
    return v;
}

void KaSysVarComb::setValue(KaFrame& frame, float x) const
{
    float t = x - constant;
    // Taken once before the loop below, which changes the values it depends on; each term must use
    // the same difference.
    float current = getValue(frame) - constant;
    float s = 0.0f;
    for (int i = 0; i < coefficients.count(); ++i)
        if (holds(frame, ids[i]))
            s += coefficients[i] * coefficients[i];
    // With no usable term, or only zero coefficients, no change can reach the target, and the
    // division below would be by zero. The negated test also stops on NaN.
    if (!(s > 0.0f))
        return;
    for (int i = 0; i < coefficients.count(); ++i) {
        if (!holds(frame, ids[i]))
            continue;
        float& v = frame.values[ids[i] - 1].value;
        // For constant 1, coefficients 3 and 4 and both variables at 0, setting 26 gives t = 25
        // and s = 25. The variables become 3 and 4, and 1 + 9 + 16 is 26.
        v = ((t - current) * coefficients[i]) / s + v;
    }
}

// The comparison is exact and goes by position, so the same terms in another order are unequal,
// and so is a NaN to itself.
bool KaSysVarComb::equals(const KaSysVarComb& other) const
{
    if (!(constant == other.constant) || coefficients.count() != other.coefficients.count()
        || ids.count() != other.ids.count())
        return false;
    for (int i = 0; i < coefficients.count(); ++i)
        if (!(coefficients[i] == other.coefficients[i]))
            return false;
    for (int i = 0; i < ids.count(); ++i)
        if (ids[i] != other.ids[i])
            return false;
    return true;
}

std::ostream& KaSysVarComb::print(std::ostream& out) const
{
    out << "  System Variables:" << std::endl;
    for (int i = 0; i < ids.count(); ++i)
        out << "  " << ids[i] << std::endl;
    out << "  Coefficients:" << std::endl;
    for (int i = 0; i < coefficients.count(); ++i) {
        if (i > 0)
            out << std::endl;
        out << "  " << double(coefficients[i]);
    }
    return out;
}

void KaSysVarComb::addTerm(int id, float coefficient)
{
    ids.append(id);
    coefficients.append(coefficient);
}

void KaSysVarComb::removeTerm(int position)
{
    KtArray<int> one(1, position);
    removeTerms(one);
}

// Positions refer to the terms as they stand before the call, so they may come in any order,
// repeat or lie out of range. Removing them singly would shift the later ones.
void KaSysVarComb::removeTerms(const KtArray<int>& positions)
{
    int kept = 0;
    for (int i = 0; i < coefficients.count(); ++i) {
        bool listed = false;
        for (int p : positions)
            listed = listed || p == i;
        if (listed)
            continue;
        // Kept terms slide down in place and keep their order. Removing 1 and 3 of four terms
        // moves term 2 to place 1 and leaves two. Ids and coefficients must move together, since
        // they are paired by index.
        coefficients[kept] = coefficients[i];
        ids[kept] = ids[i];
        ++kept;
    }
    coefficients.setSize(kept);
    ids.setSize(kept);
}

// ---- transforms ----

void KaUnlockedTransform::apply(const KaFrame& frame, KtCoordSystem& m) const
{
    // An unbound transform has the amount 0 and would leave m as it is. isSimple is needed because
    // sysVar also returns 0 for combinations.
    if (isSimple() && sysVar() == 0)
        return;
    float v = getValue(frame);
    if (isRotation()) {
        switch (axis) {
        case XAxis: m.rotateX(v); break;
        case YAxis: m.rotateY(v); break;
        case ZAxis: m.rotateZ(v); break;
        }
    } else {
        switch (axis) {
        case XAxis: m.translateX(v); break;
        case YAxis: m.translateY(v); break;
        case ZAxis: m.translateZ(v); break;
        }
    }
}

// Compares only what all transforms share. The overrides call it first and then rely on both sides
// having the same type.
bool KaUnlockedTransform::equals(const KaUnlockedTransform& other) const
{
    return type == other.type && axis == other.axis;
}

int KaUnlockedTransform::sysVar() const
{
    return isSimple() ? static_cast<const KaSimpleTransform*>(this)->sysVarId : 0;
}

int KaUnlockedTransform::getDofCode() const
{
    // The inverse of dofAxis for a valid axis: a rotation about Y gives 2 + 3 = 5.
    int code = axis == YAxis ? 2 : axis == ZAxis ? 3 : 1;
    return isRotation() ? code + 3 : code;
}

int KaUnlockedTransform::getRotationFirstIndex() const
{
    if (axis < XAxis || axis > ZAxis)
        return 3;
    // Rotations come first here, unlike in the DOF codes: a translation along Y gives 4, a
    // rotation about Z gives 2.
    return isTranslation() ? 3 + int(axis) : int(axis);
}

void KaUnlockedTransform::setSysVar(int id)
{
    if (isSimple())
        static_cast<KaSimpleTransform*>(this)->sysVarId = id;
}

// An unbound simple transform gives an empty array. A combination gives its ids in term order,
// repeats included.
KtDArray<int> KaUnlockedTransform::sysVarIds() const
{
    KtDArray<int> result;
    if (isSimple()) {
        if (sysVar() > 0)
            result.append(sysVar());
    } else if (isCombination()) {
        static_cast<KtArray<int>&>(result) = getSysVarComb()->ids;
    }
    return result;
}

bool KaUnlockedTransform::usesSysVar(int id) const
{
    if (isSimple() && sysVar() == 0)
        return false;
    for (int v : sysVarIds())
        if (v == id)
            return true;
    return false;
}

KtStr KaUnlockedTransform::typeName(bool abbreviated) const { return KaTransformTypeName(type, abbreviated); }

KtStr KaUnlockedTransform::axisName(bool abbreviated) const
{
    KtStr name(axis == XAxis ? "X" : axis == YAxis ? "Y" : axis == ZAxis ? "Z" : "");
    if (!abbreviated)
        name.append("Axis");
    return name;
}

// The caller owns the copy. A new type code needs its own case here, or cloning it gives null.
KaUnlockedTransform* KaUnlockedTransform::clone() const
{
    switch (type) {
    case Translation: return new KaTranslation(static_cast<const KaTranslation&>(*this));
    case Rotation: return new KaRotation(static_cast<const KaRotation&>(*this));
    case CombTranslation: return new KaCombTranslation(static_cast<const KaCombTranslation&>(*this));
    case CombRotation: return new KaCombRotation(static_cast<const KaCombRotation&>(*this));
    }
    return nullptr;
}

KaSysVarComb* KaUnlockedTransform::getSysVarComb()
{
    // The cast has to go through KaCombTransform: KaSysVarComb is its second base, so the pointer
    // may need adjusting, and the two bases are unrelated to each other.
    return isCombination() ? static_cast<KaCombTransform*>(this) : nullptr;
}

const KaSysVarComb* KaUnlockedTransform::getSysVarComb() const
{
    return isCombination() ? static_cast<const KaCombTransform*>(this) : nullptr;
}

// An unbound transform, or one whose variable the frame lacks, reads as 0, and setValue ignores
// it.
float KaSimpleTransform::getValue(const KaFrame& frame) const
{
    return holds(frame, sysVarId) ? frame.values[sysVarId - 1].value : 0.0f;
}

void KaSimpleTransform::setValue(KaFrame& frame, float x) const
{
    if (holds(frame, sysVarId))
        frame.values[sysVarId - 1].value = x;
}

std::ostream& KaSimpleTransform::print(std::ostream& out) const
{
    return out << (type == Rotation ? "Rotation  " : "Translation  ") << axis << "  " << sysVarId;
}

bool KaSimpleTransform::equals(const KaUnlockedTransform& other) const
{
    return KaUnlockedTransform::equals(other) && sysVarId == other.sysVar();
}

std::ostream& KaCombTransform::print(std::ostream& out) const
{
    out << (type == CombRotation ? "CombRotation  " : "CombTranslation  ") << axis << "  " << std::endl;
    return KaSysVarComb::print(out);
}

bool KaCombTransform::equals(const KaUnlockedTransform& other) const
{
    // The base comparison must come first: equal types mean that other is a combination too, so
    // its getSysVarComb is not null when dereferenced.
    return KaUnlockedTransform::equals(other) && KaSysVarComb::equals(*other.getSysVarComb());
}

// ---- names and factories ----

KtStr KaTransformTypeName(int type, bool abbreviated)
{
    // Rows follow the values of Type_t, so the two must be changed together.
    static const char* const names[4][2]
        = {{"Translation", "T"}, {"Combination Translation", "CT"}, {"Rotation", "R"}, {"Combination Rotation", "CR"}};
    if (type < 0 || type > 3)
        return KtStr();
    return KtStr(names[type][abbreviated ? 1 : 0]);
}

KtStr KaDofName(int dof)
{
    static const char* const names[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};
    return dof >= 1 && dof <= 6 ? KtStr(names[dof - 1]) : KtStr();
}

int KaDofFromName(const char* name)
{
    if (!name)
        return -1;
    // Searching through KaDofName keeps the two functions inverse to each other. Case is ignored,
    // so "RY" gives 5; an unknown name gives -1.
    for (int dof = 1; dof <= 6; ++dof)
        if (KaDofName(dof).compareNoCase(name) == 0)
            return dof;
    return -1;
}

// The caller owns the result, which is null for a code outside 1 to 6. An id of 0 makes an unbound
// transform.
KaUnlockedTransform* KaNewSimpleTransform(int dof, int id)
{
    if (dof >= 1 && dof <= 3)
        return new KaTranslation(dofAxis(dof), id);
    if (dof >= 4 && dof <= 6)
        return new KaRotation(dofAxis(dof), id);
    return nullptr;
}

// Ids and coefficients are paired by index and must have the same count, because KaSysVarComb
// walks both with one index.
KaUnlockedTransform* KaNewCombTransform(
    int dof, const KtArray<int>& ids, const KtArray<float>& coefficients, float constant)
{
    if (dof >= 1 && dof <= 3)
        return new KaCombTranslation(dofAxis(dof), coefficients, ids, constant);
    if (dof >= 4 && dof <= 6)
        return new KaCombRotation(dofAxis(dof), coefficients, ids, constant);
    return nullptr;
}
