/*
 * Compares the samples of a recording with a skeleton and brings their values to the kinds that
 * skeleton asks for. applySkeleton settles the units and then has convertAttributes retype each
 * node's values in place, degrees of freedom first and attributes after them. The channel
 * comparison and the floating point check leave the data unchanged. In comparison and conversion
 * an error ends the pass at once, while warnings are gathered as sets of names and pushed together
 * at the end.
 */
#include "exchange/amc.h"

#include "exchange/asf.h"
#include "toolkit/message_list.h"

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>

namespace {

// The set yields each name once and sorted, so the message does not depend on the order of the
// samples.
KtStr joinNames(const std::set<KtStr>& names)
{
    KtStr text("");
    for (const KtStr& n : names)
        text = text.length() ? text + " " + n : n;
    return text;
}

// Lists a node's channel names in the order checkChannels expects the values: dofs first, then
// attributes. A node without a name is filed under "root", and a second node with the same key is
// ignored. Dof codes that have no name add no channel.
void addChannels(std::map<KtStr, std::vector<KtStr>>& expected, const KaASFNode& node)
{
    KtStr key = node.name.isNull() ? KtStr("root") : node.name;
    if (expected.count(key))
        return;
    std::vector<KtStr>& channels = expected[key];
    for (const KaASFDof& d : node.dofs.dofs) {
        KtStr n = KaASFDofName(d.code);
        if (!n.isNull())
            channels.push_back(n);
    }
    for (const KaASFAttr& a : node.attributes)
        channels.push_back(a.name);
}

// Positions in the listed and words arrays of convertAttributes, which must keep this order. The
// numbers differ from KaAMCChannelValue::Type_t, so setOf has to translate.
enum Kind { kDouble, kFloat, kBool, kInt, kString, kUser };

// The kind comes from a skeleton constant named after the attribute, such as "grip.type" for
// "grip". Without that constant the attribute is a Float; a constant that is no string, or a word
// not listed here, makes it UserDefined. isString has to be tested before the cast.
int expectedKind(const KaASFNode& node, const KtStr& attribute)
{
    const KaASFConst* c = node.findConstant((attribute + ".type").c_str());
    if (!c)
        return KaAMCChannelValue::Float;
    if (!c->isString())
        return KaAMCChannelValue::UserDefined;
    const KtStr& v = static_cast<const KaASFStrConst*>(c)->value;
    if (v.compareNoCase("float") == 0)
        return KaAMCChannelValue::Float;
    if (v.compareNoCase("double") == 0)
        return KaAMCChannelValue::Double;
    if (v.compareNoCase("int") == 0)
        return KaAMCChannelValue::Int;
    if (v.compareNoCase("boolean") == 0)
        return KaAMCChannelValue::Bool;
    if (v.compareNoCase("string") == 0)
        return KaAMCChannelValue::String;
    return KaAMCChannelValue::UserDefined;
}

// Converts one attribute value; false when it did not hold the kind.
bool convertValue(KaAMCChannelValue& v, int expected)
{
    typedef KaAMCChannelValue V;
    // An unknown value fits whatever is expected: it takes the kind and stays unknown. Bool does
    // the same within its own case.
    if (v.unknown && expected != V::Bool) {
        v.kind = expected;
        return true;
    }
    bool fits = true;
    switch (expected) {
    case V::Float: fits = v.kind == V::Double || v.kind == V::Float; break;
    case V::Double:
    case V::UserDefined: fits = v.kind == expected; break;
    // Only the kind changes; the number is not rounded.
    case V::Int: fits = v.kind == V::Double; break;
    case V::Bool: {
        if (v.unknown) {
            v.kind = V::Bool;
            return true;
        }
        bool b = false;
        // Text is read as a boolean word and a number is true unless it is 0, so 2.5 becomes 1.0.
        // A String has neither reading: it becomes 0.0 and is reported as not fitting.
        if (v.kind == V::UserDefined)
            fits = v.text.toBool(b);
        else if (v.kind == V::Double)
            b = v.value != 0.0;
        else
            fits = false;
        v.value = b ? 1.0 : 0.0;
        v.text = KtStr();
        v.unknown = false;
        break;
    }
    case V::String: fits = v.kind == V::String || v.kind == V::UserDefined; break;
    }
    // The kind is set even when the value did not fit, so the caller ends up with the expected
    // kind either way. A Double 5 where a String is expected has no text: it becomes an empty
    // String with value 0, and false is returned.
    v.kind = expected;
    if ((expected == V::String || expected == V::UserDefined) && v.text.isNull()) {
        v.text = "";
        v.value = 0.0;
    }
    return fits;
}

int setOf(int kind)
{
    switch (kind) {
    case KaAMCChannelValue::Double: return kDouble;
    case KaAMCChannelValue::Float: return kFloat;
    case KaAMCChannelValue::Bool: return kBool;
    case KaAMCChannelValue::Int: return kInt;
    case KaAMCChannelValue::String: return kString;
    default: return kUser;
    }
}

} // namespace

