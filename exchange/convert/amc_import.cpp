/*
 * Turns parsed AMC samples into motion frames on an ASF skeleton. KaImportAMC picks the skeleton,
 * builds a mapping from it and hands the samples to one of two readers: one matches values by
 * position through a slot table built once, the other looks channels up by name in every sample.
 * Both write into a single array of system variables that becomes a frame per sample, and route
 * attributes without a variable into frame tags. Failure is detected by comparing the top of the
 * global message list before and after a step, and results reach the caller's motion only after
 * the reader has succeeded.
 */
#include "exchange/convert/amc_import.h"

#include "exchange/amc.h"
#include "exchange/asf.h"
#include "exchange/convert/amc_timecodes.h"
#include "exchange/convert/asf_mapping.h"
#include "exchange/convert/asf_model.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/data_file_header.h"
#include "toolkit/message_list.h"
#include "toolkit/timecode_stream.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>

namespace {

// Pi divided by 180; 90 degrees become about 1.5708 radians.
const float kDegreesToRadians = 0.017453292f;

// Needs the top message taken before the step being checked. An error that was already pending
// does not count on its own: something must also have been pushed since.
bool Failed(const KtMessage* top) { return gMessageList.top() != top && gMessageList.errorPending(); }

bool IsInternalTag(const KtStr& name) { return std::strncmp(name.c_str(), "$$", 2) == 0; }

using SlotTable = std::vector<std::vector<KaAMCChannelSlot>>;

// Appends to a ", "-separated list.
void AppendName(KtStr& list, const KtStr& name)
{
    // A null list means that nothing was collected, which WarnOfMatching relies on; the first name
    // goes in without a separator.
    if (!list.isNull() && list.length() > 0)
        list.append(", ");
    list.append(name.c_str());
}

// False when the matching failed with an error.
bool MatchAMCNodes(SlotTable& slots, const KaASF& skeleton, const KaASF* reference, const KaAMC& amc,
    const KaAMCSample& first, const KaMapping& mapping, KtStr& asf1Root, KtStr& unknown, KtStr& asf2Root)
{
    // Bones with DOFs of their own that have no group in the first sample only cause a warning;
    // their variables keep the zeros the value array starts with.
    const KaAMCGroupIndex firstGroups(first);
    for (const KaASFBone* bone : skeleton.bones)
        if (bone->dofs.countOwnDofs() > 0 && firstGroups.find(bone->name.c_str()) < 0)
            KtPushWarning("Adding zero values for dofs of bone \"%s\". The AMC does not contain motion for this bone.",
                bone->name.c_str());
    // Slot lists run parallel to the name table and to the groups of a sample. A list that stays
    // empty marks a node whose values are to be ignored.
    slots.assign(amc.nameTable.names.size(), {});
    const KaASFNodeIndex nodes(skeleton);
    std::unique_ptr<KaASFNodeIndex> referenceNodes(reference ? new KaASFNodeIndex(*reference) : nullptr);
    for (size_t j = 0; j < amc.nameTable.names.size(); ++j) {
        const KtStr& name = amc.nameTable.names[j];
        const KaASFNode* node = nodes.findBone(name.c_str());
        if (!node)
            node = nodes.findRoot(name.c_str());
        // A node called "root" in an AMC older than 2.1 may have no namesake in a version 2 or 3
        // skeleton. Its data then goes to the first root, and the name of that root is kept for
        // the warning.
        if (!node && name == "root" && amc.header.version < 2.1f && KaIsASFVersion2(skeleton)
            && !skeleton.roots.empty()) {
            node = skeleton.roots[0];
            asf2Root = node->name;
        } else if (!node && skeleton.version == 1 && reference) {
            // For a version 1 skeleton the reference ASF tells whether the unmatched name is a
            // root. If so it stands for the skeleton's first root; otherwise the node is passed
            // over without joining the unknown list.
            const KaASFNode* r = referenceNodes->findNode(name.c_str());
            if (r && r->isRoot() && !skeleton.roots.empty()) {
                node = skeleton.roots[0];
                if (asf1Root.isNull())
                    asf1Root = name;
            }
            if (!node)
                continue;
        } else if (!node) {
            AppendName(unknown, name);
            continue;
        }
        // Without a body map there are no variables to write to, so the slot list stays empty and
        // the import goes on.
        const KaUnlockedBodyMap* map = mapping.bodyMap(node->id);
        if (!map) {
            KtPushWarning("The degrees of freedom in the AMC do not match the degrees of freedom in the ASF for "
                          "bone '%s'.",
                name.c_str());
            continue;
        }
        // Looked up by the name of the matched node, not the AMC name, which can differ after the
        // root substitutions above.
        const KaASFNode* refNode = reference ? referenceNodes->findNode(node->name.c_str()) : nullptr;
        std::vector<const KaASFDof*> dofs;
        if (refNode) {
            // Values in the AMC follow the DOF order of the reference, so the slots must too. With
            // reference codes 6, 5, 4 and node codes 4, 5, 6 the list becomes 6, 5, 4, and the
            // first value reaches the Z rotation.
            for (const KaASFDof& d : refNode->dofs.dofs) {
                const int k = node->dofs.indexOf(d.code);
                if (k >= 0)
                    dofs.push_back(&node->dofs.dofs[size_t(k)]);
            }
            // Compares positions as well as counts. In the example above the first entry is the
            // node's third DOF, so the orders differ and a warning follows.
            bool same = dofs.size() == node->dofs.dofs.size();
            for (size_t i = 0; same && i < dofs.size(); ++i)
                same = dofs[i] == &node->dofs.dofs[i];
            if (!same)
                KtPushWarning("The ASF dof order for \"%s\" does not match the Reference ASF.", node->name.c_str());
        } else {
            for (const KaASFDof& d : node->dofs.dofs)
                dofs.push_back(&d);
        }
        const KaASFNode& counted = refNode ? *refNode : *node;
        std::vector<KaAMCChannelSlot>& seq = slots[j];
        // The length comes from the reference when there is one. Positions not filled below keep
        // the INT_MAX default, so their values are consumed but stored nowhere.
        seq.assign(counted.dofs.dofs.size() + counted.attributes.size(), KaAMCChannelSlot());
        size_t s = 0;
        for (const KaASFDof* d : dofs) {
            KaAMCChannelSlot& slot = seq[s++];
            slot.node = node;
            // Variable numbers start at 1. A code without a case below, such as 7, leaves this at
            // 0 and ends in the error after the switch.
            int v = 0;
            switch (d->code) {
            case -2: std::fputs("Unsupported transform type.\n", stderr); std::abort();
            case -1: std::fputs("Invalid transform type.\n", stderr); std::abort();
            case 1:
                v = map->getTxSysVar();
                slot.isTranslation = true;
                break;
            case 2:
                v = map->getTySysVar();
                slot.isTranslation = true;
                break;
            case 3:
                v = map->tzSysVar();
                slot.isTranslation = true;
                break;
            case 4:
                v = map->rxSysVar();
                slot.isRotation = true;
                break;
            case 5:
                v = map->rySysVar();
                slot.isRotation = true;
                break;
            case 6:
                v = map->rzSysVar();
                slot.isRotation = true;
                break;
            case 8:
                v = map->xScaleSysVar;
                slot.isScale = true;
                break;
            case 9:
                v = map->yScaleSysVar;
                slot.isScale = true;
                break;
            case 10:
                v = map->zScaleSysVar;
                slot.isScale = true;
                break;
            default: break;
            }
            // A DOF must have a variable, so this ends the whole import, whereas an attribute
            // below 1 is accepted and becomes a tag.
            if (v < 1) {
                KtPushError("No %s.", KaDofChannelName(d->code).c_str());
                KtPushError("The degrees of freedom in the AMC do not match the degrees of freedom in the ASF for "
                            "bone '%s'.",
                    name.c_str());
                return false;
            }
            slot.sysVar = v;
        }
        std::vector<const KaASFAttr*> attributes;
        if (refNode) {
            bool same = true;
            for (const KaASFAttr& a : refNode->attributes)
                if (const KaASFAttr* own = node->findAttribute(a.name.c_str())) {
                    // The attribute is in order when it sits at the index equal to the number
                    // collected so far. The size test comes first to keep that index in range.
                    same = same && attributes.size() < node->attributes.size()
                        && own == &node->attributes[attributes.size()];
                    attributes.push_back(own);
                }
            // A differing count takes precedence over a differing order, so at most one of the two
            // warnings appears for a node.
            if (attributes.size() != node->attributes.size())
                KtPushWarning("The number of attributes (%d) for \"%s\" in the Reference ASF does not match the "
                              "original ASF (%d).",
                    int(attributes.size()), node->name.c_str(), int(node->attributes.size()));
            else if (!same)
                KtPushWarning("The attribute order for \"%s\" in the Reference ASF does not match the original ASF.",
                    node->name.c_str());
        } else {
            for (const KaASFAttr& a : node->attributes)
                attributes.push_back(&a);
        }
        for (const KaASFAttr* a : attributes) {
            const KaBodyMapAttribute* ba = map->findAttribute(a->name.c_str());
            if (!ba || s >= seq.size())
                continue;
            // A variable below 1 is copied as it is; together with the name and node it later
            // sends the value into a tag.
            KaAMCChannelSlot& slot = seq[s++];
            slot.sysVar = ba->sysVar;
            slot.node = node;
            slot.name = a->name;
        }
    }
    return true;
}

// Each string is null unless its case occurred during matching, so a plain match pushes nothing.
void WarnOfMatching(const KtStr& asf1Root, const KtStr& unknown, const KtStr& asf2Root)
{
    if (!asf1Root.isNull())
        KtPushWarning("An AMC 2.x motion was loaded onto an ASF 1.x.  The AMC node named \"%s\" was chosen to match "
                      "to the root node of the skeleton based on the AMC's Reference ASF.",
            asf1Root.c_str());
    if (!unknown.isNull())
        KtPushWarning("The following skeleton nodes are specified in the amc but not in the asf.  The motion for "
                      "these skeleton nodes will be ignored: %s.",
            unknown.c_str());
    if (!asf2Root.isNull())
        KtPushWarning("An AMC 1.x motion was loaded onto an ASF 2.x which does not contain a root named \"root\".  "
                      "The AMC root's data will instead be placed on the ASF root named \"%s\".",
            asf2Root.c_str());
}

// An attribute value waiting to become a tag. The value pointer refers into the sample being read,
// so the samples must stay unchanged until the frame's tags are written.
struct QueuedTag {
    const KaAMCChannelValue* value;
    KtStr name;
    const KaASFNode* node;
};

// Numbers are formatted through the toolkit writers, while strings and user-defined values keep
// the text they were read with. An unknown value gives an empty text.
KtStr TagText(const KaAMCChannelValue& v)
{
    if (v.unknown)
        return "";
    std::ostringstream os;
    switch (v.kind) {
    case KaAMCChannelValue::Float: KtWriteFloat(os, float(v.value)); break;
    case KaAMCChannelValue::Double: KtWriteDouble(os, v.value); break;
    case KaAMCChannelValue::String:
    case KaAMCChannelValue::UserDefined: return v.text;
    default: break;
    }
    return KtStr(os.str().c_str());
}

// Called only for the three kinds that a variable refuses, which is why the last branch needs no
// test.
const char* KindWord(int kind)
{
    return kind == KaAMCChannelValue::Double ? "double" : kind == KaAMCChannelValue::String ? "string" : "user-defined";
}

// Brings a file value into the units of the motion. The slot's flags choose the conversion; with
// none set, as for attributes, only the kind of the value is evened out.
float Converted(const KaAMCChannelValue& v, const KaAMCChannelSlot& slot, const KaAMCUnits& units)
{
    float x = 0.0f;
    if (!v.unknown) {
        // Integers are rounded to the nearest whole number, halves upward: 2.5 gives 3 and -2.5
        // gives -2.
        if (v.kind == KaAMCChannelValue::Int)
            x = std::floor(float(v.value) + 0.5f);
        else if (v.kind == KaAMCChannelValue::Bool)
            x = v.value != 0.0 ? 1.0f : 0.0f;
        else
            x = float(v.value);
    }
    if (slot.isRotation) {
        // The header's factor is applied before the change to radians. With a multiplying factor
        // of 2 and angle code 1, a file value of 45 becomes 90 and then about 1.5708.
        x = units.angle.multiplies ? x * units.angle.factor : x / units.angle.factor;
        if (units.angle.code == 1)
            x *= kDegreesToRadians;
    } else if (slot.isTranslation) {
        x = units.length.toInches(x);
    } else if (slot.isScale) {
        // Scales are held as the difference from 1, so 1.25 in the file is stored as 0.25 and an
        // unscaled bone as 0.
        x -= 1.0f;
    }
    return x;
}

// Gathers names over the whole import into one warning. The set removes repeats, so a bone short
// of values in a thousand samples is named once, in sorted order.
void WarnOfNames(const char* heading, const std::set<KtStr>& names)
{
    if (names.empty())
        return;
    KtStr text = heading;
    for (const KtStr& n : names)
        text.append(" ").append(n.c_str());
    KtPushWarning(text);
}

// The frames go to the list; false (errors pushed) when a value cannot be
// taken.
bool ImportFullySpecified(std::vector<KaFrame>& frames, KtArray<bool>& subFrameFlags, const KaASF& skeleton,
    const KaASF* reference, const KaAMC& amc, const KaMapping& mapping)
{
    SlotTable slots;
    KtStr asf1Root, unknown, asf2Root;
    const KtMessage* top = gMessageList.top();
    // Matching reads the first sample, so there must be at least one; KaImportAMC returns earlier
    // when there are none.
    if (!MatchAMCNodes(slots, skeleton, reference, amc, amc.samples[0], mapping, asf1Root, unknown, asf2Root))
        return false;
    if (!Failed(top))
        WarnOfMatching(asf1Root, unknown, asf2Root);
    std::vector<KaASFNode*> withAttributes;
    skeleton.collectNodesWithAttributes(withAttributes);
    const KaAMCUnits& units = *amc.header.units;
    // Declared outside the sample loop on purpose: a variable that a sample does not supply keeps
    // its value from the sample before, or 0 at the start.
    KtArray<KaVar> values(mapping.numSysVars, KaVar(0.0f));
    std::set<KtStr> missing, extra;
    for (const KaAMCSample& sample : amc.samples) {
        std::vector<QueuedTag> queue;
        // Groups and slot lists are paired by index alone, so both bounds are needed when a sample
        // has more or fewer groups than the name table.
        for (size_t j = 0; j < sample.dofGroups.size() && j < slots.size(); ++j) {
            const std::vector<KaAMCChannelSlot>& seq = slots[j];
            if (seq.empty())
                continue;
            const KaAMCDOFGroup& group = sample.dofGroups[j];
            if (seq.size() < group.values.size())
                extra.insert(group.name);
            else if (seq.size() > group.values.size())
                missing.insert(group.name);
            // Only the common part is read. With 6 slots and 4 values, four are handled, the bone
            // is reported as missing values, and the variables of the last two slots stay as they
            // were.
            const size_t n = std::min(seq.size(), group.values.size());
            for (size_t i = 0; i < n; ++i) {
                const KaAMCChannelValue& v = group.values[i];
                const KaAMCChannelSlot& slot = seq[i];
                // Tested before the kind check below, because a tag can take text while a variable
                // cannot.
                if (slot.sysVar < 1) {
                    queue.push_back({&v, slot.name, slot.node});
                    continue;
                }
                // A variable accepts float, int and bool values here. Any other kind stops the
                // import, and the frames gathered so far are dropped by KaImportAMC.
                if (v.kind == KaAMCChannelValue::Double || v.kind == KaAMCChannelValue::String
                    || v.kind == KaAMCChannelValue::UserDefined) {
                    KtStr text = v.text;
                    if (v.kind == KaAMCChannelValue::Double) {
                        char buffer[64];
                        std::snprintf(buffer, sizeof buffer, "%lf", v.value);
                        text = buffer;
                    }
                    KtPushError("Invalid value \"%s\" for %s. Expecting a floating point value, not %s %s value.",
                        text.c_str(), slot.node ? slot.node->name.c_str() : "", "a", KindWord(v.kind));
                    KtPushError("The AMC is incompatible with the ASF.");
                    return false;
                }
                const float x = Converted(v, slot, units);
                // Variable 1 is element 0. The INT_MAX test discards values of unused slots.
                if (slot.sysVar != INT_MAX && slot.sysVar <= values.count())
                    values[slot.sysVar - 1] = KaVar(x);
            }
        }
        frames.emplace_back(sample.number, values);
        KaFrame& frame = frames.back();
        KaSetFrameTimecodesFromSample(frame, subFrameFlags, amc.header.timecodeSpecs, sample);
        // Grouping by node lets the tags be written in the order of the skeleton and its declared
        // attributes instead of the order of the AMC.
        std::unordered_map<const KaASFNode*, std::vector<const QueuedTag*>> queued;
        for (const QueuedTag& q : queue)
            queued[q.node].push_back(&q);
        std::vector<KtStrPair> tags;
        for (const KaASFNode* node : withAttributes) {
            auto own = queued.find(node);
            if (own == queued.end())
                continue;
            for (const KaASFAttr& a : node->attributes) {
                // Attributes declared as float, int or boolean are numbers and do not go out as
                // text tags from here.
                if (node->isFloatAttribute(a.name.c_str()) || node->isIntAttribute(a.name.c_str())
                    || node->isBooleanAttribute(a.name.c_str()))
                    continue;
                // The match ignores case, but the tag takes the spelling of the ASF: an attribute
                // "mood" gives the tag "$$a_mood".
                for (const QueuedTag* q : own->second)
                    if (q->name.compareNoCase(a.name.c_str()) == 0)
                        tags.push_back({KtStr("$$a_") + q->name, TagText(*q->value)});
            }
        }
        frame.tags.setAll(tags);
        KaSetFrameTagsFromSample(frame, sample);
    }
    WarnOfNames("Generated missing AMC values for:", missing);
    WarnOfNames("Ignoring extra AMC values specified for:", extra);
    return true;
}

// The variable a two-letter DOF channel name reaches; -1 when the name is
// not one (it is then an attribute name), 0 when the body map has none.
int DofChannelSysVar(const KtStr& name, const KaUnlockedBodyMap& map, int& kind)
{
    // Two characters are required: the transform letter and then the axis in either case. "tY" has
    // axis 1 and kind 1, so it asks the map for its Y translation.
    if (name.length() != 2)
        return -1;
    const char c = name.c_str()[0];
    const char a = char(std::tolower(static_cast<unsigned char>(name.c_str()[1])));
    if (a < 'x' || a > 'z')
        return -1;
    const int axis = a - 'x';
    if (c == 'R' || c == 'r') {
        // The kinds are 0 for rotation, 1 for translation and 2 for scale; the caller turns them
        // into slot flags. The value is left untouched when -1 is returned.
        kind = 0;
        const KaUnlockedTransform* t = axis == 0 ? map.findRx() : axis == 1 ? map.findRy() : map.findRz();
        return t ? t->sysVar() : 0;
    }
    if (c == 'T' || c == 't') {
        kind = 1;
        const KaUnlockedTransform* t = axis == 0 ? map.findTx() : axis == 1 ? map.findTy() : map.findTz();
        return t ? t->sysVar() : 0;
    }
    if (c == 's') {
        kind = 2;
        return axis == 0 ? map.xScaleSysVar : axis == 1 ? map.yScaleSysVar : map.zScaleSysVar;
    }
    return -1;
}

// Reads samples whose values carry channel names. Names are resolved anew for every group, so
// order and selection may change between samples; as in the positional reader, variables not given
// keep their previous value.
bool ImportByChannel(std::vector<KaFrame>& frames, KtArray<bool>& subFrameFlags, const KaASF& skeleton,
    const KaAMC& amc, const KaMapping& mapping)
{
    const KaAMCUnits& units = *amc.header.units;
    KtArray<KaVar> values(mapping.numSysVars, KaVar(0.0f));
    std::set<KtStr> missingAttributes, unexpected, wrongNumeric, wrongString;
    const KaASFNodeIndex nodes(skeleton);
    for (const KaAMCSample& sample : amc.samples) {
        struct Missing {
            int bodyId;
            const KaBodyMapAttribute* attribute;
            const KaASFNode* node;
        };
        // Tags wait here because the frame is created only after every group of the sample has
        // filled the value array.
        std::vector<std::pair<const KaAMCChannelValue*, const KaASFNode*>> tagQueue;
        std::vector<Missing> missingQueue;
        for (const KaAMCDOFGroup& group : sample.dofGroups) {
            const KaASFNode* node = nodes.findBone(group.name.c_str());
            if (!node)
                node = nodes.findRoot(group.name.c_str());
            // Stricter than the positional reader: a group name the skeleton lacks ends the import
            // instead of being ignored with a warning.
            if (!node) {
                KtPushError("Could not find a bone or root named \"%s\" in the asf.", group.name.c_str());
                return false;
            }
            const KaUnlockedBodyMap* map = mapping.bodyMap(node->id);
            if (!map)
                continue;
            // Parallel to the attributes of the body map; entries still false after the group has
            // been read count as missing.
            std::vector<bool> given(size_t(map->attributes.count()), false);
            for (const KaAMCChannelValue& v : group.values) {
                const bool numeric = v.kind == KaAMCChannelValue::Float || v.kind == KaAMCChannelValue::Double;
                int kind = 0;
                const int dof = numeric ? DofChannelSysVar(v.name, *map, kind) : -1;
                // Zero means a proper DOF name for which the body map has no variable. The value
                // is dropped, and must not fall through to the attribute lookup.
                if (dof >= 0) {
                    KaAMCChannelSlot slot;
                    slot.isRotation = kind == 0, slot.isTranslation = kind == 1, slot.isScale = kind == 2;
                    if (dof >= 1 && dof <= values.count())
                        values[dof - 1] = KaVar(Converted(v, slot, units));
                    continue;
                }
                if (!node->findAttribute(v.name.c_str())) {
                    unexpected.insert(v.name);
                    continue;
                }
                int index = -1;
                const KaBodyMapAttribute* ba = map->findAttribute(v.name.c_str(), &index);
                if (!ba)
                    continue;
                given[size_t(index)] = true;
                // An attribute without a variable lives on as a tag; one with a variable goes into
                // the value array.
                if (ba->sysVar < 1) {
                    tagQueue.push_back({&v, node});
                } else if (ba->sysVar <= values.count()) {
                    // Declared int and boolean values arrive converted to
                    // those kinds; they are numbers too.
                    if (numeric || v.kind == KaAMCChannelValue::Int || v.kind == KaAMCChannelValue::Bool) {
                        // A default slot has no transform flag, so the number is stored without
                        // any unit conversion.
                        values[ba->sysVar - 1] = KaVar(Converted(v, KaAMCChannelSlot(), units));
                    } else {
                        // Set to 0 explicitly, since otherwise the value of the previous sample
                        // would remain.
                        values[ba->sysVar - 1] = KaVar(0.0f);
                        wrongNumeric.insert(v.name);
                    }
                }
            }
            // Runs for groups present in the sample, so attributes of a bone that is absent
            // altogether are not reported here.
            for (int i = 0; i < map->attributes.count(); ++i)
                if (!given[size_t(i)])
                    missingQueue.push_back({node->id, &map->attributes[i], node});
        }
        frames.emplace_back(sample.number, values);
        KaFrame& frame = frames.back();
        KaSetFrameTimecodesFromSample(frame, subFrameFlags, amc.header.timecodeSpecs, sample);
        std::vector<KtStrPair> tags;
        for (const auto& q : tagQueue) {
            const KaAMCChannelValue& v = *q.first;
            const bool declaredString = q.second->isStringAttribute(v.name.c_str());
            KtStr text = "";
            if (!v.unknown) {
                if (v.kind == KaAMCChannelValue::Double) {
                    char buffer[64];
                    std::snprintf(buffer, sizeof buffer, "%lf", v.value);
                    text = buffer;
                } else {
                    text = v.text;
                }
            }
            // A declared string should not come as a double or user-defined value, and any other
            // attribute should not come as a string. A mismatch is only reported; the tag is still
            // written.
            if (declaredString ? v.kind == KaAMCChannelValue::Double || v.kind == KaAMCChannelValue::UserDefined
                               : v.kind == KaAMCChannelValue::String)
                wrongString.insert(v.name);
            tags.push_back({KtStr("$$a_") + v.name, text});
        }
        for (const Missing& m : missingQueue) {
            // Attributes held in a variable need no placeholder, because the value array already
            // has an entry for them. The warning lists the bone or root, not the attribute.
            if (m.attribute->sysVar == 0)
                tags.push_back({KtStr("$$a_") + m.attribute->getTagName(m.bodyId), KtStr("unknown")});
            missingAttributes.insert(m.node->name);
        }
        frame.tags.setAll(tags);
        KaSetFrameTagsFromSample(frame, sample);
    }
    WarnOfNames("Generated missing AMC attribute values for:", missingAttributes);
    WarnOfNames("Ignoring unexpected AMC attribute names:", unexpected);
    WarnOfNames("AMC float attributes with incorect type set to 0:", wrongNumeric);
    WarnOfNames("AMC string attributes with incorect value type:", wrongString);
    return true;
}

} // namespace

