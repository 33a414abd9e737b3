#pragma once

#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/point.h"

class KaBody;
class KaBodyScalingSet;
class KaModel;
class KaVertex;

// Tables indexed by body id: entry b maps body b's coordinates to model
// coordinates (globals), or is body b's scaling matrix.

// Entries of the body's descendants and, above body 0, of the body itself:
// T(b) × G[parent]. Ids outside the table are skipped.
void KaComputeGlobalCoordSystems(KtArray<KtCoordSystem>& table, const KaBody& body);
void KaApplyBodyCoordSystem(KtPoint& point, const KtArray<KtCoordSystem>& table, const KaBody& body);
// Scales a vertex of the body in its frame and re-poses its flex and flex2
// effects so that it keeps following the other body. An effect naming a
// body outside the tables, or one the model lacks, is passed over.
void KaRescaleVertex(KaVertex& vertex, const KaModel& model, const KtArray<KtCoordSystem>& before,
    const KtArray<KtCoordSystem>& after, const KtArray<KtCoordSystem>& scalings, const KaBody& body);
void KaRescaleBodyElements(const KaModel& model, const KtArray<KtCoordSystem>& before,
    const KtArray<KtCoordSystem>& after, const KtArray<KtCoordSystem>& scalings, const KaBody& body);
// Moves every scaled body (not body 0) to its corrected offset and scales
// the geometry of every body in its own frame.
void KaApplyScalings(KaModel& model, const KaBodyScalingSet& scalings);
