#pragma once

#include "wavefront/obj_model.h"

#include <iosfwd>

// The statement words of OBJ files: their index in the reader's table of 22,
// or 99999.
int KaWFKeywordIndex(const char* keyword);
// Up to six characters before white space; false at the end of input.
bool KaWFReadKeyword(std::istream& is, char (&keyword)[7]);
// The values of "v", "vt" and "vn" (y and z 0 when the line ends first).
bool KaWFReadCoords(KaWFVertex& vertex, std::istream& is);
bool KaWFSkipCoords(std::istream& is);
// The values of "vp": the rest of the line, at most 78 characters.
bool KaWFReadParamCoords(KaWFParamVertex& vertex, std::istream& is);
