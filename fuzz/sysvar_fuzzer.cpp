// System-variable files in the text or the binary form.
#include "fuzz/fuzz_input.h"
#include "motion/motion.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KaMotion motion;
    motion.read(in);
    return 0;
}
