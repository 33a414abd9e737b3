#pragma once

#include "toolkit/str.h"

#include <cstdint>

// The modification time in seconds, 0 when the file cannot be opened or its
// status read. With resolveCompressed a missing name counts through its
// ".gz" or ".Z" variant.
int64_t KtFileModTime(const char* path, bool resolveCompressed);

// A file whose changes are watched: its path and the modification time
// last stored (0 when none is known).
class KtWatchedFile {
public:
    KtWatchedFile() = default;
    ~KtWatchedFile();

    bool exists(bool resolveCompressed = false) const;
    bool isReadable(bool resolveCompressed = false) const;
    bool isWritable(bool resolveCompressed = false) const;
    // False for a null path; else whether the file's time differs from the
    // stored one.
    bool hasChanged(bool resolveCompressed = false) const;
    // Stores the file's current time and returns it.
    int64_t updateTime(bool resolveCompressed = false);
    // Sets the path and forgets the stored time.
    void setPath(const KtStr& p);

    KtStr path;
    int64_t time = 0;
};

// The same record under the name most of the system uses.
using KtPath = KtWatchedFile;
