/*
 * Builds rotations, takes them apart and converts them between matrices, Euler angles, quaternions
 * and rotation vectors. Matrices act on row vectors (v·M); the rotate methods multiply on the
 * left, the postRotate methods on the right. KtRotationToEuler leads from a matrix to angles:
 * getQuaternion builds on it, getRotationVector on getQuaternion, and restrictToAxis goes to
 * angles and back. The nearest-solution functions read the global gNearestEulerMethod, so changing
 * it affects later calls by every caller, restrictToAxis included.
 */
#include "toolkit/rotation.h"

#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/point.h"
#include "toolkit/quaternion.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr double kTwoPiDouble = 6.283185307179586;
// Limit of single-turn steps in each loop of KtUnwrapAngle. nearReference steps in beyond half of
// it, 64 turns, which leaves the loops a margin.
constexpr int kMaxTurns = 128;

int gNearestEulerMethod = 1;
int gRotationUnitOption = 438;

// a := c·a + s·b, b := c·b - s·a over count elements spaced by step.
void mix(float* m, int ia, int ib, int count, int step, float c, float s)
{
    for (int k = 0; k < count; ++k) {
        float& a = m[ia + k * step];
        float& b = m[ib + k * step];
        // Both results are computed before either is stored, since each needs the old a and b.
        // Swapping ia and ib reverses the sense of the turn.
        const float na = c * a + s * b;
        const float nb = c * b - s * a;
        a = na;
        b = nb;
    }
}

KtMatrix3 axisRotation(const KtPoint& n, float a)
{
    // n must have unit length; it is not normalised here. For n = (0, 0, 1) the first row becomes
    // (cos a, sin a, 0), as in elementaryRotation about axis 3.
    const float s = std::sin(a), c = std::cos(a);
    const float C = 1.0f - c;
    const float x = n.x, y = n.y, z = n.z;
    KtMatrix3 r;
    r.m[0] = x * x * C + c;
    r.m[1] = x * y * C + z * s;
    r.m[2] = x * z * C - y * s;
    r.m[3] = x * y * C - z * s;
    r.m[4] = y * y * C + c;
    r.m[5] = y * z * C + x * s;
    r.m[6] = x * z * C + y * s;
    r.m[7] = y * z * C - x * s;
    r.m[8] = z * z * C + c;
    return r;
}

void elementaryRotation(KtMatrix3& r, int axis, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    // The switch writes four entries only, and setFromEuler reuses one matrix for several axes, so
    // r has to be the identity again at this point.
    r.setDiagonal(1.0f);
    switch (axis) {
    case 1: r.m[4] = c, r.m[5] = s, r.m[7] = -s, r.m[8] = c; break;
    case 2: r.m[0] = c, r.m[2] = -s, r.m[6] = s, r.m[8] = c; break;
    default: r.m[0] = c, r.m[1] = s, r.m[3] = -s, r.m[4] = c; break;
    }
}

// upper rows of m (stride) := R·rows, over width elements per row.
void preMultiply(float* m, int stride, int width, const KtMatrix3& R)
{
    // Each new row depends on all three old rows, so the product is collected here before m is
    // overwritten. A row has four slots, so width must not exceed 4.
    float r[12];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < width; ++c)
            r[4 * i + c] = R.m[3 * i] * m[c] + R.m[3 * i + 1] * m[stride + c] + R.m[3 * i + 2] * m[2 * stride + c];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < width; ++c)
            m[stride * i + c] = r[4 * i + c];
}

// the first three columns of height rows of m := columns·R.
void postMultiply(float* m, int stride, int height, const KtMatrix3& R)
{
    for (int i = 0; i < height; ++i) {
        float* row = m + stride * i;
        const float x = row[0] * R.m[0] + row[1] * R.m[3] + row[2] * R.m[6];
        const float y = row[0] * R.m[1] + row[1] * R.m[4] + row[2] * R.m[7];
        const float z = row[0] * R.m[2] + row[1] * R.m[5] + row[2] * R.m[8];
        row[0] = x, row[1] = y, row[2] = z;
    }
}

float atan2d(float y, float x)
{
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// Brings a far-off angle within a few turns of the reference in one step,
// so that the turn-by-turn loops always end (also for huge inputs).
float nearReference(float reference, float angle)
{
    if (!std::isfinite(angle) || !std::isfinite(reference))
        return angle;
    const double d = static_cast<double>(angle) - reference;
    if (std::fabs(d) <= (kMaxTurns / 2) * kTwoPiDouble)
        return angle;
    // The remainder is the signed rest within half a turn. For reference 0 and angle 1000, d is
    // beyond 64 turns (about 402), and 1000 - 159·2pi leaves about 0.97.
    return static_cast<float>(reference + std::remainder(d, kTwoPiDouble));
}

int angleClass(float x)
{
    // Gives the sign of cos(x), provided x is already reduced to one turn around 0. Exactly
    // ±kHalfPi gives 0, and so does NaN.
    if (x > -kHalfPi && x < kHalfPi)
        return 1;
    if (x < -kHalfPi || x > kHalfPi)
        return -1;
    return 0;
}

} // namespace

