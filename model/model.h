#pragma once

#include "model/body.h"
#include "model/body_name_index.h"
#include "model/element_indexer.h"
#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/linked_list.h"
#include "toolkit/str.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <vector>

class KaBodyHierarchy;
class Kt_GeoObj;
class KaLight;
class KaLightingModel;
class KaMaterial;
class KaMuscle;
struct KaMDSliderGroup;

// True for a pointer that is set; otherwise pushes "Memory allocation
// error." and gives false.
bool KaCheckAllocation(const void* p);

// The body model: bodies by id with body 0 "ReferenceSystemZero" as the
// root, the geometric elements, muscles, materials, lights, lighting models
// and slider groups, all owned by the model. A body lists the elements whose
// body id is its own, without owning them.
class KaModel {
public:
    KaModel();
    // Deep copies: bodies, elements (vertices with their effects), muscles,
    // materials, lights, lighting models and slider groups. The bodies keep
    // the source's links, so a copy has the source's tree.
    KaModel(const KaModel& other);
    KaModel& operator=(const KaModel& other);
    ~KaModel();

    // Deletes everything the model owns; version, flag and units stay.
    void clear();
    bool isValid() const { return mTag == kTag; }

    // Bodies.
    // Stores a copy under the body's id and links it to a parent already
    // present. A negative id, an id beyond KaMaxBodyId or an id already
    // taken is refused with an error (null).
    KaBody* addBody(const KaBody& body);
    KaBody* addBody(int id, int parentId, const char* name, const KtCoordSystem& transform);
    KaBody* addReferenceBody();
    // The body at an id, null for a gap or an id outside the table.
    KaBody* body(int id) const;
    KaBody* findBody(const char* name) const;
    int countBodies() const;
    bool isEmpty() const { return bodies.count() == 0; }
    void collectBodyNames(std::set<KtStr>& names) const;
    void collectBodyNames(std::set<KtStr>& names, const KaBody* body) const;
    void collectLeafBodies(KtList<KaBody*>& leaves) const;
    void linkParents();
    void linkChildren();
    // Parents, then children lists made anew (so linking twice lists each
    // child once), then compact element lists.
    void linkBodies();

    // Elements. Each add stores a copy (its own body id kept) in the model
    // and in the list of the body with the given id; null, and nothing
    // added, when that id names no present body.
    KaPolygon* addPolygon(int bodyId, const KaPolygon& polygon);
    KaTexturedPolygon* addTexturedPolygonCopy(int bodyId, const KaTexturedPolygon& polygon);
    KaTMesh* addTMeshCopy(int bodyId, const KaTMesh& mesh);
    KaTexturedTMesh* addTexturedTMesh(int bodyId, const KaTexturedTMesh& mesh);
    bool addBone(const KaBone& bone);
    // Removes the index-th polygon of a body's list from the body and the
    // model and deletes it; false, and nothing changed, for a body or index
    // that is not there.
    bool removePolygon(int bodyId, int index, KaElementIndexer<KaPolygon>& indexer);
    bool removePolygon(int bodyId, int index);
    bool removeTexturedPolygon(int bodyId, int index, KaElementIndexer<KaTexturedPolygon>& indexer);
    bool removeTexturedPolygon(int bodyId, int index);
    void takeBodyTMeshes(std::vector<KaTMesh*>& out, int bodyId);
    void deleteBodyTMeshes(int bodyId);
    void removeAllGeometry();
    void removeAllBones();
    int numVertices() const;
    void collectVertices(KtArray<KaVertex*>& out) const;

    // Lights, lighting models and materials.
    void addLightingModel(const KaLightingModel& model);
    void addLight(const KaLight& light);
    void removeAllLights();
    KaMaterial* addMaterial(const KaMaterial& material);
    KaMaterial* findMaterial(int id) const;
    KaMaterial* findMaterial(const char* name) const;
    int maxMaterialId() const;
    int firstFreeMaterialId() const;
    int findEqualMaterialId(const KaMaterial& material, bool compareTextures) const;
    void collectUsedMaterials(KtList<KaMaterial*>& out) const;
    void collectUnusedMaterials(KtList<KaMaterial*>& out) const;
    void collectBodyMaterials(KtList<KaMaterial*>& out, int bodyId) const;
    void sortMaterialsByUse(KtList<KaMaterial*>& used, KtList<KaMaterial*>& unused) const;
    void collectTextureNames(KtList<KtStr>& names) const;

    // Slider groups.
    void setSliderGroups(const KtArray<KaMDSliderGroup*>& groups);
    void setSliderGroups(const KtList<KaMDSliderGroup*>& groups);
    void addSliderGroups(const KtList<KaMDSliderGroup*>& groups);
    KaMDSliderGroup* findSliderGroup(const KtStr& name) const;
    void removeSliderGroup(const KtStr& name);

    // Bulk adding of copies to body n, which must be present.
    void addPolygonCopies(int n, const std::vector<KaPolygon*>& elements);
    void addTexturedPolygonCopies(int n, const std::vector<KaTexturedPolygon*>& elements);
    void addTMeshCopies(int n, const std::vector<KaTMesh*>& elements);
    void addTexturedTMeshCopies(int n, const std::vector<KaTexturedTMesh*>& elements);
    void setBodyPolygons(int n, const std::vector<KaPolygon*>& elements);
    void setBodyTexturedPolygons(int n, const std::vector<KaTexturedPolygon*>& elements);
    void setBodyFlexiblePolygons(int n, const std::vector<KaFlexiblePolygon*>& elements);

