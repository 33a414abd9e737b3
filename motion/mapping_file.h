#pragma once

#include <iosfwd>

class KaUnlockedBodyMap;

// The header and version lines of a mapping file; false after an error.
bool KaReadMappingFileHeader(std::istream& in);
// Whether the file starts with a valid mapping header.
bool KaIsMappingFile(const char* path);

// One body-map record into a body map: body id, the six DOF codes in
// transformation order, then one specification per DOF in the order tx..rz
// (a variable id, or -(n+1), a constant and n id/coefficient pairs).
bool KaReadBodyMapRecord(std::istream& in, KaUnlockedBodyMap& bodyMap);
// A new body map read from a record; null after an error.
KaUnlockedBodyMap* KaReadBodyMap(std::istream& in);
