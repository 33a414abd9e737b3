/*
 * Draws an arrow as a line or box shaft with an optional four-sided head and a label, through
 * small helpers that turn points into vertex and normal calls. The shaft and head set no colour
 * and so take the current one; the label sets its own, which is not put back afterwards.
 */
#include "graphics/arrow.h"

#include <cmath>

#include "graphics/gl_wrapper.h"

namespace {

KtPoint unit(const KtPoint& v)
{
    float length = v.length();
    // A zero vector comes back unchanged, which avoids dividing by zero.
    return length > 0 ? v * (1 / length) : v;
}

void normal(const KtPoint& n)
{
    KtPoint u = unit(n);
    KgNormal3f(u.x, u.y, u.z);
}

void vertex(const KtPoint& p) { KgVertex3f(p.x, p.y, p.z); }

void quad(const KtPoint& n, const KtPoint& a, const KtPoint& b, const KtPoint& c, const KtPoint& d)
{
    KgBeginPolygon();
    normal(n);
    vertex(a);
    vertex(b);
    vertex(c);
    vertex(d);
    KgEndPolygon();
}

} // namespace

void KgDrawTriangle(const KtPoint& a, const KtPoint& b, const KtPoint& c)
{
    KgBeginPolygon();
    normal((c - b).cross(a - b));
    vertex(a);
    vertex(b);
    vertex(c);
    KgEndPolygon();
}

void KgArrow::draw() const
{
    if (direction.length() > 0) {
        // With a head the shaft stops at 0.8 of the direction and the head covers the rest: for
        // (0, 0, 5) the shaft ends at z = 4 and the tip is at z = 5.
        float c = head ? 0.8f : 1.0f;
        KtPoint end = start + direction * c;
        KtPoint n = unit(direction);
        // For n = (0, 0, 1) this gives u1 = (1, 0, 0) and u2 = (0, 1, 0).
        KtPoint u1(n.x * n.y + n.z * n.z, n.y * n.z - n.x * n.x, -(n.x * n.z + n.y * n.y));
        KtPoint u2 = n.cross(u1);
        if (lineWidth) {
            KgLineWidth(lineWidth);
            KgBeginLineStrip();
            vertex(start);
            vertex(end);
            KgEndLineStrip();
        } else {
            // The corners lie on u1 and u2, width away from the axis, so the sum of two
            // neighbouring offsets, such as a + b, points straight out of the face between them.
            KtPoint a = u1 * width, b = u2 * width;
            KtPoint p0 = start + a, p1 = start + b, p2 = start - a, p3 = start - b;
            KtPoint q0 = end + a, q1 = end + b, q2 = end - a, q3 = end - b;
            quad(a + b, q1, q0, p0, p1);
            quad(a - b, q0, q3, p3, p0);
            quad(-(a + b), q3, q2, p2, p3);
            quad(b - a, q2, q1, p1, p2);
            quad(-direction, p1, p0, p3, p2);
        }
        if (head) {
            KtPoint tip = end + direction * 0.2f;
            KtPoint b0 = end + u1 * (4 * width), b1 = end + u2 * (4 * width);
            KtPoint b2 = end - u1 * (4 * width), b3 = end - u2 * (4 * width);
            KgDrawTriangle(tip, b0, b1);
            KgDrawTriangle(tip, b1, b2);
            KgDrawTriangle(tip, b2, b3);
            KgDrawTriangle(tip, b3, b0);
            quad(direction * -0.2f, b3, b2, b1, b0);
        }
    }
    if (label) {
        KgSetColor(0xFFFFFF);
        KgRasterPos3(labelPosition.x, labelPosition.y, labelPosition.z);
        KgDrawText(label);
    }
}
