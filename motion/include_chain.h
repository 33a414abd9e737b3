#pragma once

#include "toolkit/str.h"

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

// Whether an INCLUDE block's FILE_NAME, as read and as expanded, can be
// written back on its line and read again as itself: no NUL byte, no line
// break, no '{' (that would open a block) or backslash (that would join the
// next line) at its end, and nothing left that expands again.
bool KaIncludeFileNameFits(const KtStr& value, const KtStr& expanded);
