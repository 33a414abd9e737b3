// MTL material libraries; whatever reads is written again.
#include "fuzz/fuzz_input.h"
#include "wavefront/material_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaWFMaterialLibrary library;
    library.readStream(in);
    std::ostringstream out;
    library.writeStream(out);
    return 0;
}