// INT_MAX is neither below 1, which would make a tag, nor a real variable number, so an untouched
// slot swallows its value.
KaAMCChannelSlot::KaAMCChannelSlot()
    : sysVar(INT_MAX)
{
}

// The code is the index into the table: 4 gives "X Rotation". Index 7 holds no name and codes
// outside 1 to 10 fail the range test; both give a null string.
KtStr KaDofChannelName(int code)
{
    static const char* const kNames[] = {nullptr, "X Translation", "Y Translation", "Z Translation", "X Rotation",
        "Y Rotation", "Z Rotation", nullptr, "X Scale", "Y Scale", "Z Scale"};
    return code >= 1 && code <= 10 && kNames[code] ? KtStr(kNames[code]) : KtStr();
}

// Version 3 counts as version 2 here. A version other than 1, 2 or 3 aborts the process, so the
// skeleton's version must be set before the call.
bool KaIsASFVersion2(const KaASF& skeleton)
{
    if (skeleton.version == 2 || skeleton.version == 3)
        return true;
    if (skeleton.version == 1)
        return false;
    std::fputs("Invalid case.\n", stderr);
    std::abort();
}

// Timecodes, specs and flags are matched by index, so a sample must list its timecodes in the
// order of the header's specs.
void KaSetFrameTimecodesFromSample(KaFrame& frame, KtArray<bool>& subFrameFlags,
    const std::vector<KaAMCTimecodeSpec>& specs, const KaAMCSample& sample)
{
    for (size_t i = 0; i < sample.timecodes.size() && i < specs.size(); ++i) {
        const KaAMCTimecodeValue& v = sample.timecodes[i];
        if (v.unknown)
            continue;
        // Zero counts as no sub-frame. A value of 0.25 in a single sample is enough to set the
        // flag, and KaAssignMissingSubFrames then leaves the whole stream alone.
        const bool sub = v.subFrame > 0.0f;
        if (sub && int(i) < subFrameFlags.count())
            subFrameFlags[int(i)] = true;
        if (specs[i].stream == "master") {
            frame.masterTimecode = v.timecode;
            if (sub)
                frame.subFrame = v.subFrame;
        } else {
            frame.setTimecode(specs[i].stream, v.timecode, sub ? v.subFrame : 0.0f);
        }
    }
}

