#pragma once

#include "motion/unlocked_transform.h"
#include "toolkit/array.h"
#include "toolkit/linked_list.h"
#include "toolkit/str.h"

#include <iosfwd>

class KaFrame;
class KtCoordSystem;
struct KtQuaternion;

// The header line of the mapping file, whose records are body maps.
extern const char* const kKaMappingFileId;

// The transforms of one body in transformation order: the first is
// outermost. The list holds pointers; the body map it is part of owns them.
class KaUnlockedTransformList : public KtDArray<KaUnlockedTransform*> {
public:
    KaUnlockedTransformList() = default;

    KaUnlockedTransform* findTx() const { return find(KaUnlockedTransform::Translation, XAxis); }
    KaUnlockedTransform* findTy() const { return find(KaUnlockedTransform::Translation, YAxis); }
    KaUnlockedTransform* findTz() const { return find(KaUnlockedTransform::Translation, ZAxis); }
    KaUnlockedTransform* findRx() const { return find(KaUnlockedTransform::Rotation, XAxis); }
    KaUnlockedTransform* findRy() const { return find(KaUnlockedTransform::Rotation, YAxis); }
    KaUnlockedTransform* findRz() const { return find(KaUnlockedTransform::Rotation, ZAxis); }
    // The variable of the first simple transform of that DOF; 0 when the
    // list holds none.
    int getTxSysVar() const { return sysVarOf(findTx()); }
    int getTySysVar() const { return sysVarOf(findTy()); }
    int tzSysVar() const { return sysVarOf(findTz()); }
    int rxSysVar() const { return sysVarOf(findRx()); }
    int rySysVar() const { return sysVarOf(findRy()); }
    int rzSysVar() const { return sysVarOf(findRz()); }

    // The first transform, simple or combination, of the DOF.
    KaUnlockedTransform* findDof(int dof) const;
    bool hasBoundRx() const { return hasBound(true, XAxis); }
    bool hasBoundRy() const { return hasBound(true, YAxis); }
    bool hasBoundRz() const { return hasBound(true, ZAxis); }
    bool hasBoundRotation() const { return hasBoundRx() || hasBoundRy() || hasBoundRz(); }
    bool hasBoundTx() const { return hasBound(false, XAxis); }
    bool hasBoundTy() const { return hasBound(false, YAxis); }
    bool hasBoundTz() const { return hasBound(false, ZAxis); }
    bool hasBoundTranslation() const { return hasBoundTx() || hasBoundTy() || hasBoundTz(); }

    // Axis numbers (1 X, 2 Y, 3 Z) of the rotations in list order, into the
    // items the array already has.
    void rotationOrder(KtArray<int>& axes) const;
    // -1 past the end.
    int dofCodeAt(int index) const;
    void rotationAxesOfFirstSix(KtArray<int>& axes) const;
    void dofOrder(KtList<int>& order) const;
    // For a list of three rotations: the axis numbers of the bound ones.
    void boundRotationAxes(KtArray<int>& axes) const;
    KaUnlockedTransform* findByRotationFirstIndex(int n) const;

    // DOF codes must be 1..6; other codes add nothing.
    void appendSimple(int dof, int id);
    void appendComb(int dof, const KtArray<int>& ids, const KtArray<float>& coefficients, float constant);
    void appendCopy(const KaUnlockedTransform& transform);
    void appendCopies(const KaUnlockedTransformList& other);
    // An index outside the list appends.
    void insertSimple(int index, int dof, int id);
    void insertComb(int index, int dof, const KtArray<int>& ids, const KtArray<float>& coefficients, float constant);
    // Takes the transform over when it was placed (true); otherwise the
    // caller keeps it.
    bool insertAfter(int n, KaUnlockedTransform* transform);
    void replaceWithCopy(int index, const KaUnlockedTransform& transform);