// Without warnOnly the first mismatch is pushed as an error and ends the check. With it, the whole
// recording is searched, and a bone that is wrong in 100 samples is still named once per kind of
// finding.
void KaAMC::checkChannels(const KaASF& skeleton, bool warnOnly) const
{
    std::map<KtStr, std::vector<KtStr>> expected;
    for (const KaASFRoot* r : skeleton.roots)
        addChannels(expected, *r);
    for (const KaASFBone* b : skeleton.bones)
        addChannels(expected, *b);
    // more and fewer are seen from the skeleton: a name is in more when the skeleton has more
    // channels than the sample has values.
    std::set<KtStr> missing, more, fewer, order;
    for (const KaAMCSample& s : samples) {
        for (const KaAMCDOFGroup& g : s.dofGroups) {
            const KtStr& n = g.name;
            auto it = expected.find(n);
            if (it == expected.end()) {
                if (!warnOnly) {
                    KtPushError("The amc specifies a root/node named \"%s\" that doesn't have channels in the "
                                "REFERENCE-ASF.",
                        n.c_str());
                    return;
                }
                missing.insert(n);
                // An empty list lets the tests below go on for the unknown name, so a group that
                // has values also lands in fewer.
                it = expected.emplace(n, std::vector<KtStr>()).first;
            }
            size_t e = it->second.size(), a = g.values.size();
            if (a < e) {
                if (!warnOnly) {
                    KtPushError("The ASF-REFERENCE specifies more channels for \"%s\" than exist in the amc for "
                                "sample %d.",
                        n.c_str(), s.number);
                    return;
                }
                more.insert(n);
            }
            if (a > e) {
                if (!warnOnly) {
                    KtPushError("The ASF-REFERENCE specifies fewer channels for \"%s\" than exist in the amc for "
                                "sample %d.",
                        n.c_str(), s.number);
                    return;
                }
                fewer.insert(n);
            }
            // Only the positions both sides have are compared; a difference in count was dealt
            // with above.
            for (size_t j = 0; j < e && j < a; ++j) {
                if (it->second[j] != g.values[j].name) {
                    if (!warnOnly) {
                        KtPushError("The ASF-REFERENCE channel order for \"%s\" does not match sample %d of the amc.",
                            n.c_str(), s.number);
                        return;
                    }
                    order.insert(n);
                }
            }
        }
    }
    const struct {
        const std::set<KtStr>* names;
        const char* prefix;
    } findings[] = {
        {&missing, "The following bones are specified in the amc but don't have channels in the reference ASF: "},
        {&more, "The reference ASF specifies more channels for the following bones than exist in the AMC: "},
        {&fewer, "The reference ASF specifies fewer channels for the following bones than exist in the AMC: "},
        {&order, "The reference ASF channel order for the following bones do not match the AMC: "},
    };
    for (const auto& f : findings)
        if (!f.names->empty())
            KtPushWarning(KtStr(f.prefix) + joinNames(*f.names));
}

void KaAMC::applySkeleton(const KaASF& skeleton)
{
    // The units come from the skeleton passed in, but the attribute kinds come from the header's
    // reference skeleton when one is loaded.
    header.units.reset(new KaAMCUnits(skeleton, header));
    convertAttributes(header.referenceSkeleton ? *header.referenceSkeleton : skeleton);
}

