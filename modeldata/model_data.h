#pragma once

#include "model/slider_group.h"
#include "model/texture.h"
#include "toolkit/array.h"
#include "toolkit/linked_list.h"
#include "toolkit/point.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"

#include <iosfwd>
#include <map>

class KaBody;
class KaModel;
class KaMaterial;
class KaVertex;
class KaVertexPool;
class KtCoordSystem;

// The parsed form of a version-2 model file: plain records mirroring its
// sections. Every record owns what it points at and every copy is deep; a
// null pointer slot is copied as a null slot. Vertex and texture-coordinate
// indices are stored 1-based, as they stand in the file.

// The placement of a body in its parent: angles about X, Y and Z and the
// axes in rotation order (1 X, 2 Y, 3 Z).
struct KaMDCoordinateSystem {
    KaMDCoordinateSystem();
    void setRotation(const KtFloatArray& angles);
    void read(std::istream& in);
    void write(std::ostream& out) const;

    KtPoint translation;
    KtPoint rotation;
    KtArray<int> rotationOrder;
};

// The default order {3, 2, 1}.
KtArray<int> KaMDDefaultRotationOrder();

struct KaMDBody {
    // The text, then " for body \"name\"" when the body has a name, then ".".
    void pushError(const char* text) const;
    void read(std::istream& in);
    void write(std::ostream& out) const;
    // The rest transform: rotation by the Euler angles in the record's order,
    // then the translation.
    void getTransform(KtCoordSystem& out) const;

    KtStr name;
    KtNullable<int> id;
    KaMDCoordinateSystem coordinateSystem;
    KtStr parentName;
};

struct KaMDTexture {
    void read(std::istream& in, const KtStr& directory);
    void write(std::ostream& out) const;

    KtStr name;
    KtStr alphaOverrideImage;
    int type = 0; // 0 2D_DECAL, 1 2D_ENV, 2 CUBE_ENV
    int unit = -1;
};

struct KaMDMaterial {
    void read(std::istream& in, const KtStr& directory);
    void write(std::ostream& out) const;

    KtStr name;
    KtNullable<KtPoint> emission;
    KtNullable<KtPoint> ambient;
    KtNullable<KtPoint> diffuse;
    KtNullable<KtPoint> specular;
    KtNullable<float> shininess;
    KtNullable<float> alpha;
    KtDArray<KaMDTexture> textures;
};

// The slider-group record lives with the body model, which keeps copies of
// it; these are its operations.
// Names as given; sortedIndex lists their positions in ascending name order.
void KaSetSliderNames(KaMDSliderGroup& group, const KtDArray<KtStr>& names);
// Position of the name in sliderNames, or -1 (binary search over sortedIndex).
int KaFindSlider(const KaMDSliderGroup& group, const KtStr& name);
void KaReadSliderGroup(KaMDSliderGroup& group, std::istream& in);
void KaWriteSliderGroup(const KaMDSliderGroup& group, std::ostream& out);

struct KaMDFlexVEffects {
    struct Weight {
        float weight;
        int vertexIndex;
    };
    void read(std::istream& in);
    void write(std::ostream& out) const;
    bool hasUniqueVertices() const;

    KtStr bodyName;
    KtDArray<Weight> weights;
};

struct KaMDBlendVEffects {
    struct Vector {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        int vertexIndex;
    };
    void read(std::istream& in);
    void write(std::ostream& out) const;

    KtStr sliderGroupName;
    KtStr sliderName;
    KtDArray<Vector> vectors;
};

// One EFFECTS block.
struct KaMDVEffects {
    KaMDVEffects() = default;
    KaMDVEffects(const KaMDVEffects& other);
    KaMDVEffects& operator=(const KaMDVEffects& other);
    ~KaMDVEffects();

    void clear();
    void addFlexVEffects(const KaMDFlexVEffects& e);
    void addBlendVEffects(const KaMDBlendVEffects& e);
    void renameBodies(const std::map<KtStr, KtStr>& names);
    void read(std::istream& in);
    // The members of the block, BLENDs first; the EFFECTS braces are the
    // vertex set's.
    void write(std::ostream& out) const;

