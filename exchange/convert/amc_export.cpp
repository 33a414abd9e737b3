/*
 * Builds an AMC motion from a motion's frames, driven by an ASF skeleton and a mapping. BuildTable
 * first resolves the transforms, scale variables and attributes of the nodes to export, and
 * refuses the export when the mapping lacks a transform or numeric attribute. KaExportAMC then
 * makes one group per table entry for every frame, converting units on the way, and hands samples
 * and names to the output at the end. Groups and names are matched by table order, so neither may
 * be reordered alone. Failure is told by pushed errors.
 */
#include "exchange/convert/amc_export.h"

#include "exchange/amc.h"
#include "exchange/asf.h"
#include "exchange/convert/amc_import.h"
#include "exchange/convert/amc_timecodes.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"
#include "toolkit/message_list.h"
#include "toolkit/timecode_stream.h"

#include <cstring>
#include <iostream>

namespace {

const float kRadiansToDegrees = 57.295776f;

// What one node exports: its transforms in DOF order, its scale variables
// and, per attribute, the body-map attribute (null: kept in a frame tag).
struct ExportNode {
    // The pointers in an entry are borrowed from the skeleton and the mapping, which must outlive
    // the table.
    const KaASFNode* node = nullptr;
    std::vector<const KaUnlockedTransform*> transforms;
    std::vector<const KaBodyMapAttribute*> attributes;
    // Indexed by x, y, z; 0 means that the node exports no such scale.
    int scaleSysVars[3] = {0, 0, 0};
};

// Float, int and boolean attributes are taken from system variables and need a mapping; the other
// kinds come from the frame's tags.
bool IsNumericType(const KaASFNode& node, const KtStr& attribute)
{
    const char* n = attribute.c_str();
    return node.isFloatAttribute(n) || node.isIntAttribute(n) || node.isBooleanAttribute(n);
}

bool BuildTable(std::vector<ExportNode>& table, const KaASF& skeleton, const KaMapping& mapping)
{
    std::vector<KaASFNode*> nodes;
    skeleton.collectNodes(nodes);
    for (const KaASFNode* node : nodes) {
        int dofs = 0, numeric = 0;
        // Codes 8 to 10 are scales and are not counted: a node with only those and no attributes
        // is left out of the table and gets no group.
        for (const KaASFDof& d : node->dofs.dofs)
            dofs += d.code < 8 || d.code > 10;
        for (const KaASFAttr& a : node->attributes)
            numeric += IsNumericType(*node, a.name);
        if (dofs == 0 && node->attributes.empty())
            continue;
        const KaUnlockedBodyMap* map = mapping.bodyMap(node->id);
        if (!map && (dofs > 0 || numeric > 0)) {
            KtPushError("No mapping for body id %d.", node->id);
            KtPushError("The number of channels in the AMC does not match the number of channels in the ASF for %s "
                        "'%s'.",
                node->isRoot() ? "root" : "bone", node->name.c_str());
            return false;
        }
        ExportNode entry;
        entry.node = node;
        for (const KaASFDof& d : node->dofs.dofs) {
            if (d.group)
                continue;
            if (d.code >= 8 && d.code <= 10) {
                entry.scaleSysVars[d.code - 8] = d.code == 8 ? map->xScaleSysVar
                    : d.code == 9                            ? map->yScaleSysVar
                                                             : map->zScaleSysVar;
                continue;
            }
            // Indexed by code minus 1, translations before rotations: code 5 tests hasBoundRy().
            // The range is tested first, so that the index stays inside the six entries.
            const bool bound[] = {map->hasBoundTx(), map->hasBoundTy(), map->hasBoundTz(), map->hasBoundRx(),
                map->hasBoundRy(), map->hasBoundRz()};
            if (d.code < 1 || d.code > 6 || !bound[d.code - 1]) {
                if (d.code < 1 || d.code > 10)
                    std::cerr << "Invalid dof " << d.code << " for bone '" << node->name.c_str() << "'.\n";
                const KtStr name = KaDofChannelName(d.code);
                KtPushError("No \"%s\" transform exists.", name.isNull() ? "" : name.c_str());
                KtPushError("The degrees of freedom in the mapping do not match the degrees of freedom in the ASF "
                            "for '%s'.",
                    node->name.c_str());
                return false;
            }
            entry.transforms.push_back(map->findDof(d.code));
        }
        for (const KaASFAttr& a : node->attributes) {
            const KaBodyMapAttribute* ba = map ? map->findAttribute(a.name.c_str()) : nullptr;
            if (IsNumericType(*node, a.name) && !ba) {
                KtPushError("No \"%s\" float attribute exists.", a.name.c_str());
                KtPushError("The float attributes in the mapping does not match the float attributes in the ASF "
                            "for '%s'.",
                    node->name.c_str());
                return false;
            }
            entry.attributes.push_back(IsNumericType(*node, a.name) ? ba : nullptr);
        }
        table.push_back(std::move(entry));
    }
    return true;
}

// Takes the attribute's value from the frame tag named "$$a_" plus its name, so "grip" is looked
// up as "$$a_grip". A missing tag marks the value unknown.
KaAMCChannelValue TagValue(const KaASFNode& node, const KtStr& attribute, const KaFrame& frame)
{
    KaAMCChannelValue v;
    v.name = attribute;
    const KtStr text = frame.tags.get(KtStr("$$a_") + attribute);
    if (text.isNull()) {
        v.unknown = true;
        return v;
    }
    const char* n = attribute.c_str();
    if (node.isStringAttribute(n)) {
        v.kind = KaAMCChannelValue::String;
        v.text = text;
    } else if (node.isDoubleAttribute(n) || node.isFloatAttribute(n)) {
        char* end = nullptr;
        v.value = std::strtod(text.c_str(), &end);
        // The whole text has to be a number: "1.5" passes, while "1.5x" and an empty text are
        // unknown and get the value 0.
        v.unknown = end == text.c_str() || *end != '\0';
        if (v.unknown)
            v.value = 0.0;
    } else {
        v.kind = KaAMCChannelValue::UserDefined;
        v.text = text;
    }
    return v;
}

} // namespace

