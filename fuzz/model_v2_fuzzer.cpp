// Model files of either version, as KaModel::read hands them out once the
// model data library is installed; includes are looked up in the working
// directory.
#include "fuzz/fuzz_input.h"
#include "model/model.h"
#include "modeldata/model_file_v2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool installed = (KaInstallModelDataFormat(), true);
    (void)installed;
    std::istringstream in = FuzzStartStream(data, size);
    KaModel model;
    model.read(in, KtStr("."), KtStr("fuzz.mdl"));
    return 0;
}
