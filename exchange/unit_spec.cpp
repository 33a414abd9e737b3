/*
 * Converts values between a file's units and inches or kilograms, and reads and writes the unit
 * entries that set those conversions. A KaUnitSpec holds a factor, whether it multiplies or
 * divides, and a code that is one more than the unit's index in its name table. The section and
 * length readers get the unit word and optional factor from KaReadUnitValue, turn the word into a
 * code and store a spec only when both are valid. They take any pending error as their own, so
 * none may be pending when they start.
 */
#include "exchange/unit_spec.h"

#include "exchange/asf_scanner.h"
#include "toolkit/message_list.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>

namespace {

// The order sets the codes in the switches below: "mm" is 1, "yd" is 6.
const char* const kLengthNames[] = {"mm", "cm", "m", "in", "ft", "yd"};

} // namespace

float KaUnitSpec::toInches(float value) const
{
    // With code 2 and "*2", a value of 5 means 10 cm and gives 10 / 2.54, about 3.94 inches; with
    // "/2" it means 2.5 cm.
    float f = multiplies ? factor : 1.0f / factor;
    float x = value * f;
    switch (code) {
    case 1: return (x / 10.0f) / 2.54f;
    case 2: return x / 2.54f;
    case 3: return x / 0.0254f;
    case 4: return x;
    case 5: return x * 12.0f;
    case 6: return x * 36.0f;
    // Without a unit the scaled value passes as inches; a code past the table gives 0.
    default: return code <= 0 ? x : 0.0f;
    }
}

float KaUnitSpec::fromInches(float inches) const
{
    float f = multiplies ? factor : 1.0f / factor;
    // Undoes toInches, so the factor divides here and the unit step is inverted.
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

// Asks for the exact spelling, while unitCode ignores case. 0 means no such unit.
int KaLengthUnitFromName(const KtStr& name)
{
    if (name.isNull())
        return 0;
    for (int i = 0; i < 6; ++i)
        if (name == kLengthNames[i])
            return i + 1;
    return 0;
}

namespace {

const char* const kMassNames[] = {"mg", "g", "kg"};
const char* const kAngleNames[] = {"deg", "rad"};

int unitCode(const std::string& word, const char* const* names, int n)
{
    for (int i = 0; i < n; ++i)
        if (KtStr(word.c_str()).compareNoCase(names[i]) == 0)
            return i + 1;
    return 0;
}

} // namespace

void KaUnitSpec::writeFactor(std::ostream& os) const
{
    // A factor of 1 is left out, and KaReadUnitValue gives 1 back when the line ends after the
    // unit.
    if (factor == 1.0f)
        return;
    os << (multiplies ? "*" : "/") << double(factor);
}

void KaUnitSpec::writeMass(std::ostream& os) const
{
    if (code < 1 || code > 3)
        abort(); // a mass unit is set before it is written
    os << "mass " << kMassNames[code - 1];
    writeFactor(os);
}

void KaUnitSpec::writeLength(std::ostream& os, const char* label) const
{
    os << (label ? label : "length") << ' ' << lengthName();
    writeFactor(os);
}

void KaUnitSpec::writeAngle(std::ostream& os) const
{
    if (code == 0)
        abort(); // an angle unit is set before it is written
    os << "angle ";
    if (code <= 2)
        os << kAngleNames[code - 1];
    writeFactor(os);
}

void KaReadUnitValue(KaASFScanner& scanner, const char* quantity, std::string& unit, bool& multiplies, float& factor)
{
    multiplies = true;
    factor = 1.0f;
    scanner.slashStarTokens = true;
    scanner.nextWord(unit, 81);
    std::string token;
    scanner.nextToken(token, 81);
    // Cleared before the first return, so the flag covers only the unit and its operator.
    scanner.slashStarTokens = false;
    if (token == gASFLineEndToken)
        return;
    if (token == "/") {
        multiplies = false;
    } else if (token != "*") {
        KtPushError("Invalid operator \"%s\" for %s in :units section..", token.c_str(), quantity);
        scanner.prefixLineNumber(0);
        return;
    }
    std::string word;
    scanner.nextWord(word, 81);
    float value = 0.0f;
    // "%g" also accepts "inf" and "nan", which isfinite refuses.
    if (sscanf(word.c_str(), "%g", &value) != 1 || !std::isfinite(value)) {
        KtPushError("Invalid number.");
        value = 0.0f;
    }
    factor = value;
    if (KtErrorPending()) {
        KtPushError("Unable to read scale factor for %s in :units section.", quantity);
        scanner.prefixLineNumber(0);
    } else if (!(factor > 0.0f)) {
        // Zero is refused too, since the conversions divide by the factor.
        KtPushError("Invalid scale factor for %s in :units section.", quantity);
        scanner.prefixLineNumber(0);
    }
}

void KaReadUnitsSection(KaASFScanner& scanner, KaUnitSpec& mass, KaUnitSpec& length, KaUnitSpec& angle)
{
    static const char* const quantities[] = {"mass", "length", "angle"};
    KaUnitSpec* specs[] = {&mass, &length, &angle};
    bool given[3] = {false, false, false};
    std::string entry;
    for (;;) {
        scanner.nextWord(entry, 81);
        if (entry == gASFSectionEndToken)
            return;
        // unitCode counts from 1, so an unknown word becomes -1 here.
        int q = unitCode(entry, quantities, 3) - 1;
        if (q < 0) {
            KtPushError("Unexpected '%s' in :units section.", entry.c_str());
            scanner.prefixLineNumber(0);
            return;
        }
        // Entries may come in any order, each at most once; one that is absent keeps the caller's
        // spec.
        if (given[q]) {
            KtPushError("Duplicate %s specification in :units section.", quantities[q]);
            scanner.prefixLineNumber(0);
            return;
        }
        given[q] = true;
        std::string unit;
        bool multiplies;
        float factor;
        KaReadUnitValue(scanner, quantities[q], unit, multiplies, factor);
        if (KtErrorPending())
            return;
        int code = q == 0 ? unitCode(unit, kMassNames, 3)
            : q == 1      ? unitCode(unit, kLengthNames, 6)
                          : unitCode(unit, kAngleNames, 2);
        if (code == 0) {
            KtPushError("Invalid %s unit type \"%s\" in :units section.", quantities[q], unit.c_str());
            scanner.prefixLineNumber(0);
            return;
        }
        *specs[q] = {factor, multiplies, code};
    }
}

void KaReadLengthUnit(KaASFScanner& scanner, KaUnitSpec& spec)
{
    std::string unit;
    bool multiplies;
    float factor;
    KaReadUnitValue(scanner, "length", unit, multiplies, factor);
    // An early return leaves the caller's spec unchanged.
    if (KtErrorPending())
        return;
    int code = unitCode(unit, kLengthNames, 6);
    if (code == 0) {
        KtPushError("Invalid length unit type \"%s\".", unit.c_str());
        scanner.prefixLineNumber(0);
        return;
    }
    spec = {factor, multiplies, code};
}
