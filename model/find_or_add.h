#pragma once

// Pools of distinct values: each value once, in the order first met, with
// an ordered index from the value to its place in the pool.

#include "model/texture.h"

#include <map>
#include <utility>
#include <vector>

// Room for one more element: 1024 at first, then twice as many.
template <class T> void KaReserveForOne(std::vector<T>& v)
{
    if (v.size() == v.capacity())
        v.reserve(v.capacity() == 0 ? 1024 : v.capacity() * 2);
}

// a < b, with a NaN after every number and equal to another NaN, so that
// an index keyed by floats stays ordered whatever the values hold.
bool KaFloatLess(float a, float b);

// By s, then t, each by KaFloatLess.
struct KaTextureCoordsLess {
    bool operator()(const std::pair<float, float>& a, const std::pair<float, float>& b) const;
};

using KaIntIndex = std::map<int, int>;
using KaTextureCoordsIndex = std::map<std::pair<float, float>, int, KaTextureCoordsLess>;

// The 0-based pool index of the value, appended when the pool lacks it.
int KaFindOrAddInt(int value, std::vector<int>& pool, KaIntIndex& index);
// Likewise for a pair; two pairs are the same only when s and t are exactly
// equal, so a pair holding a NaN is always appended.
int KaFindOrAddTextureCoords(
    const KaTextureCoords& coords, std::vector<KaTextureCoords>& pool, KaTextureCoordsIndex& index);
