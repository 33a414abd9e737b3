#pragma once

// The bytes the program holds allocated, so that a test can measure what a
// piece of work leaves on the heap: the sanitizers' allocator, which replaces
// malloc's, keeps its own count.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The compiler ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

inline size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
