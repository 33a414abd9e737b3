/*
 * Holds the parts of the arrays that need no element type: a checked reallocation that returns a
 * usable block or ends the process, and the constructors for number series.
 */
#include "toolkit/array.h"

#include <cstdio>
#include <cstdlib>

void KtArrayAllocationFailure(long long count, std::size_t elementSize)
{
    // stderr is unbuffered, so the report needs no memory of its own.
    long long total = 0;
    bool fits = !__builtin_mul_overflow(count, elementSize, &total);
    std::fputs("\nUnable to allocate memory!\n", stderr);
    if (fits)
        std::fprintf(stderr, "Attempted to allocate %lld elements, total size: %lld.\n", count, total);
    else
        std::fprintf(stderr, "Attempted to allocate %lld elements, total size: more than %lld.\n", count, LLONG_MAX);
    std::fputs("\n", stderr);
    std::abort();
}

void* KtArrayRealloc(void* block, long long count, std::size_t elementSize)
{
    std::size_t bytes = 0;
    // The count is tested before the cast, which would turn -1 into a huge number.
    if (count < 1 || __builtin_mul_overflow(static_cast<unsigned long long>(count), elementSize, &bytes))
        KtArrayAllocationFailure(count, elementSize);
    // The block may move, so pointers into the old one are invalid afterwards.
    void* moved = std::realloc(block, bytes);
    if (!moved)
        KtArrayAllocationFailure(count, elementSize);
    return moved;
}

KtIntArray::KtIntArray(int n, int start, int step)
    : Kt_NumberArray(n)
{
    // For n = 3, start = 10 and step = 5 the elements are 10, 15 and 20.
    for (int i = 0; i < n; ++i)
        (*this)[i] = start + i * step;
}

KtFloatArray::KtFloatArray(int n, float start, float step)
    : Kt_NumberArray(n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        (*this)[i] = start + sum;
        sum += step;
    }
}