// Works on the motion's own streams, so the frames have to be inserted first. A stream beyond the
// end of the flags is treated as having none.
void KaAssignMissingSubFrames(KaMotion& motion, const KaAMC& amc, const KtArray<bool>& subFrameFlags)
{
    for (size_t i = 0; i < amc.header.timecodeSpecs.size(); ++i)
        if (int(i) >= subFrameFlags.count() || !subFrameFlags[int(i)])
            motion.assignSubFrames(amc.header.timecodeSpecs[i].stream);
}

void KaSetFrameTagsFromSample(KaFrame& frame, const KaAMCSample& sample)
{
    std::vector<KtStrPair> tags;
    // The "$$" prefix marks names the importer makes itself, such as "$$a_" for attributes, so a
    // tag from the file must not use it.
    for (const KaAMCTag& tag : sample.tags)
        if (!IsInternalTag(tag.name))
            tags.push_back({tag.name, tag.value});
    frame.tags.setAll(tags);
}

void KaImportAMC(KaMotion& motion, const KaASF* skeleton, KaAMC& amc, bool includeAttributes)
{
    // A skeleton passed in wins over the header's ASF file, and that over the reference ASF. The
    // header's skeletons stay owned by the AMC.
    if (!skeleton)
        skeleton = amc.header.asfFileSkeleton ? amc.header.asfFileSkeleton.get() : amc.header.referenceSkeleton.get();
    if (!skeleton) {
        KtPushError("Animation contains an amc but no asf.");
        return;
    }
    const KtMessage* top = gMessageList.top();
    amc.applySkeleton(*skeleton);
    if (Failed(top))
        return;
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, *skeleton, includeAttributes);
    // No samples is not an error: the motion simply stays unchanged, its frame rate included.
    if (Failed(top) || amc.samples.empty())
        return;
    std::vector<KaFrame> frames;
    KtArray<bool> subFrameFlags(int(amc.header.timecodeSpecs.size()), false);
    bool good = false;
    // Format 0 lists values by position, so it needs the reference skeleton for their order; the
    // other branch finds channels by name and does without it.
    if (amc.header.dataFormat == 0)
        good = ImportFullySpecified(frames, subFrameFlags, *skeleton, amc.header.referenceSkeleton.get(), amc, mapping);
    else
        good = ImportByChannel(frames, subFrameFlags, *skeleton, amc, mapping);
    // A failed import leaves the motion as it was.
    if (!good || Failed(top))
        return;
    // Insertion waits until the reader has finished, because a bad value may turn up in the last
    // sample.
    for (const KaFrame& f : frames)
        motion.insertFrame(f);
    KaAssignMissingSubFrames(motion, amc, subFrameFlags);
    if (amc.header.samplesPerSecond > 0.0f)
        motion.setFrameRate(amc.header.samplesPerSecond);
}

