// Reading a generated version-2 model into model data and converting it
// into the body model, at half and at full size, so that the growth with
// the element count shows.

#include "bench/bench_clock.h"
#include "model/model.h"
#include "modeldata/model_data.h"
#include "toolkit/message_list.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Generates a model text, reads it into KaModelData and converts that into a KaModel, timing the
// two steps apart. main does this for 5,000 and 10,000 bodies and divides each time by the number
// of elements, so a step whose cost grows in proportion to the model shows a ratio near 1.
// Messages are flushed after each step, outside the timing. A failure sets the exit status but
// does not stop the run.
constexpr int kVerticesPerBody = 20;

// Bodies in a binary tree; each body has its own set of 20 vertices, five
// quadrilaterals over them and a FLEX effect on four of them.
void writeModel(const std::string& path, int bodies)
{
    std::ofstream out(path);
    out << "Kor Graphic Model File\nv2.00\nMATERIAL {\n  NAME: skin\n  DIFFUSE: 1 0.5 0.5\n}\n";
    for (int b = 0; b < bodies; ++b) {
        out << "BODY {\n  NAME: b" << b << "\n  COORDINATE_SYSTEM {\n    TRANSLATION: 0 1 0\n"
            << "    ROTATION: 0 0 0.1 X Y Z\n  }\n  PARENT_NAME: ";
        // Body b hangs on body (b - 1) / 2: 1 and 2 on 0, 3 and 4 on 1. A parent thus comes
        // earlier in the file than its children, and the tree stays shallow as the body count
        // grows.
        if (b == 0)
            out << "GLOBAL";
        else
            out << 'b' << (b - 1) / 2;
        out << "\n}\n";
    }
    for (int b = 0; b < bodies; ++b) {
        out << "VERTICES {\n  NAME: b" << b << "_vertices\n  COORDINATES {\n";
        for (int v = 0; v < kVerticesPerBody; ++v)
            out << "    " << v << ' ' << b * 0.5 << ' ' << (v % 4) * 0.25 << '\n';
        out << "  }\n";
        // Body 0 has no parent body to flex towards, so it gets no effect.
        if (b > 0)
            out << "  EFFECTS {\n    FLEX {\n      BODY: b" << (b - 1) / 2
                << "\n      WEIGHTS {\n        0.5 1\n        0.5 2\n        0.25 3\n        0.25 4\n      }\n"
                << "    }\n  }\n";
        out << "}\n";
        out << "GEOMETRY {\n  BODY: b" << b << "\n  VERTICES: b" << b << "_vertices\n  MATERIAL_GROUP {\n"
            << "    MATERIAL: skin\n    POLYGONS {\n";
        // Vertex numbers in the file start at 1. The five polygons use 1 to 4, 5 to 8 and so on up
        // to 17 to 20, so no vertex is shared or left over.
        for (int q = 0; q < kVerticesPerBody / 4; ++q)
            out << "      " << 4 * q + 1 << ' ' << 4 * q + 2 << ' ' << 4 * q + 3 << ' ' << 4 * q + 4 << '\n';
        out << "    }\n  }\n}\n";
    }
}

} // namespace

int main()
{
    char dir[] = "/tmp/pixreel-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    int status = 0;
    double readPerElement[2] = {0, 0}, convertPerElement[2] = {0, 0};
    const int sizes[2] = {5000, 10000};
    for (int i = 0; i < 2; ++i) {
        int bodies = sizes[i];
        std::string path = std::string(dir) + "/model.mdl";
        // The stream inside writeModel closes on return, so the file is complete before the clock
        // starts.
        writeModel(path, bodies);

        auto start = std::chrono::steady_clock::now();
        KaModelData data;
        data.readFile(path.c_str(), true);
        double read = secondsSince(start);
        if (KtFlushMessages())
            status = 1;

        start = std::chrono::steady_clock::now();
        KaModel model;
        data.toModel(model);
        double convert = secondsSince(start);
        if (KtFlushMessages())
            status = 1;

        // One body counts as 20 vertices, 5 polygons and itself, 26 elements. That makes 130,000
        // at half size and 260,000 at full size.
        long elements = long(bodies) * (kVerticesPerBody + kVerticesPerBody / 4 + 1);
        readPerElement[i] = read / double(elements);
        convertPerElement[i] = convert / double(elements);
        std::printf("%6d bodies, %7d vertices, %6zu polygons: read %.3f s, convert %.3f s\n", bodies,
            bodies * kVerticesPerBody, model.polygons.size(), read, convert);
        unlink(path.c_str());
    }
    // Index 0 is the half size and index 1 the full size. If the time per element doubled, the
    // ratio would be 2.00, the sign of a quadratic step.
    std::printf("time per element, full size over half size: read %.2f, convert %.2f (1.00 is linear)\n",
        readPerElement[1] / readPerElement[0], convertPerElement[1] / convertPerElement[0]);
    rmdir(dir);
    return status;
}
