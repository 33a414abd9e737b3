/*
 * Finds or loads textures through one process-wide map whose keys hold file paths and modification
 * times. A request is looked up first; on a miss a texture of the wanted kind is created, read and
 * stored, and a failed read stores nothing. A file name with %N expands into a naturally sorted
 * list of frames, each fetched through the same lookup and cached under its own key. The map and
 * the frame flag are plain globals without locks, so calls must not overlap between threads.
 */
#include "graphics/texture_cache.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "graphics/gl_extensions.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/string_utils.h"

namespace {

// Never destroyed: at exit the entries are dropped without touching GL.
std::map<KgTextureKey, KgTexture*>& Cache()
{
    static auto* cache = new std::map<KgTextureKey, KgTexture*>;
    return *cache;
}

// Frame textures are plain images: a frame name is never itself a pattern.
bool gLoadingFrames = false;

void SetPath(KtPath& record, const char* path)
{
    if (!path)
        return;
    record.setPath(KtExpandEnv(KtStr(path)));
    record.updateTime();
}

// strcmp needs real strings, so null is compared as an empty one. The two count as equal here,
// which is why operator< tests the alpha paths for null separately.
int CompareNullable(const KtStr& a, const KtStr& b)
{
    return strcmp(a.isNull() ? "" : a.c_str(), b.isNull() ? "" : b.c_str());
}

} // namespace

KgTextureKey::KgTextureKey(const char* imagePath, const char* alphaPath)
{
    SetPath(image, imagePath);
    SetPath(alpha, alphaPath);
}

KgTextureKey::KgTextureKey(const char* imagePath)
    : KgTextureKey(imagePath, nullptr)
{
}

KgTextureKey::KgTextureKey(const KgTextureKey& other) { *this = other; }

// The times are copied, not read again, so a copy equals its source even if the file has changed
// since.
KgTextureKey& KgTextureKey::operator=(const KgTextureKey& other)
{
    image.path = other.image.path;
    image.time = other.image.time;
    alpha.path = other.alpha.path;
    alpha.time = other.alpha.time;
    return *this;
}

bool operator<(const KgTextureKey& a, const KgTextureKey& b)
{
    int byPath = CompareNullable(a.image.path, b.image.path);
    if (byPath != 0)
        return byPath < 0;
    if (a.image.time != b.image.time)
        return a.image.time < b.image.time;
    const bool aNull = a.alpha.path.isNull(), bNull = b.alpha.path.isNull();
    if (aNull != bNull)
        return aNull;
    // Without an override on either side the keys are equal, whatever the alpha times are.
    if (aNull)
        return false;
    byPath = CompareNullable(a.alpha.path, b.alpha.path);
    if (byPath != 0)
        return byPath < 0;
    return a.alpha.time < b.alpha.time;
}

int KgCompareFileNames(const char* a, const char* b)
{
    while (*a) {
        if (isdigit(static_cast<unsigned char>(*a)) && isdigit(static_cast<unsigned char>(*b))) {
            uint32_t na = 0, nb = 0;
            for (; isdigit(static_cast<unsigned char>(*a)); ++a)
                na = na * 10 + uint32_t(*a - '0');
            for (; isdigit(static_cast<unsigned char>(*b)); ++b)
                nb = nb * 10 + uint32_t(*b - '0');
            if (na != nb)
                return na < nb ? -1 : 1;
            // Both pointers now stand past their digits, perhaps at the end of a name, so the loop
            // condition must be tested again. For a12b and a12c the walk resumes at b and c and
            // returns -1.
            continue;
        }
        if (*a != *b)
            return static_cast<signed char>(*a) - static_cast<signed char>(*b);
        ++a;
        ++b;
    }
    // Same sign as comparing a zero byte with *b, so swapping the arguments flips the result.
    return *b ? -static_cast<signed char>(*b) : 0;
}

int KgCompareFileNames(const struct dirent** a, const struct dirent** b)
{
    return KgCompareFileNames((*a)->d_name, (*b)->d_name);
}

// The returned pointer belongs to the cache and is dead after clearCache or after removeFromCache
// drops its entry. Failures give null and are not cached, so the next call tries again.
KgTexture* KgTexture::get(const KgTextureKey& key, int kind)
{
    auto found = Cache().find(key);
    if (found != Cache().end())
        return found->second;
    std::unique_ptr<KgTexture> texture;
    const char* alphaPath = nullptr;
    switch (kind) {
    case k2d:
        texture.reset(new KgTexture2d);
        if (!key.alpha.path.isNull())
            alphaPath = key.alpha.path.c_str();
        break;
    case kSphere: texture.reset(new KgTextureSphere); break;
    case kCube:
        if (!KgHasExtension(KG_CUBE_MAP)) {
            KtPushError("System does not support cube mapping");
            return nullptr;
        }
        texture.reset(new KgTextureCube);
        break;
    default:
        KtPushError("Not a valid texture type: %d", kind);
        KtPushError("Insufficient memory to load texture.");
        return nullptr;
    }
    if (key.image.path.isNull()) {
        KtPushError("No texture image file given.");
        return nullptr;
    }
    if (!texture->read(key.image.path.c_str(), alphaPath))
        return nullptr;
    // Loading may have cached frames, never this key: keep what is there.
    KgTexture*& slot = Cache()[key];
    // The entry is made only after a good read; otherwise a failure would leave a null entry that
    // find reports as a hit. If the slot is already filled, the new texture is freed on return.
    if (!slot)
        slot = texture.release();
    return slot;
}

