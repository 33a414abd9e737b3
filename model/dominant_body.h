#pragma once

#include "toolkit/array.h"

class KaBody;
class KaVertex;

// The body that carries the largest share of the vertices' weight, the
// vertices being those of body: flex effects count for its parent, flex2
// effects for the body they name, and the body keeps the rest of each
// vertex. Ties go to the smaller id; -1 (share 0) when no body has a share
// above 0.
int KaDominantBody(const KtArray<KaVertex>& vertices, const KaBody& body, float& share);
