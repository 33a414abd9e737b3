// Tagged text read entry by entry, as the section readers do.
#include "fuzz/fuzz_input.h"
#include "toolkit/tagged_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    for (;;) {
        KtStr tag, value;
        bool leaf = false;
        if (!KtReadTaggedEntry(in, tag, value, &leaf) || tag.isNull())
            break;
    }
    return 0;
}
