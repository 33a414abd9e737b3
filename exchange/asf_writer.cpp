/*
 * Writes a skeleton as ASF text in a fixed order: header, roots, bones, hierarchy, skins.
 * KaASF::writeFile opens the stream and hands it to KaASF::write, which calls the writers of the
 * parts and stops at the first part that leaves an error in the message list. Angles and lengths
 * are converted from their stored units and pass through writeStored, so that reading the text
 * gives the stored numbers again. DOF lists, limits, constants and attributes have shared writers
 * that roots, bones and DOF groups use as they need them.
 */
#include "exchange/asf.h"

#include "exchange/axis_order.h"
#include "exchange/documentation.h"
#include "exchange/message_scope.h"
#include "toolkit/app_dirs.h"
#include "toolkit/comp_stream.h"
#include "toolkit/data_file_header.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"
#include "toolkit/string_utils.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

void fixed(std::ostream& os, float v) { KtWriteFixed(os, 9, v); }

// A failed stream stays failed, so one test after several writes also catches a failure in the
// earlier ones. The true result tells the caller to stop.
bool streamFailed(std::ostream& os, const char* message)
{
    if (!os.fail())
        return false;
    KtPushError("%s", message);
    return true;
}

// The reader resolves backslash-quote and double backslashes in prefixes
// and suffixes, so they are written escaped.
KtStr escaped(const KtStr& text)
{
    KtStr e = text;
    // Backslashes must be doubled first. In the other order the backslash put before a quote would
    // be doubled too, and the quote would no longer be escaped.
    e.replaceAll("\\", "\\\\");
    e.replaceAll("\"", "\\\"");
    return e;
}

KtStr unexpandedPath(const KtStr& path) { return KtUnexpandEnv(path, KtDataDirVarName(), nullptr); }

// Masses are written as held, only when given.
void writeMasses(std::ostream& os, const KaASFNode& node, const char* indent)
{
    if (node.bodyMass > 0.0f) {
        os << indent << "bodymass ";
        fixed(os, node.bodyMass);
        os << "\n";
    }
    // -FLT_MAX marks a value that was not given, so zero and negative values are still written
    // here, unlike for bodymass.
    if (node.cofMass != -FLT_MAX) {
        os << indent << "cofmass ";
        fixed(os, node.cofMass);
        os << "\n";
    }
}

// DOF codes here are not those of KaWriteDofName, where rotations start at 0.
bool isRotation(int code) { return code >= 4 && code <= 6; }

// Writes, with 9 decimals, the shortest rounding of the file value estimate
// that the reader's conversion (read) turns back into the stored value, so
// that a written skeleton reads back to the same numbers and writes the same
// text again.
template <class Read> void writeStored(std::ostream& os, float stored, double estimate, Read read)
{
    char text[64];
    // The candidate goes through its printed text and strtof, so the comparison includes the
    // rounding that a reader of the text meets. The match must be exact.
    auto readsBack = [&](double candidate) {
        snprintf(text, sizeof text, "%.9f", candidate);
        return read(strtof(text, nullptr)) == stored;
    };
    // Fewest decimals come first. An estimate of 89.999998 is tried as 90 for zero to five
    // decimals and as itself from six on; if 90 converts to the stored float, 90 is written.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        double scale = std::pow(10.0, decimals);
        double candidate = std::round(estimate * scale) / scale;
        if (readsBack(candidate)) {
            KtWriteFixed(os, 9, candidate);
            return;
        }
    }
    // Values whose float neighbours lie closer than the last decimal.
    float up = float(estimate), down = up;
    // Moves outward one float at a time on both sides, so a close candidate wins over a distant
    // one.
    for (int step = 0; step < 8; ++step) {
        up = std::nextafter(up, FLT_MAX);
        down = std::nextafter(down, -FLT_MAX);
        for (float candidate : {up, down})
            if (readsBack(candidate)) {
                KtWriteFixed(os, 9, candidate);
                return;
            }
    }
    // Reached when no candidate matched, which includes a stored NaN, as it equals nothing. The
    // text may then read back to a slightly different number.
    KtWriteFixed(os, 9, estimate);
}

