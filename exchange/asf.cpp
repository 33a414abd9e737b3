/*
 * Keeps an ASF skeleton in memory: copying, freeing and searching its roots, bones and DOF lists,
 * and parsing the numbers and DOF names that the section readers need. A KaASF owns its nodes
 * through raw pointers, so clear() deletes them, and assignment builds new nodes whose links are
 * then turned from the source's nodes to the new ones. The number parsers report failure through
 * the message list, because the 0 they return is also a valid number. Angles enter through
 * angleToRadians and leave through radiansToAngle, both governed by the header's angle unit.
 */
#include "exchange/asf.h"

#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>

namespace {

// The index plus one is the DOF code, so the order is fixed: "tx" gives 1, "l" gives 7 and "sz"
// gives 10.
const char* const kDofNames[] = {"tx", "ty", "tz", "rx", "ry", "rz", "l", "sx", "sy", "sz"};

KtArray<float> threeFloats(float v) { return KtArray<float>(3, v); }

// The roots or the bones for which the predicate holds.
template <class Pred> int countNodes(const KaASF& skeleton, KaASF::Nodes nodes, Pred pred)
{
    // A bool adds 0 or 1. The predicates take the common base KaASFNode, so the same lambda serves
    // roots and bones.
    int n = 0;
    if (nodes == KaASF::Roots)
        for (const KaASFRoot* r : skeleton.roots)
            n += pred(*r);
    else
        for (const KaASFBone* b : skeleton.bones)
            n += pred(*b);
    return n;
}

} // namespace

// ------------------------------------------------------------------ DOFs

const float* KaASFDof::limits() const
{
    // A linked DOF takes the pair its group holds for the same code; the result is null when the
    // group has no such DOF.
    if (group)
        return group->limitsOf(code);
    // The address of lower serves as a pair of floats, with upper as element 1. That depends on
    // upper being declared directly after lower.
    return &lower;
}

void KaASFDofGroup::append(int code)
{
    // The new entry has no group link and is unlimited. Duplicate codes are not looked for here;
    // KaReadASFDofs asks contains() before it appends.
    KaASFDof dof;
    dof.code = code;
    dofs.push_back(dof);
}

void KaASFDofGroup::appendCodes(const KtArray<int>& codes)
{
    for (int code : codes)
        append(code);
}

void KaASFDofGroup::setCodes(const KtArray<int>& codes)
{
    // Limits and group links go with the old entries, so a code that was in the list before starts
    // again unlimited.
    dofs.clear();
    appendCodes(codes);
}

void KaASFDofGroup::clear()
{
    dofs.clear();
    name = KtStr();
}

bool KaASFDofGroup::hasRotationDofs() const
{
    for (const KaASFDof& d : dofs)
        if (d.code >= 4 && d.code <= 6)
            return true;
    return false;
}

bool KaASFDofGroup::hasTranslationDofs() const
{
    for (const KaASFDof& d : dofs)
        if (d.code >= 1 && d.code <= 3)
            return true;
    return false;
}

bool KaASFDofGroup::hasLinkedDofs() const
{
    for (const KaASFDof& d : dofs)
        if (d.group)
            return true;
    return false;
}

bool KaASFDofGroup::hasOwnDofs() const { return countOwnDofs() > 0; }

int KaASFDofGroup::indexOf(int code) const
{
    for (size_t i = 0; i < dofs.size(); ++i)
        if (dofs[i].code == code)
            return int(i);
    return -1;
}

KtArray<int> KaASFDofGroup::rotationOrder() const
{
    // Codes 4 to 6 become 1 to 3 in list order: the DOFs tx, rz, rx have the codes 1, 6, 4 and
    // give {3, 1}.
    KtArray<int> order;
    for (const KaASFDof& d : dofs)
        if (d.code >= 4 && d.code <= 6)
            order.append(d.code - 3);
    return order;
}

int KaASFDofGroup::countScaleDofs() const
{
    int n = 0;
    for (const KaASFDof& d : dofs)
        n += d.code >= 8 && d.code <= 10;
    return n;
}

int KaASFDofGroup::countOwnDofs() const
{
    int n = 0;
    for (const KaASFDof& d : dofs)
        n += d.group == nullptr;
    return n;
}

