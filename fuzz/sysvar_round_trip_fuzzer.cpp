// System-variable files that read, in the text or the binary form, are
// written in their own form, read back and written again.
#include "fuzz/fuzz_input.h"
#include "motion/motion.h"

namespace {

bool readAndWrite(const std::string& text, std::string& written)
{
    std::istringstream in(text);
    KaMotion motion;
    motion.read(in);
    if (FuzzErrorPending())
        return false;
    std::ostringstream out;
    motion.write(out);
    written = out.str();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRoundTripText("system-variable", data, size, readAndWrite);
    return 0;
}
