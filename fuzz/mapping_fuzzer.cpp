// Mapping files; includes are resolved from the working directory.
#include "fuzz/fuzz_input.h"
#include "motion/mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaMapping mapping;
    mapping.read(in, true);
    return 0;
}
