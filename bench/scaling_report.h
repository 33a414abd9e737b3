#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

// Cases of work that must grow with its input, not with its square: each runs
// at two sizes ten times apart and prints the ratio of the times (near 10 for
// linear work).

// Seconds of processor time this process has used: other work on a shared
// machine skews it far less than the wall clock.
inline double ProcessSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds of processor time for one run of the work: the best of five
// measurements, each repeating the work until it took 50 ms at least, so
// that short work is timed over many runs.
inline double ScalingSeconds(const std::function<void()>& work)
{
    double best = 1e30;
    for (int measurement = 0; measurement < 5; ++measurement) {
        const double start = ProcessSeconds();
        double elapsed = 0.0;
        int runs = 0;
        do {
            work();
            ++runs;
            elapsed = ProcessSeconds() - start;
        } while (elapsed < 0.05);
        best = std::min(best, elapsed / runs);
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
    std::printf("%-34s %9d: %9.5f s %9d: %9.5f s   ratio %6.1f\n", what, small, a, small * 10, b, b / a);
}
