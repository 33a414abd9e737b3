#pragma once

// The process-wide texture cache: one texture per key, so that materials
// naming the same files share it; a file changed on disk since (another
// modification time) makes a new key and a new texture. The cache owns every
// texture it holds, frame textures included.

#include <dirent.h>

#include "graphics/texture.h"
#include "toolkit/watched_file.h"

class KgTextureKey {
public:
    // Each path is expanded ($NAME from the environment) and stored with its
    // file's current modification time; a null alpha path means no override.
    KgTextureKey(const char* imagePath, const char* alphaPath);
    explicit KgTextureKey(const char* imagePath);
    KgTextureKey(const KgTextureKey& other);
    KgTextureKey& operator=(const KgTextureKey& other);

    KtPath image;
    KtPath alpha;
};

bool operator<(const KgTextureKey& a, const KgTextureKey& b);

// Natural order of two file names: runs of digits compare by value, so
// frame9 comes before frame10 and img007 equals img7.
int KgCompareFileNames(const char* a, const char* b);
int KgCompareFileNames(const struct dirent** a, const struct dirent** b);