// Goes node by node through all samples and matches values to dofs and attributes by position, not
// by channel name. A dof value that is no number ends the pass with an error; values converted
// before it stay converted, and the gathered warnings are not pushed.
void KaAMC::convertAttributes(const KaASF& skeleton)
{
    std::vector<KaASFNode*> nodes;
    skeleton.collectNodes(nodes);
    // Data older than 2.1 names its first root "root" whatever a newer
    // skeleton calls it.
    bool aliasing = header.version < 2.1f && (skeleton.version == 2 || skeleton.version == 3);
    // Maps a node's skeleton name to the group name to look for: with aliasing, a first root
    // called "Hips" is looked up as "root".
    std::unordered_map<std::string, KtStr> lookup;
    bool aliased = false;
    for (const KaASFNode* n : nodes) {
        KtStr as = n->name;
        if (aliasing && n->isRoot() && !aliased) {
            as = "root";
            aliased = n->name != "root";
        }
        lookup.emplace(n->name.c_str(), as);
    }
    // Each sample's groups are found through an index of its names; samples
    // with the names of the one before share its index.
    std::vector<KaAMCGroupIndex> indexes;
    std::vector<size_t> indexOf;
    for (const KaAMCSample& s : samples) {
        // Only the latest index is tried, so samples with the name lists A, A, B, A give three
        // indexes and the positions 0, 0, 1, 2. The indexes point into samples, which must not
        // grow before the conversion is done.
        if (indexes.empty() || !indexes.back().fits(s))
            indexes.emplace_back(s);
        indexOf.push_back(indexes.size() - 1);
    }
    std::set<KtStr> listed[6];
    for (const KaASFNode* n : nodes) {
        size_t d = n->dofs.dofs.size(), k = n->attributes.size();
        if (d + k == 0)
            continue;
        // Worked out once per node, since the kinds do not depend on the sample.
        std::vector<int> kinds;
        for (const KaASFAttr& a : n->attributes)
            kinds.push_back(expectedKind(*n, a.name));
        const KtStr& as = lookup[n->name.c_str()];
        for (size_t j = 0; j < samples.size(); ++j) {
            const int position = indexes[indexOf[j]].find(as.c_str());
            if (position < 0)
                continue;
            KaAMCDOFGroup* g = &samples[j].dofGroups[size_t(position)];
            size_t i = 0;
            // i stops at the end of the dofs or of a shorter line. With 3 dofs, 2 attributes and 4
            // values it ends at 3, and the loop below converts values[3] and leaves the second
            // attribute out.
            for (; i < d && i < g->values.size(); ++i) {
                KaAMCChannelValue& v = g->values[i];
                if (v.kind != KaAMCChannelValue::Float && v.kind != KaAMCChannelValue::Double) {
                    std::ostringstream text;
                    v.write(text);
                    KtPushError("Invalid value of %s for %s dof.", text.str().c_str(), g->name.c_str());
                    return;
                }
                // The double keeps its full precision, but from here on isNonFinite judges it as a
                // float, so 1e39 now counts as invalid.
                v.kind = KaAMCChannelValue::Float;
            }
            for (size_t a = 0; a < k && i + a < g->values.size(); ++a)
                if (!convertValue(g->values[i + a], kinds[a]))
                    listed[setOf(kinds[a])].insert(g->name);
        }
    }
    static const char* const words[] = {"double", "float", "bool", "int", "string", "user-defined"};
    bool any = false;
    for (int i = 0; i < 6; ++i)
        if (!listed[i].empty()) {
            KtPushWarning(KtStr("The following roots/bones do not specify expected ") + words[i]
                + " values for one or more attributes: " + joinNames(listed[i]));
            any = true;
        }
    if (any)
        KtPushWarning("Converted amc attr values to expected types.");
}

// Returns true when something is wrong. By-channel data gets one error per bad channel; otherwise
// there is no channel to name, so one error per bone is enough.
bool KaAMCDOFGroup::checkFloats(const KaAMC& amc) const
{
    bool bad = false;
    for (const KaAMCChannelValue& v : values) {
        if (!v.isNonFinite())
            continue;
        bad = true;
        if (amc.header.dataFormat == 1) {
            KtPushError("Channel \"%s\" of \"%s\" has an invalid floating point value.", v.name.c_str(), name.c_str());
        } else {
            KtPushError("Bone \"%s\" has an invalid floating point value.", name.c_str());
            break;
        }
    }
    return bad;
}

bool KaAMCSample::checkFloats(const KaAMC& amc) const
{
    // The first bad group ends the search. The sample number is pushed after the group's own
    // errors, because the group does not know it.
    for (const KaAMCDOFGroup& g : dofGroups)
        if (g.checkFloats(amc)) {
            KtPushError("Invalid floating point value in sample %d.", number);
            return true;
        }
    return false;
}

bool KaAMC::checkFloats() const
{
    // Stops at the first bad sample, so a thoroughly broken recording does not flood the message
    // list.
    for (const KaAMCSample& s : samples)
        if (s.checkFloats(*this))
            return true;
    return false;
}
