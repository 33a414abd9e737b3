// Scaling files that read are written, read back and written again.
#include "fuzz/fuzz_input.h"
#include "motion/body_scaling.h"

namespace {

bool readAndWrite(const std::string& text, std::string& written)
{
    std::istringstream in(text);
    KaBodyScalingSet set;
    set.read(in, false);
    bool ok = !FuzzErrorPending();
    if (ok) {
        std::ostringstream out;
        set.write(out);
        written = out.str();
    }
    set.clear();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRoundTripText("scaling", data, size, readAndWrite);
    return 0;
}
