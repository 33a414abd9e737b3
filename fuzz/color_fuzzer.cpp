// Colour text, at the front of a text and as a whole text.
#include "fuzz/fuzz_input.h"
#include "toolkit/color.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    std::string text(reinterpret_cast<const char*>(data), size);
    int packed = 0, start = 0, end = 0;
    if (KtParseColorText(&packed, &start, &end, text.c_str()))
        KtFormatColorText(packed);
    KtParseWholeColorText(&packed, text.c_str());
    return 0;
}
