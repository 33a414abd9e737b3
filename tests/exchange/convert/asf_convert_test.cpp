/*
 * Checks the conversions between ASF skeletons, AMC motion, the internal model, mapping and
 * motion, and BVH files. Skeleton and motion text, from strings or data files, goes through the
 * readers into a mapping, bodies and frames, and several tests then send the result back out and
 * compare it with what went in. Posed joints are also compared with positions worked out here by a
 * small double-precision matrix kit that shares no code with the converters' own transforms.
 * Errors and notices arrive through the global gMessageList, which outlives a single test, so it
 * is cleared before a step whose messages are examined.
 */
#include "exchange/convert/amc_export.h"
#include "exchange/convert/amc_import.h"
#include "exchange/convert/amc_timecodes.h"
#include "exchange/convert/asf_from_model.h"
#include "exchange/convert/asf_mapping.h"
#include "exchange/convert/asf_model.h"
#include "exchange/convert/bvh_convert.h"

#include "exchange/amc.h"
#include "exchange/asf.h"
#include "exchange/bvh.h"
#include "model/body.h"
#include "model/bone.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"
#include "motion/unlocked_transform.h"
#include "tests/toolkit/scratch_dir.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/timecode_stream.h"
#include "wavefront/skin_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The macro is a string literal joined to the path at compile time. The trailing slash matters,
// because callers append bare file names.
const std::string kReal = PIXREEL_TEST_DATA "/real/asf-amc/";

// Every pending message, newest first, one per line.
std::string Messages()
{
    // The result serves two purposes: it is streamed into assertions as failure text, and tests
    // search it for the wording of a message.
    std::string out;
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        out += std::string(m->text().c_str()) + "\n";
    return out;
}

// Looks at isError on each pending message, so notices don't count. A successful import may well
// leave notices, such as the one about generated missing AMC values, and those must not fail a
// test.
bool AnyError()
{
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        if (m->isError())
            return true;
    return false;
}

// The real skeleton and its walk.
void ReadRealWalk(KaASF& asf, KaAMC& amc)
{
    // Messages left by an earlier test would otherwise make the assertion below fail.
    gMessageList.clear();
    asf.readFile((kReal + "skeleton.asf").c_str());
    amc.readFile((kReal + "walking.amc").c_str());
    ASSERT_FALSE(AnyError()) << Messages();
}

// Parses a skeleton from a string and asserts that nothing went wrong, printing the text itself if
// it did. gtest's ASSERT macros need a function returning void, so the result comes back through
// the reference parameter.
void ReadASF(KaASF& asf, const std::string& text)
{
    gMessageList.clear();
    std::istringstream in(text);
    asf.read(in, KtStr());
    ASSERT_FALSE(gMessageList.errorPending()) << text;
}

// Motion counterpart of ReadASF. It also clears the message list, so a test that wants messages
// from the skeleton has to look at them before calling this.
void ReadAMC(KaAMC& amc, const std::string& text)
{
    gMessageList.clear();
    std::istringstream in(text);
    amc.read(in, KtStr());
    ASSERT_FALSE(gMessageList.errorPending()) << text;
}

// The shared small skeleton: a root with six DOFs, "upper" with rz and rx, "lower" with rx, ry and
// rz, and "still" with none, which makes 6 + 2 + 3 = 11 system variables. Many tests depend on
// these numbers, on the lengths 2, 3 and 1, and on the exact spelling of the hierarchy lines, so a
// change here ripples through them.
const char* const kTwoBones = ":version 1.10\n:name two\n:units\n  mass 1.0\n  length 1.0\n  angle deg\n"
                              ":root\n  order TX TY TZ RX RY RZ\n  axis XYZ\n  position 1 2 3\n"
                              "  orientation 0 0 0\n:bonedata\n"
                              "  begin\n    id 1\n    name upper\n    direction 0 1 0\n    length 2\n"
                              "    axis 0 0 30 XYZ\n    dof rz rx\n  end\n"
                              "  begin\n    id 2\n    name lower\n    direction 1 0 0\n    length 3\n"
                              "    axis 0 0 0 XYZ\n    dof rx ry rz\n  end\n"
                              "  begin\n    id 3\n    name still\n    direction 0 0 1\n    length 1\n"
                              "    axis 0 0 0 XYZ\n  end\n"
                              ":hierarchy\n  begin\n    root upper\n    upper lower still\n  end\n";

// The transforms of a body map as "Tx1 Rz0 ...".
std::string Transforms(const KaUnlockedBodyMap& map)
{
    // One entry per transform, in the order the map holds them: R or T, the axis letter, then the
    // system variable. A variable of 0 means the transform is present but not driven by the
    // motion.
    std::string out;
    for (const KaUnlockedTransform* t : map) {
        if (!out.empty())
            out += ' ';
        out += t->isRotation() ? 'R' : 'T';
        // Relies on axis being 0, 1 or 2 for x, y and z.
        out += char('x' + int(t->axis));
        out += std::to_string(t->sysVar());
    }
    return out;
}

// Variables are handed out bone after bone, translations first, then rotations from the last DOF
// to the first. The root lists RX RY RZ after its translations, so they become Rz4 Ry5 Rx6;
// "upper" lists rz rx and gets Rx7 Rz8. Transforms the skeleton doesn't name follow with variable
// 0.
TEST(ASFMapping, NumbersTranslationsThenRotationsInReverseDofOrder)
{
    KaASF asf;
    ReadASF(asf, kTwoBones);
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    EXPECT_FALSE(gMessageList.errorPending());
    // The skeleton text gives the root no id, so the one assigned by the reader is looked up
    // instead of being written as a constant.
    const int root = asf.roots[0]->id;
    ASSERT_TRUE(mapping.bodyMap(root));
    ASSERT_TRUE(mapping.bodyMap(1));
    ASSERT_TRUE(mapping.bodyMap(2));
    EXPECT_FALSE(mapping.bodyMap(3)); // no DOFs, no attributes
    EXPECT_EQ(Transforms(*mapping.bodyMap(root)), "Tx1 Ty2 Tz3 Rz4 Ry5 Rx6");
    EXPECT_EQ(Transforms(*mapping.bodyMap(1)), "Rx7 Rz8 Tx0 Ty0 Tz0 Ry0");
    EXPECT_EQ(Transforms(*mapping.bodyMap(2)), "Rz9 Ry10 Rx11 Tx0 Ty0 Tz0");
    // 6 for the root, 2 for "upper" and 3 for "lower"; "still" adds nothing.
    EXPECT_EQ(mapping.numSysVars, 11);
}

// Hierarchy lines before the root's own line left their bones without root,
// and the mapping without their body maps.
TEST(ASFMapping, BonesLinkedBeforeTheRootLineGetBodyMaps)
{
    std::string text = kTwoBones;
    // Must match two neighbouring lines of kTwoBones character for character. If find came back
    // with npos, replace would throw std::out_of_range.
    const std::string ordered = "    root upper\n    upper lower still\n";
    text.replace(text.find(ordered), ordered.size(), "    upper lower still\n    root upper\n");
    KaASF asf;
    ReadASF(asf, text);
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    EXPECT_FALSE(gMessageList.errorPending());
    EXPECT_TRUE(mapping.bodyMap(1));
    EXPECT_TRUE(mapping.bodyMap(2));
}

