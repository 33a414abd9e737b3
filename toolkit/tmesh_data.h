#pragma once

#include "toolkit/array.h"
#include "toolkit/point.h"

// One piece of triangle-mesh geometry: vertex positions and the vertex
// indices of its triangles, in the form the body model's mesh takes over.
struct KtTMeshData {
    KtDArray<KtPoint> points;
    KtDArray<int> indices;
};
