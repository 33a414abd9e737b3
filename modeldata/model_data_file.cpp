// Reading version-2 model files by path, through the cache, and merging
// the files they include.

#include "modeldata/model_data.h"

#include "model/body_obj.h"
#include "model/record_io.h"
#include "modeldata/model_data_cache.h"
#include "modeldata/vertex_set_lookup.h"
#include "toolkit/comp_stream.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

// The files being read, outermost first, so that an INCLUDE chain that
// comes back to one of them is refused instead of recursing without end.
std::vector<std::pair<dev_t, ino_t>> gFilesBeingRead;

class ReadingGuard {
public:
    // False when the file is already being read (the error is pushed).
    bool enter(const KtStr& path)
    {
        struct stat st;
        KtStr resolved = KtResolveCompressedName(path.c_str());
        if (stat(resolved.c_str(), &st) != 0)
            return true;
        std::pair<dev_t, ino_t> key(st.st_dev, st.st_ino);
        for (const auto& f : gFilesBeingRead)
            if (f == key) {
                KtPushError("The model file '" + path + "' includes itself.");
                return false;
            }
        gFilesBeingRead.push_back(key);
        mEntered = true;
        return true;
    }
    ~ReadingGuard()
    {
        if (mEntered)
            gFilesBeingRead.pop_back();
    }

private:
    bool mEntered = false;
};

struct IncludeEntry {
    KaModelData data;
    int bodyIdOffset = 0;
    KtStr bodyNameSuffix;
    KtStr fileName;
};

} // namespace

void KaModelData::readFile(const char* path, bool includes)
{
    KaMessageMark mark;
    KtCompIFStream in(path);
    if (mark.errorPushed())
        return;
    if (!in.is_open() || !in.good()) {
        KtPushError("Unable to open '%s'.", path);
        return;
    }
    KtStr directory = KtPathDirName(path);
    if (directory.isNull())
        directory = ".";
    read(in, directory, includes, KtStr(path));
    if (mark.errorPushed())
        KtPushError("Unable to read '%s'.", path);
    in.close();
}

void KaModelData::readCached(std::istream& in, const KtStr& directory, bool includes, const KtStr& path)
{
    ReadingGuard guard;
    if (!path.isNull() && !guard.enter(path))
        return;
    KaModelDataCache* cache = KaGetModelDataCache();
    const KaModelData* cached = !path.isNull() && cache ? cache->lookup(path.c_str()) : nullptr;
    if (cached) {
        *this = *cached;
    } else {
        KaMessageMark mark;
        readSections(in, directory);
        if (mark.errorPushed())
            return;
        if (!path.isNull())
            KaStoreInModelDataCache(path, *this);
    }
    if (includes)
        processIncludes();
}

void KaModelData::processIncludes()
{
    if (includes.count() == 0)
        return;
    std::vector<std::unique_ptr<IncludeEntry>> entries;
    for (const KaMDInclude* record : includes) {
        if (!record)
            continue;
        auto entry = std::make_unique<IncludeEntry>();
        entry->bodyIdOffset = record->bodyIdOffset;
        entry->bodyNameSuffix = record->bodyNameSuffix;
        KaMessageMark mark;
        entry->data.readFile(record->fileName.c_str(), true);
        entry->fileName = record->fileName;
        if (mark.errorPushed()) {
            KtPushError("Unable to include sub-model.");
            return;
        }
        entry->data.processIncludes();
        if (mark.errorPushed())
            return;
        entries.push_back(std::move(entry));
    }
    clearIncludes();
    bool failed = false;
    for (const auto& entry : entries) {
        // Once one merge failed the data is discarded; every later include
        // is reported as well.
        KaMessageMark mark;
        if (!failed)
            mergeInclude(entry->data, entry->bodyIdOffset, entry->bodyNameSuffix.c_str());
        if (failed || mark.errorPushed()) {
            KtPushError("Unable to include file " + entry->fileName + ".");
            failed = true;
        }
    }
    if (failed)
        return;
    // Renaming and shifting may have broken what each file checked alone.
    KaMessageMark mark;
    checkGeometries();
    if (!mark.errorPushed())
        checkBlendEffects();
    if (!mark.errorPushed())
        checkEffectIndices();
}

// Merging.

void KaModelData::checkDuplicateBodyIds(const KaModelData& other) const
{
    KaModelData& self = const_cast<KaModelData&>(*this);
    for (const KaMDBody* b : other.bodies)
        if (b && !b->id.isNull() && self.findBody(b->id.value())) {
            KtPushError("Duplicate body id %d.", b->id.value());
            return;
        }
}

void KaModelData::checkDuplicateBodyNames(const KaModelData& other) const
{
    for (const KaMDBody* b : other.bodies)
        if (b && findBody(b->name)) {
            KtPushError("Duplicate body name " + b->name + ".");
            return;
        }
}

