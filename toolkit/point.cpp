/*
 * Does the arithmetic for points and homogeneous coordinates that is not inline, and a few
 * operations on whole point arrays. No state is kept between calls. KtPoint::cross and
 * KtPerpendicularVector both rest on KtCrossProduct, which fixes the handedness for them.
 */
#include "toolkit/point.h"

#include "toolkit/array.h"

#include <cfloat>
#include <cmath>
#include <ostream>

float KtPoint::length() const { return std::sqrt(x * x + y * y + z * z); }

KtPoint KtPoint::cross(const KtPoint& v) const
{
    KtPoint out;
    KtCrossProduct(out, *this, v);
    return out;
}

KtHomogenCoord& KtHomogenCoord::operator=(const KtHomogenCoord& o)
{
    x = o.x;
    y = o.y;
    z = o.z;
    w = o.w;
    return *this;
}

KtHomogenCoord::~KtHomogenCoord() = default;

void KtHomogenCoord::set(float px, float py, float pz, float pw)
{
    x = px;
    y = py;
    z = pz;
    w = pw;
}

void KtHomogenCoord::set(const float* v) { set(v[0], v[1], v[2], v[3]); }

void KtHomogenCoord::get(float* v) const
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

void KtCrossProduct(KtPoint& out, const KtPoint& a, const KtPoint& b)
{
    // All three components are computed before the first is stored, because out may be one of the
    // inputs and oy still needs the x values.
    const float ox = a.y * b.z - b.y * a.z;
    const float oy = a.z * b.x - b.z * a.x;
    const float oz = b.y * a.x - b.x * a.y;
    out.x = ox;
    out.y = oy;
    out.z = oz;
}

void KtPerpendicularVector(KtPoint& out, const KtPoint& v)
{
    const float ax = std::fabs(v.x);
    const float ay = std::fabs(v.y);
    const float az = std::fabs(v.z);
    // The axis used is never the one along which v is longest, so only a zero v gives a zero
    // result. For (0, 0, 2) it is the y axis, and the result is (-2, 0, 0).
    KtPoint axis(0.0f, 1.0f, 0.0f);
    if (ax >= ay && ax >= az)
        axis = KtPoint(0.0f, 0.0f, 1.0f);
    else if (ay >= ax && ay >= az)
        axis = KtPoint(1.0f, 0.0f, 0.0f);
    KtCrossProduct(out, v, axis);
}

std::ostream& operator<<(std::ostream& os, const KtPoint& p)
{
    return os << "[ " << p.x << "  " << p.y << "  " << p.z << " ]";
}

std::ostream& operator<<(std::ostream& os, const KtHomogenCoord& p)
{
    return os << "[ " << p.x << "  " << p.y << "  " << p.z << "  " << p.w << " ]";
}

void KtSmoothPolyline(KtArray<KtPoint>& p)
{
    const int n = p.count();
    if (n < 5)
        return;
    // Results go to q while p is read: filtering in place would feed smoothed neighbours into
    // later points. An 8 between zeros becomes 2, while the middle of 1, 2, 3, 4, 5 stays 3.
    KtArray<KtPoint> q(p);
    auto filter = [](float a, float b, float c, float d, float e) {
        // a..e are p[i-2] .. p[i+2]; the grouping fixes the rounding, so
        // smoothed curves come out the same everywhere.
        return 0.5f * (0.5f * (b + d) + 0.5f * (0.5f * ((2.0f * b - a) + (2.0f * d - e)) + c));
    };
    for (int i = 2; i <= n - 3; ++i) {
        q[i].x = filter(p[i - 2].x, p[i - 1].x, p[i].x, p[i + 1].x, p[i + 2].x);
        q[i].y = filter(p[i - 2].y, p[i - 1].y, p[i].y, p[i + 1].y, p[i + 2].y);
        q[i].z = filter(p[i - 2].z, p[i - 1].z, p[i].z, p[i + 1].z, p[i + 2].z);
    }
    p = q;
}

bool KtPointsNearlyEqual(const KtPoint& p, const KtPoint& q)
{
    auto near = [](float a, float b) { return static_cast<double>(std::fabs(a - b)) <= 0.0001; };
    return near(p.x, q.x) && near(p.y, q.y) && near(p.z, q.z);
}

void KtPointArrayExtent(
    float& minX, float& maxX, float& minY, float& maxY, float& minZ, float& maxZ, const KtArray<KtPoint>& points)
{
    minX = minY = minZ = FLT_MAX;
    maxX = maxY = maxZ = -FLT_MAX;
    for (const KtPoint& p : points) {
        // fmin and fmax return the other argument when one is NaN, so a NaN coordinate does not
        // spoil the extent.
        minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
        minZ = std::fmin(minZ, p.z), maxZ = std::fmax(maxZ, p.z);
    }
}

void KtWeightedCentroid(KtPoint& out, const KtArray<KtPoint>& points, const KtArray<float>& weights)
{
    KtPoint sum;
    float total = 0.0f;
    for (int i = 0; i < points.count(); ++i) {
        sum.x += weights[i] * points[i].x;
        sum.y += weights[i] * points[i].y;
        sum.z += weights[i] * points[i].z;
        total += weights[i];
    }
    // Weights that cancel out, such as 1 and -1, also give the zero point.
    out = total == 0.0f ? KtPoint() : KtPoint(sum.x / total, sum.y / total, sum.z / total);
}
