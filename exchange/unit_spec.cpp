#include "exchange/unit_spec.h"

namespace {

const char* const kLengthNames[] = {"mm", "cm", "m", "in", "ft", "yd"};

} // namespace

float KaUnitSpec::toInches(float value) const
{
    float f = multiplies ? factor : 1.0f / factor;
    float x = value * f;
    switch (code) {
    case 1: return (x / 10.0f) / 2.54f;
    case 2: return x / 2.54f;
    case 3: return x / 0.0254f;
    case 4: return x;
    case 5: return x * 12.0f;
    case 6: return x * 36.0f;
    default: return code <= 0 ? x : 0.0f;
    }
}

float KaUnitSpec::fromInches(float inches) const
{
    float f = multiplies ? factor : 1.0f / factor;
    float x = inches / f;
    switch (code) {
    case 1: return (x * 2.54f) * 10.0f;
    case 2: return x * 2.54f;
    case 3: return x * 0.0254f;
    case 4: return x;
    case 5: return x / 12.0f;
    case 6: return x / 36.0f;
    default: return code <= 0 ? x : 0.0f;
    }
}

float KaUnitSpec::toKilograms(float value) const
{
    float f = multiplies ? factor : 1.0f / factor;
    float x = value * f;
    switch (code) {
    case 1: return x / 1000000.0f;
    case 2: return x / 1000.0f;
    case 3: return x;
    default: return code <= 0 ? x : 0.0f;
    }
}

float KaUnitSpec::fromKilograms(float kilograms) const
{
    float f = multiplies ? factor : 1.0f / factor;
    float x = kilograms / f;
    switch (code) {
    case 1: return x * 1000000.0f;
    case 2: return x * 1000.0f;
    case 3: return x;
    default: return code <= 0 ? x : 0.0f;
    }
}

KtStr KaUnitSpec::lengthName() const
{
    if (code < 1 || code > 6)
        return KtStr();
    return KtStr(kLengthNames[code - 1]);
}

int KaLengthUnitFromName(const KtStr& name)
{
    if (name.isNull())
        return 0;
    for (int i = 0; i < 6; ++i)
        if (name == kLengthNames[i])
            return i + 1;
    return 0;
}