const float* KaASFDofGroup::limitsOf(int code) const
{
    // The entry's own pair is returned even if that entry is itself linked to another group; links
    // are not followed further. The pointer goes into dofs and lasts only until that list changes.
    int i = indexOf(code);
    return i < 0 ? nullptr : &dofs[i].lower;
}

bool KaASFDofGroup::hasGroup(const char* groupName) const
{
    for (const KaASFDof& d : dofs)
        if (d.group && d.group->name == groupName)
            return true;
    return false;
}

bool KaASFDofGroup::hasGroupDof(const char* groupName, int code) const
{
    for (const KaASFDof& d : dofs)
        if (d.code == code && d.group && d.group->name == groupName)
            return true;
    return false;
}

int KaASFDofCode(const char* word, float version)
{
    KtStr w(word);
    // The scale names, from index 7 on, are refused below version 2.2: "sx" gives 8 in a 2.2 file
    // and -1 in a 2.1 file, while "rz" gives 6 in both.
    for (int i = 0; i < 10; ++i)
        if (w.compareNoCase(kDofNames[i]) == 0)
            return i < 7 || version >= 2.2f ? i + 1 : -1;
    return -1;
}

KtStr KaASFDofName(int code) { return code >= 1 && code <= 10 ? KtStr(kDofNames[code - 1]) : KtStr(); }

void KaWriteASFDofName(std::ostream& os, int code)
{
    if (code >= 1 && code <= 10)
        os << kDofNames[code - 1];
}

void KaWriteASFDof(const KaASFDof& dof, std::ostream& os)
{
    // A linked DOF is written as the name of its group, in place of its own DOF name.
    if (dof.group)
        os << dof.group->name;
    else
        KaWriteASFDofName(os, dof.code);
}

float KaParseASFFloat(const char* text)
{
    char* end = nullptr;
    // When nothing converts, strtof leaves end at the start of the text. A number too large for a
    // float comes back infinite, which the isfinite test below catches.
    float v = strtof(text, &end);
    // "nan", "inf" and numbers beyond the float range are no lengths or
    // angles.
    if (end == text || !std::isfinite(v)) {
        KtPushError("Invalid number.");
        return 0.0f;
    }
    return v;
}

int KaParseASFInt(const char* text)
{
    char* end = nullptr;
    // strtol sets errno on overflow but never resets it, so an old ERANGE would make a good number
    // fail. The check of errno is needed where long is no wider than int, since the range
    // comparison cannot fail there.
    errno = 0;
    long v = strtol(text, &end, 10);
    // Numbers beyond an int would come back wrapped or clamped.
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        KtPushError("Invalid number.");
        return 0;
    }
    return int(v);
}

float KaParseASFLimit(const char* text)
{
    // The infinity words have to be tested first, because KaParseASFFloat refuses values that are
    // not finite.
    KtStr t(text);
    if (t.compareNoCase("-inf") == 0)
        return -FLT_MAX;
    if (t.compareNoCase("inf") == 0)
        return FLT_MAX;
    return KaParseASFFloat(text);
}

// ------------------------------------------------------------------ nodes

KaASFNode& KaASFNode::operator=(const KaASFNode& other)
{
    // Without this test a self-assignment would clear the constants it is about to clone.
    if (this == &other)
        return *this;
    id = other.id;
    name = other.name;
    rotationOrder = other.rotationOrder;
    dofs = other.dofs;
    bodyMass = other.bodyMass;
    cofMass = other.cofMass;
    // Each node owns its constants through unique_ptr, so they are cloned; clone() keeps the
    // derived type, float or string. The tag is not copied.
    constants.clear();
    for (const auto& c : other.constants)
        constants.emplace_back(c->clone());
    attributes = other.attributes;
    return *this;
}

KaASFConst* KaASFNode::findConstant(const char* constName) const
{
    for (const auto& c : constants)
        if (c->name == constName)
            return c.get();
    return nullptr;
}

KaASFAttr* KaASFNode::findAttribute(const char* attrName) const
{
    // A const node hands out an editable attribute here. It points into the vector, so a later
    // addAttribute may leave it dangling.
    for (const KaASFAttr& a : attributes)
        if (a.name == attrName)
            return const_cast<KaASFAttr*>(&a);
    return nullptr;
}