void writeAngle(std::ostream& os, const KaASF& skeleton, float radians)
{
    writeStored(os, radians, skeleton.radiansToAngle(radians), [&](float v) { return skeleton.angleToRadians(v); });
}

// Lengths are held in inches whatever unit the file uses; the two conversions must be inverses of
// each other for writeStored to find a match.
void writeLength(std::ostream& os, const KaUnitSpec& unit, float inches)
{
    writeStored(os, inches, unit.fromInches(inches), [&](float v) { return unit.toInches(v); });
}

} // namespace

void KaWriteASFLimits(const float pair[2], std::ostream& os, bool rotation, const KaASF& skeleton)
{
    // The open limits must be recognised before any conversion, because a unit factor would change
    // or overflow FLT_MAX. A pair of -FLT_MAX and a right angle in degrees gives "(-inf
    // 90.000000000)".
    auto limit = [&](float v, const char* after) {
        if (v == -FLT_MAX)
            os << "-inf" << after;
        else if (v == FLT_MAX)
            os << "inf" << after;
        else {
            if (rotation)
                writeAngle(os, skeleton, v);
            else
                writeLength(os, skeleton.length, v);
            os << after;
        }
    };
    os << "(";
    limit(pair[0], " ");
    limit(pair[1], ")\n");
}

void KaWriteASFAngles(std::ostream& os, const KtArray<float>& angles, const KaASF& skeleton)
{
    for (int i = 0; i < angles.count(); ++i) {
        if (i > 0)
            os << ' ';
        writeAngle(os, skeleton, angles[i]);
    }
}

// Writes a blank before each item, so the caller puts its keyword directly in front. DOFs that
// came from a group are held one by one in the list, each pointing to its group, and are folded
// back into the group's name here. With a group g of codes 4, 5, 6, the run 4, 5, 6 gives " g",
// while the run 4, 6 gives g followed by the names of 4 and 6 in angle brackets.
void KaWriteASFDofs(std::ostream& os, const KaASFDofGroup& group)
{
    const std::vector<KaASFDof>& dofs = group.dofs;
    for (size_t i = 0; i < dofs.size();) {
        const KaASFDofGroup* linked = dofs[i].group;
        if (!linked) {
            os << ' ';
            KaWriteASFDofName(os, dofs[i].code);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < dofs.size() && dofs[end].group == linked)
            ++end;
        os << ' ' << linked->name;
        // The counts are compared first, which keeps k - i inside the group's own list in the
        // loop. The order of the codes matters as well as their number.
        bool same = end - i == linked->dofs.size();
        for (size_t k = i; same && k < end; ++k)
            same = dofs[k].code == linked->dofs[k - i].code;
        if (!same) {
            os << " <";
            for (size_t k = i; k < end; ++k) {
                os << ' ';
                KaWriteASFDofName(os, dofs[k].code);
            }
            os << " >";
        }
        i = end;
    }
}

// Writes no line end; the caller adds it. A constant that is neither a string nor a float is
// written as its name alone.
void KaWriteASFConstants(std::ostream& os, const std::vector<std::unique_ptr<KaASFConst>>& list)
{
    os << "const";
    for (const auto& c : list) {
        os << ' ' << c->name;
        if (c->isString())
            os << " \"" << static_cast<const KaASFStrConst&>(*c).value << '"';
        else if (c->isFloat()) {
            os << ' ';
            KtWriteFloat(os, static_cast<const KaASFFloatConst&>(*c).value);
        }
    }
}

void KaWriteASFAttributes(std::ostream& os, const std::vector<KaASFAttr>& list)
{
    os << "attr";
    for (const KaASFAttr& a : list)
        os << ' ' << a.name;
}

namespace {

// Rotation limits convert as angles; length and translation limits as
// lengths; scale limits are plain factors.
void writeLimitLines(std::ostream& os, const std::vector<KaASFDof>& dofs, const KaASF& skeleton, const char* first)
{
    bool any = false;
    for (const KaASFDof& d : dofs) {
        // The limits of a linked group's DOFs are written with that group's own definition, so
        // they are not repeated here.
        if (d.group)
            continue;
        // Only the first pair carries the keyword; later pairs are indented to stand below it.
        os << (any ? "           " : first);
        any = true;
        float pair[2] = {d.lower, d.upper};
        if (d.code >= 8 && d.code <= 10) {
            // A temporary skeleton with a length factor of 1 lets scale limits use the same
            // writer, with its handling of infinite limits, without being converted by the real
            // skeleton's unit.
            KaASF plain;
            plain.length = {1.0f, true, 4};
            KaWriteASFLimits(pair, os, false, plain);
        } else {
            KaWriteASFLimits(pair, os, isRotation(d.code), skeleton);
        }
    }
}

} // namespace

