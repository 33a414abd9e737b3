#pragma once

#include "model/texture.h"
#include "model/vertex.h"
#include "toolkit/array.h"

#include <iosfwd>

// A triangle strip: vertices with one swap flag each (record "T").
class KaTMesh {
public:
    // Changes the id and the flex2 references to the old body.
    void setBodyId(int id) { replaceBodyId(bodyId, id); }
    void replaceBodyId(int oldId, int newId);
    void renameFlex2Body(int oldId, int newId);

    void read(std::istream& in);
    void write(std::ostream& out) const;

    int bodyId = -1;
    int materialId = -1;
    KtDArray<KaVertex> vertices;
    KtDArray<int> swapFlags;

protected:
    // Reads the counts of the head; false after a failure was pushed.
    bool readHead(std::istream& in, int& count);
    bool writeHead(std::ostream& out, char letter) const;
};

// A triangle strip with one texture coordinate pair per vertex (record "t").
class KaTexturedTMesh : public KaTMesh {
public:
    // Both take the first vertex-count pairs of the source; pairs the source
    // lacks are 0, 0.
    void setTextureCoords(const KtArray<KaTextureCoords>& coords);
    void setTextureCoords(const KaTextureCoords* coords);

    void read(std::istream& in);
    void write(std::ostream& out) const;

    // Empty, or one pair per vertex.
    KtDArray<KaTextureCoords> textureCoords;
};
