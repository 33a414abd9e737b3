#pragma once

#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/tmesh_data.h"

// A shape placed by a transform that hands out its geometry as mesh pieces
// in its own coordinates.
class Kt_GeoObj {
public:
    KtCoordSystem placement;

    virtual ~Kt_GeoObj();
    // The object's pieces, owned by the object.
    virtual const KtArray<KtTMeshData>* meshData() const = 0;
};

// Copies of the object's pieces with every point moved by its placement
// into the parent's coordinates.
void KtGeoObjMeshData(KtArray<KtTMeshData>& out, const Kt_GeoObj& object);
