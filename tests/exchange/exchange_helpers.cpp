/*
 * Moves ASF skeletons between text and memory for tests and compares two of them piece by piece.
 * ReadASFText and WriteASFText go through string streams, so ExpectSkeletonsEqual can check a
 * round trip without files. Messages stay on the global gMessageList after a read, so a test calls
 * TakeMessages to collect them and to give the next read an empty list.
 */
#include "exchange_helpers.h"

#include "exchange/asf.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

std::vector<std::string> TakeMessages()
{
    std::vector<std::string> texts;
    // The texts are copied into std::string here, before the clear below, so they do not depend on
    // the messages they came from.
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        texts.push_back(m->text().c_str());
    gMessageList.clear();
    return texts;
}

bool HasMessage(const std::vector<std::string>& messages, const std::string& text)
{
    for (const std::string& m : messages)
        if (m == text)
            return true;
    return false;
}

std::string ReadFileText(const std::string& path)
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "ab\ncd\n" gives "a", "ab\n" and "ab\nc". A last line without a newline gets no half cut, and an
// empty line repeats the cut before it.
std::vector<std::string> Truncations(const std::string& text)
{
    std::vector<std::string> cuts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        cuts.push_back(text.substr(0, start + (i - start) / 2));
        // A cut after the final newline would be the whole text, which is no truncation.
        if (i + 1 < text.size())
            cuts.push_back(text.substr(0, i + 1));
        start = i + 1;
    }
    return cuts;
}

bool ReadASFText(KaASF& skeleton, const std::string& text)
{
    std::istringstream in(text);
    skeleton.read(in, KtStr("/data"));
    // This looks at the whole list, so an error left from an earlier read also gives false. Empty
    // the list first.
    return !gMessageList.errorPending();
}

std::string WriteASFText(const KaASF& skeleton)
{
    std::ostringstream out;
    skeleton.write(out);
    return out.str();
}

namespace {

// Numbers go through text with 9 decimals.
void expectNear(float a, float b) { EXPECT_NEAR(a, b, 2e-9 + 1e-6 * std::fabs(a)); }

// A failed ASSERT leaves this function but not its caller, which goes on to compare the remaining
// fields. The size checks come before the loops because these index both nodes with one counter.
void expectNodesEqual(const KaASFNode& a, const KaASFNode& b)
{
    SCOPED_TRACE(a.name.c_str());
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    ASSERT_EQ(a.rotationOrder.count(), b.rotationOrder.count());
    for (int i = 0; i < a.rotationOrder.count(); ++i)
        EXPECT_EQ(a.rotationOrder[i], b.rotationOrder[i]);
    ASSERT_EQ(a.dofs.dofs.size(), b.dofs.dofs.size());
    for (size_t i = 0; i < a.dofs.dofs.size(); ++i) {
        EXPECT_EQ(a.dofs.dofs[i].code, b.dofs.dofs[i].code);
        expectNear(a.dofs.dofs[i].lower, b.dofs.dofs[i].lower);
        expectNear(a.dofs.dofs[i].upper, b.dofs.dofs[i].upper);
    }
    expectNear(a.bodyMass, b.bodyMass);
    expectNear(a.cofMass, b.cofMass);
    ASSERT_EQ(a.constants.size(), b.constants.size());
    for (size_t i = 0; i < a.constants.size(); ++i) {
        const KaASFConst& ca = *a.constants[i];
        const KaASFConst& cb = *b.constants[i];
        EXPECT_EQ(ca.name, cb.name);
        // Both casts below follow the kind of ca, so cb must be of the same kind before either is
        // made.
        ASSERT_EQ(ca.isString(), cb.isString());
        if (ca.isString())
            EXPECT_EQ(static_cast<const KaASFStrConst&>(ca).value, static_cast<const KaASFStrConst&>(cb).value);
        else
            expectNear(static_cast<const KaASFFloatConst&>(ca).value, static_cast<const KaASFFloatConst&>(cb).value);
    }
    ASSERT_EQ(a.attributes.size(), b.attributes.size());
    for (size_t i = 0; i < a.attributes.size(); ++i)
        EXPECT_EQ(a.attributes[i].name, b.attributes[i].name);
}

template <class A> void expectArraysNear(const A& a, const A& b)
{
    ASSERT_EQ(a.count(), b.count());
    for (int i = 0; i < a.count(); ++i)
        expectNear(a[i], b[i]);
}

// The two skeletons own separate nodes, so links are compared by name, and a missing link needs a
// text of its own.
const char* nameOf(const KaASFNode* n) { return n ? n->name.c_str() : "(none)"; }

} // namespace

void ExpectSkeletonsEqual(const KaASF& a, const KaASF& b)
{
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.documentation, b.documentation);
    EXPECT_EQ(a.mass, b.mass);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.angle, b.angle);
    ASSERT_EQ(a.roots.size(), b.roots.size());
    for (size_t i = 0; i < a.roots.size(); ++i) {
        const KaASFRoot& ra = *a.roots[i];
        const KaASFRoot& rb = *b.roots[i];
        expectNodesEqual(ra, rb);
        for (int k = 0; k < 3; ++k)
            expectNear(ra.position[k], rb.position[k]);
        expectArraysNear(ra.orientation, rb.orientation);
        expectArraysNear(ra.axis, rb.axis);
        expectArraysNear(ra.scale, rb.scale);
    }
    ASSERT_EQ(a.bones.size(), b.bones.size());
    for (size_t i = 0; i < a.bones.size(); ++i) {
        const KaASFBone& ba = *a.bones[i];
        const KaASFBone& bb = *b.bones[i];
        expectNodesEqual(ba, bb);
        for (int k = 0; k < 3; ++k)
            expectNear(ba.direction[k], bb.direction[k]);
        expectNear(ba.length, bb.length);
        expectArraysNear(ba.axis, bb.axis);
        expectArraysNear(ba.axisOrder, bb.axisOrder);
        EXPECT_STREQ(nameOf(ba.parent), nameOf(bb.parent));
        EXPECT_STREQ(nameOf(ba.root), nameOf(bb.root));
        EXPECT_STREQ(nameOf(ba.firstChild), nameOf(bb.firstChild));
        // A flag that only restates the default, true with a parent and false without, counts the
        // same as no flag. With a parent, a given true yields false on this side, just as an
        // absent flag does, while a given false yields true.
        EXPECT_EQ(ba.hasParentScaleCompensate && ba.parentScaleCompensate != (ba.parent != nullptr),
            bb.hasParentScaleCompensate && bb.parentScaleCompensate != (bb.parent != nullptr));
    }
    ASSERT_EQ(a.skinFiles.size(), b.skinFiles.size());
    for (size_t i = 0; i < a.skinFiles.size(); ++i)
        EXPECT_EQ(a.skinFiles[i].path, b.skinFiles[i].path);
    ASSERT_EQ(a.skins.size(), b.skins.size());
    for (size_t i = 0; i < a.skins.size(); ++i) {
        const KaASFSkin& sa = a.skins[i];
        const KaASFSkin& sb = b.skins[i];
        EXPECT_EQ(sa.name, sb.name);
        EXPECT_EQ(sa.link, sb.link);
        EXPECT_EQ(sa.units, sb.units);
        EXPECT_EQ(sa.prefixFrom, sb.prefixFrom);
        EXPECT_EQ(sa.prefixTo, sb.prefixTo);
        EXPECT_EQ(sa.suffixFrom, sb.suffixFrom);
        EXPECT_EQ(sa.suffixTo, sb.suffixTo);
        EXPECT_EQ(sa.path.path, sb.path.path);
    }
}
