// Scaling files; includes are loaded from the working directory.
#include "fuzz/fuzz_input.h"
#include "motion/body_scaling.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KaBodyScalingSet set;
    set.read(in, true);
    return 0;
}
