#pragma once

// Bodies with shadow-casting geometry, built by hand, and what the shadow
// tests read back of the frame buffer.

#include "toolkit/coord_system.h"
#include "toolkit/point.h"

#include <cstdint>
#include <vector>

class KagBody;
class KagPolygon;

// A polygon of the body over the given body vertices (indexes into
// body.vertices), in order.
KagPolygon* addFace(KagBody& body, const std::vector<int>& corners);
// New body vertices at the points; returns the index of the first.
int addVertices(KagBody& body, const std::vector<KtPoint>& points);
// The closed box [x0, x1] × [y0, y1] × [z0, z1] of six outward quads over
// eight shared vertices.
void addBox(KagBody& body, const KtPoint& lo, const KtPoint& hi);

// The window position of a scene point under the current modelview and
// projection of a width × height viewport.
void windowPosition(const KtPoint& p, int width, int height, int& x, int& y);
// The stencil value at a window pixel.
int stencilAt(int x, int y);
