// Tagged text read into a tree, then written back.
#include "fuzz/fuzz_input.h"
#include "toolkit/tag_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KtTagNode root;
    root.read(in);
    std::ostringstream out;
    root.writeChildren(out, nullptr);
    return 0;
}
