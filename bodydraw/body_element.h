#pragma once

#include "model/texture.h"
#include "toolkit/array.h"
#include "toolkit/point.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

class KaPolygon;
class KaFlexiblePolygon;
class KaTexturedPolygon;
class KaTMesh;
class KaTexturedTMesh;
class KagMaterial;
class KagSliderGroup;
class KagVertex;
class KtTreeSet;

// A piece of a body's geometry. Polygons and strips point at the body's
// shared vertices; none applies its material when it draws (the caller
// does).
class Kag_BodyElement {
public:
    enum Type { POLYGON = 0, FLEXIBLE_POLYGON = 1, TEXTURED_POLYGON = 4, TMESH = 5, TEXTURED_TMESH = 6, BONE = 7 };

    explicit Kag_BodyElement(int type_)
        : type(type_)
    {
    }
    // Takes the other's material.
    Kag_BodyElement(const Kag_BodyElement& other, int type_)
        : type(type_)
        , material(other.material)
    {
    }
    Kag_BodyElement& operator=(const Kag_BodyElement&) = delete;
    virtual ~Kag_BodyElement();

    virtual float minX() const = 0;
    virtual float maxX() const = 0;
    virtual float minY() const = 0;
    virtual float maxY() const = 0;
    virtual float minZ() const = 0;
    virtual float maxZ() const = 0;
    virtual bool hasDeformableVertices() const = 0;
    virtual void drawSmooth() = 0;
    virtual void drawFlat() = 0;
    virtual void drawOutline() = 0;
    virtual void drawUntextured() { drawSmooth(); }
    virtual void reverseWinding() = 0;
    virtual void renameFlex2Body(int oldId, int newId) = 0;

    // The tag holds and the material is null or a live one.
    static bool isValid(const Kag_BodyElement& e);

    int type;

private:
    static constexpr uint64_t kTag = 16748930;
    uint64_t mTag = kTag;

public:
    KagMaterial* material = nullptr; // not owned
};

// The order of the body's vertex set: z, then y, then x.
int KagCompareVertexPositions(const void* a, const void* b);
// The vertex stored at v's position, v itself when it is the first there;
// a vertex that loses is deleted with its effects.
KagVertex* KagShareVertex(KtTreeSet& vertexSet, KagVertex* v);

class KagPolygon : public Kag_BodyElement {
public:
    KagPolygon()
        : Kag_BodyElement(POLYGON)
    {
    }
    KagPolygon(const KagPolygon& other, int type_);
    KagPolygon(const KagPolygon& other)
        : KagPolygon(other, other.type)
    {
    }

    float minX() const override;
    float maxX() const override;
    float minY() const override;
    float maxY() const override;
    float minZ() const override;
    float maxZ() const override;
    bool hasDeformableVertices() const override;
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override;
    // Vertex order reversed and the face normal negated.
    void reverseWinding() override;
    void renameFlex2Body(int oldId, int newId) override;

    void setVertices(const KtArray<KagVertex*>& v);
    void updateNormal();
    void setFromKaPolygon(const KaPolygon& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups);
    // A vertex whose mode is negative also gets a full flex effect.
    void setFromKaFlexiblePolygon(
        const KaFlexiblePolygon& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups);

    // The text record: a line with the vertex count, then the vertices,
    // shared through the set. 1 when read, 0 after pushing an error; a
    // failed read leaves no vertices.
    int read(FILE* f, KtTreeSet& vertexSet);
    virtual int readVertex(KagVertex* v, int i, FILE* f);

    std::vector<KagVertex*> vertices; // the body's
    int count = 0;
    KtPoint normal;
    int facesViewer = 0;
};

class KagTexturedPolygon : public KagPolygon {
public:
    KagTexturedPolygon()
        : KagPolygon()
    {
        type = TEXTURED_POLYGON;
    }
    explicit KagTexturedPolygon(const KagPolygon& other)
        : KagPolygon(other, TEXTURED_POLYGON)
    {
    }

    // Turned towards the viewer first when facesViewer is set.
    void drawSmooth() override;
    void drawFlat() override;
    void drawUntextured() override { KagPolygon::drawSmooth(); }
    void reverseWinding() override;

    void setTexCoords(const KtArray<KaTextureCoords>& tc);
    void setFromKaTexturedPolygon(
        const KaTexturedPolygon& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups);
    // "%g %g" texture coordinates, then the vertex record.
    int readVertex(KagVertex* v, int i, FILE* f) override;

    std::vector<KaTextureCoords> texCoords; // empty or one per vertex
    unsigned char hasTransparency = 0;

private:
    void sendPolygon();
};

// A triangle strip whose swap flags can make a vertex replace the other
// retained vertex than a plain strip would.
class KagTMesh : public Kag_BodyElement {
public:
    explicit KagTMesh(int type_ = TMESH)
        : Kag_BodyElement(type_)
    {
    }
    KagTMesh(const KagTMesh& other, int type_);

    float minX() const override;
    float maxX() const override;
    float minY() const override;
    float maxY() const override;
    float minZ() const override;
    float maxZ() const override;
    bool hasDeformableVertices() const override;
    // Smooth and flat drawing draw nothing for a strip with swaps.
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override { drawFlat(); }
    void reverseWinding() override;
    void renameFlex2Body(int oldId, int newId) override;

    // flags holds at least as many entries as v.
    void setVertices(const KtArray<KagVertex*>& v, const KtArray<int>& flags);
    void setFromKaTMesh(const KaTMesh& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups);
    void computeFlatNormals();
    // The vertex numbers (A, B, i) of triangle i for i from 2 on.
    std::vector<std::array<int, 3>> triangles() const;
    // One polygon per triangle, appended.
    void toPolygons(KtArray<KagPolygon>& out) const;

    std::vector<KagVertex*> vertices; // the body's
    std::vector<int> swapFlags;
    int hasSwaps = 0;
    std::vector<KtPoint> flatNormals; // entry i: triangle i; 0 and 1 equal 2
    int count = 0;

protected:
    void sendStrip(bool flat, const KaTextureCoords* tc);
};

class KagTexturedTMesh : public KagTMesh {
public:
    KagTexturedTMesh()
        : KagTMesh(TEXTURED_TMESH)
    {
    }
    explicit KagTexturedTMesh(const KagTMesh& other)
        : KagTMesh(other, TEXTURED_TMESH)
    {
    }

    // Both draw the whole strip, swaps or not.
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override { drawFlat(); }
    void drawUntextured() override { KagTMesh::drawSmooth(); }
    void reverseWinding() override;

    void setTexCoords(const KtArray<KaTextureCoords>& tc);
    void setFromKaTexturedTMesh(
        const KaTexturedTMesh& src, KtTreeSet& vertexSet, const KtArray<KagSliderGroup*>& groups);
    // New polygons the caller owns, appended.
    void toTexturedPolygons(KtArray<KagTexturedPolygon*>& out) const;

    std::vector<KaTextureCoords> texCoords; // empty or one per vertex
    unsigned char hasTransparency = 0;
};

// The vertices of a polygon or strip and their count; null for the other
// types (n untouched).
KagVertex* const* KagElementVertices(const Kag_BodyElement& e, int& n);
