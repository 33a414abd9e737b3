#pragma once

#include "toolkit/str.h"

#include <iosfwd>
#include <string>

class KaASFScanner;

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

    // One :units entry: "mass " and the unit, the length label (or "length")
    // and the unit, "angle " and the unit; each followed by its factor.
    void writeMass(std::ostream& os) const;
    void writeLength(std::ostream& os, const char* label = nullptr) const;
    void writeAngle(std::ostream& os) const;
    // Nothing for a factor of exactly 1, else "*" or "/" and the factor.
    void writeFactor(std::ostream& os) const;

    bool operator==(const KaUnitSpec& o) const
    {
        return factor == o.factor && multiplies == o.multiplies && code == o.code;
    }
};

// The length code of an exact (case-sensitive) unit name, 0 for any other.
int KaLengthUnitFromName(const KtStr& name);

// Reads one :units entry value: a unit word, optionally an operator ('*' or
// '/') and a factor greater than 0.
void KaReadUnitValue(KaASFScanner& scanner, const char* quantity, std::string& unit, bool& multiplies, float& factor);
// Reads a :units section body up to the end-of-section token; quantities
// without an entry keep what the caller put in.
void KaReadUnitsSection(KaASFScanner& scanner, KaUnitSpec& mass, KaUnitSpec& length, KaUnitSpec& angle);
// Reads one length value outside a :units section.
void KaReadLengthUnit(KaASFScanner& scanner, KaUnitSpec& spec);
