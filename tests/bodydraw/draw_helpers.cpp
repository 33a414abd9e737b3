/*
 * Helpers for tests that draw or need loose vertices: a fixed GL view, a search for one colour in
 * the pixels read back, and vertex creation.
 */
#include "tests/bodydraw/draw_helpers.h"

#include "bodydraw/drawable_vertex.h"

#include <GL/gl.h>

void setOrthoView(float l, float r, float b, float t)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(l, r, b, t, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

PixelBox findColour(const std::vector<uint32_t>& pixels, int width, uint32_t rgb)
{
    // Without a match the box keeps count 0 and x1 = y1 = -1, so check count first.
    PixelBox box;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Alpha is the lowest byte: 0xff0000ff >> 8 is 0xff0000, pure red.
        if ((pixels[i] >> 8) != rgb)
            continue;
        int x = int(i % size_t(width)), y = int(i / size_t(width));
        ++box.count;
        box.x0 = x < box.x0 ? x : box.x0;
        box.x1 = x > box.x1 ? x : box.x1;
        box.y0 = y < box.y0 ? y : box.y0;
        box.y1 = y > box.y1 ? y : box.y1;
    }
    return box;
}

// The set calls this function to delete its entries, so they must be vertices made with new.
VertexSet::VertexSet()
    : set([](void* v, void*) { delete static_cast<KagVertex*>(v); })
{
}

KagVertex* vertexAt(float x, float y, float z)
{
    auto* v = new KagVertex;
    v->x = x;
    v->y = y;
    v->z = z;
    return v;
}