// The root takes variables 1 to 6, so the arm's rx is 7 and its sx is 8. Attributes are numbered
// after the DOFs: "plain", which has no type constant, is a Float with 9 and "flag" a Boolean with
// 10. The string and vector attributes are listed too but get variable 0, since a system variable
// carries a number.
TEST(ASFMapping, ScalesAttributesAndSharedGroups)
{
    KaASF asf;
    ReadASF(asf,
        ":version 2.2\n:name s\n:units\n  mass kg\n  length in\n  angle deg\n"
        ":root\n  name hips\n  axis xyz\n  order tx ty tz rx ry rz\n  position 0 0 0\n"
        "  orientation 0 0 0\n:bonedata\n  begin\n    id 1\n    name arm\n    direction 0 1 0\n"
        "    length 2\n    axis 0 0 0 xyz\n    dof rx sx\n    attr plain flag text shape\n"
        "    const flag.type \"BOOLEAN\" text.type \"string\" shape.type \"vector\"\n  end\n"
        ":hierarchy\n  begin\n    hips arm\n  end\n");
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    const KaUnlockedBodyMap* map = mapping.bodyMap(1);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->rxSysVar(), 7);
    EXPECT_EQ(map->xScaleSysVar, 8);
    ASSERT_EQ(map->attributes.count(), 4);
    const std::pair<int, KaBodyMapAttribute::Type_t> expected[] = {{9, KaBodyMapAttribute::Float},
        {10, KaBodyMapAttribute::Boolean}, {0, KaBodyMapAttribute::String}, {0, KaBodyMapAttribute::Other}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(map->attributes[i].sysVar, expected[i].first) << i;
        EXPECT_EQ(map->attributes[i].type, expected[i].second) << i;
    }
    // With the last argument false the same bone keeps its body map, but the map lists no
    // attributes.
    KaMapping without;
    KaBuildMappingFromASF(without, asf, false);
    EXPECT_EQ(without.bodyMap(1)->attributes.count(), 0);

    // Two DOFs linked to one group and code share a variable.
    KaASFDofGroup group;
    group.append(4);
    group.append(5);
    // Remembers which variable a group and code pair received. The same vector has to go through
    // all three calls, or the second DOF could not find the variable of the first.
    std::vector<DOFGroupSV> groups;
    KaASFDof first, second, third;
    first.group = second.group = third.group = &group;
    first.code = second.code = 5;
    third.code = 4;
    // The first call takes 20 and moves next on to 21. The second has the same group and code, so
    // it gets 20 again and leaves next alone. The third shares the group but has code 4, so it
    // takes 21.
    int next = 20, v1 = 0, v2 = 0, v3 = 0;
    KaAssignDofSysVar(v1, next, first, groups);
    KaAssignDofSysVar(v2, next, second, groups);
    KaAssignDofSysVar(v3, next, third, groups);
    EXPECT_EQ(v1, 20);
    EXPECT_EQ(v2, 20);
    EXPECT_EQ(v3, 21);
}

TEST(ASFMapping, LengthDofIsAnErrorButTheMappingCompletes)
{
    KaASF asf;
    ReadASF(asf, kTwoBones);
    // Code 7 is the 'l' DOF named in the expected message. It reports an error yet uses no system
    // variable, which is why the total stays at 11.
    asf.bones[0]->dofs.append(7);
    gMessageList.clear();
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    EXPECT_TRUE(AnyError());
    EXPECT_NE(Messages().find("contains the 'l' degree\nof freedom"), std::string::npos);
    EXPECT_EQ(mapping.numSysVars, 11);
}

// Body ids equal the bone ids of the file, body 0 also exists, and the root has the id chosen by
// the reader. At rest a child's origin lies at the end of its parent's bone.
TEST(ASFModel, BonesStartWhereTheirParentEnds)
{
    KaASF asf;
    ReadASF(asf, kTwoBones);
    KaModel model;
    KaBuildBodiesFromASF(model, asf);
    ASSERT_FALSE(gMessageList.errorPending());
    const int root = asf.roots[0]->id;
    ASSERT_TRUE(model.body(0));
    ASSERT_TRUE(model.body(root));
    ASSERT_TRUE(model.body(3));
    EXPECT_EQ(*model.body(2)->name(), "lower");
    EXPECT_EQ(model.body(2)->parent(), model.body(1));
    // A bone linked directly to the root gets the root's body as its parent.
    EXPECT_EQ(model.body(1)->parent(), model.body(root));
    // Root body at its position, degenerate bone.
    const KtPoint p = model.body(root)->transform().translation();
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    ASSERT_EQ(model.body(root)->bones().count(), 1);
    EXPECT_FLOAT_EQ(model.body(root)->bones()[0]->second.y, 0.0f);
    // Both children of upper start at its end (0, 2, 0) above the root.
    for (int id : {2, 3}) {
        KtCoordSystem g;
        KaGetRestGlobalCoordSystem(g, *model.body(id));
        const KtPoint q = g.translation();
        EXPECT_NEAR(q.x, 1.0f, 1e-5f) << id;
        EXPECT_NEAR(q.y, 4.0f, 1e-5f) << id;
        EXPECT_NEAR(q.z, 3.0f, 1e-5f) << id;
    }
    // The bone of upper ends at direction x length, in its body's axes.
    KtCoordSystem g;
    // Taking the stored end point through the body's global transform has to give the same point
    // at which the children start, so bone ends and child offsets are checked against each other.
    KaGetRestGlobalCoordSystem(g, *model.body(1));
    KtPoint end;
    g.transformPoint(end, model.body(1)->bones()[0]->second);
    EXPECT_NEAR(end.y, 4.0f, 1e-5f);
    EXPECT_NEAR(end.x, 1.0f, 1e-5f);
}

// A version-1 skeleton offers the paths set with setSkinFiles; a version-2 one offers its own
// skins followed by the additional list. In both cases the selection is an array of flags indexed
// by position in that sequence.
TEST(ASFModel, SkinsFollowVersionAndSelection)
{
    KaASF old;
    ReadASF(old, kTwoBones);
    KtArray<KtStr> paths(3);
    paths[0] = "/a.obj", paths[1] = "/b.obj", paths[2] = "/c.obj";
    old.setSkinFiles(paths);
    KtArray<bool> select(3);
    select[0] = true, select[1] = false, select[2] = true;
    KtArray<KaSkinFileParams> out;
    // The flags true, false, true keep the first and third path, and the length factor passed in
    // is handed on unchanged.
    KaCollectSkinFileParams(out, old, nullptr, nullptr, &select, 2.0f);
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(out[0].path, "/a.obj");
    EXPECT_EQ(out[1].path, "/c.obj");
    EXPECT_FLOAT_EQ(out[1].lengthFactor, 2.0f);
    KtArray<KaSkinFileParams> none;
    // A selection that exists but has no entries takes nothing, even though a skin path is given
    // in the same call.
    KtArray<bool> empty;
    KaCollectSkinFileParams(none, old, "/given.obj", nullptr, &empty, 1.0f);
    EXPECT_EQ(none.count(), 0);

    // The copy still carries the three version-1 paths. Once the version is 2 they take no
    // position in the selection: index 0 is "/one.obj", 1 is "/two.obj" and 2, from the additional
    // list, is "/three.obj".
    KaASF asf = old;
    asf.version = 2;
    KaASFSkin s;
    s.path.path = "/one.obj";
    asf.addSkin(s);
    s.path.path = "/two.obj";
    // The same variable is reused for the second skin, so the prefixes belong to "/two.obj" and
    // not to "/one.obj".
    s.prefixFrom = "L_", s.prefixTo = "left_";
    asf.addSkin(s);
    std::vector<KaASFSkin> more(1);
    more[0].path.path = "/three.obj";
    select[0] = false, select[1] = true, select[2] = true;
    KtArray<KaSkinFileParams> two;
    KaCollectSkinFileParams(two, asf, nullptr, &more, &select, 1.0f);
    ASSERT_EQ(two.count(), 2);
    EXPECT_EQ(two[0].path, "/two.obj");
    EXPECT_EQ(two[0].removePrefix, "L_");
    EXPECT_EQ(two[0].putPrefix, "left_");
    EXPECT_EQ(two[1].path, "/three.obj");
    EXPECT_NEAR(two[1].lengthFactor, 1.0f / 2.54f, 1e-5f); // centimetres
}