    // Taking (out of the model, bodies untouched) and deleting (model and
    // body list) the elements of one body.
    void takeBodyPolygons(std::vector<KaPolygon*>& out, int bodyId);
    void takeBodyTexturedPolygons(std::vector<KaTexturedPolygon*>& out, int bodyId);
    void takeBodyFlexiblePolygons(std::vector<KaFlexiblePolygon*>& out, int bodyId);
    void takeBodyTexturedTMeshes(std::vector<KaTexturedTMesh*>& out, int bodyId);
    void takeBodyBones(std::vector<KaBone*>& out, int bodyId);
    void deleteBodyPolygons(int bodyId);
    void deleteBodyTexturedPolygons(int bodyId);
    void deleteBodyFlexiblePolygons(int bodyId);
    void deleteBodyTexturedTMeshes(int bodyId);
    void deleteBodyBones(int bodyId);

    // The object's mesh pieces, placed by its placement, as triangle meshes
    // of body n; the second form adds the body first.
    void addGeoObject(int n, int materialId, const Kt_GeoObj& object);
    KaBody* addBodyWithGeoObject(int id, int parentId, const char* name, const KtCoordSystem& transform, int materialId,
        const Kt_GeoObj& object);

    // Removes a present body other than body 0, handing its children to its
    // parent; only its bones are deleted.
    void removeBody(KaBody* body);
    void moveElementsOfBodies(KaModel& target, const std::set<int>& bodyIds);

    // Id changes that keep every reference consistent. An id that is
    // negative, beyond KaMaxBodyId, or (for the new id) taken by another
    // body, and any change of body 0's id, is refused with an error, and
    // nothing changes.
    void changeBodyId(KaBody* body, int newId);
    void changeBodyId(int oldId, int newId);
    // Only the two bodies and their own elements change.
    void swapBodyIds(int a, int b);
    // Moves a body, its descendants and their elements under the target's
    // body 0, with the materials they use; keepPlacement gives the body its
    // placement relative to body 0 as its new transform. Flex2 effects
    // toward bodies a side no longer has are removed on both sides, and the
    // muscles, which stay, lose the moved bodies.
    void moveBodyTo(KaModel& target, int bodyId, bool keepPlacement);
    // Deletes the materials no element uses; renumber then closes the gaps
    // in the ids of the rest, elements following.
    void removeUnusedMaterials(bool renumber);

    // Adds every body below other's body 0 under body 0 with its id raised
    // by the offset and the suffix (null: none) added to its name, with its
    // elements and the materials; stops at the first error. A model merges
    // into itself as a copy of itself would.
    void merge(const KaModel& other, int idOffset, const char* suffix);
    // The material map takes the other model's material ids to this one's.
    void mergeBody(const KaBody& body, int idOffset, const char* suffix, const std::map<int, int>& materialIds);

    // Spreads flex effects one ring further in the listed bodies (all when
    // the list is empty); the tolerance becomes gKaGridSize. A tolerance
    // that is not positive and finite is refused with an error.
    void extendFlexEffects(const KtList<int>& bodyIds, float tolerance);
    // Hands each polygon to the body that most of its vertex weight follows.
    void movePolygonsToDominantBodies();
    void triangulateBody(KaBody* body);
    void triangulate();

    // Model files.
    static bool readFileHeader(std::istream& in, float* version);
    static bool readFileHeader(const char* path, float* version);
    void readFile(const char* path);
    void read(std::istream& in, const KtStr& directory, const KtStr& path);
    void read(std::istream& in, const KtStr& directory);
    void readV1(std::istream& in);
    // A model the reader would refuse (a body that does not reach body 0,
    // an element of a body or material the model does not have, a flex2
    // effect toward a missing body, a repeated material id) is refused with
    // an error before anything is written; a number that is not finite, or
    // a muscle name too long for the file, fails the record that holds it.
    void writeV1(std::ostream& out) const;
    void writeV1File(const char* path) const;
    void writeV2File(const char* path) const;
    void writeBodies(std::ostream& out) const;

    void getHierarchy(KaBodyHierarchy& hierarchy) const;

    // The well-known materials, added under the given id.
    void addBoneMaterial(int id);
    void addDefaultMaterial(int id);
    void addJointBones(int materialId, bool leafBones, bool leafBonesAtOrigin);
    void addJointBonesBelow(int parentId, int materialId, bool leafBones, bool leafBonesAtOrigin);

    float version = 0.0f;
    bool combineVertexNormals = true;
    // Changed only by the model's operations, which keep the name index of
    // findBody up to date.
    KtDArray<KaBody*> bodies;
    KtList<KaLightingModel*> lightingModels;
    KtList<KaLight*> lights;
    KtList<KaMaterial*> materials;
    std::vector<KaPolygon*> polygons;
    std::vector<KaBone*> bones;
    std::vector<KaTexturedPolygon*> texturedPolygons;
    std::vector<KaFlexiblePolygon*> flexiblePolygons;
    std::vector<KaTMesh*> tmeshes;
    std::vector<KaTexturedTMesh*> texturedTMeshes;
    std::vector<KaMuscle*> muscles;
    KtList<KaMDSliderGroup*> sliderGroups;
    KtStr lengthUnitName;
    float lengthUnitScale = 1.0f;
    KtStr angleUnitName;
    float angleUnitScale = 1.0f;

private:
    // After any change of the body table other than addBody's.
    void bodiesChanged() { mBodyNames.invalidate(); }
    template <class T> bool removeElement(std::vector<T*>& array, int bodyId, int index, KaElementIndexer<T>& indexer);
    static constexpr uint64_t kTag = 0x985E1B;
    uint64_t mTag = kTag;
    mutable KaBodyNameIndex mBodyNames;
};