// ---- Rotations about axes ----

void KtMatrix3::rotateX(float a) { mix(m, 3, 6, 3, 1, std::cos(a), std::sin(a)); }
void KtMatrix3::rotateY(float a) { mix(m, 6, 0, 3, 1, std::cos(a), std::sin(a)); }
void KtMatrix3::rotateZ(float a) { mix(m, 0, 3, 3, 1, std::cos(a), std::sin(a)); }
// The post forms combine columns, whose elements lie 3 apart, and pass the index pair in the
// opposite order to the forms above.
void KtMatrix3::postRotateX(float a) { mix(m, 2, 1, 3, 3, std::cos(a), std::sin(a)); }
void KtMatrix3::postRotateY(float a) { mix(m, 0, 2, 3, 3, std::cos(a), std::sin(a)); }
void KtMatrix3::postRotateZ(float a) { mix(m, 1, 0, 3, 3, std::cos(a), std::sin(a)); }

// Three elements per row leave the fourth column alone. The post forms below run over four rows,
// so the fourth row is turned as well.
void KtCoordSystem::rotateX(float a) { mix(m, 4, 8, 3, 1, std::cos(a), std::sin(a)); }
void KtCoordSystem::rotateY(float a) { mix(m, 8, 0, 3, 1, std::cos(a), std::sin(a)); }
void KtCoordSystem::rotateZ(float a) { mix(m, 0, 4, 3, 1, std::cos(a), std::sin(a)); }
void KtCoordSystem::postRotateX(float a) { mix(m, 2, 1, 4, 4, std::cos(a), std::sin(a)); }
void KtCoordSystem::postRotateY(float a) { mix(m, 0, 2, 4, 4, std::cos(a), std::sin(a)); }
void KtCoordSystem::postRotateZ(float a) { mix(m, 1, 0, 4, 4, std::cos(a), std::sin(a)); }

void KtCoordSystem::rotate(const KtPoint& axis, float a) { preMultiply(m, 4, 4, axisRotation(axis, a)); }

void KtCoordSystem::postRotate(const KtPoint& axis, float a) { postMultiply(m, 4, 4, axisRotation(axis, a)); }

// Width 3 keeps the fourth column, while the axis form combines it too; the two agree when the
// upper three values of that column are 0.
void KtCoordSystem::rotate(const KtMatrix3& r) { preMultiply(m, 4, 3, r); }

void KtCoordSystem::postRotate(const KtMatrix3& r) { postMultiply(m, 4, 4, r); }

// ---- Euler angles ----

namespace {

const char* const kOrderTexts[6] = {"xyz", "yzx", "zxy", "xzy", "yxz", "zyx"};
const int kOrderAxes[6][3] = {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {1, 3, 2}, {2, 1, 3}, {3, 2, 1}};

// Room for three values, so that short arrays are never read past the end.
KtArray<float> threeOf(const KtArray<float>& a)
{
    KtArray<float> r(3, 0.0f);
    for (int i = 0; i < 3 && i < a.count(); ++i)
        r[i] = a[i];
    return r;
}

} // namespace

KtArray<int> KtRotationOrderAxes(KtEulerOrder order)
{
    // An unknown order leaves three zeros. These must not go on to setFromEuler, where axis 0
    // would index slot -1.
    KtArray<int> axes(3, 0);
    if (order >= 0 && order < 6)
        for (int p = 0; p < 3; ++p)
            axes[p] = kOrderAxes[order][p];
    return axes;
}

KtEulerOrder KtEulerOrderFromAxes(const KtArray<int>& axes)
{
    if (axes.count() >= 3)
        for (int o = 0; o < 5; ++o)
            if (axes[0] == kOrderAxes[o][0] && axes[1] == kOrderAxes[o][1] && axes[2] == kOrderAxes[o][2])
                return KtEulerOrder(o);
    return KtEulerZYX;
}

bool KtEulerOrderFromText(KtEulerOrder& out, const KtStr& text)
{
    for (int o = 0; o < 6; ++o)
        if (text.compareNoCase(kOrderTexts[o]) == 0) {
            out = KtEulerOrder(o);
            return true;
        }
    return false;
}

