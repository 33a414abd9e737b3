#pragma once

#include "toolkit/array.h"
#include "toolkit/str.h"

#include <cstdint>
#include <iosfwd>

// The texture coordinate pair of one vertex of a textured element.
class KaTextureCoords {
public:
    KaTextureCoords() = default;
    KaTextureCoords(float s_, float t_)
        : s(s_)
        , t(t_)
    {
    }
    KaTextureCoords(const KaTextureCoords& o)
        : s(o.s)
        , t(o.t)
    {
    }
    KaTextureCoords& operator=(const KaTextureCoords& o)
    {
        s = o.s;
        t = o.t;
        return *this;
    }
    ~KaTextureCoords() { mTag = 0; }

    bool isValid() const { return mTag == kTag; }

    float s = 0.0f;
    float t = 0.0f;

private:
    static constexpr uint64_t kTag = 0x97819;
    uint64_t mTag = kTag;
};

// One texture specification of a material.
class KaTexture {
public:
    enum SourceKind { IMAGE_FILE = 0, IMAGE_DATA = 1 };
    enum Type { DECAL_2D = 0, ENV_2D = 1, CUBE_ENV = 2 };

    KaTexture() = default;
    KaTexture(const KaTexture& o);
    KaTexture& operator=(const KaTexture& o);
    ~KaTexture();

    bool operator==(const KaTexture& o) const;
    bool operator!=(const KaTexture& o) const { return !(*this == o); }

    // The specification after the material's code 100.
    void read(std::istream& in);
    void write(std::ostream& out) const;

    bool isValid() const { return mTag == kTag; }

    int sourceKind = IMAGE_FILE;
    int type = DECAL_2D;
    int unit = -1; // -1: the default unit
    KtStr fileName;
    KtStr alphaOverrideImage;

private:
    static constexpr uint64_t kTag = 0x9827A;
    uint64_t mTag = kTag;
};

// Neither holds a pointer into itself, so arrays may move them with realloc.
template <> struct KtIsBitwiseMovable<KaTextureCoords> : std::true_type {
};
template <> struct KtIsBitwiseMovable<KaTexture> : std::true_type {
};
