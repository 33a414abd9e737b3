// Mapping files; includes are resolved from the working directory.
#include "fuzz/fuzz_input.h"
#include "motion/mapping.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KaMapping mapping;
    mapping.read(in, true);
    return 0;
}