KtStr KtEulerOrderText(KtEulerOrder order) { return order >= 0 && order < 6 ? KtStr(kOrderTexts[order]) : KtStr(); }

void KtEulerToMatrix(KtMatrix3& out, const float angles[3], const KtArray<int>& axes)
{
    out.setFromEuler(angles, axes.items());
}

void KtMatrix3::setFromEuler(const KtArray<float>& angles, const KtArray<int>& axes)
{
    // Only the angles are padded: axes must hold at least three entries, each from 1 to 3.
    setFromEuler(threeOf(angles).items(), axes.items());
}

void KtMatrix3::setFromEuler(const float* angles, const int* axes)
{
    // Angles are looked up by axis number, not by position, and each further turn is multiplied on
    // the left. The sequence {1, 3, 2} reads slots 0, 2, 1 and builds R(2)·R(3)·R(1).
    elementaryRotation(*this, axes[0], angles[axes[0] - 1]);
    KtMatrix3 r;
    for (int p = 1; p < 3; ++p) {
        elementaryRotation(r, axes[p], angles[axes[p] - 1]);
        setProduct(r, *this);
    }
}

void KtRotationToEuler(float* angles, const int* axes, const KtMatrix3& mat)
{
    const int A = axes[0], B = axes[1], C = axes[2];
    const int i = A - 1, j = B - 1, k = C - 1;
    // A sequence that is not cyclic, such as (1, 3, 2), is the mirror image of a cyclic one. The
    // same formulas serve both, with all three angles negated at the end.
    const bool cyclic = (A == 1 && B == 2) || (A == 2 && B == 3) || (A == 3 && B == 1);
    auto M = [&mat](int r, int c) { return mat.m[3 * r + c]; };
    const double limit = 0.70711;
    float first, mid, third;
    if (A != C) {
        // For three different axes, M(k, i) is sin(mid) and the rest of row k is cos(mid) times
        // the sine and cosine of first. s is thus |cos(mid)|, and mid stays within ±pi/2.
        const float s = std::sqrt(M(k, j) * M(k, j) + M(k, k) * M(k, k));
        const float g = M(k, i);
        mid = atan2d(g, s);
        if (g >= limit) {
            // Near mid = pi/2 first and third are poorly determined one by one, but their sum t is
            // not: both arguments carry the factor 1 + sin(mid). third = t - first keeps the sum
            // right even if first is noisy. At s == 0 only the sum is known, so it is halved.
            const float t = atan2d(M(i, j) + M(j, k), M(j, j) - M(i, k));
            first = s == 0.0f ? t * 0.5f : atan2d(-M(k, j), M(k, k));
            third = t - first;
        } else if (g > -limit || std::isnan(g)) {
            first = atan2d(-M(k, j), M(k, k));
            third = atan2d(-M(j, i), M(i, i));
        } else {
            // Near mid = -pi/2 the well-determined value is the difference first - third, hence
            // the other sign when third is derived.
            const float t = atan2d(M(j, k) - M(i, j), M(j, j) + M(i, k));
            first = s == 0.0f ? t * 0.5f : atan2d(-M(k, j), M(k, k));
            third = first - t;
        }
    } else {
        // h is the index left over by i and j, since 0 + 1 + 2 = 3. For a sequence like (1, 2, 1),
        // M(i, i) is cos(mid) and s is |sin(mid)|, so the critical angles are 0 and pi.
        const int h = 3 - i - j;
        const float s = std::sqrt(M(i, j) * M(i, j) + M(i, h) * M(i, h));
        const float g = M(i, i);
        mid = atan2d(s, g);
        if (g >= limit) {
            const float t = atan2d(M(j, h) - M(h, j), M(j, j) + M(h, h));
            first = s == 0.0f ? t * 0.5f : atan2d(M(i, j), -M(i, h));
            third = t - first;
        } else if (g > -limit || std::isnan(g)) {
            first = atan2d(M(i, j), -M(i, h));
            third = atan2d(M(j, i), M(h, i));
        } else {
            const float t = atan2d(M(j, h) + M(h, j), M(j, j) - M(h, h));
            first = s == 0.0f ? t * 0.5f : atan2d(M(i, j), -M(i, h));
            third = first - t;
        }
    }
    if (!cyclic) {
        first = -first;
        mid = -mid;
        third = -third;
    }
    angles[A - 1] = first;
    angles[B - 1] = mid;
    angles[C - 1] = third;
}

void KtMatrix3::getEulerAngles(float* angles, const int* axes) const { KtRotationToEuler(angles, axes, *this); }

