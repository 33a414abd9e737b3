#pragma once

#include "motion/body_map.h"
#include "motion/sysvar_locks.h"
#include "toolkit/array.h"
#include "toolkit/linked_list.h"
#include "toolkit/str.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

class KaFrame;
class KaModel;

// System variable ids from files above this are refused: the ids size the
// renumbering tables of merging and compacting.
constexpr int KaMaxSysVarId = 1000000;

struct KaSliderEntry {
    KtStr name;
    int sysVarId = 0;
};

// Which variable drives which slider of one slider group of the model.
struct KaBlendEffectMap {
    KtStr sliderGroup;
    std::vector<KaSliderEntry> sliders;
};

// Which variable selects the texture frame of a material.
struct KaTextureIndexMap {
    int materialId = 0;
    int sysVarId = 0;
};

// The body maps of another mapping file, pulled in with shifted ids. A
// negative variable offset stands for the including mapping's count.
struct KaMappingInclude {
    KtStr fileName;
    int bodyIdOffset = 0;
    int sysVarIdOffset = -1;
};

// The bodies of a model bound to the system variables of a motion: one body
// map per moving body, owned, in insertion order and in a table by body id.
class KaMapping {
public:
    KaMapping();
    KaMapping(const KaMapping& other);
    // Copies of the listed body maps; the count of distinct variables.
    explicit KaMapping(const KtList<KaUnlockedBodyMap*>& bodyMapList);
    KaMapping& operator=(const KaMapping& other);
    ~KaMapping();

    bool isValid() const { return mTag == kTag; }
    void clear();

    // The table size: body ids below it may have a body map.
    int numBodyMaps() const { return bodyMapTable.count(); }
    // Null for an id outside the table or without a body map.
    KaUnlockedBodyMap* bodyMap(int id) const
    {
        return id >= 0 && id < bodyMapTable.count() ? bodyMapTable[id] : nullptr;
    }

    // Takes ownership. A body id that is negative or beyond KaMaxBodyId is
    // refused with an error (the body map is deleted, false).
    bool adoptBodyMap(KaUnlockedBodyMap* bodyMap);
    void insertBodyMap(const KaUnlockedBodyMap& bodyMap);
    // Counts the variables as recountSysVars does, without looking at the
    // other body maps again: a body map changed in place through the list
    // or the table is seen after the next recountSysVars.
    void addBodyMap(const KaUnlockedBodyMap& bodyMap);
    void removeBodyMap(int bodyId);
    void removeUnboundBodyMaps();
    void changeBodyId(int oldId, int newId);
    void addInclude(const KtStr& fileName, int bodyIdOffset, int sysVarIdOffset);
    void assignMerged(const KaMapping& base, const KaMapping& sub, int bodyIdOffset, int sysVarIdOffset);

    void recountSysVars();

    // The mapping file; failures are errors on gMessageList.
    bool readFile(const KtStr& path, bool resolveIncludes);
    void read(std::istream& in, bool resolveIncludes);
    void readTextureIndexMaps(std::istream& in);
    void readBlendEffectMap(std::istream& in);
    void readInclude(std::istream& in);
    void write(std::ostream& out) const;
    void writeBodyMap(std::ostream& out, const KaUnlockedBodyMap& bodyMap) const;
    // Compressed when the name ends in ".gz" or ".Z".
    void writeFile(const char* path) const;

    void mergeIncludes();
    void mergeInclude(const KaMapping& sub, int bodyIdOffset, int sysVarIdOffset);
    void clearIncludes();

    bool operator==(const KaMapping& other) const;
    bool operator!=(const KaMapping& other) const { return !(*this == other); }
    bool compareTransforms(const KaMapping& source, const KaModel* model) const;

    void collectSysVarIds(KtArray<int>& out) const;
    static int countSysVars(const KtList<KaUnlockedBodyMap*>& bodyMapList);
    void bodyIds(KtArray<int>& out) const;
    void bodiesUsingSysVar(KtArray<int>& out, int id) const;
    void transformsUsingSysVar(KtList<KaUnlockedTransform*>& out, int id) const;
    void bodiesSharingSysVars(KtArray<int>& out, const KaUnlockedTransform* transform) const;
    bool sharesSysVars(const KaUnlockedTransform* transform) const;

    // Id n becomes table[n - 1] in transforms and sliders; ids outside the
    // table stay.
    void renumberSysVars(const KtArray<int>& table);
    KtDArray<int> compactSysVars();

    int getSliderSysVar(const KtStr& sliderName, const char* groupName) const;
    KaBlendEffectMap* findBlendEffectMap(const KtStr& groupName);
    void removeBlendEffectMaps(const KtStr& groupName);

    KtList<KaUnlockedBodyMap*> bodyMaps;
    KtDArray<KaUnlockedBodyMap*> bodyMapTable;
    int numSysVars = 0;
    std::vector<KaBlendEffectMap> blendEffectMaps;
    KtList<KaTextureIndexMap> textureIndexMaps;
    KtList<KaMappingInclude*> includes;

private:
    template <class F> void forEachBodyMap(F f) const;
    // Whether mHighestSysVar is the highest id of the lists as they are.
    bool highestFollowed() const;
    void forgetHighest() { mHighestBodyMaps = -1; }

    static constexpr int32_t kTag = 0x971823A;
    int32_t mTag = kTag;
    // The highest variable id of the body maps and sliders, as the count
    // took it and the mapping's operations since have raised it, with the
    // numbers of body maps and blend-effect maps it covers; -1 body maps
    // after an operation that may have lowered it.
    int mHighestSysVar = 0;
    int mHighestBodyMaps = 0;
    size_t mHighestBlendMaps = 0;
};

std::ostream& operator<<(std::ostream& out, const KaMapping& mapping);

// A mapping with the variables that posing, solving and blending must not
// change; locks start enabled and empty.
class KaLockableMapping : public KaMapping {
public:
    KaLockableMapping() = default;
    explicit KaLockableMapping(const KaMapping& mapping)
        : KaMapping(mapping)
    {
    }

    KtDArray<int> lockedDofs(int bodyId) const;
    KtDArray<int> lockedSysVarIds(int bodyId) const;
    void bodiesUsingSysVar(KtArray<int>& out, int id) const;

    KaSysVarLocks locks;
};

// Stores an attribute value into a frame: its variable when the frame holds
// it (ints and booleans rounded), else the tag "body<id>.<name>".
void KaSetBodyMapAttributeValue(const KaBodyMapAttribute& attribute, KaFrame& frame, int bodyId, double value);
