// Reading and writing generated version-1 models at three sizes: a chain of
// bodies, each a child of the one before, and one triangle per body that
// repeats its closing vertex, so that every triangle leaves the warning
// "Duplicate vertex removed in polygon." pending. The time per record stays
// flat when neither the pending warnings nor the depth of the chain cost
// anything per record.

#include "bench/bench_clock.h"
#include "model/model.h"
#include "toolkit/message_list.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void writeModel(const std::string& path, int bodies)
{
    std::ofstream out(path);
    out << "Kor Graphic Model File\nv1.30\nM 1 skin\n3 0.8 0.6 0.5\n0\n";
    for (int b = 1; b <= bodies; ++b)
        out << "X\n b" << b << "\n " << b << "\n b" << b - 1 << "\n " << b - 1
            << "\n 1 0 0\n 0 1 0\n 0 0 1\n 0 0.1 0\n";
    for (int b = 1; b <= bodies; ++b)
        out << "F " << b << " 1 4\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n0 0 0 -1\n";
}

} // namespace

int main()
{
    char dir[] = "/tmp/pixreel-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string path = std::string(dir) + "/chain.mdl";
    const int sizes[] = {24000, 48000, 96000};
    double readPerRecord[3] = {0, 0, 0}, writePerRecord[3] = {0, 0, 0};
    int status = 0;
    for (int i = 0; i < 3; ++i) {
        const int bodies = sizes[i];
        writeModel(path, bodies);
        gMessageList.clear();

        // The best of three runs: other work on the machine only adds.
        double read = 1e9, write = 1e9;
        int warnings = 0, polygons = 0;
        for (int run = 0; run < 3; ++run) {
            gMessageList.clear();
            auto start = std::chrono::steady_clock::now();
            KaModel model;
            model.readFile(path.c_str());
            read = std::min(read, secondsSince(start));
            warnings = gMessageList.count();
            polygons = int(model.polygons.size());
            if (gMessageList.errorPending() || model.countBodies() != bodies)
                status = 1;

            // The warnings of the read stay pending while writing.
            start = std::chrono::steady_clock::now();
            std::ostringstream text;
            model.writeV1(text);
            write = std::min(write, secondsSince(start));
            if (gMessageList.errorPending())
                status = 1;
        }
        gMessageList.clear();

        const double records = 2.0 * bodies + 1;
        readPerRecord[i] = read / records;
        writePerRecord[i] = write / records;
        std::printf("%6d bodies in one chain, %6d triangles, %6d warnings pending: read %.3f s (%.2f us per "
                    "record), write %.3f s (%.2f us per record)\n",
            bodies, polygons, warnings, read, 1e6 * readPerRecord[i], write, 1e6 * writePerRecord[i]);
    }
    std::printf("time per record, largest over smallest (4 times the records): read %.2f, write %.2f "
                "(1.00 is flat)\n",
        readPerRecord[2] / readPerRecord[0], writePerRecord[2] / writePerRecord[0]);
    unlink(path.c_str());
    rmdir(dir);
    if (status)
        std::fprintf(stderr, "a model did not read or write as expected\n");
    return status;
}
