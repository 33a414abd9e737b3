#pragma once

#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/linked_list.h"
#include "toolkit/matrix3.h"
#include "toolkit/point.h"
#include "toolkit/str.h"

#include <iosfwd>

extern const char* const kKaScalingFileHeader;

// New proportions of one body: its geometry scaled along the three rows of
// the rotation, and its origin moved to a corrected offset from its parent.
class KaBodyScaling {
public:
    KaBodyScaling();
    KaBodyScaling(const KaBodyScaling& other);
    KaBodyScaling& operator=(const KaBodyScaling& other);
    ~KaBodyScaling();

    void setRotation(const KtMatrix3& m) { rotation = m; }
    // Rinv·S·R: a point is expressed along the scaling axes, scaled, and
    // expressed in body coordinates again.
    void getScalingMatrix(KtCoordSystem& out) const;
    bool operator==(const KaBodyScaling& other) const;
    bool operator!=(const KaBodyScaling& other) const { return !(*this == other); }

    int bodyId = 0;
    int weightedBodyId = 0;
    // Owned; always present.
    KtArray<int>* childBodies;
    KtMatrix3 rotation;
    KtPoint scale;
    KtPoint originCorrection;
};

std::ostream& operator<<(std::ostream& out, const KaBodyScaling& scaling);

struct KaBodyScalingInclude {
    KtStr fileName;
    int bodyIdOffset = 0;
};

// The scalings of a model by body id, with the scaling files it includes.
class KaBodyScalingSet {
public:
    KaBodyScalingSet() = default;
    KaBodyScalingSet(const KaBodyScalingSet& other);
    KaBodyScalingSet& operator=(const KaBodyScalingSet& other);
    ~KaBodyScalingSet();

    bool has(int bodyId) const;
    // No range check: ask has() first.
    KaBodyScaling* get(int bodyId) const { return scalings[bodyId]; }
    // A copy at its body id; an id that is taken, negative or beyond
    // KaMaxBodyId is an error and changes nothing.
    void add(const KaBodyScaling& s);
    void addInclude(const KtStr& fileName, int bodyIdOffset);
    void removeScaling(int bodyId);
    void moveScaling(int from, int to);
    int highestBodyId() const;
    void clear();
    bool operator==(const KaBodyScalingSet& other) const;
    bool operator!=(const KaBodyScalingSet& other) const { return !(*this == other); }

    // This set becomes first plus the scalings of second with their ids
    // raised by offset (a negative offset: first's highest body id).
    void combine(const KaBodyScalingSet& first, const KaBodyScalingSet& second, int offset);
    void loadIncludes();

    // Failures are errors on gMessageList.
    void read(std::istream& in, bool loadIncludes);
    void readFile(const char* path, bool loadIncludes);
    void write(std::ostream& out) const;
    void writeFile(const char* path) const;

    KtDArray<KaBodyScaling*> scalings;
    int scalingCount = 0;
    KtList<KaBodyScalingInclude*> includes;

private:
    void clearIncludes();
    bool readRecords(std::istream& in);
    bool readIncludeBlocks(std::istream& in);
    void storeScaling(KaBodyScaling* s);
};

bool KaReadScalingFileHeader(std::istream& in, float* version);
bool KaCheckScalingFileHeader(const char* path, float* version);
