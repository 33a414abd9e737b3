// Tagged text read into a tree, then written back.
#include "fuzz/fuzz_input.h"
#include "toolkit/tag_node.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KtTagNode root;
    root.read(in);
    std::ostringstream out;
    root.writeChildren(out, nullptr);
    return 0;
}
