#include "motion/include_chain.h"

#include "motion/tags.h"
#include "toolkit/string_utils.h"

#include <climits>
#include <cstring>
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

KaIncludeChain::KaIncludeChain(const char* path) : mKey(fileKey(path))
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

bool KaIncludeFileNameFits(const KtStr& value, const KtStr& expanded)
{
    for (const KtStr* text : {&value, &expanded}) {
        if (text->isNull())
            continue;
        const int length = text->length();
        if (KaHoldsNul(*text) || std::strpbrk(text->c_str(), "\n\r"))
            return false;
        if (length > 0 && std::strchr("{\\", text->c_str()[length - 1]))
            return false;
    }
    // Expansion stops after a number of substitutions: what it left would
    // be expanded on the next reading.
    return expanded.isNull() || KtExpandEnv(expanded) == expanded;
}