// ---------------------------------------------------------------- import

using Mat = std::array<double, 9>; // row-major, column vectors

// Plain matrix product a·b. With column vectors b acts first, which InOrder and ExpectedJoints
// build on. The result starts at zero because the innermost loop accumulates into it.
Mat Mul(const Mat& a, const Mat& b)
{
    Mat r {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

// For a rotation matrix the transpose is the inverse; ExpectedJoints uses it as C⁻¹.
Mat Transposed(const Mat& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

// Right-handed rotation about axis 0, 1 or 2 for X, Y or Z, with the angle in radians. For
// example, 90 degrees about Z gives c = 0 and s = 1 and takes (1, 0, 0) to (0, 1, 0).
Mat Axis(int axis, double radians)
{
    const double c = std::cos(radians), s = std::sin(radians);
    if (axis == 0)
        return {1, 0, 0, 0, c, -s, 0, s, c};
    if (axis == 1)
        return {c, 0, s, 0, 1, 0, -s, 0, c};
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// Rotations applied in the listed order: the first acts first.
Mat InOrder(const std::vector<std::pair<int, double>>& rotations)
{
    // An empty list returns this identity, so a bone without rotations simply follows its parent.
    Mat m {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Each later rotation is multiplied on from the left: the list X, Y yields Y·X, which applies
    // X to a column vector first.
    for (const auto& r : rotations)
        m = Mul(Axis(r.first, r.second), m);
    return m;
}

std::array<double, 3> Apply(const Mat& m, const std::array<double, 3>& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
        m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

const double kRad = M_PI / 180.0;

// Joint positions straight from the ASF/AMC definitions: the root moves
// by its translation and its rotation in DOF order; each bone turns by
// C·M·C⁻¹ after its parent and reaches direction × length further.
void ExpectedJoints(std::map<std::string, std::array<double, 3>>& starts, const KaASF& asf, const KaAMCSample& sample,
    double inchesPerUnit)
{
    // Finds a bone's values by name. The pointers refer into the sample, which therefore has to
    // outlive this map.
    std::map<std::string, const KaAMCDOFGroup*> values;
    for (const KaAMCDOFGroup& g : sample.dofGroups)
        values[g.name.c_str()] = &g;
    const KaASFRoot& root = *asf.roots[0];
    // The map's at() throws if the sample has no group called "root", so this helper suits motions
    // that use that literal name.
    const KaAMCDOFGroup& rv = *values.at("root");
    std::array<double, 3> origin {};
    std::vector<std::pair<int, double>> rootRotation;
    // Values stand in the order of the skeleton's DOFs, so index i reads both lists. Codes 1 to 3
    // are translations and go to components 0 to 2; the codes from 4 on are rotations about axis
    // code - 4, so code 5 turns about Y. Lengths are scaled to inches and angles to radians.
    for (size_t i = 0; i < root.dofs.dofs.size(); ++i) {
        const int code = root.dofs.dofs[i].code;
        const double v = rv.values[i].value;
        if (code <= 3)
            origin[size_t(code - 1)] = v * inchesPerUnit;
        else
            rootRotation.push_back({code - 4, v * kRad});
    }
    // World rotation and end point of the bones already handled. A child starts from its parent's
    // entries, and at() throws if the parent has not been visited yet.
    std::map<const KaASFBone*, Mat> world;
    std::map<const KaASFBone*, std::array<double, 3>> ends;
    const Mat rootWorld = InOrder(rootRotation);
    // Parents come before children in the file.
    for (const KaASFBone* b : asf.bones) {
        // A bone without a parent hangs on the root, so it starts from the root's rotation and
        // translation. The position line of the ASF root does not enter here; the sample's
        // translation alone places the figure.
        const Mat parent = b->parent ? world.at(b->parent) : rootWorld;
        const std::array<double, 3> start = b->parent ? ends.at(b->parent) : origin;
        // axisOrder holds 1 to 3 in order of application, while axis is indexed by X, Y, Z. An
        // order that begins with Z has 3 first and so picks axis[2]. These angles are already in
        // radians in the skeleton, unlike the sample's values, so kRad is not applied.
        std::vector<std::pair<int, double>> axis;
        for (int i = 0; i < 3; ++i)
            axis.push_back({b->axisOrder[i] - 1, double(b->axis[b->axisOrder[i] - 1])});
        const Mat c = InOrder(axis);
        std::vector<std::pair<int, double>> dofs;
        // A bone without DOFs may have no line in the motion. The check against end() in the loop
        // condition then leaves dofs empty and M becomes the identity.
        auto found = values.find(b->name.c_str());
        for (size_t i = 0; found != values.end() && i < b->dofs.dofs.size(); ++i)
            dofs.push_back({b->dofs.dofs[i].code - 4, found->second->values[i].value * kRad});
        // The DOF rotations are given in the bone's own axis frame. C⁻¹ goes into that frame, M
        // turns there, C returns, and the parent's world rotation comes last. With M as identity,
        // C and C⁻¹ cancel and the parent's rotation remains.
        const Mat w = Mul(parent, Mul(c, Mul(InOrder(dofs), Transposed(c))));
        world[b] = w;
        // Direction and length are the reader's values, with the length already in inches, so no
        // unit factor is needed here.
        const std::array<double, 3> d
            = Apply(w, {b->direction[0] * b->length, b->direction[1] * b->length, b->direction[2] * b->length});
        ends[b] = {start[0] + d[0], start[1] + d[1], start[2] + d[2]};
        starts[b->name.c_str()] = start;
    }
}

// Compares the global origin of each bone's body with ExpectedJoints at the first, a middle and
// the last frame of the real walk. The import uses system variables and float matrices and the
// expectation does not, so a wrong rotation order or unit shows up as a distance.
TEST(AMCImport, RealWalkPosesJointsAsTheDefinitionsSay)
{
    KaASF asf;
    KaAMC amc;
    ReadRealWalk(asf, amc);
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportASFAndAMC(model, mapping, motion, asf, amc);
    ASSERT_FALSE(AnyError()) << Messages();
    ASSERT_EQ(motion.frameCount(), 1741);
    EXPECT_EQ(model.body(asf.bones[0]->id)->name()->c_str(), std::string(asf.bones[0]->name.c_str()));
    // The skeleton's lengths are inches; the file's numbers are in its unit.
    const double inchesPerUnit = double(asf.bones[0]->length) / 0.0845399;
    // Collects where the last bone of the skeleton starts in each examined frame. The comparison
    // at the end uses the first and third entry, so at least three frame numbers are needed.
    std::vector<std::array<double, 3>> heads;
    for (int number : {1, 500, 1741}) {
        const KaFrame* frame = motion.findFrame(number);
        ASSERT_TRUE(frame) << number;
        std::map<std::string, std::array<double, 3>> expected;
        ExpectedJoints(expected, asf, *amc.sample(number), inchesPerUnit);
        heads.push_back(expected.at(asf.bones.back()->name.c_str()));
        for (const KaASFBone* b : asf.bones) {
            KtCoordSystem g;
            KaGetBodyGlobalCoordSystem(g, *model.body(b->id), mapping, *frame);
            const KtPoint p = g.translation();
            const std::array<double, 3>& e = expected.at(b->name.c_str());
            // The tolerance is 1e-4 in the file's own unit, converted to inches like the positions
            // themselves.
            const double tolerance = 1e-4 * inchesPerUnit;
            EXPECT_NEAR(p.x, e[0], tolerance) << b->name.c_str() << " frame " << number;
            EXPECT_NEAR(p.y, e[1], tolerance) << b->name.c_str() << " frame " << number;
            EXPECT_NEAR(p.z, e[2], tolerance) << b->name.c_str() << " frame " << number;
        }
    }
    // The figure walks: the comparison is not between rest poses.
    const double dx = heads[2][0] - heads[0][0], dy = heads[2][1] - heads[0][1], dz = heads[2][2] - heads[0][2];
    EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0);
}

// A skeleton whose root and bones are turned every way: axis orders other
// than XYZ, bones with one, two or no rotations, a bone off every axis.
const char* const kTurned = ":version 1.10\n:name turned\n:units\n  mass 1.0\n  length 0.5\n  angle deg\n"
                            ":root\n  order TX TY TZ RZ RX RY\n  axis ZYX\n  position 1 5 -2\n"
                            "  orientation 10 -30 75\n:bonedata\n"
                            "  begin\n    id 1\n    name spine\n    direction 0 1 0\n    length 4\n"
                            "    axis 20 0 -40 ZXY\n    dof rz rx\n  end\n"
                            "  begin\n    id 2\n    name neck\n    direction 0.6 0.8 0\n    length 2\n"
                            "    axis -90 45 10 YZX\n    dof ry\n  end\n"
                            "  begin\n    id 3\n    name head\n    direction 0 0 1\n    length 1.5\n"
                            "    axis 0 0 0 XYZ\n    dof rx ry rz\n  end\n"
                            "  begin\n    id 4\n    name arm\n    direction 1 0 0\n    length 3\n"
                            "    axis 0 90 0 XZY\n  end\n"
                            "  begin\n    id 5\n    name hand\n    direction 0.36 0.48 -0.8\n    length 1\n"
                            "    axis 170 -60 5 ZYX\n    dof rx rz ry\n  end\n"
                            ":hierarchy\n  begin\n    root spine\n    spine neck arm\n    neck head\n"
                            "    arm hand\n  end\n";

// Frame 1 is all zeros and shows the rest rotations by themselves; frames 2 and 3 turn the joints
// far, some by exactly 90 degrees. The values per line must match the DOF counts in kTurned: 6, 2,
// 1, 3 and 3. "arm" has no DOFs and therefore no line.
const char* const kTurnedMotion = ":FULLY-SPECIFIED\n:DEGREES\n"
                                  "1\nroot 0 0 0 0 0 0\nspine 0 0\nneck 0\nhead 0 0 0\nhand 0 0 0\n"
                                  "2\nroot 2 -1 3 30 -45 60\nspine 15 -80\nneck 95\nhead 10 20 30\n"
                                  "hand -120 45 89\n"
                                  "3\nroot -4 0.5 1 -170 90 5\nspine -60 30\nneck -30\nhead 90 0 -90\n"
                                  "hand 0 90 0\n";

// The figure's size: the diagonal of the box around its joints at rest.
double FigureSize(const KaModel& model)
{
    // The bounds start inverted, so the first body visited sets both corners.
    KtPoint low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
    // The body list can hold null entries, which are skipped. Body 0 is not skipped, so its origin
    // widens the box as well.
    for (const KaBody* b : model.bodies) {
        if (!b)
            continue;
        KtCoordSystem g;
        KaGetRestGlobalCoordSystem(g, *b);
        const KtPoint p = g.translation();
        low = KtPoint(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = KtPoint(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    const double dx = high.x - low.x, dy = high.y - low.y, dz = high.z - low.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Writes the motion of a skeleton as a BVH file (rest rotations folded into
// the frames first: BVH offsets carry none), reads it back and compares the
// posed global transform of every body with the same name, every step-th
// frame and the last, for the export's and import's options. Positions may
// differ by 1e-5 of the figure's size (the six decimals of the file and
// float sums along a chain of joints leave a few millionths of it), axes
// by 1e-5.
void ExpectBVHPosesLikeASF(const KaASF& asf, KaAMC& amc, int step)
{
    gMessageList.clear();
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportASFAndAMC(model, mapping, motion, asf, amc);
    ASSERT_FALSE(AnyError()) << Messages();
    ASSERT_GT(motion.frameCount(), 1);
    // Only the export gets the standardized mapping and motion. The reference poses further down
    // come from the original pair, so an error made while folding the rest rotations would show up
    // too.
    KaMapping standard;
    KaMotion folded;
    KaStandardizeMapping(standard, folded, model, mapping, motion);
    const int bodies = int(asf.roots.size() + asf.bones.size());
    const double size = FigureSize(model);
    ASSERT_GT(size, 0.0);
    const double tolerance = 1e-5 * size;
    // Frame indices from 0 in steps, with the last one added if the steps miss it. For 1741 frames
    // and a step of 50 they run 0, 50, up to 1700, and 1740 is appended. The assertion that there
    // is more than one frame ensures back() has an element.
    std::vector<int> frames;
    for (int k = 0; k < motion.frameCount(); k += step)
        frames.push_back(k);
    if (frames.back() != motion.frameCount() - 1)
        frames.push_back(motion.frameCount() - 1);

    // The second case flips both flags of the first, and the third repeats the first in
    // centimetres. The offsets flag has to be the same for export and import, and the import scale
    // is the reciprocal of the export's: 2.54 units per inch going out, 1 / 2.54 coming back.
    const struct {
        bool allRotations, offsets;
        float scale; // BVH units per inch
    } kOptions[] = {{false, true, 1.0f}, {true, false, 1.0f}, {false, true, 2.54f}};
    for (const auto& o : kOptions) {
        SCOPED_TRACE(testing::Message() << "all rotations " << o.allRotations << ", offsets " << o.offsets << ", scale "
                                        << o.scale);
        KaBVH out;
        KaExportBVH(out, model, standard, folded, o.allRotations, false, 1.0f / 120, o.scale, o.offsets);
        ASSERT_FALSE(AnyError()) << Messages();
        ScratchDir dir;
        const std::string path = dir.file("motion.bvh");
        out.writeFile(path.c_str());
        KaBVH bvh;
        bvh.readFile(path.c_str());
        ASSERT_FALSE(AnyError()) << Messages();
        KaModel bvhModel;
        KaMapping bvhMapping;
        KaMotion bvhMotion;
        KaImportBVH(bvhModel, bvhMapping, bvhMotion, bvh, o.offsets, 1.0f / o.scale);
        ASSERT_FALSE(AnyError()) << Messages();
        ASSERT_EQ(bvhMotion.frameCount(), motion.frameCount());
        // Bodies are matched by name, since nothing here relies on the BVH import giving out the
        // same ids. A repeated name would collapse into one entry, so the count of roots and bones
        // plus one for body 0 also checks that the names are distinct.
        std::map<std::string, const KaBody*> byName;
        for (const KaBody* b : bvhModel.bodies)
            if (b)
                byName[b->name()->c_str()] = b;
        ASSERT_EQ(int(byName.size()), bodies + 1);

        for (int k : frames) {
            for (const KaBody* b : model.bodies) {
                // Body 0 is the reference body and not a joint of the skeleton, so it is left out
                // of the comparison.
                if (!b || b->id() == 0)
                    continue;
                auto found = byName.find(b->name()->c_str());
                ASSERT_NE(found, byName.end()) << b->name()->c_str();
                KtCoordSystem g, h;
                KaGetBodyGlobalCoordSystem(g, *b, mapping, *motion.frame(k));
                KaGetBodyGlobalCoordSystem(h, *found->second, bvhMapping, *bvhMotion.frame(k));
                // Elements 12 to 14 of the matrix are the translation, and the first three
                // elements of each of the first three rows are the axes. Positions use the
                // size-dependent tolerance; axes have unit length and use a fixed one.
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(h.m[12 + i], g.m[12 + i], tolerance) << b->name()->c_str() << " frame " << k + 1;
                for (int row = 0; row < 3; ++row)
                    for (int col = 0; col < 3; ++col)
                        EXPECT_NEAR(h.m[row * 4 + col], g.m[row * 4 + col], 1e-5)
                            << b->name()->c_str() << " frame " << k + 1;
            }
        }
    }
}

// Runs the long real walk on a sample of frames, then the small skeleton with odd axis orders on
// all three of its frames.
TEST(AMCImport, MotionWrittenAsBVHPosesTheSameJoints)
{
    KaASF asf;
    KaAMC amc;
    ReadRealWalk(asf, amc);
    ExpectBVHPosesLikeASF(asf, amc, 50);

    KaASF turned;
    ReadASF(turned, kTurned);
    KaAMC turning;
    ReadAMC(turning, kTurnedMotion);
    ExpectBVHPosesLikeASF(turned, turning, 1);
}

// The second sample is uneven on purpose: "upper" has one value for two DOFs and "lower" has four
// for three. The import test expects a message about each.
const char* const kTwoBonesMotion = ":FULLY-SPECIFIED\n:DEGREES\n"
                                    "1\nroot 1 2 3 0 0 90\nupper 10 20\nlower 1 2 3\n"
                                    "2\nroot 1 2 3 0 0 45\nupper 10\nlower 1 2 3 4\n";

// A value for system variable n is stored at index n - 1, and the file's order is that of the DOF
// list, not of the variables. "upper 10 20" with DOFs rz rx puts 20 degrees into variable 7 (rx,
// index 6) and 10 degrees into variable 8 (rz, index 7).
TEST(AMCImport, ValuesGoToTheirVariablesInRadiansAndInches)
{
    KaASF asf;
    ReadASF(asf, kTwoBones);
    KaAMC amc;
    ReadAMC(amc, kTwoBonesMotion);
    gMessageList.clear();
    KaMotion motion;
    KaImportAMC(motion, &asf, amc, true);
    ASSERT_FALSE(AnyError()) << Messages();
    const std::string text = Messages();
    EXPECT_NE(text.find("Generated missing AMC values for: upper"), std::string::npos) << text;
    EXPECT_NE(text.find("Ignoring extra AMC values specified for: lower"), std::string::npos) << text;
    ASSERT_EQ(motion.frameCount(), 2);
    const KaFrame& f1 = *motion.findFrame(1);
    ASSERT_EQ(f1.sysVarCount(), 11);
    // The expected translation goes through the skeleton's own unit conversion instead of a fixed
    // factor.
    const float inch = asf.length.toInches(1.0f);
    EXPECT_NEAR(f1.values[0].value, inch, 1e-6f);
    EXPECT_NEAR(f1.values[3].value, 1.5707963f, 1e-6f); // rz of the root
    EXPECT_NEAR(f1.values[6].value, 20 * 0.017453292f, 1e-6f); // upper's rx is its second value
    EXPECT_NEAR(f1.values[7].value, 10 * 0.017453292f, 1e-6f);
    const KaFrame& f2 = *motion.findFrame(2);
    // The missing value keeps the previous sample's.
    EXPECT_NEAR(f2.values[6].value, 20 * 0.017453292f, 1e-6f);
    // The root's rz is its sixth value in the file but system variable 4, so the 45 degrees arrive
    // at index 3.
    EXPECT_NEAR(f2.values[3].value, 45 * 0.017453292f, 1e-6f);
}

// Four failures in turn: no skeleton, a value of the wrong kind, a full import with an unusable
// DOF, and a motion import with the same skeleton problem. Each must report an error and leave its
// targets empty.
TEST(AMCImport, FailuresLeaveTheMotionAsItWas)
{
    KaASF asf;
    ReadASF(asf, kTwoBones);
    {
        KaAMC amc;
        ReadAMC(amc, kTwoBonesMotion);
        // ReadAMC succeeded, so the clearing here makes sure that the errors examined below come
        // from the import itself.
        gMessageList.clear();
        KaMotion motion;
        KaImportAMC(motion, nullptr, amc, true);
        EXPECT_TRUE(AnyError());
        EXPECT_NE(Messages().find("Animation contains an amc but no asf."), std::string::npos);
        EXPECT_EQ(motion.frameCount(), 0);
    }
    {
        // A string value where a rotation belongs, in the second sample.
        KaAMC amc;
        ReadAMC(amc, kTwoBonesMotion);
        // The index of a name in the name table is also the index of its group in a sample. The
        // first sample stays valid, so a frame count of 0 shows that frames before the bad one are
        // not kept either.
        KaAMCChannelValue& v = amc.samples[1].dofGroups[amc.nameTable.find("upper")].values[0];
        v.kind = KaAMCChannelValue::String;
        v.text = "left";
        gMessageList.clear();
        KaMotion motion;
        KaImportAMC(motion, &asf, amc, true);
        EXPECT_TRUE(AnyError());
        const std::string text = Messages();
        // The skeleton's check catches it before any frame is made.
        EXPECT_NE(text.find("Invalid value of \"left\" for upper dof."), std::string::npos) << text;
        EXPECT_EQ(motion.frameCount(), 0);
    }
    {
        // Nothing of a failed import is handed over.
        KaASF broken = asf;
        broken.bones[0]->dofs.append(7);
        KaAMC amc;
        ReadAMC(amc, kTwoBonesMotion);
        gMessageList.clear();
        KaModel model;
        KaMapping mapping;
        KaMotion motion;
        KaImportASFAndAMC(model, mapping, motion, broken, amc);
        EXPECT_TRUE(AnyError());
        // Not even the reference body 0 is present, so the caller's model has not been touched.
        EXPECT_FALSE(model.body(0));
        EXPECT_EQ(mapping.numSysVars, 0);
        EXPECT_EQ(motion.frameCount(), 0);
    }
    {
        // A mapping that cannot be built.
        KaASF broken = asf;
        broken.bones[0]->dofs.append(7);
        KaAMC amc;
        ReadAMC(amc, kTwoBonesMotion);
        gMessageList.clear();
        KaMotion motion;
        KaImportAMC(motion, &broken, amc, true);
        EXPECT_TRUE(AnyError());
        EXPECT_EQ(motion.frameCount(), 0);
    }
}

// In data given line by line an unknown node costs only its own motion: a message lists the names
// and the frame is still made. ByChannelDataGoesByName shows the stricter result for data that
// goes by channel name.
TEST(AMCImport, UnknownNodesAreNamedAndIgnored)
{
    KaASF asf;
    ReadASF(asf, kTwoBones);
    KaAMC amc;
    ReadAMC(amc, ":FULLY-SPECIFIED\n:DEGREES\n1\nroot 0 0 0 0 0 0\nupper 1 2\nlower 1 2 3\nghost 1\nspook 2\n");
    gMessageList.clear();
    KaMotion motion;
    KaImportAMC(motion, &asf, amc, true);
    const std::string text = Messages();
    EXPECT_NE(text.find("The motion for these skeleton nodes will be ignored: ghost, spook."), std::string::npos)
        << text;
    EXPECT_EQ(motion.frameCount(), 1);
}

// Full circle for the real walk: AMC to frames, frames to AMC, then through text and back.
// Degrees, file units and DOF order all have to be restored for the numbers to agree.
TEST(AMCExport, RealWalkGivesItsValuesBack)
{
    KaASF asf;
    KaAMC amc;
    ReadRealWalk(asf, amc);
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    KaMotion motion;
    KaImportAMC(motion, &asf, amc, true);
    ASSERT_FALSE(AnyError()) << Messages();

    KaAMC out;
    KaExportAMC(out, asf, amc.header, KtArray<KtTimecodeStream>(), mapping, motion);
    ASSERT_FALSE(AnyError()) << Messages();
    ASSERT_EQ(out.samples.size(), amc.samples.size());
    // Through the writer and the reader again, as a file would go.
    std::stringstream text;
    out.write(text);
    KaAMC back;
    back.read(text, KtStr());
    ASSERT_FALSE(AnyError()) << Messages();
    ASSERT_EQ(back.samples.size(), amc.samples.size());
    // Compares every 97th sample and looks groups up by name, so their order in the written file
    // is free.
    for (size_t s = 0; s < amc.samples.size(); s += 97) {
        const KaAMCSample& a = amc.samples[s];
        const KaAMCSample& b = back.samples[s];
        EXPECT_EQ(a.number, b.number);
        for (const KaAMCDOFGroup& g : a.dofGroups) {
            const KaAMCDOFGroup* h = b.dofGroup(g.name.c_str());
            ASSERT_TRUE(h) << g.name.c_str();
            ASSERT_EQ(h->values.size(), g.values.size()) << g.name.c_str();
            // The tolerance is absolute up to a magnitude of 1 and relative above it: a value of
            // 90 may differ by 0.009, one of 0.5 by 0.0001.
            for (size_t i = 0; i < g.values.size(); ++i)
                EXPECT_NEAR(h->values[i].value, g.values[i].value, 1e-4 * std::max(1.0, std::fabs(g.values[i].value)))
                    << g.name.c_str() << " " << i << " sample " << a.number;
        }
    }
}

// The header's version decides the naming. Below 2.1 the first root is written as "root" and
// values have no names; at 2.1 the skeleton's own name "Hips" and channel names such as "tx"
// appear.
TEST(AMCExport, OldHeadersNameTheFirstRootRootAndLeaveValuesUnnamed)
{
    KaASF asf;
    ReadASF(asf,
        ":version 2.2\n:name s\n:units\n  mass kg\n  length cm\n  angle deg\n"
        ":root\n  name Hips\n  axis xyz\n  order tx ty tz rx ry rz\n  position 0 0 0\n"
        "  orientation 0 0 0\n:bonedata\n  begin\n    id 1\n    name arm\n    direction 0 1 0\n"
        "    length 2\n    axis 0 0 0 xyz\n    dof rz sy\n  end\n"
        ":hierarchy\n  begin\n    Hips arm\n  end\n");
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    KaMotion motion;
    // The root's six variables, rz and sy of the arm make eight, so the arm's values sit at
    // indices 6 and 7. What isn't set below stays zero.
    KtArray<float> values(mapping.numSysVars, 0.0f);
    values[0] = 1.0f; // tx, one inch
    values[6] = 1.5707963f; // rz of arm
    values[7] = 0.25f; // sy of arm
    motion.insertFrame(KaFrame(5, values));
    // The literals 2.1f here and in the comparisons below are the same float, so the second pass
    // counts as exactly 2.1.
    for (float version : {1.1f, 2.1f}) {
        KaAMCHeader header(asf.mass, asf.length, asf.angle);
        header.version = version;
        KaAMC out;
        gMessageList.clear();
        KaExportAMC(out, asf, header, KtArray<KtTimecodeStream>(), mapping, motion);
        ASSERT_FALSE(AnyError()) << Messages();
        ASSERT_EQ(out.nameTable.names.size(), 2u);
        EXPECT_EQ(out.nameTable.names[0], version < 2.1f ? "root" : "Hips");
        ASSERT_EQ(out.samples.size(), 1u);
        const KaAMCSample& s = out.samples[0];
        EXPECT_EQ(s.number, 5);
        // One inch leaves as 2.54 because the skeleton's unit is centimetres.
        EXPECT_NEAR(s.dofGroups[0].values[0].value, 2.54, 1e-5);
        EXPECT_EQ(s.dofGroups[0].values[0].name.isNull(), version < 2.1f);
        if (version >= 2.1f) {
            EXPECT_EQ(s.dofGroups[0].values[0].name, "tx");
        }
        EXPECT_NEAR(s.dofGroups[1].values[0].value, 90.0, 1e-4);
        // The system variable holds the scale's difference from 1, so 0.25 is exported as 1.25.
        EXPECT_NEAR(s.dofGroups[1].values[1].value, 1.25, 1e-6);
    }
    // A mapping without the arm's body map cannot be exported.
    KaMapping partial;
    // Only the root's map is carried over. The export looks for the body map of bone 1 as well,
    // reports its absence and delivers no samples.
    partial.insertBodyMap(*mapping.bodyMap(asf.roots[0]->id));
    KaAMC out;
    gMessageList.clear();
    KaExportAMC(out, asf, KaAMCHeader(asf.mass, asf.length, asf.angle), KtArray<KtTimecodeStream>(), partial, motion);
    EXPECT_TRUE(AnyError());
    EXPECT_NE(Messages().find("No mapping for body id 1."), std::string::npos);
    EXPECT_TRUE(out.samples.empty());
}

// Skeleton to model and mapping, then back to a skeleton. Ids, names, parents, lengths, directions
// and DOF order must survive, although the second skeleton is derived from the bodies and the
// mapping and not from the file.
TEST(ASFFromModel, RealSkeletonComesBackWithItsBonesDofsAndHierarchy)
{
    gMessageList.clear();
    KaASF asf;
    asf.readFile((kReal + "skeleton.asf").c_str());
    KaModel model;
    KaBuildBodiesFromASF(model, asf);
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    ASSERT_FALSE(AnyError());
    std::vector<KaASF> out;
    std::vector<int> rootIds;
    // The null root name leaves the choice of roots to the converter, and the model here yields
    // one skeleton. The 1 asks for the version-1 form, which the version check below confirms.
    KaBuildASFFromModel(model, mapping, "back", nullptr, 1, out, &rootIds);
    ASSERT_FALSE(AnyError()) << Messages();
    ASSERT_EQ(out.size(), 1u);
    const KaASF& back = out[0];
    EXPECT_EQ(back.version, 1);
    ASSERT_EQ(back.roots.size(), 1u);
    EXPECT_EQ(back.roots[0]->name, "root");
    ASSERT_EQ(back.bones.size(), asf.bones.size()) << Messages();
    EXPECT_EQ(back.roots[0]->dofs.dofs.size(), 6u);
    for (const KaASFBone* b : asf.bones) {
        const KaASFBone* c = back.findBone(b->name.c_str());
        ASSERT_TRUE(c) << b->name.c_str();
        EXPECT_EQ(c->id, b->id);
        EXPECT_NEAR(c->length, b->length, 1e-4f) << b->name.c_str();
        // A bone of zero length has no meaningful direction, so the loop condition skips the
        // comparison for it.
        for (int k = 0; k < 3 && b->length > 0.0f; ++k)
            EXPECT_NEAR(c->direction[k], b->direction[k], 1e-4f) << b->name.c_str();
        ASSERT_EQ(c->dofs.dofs.size(), b->dofs.dofs.size()) << b->name.c_str();
        for (size_t k = 0; k < b->dofs.dofs.size(); ++k)
            EXPECT_EQ(c->dofs.dofs[k].code, b->dofs.dofs[k].code) << b->name.c_str();
        // A null parent means the bone hangs on the root. Putting "root" in its place lets both
        // cases be compared as names.
        EXPECT_EQ(c->parent ? c->parent->name : KtStr("root"), b->parent ? b->parent->name : KtStr("root"));
        // The same axis frame, whatever the angles.
        KtMatrix3 m1, m2;
        KaASFAxisRotation(m1, b->axis, b->axisOrder);
        KaASFAxisRotation(m2, c->axis, c->axisOrder);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(m1.m[r * 3 + k], m2.m[r * 3 + k], 1e-4f) << b->name.c_str();
    }
}

// An ASF bone starts where its parent ends, so a body that sits elsewhere needs an extra bone
// without DOFs to bridge the gap.
TEST(ASFFromModel, GapsGetDummyBonesAndMissingRootsAreErrors)
{
    KaASF asf;
    ReadASF(asf, kTwoBones);
    KaModel model;
    KaBuildBodiesFromASF(model, asf);
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    // Move "still" away from the end of "upper", and name a body like the
    // first dummy.
    model.body(3)->transform().m[12] += 0.5f;
    // Renaming body 2 occupies the name the dummy would get first, so the dummy becomes
    // "still_dummy1".
    model.body(2)->setName(KtStr("still_dummy"));
    gMessageList.clear();
    std::vector<KaASF> out;
    KaBuildASFFromModel(model, mapping, "gap", nullptr, 2, out, nullptr);
    ASSERT_FALSE(AnyError()) << Messages();
    ASSERT_EQ(out.size(), 1u);
    const KaASFBone* dummy = out[0].findBone("still_dummy1");
    ASSERT_TRUE(dummy) << Messages();
    EXPECT_TRUE(dummy->dofs.dofs.empty());
    // Element 12 is the x translation, so the gap, and with it the dummy's length, is the 0.5
    // added above.
    EXPECT_NEAR(dummy->length, 0.5f, 1e-5f);
    EXPECT_EQ(dummy->id, std::max(asf.roots[0]->id, 3) + 1); // above every other id
    EXPECT_EQ(out[0].findBone("still")->parent, dummy);
    EXPECT_NE(Messages().find("The dummy bone \"still_dummy1\" was added because body \"upper\""), std::string::npos);

    gMessageList.clear();
    KaBuildASFFromModel(model, mapping, "gap", "nobody", 2, out, nullptr);
    EXPECT_NE(Messages().find("Root body name 'nobody' not found in model file."), std::string::npos);
    KaModel empty;
    // The model now holds a reference body but nothing that could serve as a root.
    empty.addReferenceBody();
    gMessageList.clear();
    KaBuildASFFromModel(empty, mapping, "none", nullptr, 2, out, nullptr);
    EXPECT_NE(Messages().find("There are no root bodies in the given mdl/dof data."), std::string::npos);
}

// In this format values find their DOFs by channel name, and the file brings its own skeleton
// along. The test covers translations, rotations, an attribute, a tag, a timecode and the frame
// rate.
TEST(AMCImport, ByChannelDataGoesByName)
{
    gMessageList.clear();
    KaAMC amc;
    amc.readFile(PIXREEL_TEST_DATA "/exchange/full.amc");
    ASSERT_FALSE(AnyError()) << Messages();
    ASSERT_EQ(amc.header.dataFormat, 1);
    KaMotion motion;
    KaImportAMC(motion, nullptr, amc, true); // onto the embedded reference
    ASSERT_FALSE(AnyError()) << Messages();
    ASSERT_EQ(motion.frameCount(), 3);
    // Refers to the skeleton inside amc's header, so amc has to stay alive for as long as asf is
    // used.
    const KaASF& asf = *amc.header.referenceSkeleton;
    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    const KaUnlockedBodyMap& root = *mapping.bodyMap(asf.roots[0]->id);
    const KaUnlockedBodyMap& arm = *mapping.bodyMap(asf.findBone("arm")->id);
    const KaFrame& f2 = *motion.findFrame(2);
    // System variables count from 1 and 0 means none, hence the - 1 for the index. The file's 0.1
    // is in centimetres and the frame holds inches.
    EXPECT_NEAR(f2.values[root.getTxSysVar() - 1].value, 0.1f / 2.54f, 1e-6f);
    EXPECT_NEAR(f2.values[root.rzSysVar() - 1].value, 5 * 0.017453292f, 1e-6f);
    EXPECT_NEAR(f2.values[arm.rxSysVar() - 1].value, 11 * 0.017453292f, 1e-6f);
    ASSERT_EQ(arm.attributes.count(), 1);
    // The int attribute arrives as an Int value and keeps its number.
    EXPECT_FLOAT_EQ(f2.values[arm.attributes[0].sysVar - 1].value, 3.0f);
    EXPECT_EQ(f2.tags.get("mood"), "calm");
    EXPECT_TRUE(f2.hasTimecode("main"));
    // A value the file marks as unknown is stored as 0 and does not take over the 3 of frame 2.
    EXPECT_FLOAT_EQ(motion.findFrame(3)->values[arm.attributes[0].sysVar - 1].value, 0.0f); // unknown
    float rate = 0.0f;
    EXPECT_TRUE(motion.getFrameRate(rate));
    EXPECT_FLOAT_EQ(rate, 30.0f);

    // A node the skeleton lacks ends the import with nothing added.
    amc.samples[1].dofGroups[0].name = "ghost";
    gMessageList.clear();
    KaMotion failed;
    KaImportAMC(failed, &asf, amc, true);
    EXPECT_TRUE(AnyError());
    EXPECT_NE(Messages().find("Could not find a bone or root named \"ghost\" in the asf."), std::string::npos);
    EXPECT_EQ(failed.frameCount(), 0);
}

// Imports the file with its header and timecode streams, then exports the result and compares it
// with the same file as read directly. amc is therefore kept unaltered as the reference.
TEST(AMCTimecodes, StreamsComeInAndGoBackOut)
{
    gMessageList.clear();
    KaAMC amc;
    amc.readFile(PIXREEL_TEST_DATA "/exchange/full.amc");
    const KaASF asf = *amc.header.referenceSkeleton;
    KaMotion motion;
    KaAMCHeader header(asf.mass, asf.length, asf.angle);
    KtArray<KtTimecodeStream> streams;
    KaImportAMCFile(motion, PIXREEL_TEST_DATA "/exchange/full.amc", &asf, &header, &streams, 0.0f);
    ASSERT_FALSE(AnyError()) << Messages();
    // Drop-frame counting at 30.000 is not supported, so the stream continues at 29.970 and the
    // message says so. It is a notice and does not trip AnyError.
    EXPECT_NE(Messages().find("An unsupported timecode rate of 30.000df was specified for \"main\", using a "
                              "timecode rate of 29.970df instead."),
        std::string::npos)
        << Messages();
    ASSERT_EQ(streams.count(), 2);
    EXPECT_EQ(streams[0].name, "main");
    EXPECT_NEAR(streams[0].framesPerSecond, 29.97f, 1e-3f);
    EXPECT_TRUE(streams[0].hasSubFrames);
    ASSERT_EQ(streams[0].bodies.count(), 2);
    EXPECT_EQ(streams[1].name, "audio");
    // A stream whose rate the file leaves out is still listed, with a rate of 0 and dropFrame at
    // -1, which stands for neither yes nor no.
    EXPECT_EQ(streams[1].framesPerSecond, 0.0f);
    EXPECT_EQ(streams[1].dropFrame, -1);
    EXPECT_FALSE(streams[1].hasSubFrames);
    EXPECT_EQ(header.name, "full_motion");
    ASSERT_EQ(motion.frameCount(), 3);
    EXPECT_NEAR(motion.findFrame(2)->getSubFrame("main"), 0.25f, 1e-6f);

    KaMapping mapping;
    KaBuildMappingFromASF(mapping, asf, true);
    KaAMC out;
    gMessageList.clear();
    KaExportAMC(out, asf, header, streams, mapping, motion);
    ASSERT_FALSE(AnyError()) << Messages();
    // "audio" has no timecode in any frame.
    ASSERT_EQ(out.header.timecodeSpecs.size(), 1u);
    EXPECT_EQ(out.header.timecodeSpecs[0].stream, "main");
    ASSERT_EQ(out.samples.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(out.samples[i].timecodes.size(), 1u);
        EXPECT_FALSE(out.samples[i].timecodes[0].unknown);
        // Compared with the timecodes as first read from the file, so the route through frames and
        // back must not shift them despite the changed rate.
        EXPECT_EQ(out.samples[i].timecodes[0].timecode, amc.samples[i].timecodes[0].timecode) << i;
    }
    EXPECT_NEAR(out.samples[1].timecodes[0].subFrame, 0.25f, 1e-6f);
    ASSERT_EQ(out.samples[1].tags.size(), 1u);
    EXPECT_EQ(out.samples[1].tags[0].name, "mood");
}

// A motion that says "root" still fits a skeleton whose root is called "Hips", and a message tells
// where the data went. The string attribute has no system variable, so its text becomes a tag of
// the frame named "$$a_" plus the attribute's name.
TEST(AMCImport, OldRootNamesAndTagAttributes)
{
    KaASF asf;
    ReadASF(asf,
        ":version 2.2\n:name s\n:units\n  mass kg\n  length in\n  angle deg\n"
        ":root\n  name Hips\n  axis xyz\n  order tx ty tz rx ry rz\n  position 0 0 0\n"
        "  orientation 0 0 0\n:bonedata\n  begin\n    id 1\n    name arm\n    direction 0 1 0\n"
        "    length 2\n    axis 0 0 0 xyz\n    dof rx\n    attr label\n"
        "    const label.type \"string\"\n  end\n"
        ":hierarchy\n  begin\n    Hips arm\n  end\n");
    KaAMC amc;
    // The arm's line gives its DOF first and then its attribute, so 10 is the rotation and "wave"
    // the label.
    ReadAMC(amc, ":FULLY-SPECIFIED\n:DEGREES\n1\nroot 5 0 0 0 0 0\narm 10 \"wave\"\n");
    gMessageList.clear();
    KaMotion motion;
    KaImportAMC(motion, &asf, amc, true);
    ASSERT_FALSE(AnyError()) << Messages();
    EXPECT_NE(Messages().find("The AMC root's data will instead be placed on the ASF root named \"Hips\"."),
        std::string::npos)
        << Messages();
    ASSERT_EQ(motion.frameCount(), 1);
    const KaFrame& f = *motion.findFrame(1);
    EXPECT_FLOAT_EQ(f.values[0].value, 5.0f);
    EXPECT_EQ(f.tags.get("$$a_label"), "wave");
}

// Samples the table of codes: 1 is an X translation, 6 a Z rotation and 10 a Z scale. Code 7, the
// 'l' DOF, and 0, which is no DOF, give a null name instead of an error.
TEST(AMCImport, NamesOfDofChannels)
{
    EXPECT_EQ(KaDofChannelName(1), "X Translation");
    EXPECT_EQ(KaDofChannelName(6), "Z Rotation");
    EXPECT_EQ(KaDofChannelName(10), "Z Scale");
    EXPECT_TRUE(KaDofChannelName(7).isNull());
    EXPECT_TRUE(KaDofChannelName(0).isNull());
}

} // namespace

TEST(ASFModel, ModelFromSkeletonTakesItsSkinAndAFileThatCannotBeReadBuildsNothing)
{
    // The first half expects an error from a file that doesn't exist, so older messages have to go
    // first or the check would prove nothing.
    gMessageList.clear();
    KaModel missing;
    KaBuildModelFromASFFile(missing, PIXREEL_TEST_DATA "/exchange/no-such.asf", false, 1.0f);
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_TRUE(missing.isEmpty());
    // The error was expected. It must be removed before the real skeleton is read, because the
    // next assertions demand that none is pending.
    gMessageList.clear();

    KaASF asf;
    asf.readFile((kReal + "skeleton.asf").c_str());
    ASSERT_FALSE(gMessageList.errorPending()) << Messages();
    KaModel bare;
    KaBuildModelFromASFFile(bare, (kReal + "skeleton.asf").c_str(), false, 1.0f);
    ASSERT_FALSE(gMessageList.errorPending()) << Messages();
    const int bodies = int(asf.roots.size() + asf.bones.size()); // besides body 0
    EXPECT_EQ(bare.countBodies(), bodies);

    // A version-1.10 skeleton takes the given skin path; the OBJ's faces fit
    // no bone, so they go to the stray body.
    KaModel skinned;
    KaBuildModelFromSkeleton(
        skinned, asf, PIXREEL_TEST_DATA "/wavefront/blender_tris.obj", nullptr, nullptr, 1.0f, true);
    EXPECT_FALSE(gMessageList.errorPending()) << Messages();
    int polygons = 0;
    // Body ids may have gaps, for which body() yields null, so a wide range of ids is scanned. The
    // scan stops at the first body with polygons, since the test asks only whether the skin
    // arrived.
    for (int id = 0; id <= 100000 && polygons == 0; ++id)
        if (const KaBody* b = skinned.body(id))
            polygons += b->polygons().count() + b->texturedPolygons().count();
    EXPECT_GT(polygons, 0);
    // At least, not exactly: the stray body that takes unmatched faces may come on top of the
    // skeleton's bodies.
    EXPECT_GE(skinned.countBodies(), bodies);
    // Leaves no messages from the skin import behind for tests that run later in the same process.
    gMessageList.clear();
}
