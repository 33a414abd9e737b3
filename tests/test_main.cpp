// The main of every test program: sanitizer and Mesa settings live here so that
// a plain ctest run behaves like scripts/test.
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" PIXREEL_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

int main(int argc, char** argv)
{
    // Mesa reads these when the first context is made; the caller's values win.
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
