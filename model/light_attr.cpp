/*
 * Packs light and lighting-model parameters into floats, copies them by index and writes them as
 * text records. pack() puts the kind code first, then the values, and returns the end, so a caller
 * learns the length without knowing the class. KaWriteLightAttrRecords relies on this: it packs
 * into a small buffer and prints what lies between the code and the end.
 */
#include "model/light_attr.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <ostream>

Ka_LightAttr::~Ka_LightAttr() = default;

float* Ka_LightRGBAttr::pack(float* out) const
{
    *out++ = float(kind());
    *out++ = r;
    *out++ = g;
    *out++ = b;
    return out;
}

float* Ka_LightVectorAttr::pack(float* out) const
{
    *out++ = float(kind());
    *out++ = x;
    *out++ = y;
    *out++ = z;
    return out;
}

float* KaLightPosAttr::pack(float* out) const
{
    *out++ = float(kind());
    *out++ = x;
    *out++ = y;
    *out++ = z;
    *out++ = w;
    return out;
}

float* KaLightLocalViewerAttr::pack(float* out) const
{
    *out++ = float(kind());
    *out++ = value;
    return out;
}

float* KaLightAttenuationAttr::pack(float* out) const
{
    *out++ = float(kind());
    *out++ = constant;
    *out++ = linear;
    return out;
}

float* KaLightSpotLightAttr::pack(float* out) const
{
    *out++ = float(kind());
    *out++ = exponent;
    *out++ = cutoff;
    return out;
}

// The caller owns the result. The index argument decides the class, not source.index; the casts
// test the source's real class, so a source that does not fit gives zeros.
Ka_LightAttr* KaNewLightAttr(int index, const Ka_LightAttr& source)
{
    switch (index) {
    case Ka_LightAttr::POSITION: {
        auto* p = dynamic_cast<const KaLightPosAttr*>(&source);
        return p ? new KaLightPosAttr(p->x, p->y, p->z, p->w) : new KaLightPosAttr(0, 0, 0, 0);
    }
    case Ka_LightAttr::LOCAL_VIEWER: {
        auto* v = dynamic_cast<const KaLightLocalViewerAttr*>(&source);
        return new KaLightLocalViewerAttr(v ? v->value : 0.0f);
    }
    case Ka_LightAttr::ATTENUATION: {
        auto* a = dynamic_cast<const KaLightAttenuationAttr*>(&source);
        return a ? new KaLightAttenuationAttr(a->constant, a->linear, a->quadratic)
                 : new KaLightAttenuationAttr(0, 0, 0);
    }
    case Ka_LightAttr::SPOT_DIRECTION: {
        auto* d = dynamic_cast<const Ka_LightVectorAttr*>(&source);
        return d ? new KaLightSpotDirectionAttr(d->x, d->y, d->z) : new KaLightSpotDirectionAttr(0, 0, 0);
    }
    case Ka_LightAttr::SPOT_LIGHT: {
        auto* s = dynamic_cast<const KaLightSpotLightAttr*>(&source);
        return s ? new KaLightSpotLightAttr(s->exponent, s->cutoff) : new KaLightSpotLightAttr(0, 0);
    }
    default: break;
    }
    // The colours share one path: any RGB source will do, so a diffuse colour can become an
    // ambient one with the same values.
    KtFColor c;
    if (auto* rgb = dynamic_cast<const Ka_LightRGBAttr*>(&source))
        c = *rgb;
    if (index == Ka_LightAttr::AMBIENT)
        return new KaLightAmbientAttr(c.r, c.g, c.b);
    if (index == Ka_LightAttr::SPECULAR)
        return new KaLightSpecularAttr(c.r, c.g, c.b);
    return new KaLightDiffuseAttr(c.r, c.g, c.b);
}

bool KaWriteLightAttrRecords(std::ostream& out, const std::vector<std::unique_ptr<Ka_LightAttr>>& attributes,
    const char* (*failureOf)(int index))
{
    out << std::fixed;
    for (const auto& a : attributes) {
        const char* failure = failureOf(a->index);
        // A null message is how the caller leaves out attributes its record has no place for.
        if (!failure)
            continue;
        out.precision(6);
        // Five floats hold the longest pack, a position: code, x, y, z, w. A longer attribute
        // needs a larger buffer.
        float values[5];
        const float* end = a->pack(values);
        out << a->kind();
        // Starts behind the code, which is printed above as an integer: a diffuse 1, 0.5, 0 gives
        // "101   1.000000   0.500000   0.000000".
        for (const float* v = values + 1; v != end; ++v)
            out << "   " << KaFiniteNumber(*v);
        out << std::endl;
        if (!out) {
            KtPushError("%s", failure);
            return false;
        }
    }
    return true;
}
