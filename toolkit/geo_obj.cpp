/*
 * Hands out an object's geometry in placed form: the output is emptied first, so an object without
 * pieces leaves nothing stale in it, and the copied points are then transformed in place.
 */
#include "toolkit/geo_obj.h"

Kt_GeoObj::~Kt_GeoObj() = default;

void KtGeoObjMeshData(KtArray<KtTMeshData>& out, const Kt_GeoObj& object)
{
    out.clear();
    const KtArray<KtTMeshData>* pieces = object.meshData();
    if (!pieces || pieces->count() == 0)
        return;
    out = *pieces;
    for (KtTMeshData& piece : out)
        for (KtPoint& p : piece.points)
            object.placement.transformPoint(p, p);
}
