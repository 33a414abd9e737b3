#pragma once

#include "toolkit/point.h"

#include <cstdint>
#include <map>
#include <vector>

class Kag_BodyElement;
class KagMaterial;
class KagPolygon;
class KagTexturedPolygon;
class KagTMesh;
class KagVertex;

// One entry of a body's shared vertex arrays: a vertex with a texture
// coordinate or none and a normal. Keys order by vertex address, then no
// coordinate before one, s, t, and the normal's x, y, z.
struct KagSharedVertexKey {
    KagVertex* vertex = nullptr;
    bool hasTexCoord = false;
    float s = 0.0f;
    float t = 0.0f;
    KtPoint normal;
};
bool operator<(const KagSharedVertexKey& a, const KagSharedVertexKey& b);

// Key to position in the body's position, normal and texture-coordinate
// arrays.
using KagSharedVertexMap = std::map<KagSharedVertexKey, int>;

// A piece of a body's opaque geometry drawn from the body's shared vertex
// arrays, or handed back to its element in immediate mode. The body sets
// the array pointers and switches the client arrays as isTextured and
// needsNormalArrayFlat ask before drawing.
class Kag_BodyRenderElement {
public:
    enum Kind { BASIC = 0, STRIP = 1, POLYGON_GROUP = 2, TEXTURED_POLYGON_GROUP = 3 };

    Kag_BodyRenderElement(int kind_, bool transparent_)
        : kind(kind_)
        , transparent(transparent_)
    {
    }
    Kag_BodyRenderElement(const Kag_BodyRenderElement&) = default;
    Kag_BodyRenderElement& operator=(const Kag_BodyRenderElement&) = default;
    virtual ~Kag_BodyRenderElement();

    bool isValid() const { return mTag == kTag; }

    // Whether the draw reads the texture-coordinate array.
    virtual bool isTextured() const = 0;
    // Whether flat drawing takes its normals from the normal array.
    virtual bool needsNormalArrayFlat() const = 0;
    virtual void drawSmooth() = 0;
    virtual void drawFlat() = 0;
    virtual void drawOutline() = 0;
    virtual void drawUntextured() = 0;

private:
    static constexpr uint64_t kTag = 16748930;
    uint64_t mTag = kTag;

public:
    int kind;
    bool transparent; // from the body's transparent list
};

// An element drawn in immediate mode after its material.
class KagBasicRenderElement : public Kag_BodyRenderElement {
public:
    KagBasicRenderElement(Kag_BodyElement* element_, bool transparent_)
        : Kag_BodyRenderElement(BASIC, transparent_)
        , element(element_)
    {
    }

    KagMaterial* material() const;
    bool isTextured() const override;
    bool needsNormalArrayFlat() const override { return false; }
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override;
    void drawUntextured() override;

    Kag_BodyElement* element; // not owned
};

// A strip as one GL strip over its vertices in order; its swap flags play
// no part.
class KagTMeshRenderElement : public Kag_BodyRenderElement {
public:
    KagTMeshRenderElement(KagTMesh* strip_, bool transparent_)
        : Kag_BodyRenderElement(STRIP, transparent_)
        , strip(strip_)
    {
    }

    void build(const KagSharedVertexMap& sharedVertices);
    bool isTextured() const override;
    bool needsNormalArrayFlat() const override { return true; }
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override { }
    void drawUntextured() override { }

    KagTMesh* strip; // not owned
    std::vector<int> smoothIndices;
    int count = 0;
    std::vector<int> flatIndices;
};

// Triangles of shared-vertex indices, with where each triangle starts.
struct KagTriangleIndexList {
    // Room for n triangles, none started.
    void init(int n);
    // Triangle i starts at the next three indices; null when there is no
    // room for it.
    int* startTriangle(int i);

    int triangleCount = 0;
    std::vector<int*> triangleStarts;
    std::vector<int> indices;
    int indicesUsed = 0;
    int indexCapacity = 0;
};

// A run of polygons of one material as fans of triangles.
class KagPolyGroupRenderElement : public Kag_BodyRenderElement {
public:
    explicit KagPolyGroupRenderElement(bool transparent_, int kind_ = POLYGON_GROUP)
        : Kag_BodyRenderElement(kind_, transparent_)
    {
    }

    void build(const KagSharedVertexMap& sharedVertices, const std::vector<KagPolygon*>& polygons);
    bool isTextured() const override { return false; }
    bool needsNormalArrayFlat() const override { return false; }
    // Flat drawing sends one face normal per triangle.
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override { }
    void drawUntextured() override { }

    KagMaterial* material = nullptr; // the first polygon's
    KagTriangleIndexList triangles;
    std::vector<KtPoint> faceNormals; // one per triangle

protected:
    // Each corner keyed with its texture coordinate when tc holds one.
    void buildFans(const KagSharedVertexMap& sharedVertices, const std::vector<KagPolygon*>& polygons, bool textured);
};

// A run of textured polygons of one material and transparency flag; each
// corner keyed with its own texture coordinate.
class KagTPolyGroupRenderElement : public KagPolyGroupRenderElement {
public:
    explicit KagTPolyGroupRenderElement(bool transparent_)
        : KagPolyGroupRenderElement(transparent_, TEXTURED_POLYGON_GROUP)
    {
    }

    void build(const KagSharedVertexMap& sharedVertices, const std::vector<KagTexturedPolygon*>& polygons);
    bool isTextured() const override { return true; }
};