    KtList<KaMDFlexVEffects*> flexEffects;
    KtList<KaMDBlendVEffects*> blendEffects;
};

// One VERTICES section: a vertex set.
struct KaMDVertices {
    KaMDVertices() = default;
    KaMDVertices(const KaMDVertices& other);
    KaMDVertices& operator=(const KaMDVertices& other);
    ~KaMDVertices();

    void clear();
    void clearEffects();
    void addEffects(const KaMDVEffects& e);
    // The set's name is renamed only when it ends in "_vertices": its stem
    // goes through the map. FLEX body names are mapped as well.
    void renameBodies(const std::map<KtStr, KtStr>& names);
    void read(std::istream& in);
    void readCoordinates(std::istream& in);
    // All EFFECTS blocks are written as one.
    void write(std::ostream& out) const;

    KtStr name;
    KtDArray<KtPoint> coordinates;
    KtList<KaMDVEffects*> effects;
};

struct KaMDBone {
    KtPoint start;
    KtPoint end;
};

struct KaMDTVertexIndex {
    int vertexIndex;
    int textureCoordinateIndex;
};

// Elements as runs of indices: element k is indices[offsets[k]] up to
// indices[offsets[k + 1]]; there is one offset more than elements, the
// first is 0 and the last the number of indices.
struct KaMDIndexList {
    KaMDIndexList()
        : offsets(1, 0UL)
    {
    }
    int elementCount() const { return offsets.count() - 1; }
    void clear();
    void read(std::istream& in, bool closed);

    KtDArray<int> indices;
    KtDArray<unsigned long> offsets;
};

struct KaMDTIndexList {
    KaMDTIndexList()
        : offsets(1, 0UL)
    {
    }
    int elementCount() const { return offsets.count() - 1; }
    void clear();
    void read(std::istream& in, bool closed);

    KtDArray<KaMDTVertexIndex> indices;
    KtDArray<unsigned long> offsets;
};

struct KaMDMaterialGroup {
    void clear();
    int countElements() const;
    bool hasFaces() const;
    void read(std::istream& in, const KtDArray<KaMDMaterial*>* materials);
    // Every vertex index of the four lists against the count; at most one
    // error.
    void checkVertexIndices(int vertexCount) const;
    void write(std::ostream& out, bool withBones) const;
    // Textured faces become untextured ones after the group's own faces.
    void removeTexturing();

    KtStr materialName;
    KtDArray<KaMDBone> bones;
    KaMDIndexList polygons;
    KaMDIndexList triangleStrips;
    KaMDTIndexList texturedPolygons;
    KaMDTIndexList texturedTriangleStrips;
};

struct KaMDVertices;
struct KaMDGeometry;

// Visitors of the model data walks; records stay owned by the model data.
class KaMDBodyVerticesVisitor {
public:
    virtual void visit(KaMDBody* body, KaMDVertices* vertices) = 0;

protected:
    ~KaMDBodyVerticesVisitor() = default;
};

class KaMDBodyGeometryVisitor {
public:
    virtual void visit(KaMDBody* body, KaMDGeometry* geometry) = 0;

protected:
    ~KaMDBodyGeometryVisitor() = default;
};

class KaMDBodyMaterialGroupVisitor {
public:
    virtual void visit(KaMDBody* body, KaMDMaterialGroup* group) = 0;

protected:
    ~KaMDBodyMaterialGroupVisitor() = default;
};

// One call per element: its first index and the number of its indices, as
// stored (1-based).
class KaMDElementVisitor {
public:
    virtual void polygon(const int* indices, int count) = 0;
    virtual void texturedPolygon(const KaMDTVertexIndex* indices, int count) = 0;
    virtual void triangleStrip(const int* indices, int count) = 0;
    virtual void texturedTriangleStrip(const KaMDTVertexIndex* indices, int count) = 0;

protected:
    ~KaMDElementVisitor() = default;
};

