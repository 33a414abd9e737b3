#pragma once

#include "toolkit/str.h"

#include <iosfwd>

class KaModel;

// The header line of model files.
extern const char* const KaModelFileHeader;

// Reads the id line (the id or a leading part of it, at most 79 characters)
// and "v" with the version number; the caller judges the number.
bool KaReadModelHeaderVersion(std::istream& in, const char* id, double& number);
// Reads and checks the header line and the version of a model file; true,
// and the version stored when the pointer is set, for versions 1.00 to 2.00.
bool KaReadModelFileHeader(std::istream& in, float* version);
bool KaReadModelFileHeader(const char* path, float* version);

// Version-2 model files are read and written by the model data library,
// which installs these; until it has, both fail with an error. The reader
// gets the stream after the version line and fills the empty model.
using KaModelV2Reader = void (*)(KaModel& model, std::istream& in, const KtStr& directory, const KtStr& path);
using KaModelV2Writer = void (*)(const KaModel& model, const char* path);
void KaInstallModelV2Format(KaModelV2Reader reader, KaModelV2Writer writer);
