#pragma once

#include "toolkit/str.h"

// A unit declaration of an exchange file: a number in the file times factor
// (or divided by it, when multiplies is false) is the amount in the unit.
// The quantity is not stored; codes are, for masses 1 mg, 2 g, 3 kg; for
// lengths 1 mm, 2 cm, 3 m, 4 in, 5 ft, 6 yd; for angles 1 deg, 2 rad;
// 0 means no unit given.
struct KaUnitSpec {
    float factor = 1.0f;
    bool multiplies = true;
    int code = 0;

    // Lengths: a code above 6 gives 0. A spec without unit (code 0, as a
    // skin without TYPE has) applies only its factor: the numbers are taken
    // as inches, never a reason to stop.
    float toInches(float value) const;
    float fromInches(float inches) const;
    // Masses: likewise in kilograms; a code above 3 gives 0.
    float toKilograms(float value) const;
    float fromKilograms(float kilograms) const;

    // "mm" to "yd" for the length codes 1 to 6, null for any other code.
    KtStr lengthName() const;

    bool operator==(const KaUnitSpec& o) const
    {
        return factor == o.factor && multiplies == o.multiplies && code == o.code;
    }
};

// The length code of an exact (case-sensitive) unit name, 0 for any other.
int KaLengthUnitFromName(const KtStr& name);
