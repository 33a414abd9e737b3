// Timecode text; what parses is formatted again.
#include "fuzz/fuzz_input.h"
#include "toolkit/timecode.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    // The parsers get c_str(), so they see the text only up to its first zero byte.
    std::string text(reinterpret_cast<const char*>(data), size);
    int packed = 0;
    float fraction = 0.0f;
    bool dropFrame = false;
    if (KtParseTimecode(text.c_str(), packed, fraction, dropFrame, true))
        KtFormatTimecode(packed, dropFrame, true, fraction);
    // The second parser gets the same text whether or not the first accepted it.
    KtTimecodeFields fields;
    if (KtParseTimecodeFields(text.c_str(), fields, true))
        KtFormatTimecodeFields(fields, true);
    return 0;
}
