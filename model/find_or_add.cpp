/*
 * Looks a value up in an ordered index and appends it to the pool when it is missing, so that
 * equal values share one place. Pool and index belong together: the stored places hold only while
 * the caller changes both through these functions.
 */
#include "model/find_or_add.h"

#include <cmath>

bool KaFloatLess(float a, float b)
{
    bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB)
        return !nanA && nanB;
    return a < b;
}

bool KaTextureCoordsLess::operator()(const std::pair<float, float>& a, const std::pair<float, float>& b) const
{
    if (KaFloatLess(a.first, b.first))
        return true;
    if (KaFloatLess(b.first, a.first))
        return false;
    return KaFloatLess(a.second, b.second);
}

int KaFindOrAddInt(int value, std::vector<int>& pool, KaIntIndex& index)
{
    auto found = index.find(value);
    if (found != index.end())
        return found->second;
    int added = int(pool.size());
    KaReserveForOne(pool);
    pool.push_back(value);
    index.emplace(value, added);
    return added;
}

int KaFindOrAddTextureCoords(
    const KaTextureCoords& coords, std::vector<KaTextureCoords>& pool, KaTextureCoordsIndex& index)
{
    const std::pair<float, float> key(coords.s, coords.t);
    auto found = index.find(key);
    // The index treats NaNs as equal, but == does not, so a NaN pair found here is still appended;
    // emplace then leaves the index at the first such pair.
    if (found != index.end() && found->first.first == coords.s && found->first.second == coords.t)
        return found->second;
    int added = int(pool.size());
    KaReserveForOne(pool);
    pool.push_back(coords);
    index.emplace(key, added);
    return added;
}
