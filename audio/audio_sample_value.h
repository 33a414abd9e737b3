#pragma once

// Samples in memory seen as 16-bit quantities: 1-byte samples are the high
// byte, 4-byte samples carry the audible part in their top 16 bits.

#include <cstdint>
#include <cstring>

// The sample at `at` as a 16-bit quantity; 0 for other sizes.
inline int KtReadSample16(const void* at, int bytesPerSample)
{
    switch (bytesPerSample) {
    case 1: return *static_cast<const int8_t*>(at) * 256;
    case 2: {
        int16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
    case 4: {
        int32_t value;
        std::memcpy(&value, at, 4);
        return value / 65536;
    }
    default: return 0;
    }
}

// Stores a value of -32768..32767 as a signed sample of the given size.
inline void KtWriteSample16(void* at, int bytesPerSample, int value)
{
    switch (bytesPerSample) {
    case 1: *static_cast<int8_t*>(at) = int8_t(value / 256); break;
    case 2: {
        int16_t sample = int16_t(value);
        std::memcpy(at, &sample, 2);
        break;
    }
    case 4: {
        int32_t sample = int32_t(value * 65536);
        std::memcpy(at, &sample, 4);
        break;
    }
    }
}
