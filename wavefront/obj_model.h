#pragma once

#include "toolkit/array.h"
#include "toolkit/str.h"
#include "wavefront/material_library.h"
#include "wavefront/obj_storage.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

class KaWFInput;
class KaMaterial;
class KtMessageList;
template <class T> class KtList;

// A named group of an OBJ file.
class KaWFGroup {
public:
    explicit KaWFGroup(const KtStr& groupName)
        : name(groupName)
    {
    }
    KaWFGroup(const KaWFGroup&) = default;
    KaWFGroup& operator=(const KaWFGroup&) = default;
    ~KaWFGroup() { tag = 0; }

    uint64_t tag = 43969;
    KtStr name;
};

// One "v", "vt" or "vn" statement (u, v, w in x, y, z for texture vertices).
class KaWFVertex {
public:
    KaWFVertex() = default;
    KaWFVertex(float vx, float vy, float vz)
        : x(vx)
        , y(vy)
        , z(vz)
    {
    }
    KaWFVertex(const KaWFVertex&) = default;
    KaWFVertex& operator=(const KaWFVertex&) = default;
    ~KaWFVertex() { tag = 0; }

    float x = 0, y = 0, z = 0;
    // 32 bits, so that a vertex takes 24 bytes: files hold millions.
    uint32_t tag = 623019;
    // Geometric vertices: the groups current when the vertex was read.
    KaWFGroupList groups;
};

// One "vp" statement.
class KaWFParamVertex : public KaWFVertex {
public:
    uint16_t valueCount = 1;
};

// One "f", "fo" or "l" statement, or the control points of a free-form
// record. Indices are 1-based; a texture or normal index 0 marks a vertex
// that gave none while others of the element did.
class KaWFElement {
public:
    KaWFElement() = default;
    KaWFElement(const KaWFElement&) = default;
    KaWFElement& operator=(const KaWFElement&) = default;
    ~KaWFElement() { tag = 0; }

    void addGroup(KaWFGroup* group) { groups.push_back(group); }
    void addVertexIndex(int index);
    // The index of the vertex added last.
    void setTextureIndex(int index);
    void setNormalIndex(int index);

    // An element entry up to its line end; relative indices count back from
    // the numbers of vertices, texture vertices and normals given. False,
    // with an error pushed, on a bad entry.
    bool read(std::istream& is, int vertexCount, int textureCount, int normalCount);
    bool read(KaWFInput& in, int vertexCount, int textureCount, int normalCount);

    // 32 bits, and the count beside it, so that a triangle takes 96 bytes.
    uint32_t tag = 38940;
    int count = 0;
    KtStr kind; // "f" or "l"; null in a free-form record
    KtStr material; // null before any "usemtl"
    KaWFIndexArray vertexIndices;
    KaWFIndexArray normalIndices;
    KaWFIndexArray textureIndices;
    KaWFGroupList groups;
};

// A "cstype bspline" block.
class KaWFBSplineSurface {
public:
    int rational = 0;
    int degreeU = 0, degreeV = 0;
    KaWFElement surface;
    float uStart = 0, uEnd = 0, vStart = 0, vEnd = 0;
    KtDArray<float> uKnots, vKnots;
    KtDArray<int> specialPoints;
};

// What keeps a knot vector of a B-spline of the order from being sampled:
// "decrease" or "give an empty parameter range"; null when it can be.
const char* KaWFKnotFault(const KtArray<float>& knots, int order);

// A "cstype bezier" block.
class KaWFBezierCurve {
public:
    int degree = 0;
    int rational = 0;
    KaWFElement curve;
    float uStart = 0, uEnd = 0;
    int is2D = 0;
    KtDArray<float> parameters;
};

// The content of one OBJ file with its material library. The model owns
// every record and group of its lists.
class KaWFModel {
public:
    KaWFModel() = default;
    KaWFModel(const KaWFModel& other);
    KaWFModel& operator=(const KaWFModel& other);
    ~KaWFModel();

    void clearGeometry();
    void copyGeometry(const KaWFModel& other);

    bool isEmpty() const;
    KaWFGroup* findGroup(const KtStr& name) const;
    KaWFGroup* addGroup(const KtStr& name);
    void addVertex(const KaWFVertex& vertex);
    void addTextureVertex(const KaWFVertex& vertex);
    void addNormal(const KaWFVertex& vertex);
    void addElement(const KaWFElement& element);
    void addMaterialName(const KtStr& name);
    // Merges another model: groups by name, indices moved past this
    // model's vertices.
    void append(const KaWFModel& other);

    // Clears the geometry and reads an OBJ file (".gz" and ".Z" too).
    void readFile(const char* path, bool ignoreNormals);
    // Clears the geometry and reads OBJ statements.
    void readStream(std::istream& is, bool ignoreNormals);
    void writeFile(const KtStr& path) const;
    void writeStream(std::ostream& os) const;

    // The library that "mtllib" names, found beside the OBJ file (then as
    // written), or the default library when there is none. A library that
    // cannot be read is a warning and leaves the library empty.
    void readMaterialLibrary(const char* objPath, KtMessageList& messages);
    void readMaterialLibraryIn(const KtStr& directory, KtMessageList& messages);
    // Each material's "_material" group takes the material's name where no
    // group has that name yet.
    void renameMaterialGroups(const KtList<KaMaterial*>& materials);

    uint64_t tag = 65001;
    KtStr mtllibName;
    KtDArray<KtStr> materialNames;
    KaWFRecords<KaWFVertex> vertices, textureVertices, normals;
    KaWFRecords<KaWFParamVertex> paramVertices;
    KaWFRecords<KaWFElement> elements;
    KaWFRecords<KaWFBSplineSurface> bsplineSurfaces;
    KaWFRecords<KaWFBezierCurve> bezierCurves;
    std::vector<KaWFGroup*> groups;
    KaWFMaterialLibrary materialLibrary;

private:
    // False when the statement loop stopped on an error.
    bool parse(std::istream& is, bool ignoreNormals);
};

// Same length, and every group of a has a group of its name in b.
bool KaWFSameGroups(const KaWFGroupList& a, const KaWFGroupList& b);
bool KaWFGroupListHasName(const KaWFGroupList& groups, const KtStr& name);
// x, y and z of every vertex of the list times the factor; 1 changes nothing.
template <class Vertices> void KaScaleWFVertices(const Vertices& vertices, float factor)
{
    if (factor == 1.0f)
        return;
    for (KaWFVertex* v : vertices) {
        v->x *= factor;
        v->y *= factor;
        v->z *= factor;
    }
}

// "g", then a blank and the name of each group, then a line end.
void KaWFWriteGroupLine(std::ostream& os, const KaWFGroupList& groups);
// The vertex's group line and its "v" line.
void KaWFWriteVertex(std::ostream& os, const KaWFVertex& vertex);

// Reads an OBJ file and then its material library; true when it failed
// (an error is pending).
bool KaReadWavefrontFiles(KaWFModel& model, const char* path, bool ignoreNormals);

// Pushes "Memory allocation error." when a record could not be made.
bool KaWFCheckAlloc(const void* record);
