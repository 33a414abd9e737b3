// One-frame system-variable prediction files.
#include "fuzz/fuzz_input.h"
#include "motion/motion.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KaMotion motion;
    motion.readPrediction(in);
    return 0;
}
