// IFF images, read from a file as textures are.
#include "fuzz/fuzz_input.h"
#include "graphics/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    const char* path = FuzzWriteFile(data, size, "image.iff");
    int width = 0, height = 0;
    delete[] KgReadIffImage(path, width, height, KgAllocPixels, nullptr);
    return 0;
}
