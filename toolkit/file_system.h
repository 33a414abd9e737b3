#pragma once

#include "toolkit/message_list.h"
#include "toolkit/str.h"

#include <string>

// File tests over the file's status (stat, following links); false when
// the status cannot be read.
bool KtIsDirectory(const char* path);
bool KtIsFifo(const char* path);
bool KtIsSocket(const char* path);
// A regular file with the owner-execute bit.
bool KtIsExecutableFile(const char* path);
// The whole mode word; 0 when the status cannot be read.
unsigned KtFileMode(const char* path);
// The name that writing to `path` creates or replaces: a symbolic link (or a
// chain of them) is followed, also one that points at nothing yet, a
// relative one from its own folder; any other path is returned as it is.
std::string KtFollowLinks(const std::string& path);

bool KtRemoveFile(const char* path);
bool KtRemoveDir(const KtStr& path);
bool KtChangeDir(const KtStr& path);
// The size in kilobytes of the blocks that KtCopyFile reads and writes: 64.
int KtCopyBlockKilobytes();
// Copies the bytes of a file onto a new or truncated target (mode 0644).
bool KtCopyFile(const char* from, const char* to, KtMessageList& messages);
// Creates the directory and every missing parent; error receives the reason
// of a failure.
bool KtMakeDirs(const KtStr& path, KtStr* error);
// The absolute current directory; ends the process with status 1 when it
// cannot be determined.
KtStr KtCurrentDir();
// The running program's path; null (after a line on standard error) when
// it cannot be read.
KtStr KtExecutablePath();
// "/var/tmp".
const char* KtTempDir();
// A malloc'd copy of the system's text for the error number.
char* KtStrError(int errorNumber);
