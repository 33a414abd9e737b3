// Version-2 model files that read (includes left as records) are written to
// a file beside the input, read back and written again: texture names are
// joined to the file's directory on reading.
#include "fuzz/fuzz_input.h"
#include "modeldata/model_data.h"

#include <fstream>
#include <sstream>

namespace {

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool readAndWrite(const std::string& path, const std::string& out, std::string& written)
{
    KaModelData data;
    data.readFile(path.c_str(), false);
    if (FuzzErrorPending())
        return false;
    data.writeFile(out.c_str());
    written = contents(out);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    const std::string input = FuzzWriteFile(data, size, "input.mdl");
    const std::string directory = input.substr(0, input.rfind('/') + 1);
    std::string first;
    if (!readAndWrite(input, directory + "first.mdl", first) || FuzzErrorPending())
        return 0;
    FuzzCheckRoundTrip("version-2 model", first, [&](const std::string&, std::string& written) {
        return readAndWrite(directory + "first.mdl", directory + "second.mdl", written);
    });
    return 0;
}
