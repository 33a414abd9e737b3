#pragma once

#include "model/vertex_effect.h"
#include "toolkit/array.h"
#include "toolkit/point.h"

#include <cstdint>
#include <cstdio>
#include <map>

class KaFlexibleVertex;
class KaVertex;
class KagSliderGroup;
class KagVertex;
class KtCoordSystem;

// A deformation record of a drawable vertex. The body reads the fields of
// the flex, flex2 and blend effects when it deforms; the body-model stream
// read and write are not used on this side.
class Kag_VertexEffect : public Ka_VertexEffect {
public:
    void read(std::istream&) override { }
    void write(std::ostream&) const override { }
    Ka_VertexEffect* clone() const override { return duplicate(); }

    virtual Kag_VertexEffect* duplicate() const = 0;
    // 1 when read, 0 after a failure.
    virtual int read(FILE* f) = 0;
    virtual void apply(KagVertex& v, const KtCoordSystem& m) = 0;

protected:
    explicit Kag_VertexEffect(int kind_)
        : Ka_VertexEffect(kind_)
    {
    }
    Kag_VertexEffect(const Kag_VertexEffect& other) = default;
};

// Morph data is carried along, never applied.
class KagVertexMorphL1V2Effect : public Kag_VertexEffect {
public:
    KagVertexMorphL1V2Effect()
        : Kag_VertexEffect(MORPH)
    {
    }
    Kag_VertexEffect* duplicate() const override { return new KagVertexMorphL1V2Effect(*this); }
    // Two lines: op x, y, z; vn, lv, uv.
    int read(FILE* f) override;
    void apply(KagVertex&, const KtCoordSystem&) override { }

    KtPoint op;
    int vn = 0;
    float lv = 0.0f;
    float uv = 0.0f;
};

// Bulge data is carried along, never applied.
class KagVertexBulgeEffect : public Kag_VertexEffect {
public:
    KagVertexBulgeEffect()
        : Kag_VertexEffect(BULGE)
    {
    }
    explicit KagVertexBulgeEffect(const KaVertexBulgeEffect& source);
    Kag_VertexEffect* duplicate() const override { return new KagVertexBulgeEffect(*this); }
    // Three lines: bo x, y, z; bc x, y, z; br, vn, fv.
    int read(FILE* f) override;
    void apply(KagVertex&, const KtCoordSystem&) override { }

    KtPoint bo;
    KtPoint bc;
    float br = 0.0f;
    int vn = 0;
    float fv = 0.0f;
};

// Ties the vertex to the joint of its body's parent.
class KagVertexFlexEffect : public Kag_VertexEffect {
public:
    explicit KagVertexFlexEffect(float weight_ = 0.0f)
        : Kag_VertexEffect(FLEX)
        , weight(weight_)
    {
    }
    Kag_VertexEffect* duplicate() const override { return new KagVertexFlexEffect(*this); }
    int read(FILE* f) override;
    // Blends the vertex by the weight towards the matrix rows applied to
    // the point less the matrix translation; the normal stays.
    void apply(KagVertex& v, const KtCoordSystem& m) override;

    float weight;
};

// Ties the vertex to the joint of the body with the id.
class KagVertexFlex2Effect : public Kag_VertexEffect {
public:
    KagVertexFlex2Effect(float weight_ = 0.0f, int bodyId_ = 0)
        : Kag_VertexEffect(FLEX2)
        , weight(weight_)
        , bodyId(bodyId_)
    {
    }
    Kag_VertexEffect* duplicate() const override { return new KagVertexFlex2Effect(*this); }
    // The weight only.
    int read(FILE* f) override;
    void apply(KagVertex&, const KtCoordSystem&) override { }

    float weight;
    int bodyId;
};

// The body a flex effect pulls its vertex towards (the parent's id for a
// plain flex) and its weight; false for effects of other kinds.
bool KagFlexPull(const Kag_VertexEffect& effect, int parentId, int& bodyId, float& weight);