struct KaMDGeometry {
    KaMDGeometry() = default;
    KaMDGeometry(const KaMDGeometry& other);
    KaMDGeometry& operator=(const KaMDGeometry& other);
    ~KaMDGeometry();

    void clear();
    void addMaterialGroup(const KaMDMaterialGroup& group);
    bool hasFaces() const;
    void read(std::istream& in, const KtDArray<KaMDMaterial*>* materials);
    void checkVertices(const KtDArray<KaMDVertices*>& sets) const;
    // Without bones, material groups without faces are left out.
    void write(std::ostream& out, bool withBones) const;
    void visitElements(KaMDElementVisitor& visitor) const;
    // Every group's, then the texture coordinates go.
    void removeTexturing();

    KtStr bodyName;
    KtStr verticesName;
    KtDArray<KaTextureCoords> textureCoordinates;
    KtList<KaMDMaterialGroup*> materialGroups;
};

struct KaMDInclude {
    void read(std::istream& in);
    // Indented one level, as nested in another block.
    void write(std::ostream& out) const;

    KtStr fileName;
    int bodyIdOffset = 0;
    KtStr bodyNameSuffix = "";
};

class KaModelData {
public:
    KaModelData();
    KaModelData(const KaModelData& other);
    KaModelData& operator=(const KaModelData& other);
    ~KaModelData();

    // Deletes every record; the unit names become null, flags and scales
    // stay.
    void clear();
    // Includes do not count.
    bool isEmpty() const;
    bool isCompletelyEmpty() const;

    KaMDBody* findBody(const KtStr& name);
    const KaMDBody* findBody(const KtStr& name) const;
    KaMDBody* findBody(int id);
    int highestBodyId() const;
    void findChildren(KtList<KaMDBody*>& out, const KtStr& parentName);
    KaMDMaterial* findMaterial(const KtStr& name);
    // Never an unnamed set.
    KaMDVertices* findVertices(const KtStr& name);
    void findGeometries(KtList<KaMDGeometry*>& out, const KtStr& bodyName);

    void addBody(const KaMDBody& r);
    void addSliderGroup(const KaMDSliderGroup& r);
    void addMaterial(const KaMDMaterial& r);

    // Records from a body model (model_to_model_data.cpp). Every body name
    // written has its blanks replaced by "_".
    // The BODY records of every body that reaches a top-level body, parents
    // before children.
    void addBodies(const KaModel& model);
    // The body's record, then its descendants' in child-list order.
    void addBodyTree(const KaBody& body);
    void addBody(const KaBody& body);
    void addMaterials(const KaModel& model);
    void addMaterial(const KaMaterial& material);
    // The body's pooled positions and their FLEX and BLEND effects.
    void addBodyVertices(const KaModel& model, const KaBody& body, const KaVertexPool& pool);
    // The body's elements grouped by material; a null pool for a body with
    // bones only. Elements of a material the model lacks are left out.
    void addBodyGeometry(const KaModel& model, const KaBody& body, const KaVertexPool* pool);
    // Appends the material name of every material group that the list does
    // not hold yet, geometries and groups in order.
    void collectMaterialNames(KtList<KtStr>& names) const;

    void addVertices(const KaMDVertices& r);
    void addGeometry(const KaMDGeometry& r);
    void addInclude(const KaMDInclude& r);

    void renameMaterial(const char* oldName, const char* newName);
    // Every record at once, each by the name it has: a new name that is
    // also an old one is not renamed again.
    void renameMaterials(const std::map<KtStr, KtStr>& names);
    void removeVertices(const KtStr& name);
    void removeGeometries(const KtStr& bodyName);
    void clearGeometry();
    void removeUnusedMaterials();
    void collectTextureNames(KtArray<KtStr>& out) const;
    void setSliderGroups(const KtArray<KaMDSliderGroup>& groups);

    // End-of-file checks; each pushes at most one error.
    void checkBlendEffects() const;
    void checkGeometries() const;
    // The indices that the conversion relies on beyond the file's own
    // checks: FLEX weights and BLEND vectors within their set, and a set for
    // every geometry that has faces.
    void checkEffectIndices() const;

