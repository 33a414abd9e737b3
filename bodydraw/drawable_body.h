#pragma once

// A body of the drawable model: a node of the body tree with its rest
// transform, its vertices, elements, bones and render elements.
//
// Matrix order, which every place that computes a body's global matrix
// keeps (row vectors, A·B applies A first):
//   global = S(scale) · pose · local · parent's global
// The uniform scale acts on body coordinates first, before the pose and
// the rest transform; drawing multiplies the draw matrix, then the pose,
// then glScale onto the modelview, which is the same product.

#include "bodydraw/drawable_bone.h"
#include "bodydraw/model_component.h"
#include "model/body_obj.h"
#include "toolkit/array.h"
#include "toolkit/coord_system.h"
#include "toolkit/linked_list.h"
#include "toolkit/matrix3.h"
#include "toolkit/point.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"
#include "toolkit/tree_set.h"

#include <cstdint>
#include <iosfwd>

class KaBodyObj;
class KaBodyScaling;
class KaBone;
class KaPolygon;
class KaFlexiblePolygon;
class KaTexturedPolygon;
class KaTMesh;
class KaTexturedTMesh;
class KaTextureCoords;
class KagBody;
class KagMaterial;
class KagModel;
class KagShadowMesh;
class KagSliderGroup;
class KagVertex;
class Kag_BodyRenderElement;
struct KagBodyDrawContext;
struct KagRebuildTracker;
struct KaMDMaterialGroup;
struct KaMDVertices;
struct KaMDFlexVEffects;
struct KaMDBlendVEffects;

// Rest shape of a vertex that carries effects; deformation starts from it.
struct KagBody_EffectVertex {
    KtPoint restPosition;
    KtPoint restNormal;
    KagVertex* vertex = nullptr; // the body's
};

// Is handed every vertex of a walk.
class KagVertexVisitor {
public:
    virtual ~KagVertexVisitor() = default;
    virtual void visit(KagVertex& vertex) = 0;
};

class KagBody : public KaGenericBody, public Kag_ModelComponent {
public:
    KagBody();
    KagBody(const KagBody&) = delete;
    KagBody& operator=(const KagBody&) = delete;
    // Children are dropped, not deleted.
    ~KagBody() override;

    // The generic body interface.
    const KtStr* name() const override { return &mName; }
    int parentId() const override { return mParent ? mParent->id() : mParentId; }
    int id() const override { return mId; }
    KagBody* parent() const override { return mParent; }
    int numChildren() const override { return children.count(); }
    KagBody* child(int i) const override { return children[i]; }
    void getTransform(KtCoordSystem& out) const override { out = localMatrix; }
    float scale() const override { return scaleFactor; }

    void setId(int id) { mId = id; }
    void setParentId(int id) { mParentId = id; }
    void setName(const KtStr& name) { mName = name; }
    // Links the child under this body (parent pointer and child list).
    void addChild(KagBody* child);

    bool isValid() const;

    // Tree.
    bool isDescendantOf(const KagBody* other) const;
    bool isAncestorOf(const KagBody* other) const;
    bool hasChildWithId(int id) const;
    KagBody* findBody(int id);
    void removeChild(int id);
    // OR of the member on this body and its whole subtree; every body is
    // asked.
    bool anyInSubtree(bool (KagBody::*predicate)() const) const;
    bool anyInChildSubtrees(bool (KagBody::*predicate)() const) const;
    void visitVertices(KagVertexVisitor& visitor);

    // Matrices.
    static void getMatrixToRoot(const KaGenericBody* body, KtCoordSystem& out);
    void updateGlobalMatrix(const KtCoordSystem& pose);
    void updateRestGlobalMatrices();
    void multiplyDrawMatrix(const KtCoordSystem& m);
    void restoreSavedTranslation();
    void getRotation(KtMatrix3& out) const;
    void toBodyObj(KaBodyObj& out) const;

    // Bounds, in body coordinates.
    void computeBounds();
    float largestExtent();
    float largestCoordinate() const;
    void printBounds(std::ostream& out);

    // Elements.
    void addElement(Kag_BodyElement* e);
    bool removeElement(Kag_BodyElement* e);
    void trimElementArray();
    void removeElements(const KtDArray<Kag_BodyElement*>& list);
    bool usesMaterial(const KagMaterial* m) const;
    bool findElementWithoutMaterial(int* type) const;
    void listMaterials(KtDArray<KagMaterial*>& out) const;

    // Overrides and the transparency lists.
    void setColor(int packed);
    void clearColor();
    void setMaterial(KagMaterial* m, bool onBones, bool noRefresh);
    void clearMaterial(bool keepLists);
    void updateElementLists(KagRebuildTracker& tracker);
    void updateTransparencyLists(KagRebuildTracker& tracker);
    void updateTransparencyLists();
    void refreshElementLists();
    // subtreeTransparent from this body's lists and bones and its children's marks.
    void updateSubtreeTransparent();

