// Scaling files; includes are loaded from the working directory.
#include "fuzz/fuzz_input.h"
#include "motion/body_scaling.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaBodyScalingSet set;
    set.read(in, true);
    return 0;
}
