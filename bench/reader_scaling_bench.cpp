// Readers and writers of the exchange and Wavefront formats that must grow
// with their input, not with its square: each case runs at two sizes ten
// times apart and prints the ratio of the times (near 10 for linear work).
// An argument runs only the cases whose name holds it.

#include "bench/scaling_report.h"
#include "exchange/amc.h"
#include "exchange/asf.h"
#include "toolkit/message_list.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace {

// A version 2.1 skeleton of n bones, each below the one before it (a chain)
// or all below the root (flat).
std::string ASFText(int n, bool chain)
{
    std::string text = ":version 2.1\n:units\n  mass kg\n  length in\n  angle deg\n:root\n  axis xyz\n"
                       "  order tx ty tz rx ry rz\n  position 0 0 0\n  orientation 0 0 0\n:bonedata\n";
    for (int i = 0; i < n; ++i)
        text += "  begin\n    name b" + std::to_string(i)
            + "\n    direction 0 1 0\n    length 1\n    axis 0 0 20 xyz\n    dof rx ry rz\n"
              "    limits (-160 20) (-inf inf) (-45 45)\n  end\n";
    text += ":hierarchy\n  begin\n    root b0";
    for (int i = 1; i < n; ++i)
        text += (chain ? "\n    b" + std::to_string(i - 1) + " b" : " b") + std::to_string(i);
    return text + "\n  end\n";
}

void ReadASF(KaASF& asf, const std::string& text)
{
    std::istringstream in(text);
    asf.read(in, KtStr("/"));
    if (gMessageList.errorPending())
        std::printf("ASF read failed: %s\n", gMessageList.top()->text().c_str());
    gMessageList.clear();
}

void ASFCases(const char* only)
{
    for (bool chain : {true, false})
        ReportScaling(only, chain ? "ASF read, bones in a chain" : "ASF read, flat bones", 1000, [&](int n) {
            KaASF asf;
            ReadASF(asf, ASFText(n, chain));
        });
    ReportScaling(only, "ASF write, bones in a chain", 1000, [](int n) {
        KaASF asf;
        ReadASF(asf, ASFText(n, true));
        std::ostringstream out;
        asf.write(out);
    });
}

// One sample of a version 2.1 motion whose one node line holds n channel
// pairs. The smaller size already outgrows the caches, so that the ratio
// shows the growth of the work rather than the step from cache to memory.
void AMCCases(const char* only)
{
    ReportScaling(only, "AMC channel pairs on one line", 30000, [](int n) {
        std::string text = ":version 2.1\n:fully-specified-by-channel\n:samples\n1\nroot";
        for (int i = 0; i < n; ++i)
            text += " c" + std::to_string(i) + "=" + std::to_string(i % 360) + ".25";
        text += "\n";
        std::istringstream in(text);
        KaAMC amc;
        amc.read(in, KtStr("/"));
        if (gMessageList.errorPending())
            std::printf("AMC read failed: %s\n", gMessageList.top()->text().c_str());
        gMessageList.clear();
    });
}

} // namespace

int main(int argc, char** argv)
{
    const char* only = argc == 2 ? argv[1] : nullptr;
    ASFCases(only);
    AMCCases(only);
    return 0;
}
