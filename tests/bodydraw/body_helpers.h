#pragma once

// Bodies built by hand for the body tests.

#include "toolkit/point.h"

#include <vector>

class KagBody;
class KagMaterial;
class KagPolygon;
class KagTMesh;

// A polygon of the body over new body vertices at the points.
KagPolygon* addPolygon(KagBody& body, const std::vector<KtPoint>& corners, KagMaterial* m = nullptr);
// The square [x0, x1] × [y0, y1] at height z, facing +z.
KagPolygon* addSquare(KagBody& body, float x0, float y0, float x1, float y1, float z, KagMaterial* m = nullptr);
// A strip over new body vertices, no swaps.
KagTMesh* addStrip(KagBody& body, const std::vector<KtPoint>& points, KagMaterial* m = nullptr);
