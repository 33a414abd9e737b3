/*
 * Keeps the body maps of a mapping in two places at once, an owning list in insertion order and a
 * table indexed by body id, and answers which bodies and transforms use which variables. Body maps
 * enter through adoptBodyMap(), and whatever adds, removes or renames one must update both places.
 * Adopting leaves numSysVars alone: recountSysVars() sets it to the highest id in use, and a
 * remembered highest id lets addBodyMap() skip that scan while the list sizes it was taken with
 * still match. The lockable variant filters queries by its locks, and a free function at the end
 * stores attribute values into frames.
 */
#include "motion/mapping.h"

#include "model/body_obj.h"
#include "model/model.h"
#include "motion/frame.h"
#include "toolkit/data_file_header.h"
#include "toolkit/message_list.h"
#include "toolkit/string_stream.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The list's data is a heap cell that holds the pointer, so dropping an entry takes two deletes:
// the cell and the body map.
KaUnlockedBodyMap* bodyMapOf(const KtDLListNode* node) { return *static_cast<KaUnlockedBodyMap**>(node->data); }

// std::unique only moves the distinct ids to the front, so the array is then cut to them: 4 2 4
// becomes 2 4.
void sortUnique(KtArray<int>& ids)
{
    std::sort(ids.begin(), ids.end());
    int* end = std::unique(ids.begin(), ids.end());
    ids.setSize(int(end - ids.begin()));
}

// Removes from the list every body map the predicate names, clears its
// table slot and deletes it.
template <class P> void removeBodyMapsIf(KaMapping& m, P pred)
{
    KtDLListNode* node = m.bodyMaps.head();
    while (node) {
        // Fetched before the removal, after which the node can no longer be relied on.
        KtDLListNode* next = node->next;
        if (!node->deleted && pred(*bodyMapOf(node))) {
            KaUnlockedBodyMap* map = bodyMapOf(node);
            int id = map->bodyId;
            // The slot is cleared only when it points at this very map, not at another one with
            // the same id.
            if (id >= 0 && id < m.bodyMapTable.count() && m.bodyMapTable[id] == map)
                m.bodyMapTable[id] = nullptr;
            delete static_cast<KaUnlockedBodyMap**>(m.bodyMaps.remove(node));
            delete map;
        }
        node = next;
    }
}

} // namespace

// Visits the live body maps in insertion order. The callback cannot end the walk, so callers that
// are done set a flag and return at once from the remaining calls.
template <class F> void KaMapping::forEachBodyMap(F f) const
{
    for (const KtDLListNode* node = bodyMaps.head(); node; node = node->next)
        if (!node->deleted)
            f(*bodyMapOf(node));
}

KaMapping::KaMapping() = default;

// The default member initializers have already made an empty mapping, which the clear() inside the
// assignment needs.
KaMapping::KaMapping(const KaMapping& other) { *this = other; }

// numSysVars becomes the number of distinct ids here, while recountSysVars() takes the highest id:
// variables 1 and 7 give 2 here and 7 there.
KaMapping::KaMapping(const KtList<KaUnlockedBodyMap*>& bodyMapList)
{
    for (KaUnlockedBodyMap* map : KtListRange<KaUnlockedBodyMap*>(bodyMapList))
        insertBodyMap(*map);
    numSysVars = countSysVars(bodyMapList);
}

KaMapping& KaMapping::operator=(const KaMapping& other)
{
    // Without this check clear() would destroy the body maps about to be copied.
    if (this == &other)
        return *this;
    clear();
    numSysVars = other.numSysVars;
    other.forEachBodyMap([this](const KaUnlockedBodyMap& map) { insertBodyMap(map); });
    blendEffectMaps = other.blendEffectMaps;
    for (const KaTextureIndexMap& t : KtListRange<KaTextureIndexMap>(other.textureIndexMaps))
        textureIndexMaps.append(t);
    // Includes are owned pointers, so each mapping needs its own copies; shared ones would be
    // deleted twice.
    for (const KaMappingInclude* inc : KtListRange<KaMappingInclude*>(other.includes))
        includes.append(new KaMappingInclude(*inc));
    return *this;
}

KaMapping::~KaMapping()
{
    clear();
    bodyMapTable.clear();
    mTag = 0;
}

