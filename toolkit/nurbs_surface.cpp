/*
 * Evaluates rational B-spline surfaces and cuts them into a fixed grid of triangles.
 * KtTriangulateSurface takes its corners from KtSampleSurface, which calls evaluate at each grid
 * point; evaluate builds one Basis per direction and sums the control points under the products of
 * the two. The span and basis functions work on bare knot arrays and rely on the caller for count
 * + order knots in each direction. A surface of inconsistent shape yields zero points rather than
 * an error.
 */
#include "toolkit/nurbs_surface.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Does not return null: a failed allocation, or a count of zero or less, ends the process. The
// block comes from malloc because freeKnots hands it to free, and its values are uninitialised
// until the caller fills them.
double* allocateKnots(int64_t count)
{
    void* block = count > 0 ? std::malloc(sizeof(double) * size_t(count)) : nullptr;
    if (!block) {
        std::fputs("Ran out of memory\n", stderr);
        std::exit(-1);
    }
    return static_cast<double*>(block);
}

// Basis values and, when wanted, derivatives along one direction, with the
// span kept where the control points exist.
struct Basis {
    int64_t first = 0; // control index of values[0]
    std::vector<double> values, derivatives;

    Basis(const double* knots, int64_t count, int64_t order, double t, bool withDerivatives)
        : values(size_t(order))
        , derivatives(withDerivatives ? size_t(order) : 0)
    {
        int64_t span = KtNurbsFindSpan(knots, count - 1, order, t);
        // Clamping keeps first between 0 and count - order, so the control indices first to first
        // + order - 1 all exist. With 5 control points of order 3, the span is held to 2..4 and
        // first to 0..2, even for a parameter outside the domain.
        if (span < order - 1)
            span = order - 1;
        if (span > count - 1)
            span = count - 1;
        first = span - order + 1;
        KtBSplineBasis(span, knots, order, values.data(), t);
        if (withDerivatives)
            KtBSplineBasisDerivatives(span, knots, order, derivatives.data(), t);
    }
};

} // namespace

// Overwrites the knot pointers without freeing what they held, which is why copyTo calls freeKnots
// first. 4 control points of order 3 need 7 knots.
void KtNurbsSurface::setup(double* u, double* v)
{
    uKnots = u ? u : allocateKnots(countU + orderU);
    vKnots = v ? v : allocateKnots(countV + orderV);
    rows.resize(int(countV));
    for (KtDArray<Point4>& row : rows)
        row.setSize(int(countU));
}

void KtNurbsSurface::freeKnots()
{
    std::free(uKnots);
    std::free(vKnots);
    // The destructor calls this again, and free accepts null, so an earlier explicit call does no
    // harm.
    uKnots = vKnots = nullptr;
}

void KtNurbsSurface::copyTo(KtNurbsSurface& other) const
{
    other.freeKnots();
    other.countU = countU, other.countV = countV;
    other.orderU = orderU, other.orderV = orderV;
    other.setup(nullptr, nullptr);
    for (int64_t i = 0; i < countU + orderU; ++i)
        other.uKnots[i] = uKnots[i];
    for (int64_t i = 0; i < countV + orderV; ++i)
        other.vKnots[i] = vKnots[i];
    other.rows = rows;
}

int64_t KtNurbsFindSpan(const double* knots, int64_t n, int64_t k, double u)
{
    // The end of the domain belongs to the last span; the walk below would stop at the final
    // repeated knot instead. With knots 0 0 0 1 2 2 2, n = 3 and k = 3, u = 2 gives 3, not 6.
    if (u == knots[n + 1])
        return n;
    // Stops at the highest knot not above u, so the last of several equal knots wins: in the same
    // vector u = 0 gives 2, where a non-empty span starts. A u below all knots gives 0.
    int64_t i = n + k;
    while (i > 0 && u < knots[i])
        --i;
    return i;
}

void KtBSplineBasis(int64_t i, const double* knots, int64_t k, double* N, double u)
{
    // N[m] holds N(j, r) for j = i - k + 1 + m, raised one order at a time.
    for (int64_t m = 0; m < k; ++m)
        N[m] = 0.0;
    N[k - 1] = 1.0;
    // Going up in m lets the update run in place, as N[m + 1] still holds the lower order when
    // N[m] is replaced. For knots 0 0 1 1, i = 1, k = 2 and u = 0.25, {0, 1} becomes {0.75, 0.25}.
    for (int64_t r = 2; r <= k; ++r)
        for (int64_t m = 0; m < k; ++m) {
            const int64_t j = i - k + 1 + m;
            double value = 0.0;
            if (j >= 0) {
                const double left = knots[j + r - 1] - knots[j];
                // Repeated knots make a width zero; that term then counts as zero instead of
                // dividing by it.
                if (N[m] != 0.0 && left != 0.0)
                    value += (u - knots[j]) / left * N[m];
                const double next = m + 1 < k ? N[m + 1] : 0.0;
                const double right = knots[j + r] - knots[j + 1];
                if (next != 0.0 && right != 0.0)
                    value += (knots[j + r] - u) / right * next;
            }
            N[m] = value;
        }
}

