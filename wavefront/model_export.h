#pragma once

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