void KgTexture::clearCache()
{
    // Take the entries first: destroying a texture may not reach the map.
    std::map<KgTextureKey, KgTexture*> entries;
    entries.swap(Cache());
    for (auto& entry : entries)
        delete entry.second;
}

// Looks up the time held in the record, not the file's present one, so a texture loaded before its
// file changed can still be found. Entries with an alpha override are left alone.
void KgTexture::removeFromCache(const KtPath& image)
{
    KgTextureKey key(nullptr);
    key.image.path = image.path;
    key.image.time = image.time;
    auto found = Cache().find(key);
    if (found == Cache().end())
        return;
    KgTexture* texture = found->second;
    Cache().erase(found);
    delete texture;
}

std::vector<KtStr> KgTexture::fileNames(struct dirent** entries, int count) const
{
    std::vector<KtStr> names;
    for (int i = 0; i < count; ++i)
        names.emplace_back(entries[i]->d_name);
    return names;
}

// Folds six neighbouring face files into one name: sky1_b.png, sky1_d.png, sky1_f.png, sky1_l.png,
// sky1_r.png and sky1_u.png give sky1.png. The faces must be adjacent, which the sorted listing in
// loadFrames provides.
std::vector<KtStr> KgTextureCube::fileNames(struct dirent** entries, int count) const
{
    static const char* const suffixes[] = {"_b", "_d", "_f", "_l", "_r", "_u"};
    struct Entry {
        std::string stem, suffix, extension;
        bool usable;
    };
    std::vector<Entry> split;
    for (int i = 0; i < count; ++i) {
        KtStr base, extension;
        KtSplitPath(entries[i]->d_name, nullptr, &base, &extension);
        std::string b = base.isNull() ? "" : base.c_str();
        Entry e;
        e.usable = b.size() > 2;
        e.stem = e.usable ? b.substr(0, b.size() - 2) : "";
        e.suffix = e.usable ? b.substr(b.size() - 2) : "";
        e.extension = extension.isNull() ? "" : extension.c_str();
        split.push_back(e);
    }
    std::vector<KtStr> names;
    int i = 0;
    while (i < count) {
        if (!split[size_t(i)].usable) {
            ++i;
            continue;
        }
        const Entry& first = split[size_t(i)];
        bool seen[6] = {};
        int j = i;
        for (; j < count && j - i < 6; ++j) {
            const Entry& e = split[size_t(j)];
            if (!e.usable || e.stem != first.stem || e.extension != first.extension)
                break;
            int k = 0;
            while (k < 6 && e.suffix != suffixes[k])
                ++k;
            if (k == 6)
                break;
            seen[k] = true;
        }
        bool all = true;
        for (bool s : seen)
            all = all && s;
        if (all)
            names.emplace_back((first.extension.empty() ? first.stem : first.stem + "." + first.extension).c_str());
        // The entry that broke the run may start the next group. If the first entry has no face
        // suffix, j has not moved and a step of one keeps the loop going forward.
        i = j == i ? i + 1 : j;
    }
    return names;
}

bool KgTexture::loadFrames(const char* path)
{
    if (gLoadingFrames)
        return false;
    const KtStr dir = KtPathDirName(path), base = KtPathBaseName(path);
    if (base.isNull())
        return false;
    const std::string last = base.c_str();
    const size_t percent = last.find('%');
    if (percent == std::string::npos || percent + 1 >= last.size() || last[percent + 1] != 'N')
        return false;
    // For walk%N.png the prefix is walk and the suffix .png, as percent + 2 skips both marker
    // characters. Escaping keeps the dot literal.
    KtStr prefix(last.substr(0, percent).c_str()), suffix(last.substr(percent + 2).c_str());
    prefix.escapeRegex();
    suffix.escapeRegex();
    KtStrMatcher matcher;
    matcher.setPattern((std::string(prefix.c_str()) + "[0-9]*" + suffix.c_str()).c_str(), false, false);
    // A pattern without a directory lists the current one.
    const std::string listed = dir.isNull() ? "." : dir.c_str();
    struct dirent** entries = nullptr;
    int count = scandir(listed.c_str(), &entries, nullptr, KgCompareFileNames);
    std::vector<std::string> kept;
    // A failed scan returns -1 and ends as no match. Otherwise the names are copied before the
    // entries, each allocated by scandir, are freed.
    if (count > 0) {
        for (const KtStr& name : fileNames(entries, count))
            if (matcher.match(name.c_str()))
                kept.push_back(
                    dir.isNull() ? std::string(name.c_str()) : std::string(dir.c_str()) + "/" + name.c_str());
        for (int i = 0; i < count; ++i)
            free(entries[i]);
    }
    free(entries);
    if (kept.empty())
        return false;
    frames_.clear();
    // While this is set, a nested loadFrames returns at once. A frame that fails breaks out
    // instead of returning, so that the flag is still cleared, and empties the list, so no partial
    // sequence remains.
    gLoadingFrames = true;
    for (const std::string& name : kept) {
        KgTexture* frame = get(KgTextureKey(name.c_str()), k2d);
        if (!frame) {
            frames_.clear();
            break;
        }
        frames_.push_back(frame);
    }
    gLoadingFrames = false;
    computeTransparency();
    return true;
}