    // Reading (failures are errors on the message list).
    void readSections(std::istream& in, const KtStr& directory);
    void readUnits(std::istream& in);
    void readFile(const char* path, bool includes);
    void read(std::istream& in, const KtStr& directory, bool includes, const KtStr& path);
    void read(std::istream& in, const KtStr& directory, bool includes);
    void readCached(std::istream& in, const KtStr& directory, bool includes, const KtStr& path);
    void readCached(std::istream& in, const KtStr& directory, bool includes);
    void processIncludes();
    void clearIncludes();
    void renameBodies(const std::map<KtStr, KtStr>& names);

    // Merging of an included file's model data, renamed by the suffix and
    // with its ids raised by the offset.
    void mergeInclude(const KaModelData& included, int bodyIdOffset, const char* bodyNameSuffix);
    void checkDuplicateBodyIds(const KaModelData& other) const;
    void checkDuplicateBodyNames(const KaModelData& other) const;

    // Conversion into a body model, which should be empty.
    void toModel(KaModel& model) const;
    int toModelBodiesAndMaterials(KaModel& model) const;
    void toModelMaterials(KaModel& model, bool includeBoneMaterial, bool skipExistingNames) const;
    int toModelBodies(KaModel& model) const;
    void convertGeometry(KaModel& model, bool withBones) const;

    // Writing (failures are errors on the message list). The stream is
    // never closed; writeFile refreshes the cache.
    void write(std::ostream& out) const;
    void writeFile(const char* path) const;
    void writeUnits(std::ostream& out) const;
    void writeGeometry(std::ostream& out) const;

    // Walks over the BODY records in order, each with its geometries.
    void visitBodyVertices(KaMDBodyVerticesVisitor& visitor);
    void visitBodyGeometries(KaMDBodyGeometryVisitor& visitor);
    // Returns the number of BODY records.
    int visitBodyMaterialGroups(KaMDBodyMaterialGroupVisitor& visitor);

    bool bodiesExternal = false;
    bool materialsExternal = false;
    KtStr lengthUnits = "INCHES";
    float lengthScale = 1.0f;
    KtStr angleUnits = "RADIANS";
    float angleScale = 1.0f;
    bool combineVertexNormals = true;
    KtDArray<KaMDBody*> bodies;
    KtDArray<KaMDSliderGroup*> sliderGroups;
    KtDArray<KaMDMaterial*> materials;
    KtDArray<KaMDVertices*> vertices;
    KtDArray<KaMDGeometry*> geometries;
    KtDArray<KaMDInclude*> includes;
};

// The ints separated by single blanks.
void KaWriteIndices(const int* indices, int count, std::ostream& out);
// Each as vertex index, '/' and texture-coordinate index, separated by
// single blanks.
void KaWriteTexturedIndices(const KaMDTVertexIndex* items, int count, std::ostream& out);

// The body name followed by "_vertices".
KtStr KaMakeVerticesName(const KtStr& bodyName);
// The value stored under the name, or the name itself.
const KtStr& KaMapName(const std::map<KtStr, KtStr>& names, const KtStr& name);

// The material of a record, its id left at the default.
KaMaterial KaModelDataToMaterial(const KaMDMaterial& record);
// The name of the first material record of the data equal to the record's
// material, or null.
KtStr KaMDMaterialsToMaterials(const KaModelData& data, const KaMDMaterial& record, int compareTextures);

// KaRemoveDuplicateVertices with the warning "Duplicate vertex coordinates in
// polygon removed." when it removed any.
void KaMDRemoveDuplicateVertices(KtArray<KaVertex>& vertices, KtArray<KaTextureCoords>* coords);

// The header line of model files and the version-2 header check.
extern const char* const KaModelDataHeader;
bool KaReadModelDataHeader(std::istream& in, float* version);
bool KaReadModelDataFileHeader(const char* path, float* version);