    // Rest records and deformation.
    void rebuildEffectVertices();
    void captureRestVertices();
    void restoreRestVertices(int start, int count);
    void restoreAllRestVertices();
    void resetEffectVertices();
    // Blend, then flex (only with a pose), then flex2; nothing when frozen.
    void deformVertices(int start, int count, const KtCoordSystem* pose);
    void deformAllVertices(const KtCoordSystem* pose);
    // Effects of a VERTICES record; indexMap maps record vertex numbers
    // (from 0) to body vertex indices, -1 for none.
    void addFlexEffects(
        const KtList<KaMDFlexVEffects*>& records, const KtDArray<KagBody*>& bodies, const KtArray<int>& indexMap);
    void addBlendEffects(const KtList<KaMDBlendVEffects*>& records, const KtArray<int>& indexMap,
        const KtArray<KagSliderGroup*>& groups);
    void moveFlexWeights(int flexBodyId, int from, int newFlexBodyId, int to);
    void removeFlexEffectsOfBody(int bodyId);
    // The scaling that undoes s: inverse factors (a zero counts as 1) and
    // the draw matrix's translation as the correction.
    void makeUndoScaling(const KaBodyScaling& s, KaBodyScaling& result) const;
    // Scales the rest shape by s in the body's own frame and moves its
    // origin to s's correction (the old place is kept as savedTranslation).
    // The children that s lists move along, their vertices scaled in this
    // body's frame too; bodies is the model's, by id, and ids of no child
    // of this body are passed over. Rest records, bounds and vertex arrays
    // follow. The form with the parent's scaling also moves flex-weighted
    // vertices by their weights towards where that scaling puts them.
    void applyScaling(const KaBodyScaling& s, const KtDArray<KagBody*>& bodies);
    void applyScaling(const KaBodyScaling& s, const KaBodyScaling& parentScaling, const KtDArray<KagBody*>& bodies);
    // The way back with the same scalings: inverse factors (a zero counts
    // as 1) and the saved origin.
    void undoScaling(const KaBodyScaling& s, const KtDArray<KagBody*>& bodies);
    void undoScaling(const KaBodyScaling& s, const KaBodyScaling& parentScaling, const KtDArray<KagBody*>& bodies);

    // Geometry.
    // False, with an error pushed, when the record names a vertex or a
    // texture coordinate that does not exist; nothing is added then.
    bool addGeometry(const KtList<KaMDMaterialGroup*>& groups, const KaMDVertices* vertexRecord,
        const KtArray<KaTextureCoords>& texCoords, const KtDArray<KagBody*>& bodies,
        const KtArray<KagMaterial*>& materials, const KtArray<KagSliderGroup*>& sliderGroups);
    Kag_BodyElement* addPolygon(const KaPolygon& p, KagMaterial* m, const KtArray<KagSliderGroup*>& groups);
    // A polygon whose vertices of negative mode get a full flex effect.
    Kag_BodyElement* addFlexiblePolygon(
        const KaFlexiblePolygon& p, KagMaterial* m, const KtArray<KagSliderGroup*>& groups);
    Kag_BodyElement* addTexturedPolygon(
        const KaTexturedPolygon& p, KagMaterial* m, const KtArray<KagSliderGroup*>& groups);
    Kag_BodyElement* addStrip(const KaTMesh& s, KagMaterial* m, const KtArray<KagSliderGroup*>& groups);
    Kag_BodyElement* addTexturedStrip(const KaTexturedTMesh& s, KagMaterial* m, const KtArray<KagSliderGroup*>& groups);
    Kag_BodyElement* addElementCopy(const Kag_BodyElement& e, int bodyId, int parentId);
    Kag_BodyElement* makeElementTextured(int index);
    void appendTextureCoordinates(KtDArray<KaTextureCoords>& list) const;
    // The set's vertices appended in set order; the set is left empty, and
    // without an item callback, since the vertices are the body's now.
    void collectVertices(KtTreeSet& set);
    void collectVertices() { collectVertices(vertexSet); }
    void transformVertexSet(const KtCoordSystem& m);
    void vertexSetToArray(KtDArray<KagVertex*>& out);
    // One vertex per position, sharing the flex weights of those merged;
    // vertices no element uses are deleted.
    void mergeCoincidentVertices();
    void removeUnusedVertices();
    void accumulateVertexNormals();
    void normalizeVertexNormals();
    void computeVertexNormals();
    void computeElementNormals();
    void recomputeNormals();
    void clearElements();
    void clearElementsButBones();
    void addBones(const KaMDMaterialGroup& group, KagMaterial* m);
    void addBone(const KagBone& b);
    void addBone(const KaBone& record, KagMaterial* m);
    void removeBones();
    void setBoneSides(int n);
    void updateBones();
    void boundsWithBones(
        float ratio, int sides, float& minX_, float& maxX_, float& minY_, float& maxY_, float& minZ_, float& maxZ_);

