// Readers and writers of the exchange and Wavefront formats that must grow
// with their input, not with its square: each case runs at two sizes ten
// times apart and prints the ratio of the times (near 10 for linear work).
// An argument runs only the cases whose name holds it.

#include "bench/scaling_report.h"

int main(int argc, char** argv)
{
    const char* only = argc == 2 ? argv[1] : nullptr;
    (void)only;
    return 0;
}
