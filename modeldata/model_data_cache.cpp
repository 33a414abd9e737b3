/*
 * Parsed model files are kept by path here and handed out only while a fresh stamp of the file
 * equals the one stored with the data. The free functions reach one process-wide cache, which must
 * be installed first: until then storing does nothing.
 */
#include "modeldata/model_data_cache.h"

#include "toolkit/watched_file.h"

#include <iostream>

namespace {

KaModelDataCache* gModelDataCache = nullptr;

} // namespace

const KaModelData* KaModelDataCache::lookup(const char* path)
{
    auto it = entries.find(KtStr(path));
    if (it == entries.end())
        return nullptr;
    KaModelDataStamp now = stamp(path);
    // The result points into the map, so storing the same path again overwrites what the caller is
    // looking at.
    if (!now.isNull() && now.value() == it->second.time)
        return &it->second.data;
    entries.erase(it);
    return nullptr;
}

void KaModelDataCache::store(const char* path, const KaModelData& data)
{
    KaModelDataStamp now = stamp(path);
    if (now.isNull()) {
        std::cerr << "Model " << path << " is not on disk\n";
        return;
    }
    KaModelDataCacheEntry& entry = entries[KtStr(path)];
    entry.data = data;
    entry.time = now.value();
    stored(path);
}

KaModelDataStamp KaDefaultModelDataCache::stamp(const char* path)
{
    KaModelDataStamp result;
    // A modification time of 0 counts as no stamp and leaves the result null.
    if (int64_t t = KtFileModTime(path, false))
        result = t;
    return result;
}

KaModelDataCache* KaGetModelDataCache() { return gModelDataCache; }

void KaSetModelDataCache(KaModelDataCache* cache) { gModelDataCache = cache; }

void KaStoreInModelDataCache(const KtStr& path, const KaModelData& data)
{
    if (gModelDataCache && !path.isNull())
        gModelDataCache->store(path.c_str(), data);
}
