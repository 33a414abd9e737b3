#pragma once

#include "toolkit/message_list.h"

// The checks every reader and writer runs before opening a file. They push
// the reasons the user sees and return false when the file cannot be used.
bool KtCheckFileReadable(const char* path, KtMessageList& messages);
bool KtCheckFileReadable(const char* path);
bool KtCheckFileWritable(const char* path, KtMessageList& messages);
bool KtCheckFileWritable(const char* path);
// KtCheckFileReadable on the name or its compressed variant.
bool KtCheckCompressedFileReadable(const char* path);
