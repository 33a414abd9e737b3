// Face and vertex normals of a filled vertex pool, and the pool face made
// from a bone.

#include "modeldata/vertex_pool.h"

#include "model/bone.h"
#include "toolkit/polygon_geometry.h"

#include <cmath>

KaPoolPolygon::KaPoolPolygon(const KaBone& bone)
    : vertexIndices(2, 0)
    , materialId(bone.materialId)
{
}

void KaVertexPool::computeNormals()
{
    normals.assign(vertices.size(), KtPoint(0.0f, 0.0f, 0.0f));
    KtDArray<KtPoint> corners;
    for (KaPoolPolygon& face : polygons) {
        corners.setSize(0);
        for (int index : face.vertexIndices)
            if (index >= 0 && size_t(index) < vertices.size())
                corners.append(KtPoint(vertices[size_t(index)]));
        KtPolygonNormal(face.normal, corners);
        for (int index : face.vertexIndices)
            if (index >= 0 && size_t(index) < normals.size())
                normals[size_t(index)] = normals[size_t(index)] + face.normal;
    }
    // A vertex no face names, or whose faces' normals cancel, keeps
    // (0, 0, 0) rather than the NaN of dividing by its zero length.
    for (KtPoint& n : normals) {
        float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0.0f)
            n = KtPoint(n.x / length, n.y / length, n.z / length);
    }
}
