#pragma once

#include "model/texture.h"
#include "model/vertex.h"
#include "toolkit/array.h"
#include "toolkit/point.h"

#include <map>
#include <vector>

class KaBody;
class KaBone;
class KaPolygon;
class KaTexturedPolygon;
class KaTMesh;
class KaTexturedTMesh;

// Points by x, then y, then z, plain float comparisons. A NaN coordinate
// sorts after every number and equal to another NaN, so that a pool map
// stays ordered whatever the input holds.
struct KaPointLess {
    bool operator()(const KtPoint& a, const KtPoint& b) const;
};

// One face of a pool: pool indices (from 0) of its corners, a texture pair
// per corner for textured faces, and the element's material id.
struct KaPoolPolygon {
    KaPoolPolygon() = default;
    // The two ends of a bone, their pool indices still 0 (vertex_pool_normals.cpp).
    explicit KaPoolPolygon(const KaBone& bone);

    KtPoint normal;
    KtDArray<int> vertexIndices;
    KtDArray<KaTextureCoords> textureCoordinates;
    int materialId = 0;
};

// While 0, every added vertex is a new pool entry even at a known position.
extern int gPoolVertices;

// The distinct vertex positions of a body's elements, each a copy of the
// first vertex added there (effects included), and one face per polygon
// and per non-degenerate strip triangle.
class KaVertexPool {
public:
    // Polygons, textured polygons, triangle meshes, textured triangle meshes
    // in that order; flexible polygons and bones are not pooled.
    explicit KaVertexPool(const KaBody& body);
    // The six sides of the prism a bone is drawn as.
    explicit KaVertexPool(const KaBone& bone);
    // The faces of another pool that use one material.
    KaVertexPool(const KaVertexPool& other, int materialId);

    int addVertex(const KaVertex& vertex);
    void addPolygon(const KaPolygon& polygon);
    void addTexturedPolygon(const KaTexturedPolygon& polygon);
    void addTMesh(const KaTMesh& mesh);
    void addTexturedTMesh(const KaTexturedTMesh& mesh);
    void addPoolPolygon(const KaVertexPool& other, int face);
    // Cuts faces of more than maxVertices corners into a fan around their
    // first corner. Fewer than 3 corners cannot hold a face: refused with
    // an error, nothing changes.
    bool splitPolygons(int maxVertices);
    // The pool index of the position, -1 when it is not pooled.
    int indexOf(const KtPoint& position) const;
    // Each face's unit normal, and each vertex's the normalised sum of its
    // faces' normals; (0, 0, 0) where that sum vanishes
    // (vertex_pool_normals.cpp).
    void computeNormals();

    int vertexCount() const { return int(vertices.size()); }
    // Storage grows to 1024 entries first and doubles after.
    size_t vertexCapacity() const { return vertices.capacity(); }

    std::map<KtPoint, int, KaPointLess> index;
    std::vector<KaVertex> vertices;
    std::vector<KtPoint> normals; // one per pooled vertex
    std::vector<KaPoolPolygon> polygons;
    int bodyId = -1;
    int parentId = -1;

private:
    void addStrip(const KaTMesh& mesh, const KtDArray<KaTextureCoords>* coords);
};
