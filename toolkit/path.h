#pragma once

#include "toolkit/str.h"

// Path strings; none of these touches the file system. Paths use '/', the
// name-splitting operations also accept '\'.

// The first character is '/'. The path must not be null.
bool KtIsAbsolutePath(const KtStr& path);
// dir + name, with one '/' between them; an empty dir gives "/" + name.
KtStr KtJoinPath(const KtStr& dir, const KtStr& name);
// KtJoinPath of dir and base + "." + extension.
KtStr KtComposePath(const KtStr& dir, const KtStr& base, const KtStr& extension);
// The path with a '/' at its end; the empty path gives "/".
KtStr KtEnsureTrailingSlash(const KtStr& path);
// The directory part: null for null, "", "/" and for a name without a
// separator; "/" for a separator at index 0.
KtStr KtPathDirName(const char* path);
// The last component; a path without a separator is returned as passed.
KtStr KtPathBaseName(const char* path);
// Directory, file name without extension, extension; each may be null.
void KtSplitPath(const char* path, KtStr* dir, KtStr* base, KtStr* extension);
// The absolute form without ".", "..", doubled or trailing '/'; a null base
// stands for the current directory, a relative one gives null. Climbing
// above the root gives null.
KtStr KtMakeAbsolutePath(const char* path, const char* base);

// The search path (PATH): its non-empty entries, in order.
// The first entry/name that is an executable regular file, or null.
KtStr KtFindInPath(const KtStr& name);
// Whether some entry/name exists and may be executed; fills fullPath.
bool KtFindCommand(const char* name, KtStr* fullPath);

// Compressed names: ".Z", ".gz" and ".jpeg" are read and written through
// external programs. Stores the extension word ("Z", "gz", "jpeg") on true.
bool KtIsCompressedFileName(const char* name, KtStr* extension);
// The name without a final ".gz" or ".Z"; extension gets ".gz", ".Z" or null.
KtStr KtStripCompressionExt(const char* name, KtStr* extension);
// The name when it exists, else name.gz, else name.Z when they exist, else
// the name unchanged.
KtStr KtResolveCompressedName(const char* name);