    bool usesSysVar(int id) const;
    void collectUsing(KtList<KaUnlockedTransform*>& found, int id) const;
    void appendSysVarIds(KtArray<int>& ids) const;
    void appendRotationSysVarIds(KtArray<int>& ids) const;
    void appendTranslationSysVarIds(KtArray<int>& ids) const;
    // Every id n becomes table[n-1] where the table has it.
    void renumberSysVars(const KtArray<int>& table);

    void applyAll(KtCoordSystem& m, const KaFrame& frame) const;
    void getRotationQuaternion(const KaFrame& frame, KtQuaternion& q) const;
    // Adds a locked transform for each DOF nothing covers, then places them.
    void addMissingDofs();
    // Bound transforms keep their order; the unbound ones go to the chain
    // tx, ty, tz, rz, ry, rx, each right after its predecessor.
    void placeLockedDofs();

protected:
    // Copies hold clones; only a body map, which owns them, copies.
    KaUnlockedTransformList(const KaUnlockedTransformList& other);
    KaUnlockedTransformList& operator=(const KaUnlockedTransformList& other);
    void destroyTransforms();

private:
    KaUnlockedTransform* find(KaUnlockedTransform::Type_t type, KtAxis axis) const;
    static int sysVarOf(const KaUnlockedTransform* t) { return t ? t->sysVar() : 0; }
    bool hasBound(bool rotation, KtAxis axis) const;
    void insertAt(int index, KaUnlockedTransform* transform);
};

// The first transform of the given type code and axis.
KaUnlockedTransform* KaFindTransform(const KtArray<KaUnlockedTransform*>& transforms, int type, KtAxis axis);

// A named value of a body kept in a frame: a system variable, or the frame
// tag "body<id>.<name>" when the variable is below 1.
struct KaBodyMapAttribute {
    enum Type_t : int32_t { Other = 0, Float = 1, Double = 2, Int = 3, Boolean = 4, String = 5, Timecode = 6 };

    KtStr getTagName(int bodyId) const;
    bool getValue(double& value, int bodyId, const KaFrame& frame) const;
    bool isNumeric() const { return type >= Float && type <= Boolean; }

    KtStr name;
    int sysVar = -1;
    Type_t type = Float;
};

// How one body moves with the system variables: its transforms, owned, and
// the variables that scale it (value = factor - 1; below 1 means none).
class KaUnlockedBodyMap : public KaUnlockedTransformList {
public:
    KaUnlockedBodyMap() = default;
    // Six simple transforms in the given DOF order, variable of DOF d at
    // entry d-1 of the variable list.
    KaUnlockedBodyMap(int bodyId, const KtList<int>& dofOrder, const KtList<int>& sysVars);
    KaUnlockedBodyMap(const KaUnlockedBodyMap& other);
    // Keeps this map's scale variables.
    KaUnlockedBodyMap& operator=(const KaUnlockedBodyMap& other);
    ~KaUnlockedBodyMap() override;

    // Destroys the transforms and drops the scale variables.
    void clear();
    bool equals(const KaUnlockedBodyMap& other) const { return bodyId == other.bodyId && equalsIgnoringId(other); }
    bool equalsIgnoringId(const KaUnlockedBodyMap& other) const;
    // Names compared without regard to case.
    const KaBodyMapAttribute* findAttribute(const char* name, int* index = nullptr) const;
    bool hasNumericAttribute() const;
    // The highest variable id of the transforms, the attributes and the
    // scales; 0 when none is above 0.
    int highestSysVar() const;

    int bodyId = -1;
    int xScaleSysVar = 0;
    int yScaleSysVar = 0;
    int zScaleSysVar = 0;
    KtDArray<KaBodyMapAttribute> attributes;
};

// The working form that merging and the converters build on the stack.
class KaExtBodyMap : public KaUnlockedBodyMap {
public:
    KaExtBodyMap() = default;
    explicit KaExtBodyMap(const KaUnlockedBodyMap& other)
        : KaUnlockedBodyMap(other)
    {
    }
};

// The body id, two blanks, then each transform printed, one per line.
std::ostream& operator<<(std::ostream& out, const KaUnlockedBodyMap& map);