// Moves the vertex by the offset times a slider's value.
class KagVertexBlendEffect : public Kag_VertexEffect {
public:
    KagVertexBlendEffect()
        : Kag_VertexEffect(BLEND)
    {
    }
    // The group is the first of the given ones with the source's group
    // name; none found leaves group null and index -1.
    KagVertexBlendEffect(const KaVertexBlendEffect& source, const KtArray<KagSliderGroup*>& groups);
    Kag_VertexEffect* duplicate() const override { return new KagVertexBlendEffect(*this); }
    int read(FILE*) override { return 1; }
    void apply(KagVertex&, const KtCoordSystem&) override { }

    KtPoint offset;
    int sliderIndex = -1;
    KagSliderGroup* sliderGroup = nullptr; // the model's
};

// A point of a body's surface, shared by every element that meets there;
// it owns its effects.
class KagVertex : public KtPoint {
public:
    KagVertex() = default;
    KagVertex(const KaVertex& source, const KtArray<KagSliderGroup*>& groups);
    KagVertex(const KaFlexibleVertex& source, const KtArray<KagSliderGroup*>& groups);
    KagVertex(const KagVertex&) = delete;
    KagVertex& operator=(const KagVertex&) = delete;
    virtual ~KagVertex();

    bool isValid() const { return mTag == kTag; }

    // The vertex owns the effect from then on.
    void addEffect(Kag_VertexEffect* e);
    // The last effect takes the place of the removed one, which is deleted.
    void removeEffect(Kag_VertexEffect* e);
    bool hasEffects() const { return effects.count() > 0; }
    bool holdsEffect(const Kag_VertexEffect* e) const;
    bool hasDuplicateEffects() const;
    bool effectsValid() const;

    void setNormal(const KtPoint& n) { normal = n; }
    // The position, then every effect applied in order.
    void setPosition(const KtPoint& p, const KtCoordSystem& m);

    float totalFlexWeight() const;
    void renameFlex2Body(int oldId, int newId);
    void removeFlexEffects();
    // The flex2 effects of the body and, when it is the flex body, every
    // flex effect; survivors may change order.
    void removeFlexEffectsOfBody(int bodyId, int flexBodyId);
    // Weights by body id; the own body keeps what the others leave.
    void collectFlexWeights(std::map<int, float>& weights, int ownBodyId, int flexBodyId) const;
    void setFlexWeights(const std::map<int, float>& weights, int ownBodyId, int flexBodyId);
    void moveFlexWeight(int from, int to, int ownBodyId, int flexBodyId, int newFlexBodyId);

    // The body-model form; the group of every exported blend effect is
    // added to groups. idMap, when given, maps body indices to the ids
    // written; targets equal to skipId are left out.
    void toKaVertex(KaVertex& out, int ownIndex, int skipId, int flexIndex, int flexBodyId, const KtArray<int>* idMap,
        KtArray<KagSliderGroup*>& groups) const;

    // The text record: one line of x, y, z and an effect code, and the
    // lines of that effect. 1 when read, 0 after pushing an error.
    int read(FILE* f);

    KtDArray<Kag_VertexEffect*> effects;

private:
    void addConvertedEffects(const KaVertex& source, const KtArray<KagSliderGroup*>& groups);
    void removeEffectAt(int i);

    static constexpr uint64_t kTag = 1151866;
    uint64_t mTag = kTag;

public:
    KtPoint normal;
};

// The vertex of a flexible polygon.
class KagFlexibleVertex : public KagVertex {
public:
    KagFlexibleVertex() = default;
    // A line with the mode, then the vertex record.
    int read(FILE* f);

    int mode = 0;
};

// The first out.count() vertices exported into out.
void KagVerticesToKaVertices(KtArray<KaVertex>& out, KagVertex* const* in, int ownIndex, int skipId, int flexIndex,
    int flexBodyId, const KtArray<int>* idMap, KtArray<KagSliderGroup*>& groups);

// A flex effect when the body is the flex body, else a flex2 effect naming
// it; the caller owns the result.
Ka_VertexEffect* KagMakeKaFlexEffect(int bodyIndex, int flexBodyIndex, float w);

// The unit normal of the closed polygon by Newell's method; (0, 0, 0) when
// it has none.
KtPoint KagPolygonNormal(KtPoint& out, KagVertex* const* v, int n);

// Neither vertex class holds a pointer into itself.
template <> struct KtIsBitwiseMovable<KagVertex> : std::true_type {
};
