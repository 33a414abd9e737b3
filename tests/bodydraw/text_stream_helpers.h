#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A stdio stream reading the text.
FilePtr openText(const std::string& text);
// A temporary stdio stream to write into and read back; readAll rewinds it.
FilePtr openScratch();
std::string readAll(FILE* f);

// The text of the newest message, "" when the list is empty; the list is
// emptied.
std::string takeTopMessage();
