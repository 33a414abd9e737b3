// The movie file against the movie library's own writer (each frame handed
// to quicktime_write_frame), for movies of JPEG frames of 640 x 480 and of
// smaller ones: the bytes handed to write calls for the movie's file over
// the movie's size S, and the time the close takes (and the whole movie,
// its frames with it). The bytes are counted by
// strace (-f -y), which sees every write of every process, the library's
// own included; the close is timed in runs without it.
// Then the pieces (extents) that a movie of 1200 frames of 640 x 480 lies in
// on a fresh ext4 disk, made in a file and mounted as a loop device (as
// root), by the movie file and by the way the build before held the room
// for the index: after each frame, from the frame's end.
// Usage: bench_movie_file [folder]: the movies are written in a new folder
// inside it (TMPDIR or /tmp by default), which goes afterwards.
#include "bench/bench_clock.h"
#include "graphics/image.h"
#include "graphics/movie_file.h"
#include "graphics/movie_writer.h"
#include "toolkit/child_process.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Case {
    long frames;
    int width, height;
};

// Eight JPEG frames of a render's kind: shading and some detail.
std::vector<std::string> Jpegs(int width, int height)
{
    std::vector<std::string> jpegs;
    for (int k = 0; k < 8; ++k) {
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t noise = (uint32_t(x * 7919 + y * 104729 + k * 31) * 2654435761u) >> 28;
                const uint32_t r = uint32_t(x * 255 / width) ^ noise, g = uint32_t(y * 255 / height) + noise;
                pixels[size_t(y) * size_t(width) + size_t(x)] = r << 24 | (g & 255) << 16 | uint32_t(k * 30) << 8 | 255;
            }
        void* blob = nullptr;
        long size = 0;
        KgEncodeJpeg(&blob, &size, pixels.data(), width, height, 90);
        jpegs.emplace_back(static_cast<const char*>(blob), size_t(size));
        KgFreeImageBlob(&blob);
    }
    return jpegs;
}

// The child: writes the movie with one writer and prints the close's time,
// that of the whole movie and the movie's size.
int Write(bool library, const Case& c, const std::string& path)
{
    const std::vector<std::string> jpegs = Jpegs(c.width, c.height);
    const std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point start;
    bool closed = false;
    if (library) {
        KgMovieWriter movie(path.c_str(), c.width, c.height, 90, 0, 60, 0, 0);
        for (long i = 0; i < c.frames; ++i) {
            const std::string& jpeg = jpegs[size_t(i) % jpegs.size()];
            if (!movie.addEncodedFrame(jpeg.data(), int(jpeg.size())))
                return 1;
        }
        start = std::chrono::steady_clock::now();
        closed = movie.close();
    } else {
        KgMovieFile movie(c.width, c.height, 60, std::time(nullptr));
        if (!movie.create(path))
            return 1;
        for (long i = 0; i < c.frames; ++i) {
            const std::string& jpeg = jpegs[size_t(i) % jpegs.size()];
            if (!movie.addFrame(jpeg.data(), jpeg.size()))
                return 1;
        }
        start = std::chrono::steady_clock::now();
        closed = movie.close();
    }
    const double seconds = secondsSince(start), all = secondsSince(opened);
    struct stat st;
    if (!closed || stat(path.c_str(), &st) != 0)
        return 1;
    std::printf("%.3f %.3f %lld\n", seconds, all, static_cast<long long>(st.st_size));
    return 0;
}

struct Figures {
    bool ok = false;
    double close = 0;
    double all = 0; // from the opening to the end of the close
    long long size = 0;
    long long bytes = 0; // handed to write calls for the movie's file
    long calls = 0;
};

// The bytes that the write calls of `log` (strace -f -y) wrote to files
// whose names hold `name`. A call that another process's interrupted is
// told in two lines, the second without the file.
void CountWrites(const std::string& log, const std::string& name, Figures& f)
{
    std::ifstream in(log);
    std::string line;
    std::vector<long> unfinished; // the processes whose call to the file goes on below
    while (std::getline(in, line)) {
        const long pid = std::atol(line.c_str());
        const size_t open = line.find('('), comma = line.find(',');
        const bool resumed = line.find("resumed>") != std::string::npos;
        auto wasUnfinished = std::find(unfinished.begin(), unfinished.end(), pid);
        if (resumed ? wasUnfinished == unfinished.end() : line.find(name, open) > comma)
            continue;
        if (resumed)
            unfinished.erase(wasUnfinished);
        if (line.find("<unfinished ...>") != std::string::npos) {
            unfinished.push_back(pid);
            continue;
        }
        const size_t result = line.rfind(") = ");
        if (result != std::string::npos && std::atoll(line.c_str() + result + 4) > 0) {
            f.bytes += std::atoll(line.c_str() + result + 4);
            ++f.calls;
        }
    }
}

