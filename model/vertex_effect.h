#pragma once

#include "toolkit/point.h"
#include "toolkit/str.h"

#include <cstdint>
#include <iosfwd>

// A record that tells how a vertex deforms when bodies move. The vertex owns
// its effects; clone() gives an independent copy of the same class.
class Ka_VertexEffect {
public:
    // In-memory kinds; the version-1 file numbers them differently.
    enum Kind { MORPH = 0, BULGE = 1, FLEX = 2, FLEX2 = 3, BLEND = 4 };

    virtual ~Ka_VertexEffect();
    virtual void read(std::istream& in) = 0;
    virtual void write(std::ostream& out) const = 0;
    virtual Ka_VertexEffect* clone() const = 0;

    int kind() const { return mKind; }
    bool isValid() const { return mTag == kTag; }

protected:
    explicit Ka_VertexEffect(int kind)
        : mKind(kind)
    {
    }
    Ka_VertexEffect(const Ka_VertexEffect& other)
        : mKind(other.mKind)
    {
    }
    Ka_VertexEffect& operator=(const Ka_VertexEffect&) = delete;

private:
    static constexpr uint64_t kTag = 0x821714;
    uint64_t mTag = kTag;
    const int mKind;
};

// The morph and bulge fields carry their file labels; the model stores them
// without interpreting them.
class KaVertexMorphL1V2Effect : public Ka_VertexEffect {
public:
    KaVertexMorphL1V2Effect()
        : Ka_VertexEffect(MORPH)
    {
    }
    KaVertexMorphL1V2Effect(const KaVertexMorphL1V2Effect&) = default;
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    Ka_VertexEffect* clone() const override { return new KaVertexMorphL1V2Effect(*this); }

    KtPoint op;
    int vn = 0;
    float lv = 0.0f;
    float uv = 0.0f;
};

class KaVertexBulgeEffect : public Ka_VertexEffect {
public:
    KaVertexBulgeEffect()
        : Ka_VertexEffect(BULGE)
    {
    }
    KaVertexBulgeEffect(const KaVertexBulgeEffect&) = default;
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    Ka_VertexEffect* clone() const override { return new KaVertexBulgeEffect(*this); }

    KtPoint bo;
    KtPoint bc;
    float br = 0.0f;
    int vn = 0;
    float fv = 0.0f;
};

// How far the vertex stays with its body's parent (0 not at all, 1 fully).
class KaVertexFlexEffect : public Ka_VertexEffect {
public:
    KaVertexFlexEffect()
        : Ka_VertexEffect(FLEX)
    {
    }
    KaVertexFlexEffect(const KaVertexFlexEffect&) = default;
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    Ka_VertexEffect* clone() const override { return new KaVertexFlexEffect(*this); }

    float weight = 0.0f;
};

// How far the vertex follows the body with the given id.
class KaVertexFlex2Effect : public Ka_VertexEffect {
public:
    KaVertexFlex2Effect()
        : Ka_VertexEffect(FLEX2)
    {
    }
    KaVertexFlex2Effect(const KaVertexFlex2Effect&) = default;
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    Ka_VertexEffect* clone() const override { return new KaVertexFlex2Effect(*this); }

    float weight = 0.0f;
    int bodyId = 0;
};

// A blend-shape offset driven by a slider; the version-1 file cannot hold
// it, so read and write do nothing.
class KaVertexBlendEffect : public Ka_VertexEffect {
public:
    KaVertexBlendEffect()
        : Ka_VertexEffect(BLEND)
    {
    }
    KaVertexBlendEffect(const KaVertexBlendEffect&) = default;
    void read(std::istream&) override { }
    void write(std::ostream&) const override { }
    Ka_VertexEffect* clone() const override { return new KaVertexBlendEffect(*this); }

    KtPoint vector;
    KtStr sliderGroup;
    KtStr slider;
};
