#pragma once

#include "toolkit/tree_set.h"

#include <cstdint>
#include <vector>

class KagVertex;

// An orthographic view of x in [l, r] and y in [b, t] looking down -z,
// modelview identity, cleared to black with depth testing off.
void setOrthoView(float l, float r, float b, float t);

// The pixels whose colour (pixel word without alpha) is rgb 0xRRGGBB.
struct PixelBox {
    int count = 0;
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
};
PixelBox findColour(const std::vector<uint32_t>& pixels, int width, uint32_t rgb);

// A body's vertex set for tests: it deletes its vertices.
struct VertexSet {
    VertexSet();
    KtTreeSet set;
};

// A new vertex at the position.
KagVertex* vertexAt(float x, float y, float z);
