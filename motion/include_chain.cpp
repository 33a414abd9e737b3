#include "motion/include_chain.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::string>& activeFiles()
{
    static std::vector<std::string> files;
    return files;
}

// The same file under another spelling of its name has the same key.
std::string fileKey(const char* path)
{
    char resolved[PATH_MAX];
    if (path && realpath(path, resolved))
        return resolved;
    return path ? path : "";
}

} // namespace

KaIncludeChain::KaIncludeChain(const char* path)
    : mKey(fileKey(path))
{
    for (const std::string& f : activeFiles())
        if (f == mKey)
            return;
    activeFiles().push_back(mKey);
    mEntered = true;
}

KaIncludeChain::~KaIncludeChain()
{
    if (mEntered)
        activeFiles().pop_back();
}
