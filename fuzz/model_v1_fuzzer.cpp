// Model files of version 1: the version-2 reader is not installed, so
// those headers only fail.
#include "fuzz/fuzz_input.h"
#include "model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaModel model;
    model.read(in, KtStr("."), KtStr("fuzz.mdl"));
    return 0;
}