void KaImportAMCFile(KaMotion& motion, const char* path, const KaASF* skeleton, KaAMCHeader* header,
    KtArray<KtTimecodeStream>* streams, float skip)
{
    const KtMessage* top = gMessageList.top();
    KaAMC amc;
    amc.readFile(path, skip);
    if (Failed(top))
        return;
    KaImportAMC(motion, skeleton, amc, true);
    if (Failed(top))
        return;
    // Copied after the import, so it is the header as KaImportAMC left it. On failure neither
    // output is touched.
    if (header)
        *header = amc.header;
    if (streams)
        KaBuildTimecodeStreams(amc, *streams);
}

void KaImportASFAndAMC(KaModel& model, KaMapping& mapping, KaMotion& motion, const KaASF& skeleton, KaAMC& amc)
{
    const KtMessage* top = gMessageList.top();
    KaModel builtModel;
    KaBuildBodiesFromASF(builtModel, skeleton);
    if (Failed(top))
        return;
    KaMapping builtMapping;
    // Attributes are included here and in the KaImportAMC call below, which builds its own
    // mapping. The two settings must agree, or the variables in the frames would not line up with
    // the mapping handed out.
    KaBuildMappingFromASF(builtMapping, skeleton, true);
    if (Failed(top))
        return;
    KaMotion builtMotion;
    KaImportAMC(builtMotion, &skeleton, amc, true);
    if (Failed(top))
        return;
    model = builtModel;
    mapping = builtMapping;
    motion = builtMotion;
}
