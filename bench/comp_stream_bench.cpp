// Read throughput of a data file through a plain file stream and through the
// gunzip pipe of the compressed input stream.

#include "toolkit/comp_stream.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Writes a text file of two million lines, packs a copy with gzip and reads both through
// KtCompIFStream line by line. The count adds one byte per line for the newline that getline
// drops, so both speeds are in unpacked bytes. The time includes opening the stream.
double ReadSeconds(const std::string& name, size_t* bytes)
{
    auto start = std::chrono::steady_clock::now();
    KtCompIFStream in(name.c_str());
    std::string line;
    *bytes = 0;
    while (std::getline(in, line))
        *bytes += line.size() + 1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    char dir[] = "/tmp/pixreel-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string plain = std::string(dir) + "/data.txt";
    {
        // The enclosing block closes the stream, so the file is complete before gzip reads it.
        std::ofstream out(plain);
        for (int i = 0; i < 2000000; ++i)
            out << "v " << i * 0.25 << ' ' << i % 977 << " 1.5 -2.25 0.125\n";
    }
    std::string packed = plain + ".gz";
    pid_t pid = fork();
    if (pid == 0) {
        execlp("gzip", "gzip", "-k", "-6", plain.c_str(), static_cast<char*>(nullptr));
        // Reached only if gzip could not be started; the parent sees 127 and gives up.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;

    for (const std::string& name : {plain, packed}) {
        size_t bytes = 0;
        // The best of three runs is kept, starting from a time no run should reach.
        double best = 1e9;
        for (int run = 0; run < 3; ++run)
            best = std::min(best, ReadSeconds(name, &bytes));
        std::printf("%-10s %8.1f MB in %6.3f s: %7.1f MB/s\n", name == plain ? "plain" : "gzip pipe", bytes / 1e6, best,
            bytes / 1e6 / best);
    }
    std::remove(packed.c_str());
    std::remove(plain.c_str());
    rmdir(dir);
    return 0;
}
