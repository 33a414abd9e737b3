// Takes a branch on a byte that nothing wrote, then ends with status 0:
// memcheck must report the branch.
#include <cstdio>
#include <cstdlib>

// The read is the point.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

int main()
{
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(16));
    if (!bytes)
        return 0;
    std::puts(bytes[7] == 42 ? "42" : "not 42");
    std::free(bytes);
    return 0;
}
