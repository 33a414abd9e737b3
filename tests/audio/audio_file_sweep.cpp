// audio_file_sweep [--trace] SEED...: every cut of each seed and every change of a 2-
// or 4-byte field in it (to 0, 1, the largest positive and negative-one
// values, or the file's size and near it, in either byte order), read from
// memory and by file. Built with the sanitizers it finds what they find;
// under valgrind, memcheck sees the uses of uninitialised values in the
// audio library, which the samples read are made to show. Prints a line a
// seed; fails when a variant reads by file and from memory to different
// samples. scripts/sweep-audio runs it over a seed of every format and
// encoding; ctest, over a few small ones.
#include "audio/audio_samples.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "toolkit/message_list.h"

namespace {

struct Counts {
    long variants = 0, read = 0, readFromFile = 0, differ = 0, silent = 0;
};

std::vector<char> framesOf(const KtAudioSamples& samples)
{
    std::vector<char> bytes(samples.getByteSize());
    samples.copyFrames(bytes.data(), samples.getFrameCount(), 0);
    return bytes;
}

// A branch on every sample, so that memcheck reports one that the library
// made of uninitialised memory here, after the variant that made it.
bool silent(const std::vector<char>& bytes)
{
    uint32_t hash = 2166136261u;
    for (char byte : bytes)
        hash = (hash ^ uint8_t(byte)) * 16777619u;
    return hash == 2166136261u;
}

void readVariant(const std::string& image, const std::string& path, Counts& counts)
{
    ++counts.variants;
    KtAudioSamples fromMemory, fromFile;
    bool read = fromMemory.readMemory(image.data(), image.data() + image.size());
    gMessageList.clear();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
    bool readFromFile = fromFile.readFile(path.c_str());
    gMessageList.clear();
    counts.read += read;
    counts.readFromFile += readFromFile;
    if (read) {
        std::vector<char> frames = framesOf(fromMemory);
        counts.silent += silent(frames);
        if (readFromFile && framesOf(fromFile) != frames) {
            ++counts.differ;
            std::fprintf(
                stderr, "A variant of %zu bytes reads to other samples by file than from memory.\n", image.size());
        }
    }
}

std::string field(uint64_t value, int bytes, bool big)
{
    std::string text(size_t(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        text[size_t(big ? bytes - 1 - i : i)] = char(value >> (8 * i));
    return text;
}

Counts sweep(const std::string& seed, const std::string& path, bool trace)
{
    Counts counts;
    // Variants that come out the same are read once (by their hashes: a
    // seed of 4 KB has 100,000).
    std::hash<std::string> hash;
    std::unordered_set<size_t> seen {hash(seed)};
    auto variant = [&](const std::string& image, const std::string& what) {
        if (!seen.insert(hash(image)).second)
            return;
        if (trace)
            std::fprintf(stderr, "%s\n", what.c_str());
        readVariant(image, path, counts);
    };
    for (size_t length = 0; length < seed.size(); ++length)
        variant(seed.substr(0, length), "cut at " + std::to_string(length));
    const uint64_t size = seed.size();
    const uint64_t values2[] = {0, 1, 0x7fff, 0xffff};
    const uint64_t values4[] = {0, 1, 0x7fffffff, 0xffffffff, size - 9, size - 8, size - 7, size - 1, size, size + 1};
    for (int bytes : {2, 4}) {
        for (size_t at = 0; at + size_t(bytes) <= seed.size(); ++at) {
            for (uint64_t value : bytes == 2 ? std::vector<uint64_t>(values2, values2 + 4)
                                             : std::vector<uint64_t>(values4, values4 + 10)) {
                for (bool big : {false, true}) {
                    std::string image = seed;
                    image.replace(at, size_t(bytes), field(value, bytes, big));
                    variant(image,
                        "at " + std::to_string(at) + ": " + std::to_string(value) + " in " + std::to_string(bytes)
                            + (big ? " bytes, big-endian" : " bytes, little-endian"));
                }
            }
        }
    }
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    // Each variant named on standard error before it is read, to find one
    // that a report follows.
    bool trace = argc > 1 && std::string(argv[1]) == "--trace";
    if (argc < 2 + trace) {
        std::fprintf(stderr, "usage: audio_file_sweep [--trace] SEED...\n");
        return 2;
    }
    // Memory is faster to write a file to than a disk, a hundred thousand
    // times.
    char shared[] = "/dev/shm/pixreel-sweep-XXXXXX", temporary[] = "/tmp/pixreel-sweep-XXXXXX";
    const char* folder = mkdtemp(shared) ? shared : mkdtemp(temporary);
    if (!folder)
        return 2;
    std::string path = std::string(folder) + "/variant";
    int status = 0;
    for (int i = 1 + trace; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream seed;
        if (in)
            seed << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "Cannot read %s.\n", argv[i]);
            status = 2;
            continue;
        }
        Counts counts = sweep(seed.str(), path, trace);
        std::printf("%s: %ld variants, %ld read from memory, %ld by file, %ld silent, %ld read otherwise by file\n",
            argv[i], counts.variants, counts.read, counts.readFromFile, counts.silent, counts.differ);
        std::fflush(stdout);
        if (counts.differ)
            status = 1;
    }
    std::remove(path.c_str());
    rmdir(folder);
    return status;
}
