/*
 * Reads and writes bone records and turns a bone into the corners of a prism. Both read and write
 * take the ids first and then the two end points, and stop at the first failure. KaBonePoints
 * places the corners with two vectors that span the cross-section, and KaBoneBounds measures those
 * same corners, so radius and sides affect the box too.
 */
#include "model/bone.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"
#include "toolkit/polygon_geometry.h"

#include <cmath>
#include <istream>
#include <ostream>

// If the ids cannot be read, both points keep their former values.
void KaBone::read(std::istream& in)
{
    if (!KaReadElementIds(in, bodyId, materialId))
        return;
    if (!KaReadPoint(in, first)) {
        KtPushError("Unable to read first bone coordinate.");
        return;
    }
    if (!KaReadPoint(in, second))
        KtPushError("Unable to read second bone coordinate.");
}

void KaBone::write(std::ostream& out) const
{
    out << "B  " << bodyId;
    if (!out) {
        KtPushError("Unable to write body id.");
        return;
    }
    out << "  " << materialId;
    if (!out) {
        KtPushError("Unable to write material id.");
        return;
    }
    out << std::endl
        << KaFiniteNumber(first.x) << "  " << KaFiniteNumber(first.y) << "  " << KaFiniteNumber(first.z) << "  ";
    if (!out) {
        KtPushError("Unable to write first bone coordinate.");
        return;
    }
    out << KaFiniteNumber(second.x) << "  " << KaFiniteNumber(second.y) << "  " << KaFiniteNumber(second.z)
        << std::endl;
    if (!out)
        KtPushError("Unable to write second bone coordinate.");
}

// A vector of length zero has no direction to scale and is returned unchanged, which also avoids a
// division by zero.
static KtPoint scaledTo(const KtPoint& v, float length)
{
    float l = v.length();
    return l > 0.0f ? v * (length / l) : v;
}

void KaBonePoints(KtArray<KtPoint>& out, const KtPoint& p, const KtPoint& q, int sides, float radius)
{
    // A side count of zero or less gives an empty result, which KaBoneBounds tests for.
    int n = sides > 0 ? sides : 0;
    out.clear();
    out.resize(2 * n);
    KtPoint d = q - p;
    KtPoint u, v, base, top;
    if (d.length() >= 0.00001f) {
        KtPerpendicularVector(u, d);
        u = scaledTo(u, radius);
        KtCrossProduct(v, d, u);
        v = scaledTo(v, radius);
        base = p;
        top = q;
    } else {
        // Too short to give a direction, so fixed axes are used. With radius 2 the prism reaches 3
        // below p and 3 above q, and its corners lie 3 from the axis.
        base = p - KtPoint(0.0f, 0.0f, 1.5f * radius);
        top = q + KtPoint(0.0f, 0.0f, 1.5f * radius);
        u = KtPoint(1.5f * radius, 0.0f, 0.0f);
        v = KtPoint(0.0f, 1.5f * radius, 0.0f);
    }
    const float twoPi = 6.2831855f;
    for (int l = 0; l < n; ++l) {
        // The half step centres the corners between the axes: 4 sides give 45, 135, 225 and 315
        // degrees, turning from u towards v.
        float a = (l + 0.5f) * twoPi / n;
        KtPoint offset = v * std::sin(a) + u * std::cos(a);
        // Both ends use the same offset, so corner n + l lies opposite corner l along the segment.
        out[l] = base + offset;
        out[n + l] = top + offset;
    }
}

void KaBoneBounds(const KaBone& bone, float& xmin, float& xmax, float& ymin, float& ymax, float& zmin, float& zmax,
    float radius, int sides)
{
    KtArray<KtPoint> points;
    KaBonePoints(points, bone.first, bone.second, sides, radius);
    if (points.count() == 0) {
        // No prism: the box of the segment itself.
        points.append(bone.first);
        points.append(bone.second);
    }
    KtPointsBounds(xmin, xmax, ymin, ymax, zmin, zmax, points);
}