void KaASFDofGroup::write(std::ostream& os, const KaASF& skeleton) const
{
    os << "  begin\n    name " << name << "\n    dof";
    KaWriteASFDofs(os, *this);
    os << "\n";
    if (hasOwnDofs())
        writeLimitLines(os, dofs, skeleton, "    limits ");
    os << "  end\n";
}

void KaASF::writeHeader(std::ostream& os) const
{
    os << ":version ";
    // The version codes 1, 2 and 3 become 1.10, 2.10 and 2.20 in the file. Another code gives
    // 0.00, and KaASFRoot::write aborts on it.
    KtWriteFixed(os, 2, version == 1 ? 1.1f : version == 2 ? 2.1f : version == 3 ? 2.2f : 0.0f);
    os << "\n";
    if (streamFailed(os, "Unable to write version."))
        return;
    // A skeleton read without :name has none to write.
    if (!name.isNull()) {
        os << ":name " << name;
        if (streamFailed(os, "Unable to write skeleton name."))
            return;
        os << "\n";
    }
    os << ":units\n";
    if (streamFailed(os, "Unable to write units."))
        return;
    // Version 1 states mass and length as factors: how many file units make one kilogram and one
    // inch. For centimetres the length line holds 2.54000. The later versions let each unit write
    // itself.
    if (version == 1) {
        os << (angle.code == 2 ? "  angle rad\n" : "  angle deg\n");
        if (streamFailed(os, "Unable to write angle units."))
            return;
        os << "  mass ";
        KtWriteFixed(os, 5, mass.fromKilograms(1.0f));
        os << "\n";
        if (streamFailed(os, "Unable to write mass conversion factor."))
            return;
        os << "  length ";
        KtWriteFixed(os, 5, length.fromInches(1.0f));
        os << "\n";
    } else {
        os << "  ";
        mass.writeMass(os);
        os << "\n  ";
        length.writeLength(os);
        os << "\n  ";
        angle.writeAngle(os);
        os << "\n";
    }
    if (!documentation.isNull())
        KaWriteDocumentation(os, documentation);
    // Covers the units of the later versions as well as the documentation. The result is not
    // needed, since nothing follows.
    streamFailed(os, "Unable to write documentation section.");
}

void KaASFRoot::write(std::ostream& os, const KaASF& skeleton) const
{
    // The layout below depends on the version, so an unknown one ends the process before any text
    // of the root is written.
    if (skeleton.version < 1 || skeleton.version > 3) {
        fprintf(stderr, "Invalid case.\n");
        abort();
    }
    os << ":root\n";
    if (skeleton.version >= 2) {
        if (id > 0)
            os << "  id " << id << "\n";
        os << "  name " << name << "\n";
    }
    writeMasses(os, *this, "  ");
    os << "  axis ";
    KaWriteAxisOrder(os, axis);
    os << "\n";
    // An incomplete rotation order is left out; only one with three axes is written.
    if (rotationOrder.count() == 3) {
        os << "  rotorder ";
        KaWriteAxisOrder(os, rotationOrder);
        os << "\n";
    }
    // Unlike a bone, a root writes its DOFs without limit lines.
    if (!dofs.dofs.empty()) {
        os << "  order";
        KaWriteASFDofs(os, dofs);
        os << "\n";
    }
    os << "  position ";
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            os << ' ';
        writeLength(os, skeleton.length, position[i]);
    }
    os << "\n  orientation ";
    KaWriteASFAngles(os, orientation, skeleton);
    os << "\n";
    if (!attributes.empty()) {
        os << "  ";
        KaWriteASFAttributes(os, attributes);
        os << "\n";
    }
    if (skeleton.version == 3) {
        bool scaled = false;
        // One factor more than 0.0001 away from 1 is enough to write them all. A scale of 1, 1,
        // 1.00005 is left out, while 1, 1, 1.5 is written in full.
        for (float s : scale)
            scaled = scaled || std::fabs(s - 1.0f) > 0.0001f;
        if (scaled) {
            os << "  scale";
            for (float s : scale) {
                os << ' ';
                fixed(os, s);
            }
            os << "\n";
        }
    }
    if (!constants.empty()) {
        os << "  ";
        KaWriteASFConstants(os, constants);
        os << "\n";
    }
    if (KtErrorPending())
        KtPushError("Unable to write root.");
}

