/*
 * Builds the mapping that says which motion variables drive which body, from the DOFs and
 * attributes of an ASF skeleton. One counter for variables and one list of group slots run through
 * the roots and their bones, so numbers follow node order and DOFs linked to the same group share
 * a variable. For each node the body map is filled in a fixed order, which also fixes the
 * numbering.
 */
#include "exchange/convert/asf_mapping.h"

#include "exchange/asf.h"
#include "motion/body_map.h"
#include "motion/mapping.h"
#include "toolkit/message_list.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// Codes -1 and -2 are never stored by the reader.
void CheckDofCode(int code)
{
    if (code == -1 || code == -2) {
        std::fputs(code == -1 ? "Invalid transform type.\n" : "Unsupported transform type.\n", stderr);
        std::abort();
    }
}

// The type comes from a constant named after the attribute: for "grip" it is "grip.type", compared
// without regard to case. Without that constant the type is Float; a constant that is no string,
// or an unknown word, gives Other.
KaBodyMapAttribute::Type_t DeclaredType(const KaASFNode& node, const KtStr& attribute)
{
    const KaASFConst* c = node.findConstant((attribute + ".type").c_str());
    if (!c)
        return KaBodyMapAttribute::Float;
    // This test has to come before the static_cast, which does not check the type itself.
    if (!c->isString())
        return KaBodyMapAttribute::Other;
    const KtStr& text = static_cast<const KaASFStrConst*>(c)->value;
    static const struct {
        const char* word;
        KaBodyMapAttribute::Type_t type;
    } kTypes[] = {{"float", KaBodyMapAttribute::Float}, {"int", KaBodyMapAttribute::Int},
        {"boolean", KaBodyMapAttribute::Boolean}, {"double", KaBodyMapAttribute::Double},
        {"string", KaBodyMapAttribute::String}, {"timecode", KaBodyMapAttribute::Timecode}};
    for (const auto& t : kTypes)
        if (text.compareNoCase(t.word) == 0)
            return t.type;
    return KaBodyMapAttribute::Other;
}

} // namespace

void DOFGroupSV::setSysVar(const KaASFDof& dof, int sysVar)
{
    const int p = group->indexOf(dof.code);
    if (p < 0)
        return;
    // Slots skipped on the way are marked as not assigned: position 2 in an empty list gives -1,
    // -1, sysVar.
    while (sysVars.count() <= p)
        sysVars.append(-1);
    sysVars[p] = sysVar;
}

// The first DOF to reach a group position takes a new variable and later ones reuse it. With
// nextSysVar at 7, two bones linked to the same code of one group both get 7, and the counter
// moves to 8 once.
void KaAssignDofSysVar(int& result, int& nextSysVar, const KaASFDof& dof, std::vector<DOFGroupSV>& groups)
{
    const int p = dof.group ? dof.group->indexOf(dof.code) : -1;
    // A code its group lacks has no shared slot: a fresh variable.
    if (p < 0) {
        result = nextSysVar++;
        return;
    }
    for (DOFGroupSV& g : groups) {
        if (g.group != dof.group)
            continue;
        if (p >= g.sysVars.count() || g.sysVars[p] == -1)
            g.setSysVar(dof, nextSysVar++);
        result = g.sysVars[p];
        return;
    }
    groups.emplace_back();
    groups.back().group = dof.group;
    groups.back().setSysVar(dof, nextSysVar);
    result = nextSysVar++;
}

void KaBuildBodyMapFromASFNode(KaExtBodyMap& map, int bodyId, int& nextSysVar, std::vector<DOFGroupSV>& groups,
    const KaASFNode& node, bool includeAttributes)
{
    // The caller reuses one map for a root and its bones, so entries of the previous node must go
    // first.
    map.clear();
    map.attributes.clear();
    map.bodyId = bodyId;
    const std::vector<KaASFDof>& dofs = node.dofs.dofs;
    for (const KaASFDof& dof : dofs) {
        CheckDofCode(dof.code);
        if (dof.code >= 1 && dof.code <= 3) {
            int v = 0;
            KaAssignDofSysVar(v, nextSysVar, dof, groups);
            map.appendSimple(dof.code, v);
        }
    }
    // For the DOFs 4, 5, 6 with nextSysVar at 1, code 6 gets variable 1, code 5 gets 2 and code 4
    // gets 3.
    for (auto it = dofs.rbegin(); it != dofs.rend(); ++it) {
        if (it->code >= 4 && it->code <= 6) {
            int v = 0;
            KaAssignDofSysVar(v, nextSysVar, *it, groups);
            map.appendSimple(it->code, v);
        } else if (it->code == 7) {
            KtPushError("A bone in the asf file contains the 'l' degree\nof freedom which is currently not supported.");
        }
    }
    // Locked fill-ins go last, in DOF order; they pose as the identity.
    bool covered[7] = {};
    for (const KaUnlockedTransform* t : map) {
        const int d = t->getDofCode();
        if (d >= 1 && d <= 6)
            covered[d] = true;
    }
    for (int d = 1; d <= 6; ++d)
        if (!covered[d])
            map.appendSimple(d, 0);
    // Scales take a new variable each and are not shared through groups.
    for (const KaASFDof& dof : dofs) {
        if (dof.code == 8)
            map.xScaleSysVar = nextSysVar++;
        else if (dof.code == 9)
            map.yScaleSysVar = nextSysVar++;
        else if (dof.code == 10)
            map.zScaleSysVar = nextSysVar++;
    }
    if (!includeAttributes)
        return;
    for (const KaASFAttr& a : node.attributes) {
        KaBodyMapAttribute attribute;
        attribute.name = a.name;
        attribute.type = DeclaredType(node, a.name);
        // Attributes that are not numeric, and doubles, keep variable 0 and do not advance the
        // counter.
        attribute.sysVar = attribute.isNumeric() && attribute.type != KaBodyMapAttribute::Double ? nextSysVar++ : 0;
        map.attributes.append(attribute);
    }
}

void KaBuildMappingFromASF(KaMapping& mapping, const KaASF& skeleton, bool includeAttributes)
{
    int nextSysVar = 1;
    // Kept across the roots, so links between bones of different roots are shared as well.
    std::vector<DOFGroupSV> groups;
    std::unordered_map<const KaASFRoot*, std::vector<const KaASFBone*>> bonesOf;
    for (const KaASFBone* bone : skeleton.bones)
        bonesOf[bone->root].push_back(bone);
    for (const KaASFRoot* root : skeleton.roots) {
        KaExtBodyMap map;
        KaBuildBodyMapFromASFNode(map, root->id, nextSysVar, groups, *root, includeAttributes);
        mapping.insertBodyMap(map);
        for (const KaASFBone* bone : bonesOf[root]) {
            // A root gets a map in any case, a bone only with DOFs or attributes. Attributes count
            // here even when includeAttributes is false.
            if (bone->dofs.dofs.empty() && bone->attributes.empty())
                continue;
            KaBuildBodyMapFromASFNode(map, bone->id, nextSysVar, groups, *bone, includeAttributes);
            mapping.insertBodyMap(map);
        }
    }
    mapping.recountSysVars();
}