// Slots are set to null but the table keeps its length, so numBodyMaps() is the same afterwards.
void KaMapping::clear()
{
    while (KtDLListNode* node = bodyMaps.lastLive()) {
        KaUnlockedBodyMap* map = bodyMapOf(node);
        int id = map->bodyId;
        if (id >= 0 && id < bodyMapTable.count())
            bodyMapTable[id] = nullptr;
        delete static_cast<KaUnlockedBodyMap**>(bodyMaps.remove(node));
        delete map;
    }
    bodyMaps.clear();
    blendEffectMaps.clear();
    numSysVars = 0;
    textureIndexMaps.clear();
    clearIncludes();
}

void KaMapping::clearIncludes()
{
    for (KaMappingInclude* inc : KtListRange<KaMappingInclude*>(includes))
        delete inc;
    includes.clear();
}

bool KaMapping::adoptBodyMap(KaUnlockedBodyMap* map)
{
    int id = map->bodyId;
    if (id < 0 || id > KaMaxBodyId) {
        KtPushError("Body id %d is out of range (0 to %d).", id, KaMaxBodyId);
        delete map;
        return false;
    }
    // Asked before the append, which changes the count that highestFollowed() compares.
    const bool followed = highestFollowed();
    bodyMaps.append(map);
    // New slots are null, so ids in the gap read as having no body map: adopting id 9 into a table
    // of 4 makes 10 slots, with 4 to 8 null.
    if (id >= bodyMapTable.count())
        bodyMapTable.resize(id + 1, nullptr);
    bodyMapTable[id] = map;
    if (followed) {
        // One more body map can only raise the highest id, so the remembered value stays exact
        // without a rescan.
        mHighestSysVar = std::max(mHighestSysVar, map->highestSysVar());
        mHighestBodyMaps = bodyMaps.count();
    } else {
        forgetHighest();
    }
    return true;
}

// Adopts a copy, so the caller keeps its own body map. The result is dropped: a refused id shows
// only as an error message.
void KaMapping::insertBodyMap(const KaUnlockedBodyMap& map) { adoptBodyMap(new KaUnlockedBodyMap(map)); }

void KaMapping::addBodyMap(const KaUnlockedBodyMap& map)
{
    insertBodyMap(map);
    if (highestFollowed())
        numSysVars = mHighestSysVar;
    else
        recountSysVars();
}

// Removing a body map does not lower numSysVars; that takes a recountSysVars().
void KaMapping::removeBodyMap(int bodyId)
{
    removeBodyMapsIf(*this, [bodyId](const KaUnlockedBodyMap& m) { return m.bodyId == bodyId; });
    if (bodyId >= 0 && bodyId < bodyMapTable.count())
        bodyMapTable[bodyId] = nullptr;
}

void KaMapping::removeUnboundBodyMaps()
{
    removeBodyMapsIf(
        *this, [](const KaUnlockedBodyMap& m) { return !m.hasBoundRotation() && !m.hasBoundTranslation(); });
}

// Moves the table slot along with the id and keeps the map's place in the list. Nothing happens
// when the ids are equal, the old id has no body map or the new one is out of range.
void KaMapping::changeBodyId(int oldId, int newId)
{
    if (oldId == newId || !bodyMap(oldId) || newId < 0 || newId > KaMaxBodyId)
        return;
    KaUnlockedBodyMap* map = bodyMapTable[oldId];
    bodyMapTable[oldId] = nullptr;
    map->bodyId = newId;
    if (newId >= bodyMapTable.count())
        bodyMapTable.resize(newId + 1, nullptr);
    bodyMapTable[newId] = map;
}

void KaMapping::addInclude(const KtStr& fileName, int bodyIdOffset, int sysVarIdOffset)
{
    includes.append(new KaMappingInclude {fileName, bodyIdOffset, sysVarIdOffset});
}

// Copying base first also sets numSysVars, so a negative variable offset numbers the variables of
// sub after those of base. The includes of base are dropped, not merged.
void KaMapping::assignMerged(const KaMapping& base, const KaMapping& sub, int bodyIdOffset, int sysVarIdOffset)
{
    *this = base;
    clearIncludes();
    mergeInclude(sub, bodyIdOffset, sysVarIdOffset);
}