// Runs this program as the child for one writer, under strace when
// `traced`.
Figures Measure(const std::string& self, bool library, const Case& c, const std::string& folder, bool traced)
{
    const std::string path = folder + "/m.mov", log = folder + "/writes.log";
    std::vector<std::string> argv;
    if (traced)
        argv = {"strace", "-f", "-y", "-qq", "--seccomp-bpf", "-e", "trace=write,pwrite64,writev,pwritev,pwritev2",
            "-e", "signal=none", "-s", "0", "-o", log};
    argv.insert(argv.end(),
        {self, "--write", library ? "library" : "file", std::to_string(c.frames), std::to_string(c.width),
            std::to_string(c.height), path});
    Figures f;
    int out[2];
    pid_t pid = -1;
    if (pipe(out) != 0)
        return f;
    const int error = KtSpawn(argv[0], argv, -1, out[1], &pid);
    close(out[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, size_t(n));
    close(out[0]);
    f.ok = error == 0 && KtChildSucceeded(KtWaitChild(pid))
        && std::sscanf(printed.c_str(), "%lf %lf %lld", &f.close, &f.all, &f.size) == 3;
    if (f.ok && traced)
        CountWrites(log, "m.mov", f);
    std::filesystem::remove(path);
    std::filesystem::remove(log);
    return f;
}

// The movie of the build before, as it lay on the disk: the frames written
// one after the other after a header, the room for an index of 16 bytes a
// frame and a little more held in whole pages from the end of each frame
// (so that the frame's own blocks come later, when they are written back),
// the index written after the last frame and the rest cut off.
bool WriteHeldAfterEachFrame(const Case& c, const std::string& path)
{
    const std::vector<std::string> jpegs = Jpegs(c.width, c.height);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const off_t header = 8, emptyIndex = 1024;
    off_t end = header, reserved = header;
    auto reserve = [&](off_t last, long frames) {
        const off_t room = (last + emptyIndex + off_t(frames) * 16 + 4095) / 4096 * 4096;
        const off_t from = std::max(last, reserved);
        if (room > reserved && fallocate(fd, 0, from, room - from) != 0)
            return false;
        reserved = std::max(room, reserved);
        return true;
    };
    bool ok = reserve(end, 0);
    for (long i = 0; ok && i < c.frames; ++i) {
        const std::string& jpeg = jpegs[size_t(i) % jpegs.size()];
        ok = reserve(end + off_t(jpeg.size()), i + 1)
            && pwrite(fd, jpeg.data(), jpeg.size(), end) == ssize_t(jpeg.size());
        end += off_t(jpeg.size());
    }
    const std::string index(size_t(emptyIndex + c.frames * 8), '\0');
    ok = ok && pwrite(fd, index.data(), index.size(), end) == ssize_t(index.size())
        && ftruncate(fd, end + off_t(index.size())) == 0;
    return close(fd) == 0 && ok;
}

// The extents of the file once it is written back; -1 when they are not
// known.
long Extents(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    fiemap map {};
    map.fm_length = FIEMAP_MAX_OFFSET;
    map.fm_flags = FIEMAP_FLAG_SYNC;
    const bool mapped = fd >= 0 && ioctl(fd, FS_IOC_FIEMAP, &map) == 0;
    if (fd >= 0)
        close(fd);
    return mapped ? long(map.fm_mapped_extents) : -1;
}

bool Run(const std::vector<std::string>& argv)
{
    pid_t pid = -1;
    return KtSpawn(argv[0], argv, -1, -1, &pid) == 0 && KtChildSucceeded(KtWaitChild(pid));
}

// The extents of the movie of `c` on a fresh ext4 disk in `folder`, written
// by the movie file or the old way; -1 when the disk cannot be made.
long ExtentsOnAFreshDisk(const Case& c, const std::string& folder, bool before)
{
    const std::string image = folder + "/ext4.img", disk = folder + "/ext4", path = disk + "/m.mov";
    long extents = -1;
    mkdir(disk.c_str(), 0755);
    if (Run({"truncate", "-s", "1G", image}) && Run({"mkfs.ext4", "-q", "-F", image})
        && Run({"mount", "-o", "loop", image, disk})) {
        bool written = false;
        if (before) {
            written = WriteHeldAfterEachFrame(c, path);
        } else {
            const std::vector<std::string> jpegs = Jpegs(c.width, c.height);
            KgMovieFile movie(c.width, c.height, 60, std::time(nullptr));
            written = movie.create(path);
            for (long i = 0; written && i < c.frames; ++i)
                written
                    = movie.addFrame(jpegs[size_t(i) % jpegs.size()].data(), jpegs[size_t(i) % jpegs.size()].size());
            written = movie.close() && written;
        }
        extents = written ? Extents(path) : -1;
        Run({"umount", disk});
    }
    std::filesystem::remove(image);
    std::filesystem::remove(disk);
    return extents;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--write") == 0)
        return Write(std::strcmp(argv[2], "library") == 0, {std::atol(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])},
            argv[6]);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(argc > 1 ? argv[1] : tmp ? tmp : "/tmp") + "/bench_movie_file.XXXXXX";
    if (!mkdtemp(&folder[0])) {
        std::perror(folder.c_str());
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf(
        "Writes for the movie's file (bytes over the movie's size S, calls) and the close, in %s\n", folder.c_str());
    std::printf("%-18s %12s | %-22s | %-22s | %-24s | %s\n", "frames", "S", "movie file", "library's writer",
        "close: file, library", "whole movie: file, library");
    const Case cases[] = {{600, 640, 480}, {6000, 640, 480}, {30000, 640, 480}, {4000, 160, 120}, {30000, 1, 1}};
    bool ok = true;
    for (const Case& c : cases) {
        const Figures file = Measure(self, false, c, folder, true), library = Measure(self, true, c, folder, true);
        // The shortest of several closes (three of the long movies): the
        // machine may be shared.
        Figures fileTime, libraryTime;
        const int runs = double(c.frames) * c.width * c.height > 1e9 ? 3 : 9;
        for (int run = 0; run < runs; ++run)
            for (auto [time, isLibrary] : {std::pair {&fileTime, false}, std::pair {&libraryTime, true}}) {
                const Figures f = Measure(self, isLibrary, c, folder, false);
                if (run == 0 || !f.ok || (time->ok && f.close < time->close))
                    *time = f;
            }
        if (!(file.ok && library.ok && fileTime.ok && libraryTime.ok)) {
            std::printf("%ld frames of %d x %d: a movie could not be written\n", c.frames, c.width, c.height);
            ok = false;
            continue;
        }
        const std::string frames
            = std::to_string(c.frames) + " of " + std::to_string(c.width) + "x" + std::to_string(c.height);
        std::printf("%-18s %12lld | %6.4f S %7ld calls | %6.4f S %7ld calls | %6.3f s %6.3f s %5.2fx | %6.2f s "
                    "%6.2f s %5.2fx\n",
            frames.c_str(), file.size, double(file.bytes) / double(file.size), file.calls,
            double(library.bytes) / double(library.size), library.calls, fileTime.close, libraryTime.close,
            fileTime.close / libraryTime.close, fileTime.all, libraryTime.all, fileTime.all / libraryTime.all);
        std::fflush(stdout);
    }
    const Case big {1200, 640, 480};
    const long before = ExtentsOnAFreshDisk(big, folder, true), file = ExtentsOnAFreshDisk(big, folder, false);
    if (before < 0 || file < 0)
        std::printf("No ext4 disk could be made in a file and mounted (as root) for the extents.\n");
    else
        std::printf("\nExtents of %ld frames of %dx%d on a fresh ext4 disk: held after each frame (the build before) "
                    "%ld, the movie file %ld (%.1fx fewer)\n",
            big.frames, big.width, big.height, before, file, double(before) / double(file));
    std::filesystem::remove(folder);
    return ok ? 0 : 1;
}
