#pragma once

#include <charconv>
#include <string>

// A float as the writers of the exchange formats print it: "%.6f" for the
// fixed notation, "%g" for the general one; when that text would read back
// as another float, the shortest text of the same notation that reads back
// as this one.
std::string KaFloatText(float value, std::chars_format notation);
