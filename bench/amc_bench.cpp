// Read throughput of a generated AMC file of 30 bones by 20,000 frames, in
// MB/s beside a plain strtod loop over the same numbers in the same run.
#include "exchange/amc.h"
#include "toolkit/message_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Generates a motion as text, writes it to a temporary file and times KaAMC::readFile on it, then
// times strtod over the same joint values held in a second string. The strtod loop's count serves
// both rates, so their ratio compares numbers per second and leaves out the frame numbers and bone
// names that only the reader has to parse. A pending message or a wrong number of samples ends the
// run with status 1 before any figure is printed.
const int kFrames = 20000;
const int kBones = 30;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    // The real files' layout: a root of six values and bones of three, each
    // number with six significant digits.
    std::string amcText = ":FULLY-SPECIFIED\n:DEGREES\n";
    std::string numbers;
    char value[32];
    for (int f = 1; f <= kFrames; ++f) {
        amcText += std::to_string(f) + "\n";
        for (int b = 0; b < kBones; ++b) {
            amcText += b == 0 ? "root" : "Bone" + std::to_string(b) + "Joint";
            for (int k = 0; k < (b == 0 ? 6 : 3); ++k) {
                // The remainder lies in 0 to 2000002, so values run from -90 to about 90. For f =
                // 1, b = 0, k = 0 it is 7919 / 11111 - 90, written as " -89.2873".
                snprintf(value, sizeof value, " %g",
                    double((f * 7919 + b * 104729 + k * 1299709) % 2000003) / 11111.0 - 90.0);
                amcText += value;
                numbers += value;
            }
            amcText += " \n";
        }
    }
    char path[] = "/tmp/pixreel-amc-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, amcText.data(), amcText.size()) != ssize_t(amcText.size()))
        return 1;
    close(fd);

    auto start = std::chrono::steady_clock::now();
    KaAMC amc;
    amc.readFile(path);
    double amcSeconds = Seconds(start);
    // Removed before the result is checked, so a failed read leaves no file behind.
    unlink(path);
    if (KtFlushMessages() || amc.samples.size() != size_t(kFrames))
        return 1;

    start = std::chrono::steady_clock::now();
    double sum = 0.0;
    long count = 0;
    const char* p = numbers.c_str();
    for (char* end;; p = end) {
        double d = strtod(p, &end);
        // strtod skips the leading space itself and leaves end at p once no number is left.
        if (end == p)
            break;
        sum += d;
        ++count;
    }
    double strtodSeconds = Seconds(start);

    double amcMB = double(amcText.size()) / (1024.0 * 1024.0);
    double numbersMB = double(numbers.size()) / (1024.0 * 1024.0);
    double amcRate = double(count) / amcSeconds, strtodRate = double(count) / strtodSeconds;
    std::printf("AMC reader   %6.1f MB  %7.3f s  %7.1f MB/s  %6.2f M numbers/s\n", amcMB, amcSeconds,
        amcMB / amcSeconds, amcRate / 1e6);
    std::printf("strtod loop  %6.1f MB  %7.3f s  %7.1f MB/s  %6.2f M numbers/s  (sum %g)\n", numbersMB, strtodSeconds,
        numbersMB / strtodSeconds, strtodRate / 1e6, sum);
    std::printf("reader / strtod, numbers per second: %.2f (target at least 0.50)\n", amcRate / strtodRate);
    return 0;
}
