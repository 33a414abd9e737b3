#pragma once
// Output files written under a temporary name in their folder and renamed
// into place when complete, so that no output name ever holds a half-written
// file.

#include <functional>
#include <string>
#include <vector>

class KtPendingFile;

// Writes the file `path` under a temporary name held by `file`, through
// `write`, which is given the name to write to and reports a failure by
// pushing an error. `failure` is the error pushed when the temporary file
// cannot be made. On failure nothing is left under the temporary name, the
// newest message gets the path on a line of its own, and false comes back.
bool WritePendingOutput(KtPendingFile& file, const std::string& path, const char* failure,
    const std::function<void(const char* writePath)>& write);

// WritePendingOutput of bytes that `encode` makes (pushing its errors and
// returning false on failure); `failure` is also pushed when the bytes cannot
// be written.
bool WriteEncodedOutput(KtPendingFile& file, const std::string& path, const char* failure,
    const std::function<bool(std::vector<unsigned char>& bytes)>& encode);

// Renames the written file into place; false with `failure` and the path
// pushed when that fails.
bool CommitOutput(KtPendingFile& file, const char* failure);

// WritePendingOutput and CommitOutput at once.
bool WriteOutputFile(
    const std::string& path, const char* failure, const std::function<void(const char* writePath)>& write);

// Adds the path on a line of its own to the newest message, so that the
// message itself stays as scripts match it.
void NameFileInMessage(const std::string& path);
