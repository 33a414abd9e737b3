#pragma once

#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/point.h"

class KaConstVertexVisitor;
class KaFrame;
class KaGenericBody;
class KaMapping;
class KaModel;
class KaVertex;
class KaVertexVisitor;

// Model-wide walks over the vertices of polygons, textured polygons,
// triangle meshes and textured triangle meshes, body by body (flexible
// polygons and bones are not visited). Each walk relies on every body
// standing at the slot of its id.

void KaVisitVertices(KtArray<KaVertex>& vertices, KaVertexVisitor& visitor);
// The visitor sees copies that are written back into their elements.
void KaVisitBodyVertices(KaModel& model, const KaGenericBody& body, KaVertexVisitor& visitor);
void KaVisitBodyVertices(KaModel& model, const KaGenericBody& body, KaConstVertexVisitor& visitor);

// Model coordinates into the coordinates of each vertex's own body.
void KaLocalizeVertices(KaModel& model);
void KaLocalizeBodyVertices(KaModel& model, int parentId, const KtCoordSystem& parentGlobal);

// Body coordinates into model coordinates; with a mapping, posed for the
// frame and deformed by the flex effects. A flex2 effect that names a body
// the model lacks is an error on gMessageList (false) before anything of
// that body moves.
bool KaMoveVertices(KaModel& model, const KaMapping* mapping, const KaFrame* frame);
bool KaMoveBodyVertices(KaModel& model, int parentId, const KtCoordSystem& parentGlobal, const KaMapping* mapping,
    const KaFrame* frame, const KtArray<KtCoordSystem>& restGlobals, const KtArray<KtCoordSystem>& posedGlobals);

// Entries of the body and its descendants, indexed by body id.
void KaComputeRestGlobals(KtArray<KtCoordSystem>& out, const KaModel& model, int bodyId);
void KaComputePosedGlobals(
    KtArray<KtCoordSystem>& out, const KaModel& model, const KaMapping& mapping, const KaFrame& frame, int bodyId);

// Centre (0, 0, 0) and radius 1 for a body without vertices.
void KaGetBodyBoundingSphere(KaModel& model, const KaGenericBody& body, KtPoint& centre, float& radius);
