// One-frame system-variable prediction files.
#include "fuzz/fuzz_input.h"
#include "motion/motion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    // A new motion for each input, so no frames carry over between runs.
    KaMotion motion;
    motion.readPrediction(in);
    return 0;
}
