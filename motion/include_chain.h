#pragma once

#include <string>

// The files being read right now through INCLUDE blocks. A reader enters
// its file for the length of the read, so that an include chain that comes
// back to a file still being read is refused instead of recursing forever.
class KaIncludeChain {
public:
    // Enters the file unless it is already being read (see entered()).
    explicit KaIncludeChain(const char* path);
    ~KaIncludeChain();
    KaIncludeChain(const KaIncludeChain&) = delete;
    KaIncludeChain& operator=(const KaIncludeChain&) = delete;

    bool entered() const { return mEntered; }

private:
    std::string mKey;
    bool mEntered = false;
};
