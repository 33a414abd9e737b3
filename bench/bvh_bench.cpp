// Read throughput of a generated BVH file of 60 joints and 20,000 frames,
// beside a plain strtod loop over the same motion text in the same run.

#include "bench/bench_clock.h"
#include "exchange/bvh.h"
#include "toolkit/message_list.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const int kJoints = 60;
const int kFrames = 20000;

// A chain of joints, the root with six channels, the others with three
// rotations; the motion's values as "%.6f" like the usual exporters.
std::string MakeFile(std::string& motionText)
{
    std::string text = "HIERARCHY\nROOT J0\n{\n\tOFFSET 0 0 0\n\tCHANNELS 6 Xposition Yposition Zposition "
                       "Zrotation Xrotation Yrotation\n";
    for (int j = 1; j < kJoints; ++j)
        text += "JOINT J" + std::to_string(j) + "\n{\n\tOFFSET 0 1.5 0\n\tCHANNELS 3 Zrotation Xrotation Yrotation\n";
    text += "End Site\n{\n\tOFFSET 0 1 0\n}\n";
    for (int j = 0; j < kJoints; ++j)
        text += "}\n";
    text += "MOTION\nFrames: " + std::to_string(kFrames) + "\nFrame Time: 0.008333\n";
    const int channels = 6 + 3 * (kJoints - 1);
    char value[32];
    for (int f = 0; f < kFrames; ++f) {
        for (int k = 0; k < channels; ++k) {
            int n = std::snprintf(value, sizeof value, "%.6f ", 90.0 * std::sin(0.001 * f + k));
            motionText.append(value, n);
        }
        motionText += '\n';
    }
    return text + motionText;
}

} // namespace

int main()
{
    std::string motionText;
    const std::string text = MakeFile(motionText);
    char path[] = "/tmp/pixreel-bvh-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 1;
    close(fd);
    std::ofstream(path, std::ios::binary) << text;
    const double mb = double(text.size()) / (1024.0 * 1024.0);

    auto start = std::chrono::steady_clock::now();
    KaBVH bvh;
    bvh.readFile(path);
    const double readSeconds = secondsSince(start);
    std::remove(path);
    if (KtFlushMessages() || bvh.frames.count() != kFrames)
        return 1;

    // The same numbers through strtod alone, from memory.
    start = std::chrono::steady_clock::now();
    const char* p = motionText.c_str();
    char* end = nullptr;
    double sum = 0.0;
    long count = 0;
    for (;;) {
        double v = std::strtod(p, &end);
        if (end == p)
            break;
        sum += v;
        ++count;
        p = end;
    }
    const double strtodSeconds = secondsSince(start);
    const double motionMb = double(motionText.size()) / (1024.0 * 1024.0);

    std::printf("BVH of %d joints x %d frames, %ld values (checksum %.3f)\n", kJoints, kFrames, count, sum);
    std::printf("KaBVH::readFile  %7.1f MB  %7.3f s  %8.1f MB/s\n", mb, readSeconds, mb / readSeconds);
    std::printf("strtod loop      %7.1f MB  %7.3f s  %8.1f MB/s\n", motionMb, strtodSeconds, motionMb / strtodSeconds);
    std::printf(
        "ratio reader / strtod  %.2f (target at least 0.50)\n", (mb / readSeconds) / (motionMb / strtodSeconds));
    return 0;
}
