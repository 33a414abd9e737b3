#pragma once

#include "toolkit/array.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"

#include <cstdint>
#include <iosfwd>

class KaFrame;
class KaTransformWrapper;
class KtCoordSystem;

// A constant plus a weighted sum of system variables. Terms whose variable
// the frame does not hold count as 0 and are never written.
class KaSysVarComb {
public:
    KaSysVarComb() = default;
    KaSysVarComb(const KtArray<float>& coefficients, const KtArray<int>& ids, float constant);

    int termCount() const { return coefficients.count(); }
    float getValue(const KaFrame& frame) const;
    // Spreads the change over the usable terms in proportion to their
    // coefficients (the change of least norm).
    void setValue(KaFrame& frame, float x) const;
    bool equals(const KaSysVarComb& other) const;
    std::ostream& print(std::ostream& out) const;

    void addTerm(int id, float coefficient);
    void removeTerm(int position);
    void removeTerms(const KtArray<int>& positions);

    float constant = 0.0f;
    KtDArray<float> coefficients;
    KtDArray<int> ids;
};

// One degree of freedom of a body: a rotation about or a translation along
// one axis, its amount taken from the system variables of a frame.
class KaUnlockedTransform {
public:
    enum Type_t : int32_t { Translation = 0, CombTranslation = 1, Rotation = 2, CombRotation = 3 };

    virtual ~KaUnlockedTransform() = default;

    // m := E·m, E the transform's elementary matrix for the frame.
    virtual void apply(const KaFrame& frame, KtCoordSystem& m) const;
    virtual float getValue(const KaFrame& frame) const = 0;
    virtual void setValue(KaFrame& frame, float x) const = 0;
    virtual std::ostream& print(std::ostream& out) const = 0;
    virtual bool equals(const KaUnlockedTransform& other) const;

    bool isSimple() const { return type == Translation || type == Rotation; }
    bool isCombination() const { return type == CombTranslation || type == CombRotation; }
    bool isRotation() const { return type == Rotation || type == CombRotation; }
    bool isTranslation() const { return type == Translation || type == CombTranslation; }
    // The variable of a simple transform (0 when unbound); 0 for others.
    int sysVar() const;

    int getDofCode() const;
    // Position in the order rx, ry, rz, tx, ty, tz.
    int getRotationFirstIndex() const;
    // Simple transforms only.
    void setSysVar(int id);
    KtDArray<int> sysVarIds() const;
    bool usesSysVar(int id) const;
    KtStr typeName(bool abbreviated) const;
    KtStr axisName(bool abbreviated) const;
    // A deep copy of the class the type code names; null for other codes.
    KaUnlockedTransform* clone() const;
    // The combination part; combinations only.
    KaSysVarComb* getSysVarComb();
    const KaSysVarComb* getSysVarComb() const;

    Type_t type;
    KtAxis axis;

protected:
    KaUnlockedTransform(Type_t t, KtAxis a)
        : type(t)
        , axis(a)
    {
    }
    KaUnlockedTransform(const KaUnlockedTransform&) = default;
    KaUnlockedTransform& operator=(const KaUnlockedTransform&) = default;
};

// Shared by the two simple transforms: one variable, 0 for none.
class KaSimpleTransform : public KaUnlockedTransform {
public:
    float getValue(const KaFrame& frame) const override;
    void setValue(KaFrame& frame, float x) const override;
    std::ostream& print(std::ostream& out) const override;
    bool equals(const KaUnlockedTransform& other) const override;

    int sysVarId;

protected:
    KaSimpleTransform(Type_t t, KtAxis a, int id)
        : KaUnlockedTransform(t, a)
        , sysVarId(id)
    {
    }
};

class KaTranslation : public KaSimpleTransform {
public:
    explicit KaTranslation(KtAxis a, int id = 0)
        : KaSimpleTransform(Translation, a, id)
    {
    }
};

class KaRotation : public KaSimpleTransform {
public:
    KaRotation(KtAxis a, int id)
        : KaSimpleTransform(Rotation, a, id)
    {
    }
};

// Shared by the two combination transforms.
class KaCombTransform : public KaUnlockedTransform, public KaSysVarComb {
public:
    float getValue(const KaFrame& frame) const override { return KaSysVarComb::getValue(frame); }
    void setValue(KaFrame& frame, float x) const override { KaSysVarComb::setValue(frame, x); }
    std::ostream& print(std::ostream& out) const override;
    bool equals(const KaUnlockedTransform& other) const override;

protected:
    KaCombTransform(Type_t t, KtAxis a, const KaSysVarComb& comb)
        : KaUnlockedTransform(t, a)
        , KaSysVarComb(comb)
    {
    }
    // The wrapped transform's amount in the frame, over its unlocked
    // variables only.
    KaCombTransform(Type_t t, const KaTransformWrapper& wrapper, const KaFrame& frame);
};

class KaCombTranslation : public KaCombTransform {
public:
    KaCombTranslation(KtAxis a, const KtArray<float>& coefficients, const KtArray<int>& ids, float constant)
        : KaCombTransform(CombTranslation, a, KaSysVarComb(coefficients, ids, constant))
    {
    }
    KaCombTranslation(const KaTransformWrapper& wrapper, const KaFrame& frame)
        : KaCombTransform(CombTranslation, wrapper, frame)
    {
    }
};

class KaCombRotation : public KaCombTransform {
public:
    KaCombRotation(KtAxis a, const KtArray<float>& coefficients, const KtArray<int>& ids, float constant)
        : KaCombTransform(CombRotation, a, KaSysVarComb(coefficients, ids, constant))
    {
    }
    KaCombRotation(const KaTransformWrapper& wrapper, const KaFrame& frame)
        : KaCombTransform(CombRotation, wrapper, frame)
    {
    }
};

// "Translation"/"T", "Combination Translation"/"CT", "Rotation"/"R",
// "Combination Rotation"/"CR"; null for other codes.
KtStr KaTransformTypeName(int type, bool abbreviated);
// DOF codes 1..6: "tx", "ty", "tz", "rx", "ry", "rz".
KtStr KaDofName(int dof);
int KaDofFromName(const char* name);
KaUnlockedTransform* KaNewSimpleTransform(int dof, int id);
KaUnlockedTransform* KaNewCombTransform(
    int dof, const KtArray<int>& ids, const KtArray<float>& coefficients, float constant);
