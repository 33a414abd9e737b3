#pragma once

#include "exchange/asf_skin.h"
#include "exchange/unit_spec.h"
#include "toolkit/array.h"
#include "toolkit/str.h"
#include "toolkit/watched_file.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class KaASFScanner;
class KaASF;
class KaASFDofGroup;
class KtCoordSystem;
class KtMatrix3;

// DOF codes: 1 tx, 2 ty, 3 tz, 4 rx, 5 ry, 6 rz, 7 l, 8 sx, 9 sy, 10 sz.
struct KaASFDof {
    const KaASFDofGroup* group = nullptr; // the group that supplies the limits, not owned
    int code = 0;
    float lower = -3.40282347e38f; // -FLT_MAX: unlimited
    float upper = 3.40282347e38f;

    // The limit pair in force: its own, or the linked group's.
    const float* limits() const;
    bool operator==(const KaASFDof& o) const { return code == o.code && lower == o.lower && upper == o.upper; }
};

// A named, ordered list of DOFs; the DOFs of a node have no name.
class KaASFDofGroup {
public:
    void append(int code);
    void appendCodes(const KtArray<int>& codes);
    void setCodes(const KtArray<int>& codes);
    void clear();
    void assignEntries(const std::vector<KaASFDof>& entries) { dofs = entries; }

    bool contains(int code) const { return indexOf(code) >= 0; }
    bool hasRotationDofs() const;
    bool hasTranslationDofs() const;
    bool hasLinkedDofs() const;
    bool hasOwnDofs() const;
    int indexOf(int code) const;
    // 1, 2, 3 for rx, ry, rz in DOF order; other codes skipped.
    KtArray<int> rotationOrder() const;
    int countScaleDofs() const;
    int countOwnDofs() const;
    const float* limitsOf(int code) const;
    bool hasGroup(const char* name) const;
    bool hasGroupDof(const char* name, int code) const;
    // A begin/end block of the group's name, DOFs and limits.
    void write(std::ostream& os, const KaASF& skeleton) const;

    KtStr name;
    std::vector<KaASFDof> dofs;
};

class KaASFConst {
public:
    virtual ~KaASFConst() = default;
    virtual KaASFConst* clone() const = 0;
    virtual bool isFloat() const { return false; }
    virtual bool isString() const { return false; }

    KtStr name;
};

class KaASFRealConst : public KaASFConst { };

class KaASFFloatConst : public KaASFRealConst {
public:
    KaASFConst* clone() const override { return new KaASFFloatConst(*this); }
    bool isFloat() const override { return true; }

    float value = 0.0f;
};

class KaASFStrConst : public KaASFConst {
public:
    KaASFConst* clone() const override { return new KaASFStrConst(*this); }
    bool isString() const override { return true; }

    KtStr value; // the text between the quotes
};

// A per-frame value that AMC data carries for a node.
class KaASFAttr {
public:
    virtual ~KaASFAttr() = default;
    KtStr name;
};

class KaASFNode {
public:
    KaASFNode() = default;
    KaASFNode(const KaASFNode& other) { *this = other; }
    KaASFNode& operator=(const KaASFNode& other);
    virtual ~KaASFNode() { tag = 0; }

    virtual bool isRoot() const { return false; }
    virtual bool isBone() const { return false; }

    KaASFConst* findConstant(const char* name) const;
    KaASFAttr* findAttribute(const char* name) const;
    void addConstant(const KaASFConst& c) { constants.emplace_back(c.clone()); }
    void addAttribute(const KaASFAttr& a) { attributes.push_back(a); }
    // The type of an attribute is its string constant "<name>.type"; an
    // attribute without one is a float attribute.
    bool isBooleanAttribute(const char* name) const { return attributeTypeIs(name, "boolean"); }
    bool isIntAttribute(const char* name) const { return attributeTypeIs(name, "int"); }
    bool isStringAttribute(const char* name) const { return attributeTypeIs(name, "string"); }
    bool isDoubleAttribute(const char* name) const { return attributeTypeIs(name, "double"); }
    bool isFloatAttribute(const char* name) const;