// Frames store variable n at index n - 1, so gaps count as well: ids 2 and 5 give 5. Without any
// variable the result is 0.
void KaMapping::recountSysVars()
{
    int highest = 0;
    forEachBodyMap([&highest](const KaUnlockedBodyMap& map) { highest = std::max(highest, map.highestSysVar()); });
    for (const KaBlendEffectMap& b : blendEffectMaps)
        for (const KaSliderEntry& s : b.sliders)
            highest = std::max(highest, s.sysVarId);
    numSysVars = highest;
    mHighestSysVar = highest;
    mHighestBodyMaps = bodyMaps.count();
    mHighestBlendMaps = blendEffectMaps.size();
}

// List sizes stand in for a change check. The -1 left by forgetHighest() matches no list, which
// forces the next addBodyMap() to recount.
bool KaMapping::highestFollowed() const
{
    return mHighestBodyMaps == bodyMaps.count() && mHighestBlendMaps == blendEffectMaps.size();
}

// Body maps are matched by id whatever their order, while blend-effect maps, sliders, texture
// index maps and includes must agree position by position. numSysVars is not compared.
bool KaMapping::operator==(const KaMapping& other) const
{
    // With equal counts and unique body ids, searching in one direction is enough.
    if (bodyMaps.count() != other.bodyMaps.count())
        return false;
    bool equal = true;
    forEachBodyMap([&](const KaUnlockedBodyMap& a) {
        bool found = false;
        other.forEachBodyMap([&](const KaUnlockedBodyMap& b) {
            if (b.bodyId != a.bodyId)
                return;
            found = true;
            if (!a.equals(b))
                equal = false;
        });
        if (!found)
            equal = false;
    });
    if (!equal || blendEffectMaps.size() != other.blendEffectMaps.size())
        return false;
    for (size_t i = 0; i < blendEffectMaps.size(); ++i) {
        const KaBlendEffectMap& a = blendEffectMaps[i];
        const KaBlendEffectMap& b = other.blendEffectMaps[i];
        if (a.sliderGroup != b.sliderGroup || a.sliders.size() != b.sliders.size())
            return false;
        for (size_t k = 0; k < a.sliders.size(); ++k)
            if (a.sliders[k].name != b.sliders[k].name || a.sliders[k].sysVarId != b.sliders[k].sysVarId)
                return false;
    }
    if (textureIndexMaps.count() != other.textureIndexMaps.count() || includes.count() != other.includes.count())
        return false;
    for (int i = 0; i < textureIndexMaps.count(); ++i) {
        const KaTextureIndexMap* a = static_cast<KaTextureIndexMap*>(textureIndexMaps[i]);
        const KaTextureIndexMap* b = static_cast<KaTextureIndexMap*>(other.textureIndexMaps[i]);
        if (a->materialId != b->materialId || a->sysVarId != b->sysVarId)
            return false;
    }
    for (int i = 0; i < includes.count(); ++i) {
        const KaMappingInclude* a = *static_cast<KaMappingInclude**>(includes[i]);
        const KaMappingInclude* b = *static_cast<KaMappingInclude**>(other.includes[i]);
        if (a->fileName != b->fileName || a->bodyIdOffset != b->bodyIdOffset || a->sysVarIdOffset != b->sysVarIdOffset)
            return false;
    }
    return true;
}

// Stops at the first difference and reports it by body name, or by id when the model is null or
// lacks the body. A body map that only this mapping has is accepted; one that only source has is
// an error.
bool KaMapping::compareTransforms(const KaMapping& source, const KaModel* model) const
{
    auto report = [model](const char* byName, const char* byId, int id) {
        const KaBody* body = model ? model->body(id) : nullptr;
        if (body)
            KtPushError(byName, body->name()->c_str());
        else
            KtPushError(byId, id);
    };
    std::set<const KaUnlockedBodyMap*> marked;
    bool ok = true;
    forEachBodyMap([&](const KaUnlockedBodyMap& a) {
        if (!ok)
            return;
        source.forEachBodyMap([&](const KaUnlockedBodyMap& b) {
            if (!ok || b.bodyId != a.bodyId)
                return;
            if (!a.equals(b)) {
                report("The transformations do not match for body \"%s\".",
                    "The transformations do not match for body with id of %d.", a.bodyId);
                ok = false;
                return;
            }
            // Remembers the matched maps of source, so that the second pass can tell the extra
            // ones.
            marked.insert(&b);
        });
    });
    if (!ok)
        return false;
    source.forEachBodyMap([&](const KaUnlockedBodyMap& b) {
        if (!ok || marked.count(&b))
            return;
        report("The source model has extra transformations for body \"%s\".",
            "The source model has extra transformations for body with id of %d.", b.bodyId);
        ok = false;
    });
    return ok;
}