void KaASFBone::write(std::ostream& os, const KaASF& skeleton) const
{
    os << "  begin\n";
    if (id > 0)
        os << "    id " << id << "\n";
    os << "    name " << name << "\n    direction ";
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            os << ' ';
        // The direction has no unit to convert, so it needs no search for a value that reads back.
        fixed(os, direction[i]);
    }
    os << "\n    length ";
    writeLength(os, skeleton.length, length);
    os << "\n    axis ";
    KaWriteASFAngles(os, axis, skeleton);
    os << ' ';
    KaWriteAxisOrder(os, axisOrder);
    os << "\n";
    writeMasses(os, *this, "    ");
    if (rotationOrder.count() == 3) {
        os << "    rotorder ";
        KaWriteAxisOrder(os, rotationOrder);
        os << "\n";
    }
    // The value is written only when it was given and differs from what the bone's place implies:
    // true below a parent, false for a top bone. A top bone with false therefore gets no line.
    if (hasParentScaleCompensate && parentScaleCompensate != (parent != nullptr))
        os << "    parent-scale-compensate " << (parentScaleCompensate ? "true\n" : "false\n");
    if (!dofs.dofs.empty()) {
        os << "    dof";
        KaWriteASFDofs(os, dofs);
        os << "\n";
        // Limit pairs follow the order of the DOFs on the line above, leaving out those that came
        // from a group.
        writeLimitLines(os, dofs.dofs, skeleton, "    limits ");
    }
    if (!attributes.empty()) {
        os << "    ";
        KaWriteASFAttributes(os, attributes);
        os << "\n";
    }
    if (!constants.empty()) {
        os << "    ";
        KaWriteASFConstants(os, constants);
        os << "\n";
    }
    os << "  end\n";
}

namespace {

// The :hierarchy section: per root its line of top bones, then the line of
// every bone of its tree that has children, in bone order. A bone's tree is
// that of its chain's top bone, found walking down from the tops once. A
// skeleton whose bones are in no tree (read without a :hierarchy) writes none;
// one whose bones are only partly placed has no text the reader takes.
bool writeHierarchy(std::ostream& os, const KaASF& skeleton)
{
    std::unordered_map<const KaASFBone*, std::vector<const KaASFBone*>> children;
    std::unordered_map<const KaASFRoot*, std::vector<const KaASFBone*>> tops, trees;
    std::unordered_map<const KaASFBone*, const KaASFRoot*> treeOf;
    std::unordered_set<const KaASFRoot*> roots(skeleton.roots.begin(), skeleton.roots.end());
    // Both maps collect bones in list order, which fixes the order of names on the written lines.
    // A top bone whose root is not in the skeleton's list is left out and so ends up in no tree.
    for (const KaASFBone* b : skeleton.bones) {
        if (b->parent)
            children[b->parent].push_back(b);
        else if (roots.count(b->root))
            tops[b->root].push_back(b);
    }
    for (const auto& top : tops)
        for (const KaASFBone* t : top.second) {
            // A stack replaces recursion, and the visiting order does not matter because only
            // treeOf is filled. Bones whose parents form a ring are never reached from a top and
            // stay without a tree.
            std::vector<const KaASFBone*> below {t};
            while (!below.empty()) {
                const KaASFBone* b = below.back();
                below.pop_back();
                treeOf[b] = top.first;
                auto c = children.find(b);
                if (c != children.end())
                    below.insert(below.end(), c->second.begin(), c->second.end());
            }
        }
    // treeOf holds only bones of the skeleton's list, so equal sizes mean that every bone has a
    // tree. A skeleton without bones passes as well, and its roots are still written below.
    if (treeOf.size() != skeleton.bones.size()) {
        // With some bones placed and others not, the first unplaced one is named in the error.
        // With none placed, the section is simply left out.
        if (!treeOf.empty()) {
            for (const KaASFBone* b : skeleton.bones)
                if (!treeOf.count(b)) {
                    KtPushError("Bone \"%s\" is in no tree of a root.", b->name.c_str());
                    return false;
                }
        }
        // The reader takes a :bonedata section at the end of the input for
        // a file cut short: an empty :skin section ends it when no skin
        // section follows.
        if (skeleton.skinFiles.empty() && skeleton.skins.empty())
            os << ":skin\n";
        return true;
    }
    for (const KaASFBone* b : skeleton.bones)
        trees[treeOf[b]].push_back(b);
    os << ":hierarchy\n  begin\n";
    // Walks the skeleton's list rather than a map, whose order is not fixed, so the same skeleton
    // gives the same text each time. A root without top bones still gets a line with its name.
    for (const KaASFRoot* r : skeleton.roots) {
        os << "    " << r->name;
        for (const KaASFBone* c : tops[r])
            os << ' ' << c->name;
        os << "\n";
        for (const KaASFBone* p : trees[r]) {
            auto c = children.find(p);
            // A bone without children already stands on the line above it in the tree. A root with
            // top bone hips, which has the children spine and thigh, gives one line for the root
            // and hips, then "hips spine thigh".
            if (c == children.end())
                continue;
            os << "    " << p->name;
            for (const KaASFBone* child : c->second)
                os << ' ' << child->name;
            os << "\n";
        }
    }
    os << "  end\n";
    return true;
}

} // namespace