    uint64_t tag = 0xAAABBC;
    int id = 0;
    KtStr name;
    KtArray<int> rotationOrder; // empty or three axis codes
    KaASFDofGroup dofs;
    float bodyMass = -1.0f;
    float cofMass = -3.40282347e38f;
    std::vector<std::unique_ptr<KaASFConst>> constants;
    std::vector<KaASFAttr> attributes;

private:
    const KaASFStrConst* typeConstant(const char* attribute) const;
    bool attributeTypeIs(const char* attribute, const char* type) const;
};

class KaASFRoot : public KaASFNode {
public:
    KaASFRoot();
    bool isRoot() const override { return true; }

    // Writes the :root section.
    void write(std::ostream& os, const KaASF& skeleton) const;

    float position[3] = {0.0f, 0.0f, 0.0f}; // inches
    KtArray<float> orientation; // radians
    KtArray<int> axis; // the axis order of the orientation
    KtArray<float> scale;
};

class KaASFBone : public KaASFNode {
public:
    KaASFBone();
    bool isBone() const override { return true; }

    // The bone's axis frame and, placed at the end of its parent bone, its
    // frame below the parent's.
    void localFrames(KtCoordSystem& axisFrame, KtCoordSystem& boneFrame, const KtCoordSystem& parentFrame) const;
    // Writes the bone's begin/end block.
    void write(std::ostream& os, const KaASF& skeleton) const;

    KaASFRoot* root = nullptr; // not owned
    KaASFBone* parent = nullptr; // not owned; null under the root
    KaASFBone* firstChild = nullptr; // not owned
    float direction[3] = {0.0f, 0.0f, 0.0f}; // as written
    float length = 0.0f; // inches
    KtArray<float> axis; // radians
    KtArray<int> axisOrder;
    // Null: true for a bone with a parent bone, false under the root.
    bool hasParentScaleCompensate = false;
    bool parentScaleCompensate = false;
};

struct KaASFHeader {
    KaASFHeader()
        : mass {1.0f, true, 3}
        , length {1.0f, true, 4}
        , angle {1.0f, true, 1}
    {
    }

    int version = 0; // 0 none, 1 "1.10", 2 "2.1", 3 "2.2"
    KtStr name;
    KtStr documentation;
    KaUnitSpec mass;
    KaUnitSpec length;
    KaUnitSpec angle;
};

// An ASF skeleton: lengths in inches, angles in radians; the header's units
// say how the numbers of the file convert.
class KaASF : public KaASFHeader {
public:
    KaASF() = default;
    KaASF(const KaASF& other) { *this = other; }
    KaASF& operator=(const KaASF& other);
    ~KaASF() { clear(); }

    // Empties nodes, skins, name and documentation; version and units stay.
    void clear();

    // Reads an ASF file; on failure an error is pending and the skeleton is
    // empty (or, after a hierarchy that misses bones, holds what was read).
    void readFile(const char* path);
    // Reads ASF text up to the end of input or ":asf-reference-end"; a null
    // directory means the current one.
    void read(std::istream& in, const KtStr& directory);
    void writeFile(const char* path) const;
    void write(std::ostream& os) const;
    void writeHeader(std::ostream& os) const;