void KaMapping::collectSysVarIds(KtArray<int>& out) const
{
    out.clear();
    forEachBodyMap([&out](const KaUnlockedBodyMap& map) { map.appendSysVarIds(out); });
    sortUnique(out);
}

// A variable shared by several bodies counts once.
int KaMapping::countSysVars(const KtList<KaUnlockedBodyMap*>& bodyMapList)
{
    std::set<int> ids;
    for (KaUnlockedBodyMap* map : KtListRange<KaUnlockedBodyMap*>(bodyMapList)) {
        KtArray<int> mapIds;
        map->appendSysVarIds(mapIds);
        ids.insert(mapIds.begin(), mapIds.end());
    }
    return int(ids.size());
}

void KaMapping::bodyIds(KtArray<int>& out) const
{
    out.clear();
    forEachBodyMap([&out](const KaUnlockedBodyMap& map) { out.append(map.bodyId); });
}

void KaMapping::bodiesUsingSysVar(KtArray<int>& out, int id) const
{
    out.clear();
    // 0 is the id of an unbound transform, so it names no variable.
    if (id == 0)
        return;
    forEachBodyMap([&](const KaUnlockedBodyMap& map) {
        if (map.usesSysVar(id))
            out.append(map.bodyId);
    });
}

// Does not clear out first, unlike the queries that return body ids.
void KaMapping::transformsUsingSysVar(KtList<KaUnlockedTransform*>& out, int id) const
{
    forEachBodyMap([&](const KaUnlockedBodyMap& map) { map.collectUsing(out, id); });
}

// Skips the given transform but not its body, which is listed when another of its transforms
// shares a variable. A transform without variables shares nothing.
void KaMapping::bodiesSharingSysVars(KtArray<int>& out, const KaUnlockedTransform* transform) const
{
    out.clear();
    KtDArray<int> ids = transform->sysVarIds();
    forEachBodyMap([&](const KaUnlockedBodyMap& map) {
        for (const KaUnlockedTransform* t : map) {
            if (t == transform)
                continue;
            bool shares = false;
            for (int id : ids)
                shares = shares || t->usesSysVar(id);
            if (shares) {
                out.append(map.bodyId);
                break;
            }
        }
    });
    sortUnique(out);
}

bool KaMapping::sharesSysVars(const KaUnlockedTransform* transform) const
{
    KtArray<int> bodies;
    bodiesSharingSysVars(bodies, transform);
    return bodies.count() > 0;
}

// With the table {1, 0, 2}, slider variable 3 becomes 2 and variable 2 becomes 0. numSysVars is
// left as it was, which is why compactSysVars() recounts afterwards.
void KaMapping::renumberSysVars(const KtArray<int>& table)
{
    // The walk hands out const references; the cast is allowed because the maps were adopted as
    // non-const objects.
    forEachBodyMap(
        [&table](const KaUnlockedBodyMap& map) { const_cast<KaUnlockedBodyMap&>(map).renumberSysVars(table); });
    for (KaBlendEffectMap& b : blendEffectMaps)
        for (KaSliderEntry& s : b.sliders)
            if (s.sysVarId >= 1 && s.sysVarId <= table.count())
                s.sysVarId = table[s.sysVarId - 1];
    forgetHighest();
}

// Closes the gaps in the variable ids and returns the old ids in ascending order, so entry i is
// the old id of variable i + 1. With 3, 7 and 9 in use, table entries 2, 6 and 8 become 1, 2 and 3
// and the others stay 0. A slider whose variable no transform uses therefore ends up with id 0.
KtDArray<int> KaMapping::compactSysVars()
{
    KtDArray<int> ids;
    collectSysVarIds(ids);
    // Big enough for every transform and slider id, whatever the count says.
    int size = std::max(numSysVars, ids.count() ? ids[ids.count() - 1] : 0);
    for (const KaBlendEffectMap& b : blendEffectMaps)
        for (const KaSliderEntry& s : b.sliders)
            size = std::max(size, s.sysVarId);
    KtArray<int> table(size, 0);
    for (int i = 0; i < ids.count(); ++i)
        table[ids[i] - 1] = i + 1;
    renumberSysVars(table);
    recountSysVars();
    return ids;
}

