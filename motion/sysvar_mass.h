#pragma once

#include "toolkit/array.h"

class KaBody;
class KaMapping;
class KaModel;

// How much matter a body moves: here the volume of its bounding box.
struct KaBodyMass {
    int bodyId = 0;
    float mass = 0.0f;
};

// Turns the masses of the body's subtree into subtree masses; returns the
// subtree's total. Body 0 never gets an entry of its own.
float KaAccumulateSubtreeMasses(KtDArray<KaBodyMass>& masses, const KaBody& body);
// Adds to entry k - 1 the masses that system variable k moves; entries the
// array already had keep their values. Ids beyond the mapping's count of
// variables add nothing.
void KaComputeSysVarMasses(KtArray<float>& out, const KtArray<KaBodyMass>& masses, const KaMapping& mapping);
void KaComputeModelSysVarMasses(KtArray<float>& out, KaModel& model, const KaMapping& mapping);
