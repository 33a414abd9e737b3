#pragma once
// Output files are written under a temporary name in their folder and
// renamed into place when complete, so that no output name ever holds a
// half-written file.

#include <string>

class KtPendingFile;

// Renames the written file into place; false with `failure` and the path
// pushed when that fails.
bool CommitOutput(KtPendingFile& file, const char* failure);

// Adds the path on a line of its own to the newest message, so that the
// message itself stays as scripts match it.
void NameFileInMessage(const std::string& path);
