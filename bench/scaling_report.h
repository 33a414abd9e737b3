#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

// Cases of work that must grow with its input, not with its square: each runs
// at two sizes ten times apart and prints the ratio of the times (near 10 for
// linear work).

// Best of three runs, in seconds.
inline double ScalingSeconds(const std::function<void()>& work)
{
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Runs the case at small and ten times small unless only is set and the name
// does not hold it.
inline void ReportScaling(const char* only, const char* what, int small, const std::function<void(int)>& work)
{
    if (only && !std::strstr(what, only))
        return;
    double a = ScalingSeconds([&] { work(small); });
    double b = ScalingSeconds([&] { work(small * 10); });
    std::printf("%-34s %9d: %8.4f s %9d: %8.4f s   ratio %6.1f\n", what, small, a, small * 10, b, b / a);
}
