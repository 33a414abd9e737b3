// ASF skeletons, read and written back.
#include "exchange/asf.h"
#include "fuzz/fuzz_input.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaASF skeleton;
    skeleton.read(in, KtStr("/fuzz"));
    // Without roots the skeleton is neither written nor copied. The copy is destroyed before the
    // original, at the end of this block.
    if (!skeleton.roots.empty()) {
        std::ostringstream out;
        skeleton.write(out);
        KaASF copy(skeleton);
    }
    return 0;
}
