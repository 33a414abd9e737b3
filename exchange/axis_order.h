#pragma once

#include "toolkit/array.h"
#include "toolkit/str.h"

#include <iosfwd>

// The axis order of a three-letter text such as "zxy": axis numbers 1 x,
// 2 y, 3 z in text order; empty, with an error pushed, when the text is not
// three distinct letters of x, y and z (any case).
KtArray<int> KaParseAxisOrder(const KtStr& text, const char* label);
// Writes the letters of an axis order; entries outside 1 to 3 write nothing.
void KaWriteAxisOrder(std::ostream& os, const KtArray<int>& order);
