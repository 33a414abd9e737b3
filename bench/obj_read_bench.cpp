// Reading a generated OBJ of one million triangles (positions, normals,
// texture coordinates, four groups, three materials) with the Wavefront
// reader and, in the same run, with tinyobjloader; prints MB/s, faces/s and
// the ratio, for the first reading of each (into fresh memory) and for the
// best of three, and the peak memory of a fresh process of each reader that
// reads the file once.

#include "bench/peak_memory.h"
#include "toolkit/message_list.h"
#include "wavefront/obj_model.h"

#include <tiny_obj_loader.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr int kColumns = 1000, kRows = 500; // 1000 x 500 quads, two triangles each

void writeObj(const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(out, "# %d triangles\n", kColumns * kRows * 2);
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kColumns; ++c)
            std::fprintf(out, "v %.6f %.6f %.6f\n", c * 0.01, r * 0.01, 0.05 * ((r * 7 + c * 3) % 11));
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kColumns; ++c)
            std::fprintf(out, "vt %.6f %.6f\n", double(c) / kColumns, double(r) / kRows);
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kColumns; ++c)
            std::fprintf(out, "vn %.4f %.4f %.4f\n", 0.1 * (c % 3), 0.1 * (r % 3), 0.9);
    const char* materials[] = {"skin", "cloth", "metal"};
    for (int r = 0; r < kRows; ++r) {
        if (r % (kRows / 4) == 0)
            std::fprintf(out, "g part%d\n", r / (kRows / 4));
        if (r % 25 == 0)
            std::fprintf(out, "usemtl %s\n", materials[(r / 25) % 3]);
        for (int c = 0; c < kColumns; ++c) {
            const int a = r * (kColumns + 1) + c + 1, b = a + 1, d = a + kColumns + 1, e = d + 1;
            std::fprintf(out, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, e, e, e);
            std::fprintf(out, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, e, e, e, d, d, d);
        }
    }
    std::fclose(out);
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Times {
    double first = 0; // into memory the process never used
    double best = 1e30; // of three, the later ones into memory given back
};

// What was read is released outside the time.
template <class Result, class Read> Times time(Read read)
{
    Times t;
    for (int i = 0; i < 3; ++i) {
        Result result;
        const auto start = std::chrono::steady_clock::now();
        read(result);
        const double s = seconds(start);
        if (i == 0)
            t.first = s;
        t.best = std::min(t.best, s);
    }
    return t;
}

struct TinyObj {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
};

bool readOurs(const std::string& path, KaWFModel& model)
{
    model.readFile(path.c_str(), false);
    return !KtFlushMessages();
}

bool readTheirs(const std::string& path, TinyObj& t)
{
    std::string warn, err, dir = path.substr(0, path.rfind('/'));
    if (tinyobj::LoadObj(&t.attrib, &t.shapes, &t.materials, &warn, &err, path.c_str(), dir.c_str(), false))
        return true;
    std::fprintf(stderr, "tinyobjloader: %s\n", err.c_str());
    return false;
}

// Peak resident memory, in MB, of a fresh process of this program that reads
// the file once with the named reader.
double peakMegabytes(const char* reader, const std::string& path)
{
    return ChildPeakMegabytes(std::string(reader) + " " + path);
}

} // namespace

int main(int argc, char** argv)
{
    // The child of peakMegabytes: one reading, then the peak in kB.
    if (argc == 3) {
        bool read = false;
        if (std::strcmp(argv[1], "wavefront") == 0) {
            KaWFModel model;
            read = readOurs(argv[2], model);
        } else {
            TinyObj t;
            read = readTheirs(argv[2], t);
        }
        std::printf("%ld\n", read ? PeakKilobytes() : 0L);
        return read ? 0 : 1;
    }
    char dir[] = "/tmp/pixreel-obj-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(dir) + "/grid.obj";
    writeObj(path);
    struct stat st;
    stat(path.c_str(), &st);
    const double megabytes = double(st.st_size) / 1e6;
    const double faces = double(kColumns) * kRows * 2;

    size_t ours = 0, theirs = 0;
    const Times oursTime = time<KaWFModel>([&](KaWFModel& model) {
        if (!readOurs(path, model))
            std::exit(1);
        ours = model.elements.size();
    });
    const Times theirsTime = time<TinyObj>([&](TinyObj& t) {
        if (!readTheirs(path, t))
            std::exit(1);
        theirs = 0;
        for (const tinyobj::shape_t& s : t.shapes)
            theirs += s.mesh.num_face_vertices.size();
    });
    const double oursPeak = peakMegabytes("wavefront", path), theirsPeak = peakMegabytes("tinyobjloader", path);
    unlink(path.c_str());
    rmdir(dir);

    std::printf("OBJ of %.0f triangles, %.1f MB; releasing is not timed\n", faces, megabytes);
    for (int pass = 0; pass < 2; ++pass) {
        const double a = pass ? oursTime.best : oursTime.first, b = pass ? theirsTime.best : theirsTime.first;
        std::printf("%s:\n", pass ? "best of three readings" : "first reading");
        std::printf("  %-14s %7.3f s %7.1f MB/s %10.0f faces/s\n", "wavefront", a, megabytes / a, faces / a);
        std::printf("  %-14s %7.3f s %7.1f MB/s %10.0f faces/s\n", "tinyobjloader", b, megabytes / b, faces / b);
        std::printf("  ratio (tinyobjloader time / wavefront time): %.2f\n", b / a);
    }
    std::printf("peak memory of one reading in a fresh process:\n");
    std::printf("  %-14s %7.1f MB\n  %-14s %7.1f MB\n", "wavefront", oursPeak, "tinyobjloader", theirsPeak);
    std::printf("  ratio (wavefront peak / tinyobjloader peak): %.2f\n", oursPeak / theirsPeak);
    return ours == size_t(faces) && theirs == size_t(faces) ? 0 : 1;
}
