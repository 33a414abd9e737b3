// Viewpoint files.
#include "fuzz/fuzz_input.h"
#include "scene/viewpoint_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    // Built anew for each input, so nothing read earlier carries over.
    KagViewpoint viewpoint;
    viewpoint.read(in);
    return 0;
}
