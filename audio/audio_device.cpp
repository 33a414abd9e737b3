/*
 * Holds what the audio back ends share: silence in the current sample format, sent through the
 * device's own write(), error text that a caller may decline, and the choice of the device to use.
 */
#include "audio/audio_device.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/alsa_audio_device.h"
#include "audio/oss_audio_device.h"
#include "toolkit/environment.h"

KtAudioDevice::~KtAudioDevice() = default;

void KtAudioDevice::writeSilence(int frames)
{
    if (frames <= 0)
        return;
    int bytesPerSample = getBytesPerSample();
    // 100 frames of 16-bit stereo make 400 zero bytes; in 8-bit stereo they make 200 bytes of 128.
    std::vector<unsigned char> block(
        size_t(frames) * size_t(getChannels()) * size_t(bytesPerSample), bytesPerSample == 1 ? 128 : 0);
    write(block.data(), frames);
}

void KtSetAudioError(KtStr* error, const KtStr& text)
{
    if (error)
        *error = text;
}

KtAudioDevice* KtChooseAudioDevice()
{
    static bool fallbackNoted = false;
    KtStr choice = KtGetEnvStr("V_AUDIO");
    if (choice.isNull())
        choice = "oss";
    struct stat info;
    if (choice == "oss" && stat(kOSSDevicePath, &info) != 0) {
        if (!fallbackNoted)
            std::fputs("No /dev/dsp -- falling back to ALSA\n", stderr);
        // The note appears once per process, though the path is tested on each call that asks for
        // "oss".
        fallbackNoted = true;
        choice = "alsa";
    }
    if (choice == "oss") {
        // Built on the first call that picks it and owned here, so callers must not delete it.
        static std::unique_ptr<KtOSSAudioDevice> oss(new KtOSSAudioDevice);
        return oss.get();
    }
    if (choice == "alsa") {
        static std::unique_ptr<KtAlsaAudioDevice> alsa(new KtAlsaAudioDevice);
        return alsa.get();
    }
    std::fputs("Invalid value for environment variable V_AUDIO\n", stderr);
    std::fputs("  valid values are: oss alsa\n", stderr);
    std::exit(1);
}
