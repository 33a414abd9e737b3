#pragma once

// The drawable form of a body model: drawable bodies by id under the root
// body 0 "ReferenceSystemZero", the model's materials, slider groups and
// lights, built from model data or from a body model.

#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/linked_list.h"
#include "toolkit/named_float.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <vector>

class KaBodyHierarchy;
class KaBodyScalingSet;
class KaFrame;
class KaMapping;
class KaMaterial;
class KaModel;
class KaModelData;
class KaMuscle;
class KagBody;
class KagLight;
class KagLightingModel;
class KagMaterial;
class KagSliderGroup;
class KagVertexVisitor;
class Kag_BodyElement;
struct KagBodyDrawContext;
struct KagRebuildTracker;

class KagModel {
public:
    KagModel();
    KagModel(const KagModel&) = delete;
    KagModel& operator=(const KagModel&) = delete;
    ~KagModel();

    void clear();
    // False with an error pending; the model is left cleared then, except
    // for a skin file, which leaves it untouched.
    bool build(const KaModelData& data);
    bool build(const KaModel& model);

    // Lookups and queries.
    KagBody* getBody(int id) const;
    KagBody* findBody(const char* name) const;
    KagMaterial* getMaterial(int id) const;
    int materialIdByName(const KtStr& name) const;
    int highestMaterialId() const;
    int countMaterials() const;
    void listMaterials(KtList<KagMaterial*>& list) const;
    void findMaterials(const char* name, KtList<KagMaterial*>& list) const;
    bool checkMaterials() const;
    int firstFreeBodyId() const;
    void topLevelBodies(KtDArray<KagBody*>& out) const;
    void collectBodyNames(std::set<KtStr>& names) const;
    bool hasElements() const;
    bool hasBones() const;
    bool hasTransparentParts() const;
    bool isEmpty() const { return empty; }
    bool isValid() const;
    bool texturesChanged() const;
    void refreshTextures();

    // Materials and drawing.
    void compileLists();
    void deleteLists();
    bool setMaterialAlpha(float a);
    bool clearMaterialAlpha();
    bool hasMaterialAlpha() const;
    void clearBodyMaterials();
    void updateTransparencyLists();
    void draw(const KagBodyDrawContext& ctx);
    void draw();
    void setRootMatrix(const KtCoordSystem& m);
    // Into the first free slot; the id is the slot's, whatever the source's.
    int addMaterial(const KaMaterial& material);
    void deleteMaterial(int id);
    bool materialUsedByBody(int id, int bodyId) const;
    bool materialUsed(int id) const;
    void deleteUnusedMaterials();

    // Body structure; the callers pass ids of existing bodies and free ids.
    KagBody* addBody(KagBody* parent, int id);
    void removeBody(int id);
    void changeBodyId(int oldId, int newId);
    void moveFlexWeights(int oldFlexBody, int from, int newFlexBody, int to);

    // Bodies in bulk.
    void visitVertices(KagVertexVisitor& visitor);
    void clearElements();
    void clearGeometry();
    void updateBones();
    void setBoneSides(int n);
    bool checkElementLists() const;
    void printBounds(std::ostream& out) const;

    // Lights.
    int countLightsOn() const;
    void enableLights();
    // Every model light in list order.
    void forEachLight(const std::function<void(KagLight&)>& visit);
    void releaseLights();
    void prepareLights();

    // Files and export.
    // False with an error pending; the model is cleared on failure.
    bool readFile(const char* path);
    bool read(std::istream& in, const KtStr& directory, const KtStr& path);
    bool read(std::istream& in, const KtStr& directory) { return read(in, directory, KtStr()); }
    void toModel(KaModel& model);
    void toBodyHierarchy(KaBodyHierarchy& hierarchy) const;
    void toModelData(KaModelData& data, bool bodiesOnly);
    void write(std::ostream& out);
    void writeFile(const char* path);
    // Elements naming a body this model does not have are skipped with a
    // warning.
    void addModel(const KaModel& model);
    int findEqualMaterial(const KaMaterial& material, bool compareTextures) const;
    bool checkFlex2References() const;

    // Editing.
    KagBody* insertBodyAbove(KagBody* body, int id);
    void reparentBody(int id, int newParentId, bool keepPlace);
    void moveElements(int fromId, int toId, const KtCoordSystem& m, bool ownedByTarget);
    void moveElementKeepingPlace(Kag_BodyElement* element, KagBody* from, KagBody* to);
    void reassignElementsByFlexWeights();
    void makeJointBones(KagBody* body, KagMaterial* material, bool always);
    void addJointBonesBelow(int parentId, KagMaterial* material, bool always);
    void addJointBones(int materialId, bool always, bool* materialCreated);
    void scaleBody(KagBody* body, float sx, float sy, float sz);
    void transformBodyVertices(KagBody* body, const KtCoordSystem& m);
    void transformSubtreeVertices(KagBody* body, const KtCoordSystem& m);
    void scaleBodyGeometry(KagBody* body, const KtCoordSystem& m, bool geometryOnly, float s);
    void scaleBodyUniform(KagBody* body, bool geometryOnly, float s);
    void scaleChildren(KagBody* body, float sx, float sy, float sz);
    float scaleSubtree(KagBody* body, bool geometryOnly, float s);
    void getBodyScales(KtList<KaNamedFloat>& list) const;
    bool setBodyScales(const KtList<KaNamedFloat>& list);
    void setScalings(const KaBodyScalingSet& set);
    void removeScalings();
    void computeSysVarMasses(KtArray<float>& out, const KaMapping& mapping);
    // Poses the model with the frame and makes that pose its rest pose:
    // the deformed vertices and the posed local transforms.
    void bakePose(const KaMapping& mapping, const KaFrame& frame);

    KtDArray<KagMaterial*> axisMaterials; // owned
    KtDArray<KagMaterial*> materials; // owned; id i at index i - 1
    KtList<KagLight*> lights; // owned
    KtList<KagLightingModel*> lightingModels; // owned
    KtDArray<KagBody*> bodies; // owned; id i at index i
    KtList<KaMuscle*> muscles; // not owned
    KtDArray<KagSliderGroup*> sliderGroups; // owned; id i + 1 at index i
    int bodyCount = 0;
    bool combineVertexNormals = true;
    KaBodyScalingSet* undoScalings = nullptr; // owned
    bool empty = true;

private:
    void reset();
    // The steps after the geometry that build and addModel share.
    void finish(KagRebuildTracker& tracker);
    void mergeNormalsAcrossBodies();
    void linkUnder(KagBody* body, KagBody* parent);
    void dropTrailingNullBodies();
    void applyScalings(const KaBodyScalingSet& set);

    // The rest positions of every body's vertices, then its bone end
    // points, before the scalings were applied: the undo scalings alone do
    // not bring flexing vertices back.
    std::map<int, std::vector<KtPoint>> mUnscaledPoints;

    static constexpr uint64_t kTag = 107050826;
    uint64_t mTag = kTag;
};

// The global rest matrix of every body slot by id: the identity for the
// root and null slots, local · parent's down the tree.
void KagGlobalRestMatrices(const KagModel& model, KtArray<KtCoordSystem>& out);
