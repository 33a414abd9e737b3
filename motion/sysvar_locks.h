#pragma once

#include <set>

// The system variables of a mapping that posing, solving and blending must
// leave as they are. Every mapping starts enabled with an empty set.
struct KaSysVarLocks {
    bool isLocked(int id) const { return enabled && ids.count(id) > 0; }

    bool enabled = true;
    std::set<int> ids;
};

// Absent or disabled locks lock nothing.
inline bool KaIsSysVarLocked(const KaSysVarLocks* locks, int id) { return locks && locks->isLocked(id); }
