#pragma once

#include "model/texture.h"
#include "model/vertex.h"
#include "toolkit/array.h"

#include <cstdint>
#include <iosfwd>

// A closed loop of vertices in the coordinates of one body, drawn with one
// material (records "F" and, smooth, "SF").
class KaPolygon {
public:
    KaPolygon() = default;
    KaPolygon(const KaPolygon& other);
    KaPolygon& operator=(const KaPolygon& other);
    virtual ~KaPolygon();

    int vertexCount() const { return vertices.count(); }
    void setVertices(const KtArray<KaVertex>& v);
    void setBodyId(int id) { bodyId = id; }
    // Also renames the flex2 references of the vertices.
    void replaceBodyId(int oldId, int newId);
    void renameFlex2Body(int oldId, int newId);
    virtual void reverse();

    // The record after its letter; the smooth flag is set by the caller.
    void read(std::istream& in);
    void write(std::ostream& out) const;

    bool isValid() const { return mTag == kTag; }

    int bodyId = -1;
    int materialId = 0;
    int smooth = 0;
    KtDArray<KaVertex> vertices;

protected:
    virtual void readVertex(KaVertex& v, int index, std::istream& in);
    virtual void writeKind(std::ostream& out) const;
    virtual void writeVertex(const KaVertex& v, int index, std::ostream& out) const;

private:
    static constexpr uint64_t kTag = 0x98123;
    uint64_t mTag = kTag;
};

// A polygon with one texture coordinate pair per vertex (records "P", "SP").
class KaTexturedPolygon : public KaPolygon {
public:
    KaTexturedPolygon() = default;
    KaTexturedPolygon(const KaTexturedPolygon& other) = default;
    KaTexturedPolygon(const KaPolygon& polygon, const KtArray<KaTextureCoords>& coords);
    KaTexturedPolygon& operator=(const KaTexturedPolygon& other) = default;
    ~KaTexturedPolygon() override;

    void setTextureCoords(const KtArray<KaTextureCoords>& coords);
    // Takes vertex-count pairs from the plain array.
    void setTextureCoords(const KaTextureCoords* coords);
    void reverse() override;

    bool isTexturedValid() const { return mTexturedTag == kTag; }

    KtDArray<KaTextureCoords> textureCoords;

protected:
    void readVertex(KaVertex& v, int index, std::istream& in) override;
    void writeKind(std::ostream& out) const override;
    void writeVertex(const KaVertex& v, int index, std::ostream& out) const override;

private:
    static constexpr uint64_t kTag = 0xFF5482;
    uint64_t mTexturedTag = kTag;
};

// Removes a vertex equal in position to its predecessor, and a last vertex
// equal to the first, with the matching coordinate pairs; true when any went.
bool KaRemoveDuplicateVertices(KtArray<KaVertex>& vertices, KtArray<KaTextureCoords>* coords = nullptr);
