// Read throughput of a generated motion of 100,000 frames of 100 system
// variables, in the text and in the binary system-variable file.

#include "motion/motion.h"
#include "toolkit/message_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

const int kFrames = 100000;
const int kSysVars = 100;

double FileMegabytes(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? double(st.st_size) / (1024.0 * 1024.0) : 0.0;
}

bool Measure(const char* label, const std::string& name, const KaMotion& written)
{
    auto start = std::chrono::steady_clock::now();
    KaMotion read;
    read.readFile(name.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (KtFlushMessages() || read.frameCount() != written.frameCount())
        return false;
    double mb = FileMegabytes(name);
    std::printf("%-7s %8.1f MB  %7.3f s  %8.1f MB/s\n", label, mb, seconds, mb / seconds);
    return true;
}

} // namespace

int main()
{
    char dir[] = "/tmp/pixreel-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    KaMotion motion;
    KaFrame frame(0, kSysVars);
    for (int id = 1; id <= kFrames; ++id) {
        frame.id = id;
        for (int k = 0; k < kSysVars; ++k)
            frame.values[k].value = float((id * 7 + k * 13) % 1000) * 0.125f - 60.0f;
        motion.appendFrame(frame);
    }
    motion.setFrameRate(30);
    std::string text = std::string(dir) + "/motion.txt";
    std::string binary = std::string(dir) + "/motion.bin";
    motion.writeFile(text.c_str());
    motion.setFormat(KaMotion::BinaryFormat);
    motion.writeFile(binary.c_str());
    bool ok = !KtFlushMessages() && Measure("text", text, motion) && Measure("binary", binary, motion);
    unlink(text.c_str());
    unlink(binary.c_str());
    rmdir(dir);
    return ok ? 0 : 1;
}
