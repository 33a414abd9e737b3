#pragma once
// Output files written under a temporary name in their folder and renamed
// into place when complete, so that no output name ever holds a half-written
// file.

#include <functional>
#include <string>

// Writes `path` through `write`, which is given the name to write to and
// reports a failure by pushing an error. `failure` is the error pushed when
// the temporary file cannot be made or renamed. On failure nothing is left
// under the temporary name, the newest message gets the path on a line of
// its own, and false comes back.
bool WriteOutputFile(const std::string& path, const char* failure,
                     const std::function<void(const char* writePath)>& write);


// Adds the path on a line of its own to the newest message, so that the
// message itself stays as scripts match it.
void NameFileInMessage(const std::string& path);