const KaASFStrConst* KaASFNode::typeConstant(const char* attribute) const
{
    // For an attribute "grip" this looks up the constant "grip.type". A constant of that name that
    // is not a string counts as no type.
    KtStr typeName = KtStr(attribute) + ".type";
    const KaASFConst* c = findConstant(typeName.c_str());
    return c && c->isString() ? static_cast<const KaASFStrConst*>(c) : nullptr;
}

bool KaASFNode::attributeTypeIs(const char* attribute, const char* type) const
{
    const KaASFStrConst* c = typeConstant(attribute);
    return c && c->value.compareNoCase(type) == 0;
}

bool KaASFNode::isFloatAttribute(const char* attribute) const
{
    // Only a missing constant makes float the default. If the constant exists, it must be a string
    // that says "float" in any case.
    KtStr typeName = KtStr(attribute) + ".type";
    if (!findConstant(typeName.c_str()))
        return true;
    return attributeTypeIs(attribute, "float");
}

KaASFRoot::KaASFRoot()
    : orientation(threeFloats(0.0f))
    , axis(3, 0)
    , scale(threeFloats(1.0f))
{
    // A root that is given no name in the file can still be found as "root".
    name = "root";
}

KaASFBone::KaASFBone()
    : axis(threeFloats(0.0f))
    , axisOrder(3, 0)
{
}

void KaASFAxisRotation(KtMatrix3& out, const KtArray<float>& angles, const KtArray<int>& axisOrder)
{
    // The order {1, 2, 3} is handed on as {3, 2, 1}. axisOrder must hold three entries, since
    // elements 0 to 2 are read unchecked.
    KtArray<int> reversed(3);
    for (int i = 0; i < 3; ++i)
        reversed[i] = axisOrder[2 - i];
    out.setFromEuler(angles, reversed);
}

void KaASFBone::localFrames(KtCoordSystem& axisFrame, KtCoordSystem& boneFrame, const KtCoordSystem& parentFrame) const
{
    KtMatrix3 r;
    KaASFAxisRotation(r, axis, axisOrder);
    // The frame starts as the identity, so that setting the rotation leaves a pure rotation about
    // the bone's axis.
    KtCoordSystem a;
    a.setDiagonal(1.0f);
    a.setRotation(r);
    KtCoordSystem f;
    KtMultiplyCoordSystems(f, a, parentFrame);
    // The offset is the parent's direction times its length: direction (0, 1, 0) with length 2
    // gives (0, 2, 0). A bone directly under the root keeps a zero offset.
    KtPoint t(0.0f, 0.0f, 0.0f);
    if (parent)
        t = KtPoint(parent->direction[0] * parent->length, parent->direction[1] * parent->length,
            parent->direction[2] * parent->length);
    KtMatrix3 pr;
    // The offset is turned by the rotation of parentFrame only; the frame's own translation is not
    // added to it.
    parentFrame.getRotation(pr);
    t.transform(pr);
    // Set after the multiplication, so that it replaces whatever translation the product carried.
    f.setTranslation(t);
    axisFrame.copy(a);
    boneFrame.copy(f);
}

// --------------------------------------------------------------- skeleton

KaASF& KaASF::operator=(const KaASF& other)
{
    if (this == &other)
        return *this;
    // The old nodes are deleted before the header is copied, because clear() also empties the name
    // and documentation that the header brings.
    clear();
    static_cast<KaASFHeader&>(*this) = other;
    for (const KaASFRoot* r : other.roots)
        roots.push_back(new KaASFRoot(*r));
    // The copied bones still point at the nodes of the other skeleton. A second pass is needed to
    // redirect them, since a parent or child may come later in the list than the bone that refers
    // to it.
    std::map<KtStr, KaASFBone*> byName;
    for (const KaASFBone* b : other.bones) {
        bones.push_back(new KaASFBone(*b));
        byName[b->name] = bones.back();
    }
    for (KaASFBone* b : bones) {
        if (b->parent)
            b->parent = byName[b->parent->name];
        if (b->firstChild)
            b->firstChild = byName[b->firstChild->name];
        if (b->root) {
            // The old root is still owned by the other skeleton, so its name can be read. A root
            // without a name is matched by id 0.
            KaASFRoot* old = b->root;
            b->root = old->name.isNull() ? findRootById(0) : findRoot(old->name.c_str());
        }
    }
    skinFiles = other.skinFiles;
    skins = other.skins;
    return *this;
}

