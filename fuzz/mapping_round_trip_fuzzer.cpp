// Mappings that read are written, read back and written again.
#include "fuzz/fuzz_input.h"
#include "motion/mapping.h"

namespace {

bool readAndWrite(const std::string& text, KaMapping& mapping, std::string& written)
{
    std::istringstream in(text);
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
    FuzzStartRun();
    KaMapping mapping;
    std::string first;
    // What does not read, or what the writer refuses, has nothing to check.
    if (!readAndWrite(std::string(reinterpret_cast<const char*>(data), size), mapping, first) || FuzzErrorPending())
        return 0;
    FuzzCheckRoundTrip("mapping", first, [](const std::string& text, std::string& written) {
        KaMapping again;
        return readAndWrite(text, again, written);
    });
    return 0;
}
