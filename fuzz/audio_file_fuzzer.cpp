// Sample files of every format the audio library reads, from a file (with
// the Broadcast-Wave scan) and from memory. No allocation may go far beyond
// what the input can hold, which the fuzzer's own limit of a gigabyte would
// let through.
#include "audio/audio_samples.h"
#include "fuzz/fuzz_input.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

size_t gLargestAllocation = 0;

void noteAllocation(const volatile void*, size_t size) { gLargestAllocation = std::max(gLargestAllocation, size); }

void noteRelease(const volatile void*) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteRelease);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    const char* path = FuzzWriteFile(data, size, "sound.wav");
    gLargestAllocation = 0;
    {
        KtAudioSamples samples;
        samples.readFile(path);
        const char* bytes = reinterpret_cast<const char*>(data);
        samples.readMemory(bytes, bytes + size);
    }
    // The readers hold a copy of the input and the samples, which grow to
    // twice what they decode to: 4 times the input for 4-bit ADPCM, at most
    // 64 times, or 8 MB, for FLAC. The library's conversion steps hold 1024
    // frames of up to 1024 channels of 8-byte samples.
    bool flac = size >= 4 && std::memcmp(data, "fLaC", 4) == 0;
    const size_t bound = (size_t(16) << 20) + (flac ? 128 : 16) * size;
    if (gLargestAllocation > bound) {
        std::fprintf(stderr, "An allocation of %zu bytes for an input of %zu bytes.\n", gLargestAllocation, size);
        std::abort();
    }
    return 0;
}
