#pragma once

#include "toolkit/array.h"

#include <map>
#include <tuple>
#include <utility>
#include <vector>

class KaBody;
class KaMaterial;
class KaModel;
class KaTextureCoords;
class KaVertex;
class KaWFGroup;
class KaWFMaterial;
class KaWFModel;

// OBJ vertices shared by position: the 1-based index of a model vertex's
// position, the vertex (times the factor) added when the position is new.
class KaWFVertexIndexMap {
public:
    int index(KaWFModel& obj, const KaVertex& vertex, float factor);

private:
    std::map<std::tuple<float, float, float>, int> mIndices;
};

// OBJ texture vertices shared by (s, t).
class KaWFTexCoordIndexMap {
public:
    int index(KaWFModel& obj, const KaTextureCoords& coords);

private:
    std::map<std::pair<float, float>, int> mIndices;
};

// The triangles of a triangle strip of the vertex count, one a step: each
// new vertex replaces the vertex of the previous pair that its swap flag
// (0 when the flags end first) and the parity choose. Without swap flags
// the triangles are (0, 1, 2), (2, 1, 3), (2, 3, 4), (4, 3, 5) and so on.
class KaTStripWalker {
public:
    KaTStripWalker(const KtArray<int>& swapFlags, int vertexCount)
        : mSwapFlags(swapFlags)
        , mCount(vertexCount)
    {
    }
    // The next triangle's vertex indices; false, with a, b and c unchanged,
    // when the strip has no more (fewer than three vertices, or the end).
    bool next(int& a, int& b, int& c);

private:
    const KtArray<int>& mSwapFlags;
    int mCount;
    int mPair[2] = {0, 1};
    int mParity = 0;
    int mNext = 2;
};

// The groups named after the materials, by material id - 1, and the
// materials in the order of the model's list.
struct KaWFMaterialGroups {
    std::vector<KaWFGroup*> byId;
    std::vector<std::pair<KaWFGroup*, const KaMaterial*>> materials;
};

// The polygons, textured polygons and triangle strips of a body and its
// descendants (a body id that names no body, or 0: every body below body 0)
// into an OBJ model, one group per body and one per material, with the
// model's materials as its library. Coordinates are multiplied by the
// factor.
void KaModelToWavefront(KaWFModel& obj, const KaModel& model, int bodyId, float lengthFactor);
void KaExportBodyToWavefront(const KaModel& model, const KaBody& body, KaWFVertexIndexMap& vertices,
    KaWFTexCoordIndexMap& textures, const KaWFMaterialGroups& groups, KaWFModel& obj, float lengthFactor);
void KaMaterialToWFMaterial(KaWFMaterial& out, const KaMaterial& material);
