#include "exchange/float_text.h"

#include <cstdio>
#include <cstdlib>

std::string KaFloatText(float value, std::chars_format notation)
{
    char text[64];
    std::snprintf(text, sizeof text, notation == std::chars_format::fixed ? "%.6f" : "%g", double(value));
    if (std::strtof(text, nullptr) == value)
        return text;
    // Fixed text of a float needs at most 39 integer digits and 45 decimals.
    char exact[128];
    std::to_chars_result r = std::to_chars(exact, exact + sizeof exact, value, notation);
    return std::string(exact, r.ptr);
}
