/*
 * Builds simple geometry in a body and reads back what was rendered from it. Vertices go in first,
 * and faces then refer to them by index. After drawing, a 3D point can be projected to a pixel and
 * the stencil value there read; both steps need a current GL context.
 */
#include "tests/scene/shadow_helpers.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"

#include <GL/gl.h>

#include <cmath>

int addVertices(KagBody& body, const std::vector<KtPoint>& points)
{
    int first = body.vertices.count();
    for (const KtPoint& p : points) {
        auto* v = new KagVertex;
        v->x = p.x;
        v->y = p.y;
        v->z = p.z;
        body.vertices.append(v);
    }
    // Index of the first new vertex, so callers can offset their corner numbers when the body
    // already holds others.
    return first;
}

KagPolygon* addFace(KagBody& body, const std::vector<int>& corners)
{
    KtArray<KagVertex*> v(int(corners.size()), nullptr);
    for (size_t i = 0; i < corners.size(); ++i)
        v[int(i)] = body.vertices[corners[i]];
    auto* p = new KagPolygon;
    p->setVertices(v);
    body.addElement(p);
    return p;
}

void addBox(KagBody& body, const KtPoint& lo, const KtPoint& hi)
{
    // Corner i: x from bit 0, y from bit 1, z from bit 2.
    std::vector<KtPoint> c;
    for (int i = 0; i < 8; ++i)
        c.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    int b = addVertices(body, c);
    // Corners run counterclockwise seen from outside, provided lo is below hi on each axis, so
    // normals point outward.
    const std::vector<std::vector<int>> quads = {
        {0, 2, 3, 1}, {4, 5, 7, 6}, // z- and z+
        {0, 4, 6, 2}, {1, 3, 7, 5}, // x- and x+
        {0, 1, 5, 4}, {2, 6, 7, 3}, // y- and y+
    };
    for (const auto& q : quads)
        addFace(body, {b + q[0], b + q[1], b + q[2], b + q[3]});
}

void windowPosition(const KtPoint& p, int width, int height, int& x, int& y)
{
    KtCoordSystem mv, proj, m;
    glGetFloatv(GL_MODELVIEW_MATRIX, mv.m);
    glGetFloatv(GL_PROJECTION_MATRIX, proj.m);
    KtMultiplyCoordSystems(m, mv, proj);
    float in[4] = {p.x, p.y, p.z, 1}, clip[4];
    m.transformHomogen(clip, in);
    // Maps -1..1 to pixels for a viewport at the origin: 0.5 with width 200 gives 150.
    x = int(std::floor((clip[0] / clip[3] + 1) * 0.5f * float(width)));
    y = int(std::floor((clip[1] / clip[3] + 1) * 0.5f * float(height)));
}

int stencilAt(int x, int y)
{
    // Stays 0 if the read fails, for instance without a stencil buffer.
    unsigned char s = 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
    return s;
}