void KtCoordSystem::getEulerAngles(float* angles, const int* axes) const
{
    KtRotationToEuler(angles, axes, KtMatrix3(*this));
}

void KtNearestEulerSolution(float* out, const float* r, const float* a)
{
    // The second triple with the same matrix, for sequences of three different axes. Replacing mid
    // by pi - mid flips its cosine, and the half turns on either side make up for it.
    const float alt[3] = {a[0] + kPi, kPi - a[1], a[2] + kPi};
    if (gNearestEulerMethod == 1) {
        const float rm = KtNearestEquivalentAngle(r[1], 0.0f);
        const float am = KtNearestEquivalentAngle(a[1], 0.0f);
        // If the middle angles lie on opposite sides of ±pi/2, the second triple is the closer
        // one. For r = (0, 3, 0) and a = (pi, 0.1, pi), alt is (2pi, 3.04, 2pi), which the loop
        // below brings to (0, 3.04, 0).
        const float* candidate = angleClass(rm) == -angleClass(am) ? alt : a;
        float result[3];
        for (int k = 0; k < 3; ++k)
            result[k] = KtNearestEquivalentAngle(candidate[k], r[k]);
        for (int k = 0; k < 3; ++k)
            out[k] = result[k];
        return;
    }
    float unwrapped[2][3];
    float sums[2] = {0.0f, 0.0f};
    const float* candidates[2] = {a, alt};
    for (int n = 0; n < 2; ++n)
        for (int k = 0; k < 3; ++k) {
            const float x = KtUnwrapAngle(r[k], candidates[n][k]);
            unwrapped[n][k] = x;
            const double d = x - r[k];
            sums[n] = static_cast<float>(sums[n] + d * d);
        }
    // A tie keeps the triple that was passed in.
    const float* best = sums[1] < sums[0] ? unwrapped[1] : unwrapped[0];
    for (int k = 0; k < 3; ++k)
        out[k] = best[k];
}

void KtNearestEulerAngles(float* out, const float* reference, const float* angles, const int* axes)
{
    float r[3], a[3], result[3];
    // Slots are reordered by sequence position because the solution treats the middle angle
    // differently from the outer two.
    for (int p = 0; p < 3; ++p) {
        r[p] = reference[axes[p] - 1];
        a[p] = angles[axes[p] - 1];
    }
    KtNearestEulerSolution(result, r, a);
    for (int p = 0; p < 3; ++p)
        out[axes[p] - 1] = result[p];
}

void KtNearestEulerAngles(
    KtArray<float>& out, const KtArray<float>& reference, const KtArray<float>& angles, const KtArray<int>& axes)
{
    // Starting from the old contents keeps the slots of axes outside the sequence. out is assigned
    // last, so it may be the same array as an input.
    KtArray<float> result = threeOf(out);
    KtNearestEulerAngles(result.items(), threeOf(reference).items(), threeOf(angles).items(), axes.items());
    out = result;
}

void KtNearestEulerSolution(KtArray<float>& out, const KtArray<float>& reference, const KtArray<float>& angles)
{
    KtArray<float> result(3, 0.0f);
    KtNearestEulerSolution(result.items(), threeOf(reference).items(), threeOf(angles).items());
    out = result;
}

void KtSetNearestEulerMethod(int method) { gNearestEulerMethod = method; }
int KtGetNearestEulerMethod() { return gNearestEulerMethod; }
void KtSetRotationUnitOption(int option) { gRotationUnitOption = option; }
int KtGetRotationUnitOption() { return gRotationUnitOption; }

float KtUnwrapAngle(float reference, float angle)
{
    // The loops are bounded: for large magnitudes a step of 2pi can vanish
    // in rounding.
    angle = nearReference(reference, angle);
    // Reference 0 and angle 7 give about 0.717 after one step. An angle exactly kPi away on either
    // side stays where it is.
    for (int n = 0; n < kMaxTurns && angle > reference + kPi; ++n)
        angle -= kTwoPi;
    for (int n = 0; n < kMaxTurns && angle < reference - kPi; ++n)
        angle += kTwoPi;
    return angle;
}

float KtNearestEquivalentAngle(float angle, float reference)
{
    const float d = reference - angle;
    const float q = static_cast<float>(d / kTwoPiDouble);
    // For angle 0 and reference 7, q is about 1.11 and n is 1, giving 6.283. A tie goes to the
    // upper side, reference + pi.
    const float n = std::floor(q + 0.5f);
    return static_cast<float>(angle + n * kTwoPiDouble);
}

