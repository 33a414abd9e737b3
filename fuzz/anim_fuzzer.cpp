// Animation description files, with the sub-animations they name loaded
// from the working directory.
#include "fuzz/fuzz_input.h"
#include "motion/anim_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaAnimData anim;
    anim.read(in);
    anim.loadSubAnimations();
    return 0;
}
