// OBJ files, with free-form blocks; whatever reads is written again.
#include "fuzz/fuzz_input.h"
#include "wavefront/obj_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaWFModel model;
    model.readStream(in, size % 2 == 1);
    std::ostringstream out;
    model.writeStream(out);
    KaWFModel copy(model);
    copy.append(model);
    return 0;
}
