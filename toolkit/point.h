#pragma once

#include <iosfwd>

class KtCoordSystem;
class KtMatrix3;
template <class T> class KtArray;

// A point or vector of three floats.
struct KtPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    KtPoint() = default;
    KtPoint(float px, float py, float pz)
        : x(px)
        , y(py)
        , z(pz)
    {
    }

    float dot(const KtPoint& v) const { return x * v.x + y * v.y + z * v.z; }
    float length() const;
    KtPoint cross(const KtPoint& v) const;

    // Row-vector transforms (p := p·M) and their column-vector forms (p := M·p).
    void transform(const KtCoordSystem& m);
    void transform(const KtMatrix3& m);
    void transformTransposed(const KtCoordSystem& m);
    void transformTransposed(const KtMatrix3& m);

    KtPoint operator+(const KtPoint& v) const { return {x + v.x, y + v.y, z + v.z}; }
    KtPoint operator-(const KtPoint& v) const { return {x - v.x, y - v.y, z - v.z}; }
    KtPoint operator-() const { return {-x, -y, -z}; }
    KtPoint operator*(float s) const { return {x * s, y * s, z * s}; }
    KtPoint& operator+=(const KtPoint& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    KtPoint& operator-=(const KtPoint& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    KtPoint& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    bool operator==(const KtPoint& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const KtPoint& v) const { return !(*this == v); }
};

// A point in a plane.
struct KtPoint2D {
    float x = 0.0f;
    float y = 0.0f;

    KtPoint2D() = default;
    KtPoint2D(float px, float py)
        : x(px)
        , y(py)
    {
    }
};

class KtHomogenMatrix;

// A homogeneous four-vector; derived classes (light positions) rely on the
// virtual destructor.
class KtHomogenCoord {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    KtHomogenCoord() = default;
    KtHomogenCoord(float px, float py, float pz, float pw)
        : x(px)
        , y(py)
        , z(pz)
        , w(pw)
    {
    }
    KtHomogenCoord(const KtHomogenCoord& o)
        : x(o.x)
        , y(o.y)
        , z(o.z)
        , w(o.w)
    {
    }
    KtHomogenCoord& operator=(const KtHomogenCoord& o);
    virtual ~KtHomogenCoord();

    void set(float px, float py, float pz, float pw);
    void set(const float* v);
    void get(float* v) const;

    // (x, y, z, w) := (x, y, z, w)·m.
    void transform(const KtHomogenMatrix& m);
};

// out := a × b; out may be a or b.
void KtCrossProduct(KtPoint& out, const KtPoint& a, const KtPoint& b);

// A vector perpendicular to v (not normalised): v crossed with the axis
// that lies furthest from it.
void KtPerpendicularVector(KtPoint& out, const KtPoint& v);

std::ostream& operator<<(std::ostream& os, const KtPoint& p);
std::ostream& operator<<(std::ostream& os, const KtHomogenCoord& p);

// Smooths the interior of an open polyline of five or more points with the
// five-point filter (-1/8, 1/2, 1/4, 1/2, -1/8); the two points at each end
// stay, and so do the tangent directions there.
void KtSmoothPolyline(KtArray<KtPoint>& points);

// True when each coordinate differs by at most 0.0001.
bool KtPointsNearlyEqual(const KtPoint& p, const KtPoint& q);

// Smallest and largest coordinates; an empty array leaves the largest
// float as the minima and its negative as the maxima.
void KtPointArrayExtent(
    float& minX, float& maxX, float& minY, float& maxY, float& minZ, float& maxZ, const KtArray<KtPoint>& points);

// Sum of w·p over sum of w, weights by the same index (at least as many as
// points). When the weights sum to zero the result is (0, 0, 0).
void KtWeightedCentroid(KtPoint& out, const KtArray<KtPoint>& points, const KtArray<float>& weights);
