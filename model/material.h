#pragma once

#include "model/texture.h"
#include "toolkit/array.h"
#include "toolkit/color.h"
#include "toolkit/linked_list.h"
#include "toolkit/str.h"

#include <cstdint>
#include <iosfwd>

// One lighting attribute of a material. The index names the slot (0
// emission, 1 ambient, 2 diffuse, 3 specular, 4 shininess, 5 alpha); kind()
// is the code written in the model file.
class Ka_MatAttr {
public:
    enum Index { EMISSION = 0, AMBIENT = 1, DIFFUSE = 2, SPECULAR = 3, SHININESS = 4, ALPHA = 5 };

    explicit Ka_MatAttr(int index_)
        : index(index_)
    {
    }
    virtual ~Ka_MatAttr();
    virtual int kind() const = 0;
    // Writes the kind and the values as floats; returns the position after.
    virtual float* pack(float* out) const = 0;
    virtual Ka_MatAttr* clone() const = 0;
    // Copies the values (not the index) of an attribute of the same class.
    virtual void copyValues(const Ka_MatAttr& other) = 0;

    int index;
};

class Ka_MatRGBAttr : public Ka_MatAttr, public KtFColor {
public:
    Ka_MatRGBAttr(int index_, const KtFColor& c)
        : Ka_MatAttr(index_)
        , KtFColor(c)
    {
    }
    Ka_MatRGBAttr(int index_, float r_, float g_, float b_)
        : Ka_MatAttr(index_)
        , KtFColor(r_, g_, b_)
    {
    }
    explicit Ka_MatRGBAttr(int index_)
        : Ka_MatAttr(index_)
    {
    }
    float* pack(float* out) const override;
    void copyValues(const Ka_MatAttr& other) override;
};

class Ka_MatFAttr : public Ka_MatAttr {
public:
    Ka_MatFAttr(int index_, float value_)
        : Ka_MatAttr(index_)
        , value(value_)
    {
    }
    float* pack(float* out) const override;
    void copyValues(const Ka_MatAttr& other) override;

    float value;
};

// The four colour attributes differ only in their code and slot.
template <int Code, int Slot> class KaMatColorAttr : public Ka_MatRGBAttr {
public:
    KaMatColorAttr()
        : Ka_MatRGBAttr(Slot)
    {
    }
    explicit KaMatColorAttr(const KtFColor& c)
        : Ka_MatRGBAttr(Slot, c)
    {
    }
    KaMatColorAttr(float r_, float g_, float b_)
        : Ka_MatRGBAttr(Slot, r_, g_, b_)
    {
    }
    int kind() const override { return Code; }
    Ka_MatAttr* clone() const override { return new KaMatColorAttr(*this); }
};
using KaMatEmissionAttr = KaMatColorAttr<1, Ka_MatAttr::EMISSION>;
using KaMatAmbientAttr = KaMatColorAttr<2, Ka_MatAttr::AMBIENT>;
using KaMatDiffuseAttr = KaMatColorAttr<3, Ka_MatAttr::DIFFUSE>;
using KaMatSpecularAttr = KaMatColorAttr<4, Ka_MatAttr::SPECULAR>;

class KaMatShininessAttr : public Ka_MatFAttr {
public:
    explicit KaMatShininessAttr(float v = 0.0f)
        : Ka_MatFAttr(SHININESS, v)
    {
    }
    int kind() const override { return 5; }
    Ka_MatAttr* clone() const override { return new KaMatShininessAttr(*this); }
};

class KaMatAlphaAttr : public Ka_MatFAttr {
public:
    explicit KaMatAlphaAttr(float v = 0.0f)
        : Ka_MatFAttr(ALPHA, v)
    {
    }
    int kind() const override { return 7; }
    Ka_MatAttr* clone() const override { return new KaMatAlphaAttr(*this); }
};

// How an element's surface is drawn: lighting attributes (owned), textures
// and transparency. The file version drives the texture gate of read().
class KaMaterial {
public:
    KaMaterial() = default;
    KaMaterial(const KaMaterial& other);
    KaMaterial& operator=(const KaMaterial& other);
    ~KaMaterial();

    // Id, name and attributes; version, textures and transparency stay.
    void clear();

    // A new attribute of the class the source's index names; nothing for an
    // index outside 0..5. Returns the last attribute of the list.
    Ka_MatAttr* addAttribute(const Ka_MatAttr& attr);
    Ka_MatAttr* addEmission();
    Ka_MatAttr* addAmbient();
    Ka_MatAttr* addDiffuse();
    Ka_MatAttr* addSpecular();
    Ka_MatAttr* addShininess();
    Ka_MatAttr* addAlpha();

    bool hasEqualAttributes(const KaMaterial& other) const;

    // The record after its letter "M"; the record written with its letter.
    void read(std::istream& in);
    void write(std::ostream& out) const;

    bool isValid() const { return mTag == kTag; }

    float version = 0.0f;
    int id = 0;
    KtStr name;
    KtList<Ka_MatAttr*> attributes;
    KtDArray<KaTexture> textures;
    bool transparent = false;

private:
    Ka_MatAttr* append(Ka_MatAttr* attr);

    static constexpr uint64_t kTag = 0xFF0972;
    uint64_t mTag = kTag;
};

// The first material of the list with equal attributes and, when asked,
// equal textures in the same order; null when there is none.
KaMaterial* KaFindEqualMaterial(const KtList<KaMaterial*>& materials, const KaMaterial& material, bool compareTextures);
