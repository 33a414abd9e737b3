// The main of every test program: sanitizer and Mesa settings live here so that
// a plain ctest run behaves like scripts/test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// intercept_tls_get_addr=0: the runtime takes the 16 bytes before a shared
// library's thread-local block for a header of old glibc versions giving the
// block's bounds. When the block starts 16 bytes into a page those bytes are
// the allocator's own chunk header, and the leak checker scans a wild range
// at exit and crashes. The blocks are the dynamic linker's allocations, which
// the leak checker scans anyway.
const char* const kLeakOptions
    = "suppressions=" PIXREEL_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0";
} // namespace

extern "C" const char* __lsan_default_options() { return kLeakOptions; }

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char** argv)
{
    // Mesa reads these when the first context is made; the caller's values win.
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // Programs the tests run get the same leak settings, the caller's after them.
    const char* callers = getenv("LSAN_OPTIONS");
    std::string leak = kLeakOptions;
    if (callers && *callers)
        leak += std::string(":") + callers;
    setenv("LSAN_OPTIONS", leak.c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