// 0 means not found. If a group is listed more than once, all its maps are searched and the first
// slider of that name wins.
int KaMapping::getSliderSysVar(const KtStr& sliderName, const char* groupName) const
{
    for (const KaBlendEffectMap& b : blendEffectMaps) {
        if (b.sliderGroup != groupName)
            continue;
        for (const KaSliderEntry& s : b.sliders)
            if (s.name == sliderName)
                return s.sysVarId;
    }
    return 0;
}

// The pointer goes into the vector, so adding or removing blend-effect maps can invalidate it.
KaBlendEffectMap* KaMapping::findBlendEffectMap(const KtStr& groupName)
{
    // The caller may change the sliders it finds.
    forgetHighest();
    for (KaBlendEffectMap& b : blendEffectMaps)
        if (b.sliderGroup == groupName)
            return &b;
    return nullptr;
}

// Removes every map of the group and keeps the order of the rest; numSysVars stays as it was.
void KaMapping::removeBlendEffectMaps(const KtStr& groupName)
{
    blendEffectMaps.erase(std::remove_if(blendEffectMaps.begin(), blendEffectMaps.end(),
                              [&](const KaBlendEffectMap& b) { return b.sliderGroup == groupName; }),
        blendEffectMaps.end());
}

// A DOF counts as locked only when all of its variables are: a combination of 4 and 5 with only 4
// locked is left out. So is a transform without variables.
KtDArray<int> KaLockableMapping::lockedDofs(int bodyId) const
{
    KtDArray<int> dofs;
    const KaUnlockedBodyMap* map = bodyMap(bodyId);
    if (!locks.enabled || !map)
        return dofs;
    for (const KaUnlockedTransform* t : *map) {
        KtDArray<int> ids = t->sysVarIds();
        bool all = ids.count() > 0;
        for (int id : ids)
            all = all && locks.isLocked(id);
        if (all)
            dofs.append(t->getDofCode());
    }
    return dofs;
}

// Works on single variables, so a partly locked combination still contributes its locked ids here
// although lockedDofs() leaves out its DOF.
KtDArray<int> KaLockableMapping::lockedSysVarIds(int bodyId) const
{
    KtDArray<int> locked;
    const KaUnlockedBodyMap* map = bodyMap(bodyId);
    if (!locks.enabled || !map)
        return locked;
    KtDArray<int> ids;
    map->appendSysVarIds(ids);
    for (int id : ids)
        if (locks.isLocked(id))
            locked.append(id);
    return locked;
}

// Hides the base method rather than overriding it: a call through a KaMapping reference still
// lists the bodies of a locked variable.
void KaLockableMapping::bodiesUsingSysVar(KtArray<int>& out, int id) const
{
    if (locks.isLocked(id)) {
        out.clear();
        return;
    }
    KaMapping::bodiesUsingSysVar(out, id);
}

void KaSetBodyMapAttributeValue(const KaBodyMapAttribute& attribute, KaFrame& frame, int bodyId, double x)
{
    // Ids start at 1, so variable v is values[v - 1]. An id of 0 or past the frame's end takes the
    // tag path below, which writes the value unrounded.
    int v = attribute.sysVar;
    if (v >= 1 && v <= frame.sysVarCount()) {
        double stored = x;
        // Halves round up: 2.5 becomes 3 and -2.5 becomes -2. A boolean is also clamped, so 0.5
        // and 7 both give 1.
        if (attribute.type == KaBodyMapAttribute::Int)
            stored = std::floor(x + 0.5);
        else if (attribute.type == KaBodyMapAttribute::Boolean)
            stored = std::min(1.0, std::max(0.0, std::floor(x + 0.5)));
        frame.values[v - 1].value = float(stored);
        return;
    }
    KtOSStream text;
    KtWriteDouble(text, x);
    frame.tags.set(attribute.getTagName(bodyId), KtStr(text.str()));
}
