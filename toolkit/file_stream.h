#pragma once

#include <fstream>

// The output file stream of the system; callers test its state after
// construction.
class KtOFStream : public std::ofstream {
public:
    KtOFStream() = default;
    explicit KtOFStream(const char* name, std::ios::openmode mode = std::ios::out)
        : std::ofstream(name, mode)
    {
    }
};
