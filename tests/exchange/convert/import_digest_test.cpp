// The imports of HTR, BVH and ASF with AMC give the model, mapping, motion
// and messages they gave before their look-ups were indexed: files of a few
// hundred bodies are made here, imported (and exported again, where the
// format has an export), and a digest of everything that came out is
// compared with the one the earlier code gave, kept in
// tests/data/exchange/import_digests.txt.
#include "exchange/convert/amc_import.h"
#include "exchange/convert/bvh_convert.h"
#include "exchange/convert/htr_convert.h"

#include "exchange/amc.h"
#include "exchange/asf.h"
#include "exchange/bvh.h"
#include "exchange/htr.h"
#include "model/bone.h"
#include "model/material.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/unlocked_transform.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Nine significant digits are enough to tell any two different floats apart, so a change in the
// last bit of a value changes the digest.
std::string F(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// Keeps a null string apart from an empty one, which would otherwise look the same in the dump.
std::string S(const KtStr& s) { return s.isNull() ? "(null)" : "'" + std::string(s.c_str()) + "'"; }

std::string P(const KtPoint& p) { return F(p.x) + " " + F(p.y) + " " + F(p.z); }

// Writes the model as text in slot order, with polygons, meshes and muscles given only as counts.
// Any change to the layout of this text changes the digests, even when the imports stay the same.
std::string DumpModel(const KaModel& model)
{
    std::ostringstream out;
    out << "slots " << model.bodies.count() << "\n";
    for (int i = 0; i < model.bodies.count(); ++i) {
        const KaBody* b = model.bodies[i];
        // Explicit ids can leave gaps in the body table. An empty slot is written too, so a body
        // that moves to another slot is noticed.
        if (!b) {
            out << i << " -\n";
            continue;
        }
        // The stored parent id and the id reached through the parent pointer are both written, so
        // a link that disagrees with the id shows. A body without a parent gives -1.
        out << i << " id " << b->id() << " parent " << b->parentId() << " -> " << (b->parent() ? b->parent()->id() : -1)
            << " " << S(*b->name()) << " scale " << F(b->scale()) << "\n  m";
        for (float v : b->transform().m)
            out << " " << F(v);
        out << "\n  children";
        for (int c = 0; c < b->numChildren(); ++c)
            out << " " << b->child(c)->id();
        out << "\n  bones";
        for (const KaBone* bone : b->bones())
            out << " [" << bone->bodyId << " " << bone->materialId << " " << P(bone->first) << " " << P(bone->second)
                << "]";
        out << "\n";
    }
    // The bones are listed again in the model's own order, since the lists under the bodies do not
    // show how bones of different bodies follow each other.
    out << "bones " << model.bones.size() << "\n";
    for (const KaBone* bone : model.bones)
        out << bone->bodyId << " " << bone->materialId << " " << P(bone->first) << " " << P(bone->second) << "\n";
    for (const KaMaterial* m : KtListRange<KaMaterial*>(model.materials))
        out << "material " << m->id << " " << S(m->name) << "\n";
    out << "elements " << model.polygons.size() << " " << model.texturedPolygons.size() << " "
        << model.flexiblePolygons.size() << " " << model.tmeshes.size() << " " << model.texturedTMeshes.size() << " "
        << model.muscles.size() << "\n";
    return out.str();
}

// Writes the body maps in list order and their transforms in the order they are applied, as both
// orders are part of what an import must keep.
std::string DumpMapping(const KaMapping& mapping)
{
    std::ostringstream out;
    out << "variables " << mapping.numSysVars << " table " << mapping.bodyMapTable.count() << "\n";
    for (const KaUnlockedBodyMap* map : KtListRange<KaUnlockedBodyMap*>(mapping.bodyMaps)) {
        // Looks the map up by its body id and checks that the very same object comes back, which
        // ties the table to the list.
        out << "body " << map->bodyId << (mapping.bodyMap(map->bodyId) == map ? " in table" : " not in table")
            << " scales " << map->xScaleSysVar << " " << map->yScaleSysVar << " " << map->zScaleSysVar << "\n ";
        for (const KaUnlockedTransform* t : *map) {
            out << " " << t->getDofCode();
            // A transform driven by a combination is written as its constant followed by
            // id*coefficient pairs. Otherwise the single variable is written, so an rx on variable
            // 7 reads "4=7".
            if (const KaSysVarComb* c = t->getSysVarComb()) {
                out << "(" << F(c->constant);
                for (int k = 0; k < c->ids.count(); ++k)
                    out << " " << c->ids[k] << "*" << F(c->coefficients[k]);
                out << ")";
            } else {
                out << "=" << t->sysVar();
            }
        }
        for (const KaBodyMapAttribute& a : map->attributes)
            out << "\n  attribute " << S(a.name) << " " << a.type << " " << a.sysVar;
        out << "\n";
    }
    return out.str();
}

// Writes the properties, then each frame with its id, timecode, tags and values. A frame without a
// timecode gets "-", which differs from a timecode of 0.
std::string DumpMotion(const KaMotion& motion)
{
    std::ostringstream out;
    out << "frames " << motion.frameCount() << " variables " << motion.sysVarCount() << "\n";
    for (const auto& p : motion.properties())
        out << "property " << S(p.first) << " " << S(p.second) << "\n";
    for (int k = 0; k < motion.frameCount(); ++k) {
        const KaFrame& f = *motion.frame(k);
        out << "frame " << f.id << " timecode "
            << (f.masterTimecode.isNull() ? std::string("-") : std::to_string(f.masterTimecode.value())) << " "
            << F(f.subFrame) << " tags " << S(f.tags.toText(false)) << "\n ";
        for (const KaVar& v : f.values)
            out << " " << F(v.value);
        out << "\n";
    }
    return out.str();
}

// The pending messages, oldest first.
std::string DumpMessages()
{
    std::vector<std::string> texts;
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        texts.push_back(std::string(m->isError() ? "error " : "warning ") + m->text().c_str());
    std::string out;
    // The walk from the top meets the newest message first, so the texts are joined in reverse.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        out += *it + "\n";
    return out;
}

// The 64-bit FNV-1a hash: xor each byte in, then multiply, wrapping at 64 bits. Going through
// unsigned char keeps bytes above 127 from being sign-extended, so the result does not depend on
// whether plain char is signed.
uint64_t Digest(const std::string& text)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// One line per part: the import, the part, its digest and its line count.
class Digests {
public:
    // The digest is padded to 16 hex digits, so the lines keep one form. The line count beside it
    // gives a first hint of whether a difference added or removed lines or only altered some.
    void add(const std::string& import, const std::string& part, const std::string& dump)
    {
        char line[200];
        std::snprintf(line, sizeof line, "%s %s %016llx %zu\n", import.c_str(), part.c_str(),
            static_cast<unsigned long long>(Digest(dump)), size_t(std::count(dump.begin(), dump.end(), '\n')));
        text += line;
    }
    // Adds the four parts in a fixed order, which the stored file shares. The messages come from
    // the global list and not from an argument, so this has to run before a later step adds more.
    void addImport(const std::string& import, const KaModel& model, const KaMapping& mapping, const KaMotion& motion)
    {
        add(import, "messages", DumpMessages());
        add(import, "model", DumpModel(model));
        add(import, "mapping", DumpMapping(mapping));
        add(import, "motion", DumpMotion(motion));
    }

    // Grows by one line per part and is compared as a whole at the end, so the order of the calls
    // matters as much as the digests.
    std::string text;
};

// A fixed sequence of numbers, so that every run makes the same files.
class Sequence {
public:
    // Gives a number from 0 to n - 1, so n must not be 0. The unsigned state wraps around by
    // definition, and the higher bits are used. From the starting state 7, the first call shifts
    // down to 52332, so next(8) gives 4.
    unsigned next(unsigned n)
    {
        mState = mState * 1103515245u + 12345u;
        return (mState >> 16) % n;
    }

private:
    // Every new object starts from the same state, so each text is the same however many others
    // were made before it.
    unsigned mState = 7;
};

// The strides 113 and 37 below share no factor with 300, which is why they reach every segment
// exactly once. Another count would need strides checked again, and new digests.
const int kSegments = 300;

// Segments in trees under a few roots, their base positions and motions in
// orders of their own; some motions vary nothing, and a few segments have
// none.
std::string HTRText()
{
    const int n = kSegments;
    std::string text = "[Header]\nFileType htr\nDataType HTRS\nFileVersion 1\nNumSegments " + std::to_string(n)
        + "\nNumFrames 3\nDataFrameRate 30\nEulerRotationOrder YXZ\nCalibrationUnits mm\nRotationUnits Degrees\n"
          "GlobalAxisofGravity Y\nBoneLengthAxis Y\nScaleFactor 1.0\n[SegmentNames&Hierarchy]\n";
    Sequence random;
    for (int i = 0; i < n; ++i) {
        // Every 60th segment is a root, and the roots alternate between "GLOBAL" and "global". Any
        // other segment hangs on one of up to six segments just before it: Seg100 gets a parent
        // from Seg94 to Seg99. A parent therefore always precedes its children.
        const std::string parent = i % 60 == 0 ? (i % 120 ? "global" : "GLOBAL")
                                               : "Seg" + std::to_string(i - 1 - int(random.next(std::min(i, 6))));
        text += "Seg" + std::to_string(i) + "\t" + parent + "\n";
    }
    text += "[BasePosition]\n";
    for (int k = 0; k < n; ++k) {
        // Goes through the segments as 0, 113, 226, 39 and so on, so the base positions cannot be
        // matched to the hierarchy by place.
        const int i = k * 113 % n;
        // Seg1, for example, gets the translation 1, 11.5, -1, the rotation 13, -13, 1 and the
        // length 6.
        text += "Seg" + std::to_string(i) + "\t" + std::to_string(i % 7) + "\t" + std::to_string(10 + i % 5) + ".5\t-"
            + std::to_string(i % 3) + "\t" + std::to_string(i * 13 % 90) + "\t" + std::to_string(i * 7 % 45 - 20) + "\t"
            + std::to_string(i % 30) + "\t" + std::to_string(5 + i % 11) + "\n";
    }
    for (int k = 0; k < n; ++k) {
        const int i = k * 37 % n;
        // Segments 5, 28, 51 and so on get no motion section at all.
        if (i % 23 == 5)
            continue;
        text += "[Seg" + std::to_string(i) + "]\n";
        for (int f = 1; f <= 3; ++f) {
            const int v = (i + 3 * f) % 17;
            // Kind 0 varies nothing, kind 1 only rx, kind 2 also tx and ry, and kind 3 all six
            // columns. The varying number moves on by 3 modulo 17 per frame, so it does differ:
            // Seg6 gets 9.25, 12.25 and 15.25.
            const int kind = i % 4;
            auto value = [&](bool varies) { return varies ? std::to_string(v) + ".25" : std::string("0"); };
            text += std::to_string(f) + "\t" + value(kind >= 2) + "\t" + value(kind == 3) + "\t" + value(kind == 3)
                + "\t" + value(kind >= 1) + "\t" + value(kind >= 2) + "\t" + value(kind == 3) + "\t1\n";
        }
    }
    return text;
}

// A joint and its subtree, numbered in the order written.
void BVHJoint(std::string& text, Sequence& random, int& count, int depth, bool root)
{
    // The counter is shared by reference through the whole recursion, so it numbers the joints in
    // the order they are written and also limits their total.
    const int k = count++;
    // Names repeat on purpose of the pattern: "Left Arm", which also holds a space, returns every
    // 40 joints, and joint 36 is called J6 just like joint 6.
    std::string name = k % 40 == 7 ? "Left Arm" : k % 9 == 0 ? "J" + std::to_string(k % 30) : "J" + std::to_string(k);
    static const char* const kChannels[] = {"3 Zrotation Xrotation Yrotation", "1 Xrotation", "0",
        "4 Yposition Xrotation Zrotation Yrotation", "3 Xrotation Yrotation Zrotation"};
    text += std::string(root ? "ROOT " : "JOINT ") + name + "\n{\nOFFSET " + std::to_string(k % 3) + " "
        + std::to_string(1 + k % 4) + " -" + std::to_string(k % 2) + ".5\nCHANNELS "
        + (root ? "6 Xposition Yposition Zposition Zrotation Xrotation Yrotation" : kChannels[k % 5]) + "\n";
    // A root gets one to four children and another joint none to two. Below depth 25 there are
    // none, which bounds the recursion.
    const int children = depth > 25 ? 0 : int(random.next(root ? 4 : 3)) + (root ? 1 : 0);
    // The count is tested before each child, so the joints stop at exactly kSegments even in the
    // middle of a family.
    for (int c = 0; c < children && count < kSegments; ++c)
        BVHJoint(text, random, count, depth + 1, false);
    // Most leaves get an end site, but a leaf whose number leaves 1 when divided by 6 goes
    // without, so both forms occur.
    if (children == 0 && k % 6 != 1)
        text += "End Site\n{\nOFFSET 0 " + std::to_string(k % 5) + " 1\n}\n";
    text += "}\n";
}

// Makes roots with their trees until all joints are used, then three frames of values. The number
// of channels is handed back through the argument.
std::string BVHText(int& channels)
{
    std::string text = "HIERARCHY\n";
    Sequence random;
    int count = 0;
    while (count < kSegments)
        BVHJoint(text, random, count, 0, true);
    // The hierarchy is first read with an empty motion, just to learn how many values a frame line
    // needs.
    std::istringstream in(text + "MOTION\nFrames: 0\nFrame Time: 0.1\n");
    KaBVH bvh;
    bvh.read(in);
    channels = bvh.countChannels();
    text += "MOTION\nFrames: 3\nFrame Time: 0.0333333\n";
    for (int f = 0; f < 3; ++f) {
        // The first channel runs through -40.5, -9.5 and 22.5 over the three frames.
        for (int c = 0; c < channels; ++c)
            text += (c ? " " : "") + std::to_string((f * 31 + c * 7) % 97 - 40) + ".5";
        text += "\n";
    }
    return text;
}

// Three roots and bones below them in trees, some with explicit ids (so
// that the body table has gaps), DOFs of several kinds, attributes, and
// names that the motion writes in another case.
std::string ASFText()
{
    std::string text = ":version 2.2\n:name digest\n:units\n  mass kg\n  length in\n  angle deg\n";
    const char* const roots[] = {"hips", "prop", "Cam"};
    for (int r = 0; r < 3; ++r)
        text += std::string(":root\n  name ") + roots[r] + "\n  axis xyz\n  order tx ty tz rz ry rx\n  position "
            + std::to_string(r) + " 1 0\n  orientation 0 " + std::to_string(10 * r) + " 0\n"
            + (r == 1 ? "  attr weight\n  const weight.type \"int\"\n" : "");
    text += ":bonedata\n";
    static const char* const kDofs[] = {"rx ry rz", "rz", "", "tx ty tz rz ry rx", "rx sx", "ry rx"};
    for (int i = 0; i < kSegments; ++i) {
        text += "  begin\n";
        // Bones 3, 13, 23 and so on name their own ids, 2009, 2039, 2069, far above the number of
        // bones.
        if (i % 10 == 3)
            text += "    id " + std::to_string(2000 + 3 * i) + "\n";
        text += "    name " + std::string(i % 8 == 5 ? "Arm" : "b") + std::to_string(i) + "\n    direction 0 "
            + std::to_string(1 + i % 3) + " " + std::to_string(i % 2) + "\n    length " + std::to_string(1 + i % 4)
            + ".5\n    axis 0 0 " + std::to_string(i * 11 % 90) + " xyz\n";
        // Every sixth bone has an empty entry in the table and gets no dof line.
        if (*kDofs[i % 6])
            text += std::string("    dof ") + kDofs[i % 6] + "\n";
        if (i % 7 == 2)
            text += "    attr stiff label\n    const label.type \"string\"\n";
        text += "  end\n";
    }
    text += ":hierarchy\n  begin\n";
    Sequence random;
    std::vector<std::string> names;
    for (int i = 0; i < kSegments; ++i)
        names.push_back(std::string(i % 8 == 5 ? "Arm" : "b") + std::to_string(i));
    // Indices below kSegments stand for the bones and the last three for the roots.
    std::vector<std::vector<std::string>> children(kSegments + 3);
    for (int i = 0; i < kSegments; ++i) {
        // The first three bones go to one root each, so no root is left without a child. After
        // that a draw of 0 out of 8 puts a bone under a root, and otherwise its parent is one of
        // up to five bones just before it.
        const unsigned up = random.next(i < 3 ? 1 : 8);
        const int parent = up == 0 || i < 3 ? kSegments + i % 3 : i - 1 - int(random.next(std::min(i, 5)));
        children[size_t(parent)].push_back(names[size_t(i)]);
    }
    // The lines of the bones come before those of the roots, so a bone's children are listed
    // before the bone itself is tied to a root.
    for (int p = 0; p < kSegments + 3; ++p) {
        if (children[size_t(p)].empty())
            continue;
        text += "    " + (p >= kSegments ? std::string(roots[p - kSegments]) : names[size_t(p)]);
        for (const std::string& c : children[size_t(p)])
            text += " " + c;
        text += "\n";
    }
    return text + "  end\n";
}

// Three samples naming the nodes in an order of their own; a few bones are
// left out, a few are written in upper case, and one node is unknown.
std::string AMCText(const KaASF& asf, bool byChannel)
{
    std::string text = ":version 2.2\n:samples-per-second 60\n";
    text += byChannel ? ":fully-specified-by-channel\n" : "";
    text += ":units\n  length in\n  angle deg\n:samples\n";
    // The roots come first, so indices 0 to 2 are the roots and the bones follow in file order.
    std::vector<const KaASFNode*> nodes;
    for (const KaASFRoot* r : asf.roots)
        nodes.push_back(r);
    for (const KaASFBone* b : asf.bones)
        nodes.push_back(b);
    for (int s = 1; s <= 3; ++s) {
        text += std::to_string(s) + "\n";
        if (s == 2)
            text += ":meta take two\n";
        for (size_t k = 0; k < nodes.size(); ++k) {
            // With 303 nodes a stride of 7 still visits each one once, in an order unlike that of
            // the skeleton.
            const size_t i = k * 7 % nodes.size();
            const KaASFNode& node = *nodes[i];
            if (i % 29 == 11)
                continue;
            std::string name = node.name.c_str();
            // Only the positional form changes the case of names, so the other form covers names
            // that match exactly.
            if (!byChannel && i % 31 == 4)
                for (char& c : name)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
            text += name;
            // The values start from node index plus sample number and count up by one per DOF, so
            // they change from sample to sample.
            int v = int(i) + s;
            for (const KaASFDof& d : node.dofs.dofs) {
                // By channel, each value carries its DOF name, as in "rx=5.5". In the other form
                // only the position tells the values apart, so they must follow the node's DOF
                // order.
                if (byChannel)
                    text += " " + std::string(KaASFDofName(d.code).c_str()) + "=";
                else
                    text += " ";
                text += std::to_string(v++ % 50) + ".5";
            }
            for (const KaASFAttr& a : node.attributes) {
                // The label was declared as a string and needs a quoted value such as "l2" in
                // sample 2; other attributes get a plain number.
                const bool label = a.name == "label";
                text += std::string(" ") + (byChannel ? std::string(a.name.c_str()) + "=" : "")
                    + (label ? "\"l" + std::to_string(s) + "\"" : std::to_string(s + int(i) % 3));
            }
            text += "\n";
        }
        if (!byChannel)
            text += "ghost 1 2\n";
    }
    return text;
}

TEST(ImportDigest, ImportsGiveWhatTheyGaveBefore)
{
    Digests digests;
    {
        gMessageList.clear();
        KaHTR htr;
        std::istringstream in(HTRText());
        htr.read(in, 0);
        ASSERT_FALSE(gMessageList.hasMessages()) << DumpMessages();
        KaModel model;
        KaMapping mapping;
        KaMotion motion;
        KaImportHTR(model, mapping, motion, htr);
        ASSERT_EQ(model.countBodies(), kSegments);
        digests.addImport("htr", model, mapping, motion);
        KaHTR out;
        KaExportHTR(out, htr, htr.hierarchy, model, mapping, motion);
        std::ostringstream written;
        out.write(written);
        // The list has not been cleared since the import, so this part holds the import's messages
        // as well as the export's.
        digests.add("htr", "export", DumpMessages() + written.str());
    }
    for (float scale : {1.0f, 2.5f}) {
        gMessageList.clear();
        int channels = 0;
        const std::string text = BVHText(channels);
        KaBVH bvh;
        std::istringstream in(text);
        bvh.read(in);
        ASSERT_FALSE(gMessageList.hasMessages()) << DumpMessages();
        ASSERT_GT(channels, kSegments);
        KaModel model;
        KaMapping mapping;
        KaMotion motion;
        // The flag before the scale is true only for the run at scale 1, so the two runs cover
        // both of its values.
        KaImportBVH(model, mapping, motion, bvh, scale == 1.0f, scale);
        ASSERT_EQ(model.countBodies(), kSegments);
        const std::string name = "bvh" + F(scale);
        digests.addImport(name, model, mapping, motion);
        KaMapping standard;
        KaMotion standardMotion;
        KaStandardizeMapping(standard, standardMotion, model, mapping, motion);
        digests.add(name, "standard", DumpMapping(standard) + DumpMotion(standardMotion));
        KaBVH out;
        // Exports with the inverse scale, 0.4 for the run at 2.5, to undo the scaling of the
        // import.
        KaExportBVH(out, model, mapping, motion, true, true, 0.05f, 1.0f / scale, true);
        std::ostringstream written;
        out.write(written);
        digests.add(name, "export", DumpMessages() + written.str());
    }
    for (bool byChannel : {false, true}) {
        gMessageList.clear();
        KaASF asf;
        std::istringstream in(ASFText());
        asf.read(in, KtStr());
        ASSERT_FALSE(gMessageList.hasMessages()) << DumpMessages();
        KaAMC amc;
        std::istringstream motionText(AMCText(asf, byChannel));
        amc.read(motionText, KtStr());
        // Only errors stop the test here, unlike the checks above; warnings go on into the
        // messages digest.
        ASSERT_FALSE(gMessageList.errorPending()) << DumpMessages();
        KaModel model;
        KaMapping mapping;
        KaMotion motion;
        KaImportASFAndAMC(model, mapping, motion, asf, amc);
        // The three roots become bodies of their own beside the 300 bones.
        ASSERT_EQ(model.countBodies(), kSegments + 3);
        ASSERT_EQ(motion.frameCount(), 3);
        digests.addImport(byChannel ? "asf-amc-by-channel" : "asf-amc", model, mapping, motion);
    }
    gMessageList.clear();
    // If the file cannot be opened, the expected text stays empty and the comparison fails, so a
    // lost file cannot pass unnoticed.
    std::ifstream in(PIXREEL_TEST_DATA "/exchange/import_digests.txt");
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(digests.text, expected.str());
}

} // namespace
