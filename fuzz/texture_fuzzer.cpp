// Texture image files, loaded as the renderer loads a material's texture:
// 2D with or without an alpha-override image, or a sphere map. Only the
// reading runs; uploading needs a GL context and parses nothing.
#include "fuzz/fuzz_input.h"
#include "graphics/texture.h"
#include "graphics/texture_cache.h"

#include <string>

// Held to the run's 512 pixels a side, ImageMagick's PNM decoder leaves the
// comment it has read so far unfreed (a 4 KB buffer from AcquireString); it
// happens only under that limit, which the renderer does not set. The
// library has no frame pointers, so the leak's stack ends in AcquireString;
// nothing of ours calls it.
extern "C" const char* __lsan_default_suppressions() { return "leak:AcquireString\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    const std::string path = FuzzWriteFile(data, size, "texture");
    if (size % 3 == 0) {
        // The input is its own alpha override.
        KgTexture::get(KgTextureKey(path.c_str(), path.c_str()), KgTexture::k2d);
    } else {
        KgTexture::get(KgTextureKey(path.c_str()), size % 3 == 1 ? KgTexture::k2d : KgTexture::kSphere);
    }
    KgTexture::clearCache();
    return 0;
}
