// System-variable files in the text or the binary form.
#include "fuzz/fuzz_input.h"
#include "motion/motion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaMotion motion;
    motion.read(in);
    return 0;
}