// The parts return nothing, so their failures are seen through the message list. After the header
// the stream itself is not tested here; a caller with its own stream has to check it afterwards.
void KaASF::write(std::ostream& os) const
{
    KaMessageScope scope;
    writeHeader(os);
    if (KtErrorPending()) {
        KtPushError("Unable to write header info.");
        return;
    }
    for (const KaASFRoot* r : roots) {
        r->write(os, *this);
        if (KtErrorPending()) {
            KtPushError("Unable to write root.");
            return;
        }
    }
    if (!bones.empty()) {
        os << ":bonedata\n";
        for (const KaASFBone* b : bones) {
            b->write(os, *this);
            if (KtErrorPending()) {
                KtPushError("Unable to write bone.");
                return;
            }
        }
    }
    // The reason has already been pushed by writeHierarchy, so no message is added.
    if (!writeHierarchy(os, *this))
        return;
    // Each plain skin file gets a :skin line of its own, while the described skins share one :skin
    // section with a begin and end block each.
    for (const KtPath& f : skinFiles)
        os << ":skin " << unexpandedPath(f.path) << "\n";
    if (!skins.empty()) {
        os << ":skin\n";
        for (const KaASFSkin& s : skins) {
            os << "  begin\n    name " << s.name << "\n";
            if (!s.link.isNull())
                os << "    link " << s.link << "\n";
            os << "    ";
            s.units.writeLength(os, "units");
            os << "\n";
            // The first string alone decides whether the pair is written; the replacement always
            // goes with it.
            if (!s.prefixFrom.isNull())
                os << "    prefix \"" << escaped(s.prefixFrom) << "\" \"" << escaped(s.prefixTo) << "\"\n";
            if (!s.suffixFrom.isNull())
                os << "    suffix \"" << escaped(s.suffixFrom) << "\" \"" << escaped(s.suffixTo) << "\"\n";
            os << "    path \"" << unexpandedPath(s.path.path) << "\"\n  end\n";
        }
    }
}

void KaASF::writeFile(const char* path) const
{
    KaMessageScope scope;
    if (!KtCheckFileWritable(path, gMessageList))
        return;
    KtCompOFStream out(path);
    if (out.fail() || KtErrorPending()) {
        KtPushError("Unable to open '%s'.", path);
        return;
    }
    write(out);
    // Closing can flush text still held in the stream and fail in doing so, so the state is tested
    // only afterwards. Nothing here removes a partly written file.
    out.close();
    // A stream that failed after the header is a failed write too.
    if (KtErrorPending() || out.fail())
        KtPushError("Unable to write '%s'.", path);
}
