// Cost per point of KtCoordSystem::transformPoint and per matrix of
// gMultiplyCoordSystems, the two operations run per vertex and per body.
#include "toolkit/coord_system.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double nanosecondsPer(std::chrono::steady_clock::duration d, long count)
{
    return std::chrono::duration<double, std::nano>(d).count() / double(count);
}

} // namespace

int main()
{
    KtCoordSystem m;
    m.rotateZ(0.3f);
    m.rotateX(-0.7f);
    m.setTranslation(KtPoint(1, 2, 3));

    std::vector<KtPoint> points(100000);
    // The three moduli are different primes, so the coordinates do not repeat together within the
    // array; point 100, for example, is (3, 5.5, 4.25).
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = KtPoint(float(i % 97), float(i % 89) * 0.5f, float(i % 83) * 0.25f);
    std::vector<KtPoint> out(points.size());

    const int passes = 50;
    auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < points.size(); ++i)
            m.transformPoint(out[i], points[i]);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // A result of the timed loop goes into the sum printed at the end, so the compiler cannot drop
    // the loop as unused work.
    float sink = out[points.size() / 2].x;
    std::printf("transformPoint: %.2f ns per point\n", nanosecondsPer(elapsed, long(passes) * long(points.size())));

    std::vector<KtCoordSystem> chain(1000, m);
    KtCoordSystem acc;
    const int rounds = 2000;
    start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const KtCoordSystem& c : chain) {
            gMultiplyCoordSystems(acc, acc, c);
            // The accumulator is input and output, so each product waits for the one before it.
            // Putting m[15] back to 1 keeps whatever the multiply leaves there from building up
            // over 2,000,000 products; the store is part of the timed work.
            acc.m[15] = 1.0f;
        }
    elapsed = std::chrono::steady_clock::now() - start;
    sink += acc.m[0];
    std::printf(
        "gMultiplyCoordSystems: %.2f ns per matrix\n", nanosecondsPer(elapsed, long(rounds) * long(chain.size())));
    std::printf("(checksum %g)\n", double(sink));
    return 0;
}
