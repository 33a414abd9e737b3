/*
 * Feeds text to code that reads stdio streams, and collects what such code writes or reports.
 */
#include "text_stream_helpers.h"

#include "tests/graphics/image_helpers.h"

#include <vector>

FilePtr openText(const std::string& text)
{
    // fmemopen reads the buffer in place, so keep a copy that outlives it.
    auto* copy = new std::string(text);
    // The vector holds pointers, so its growth leaves the strings where open streams still read
    // them.
    static std::vector<std::unique_ptr<std::string>> keep;
    keep.emplace_back(copy);
    return FilePtr(fmemopen(copy->data(), copy->size(), "r"));
}

FilePtr openScratch() { return FilePtr(std::tmpfile()); }

std::string readAll(FILE* f)
{
    std::rewind(f);
    std::string out;
    for (int c = std::getc(f); c != EOF; c = std::getc(f))
        out.push_back(char(c));
    return out;
}

std::string takeTopMessage()
{
    std::vector<std::string> texts = TakeMessages();
    return texts.empty() ? std::string() : texts.back();
}
