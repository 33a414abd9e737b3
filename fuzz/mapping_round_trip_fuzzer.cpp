// Mappings that read are written, read back and written again.
#include "fuzz/fuzz_input.h"
#include "motion/mapping.h"

namespace {

bool readAndWrite(const std::string& text, std::string& written)
{
    std::istringstream in(text);
    KaMapping mapping;
    mapping.read(in, false);
    if (FuzzErrorPending())
        return false;
    std::ostringstream out;
    mapping.write(out);
    written = out.str();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRoundTripText("mapping", data, size, readAndWrite);
    return 0;
}
