// Work of the toolkit that must grow with its input, not with its square:
// each case runs at two sizes ten times apart and prints the ratio of the
// times (near 10 for linear work). Reading nested blocks also prints the
// ratio of the peak memory of a child process that does only that. An
// argument runs only the cases whose name holds it.

#include "toolkit/environment.h"
#include "toolkit/path.h"
#include "toolkit/str.h"
#include "toolkit/string_sort.h"
#include "toolkit/string_stream.h"
#include "toolkit/tag_node.h"

#include "bench/peak_memory.h"
#include "bench/scaling_report.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Peak resident memory, in MB, of a fresh process that reads nested blocks
// round the given number of leaves.
double PeakMegabytes(int leaves) { return ChildPeakMegabytes("nested " + std::to_string(leaves)); }

// Only the cases whose name holds this text, when given.
const char* gOnly = nullptr;

void Report(const char* what, int small, const std::function<void(int)>& work)
{
    ReportScaling(gOnly, what, small, work);
}

// An environment with no variables, so that no name is found.
class EmptyEnv : public KtAbstractEnv {
public:
    char* getVar(const char*) override { return nullptr; }
    void setVar(const char*, const char*) override { }
};

std::string NestedBlocks(int leaves)
{
    std::string text;
    for (int i = 0; i < 250; ++i)
        text += "N {\n";
    for (int i = 0; i < leaves; ++i)
        text += "LEAF: 0123456789\n";
    for (int i = 0; i < 250; ++i)
        text += "}\n";
    return text;
}

} // namespace

void ReadNested(int leaves)
{
    std::string text = NestedBlocks(leaves);
    KtISStream in(text.c_str());
    KtTagNode tree;
    tree.read(in);
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "nested") {
        ReadNested(std::atoi(argv[2]));
        std::printf("%ld\n", PeakKilobytes());
        return 0;
    }
    if (argc == 2)
        gOnly = argv[1];
    Report("line read, characters", 1000000, [](int n) {
        std::istringstream in(std::string(size_t(n), 'l'));
        KtStr line;
        line.readLine(in);
    });
    Report("$ expansion, dollars", 10000, [](int n) {
        EmptyEnv env;
        KtStr text(std::string(size_t(n), '$').c_str());
        text.expandEnv(env);
    });
    Report("string stream output, bytes", 10000000, [](int n) {
        KtOSStream os;
        for (int i = 0; i < n / 100; ++i)
            os << "012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678"
                  "9";
    });
    Report("distinct user tags", 2000, [](int n) {
        KtTagNode tags;
        for (int i = 0; i < n; ++i) {
            KtStr path;
            path.format("TAG%dX", i);
            tags.setValueAt(path, KtStr("v"));
        }
    });
    Report("string sort, equal strings", 4000, [](int n) {
        // Sized once: the arrays reallocate at every append.
        KtArray<KtStr> strings(n);
        KtArray<int> permutation(n);
        for (int i = 0; i < n; ++i) {
            strings[i] = KtStr("same");
            permutation[i] = i;
        }
        KtQuickSortStrings(strings, permutation, 0, 0, n - 1);
    });
    Report("tokenising one line, values", 40000, [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "1.5 ";
        KtStr line(text.c_str());
        double v;
        while (line.takeDouble(v, false)) {
        }
    });
    Report("dotted tag path, components", 10000, [](int n) {
        std::string path = "a";
        for (int i = 1; i < n; ++i)
            path += ".a";
        KtTagNode tree;
        tree.setValueAt(KtStr(path.c_str()), KtStr("v"));
    });
    Report("absolute path, components", 10000, [](int n) {
        std::string path;
        for (int i = 0; i < n; ++i)
            path += "/d";
        KtMakeAbsolutePath(path.c_str(), nullptr);
    });
    Report("nested blocks, leaves", 4000, ReadNested);
    if (gOnly && !std::strstr("nested blocks, peak memory", gOnly))
        return 0;
    double base = PeakMegabytes(0);
    double small = PeakMegabytes(4000);
    double large = PeakMegabytes(40000);
    std::printf("%-34s %9d: %8.1f MB %8d: %8.1f MB   ratio %6.1f (above %.1f MB)\n", "nested blocks, peak memory", 4000,
        small - base, 40000, large - base, (large - base) / (small - base), base);
    return 0;
}
