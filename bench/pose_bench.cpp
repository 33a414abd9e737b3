// Poses 100 bodies of six transforms each for every frame of a 10,000-frame
// motion, as the renderer does, and prints the time per posed body and the
// number of allocations made while posing (the per-frame path makes none).

#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gAllocations {0};

} // namespace

void* operator new(std::size_t n)
{
    ++gAllocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }

void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main()
{
    const int bodies = 100, frames = 10000, perBody = 6;
    KaMapping mapping;
    int var = 0;
    for (int b = 1; b <= bodies; ++b) {
        KaUnlockedBodyMap map;
        map.bodyId = b;
        // Translations, then a combination about z, then simple y and x.
        for (int dof : {1, 2, 3})
            map.appendSimple(dof, ++var);
        KtArray<int> ids(2);
        KtArray<float> coefficients(2);
        ids[0] = ++var;
        ids[1] = var - 1;
        coefficients[0] = 1.0f;
        coefficients[1] = 0.25f;
        map.appendComb(6, ids, coefficients, 0.1f);
        for (int dof : {5, 4})
            map.appendSimple(dof, ++var);
        mapping.insertBodyMap(map);
    }
    mapping.recountSysVars();
    KaMotion motion(mapping.numSysVars, frames);
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < motion.frame(f)->sysVarCount(); ++k)
            motion.frame(f)->values[k].value = std::sin(0.001f * float(f) + float(k));
    KtCoordSystem rest;
    rest.setTranslation(KtPoint(0, 1, 0));

    KtCoordSystem local, placed;
    float checksum = 0.0f;
    long allocationsBefore = gAllocations.load();
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        const KaFrame& frame = *motion.frame(f);
        for (int b = 1; b <= bodies; ++b) {
            KaGetBodyLocalCoordSystem(local, frame, mapping.bodyMap(b));
            KtMultiplyCoordSystems(placed, local, rest);
            checksum += placed.m[12];
        }
    }
    auto stop = std::chrono::steady_clock::now();
    long allocations = gAllocations.load() - allocationsBefore;
    double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    std::printf("posing %d bodies x %d transforms over %d frames: %.1f ns per body, %ld allocations (checksum %g)\n",
        bodies, perBody, frames, ns / (double(bodies) * frames), allocations, double(checksum));
    return allocations == 0 ? 0 : 1;
}
