#pragma once

#include "toolkit/coord_system.h"
#include "toolkit/point.h"
#include "toolkit/str.h"
#include "wavefront/obj_storage.h"

#include <map>
#include <utility>
#include <vector>

class KaBody;
class KaModel;
class KaModelData;
class KaWFBSplineSurface;
class KaWFElement;
class KaWFGroup;
class KaWFMaterialResolver;
class KaWFModel;
struct KaMDGeometry;
struct KaMDMaterialGroup;

struct KaMDVertices;

// The first GEOMETRY record of each body name and the first VERTICES record
// of each name in model data, so that builders opened one after another on
// it find theirs without walking every record. The builders that use it
// enter the records they add; other changes to the records make it stale.
struct KaWFRecordIndex {
    explicit KaWFRecordIndex(const KaModelData& data);

    std::map<KtStr, KaMDGeometry*> geometries;
    std::map<KtStr, KaMDVertices*> vertices;
};

// Gathers the geometry of one body for the model data: its vertex positions
// and texture coordinates (shared through the maps), and its polygons by
// material. Positions and coordinates go into the model data at the commit.
class KaWFGeometryBuilder {
public:
    // The index, when given, finds and receives the records.
    KaWFGeometryBuilder(const KtStr& bodyName, KaModelData& data, KaWFRecordIndex* index = nullptr);

    // Stores positions and texture coordinates in the body's vertex set and
    // geometry.
    void commit();
    bool hasContent() const { return !positions.empty() || !textureCoordinates.empty(); }
    // The geometry's material group of the name, made when missing.
    KaMDMaterialGroup& materialGroup(const KtStr& materialName);
    // The 1-based position index of an OBJ vertex, its position added when
    // new.
    int positionIndex(int objVertex, const KtPoint& position);
    int addPosition(const KtPoint& position);
    int textureIndex(float u, float v);

    KaMDGeometry* geometry = nullptr;
    KtStr bodyName;
    KaModelData* data;
    KaWFRecordIndex* index;
    std::map<KtStr, KaMDMaterialGroup*> materialGroups;
    std::vector<KtPoint> positions;
    std::vector<std::pair<float, float>> textureCoordinates;
    std::map<int, int> vertexIndices;
    std::map<std::pair<float, float>, int> textureIndices;

private:
    // The body's geometry record, made when missing.
    KaMDGeometry& ownGeometry();
};

// Where and how OBJ elements are added: coordinates are multiplied by the
// factor, then transformed when the flag is set. The materials come from
// the resolver of the whole import when one is given.
struct KaWFElementTarget {
    KaWFGeometryBuilder* builder;
    bool applyTransform;
    float lengthFactor;
    const KtCoordSystem* transform;
    KaWFMaterialResolver* materials = nullptr;
};

// One face as a polygon (textured when every vertex has a texture
// coordinate); duplicate positions and faces of fewer than three vertices
// are dropped, with warnings when report is set.
void KaAddWFFace(KaModel& model, const KaWFElementTarget& target, const KaWFModel& obj, const KaWFElement& face,
    bool removeDuplicates, bool report);
// One B-spline surface sampled on 21 x 21 points as 800 triangles.
void KaAddWFSurface(
    KaModel& model, const KaWFElementTarget& target, const KaWFModel& obj, const KaWFBSplineSurface& surface);
// An empty GEOMETRY record for the body, the stored one.
KaMDGeometry* KaMDAddGeometryNamed(const KtStr& bodyName, KaModelData& data);
KtStr KaMaterialNameOfId(int id, const KaModel& model);
KtStr KaBodyNameOfId(const KaModel& model, int id);

// The body name of a group name: the prefix and the suffix to remove
// replaced by those to put (empty ones to remove: the others are added).
KtStr KaFilterSkinName(const KtStr& group, const KtStr& removePrefix, const KtStr& putPrefix, const KtStr& removeSuffix,
    const KtStr& putSuffix);
// From the body's coordinates to the model's.
void KaGetBodyGlobalTransform(KtCoordSystem& out, const KaBody& body);
bool KaWFListHasGroup(const KaWFGroupList& groups, const KaWFGroup* group);

// The faces (all, or those of one group) and surfaces of an OBJ into one
// body; marks what it added in the flag arrays. Returns the faces added.
int KaAddWavefrontElements(KaModel& model, KaWFGeometryBuilder& builder, const KaWFModel& obj, int bodyId,
    const KaWFGroup* group, bool applyTransform, float lengthFactor, std::vector<int>* faceFlags,
    std::vector<int>* surfaceFlags, bool removeDuplicates, bool report);

// Every face and surface of an OBJ into one body. The model forms rebuild
// the model from its model data; when an error comes up, the model stays
// as it was.
void KaAddWavefrontGeometryTo(KaModel& model, KaModelData& data, int bodyId, const KaWFModel& obj,
    bool removeDuplicates, float lengthFactor, bool report);
void KaAddWavefrontGeometry(
    KaModel& model, int bodyId, const KaWFModel& obj, bool removeDuplicates, bool report, float lengthFactor);
void KaAddWavefrontGeometry(
    KaModelData& data, int bodyId, const KaWFModel& obj, bool removeDuplicates, bool report, float lengthFactor);
int KaAddWavefrontGroupGeometryTo(KaModel& model, KaModelData& data, int bodyId, const KaWFModel& obj,
    const KaWFGroup* group, bool applyTransform, bool removeDuplicates, float lengthFactor, bool report);
int KaAddWavefrontGroupGeometry(KaModel& model, int bodyId, const KaWFModel& obj, const KaWFGroup* group,
    bool applyTransform, bool removeDuplicates, float lengthFactor, bool report);
int KaAddWavefrontGroupGeometry(KaModelData& data, int bodyId, const KaWFModel& obj, const KaWFGroup* group,
    bool applyTransform, bool removeDuplicates, float lengthFactor, bool report);

// A skin's groups over the bodies of the link's subtree (all bodies when
// the link is null); what no group delivered goes to "stray_element_body".
void KaWavefrontToBodies(KaModel& model, KaModelData& data, const KaWFModel& obj, const KtStr& link,
    const KtStr& removePrefix, const KtStr& putPrefix, float lengthFactor, const KtStr& removeSuffix,
    const KtStr& putSuffix, bool applyTransform, bool removeDuplicates, bool report, bool alwaysUseStrayBody);
void KaAddWavefrontSkin(KaModel& model, const KaWFModel& obj, const KtStr& link, const KtStr& removePrefix,
    const KtStr& putPrefix, float lengthFactor, const KtStr& removeSuffix, const KtStr& putSuffix, bool applyTransform,
    bool removeDuplicates, bool report, bool alwaysUseStrayBody);
void KaAddWavefrontSkin(KaModelData& data, const KaWFModel& obj, const KtStr& link, const KtStr& removePrefix,
    const KtStr& putPrefix, float lengthFactor, const KtStr& removeSuffix, const KtStr& putSuffix, bool applyTransform,
    bool removeDuplicates, bool report, bool alwaysUseStrayBody);