namespace {

// Every included geometry keeps its own vertex set: the renaming of the
// merge leaves unnamed sets, and names of other forms, as they are, and a
// name the including data already has would find that data's set. Such
// sets get a name of their own, and their geometries name it.
void keepOwnVertexSets(
    KaModelData& into, KaModelData& copy, const std::map<const KaMDGeometry*, const KaMDVertices*>& setOf)
{
    std::set<KtStr> taken;
    for (const KaMDVertices* v : into.vertices)
        if (v && !v->name.isNull())
            taken.insert(v->name);
    bool intoHasUnnamed = false;
    for (const KaMDVertices* v : into.vertices)
        intoHasUnnamed = intoHasUnnamed || (v && v->name.isNull());
    std::set<KtStr> copyNames;
    for (const KaMDVertices* v : copy.vertices)
        if (v && !v->name.isNull())
            copyNames.insert(v->name);
    for (KaMDVertices* v : copy.vertices) {
        if (!v)
            continue;
        bool clash = v->name.isNull() ? intoHasUnnamed : taken.count(v->name) > 0;
        if (clash) {
            KtStr base = v->name.isNull() ? KtStr("vertices") : v->name;
            for (long n = 2;; ++n) {
                KtStr candidate;
                candidate.format("%s_%ld", base.c_str(), n);
                if (!taken.count(candidate) && !copyNames.count(candidate)) {
                    v->name = candidate;
                    break;
                }
            }
        }
        if (!v->name.isNull())
            taken.insert(v->name);
    }
    for (KaMDGeometry* g : copy.geometries) {
        auto it = setOf.find(g);
        if (g && it != setOf.end() && it->second)
            g->verticesName = it->second->name;
    }
}

} // namespace

void KaModelData::mergeInclude(const KaModelData& included, int bodyIdOffset, const char* bodyNameSuffix)
{
    KtStr suffix(bodyNameSuffix ? bodyNameSuffix : "");
    KaModelData copy(included);
    // The include's materials are renamed together at the end, so that no
    // two of them end up under one name.
    std::map<KtStr, KtStr> renamed;
    for (const KaMDMaterial* m : included.materials) {
        if (!m)
            continue;
        KtStr name = m->name;
        KtStr equal = KaMDMaterialsToMaterials(*this, *m, 1);
        if (!equal.isNull() && equal == name)
            continue;
        KaMDMaterial material(*m);
        if (suffix.length() > 0 && findMaterial(name))
            name = name + suffix;
        if (findMaterial(name) || (name != m->name && copy.findMaterial(name))) {
            KtStr base = name;
            for (long n = 2;; ++n) {
                KtStr candidate;
                candidate.format("%s_%ld", base.c_str(), n);
                // Free on both sides: the include's own names stay its own.
                if (!findMaterial(candidate) && !copy.findMaterial(candidate)) {
                    name = candidate;
                    break;
                }
            }
        }
        material.name = name;
        addMaterial(material);
        if (name != m->name)
            renamed[m->name] = name;
    }
    copy.renameMaterials(renamed);
    // Which set each included geometry uses, found before any renaming.
    std::map<const KaMDGeometry*, const KaMDVertices*> setOf;
    {
        KaVertexSetLookup sets(copy.vertices);
        for (const KaMDGeometry* g : copy.geometries)
            if (g)
                setOf[g] = sets.find(g->verticesName);
    }
    std::map<KtStr, KtStr> names;
    for (const KaMDBody* b : included.bodies)
        if (b && !b->name.isNull())
            names[b->name] = b->name + suffix;
    copy.renameBodies(names);
    keepOwnVertexSets(*this, copy, setOf);
    for (KaMDBody* b : copy.bodies) {
        if (!b || b->id.isNull())
            continue;
        long long id = (long long)b->id.value() + bodyIdOffset;
        if (id < 1 || id > KaMaxBodyId) {
            KtPushError("Body id %lld of an included body is out of range (1 to %d).", id, KaMaxBodyId);
            return;
        }
        b->id = int(id);
    }
    KaMessageMark mark;
    checkDuplicateBodyIds(copy);
    if (mark.errorPushed())
        return;
    checkDuplicateBodyNames(copy);
    if (mark.errorPushed())
        return;
    for (const KaMDBody* b : copy.bodies)
        if (b)
            addBody(*b);
    for (const KaMDGeometry* g : copy.geometries)
        if (g)
            addGeometry(*g);
    for (const KaMDVertices* v : copy.vertices)
        if (v)
            addVertices(*v);
    for (const KaMDSliderGroup* s : copy.sliderGroups)
        if (s)
            addSliderGroup(*s);
}
