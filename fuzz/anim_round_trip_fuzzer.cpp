// Animation descriptions that read are written, read back and written again.
#include "fuzz/fuzz_input.h"
#include "motion/anim_data.h"

namespace {

bool readAndWrite(const std::string& text, std::string& written)
{
    std::istringstream in(text);
    KaAnimData description;
    description.read(in);
    if (FuzzErrorPending())
        return false;
    std::ostringstream out;
    description.write(out);
    written = out.str();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRoundTripText("animation description", data, size, readAndWrite);
    return 0;
}