void KtBSplineBasisDerivatives(int64_t i, const double* knots, int64_t k, double* dN, double u)
{
    for (int64_t m = 0; m < k; ++m)
        dN[m] = 0.0;
    if (k < 2)
        return;
    // Order k - 1 values for j = i - k + 2 .. i; the one for j = i - k + 1
    // is zero on this span.
    std::vector<double> lower(size_t(k), 0.0);
    // Written one place up, so that lower[m] and dN[m] belong to the same j.
    KtBSplineBasis(i, knots, k - 1, lower.data() + 1, u);
    const double spanLength = knots[i + 1] - knots[i];
    for (int64_t m = 0; m < k; ++m) {
        const int64_t j = i - k + 1 + m;
        if (j < 0)
            continue;
        const double a = knots[j + k - 1] - knots[j];
        const double b = knots[j + k] - knots[j + 1];
        const double low = lower[size_t(m)], next = m + 1 < k ? lower[size_t(m + 1)] : 0.0;
        double d = 0.0;
        if (low != 0.0 && a != 0.0)
            d += low / a;
        if (next != 0.0 && b != 0.0)
            d -= next / b;
        // The span length turns the derivative by u into one by the position within the span.
        // Knots 0 0 2 2 with i = 1 and k = 2 give {-1, 1}, against {-0.5, 0.5} by u.
        dN[m] = double(k - 1) * d * spanLength;
    }
}

void KtNurbsSurface::evaluate(KtSurfSample& out, KtDVec3* du, KtDVec3* dv, double u, double v) const
{
    out.x = out.y = out.z = 0.0;
    if (du)
        *du = KtDVec3();
    if (dv)
        *dv = KtDVec3();
    // A surface whose shape does not match its control points has no points.
    if (orderU < 1 || orderV < 1 || orderU > countU || orderV > countV || !uKnots || !vKnots || rows.count() != countV
        || rows[0].count() != countU)
        return;
    const Basis bu(uKnots, countU, orderU, u, du != nullptr);
    const Basis bv(vKnots, countV, orderV, v, dv != nullptr);
    double X = 0, Y = 0, Z = 0, W = 0;
    double Xu = 0, Yu = 0, Zu = 0, Wu = 0, Xv = 0, Yv = 0, Zv = 0, Wv = 0;
    for (int64_t b = 0; b < orderV; ++b) {
        const KtDArray<Point4>& row = rows[int(bv.first + b)];
        for (int64_t a = 0; a < orderU; ++a) {
            const Point4& P = row[int(bu.first + a)];
            const double w = bu.values[size_t(a)] * bv.values[size_t(b)];
            X += w * P.x, Y += w * P.y, Z += w * P.z, W += w * P.w;
            if (du) {
                const double wu = bu.derivatives[size_t(a)] * bv.values[size_t(b)];
                Xu += wu * P.x, Yu += wu * P.y, Zu += wu * P.z, Wu += wu * P.w;
            }
            if (dv) {
                const double wv = bu.values[size_t(a)] * bv.derivatives[size_t(b)];
                Xv += wv * P.x, Yv += wv * P.y, Zv += wv * P.z, Wv += wv * P.w;
            }
        }
    }
    out.x = X / W, out.y = Y / W, out.z = Z / W;
    const double W2 = W * W;
    // The point is a quotient, so the quotient rule applies; Xu / W alone would miss the change of
    // the weight. With equal weights Wu is 0 and only that term is left.
    if (du)
        *du = KtDVec3 {(Xu * W - X * Wu) / W2, (Yu * W - Y * Wu) / W2, (Zu * W - Z * Wu) / W2};
    if (dv)
        *dv = KtDVec3 {(Xv * W - X * Wv) / W2, (Yv * W - Y * Wv) / W2, (Zv * W - Z * Wv) / W2};
}

KtDArray<KtSurfSample> KtSampleSurface(const KtNurbsSurface& s)
{
    KtDArray<KtSurfSample> samples(441);
    const double* uk = s.uKnots;
    const double* vk = s.vKnots;
    const bool shaped = uk && vk && s.orderU >= 1 && s.orderV >= 1 && s.orderU <= s.countU && s.orderV <= s.countV;
    if (!shaped)
        return samples;
    // Only between these knots does a full set of basis functions exist. On a domain of 0 to 2, j
    // = 5 gives u = 0.5.
    const double u0 = uk[s.orderU - 1], u1 = uk[s.countU], v0 = vk[s.orderV - 1], v1 = vk[s.countV];
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            KtSurfSample& out = samples[i * 21 + j];
            const double u = u0 + (u1 - u0) * j / 20;
            const double v = v0 + (v1 - v0) * i / 20;
            KtDVec3 du, dv, n;
            s.evaluate(out, &du, &dv, u, v);
            KtDVec3Cross(du, dv, n);
            const double length = KtDVec3Length(n);
            // Where du and dv vanish or are parallel, as on an edge collapsed to a point, the
            // normal stays zero and normalLength is 0.
            if (length != 0.0)
                n = KtDVec3 {n.x / length, n.y / length, n.z / length};
            else
                n = KtDVec3();
            out.nx = n.x, out.ny = n.y, out.nz = n.z;
            out.normalLength = length;
            out.u = u, out.v = v;
        }
    return samples;
}

void KtTriangulateSurface(const KtNurbsSurface& surface,
    const std::function<void(const KtSurfSample&, const KtSurfSample&, const KtSurfSample&)>& triangle)
{
    const KtDArray<KtSurfSample> s = KtSampleSurface(surface);
    auto at = [&s](int i, int j) -> const KtSurfSample& { return s[i * 21 + j]; };
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and turn the same
            // way in (u, v); swapping two corners would flip one. The first cell uses samples 0,
            // 22, 21 and then 0, 1, 22.
            triangle(at(i, j), at(i + 1, j + 1), at(i + 1, j));
            triangle(at(i, j), at(i, j + 1), at(i + 1, j + 1));
        }
}