float KtAngleFromSine(float sine, float cosine)
{
    // Rounding can push a sine just past ±1, where asin would give NaN. The result may exceed pi:
    // sine -0.5 with a negative cosine gives about 3.67, not -2.62.
    const float a = std::asin(sine < -1.0f ? -1.0f : sine > 1.0f ? 1.0f : sine);
    return cosine < 0.0f ? kPi - a : a;
}

void KtMatrix3::restrictToAxis(int axis)
{
    static const int sequences[3][3] = {{1, 3, 2}, {2, 1, 3}, {3, 2, 1}};
    if (axis < 0 || axis > 2)
        std::abort();
    // The kept axis comes first in its sequence. axis counts from 0 here, while the sequence
    // entries count from 1.
    const int* axes = sequences[axis];
    float angles[3] = {0.0f, 0.0f, 0.0f};
    getEulerAngles(angles, axes);
    float ref1[3] = {0.0f, 0.0f, 0.0f}, ref2[3] = {0.0f, 0.0f, 0.0f};
    ref1[axis] = angles[axis];
    ref2[axis] = angles[axis] + kPi;
    float sol1[3], sol2[3];
    KtNearestEulerAngles(sol1, ref1, angles, axes);
    KtNearestEulerAngles(sol2, ref2, angles, axes);
    const int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
    const double sum1 = std::fabs(static_cast<double>(sol1[o1])) + std::fabs(static_cast<double>(sol1[o2]));
    const double sum2 = std::fabs(static_cast<double>(sol2[o1])) + std::fabs(static_cast<double>(sol2[o2]));
    // The solution whose other two angles are smaller in sum loses least when they are set to 0; a
    // tie takes sol2.
    float* chosen = sum2 <= sum1 ? sol2 : sol1;
    chosen[o1] = 0.0f;
    chosen[o2] = 0.0f;
    setFromEuler(chosen, axes);
}

// ---- Quaternions and rotation vectors ----

void KtMatrix3::getQuaternion(KtQuaternion& q) const
{
    static const int xyz[3] = {1, 2, 3};
    float a[3];
    KtRotationToEuler(a, xyz, *this);
    const KtQuaternion qx(std::cos(a[0] * 0.5f), std::sin(a[0] * 0.5f), 0.0f, 0.0f);
    const KtQuaternion qy(std::cos(a[1] * 0.5f), 0.0f, std::sin(a[1] * 0.5f), 0.0f);
    const KtQuaternion qz(std::cos(a[2] * 0.5f), 0.0f, 0.0f, std::sin(a[2] * 0.5f));
    // With qz rightmost, a vector is turned about z first, then y, then x, matching
    // v·R(3)·R(2)·R(1).
    KtMultiplyQuaternions(q, qx, qy);
    KtMultiplyQuaternions(q, q, qz);
}

void KtMatrix3::setFromQuaternion(const KtQuaternion& q)
{
    // q must have unit length, otherwise the result is not a pure rotation.
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    m[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m[1] = 2.0f * (x * y + w * z);
    m[2] = 2.0f * (x * z - w * y);
    m[3] = 2.0f * (x * y - w * z);
    m[4] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m[5] = 2.0f * (y * z + w * x);
    m[6] = 2.0f * (x * z + w * y);
    m[7] = 2.0f * (y * z - w * x);
    m[8] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

void KtMatrix3::getRotationVector(KtPoint& v) const
{
    KtQuaternion q;
    getQuaternion(q);
    const KtPoint axis(q.x, q.y, q.z);
    const float y = axis.length();
    // y is not negative, so the angle starts in [0, 2pi] and is then brought to the shorter way
    // round. For w = -0.5 and y = 0.866 it is 4.19, which becomes -2.09, a turn the other way
    // about the same axis.
    float angle = static_cast<float>(2.0 * std::atan2(static_cast<double>(y), static_cast<double>(q.w)));
    if (angle > kPi)
        angle -= kTwoPi;
    else if (angle < -kPi)
        angle += kTwoPi;
    // For tiny angles sin(a/2) is about a/2, so the factor angle / y is taken as 2, which avoids
    // dividing by a length near 0.
    if (y > 0.001f)
        v = KtPoint(axis.x * angle / y, axis.y * angle / y, axis.z * angle / y);
    else
        v = axis * 2.0f;
}

void KtMatrix3::setFromRotationVector(const KtPoint& v)
{
    // The length is the angle and the direction the axis. The negated test sends a zero vector,
    // which has no direction, and NaN to the identity.
    const float angle = v.length();
    if (!(angle > 0.0f)) {
        *this = gIdentityMatrix3;
        return;
    }
    *this = axisRotation(KtPoint(v.x / angle, v.y / angle, v.z / angle), angle);
}
