// WAVE and AIFF sample files, read from a file (with the Broadcast-Wave
// scan) and from memory.
#include "audio/audio_samples.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    const char* path = FuzzWriteFile(data, size, "sound.wav");
    KtAudioSamples samples;
    samples.readFile(path);
    const char* bytes = reinterpret_cast<const char*>(data);
    samples.readMemory(bytes, bytes + size);
    return 0;
}