void KaASF::clear()
{
    skinFiles.clear();
    skins.clear();
    // The skeleton owns its nodes, so pointers to them held elsewhere, as in a KaASFNodeIndex, are
    // dangling after this.
    while (!bones.empty()) {
        delete bones.back();
        bones.pop_back();
    }
    while (!roots.empty()) {
        delete roots.back();
        roots.pop_back();
    }
    name = KtStr();
    documentation = KtStr();
}

KaASFRoot* KaASF::findRoot(const char* n) const
{
    if (!n)
        return nullptr;
    // Searching from the back makes the last node of a name win, the same result indexLast gets by
    // overwriting earlier entries.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if ((*it)->name == n)
            return *it;
    return nullptr;
}

KaASFBone* KaASF::findBone(const char* n) const
{
    if (!n)
        return nullptr;
    for (auto it = bones.rbegin(); it != bones.rend(); ++it)
        if ((*it)->name == n)
            return *it;
    return nullptr;
}

KaASFNode* KaASF::findNode(const char* n) const
{
    // Roots take precedence: a bone that shares a root's name is not reached through this call.
    if (KaASFRoot* r = findRoot(n))
        return r;
    return findBone(n);
}

namespace {

// The last node of each name; nodes without a name are found by none.
template <class Node> void indexLast(std::unordered_map<std::string, Node*>& index, const std::vector<Node*>& nodes)
{
    for (Node* n : nodes)
        if (!n->name.isNull())
            index[n->name.c_str()] = n;
}

template <class Node> Node* findIn(const std::unordered_map<std::string, Node*>& index, const char* name)
{
    if (!name)
        return nullptr;
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

} // namespace

KaASFNodeIndex::KaASFNodeIndex(const KaASF& skeleton)
{
    // The names are copied as keys but the nodes are only pointed to, so a node renamed later is
    // still found under its old name.
    indexLast(mRoots, skeleton.roots);
    indexLast(mBones, skeleton.bones);
}

KaASFRoot* KaASFNodeIndex::findRoot(const char* name) const { return findIn(mRoots, name); }

KaASFBone* KaASFNodeIndex::findBone(const char* name) const { return findIn(mBones, name); }

KaASFNode* KaASFNodeIndex::findNode(const char* name) const
{
    if (KaASFRoot* r = findRoot(name))
        return r;
    return findBone(name);
}

KaASFRoot* KaASF::findRootById(int nodeId) const
{
    // By id the first match wins, while the look-up by name gives the last.
    for (KaASFRoot* r : roots)
        if (r->id == nodeId)
            return r;
    return nullptr;
}

KaASFBone* KaASF::findBoneById(int nodeId) const
{
    for (KaASFBone* b : bones)
        if (b->id == nodeId)
            return b;
    return nullptr;
}

KaASFNode* KaASF::findNodeById(int nodeId) const
{
    if (KaASFRoot* r = findRootById(nodeId))
        return r;
    return findBoneById(nodeId);
}

int KaASF::maxRootId() const
{
    // Starting at 0 makes 0 the answer for a skeleton without roots.
    int m = 0;
    for (const KaASFRoot* r : roots)
        m = r->id > m ? r->id : m;
    return m;
}

int KaASF::maxBoneId() const
{
    int m = 0;
    for (const KaASFBone* b : bones)
        m = b->id > m ? b->id : m;
    return m;
}

int KaASF::countRootsWithDofs() const
{
    return countNodes(*this, Roots, [](const KaASFNode& n) { return !n.dofs.dofs.empty(); });
}

int KaASF::countBonesWithDofs() const
{
    return countNodes(*this, Bones, [](const KaASFNode& n) { return !n.dofs.dofs.empty(); });
}

int KaASF::countNodesWithOwnDofs(Nodes nodes) const
{
    return countNodes(*this, nodes, [](const KaASFNode& n) { return n.dofs.hasOwnDofs(); });
}

bool KaASF::hasLinkedDofs(Nodes nodes) const
{
    return countNodes(*this, nodes, [](const KaASFNode& n) { return n.dofs.hasLinkedDofs(); }) > 0;
}

bool KaASF::hasDofGroup(const char* groupName, Nodes nodes) const
{
    // A null name matches nothing, as in the look-ups.
    return groupName && countNodes(*this, nodes, [&](const KaASFNode& n) { return n.dofs.hasGroup(groupName); }) > 0;
}

void KaASF::collectNodes(std::vector<KaASFNode*>& out) const
{
    // Appends without clearing out, the roots ahead of the bones.
    out.insert(out.end(), roots.begin(), roots.end());
    out.insert(out.end(), bones.begin(), bones.end());
}

void KaASF::collectNodesWithAttributes(std::vector<KaASFNode*>& out) const
{
    std::vector<KaASFNode*> all;
    collectNodes(all);
    for (KaASFNode* n : all)
        if (!n->attributes.empty())
            out.push_back(n);
}

void KaASF::collectRootChildren(const KtStr& rootName, std::vector<KaASFBone*>& out) const
{
    // Bones under another bone are left out even when they belong to this root.
    for (KaASFBone* b : bones)
        if (!b->parent && b->root && b->root->name == rootName)
            out.push_back(b);
}

void KaASF::collectChildrenOfId(std::vector<KaASFBone*>& out, int nodeId) const
{
    for (KaASFBone* b : bones)
        if (b->parent && b->parent->id == nodeId)
            out.push_back(b);
}

void KaASF::collectChildrenOfName(std::vector<KaASFBone*>& out, const char* n) const
{
    for (KaASFBone* b : bones)
        if (b->parent && n && b->parent->name == n)
            out.push_back(b);
}

const KaASFSkin* KaASF::findSkin(const KtStr& skinName) const
{
    // The first skin of a name wins. The pointer goes into the vector and may dangle once a skin
    // is added.
    for (const KaASFSkin& s : skins)
        if (s.name == skinName)
            return &s;
    return nullptr;
}

void KaASF::setSkinFiles(const KtArray<KtStr>& paths)
{
    skinFiles.clear();
    for (const KtStr& p : paths) {
        KtPath f;
        f.path = p;
        // The time stored here is what skinsChanged() later compares with the file's current one.
        f.updateTime(true);
        skinFiles.push_back(f);
    }
}

void KaASF::updateSkinTimes()
{
    // Version 1 keeps its skins as plain paths in skinFiles, the later versions as entries in
    // skins, so only the list in use is refreshed.
    if (version == 1) {
        for (KtPath& f : skinFiles)
            f.updateTime(true);
    } else {
        for (KaASFSkin& s : skins)
            s.path.updateTime(true);
    }
}

bool KaASF::skinsChanged() const
{
    if (version == 1) {
        for (const KtPath& f : skinFiles)
            if (KtFileModTime(f.path.c_str(), true) != f.time)
                return true;
    } else {
        for (const KaASFSkin& s : skins)
            if (KtFileModTime(s.path.path.c_str(), true) != s.path.time)
                return true;
    }
    return false;
}

float KaASF::angleToRadians(float x) const
{
    // The unit's factor either multiplies or divides. With factor 1 and code 1, which stands for
    // degrees, 90 becomes about 1.5708.
    float d = angle.multiplies ? angle.factor : 1.0f / angle.factor;
    float r = x * d;
    return angle.code == 1 ? r * 0.017453292f : r;
}

double KaASF::radiansToAngle(float x) const
{
    // The inverse of the reader's single-precision factors, in double: their
    // single-precision product is not 1.
    float d = angle.multiplies ? angle.factor : 1.0f / angle.factor;
    double r = double(x) / double(d);
    return angle.code == 1 ? r / double(0.017453292f) : r;
}

void KaASF::printBones(std::ostream& os) const
{
    os << "*** bone list ***\n";
    for (const KaASFBone* b : bones) {
        if (b->name.isNull())
            continue;
        // The flush sends the pointer's value out before the parent behind it is read.
        os << "  Bone: " << b->name << "\n"
           << "    id: " << b->id << "\n"
           << "    parent: ptr = " << static_cast<const void*>(b->parent) << std::flush;
        if (b->parent)
            os << " name = " << b->parent->name << " id = " << b->parent->id;
        os << "\n";
    }
    os << "*** end ***\n";
}
