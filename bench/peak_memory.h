#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Peak resident memory of this process so far, in kB (VmHWM).
inline long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Runs this program again with the arguments and reads the number of kB
// that the child prints, in MB: exec gives the child a memory of its own, so
// its peak is that of its work alone.
inline double ChildPeakMegabytes(const std::string& arguments)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 0;
    self[n] = '\0';
    const std::string command = std::string(self) + " " + arguments;
    FILE* child = popen(command.c_str(), "r");
    double kb = 0;
    if (child) {
        if (std::fscanf(child, "%lf", &kb) != 1)
            kb = 0;
        pclose(child);
    }
    return kb / 1024;
}
