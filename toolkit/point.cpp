#include "toolkit/point.h"

#include <cmath>
#include <ostream>

float KtPoint::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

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

void KtHomogenCoord::set(const float* v)
{
    set(v[0], v[1], v[2], v[3]);
}

void KtHomogenCoord::get(float* v) const
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

void KtCrossProduct(KtPoint& out, const KtPoint& a, const KtPoint& b)
{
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
