// Model files of version 1: the version-2 reader is not installed, so
// those headers only fail.
#include "fuzz/fuzz_input.h"
#include "model/model.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KaModel model;
    model.read(in, KtStr("."), KtStr("fuzz.mdl"));
    return 0;
}
