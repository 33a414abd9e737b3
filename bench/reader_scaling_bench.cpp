// Readers and writers of the exchange and Wavefront formats that must grow
// with their input, not with its square: each case runs at two sizes ten
// times apart and prints the ratio of the times (near 10 for linear work).
// An argument runs only the cases whose name holds it.

#include "bench/scaling_report.h"
#include "wavefront/obj_model.h"

#include <sstream>
#include <string>

namespace {

void ReadObj(const std::string& text)
{
    std::istringstream in(text);
    KaWFModel model;
    model.readStream(in, false);
}

void ObjCases(const char* only)
{
    ReportScaling(only, "OBJ distinct groups", 10000, [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "g group" + std::to_string(i) + "\nv 0 0 0\n";
        ReadObj(text);
    });
    ReportScaling(only, "OBJ group names, then vertices", 2500, [](int n) {
        std::string text = "g";
        for (int i = 0; i < n; ++i)
            text += " group" + std::to_string(i);
        text += "\n";
        for (int i = 0; i < n; ++i)
            text += "v 0 0 0\n";
        ReadObj(text);
    });
}

} // namespace

int main(int argc, char** argv)
{
    const char* only = argc == 2 ? argv[1] : nullptr;
    ObjCases(only);
    return 0;
}
