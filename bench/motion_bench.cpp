// Read throughput of a generated motion of 20,000 frames of 100 system
// variables ("%.8g" values), in the text and in the binary system-variable
// file, beside a plain strtod loop over the bytes of the text file in memory.

#include "motion/motion.h"
#include "toolkit/message_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Builds a motion in memory, writes it once as text and once as binary, and measures how fast
// KaMotion reads each file back. StrtodSpeed gives the yardstick, running over the text file's
// bytes already loaded in memory. The speeds are in MB of the file concerned, so the text and
// binary figures rest on different byte counts for the same frames. A speed of 0 stands for a
// failed read and turns into exit status 1 at the end of main.
const int kFrames = 20000;
const int kSysVars = 100;
const int kRuns = 3;

double Megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

// Gives 0 when the file cannot be examined, which makes the speed computed from it 0 as well and
// so counts as a failure.
double FileBytes(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? double(st.st_size) : 0.0;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The best of a few runs, in MB/s; 0 when a read failed.
double ReaderSpeed(const std::string& name, const KaMotion& written)
{
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        KaMotion read;
        read.readFile(name.c_str());
        best = std::min(best, Seconds(start));
        // A message or a different frame count voids the whole measurement, not just this run.
        if (KtFlushMessages() || read.frameCount() != written.frameCount())
            return 0.0;
    }
    return Megabytes(FileBytes(name)) / best;
}

// Every number of the bytes converted with strtod, the rest stepped over.
double StrtodSpeed(const std::string& bytes, double& sum)
{
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        const char* p = bytes.c_str();
        const char* end = p + bytes.size();
        // Reset for each run, so the checksum is that of one pass and does not depend on kRuns.
        sum = 0.0;
        while (p < end) {
            char* next;
            double v = std::strtod(p, &next);
            // Nothing converted means p is at text that is no number, so one byte is skipped. In
            // "x 1.5" the first call fails at x, and the second starts at the space and yields
            // 1.5. Without the step the loop would never end.
            if (next == p) {
                ++p;
            } else {
                sum += v;
                p = next;
            }
        }
        best = std::min(best, Seconds(start));
    }
    return Megabytes(double(bytes.size())) / best;
}

} // namespace

int main()
{
    char dir[] = "/tmp/pixreel-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    KaMotion motion;
    // One frame object is refilled for each id. Variable k swings within 3.7 * (k + 1), from 3.7
    // for the first to 370 for the last, so the numbers vary in length.
    KaFrame frame(0, kSysVars);
    for (int id = 1; id <= kFrames; ++id) {
        frame.id = id;
        for (int k = 0; k < kSysVars; ++k)
            frame.values[k].value = float(std::sin(id * 0.01 + k) * (k + 1) * 3.7);
        motion.appendFrame(frame);
    }
    motion.setFrameRate(30);
    std::string text = std::string(dir) + "/motion.txt";
    std::string binary = std::string(dir) + "/motion.bin";
    motion.writeFile(text.c_str());
    // Changes the format for the second file only, as the text file has already been written.
    // Afterwards the motion serves just for its frame count.
    motion.setFormat(KaMotion::BinaryFormat);
    motion.writeFile(binary.c_str());
    // Covers the messages of both writes; if there were any, the readers are not run and their
    // speeds stay 0.
    bool ok = !KtFlushMessages();

    std::ifstream in(text);
    std::stringstream whole;
    whole << in.rdbuf();
    double sum = 0.0;
    double strtodSpeed = StrtodSpeed(whole.str(), sum);
    double textSpeed = ok ? ReaderSpeed(text, motion) : 0.0;
    double binarySpeed = ok ? ReaderSpeed(binary, motion) : 0.0;
    ok = ok && textSpeed > 0.0 && binarySpeed > 0.0;
    std::printf("text file %.1f MB, binary file %.1f MB (best of %d runs)\n", Megabytes(FileBytes(text)),
        Megabytes(FileBytes(binary)), kRuns);
    std::printf("text reader   %8.1f MB/s\n", textSpeed);
    std::printf("strtod loop   %8.1f MB/s  (over the text file's bytes in memory; checksum %.3g)\n", strtodSpeed, sum);
    std::printf("reader/strtod %8.2f\n", textSpeed / strtodSpeed);
    std::printf("binary reader %8.1f MB/s\n", binarySpeed);
    unlink(text.c_str());
    unlink(binary.c_str());
    rmdir(dir);
    return ok ? 0 : 1;
}
