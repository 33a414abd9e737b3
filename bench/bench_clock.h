#pragma once

#include <chrono>

// Seconds of the steady clock since a point taken with its now().
inline double secondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
