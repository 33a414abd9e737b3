#pragma once

#include "toolkit/color.h"
#include "toolkit/point.h"

#include <iosfwd>
#include <memory>
#include <vector>

// One light or lighting-model parameter. The index says which parameter it
// stands for and is what code switches on; kind() is the code written in
// the model file (diffuse and specular share 101).
class Ka_LightAttr {
public:
    enum Index {
        DIFFUSE = 0,
        AMBIENT = 1,
        SPECULAR = 2,
        POSITION = 3,
        LOCAL_VIEWER = 4,
        ATTENUATION = 5,
        SPOT_DIRECTION = 6,
        SPOT_LIGHT = 7
    };

    explicit Ka_LightAttr(int index_)
        : index(index_)
    {
    }
    Ka_LightAttr(const Ka_LightAttr&) = default;
    virtual ~Ka_LightAttr();
    virtual int kind() const = 0;
    // Writes the kind and the values as floats; returns the position after.
    virtual float* pack(float* out) const = 0;

    int index;
};

class Ka_LightRGBAttr : public Ka_LightAttr, public KtFColor {
public:
    Ka_LightRGBAttr(int index_, float r_, float g_, float b_)
        : Ka_LightAttr(index_)
        , KtFColor(r_, g_, b_)
    {
    }
    float* pack(float* out) const override;
};

// The three colour attributes differ only in their code and index.
template <int Code, int Slot> class KaLightColorAttr : public Ka_LightRGBAttr {
public:
    KaLightColorAttr(float r_, float g_, float b_)
        : Ka_LightRGBAttr(Slot, r_, g_, b_)
    {
    }
    int kind() const override { return Code; }
};
using KaLightDiffuseAttr = KaLightColorAttr<101, Ka_LightAttr::DIFFUSE>;
using KaLightSpecularAttr = KaLightColorAttr<101, Ka_LightAttr::SPECULAR>;
using KaLightAmbientAttr = KaLightColorAttr<2, Ka_LightAttr::AMBIENT>;

class Ka_LightVectorAttr : public Ka_LightAttr, public KtPoint {
public:
    Ka_LightVectorAttr(int index_, float x_, float y_, float z_)
        : Ka_LightAttr(index_)
        , KtPoint(x_, y_, z_)
    {
    }
    float* pack(float* out) const override;
};

class KaLightSpotDirectionAttr : public Ka_LightVectorAttr {
public:
    KaLightSpotDirectionAttr(float x_, float y_, float z_)
        : Ka_LightVectorAttr(SPOT_DIRECTION, x_, y_, z_)
    {
    }
    int kind() const override { return 103; }
};

// w = 0 makes a directional light.
class KaLightPosAttr : public Ka_LightAttr, public KtHomogenCoord {
public:
    KaLightPosAttr(float x_, float y_, float z_, float w_)
        : Ka_LightAttr(POSITION)
        , KtHomogenCoord(x_, y_, z_, w_)
    {
    }
    int kind() const override { return 102; }
    float* pack(float* out) const override;
};

class KaLightLocalViewerAttr : public Ka_LightAttr {
public:
    explicit KaLightLocalViewerAttr(float v)
        : Ka_LightAttr(LOCAL_VIEWER)
        , value(v)
    {
    }
    int kind() const override { return 201; }
    float* pack(float* out) const override;

    float value;
};

// Only the constant and linear factors are packed, written and applied; the
// quadratic one is stored and copied.
class KaLightAttenuationAttr : public Ka_LightAttr {
public:
    KaLightAttenuationAttr(float c, float l, float q)
        : Ka_LightAttr(ATTENUATION)
        , constant(c)
        , linear(l)
        , quadratic(q)
    {
    }
    int kind() const override { return 202; }
    float* pack(float* out) const override;

    float constant;
    float linear;
    float quadratic;
};

// The cutoff angle is in degrees.
class KaLightSpotLightAttr : public Ka_LightAttr {
public:
    KaLightSpotLightAttr(float e, float c)
        : Ka_LightAttr(SPOT_LIGHT)
        , exponent(e)
        , cutoff(c)
    {
    }
    int kind() const override { return 104; }
    float* pack(float* out) const override;

    float exponent;
    float cutoff;
};

// A new attribute of the class the index names, with the source's values
// where it has them (zero otherwise); an index outside 0..7 gives a diffuse
// colour.
Ka_LightAttr* KaNewLightAttr(int index, const Ka_LightAttr& source);

// Writes a record for each attribute that failureOf gives a message for:
// its code and packed values with six decimals. False after pushing the
// message of the first record that failed.
bool KaWriteLightAttrRecords(std::ostream& out, const std::vector<std::unique_ptr<Ka_LightAttr>>& attributes,
    const char* (*failureOf)(int index));
