// AMC motions, checked and converted against a fixed small skeleton, and
// written back.
#include "exchange/amc.h"
#include "exchange/asf.h"
#include "fuzz/fuzz_input.h"

#include <sstream>

namespace {

const char* const kSkeleton = ":version 2.1\n:units\n  mass kg\n  length cm\n  angle deg\n"
                              ":root\n  axis xyz\n  order tx ty tz rx ry rz\n"
                              ":bonedata\n  begin\n    name arm\n    direction 1 0 0\n    length 10\n"
                              "    axis 0 0 0 xyz\n    dof rx rz\n    attr on\n    const on.type \"boolean\"\n  end\n"
                              ":hierarchy\n  begin\n    root arm\n  end\n";

const KaASF& skeleton()
{
    // Parsed on the first run and shared by the later ones, which see it only through a const
    // reference.
    static KaASF asf = [] {
        KaASF s;
        std::istringstream in(kSkeleton);
        s.read(in, KtStr("/fuzz"));
        return s;
    }();
    return asf;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fetched before FuzzStartStream clears the message list, so messages from parsing the
    // skeleton on the first run are dropped before the input is read.
    const KaASF& asf = skeleton();
    std::istringstream in = FuzzStartStream(data, size);
    KaAMC amc;
    // The input length picks the last argument: 9 bytes pass 0.5, 10 bytes pass 0.
    amc.read(in, KtStr("/fuzz"), size % 3 == 0 ? 0.5f : 0.0f);
    amc.checkChannels(asf, true);
    amc.applySkeleton(asf);
    // A true result from checkFloats skips the writer.
    if (!amc.checkFloats()) {
        std::ostringstream out;
        amc.write(out);
    }
    KaAMC copy(amc);
    copy.cropSamples(2, 4, true);
    return 0;
}