// out gets its header before the table is built, so an error leaves it with a new header but no
// new samples. The units are made from this header and the skeleton before a value is converted.
void KaExportAMC(KaAMC& out, const KaASF& skeleton, const KaAMCHeader& header, const KtArray<KtTimecodeStream>& streams,
    const KaMapping& mapping, const KaMotion& motion)
{
    out.header = header;
    out.header.units.reset(new KaAMCUnits(skeleton, header));
    KaSetTimecodeSpecs(out.header, streams, motion);
    const KaAMCUnits& units = *out.header.units;
    std::vector<ExportNode> table;
    if (!BuildTable(table, skeleton, mapping))
        return;
    const bool named = out.header.version >= 2.1f;
    std::vector<KaAMCSample> samples;
    for (int f = 0; f < motion.frameCount(); ++f) {
        const KaFrame& frame = *motion.frame(f);
        KaAMCSample sample;
        sample.number = frame.id;
        for (const ExportNode& entry : table) {
            KaAMCDOFGroup group;
            group.name = entry.node->name;
            for (const KaUnlockedTransform* t : entry.transforms) {
                // Tested before getValue() is called. System variables count from 1, so an id
                // equal to the count is the last valid one; a greater one ends the whole export.
                for (int id : t->sysVarIds())
                    if (id > frame.sysVarCount()) {
                        KtPushError("The dofs for skeleton node \"%s\" specifies a system variable id (%d) that is "
                                    "not in the motion.  The last system variable id of the motion is %d.",
                            entry.node->name.c_str(), id, frame.sysVarCount());
                        return;
                    }
                KaAMCChannelValue v;
                float x = t->getValue(frame);
                // Radians become the file's angle unit: the value is divided by the factor when
                // the multiplies flag is set, otherwise multiplied by it. With factor 1 and code
                // 1, 3.14159 comes out as about 180.
                if (t->isRotation()) {
                    x = units.angle.multiplies ? x / units.angle.factor : x * units.angle.factor;
                    if (units.angle.code == 1)
                        x *= kRadiansToDegrees;
                } else {
                    x = units.length.fromInches(x);
                }
                v.value = x;
                if (named) {
                    const int code = t->getDofCode();
                    v.name = KaASFDofName(code);
                    v.name.toLower();
                }
                group.values.push_back(v);
            }
            for (int s : entry.scaleSysVars)
                if (s > 0) {
                    KaAMCChannelValue v;
                    float x = 1.0f;
                    KaGetFrameScale(frame, s, x);
                    v.value = x;
                    group.values.push_back(v);
                }
            for (size_t i = 0; i < entry.attributes.size(); ++i) {
                const KtStr& name = entry.node->attributes[i].name;
                if (const KaBodyMapAttribute* ba = entry.attributes[i]) {
                    KaAMCChannelValue v;
                    v.name = name;
                    // Variable 4 is values[3]. A number outside the frame leaves the value at its
                    // default here, where a transform would have ended the export.
                    if (ba->sysVar >= 1 && ba->sysVar <= frame.sysVarCount())
                        v.value = frame.values[ba->sysVar - 1].value;
                    group.values.push_back(v);
                } else {
                    group.values.push_back(TagValue(*entry.node, name, frame));
                }
            }
            sample.dofGroups.push_back(std::move(group));
        }
        KaSetSampleTimecodesFromFrame(sample, out.header.timecodeSpecs, frame);
        // Tags whose names begin with "$$" are left out; among them are the attribute values that
        // TagValue has already exported.
        if (const KaTagList* tags = frame.tags.list())
            for (const KtStrPair& tag : KtListRange<KtStrPair>(*tags))
                if (std::strncmp(tag.first.c_str(), "$$", 2) != 0)
                    sample.tags.push_back({tag.first, tag.second});
        samples.push_back(std::move(sample));
    }
    std::vector<KtStr> names;
    for (const ExportNode& entry : table)
        names.push_back(entry.node->name);
    // For a version 2 skeleton written to an AMC version below 2.1, the root's own name gives way
    // to the fixed "root". Only the first match is renamed.
    if (KaIsASFVersion2(skeleton) && out.header.version < 2.1f && !skeleton.roots.empty())
        for (KtStr& n : names)
            if (n == skeleton.roots[0]->name) {
                n = "root";
                break;
            }
    // Groups were made in table order, one per entry, so index j fits both lists; this carries a
    // renamed root into the samples.
    for (KaAMCSample& s : samples)
        for (size_t j = 0; j < s.dofGroups.size(); ++j)
            s.dofGroups[j].name = names[j];
    out.setSamples(samples);
    out.setNames(names);
    out.applySkeleton(skeleton);
    std::vector<KtStr> withSubFrames;
    for (int i = 0; i < streams.count(); ++i)
        if (streams[i].hasSubFrames)
            withSubFrames.push_back(streams[i].name);
    out.keepTimecodeSpecs(withSubFrames);
    // Without a frame rate in the motion, the rate copied from the given header stays.
    float rate = 0.0f;
    if (motion.getFrameRate(rate))
        out.header.samplesPerSecond = rate;
}
