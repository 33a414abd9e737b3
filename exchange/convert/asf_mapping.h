#pragma once

#include "toolkit/array.h"

#include <vector>

class KaASF;
class KaASFDofGroup;
class KaASFNode;
class KaExtBodyMap;
class KaMapping;
struct KaASFDof;

// The variables handed out for the DOFs that link to one DOF group, by the
// position of the code in the group (-1: none yet).
struct DOFGroupSV {
    const KaASFDofGroup* group = nullptr; // not owned
    KtDArray<int> sysVars;

    void setSysVar(const KaASFDof& dof, int sysVar);
};

// One body map per root and per bone with DOFs or attributes, variables
// numbered from 1 in node order: within a node translations in DOF order,
// rotations in reverse DOF order, scales, then numeric attributes. An 'l'
// DOF pushes an error and is left out; the mapping is still complete.
void KaBuildMappingFromASF(KaMapping& mapping, const KaASF& skeleton, bool includeAttributes);
void KaBuildBodyMapFromASFNode(KaExtBodyMap& map, int bodyId, int& nextSysVar, std::vector<DOFGroupSV>& groups,
    const KaASFNode& node, bool includeAttributes);
void KaAssignDofSysVar(int& result, int& nextSysVar, const KaASFDof& dof, std::vector<DOFGroupSV>& groups);