    // Nearest point of the surface (polygons and strip triangles) to p;
    // side and tri may be null.
    KtPoint& nearestSurfacePoint(KtPoint& out, const KtPoint& p, float* side, KagVertex* tri[3]);

    // Drawing.
    void drawTree(const KagBodyDrawContext& ctx, bool pushMatrix);
    void draw(const KagBodyDrawContext& ctx);
    void drawAlone();
    void drawBones(bool all, bool transparent, const KtArray<KagMaterial*>* palette, bool wire);
    bool isBoneTransparent(const KagBone& bone) const;
    // The body colour is set and, through the colour override, not opaque.
    bool colourIsTranslucent() const;
    bool hasTransparentBones() const;
    bool hasTransparentElements() const { return transparentElements.count() > 0; }
    void drawBoundingBox();
    void drawOutlineBox(float margin);
    void drawOutline();
    void drawAxes(bool labels);
    void rebuildVertexArrays(KagRebuildTracker& tracker);
    void groupElementsByMaterial(KagRebuildTracker& tracker);
    void updateBoundsAndArrays(KagRebuildTracker& tracker);
    void updateBoundsAndArrays();
    void pickMostUsedMaterial();
    void separateTransparentTextures();
    void freeShadowMesh();
    void buildShadowMesh();

    // Per-draw flags, set by the animation before the body draws and reset
    // by the tree draw.
    bool hidden = false;
    bool pickable = true;
    bool outlined = false;
    int axesMode = 0; // 0 none, 1 axes, 2 labelled axes
    bool drawAsBox = false;
    bool wireframe = false;
    bool flatShading = false;
    bool drawElements = false;
    bool drawBonesFlag = false;
    bool frozen = false;
    bool bonesOnTop = false;
    int outlineColour = 0xffffff;
    float axesSize = 100.0f;

    float minX, maxX, minY, maxY, minZ, maxZ;
    bool boundsValid = false;

    KtCoordSystem localMatrix;
    float scaleFactor = 1.0f;
    KtDArray<KagBody*> children; // not owned
    KagShadowMesh* shadowMesh = nullptr;
    KtPoint savedTranslation;
    KtCoordSystem drawMatrix;
    KagModel* model = nullptr;
    KtCoordSystem restGlobalMatrix;
    KtCoordSystem globalMatrix;
    KtDArray<KagMaterial*>* axisMaterials = nullptr;
    KagMaterial* mostUsedMaterial = nullptr;
    KagMaterial* overrideMaterial = nullptr;
    KtNullable<int> colour; // 0xAABBGGRR, unlit
    KtTreeSet vertexSet; // by z, then y, then x
    KtDArray<KagVertex*> vertices;
    KtDArray<KagBody_EffectVertex> effectVertices;
    // The first elementCount entries are the elements, the rest null.
    KtDArray<Kag_BodyElement*> elements;
    KtDArray<Kag_BodyElement*> transparentElements;
    KtDArray<Kag_BodyElement*> opaqueElements;
    KtDArray<Kag_BodyRenderElement*> renderElements;
    int renderElementCount = 0;
    bool subtreeTransparent = false;
    KtDArray<KagBone> bones;
    int elementCount = 0;
    bool normalsComputed = false;
    float* positions = nullptr;
    float* normals = nullptr;
    float* texCoords = nullptr;
    bool hasMovingVertices = false;

private:
    void applyOverrideMaterial(KagMaterial* m);
    void drawElementList(const KtDArray<Kag_BodyElement*>& list, bool perElementMaterials, bool flat);
    void sortByDepth(const KtCoordSystem& g, KtDArray<Kag_BodyElement*>& list);
    void drawAllElements(bool flat);
    void drawVertexArrays(bool flat);
    void drawGeometry(const KagBodyDrawContext& ctx);
    void resetDrawFlags();
    // The shared-vertex arrays and the render elements that index them.
    void freeVertexArrays();
    void blendEffects(int start, int end);
    void flexEffects(int start, int end, const KtCoordSystem& pose);
    void flex2Effects(int start, int end);
    void scaleRestShape(
        const KaBodyScaling& s, const KaBodyScaling* parentScaling, bool undo, const KtDArray<KagBody*>& bodies);
    KagBody* findModelBody(int id);
    KagBone& appendBone(const KagBone& b);
    void deleteElementsAndVertices();

    static constexpr uint64_t kTag = 15633055;
    uint64_t mTag = kTag;
    int mId = -1;
    int mParentId = -1;
    KtStr mName;
    KagBody* mParent = nullptr;
};

// The bodies from the root (id 0) down to the body.
void KagBodyChain(const KaGenericBody* body, KtDArray<const KaGenericBody*>& list);
// The deepest body both chains share; null when their roots differ.
const KaGenericBody* KagFindCommonAncestor(const KaGenericBody* a, const KaGenericBody* b);
const KaGenericBody* KagFindCommonAncestor(const KtArray<const KaGenericBody*>& bodies);