    KaASFRoot* findRoot(const char* name) const;
    KaASFBone* findBone(const char* name) const;
    KaASFNode* findNode(const char* name) const;
    KaASFRoot* findRootById(int id) const;
    KaASFBone* findBoneById(int id) const;
    KaASFNode* findNodeById(int id) const;
    int maxRootId() const;
    int maxBoneId() const;
    // The nodes whose DOF list is not empty.
    int countRootsWithDofs() const;
    int countBonesWithDofs() const;
    // The DOF queries below ask either the roots or the bones.
    enum Nodes { Roots, Bones };
    // The nodes with at least one DOF without group link.
    int countNodesWithOwnDofs(Nodes nodes) const;
    bool hasLinkedDofs(Nodes nodes) const;
    // Whether a node has a DOF linked to a group of that name.
    bool hasDofGroup(const char* groupName, Nodes nodes) const;
    void collectNodes(std::vector<KaASFNode*>& out) const;
    void collectNodesWithAttributes(std::vector<KaASFNode*>& out) const;
    void collectRootChildren(const KtStr& rootName, std::vector<KaASFBone*>& out) const;
    void collectChildrenOfId(std::vector<KaASFBone*>& out, int id) const;
    void collectChildrenOfName(std::vector<KaASFBone*>& out, const char* name) const;
    void addBoneCopy(const KaASFBone& bone) { bones.push_back(new KaASFBone(bone)); }
    const KaASFSkin* findSkin(const KtStr& name) const;
    void addSkin(const KaASFSkin& skin) { skins.push_back(skin); }
    void setSkinFiles(const KtArray<KtStr>& paths);
    void updateSkinTimes();
    bool skinsChanged() const;

    float angleToRadians(float x) const;
    // The file angle of a stored one, the writer's estimate before it picks
    // the text that reads back.
    double radiansToAngle(float x) const;
    void printBones(std::ostream& os) const;

    std::vector<KaASFRoot*> roots; // owned, file order
    std::vector<KaASFBone*> bones; // owned, file order
    std::vector<KtPath> skinFiles; // version 1.10 skin paths
    std::vector<KaASFSkin> skins; // version 2.x skin entries
};

// The roots and bones of a skeleton by name, found as KaASF::findRoot,
// findBone and findNode find them (the last of a name) without walking the
// lists: for many look-ups while the skeleton stays as it is.
class KaASFNodeIndex {
public:
    explicit KaASFNodeIndex(const KaASF& skeleton);
    KaASFRoot* findRoot(const char* name) const;
    KaASFBone* findBone(const char* name) const;
    KaASFNode* findNode(const char* name) const;

private:
    std::unordered_map<std::string, KaASFRoot*> mRoots;
    std::unordered_map<std::string, KaASFBone*> mBones;
};

// Bone and root ids above this are refused: they size tables later.
const int kASFMaxNodeId = 1000000;

int KaASFDofCode(const char* word, float version);
KtStr KaASFDofName(int code);
void KaWriteASFDofName(std::ostream& os, int code);
void KaWriteASFDof(const KaASFDof& dof, std::ostream& os);
// The parsers push "Invalid number." and return 0 when nothing converts.
float KaParseASFFloat(const char* text);
int KaParseASFInt(const char* text);
// "-inf" and "inf" (any case) give -FLT_MAX and FLT_MAX.
float KaParseASFLimit(const char* text);
// The rotation of angles about an axis order, applied in the order's reverse.
void KaASFAxisRotation(KtMatrix3& out, const KtArray<float>& angles, const KtArray<int>& axisOrder);

// Section readers; an error is pending on failure.
bool KaReadASFVersion(KaASFScanner& scanner, float* version);
bool KaIsASFFile(const char* path, float* version);
void KaReadASFRoot(KaASFScanner& scanner, KaASF& skeleton, KaASFRoot& root);
void KaReadASFBoneData(KaASFScanner& scanner, std::vector<KaASFBone*>& bones, KaASF& skeleton);
void KaReadASFDofs(KaASFScanner& scanner, KaASFDofGroup& group, std::string& word);

// Writer helpers.
void KaWriteASFLimits(const float pair[2], std::ostream& os, bool rotation, const KaASF& skeleton);
void KaWriteASFAngles(std::ostream& os, const KtArray<float>& angles, const KaASF& skeleton);
void KaWriteASFDofs(std::ostream& os, const KaASFDofGroup& group);
void KaWriteASFConstants(std::ostream& os, const std::vector<std::unique_ptr<KaASFConst>>& list);
void KaWriteASFAttributes(std::ostream& os, const std::vector<KaASFAttr>& list);
