#pragma once

#include "modeldata/model_data.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"

#include <cstdint>
#include <map>

// A file's stamp: its time in seconds, null when it has none.
using KaModelDataStamp = KtNullable<int64_t>;

struct KaModelDataCacheEntry {
    KaModelData data;
    int64_t time = 0;
};

// Parsed model files kept by path, valid while the file's stamp stays the
// one they were stored with. An application installs one; none is by
// default.
class KaModelDataCache {
public:
    virtual ~KaModelDataCache() = default;
    virtual KaModelDataStamp stamp(const char* path) = 0;
    virtual void stored(const char* path) = 0;

    // The data of an unchanged file, or null; a stale entry is dropped.
    const KaModelData* lookup(const char* path);
    // A deep copy under the path with the file's current stamp; a file
    // without a stamp is not stored.
    void store(const char* path, const KaModelData& data);
    void clear() { entries.clear(); }

    std::map<KtStr, KaModelDataCacheEntry> entries;
};

// Stamps files with their modification time.
class KaDefaultModelDataCache : public KaModelDataCache {
public:
    KaModelDataStamp stamp(const char* path) override;
    void stored(const char*) override { }
};

KaModelDataCache* KaGetModelDataCache();
// The caller keeps ownership; null switches caching off.
void KaSetModelDataCache(KaModelDataCache* cache);
void KaStoreInModelDataCache(const KtStr& path, const KaModelData& data);
