#pragma once

#include "toolkit/str.h"

#include <iosfwd>

class KaModel;

// Reads the version-2 text after the header into the empty model: the
// sections through the cache, the includes merged, then the conversion.
void KaReadModelV2(KaModel& model, std::istream& in, const KtStr& directory, const KtStr& path);

// Lets KaModel::readFile and KaModel::read hand version-2 files to the
// model data reader. Programs that read models call it once at start.
void KaInstallModelDataFormat();
