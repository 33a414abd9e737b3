/*
 * Checks solving a body's variables from a wanted rotation and translation, and the routines that
 * change, copy and apply poses or fill in frames between keys. A test builds a body map from (DOF
 * code, variable) pairs, starts from a frame of known values, makes the call, and compares either
 * the variables or the coordinate system the map gives for them. The Euler method and the message
 * list are global, so the tests that set or read them restore or clear them around the solve.
 */
#include "motion/motion_solve.h"

#include "model/model.h"
#include "motion/body_map.h"
#include "motion/error_mark.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "motion/pose.h"
#include "tests/motion/motion_helpers.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

const float kPi = 3.1415927f;
const float kHalfPi = kPi / 2;

using Dofs = std::vector<std::pair<int, int>>; // (DOF code, variable)

// The order of the pairs is the order of the transformations, outermost first: {6, 1}, {1, 2} is a
// translation along x inside a rotation about z. Variable n is the frame's value n - 1, and
// variable 0 makes a DOF that nothing drives.
KaUnlockedBodyMap MapOf(const Dofs& dofs, int bodyId = 1)
{
    KaUnlockedBodyMap map;
    map.bodyId = bodyId;
    for (auto [dof, var] : dofs)
        map.appendSimple(dof, var);
    return map;
}

KtMatrix3 Euler(float x, float y, float z, std::vector<int> axes)
{
    float a[3] = {x, y, z};
    KtMatrix3 m;
    m.setFromEuler(a, axes.data());
    return m;
}

// Runs the opposite way to the solver, from variables to a coordinate system. The tests use it
// both to make targets that the map can surely reach and to check what a solution amounts to.
KtCoordSystem Local(const KaFrame& frame, const KaUnlockedBodyMap& map)
{
    KtCoordSystem l;
    KaGetBodyLocalCoordSystem(l, frame, &map);
    return l;
}

void ExpectSameCoordSystem(const KtCoordSystem& a, const KtCoordSystem& b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

// An ASSERT in a helper leaves only the helper: a wrong count stops the indexing below, but the
// calling test goes on. Failures name variables from 1, as the maps number them.
void ExpectValues(const KaFrame& frame, const std::vector<float>& want)
{
    std::vector<float> got = ValuesOf(frame);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f) << "variable " << i + 1;
}

TEST(MotionSolveTest, RotationThenTranslationAsWorkedByHand)
{
    // rz, rx, ry, tx, ty, tz: the translations lie inside the rotations.
    KaUnlockedBodyMap map = MapOf({{6, 1}, {4, 2}, {5, 3}, {1, 4}, {2, 5}, {3, 6}});
    // Starting at 0.3 makes the zeros expected below prove that the solver wrote those variables.
    KaFrame frame = FrameOf(std::vector<float>(6, 0.3f));
    KtMatrix3 r(1.0f);
    r.rotateZ(kHalfPi);
    ASSERT_TRUE(KaSolveBodyDofs(r, KtPoint(1, 0, 0), frame, {&map, nullptr}, nullptr, {true, true, 1e-4f, 1e-4f}));
    // The translation is applied inside the quarter turn, so it must be the wanted origin turned
    // back: (1, 0, 0) becomes (0, -1, 0). The lines below go forward again and land on (1, 0, 0).
    ExpectValues(frame, {kHalfPi, 0, 0, 0, -1, 0});
    KtPoint origin;
    Local(frame, map).transformPoint(origin, KtPoint(0, 0, 0));
    EXPECT_NEAR(origin.x, 1.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-6f);
}

TEST(MotionSolveTest, PosesComeBackThroughEveryOrder)
{
    // Variables are numbered along each map, so one pose vector means different angles and offsets
    // in each. The last map also has a DOF on variable 0, which must not disturb the other six.
    const Dofs maps[] = {
        {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}, // translations outermost
        {{6, 1}, {5, 2}, {4, 3}, {1, 4}, {2, 5}, {3, 6}}, // zyx inside
        {{5, 1}, {1, 2}, {4, 3}, {2, 4}, {6, 5}, {3, 6}}, // interleaved
        {{4, 1}, {6, 2}, {5, 3}, {3, 4}, {1, 5}, {2, 6}, {4, 0}}, // a fixed extra rx
    };
    // In the second pose the middle rotation of the last three maps is 2 or 3 radians, beyond a
    // quarter turn. Such a rotation has a second set of angles, (a + pi, pi - b, c + pi), so the
    // solved variables may differ from the pose and only coordinate systems are compared.
    const std::vector<float> poses[] = {{0.2f, -0.4f, 1.1f, 0.3f, -0.7f, 0.5f}, {1, 2, 3, 2.5f, -1.0f, 0.1f}};
    for (const Dofs& dofs : maps) {
        KaUnlockedBodyMap map = MapOf(dofs);
        for (const std::vector<float>& pose : poses) {
            KtCoordSystem desired = Local(FrameOf(pose), map);
            KaFrame solved = FrameOf(std::vector<float>(6, 0.0f));
            // Made just before the solve, so that only errors raised from here on count.
            KaErrorMark mark;
            EXPECT_TRUE(KaSolveBodyPose(desired, solved, {&map, nullptr}, nullptr, {true, true, 1e-4f, 1e-4f}));
            EXPECT_FALSE(mark.errorSince());
            ExpectSameCoordSystem(Local(solved, map), desired);
        }
    }
}

TEST(MotionSolveTest, AFixedAxisTakesTheOtherEulerSolution)
{
    // rx, ry fixed, rz: the Euler Y angle of 2.0 that the least-squares
    // choice keeps is beyond a quarter turn.
    int method = KtGetNearestEulerMethod();
    // The method is global. The old one is put back before anything is checked, so a failing check
    // cannot leave method 0 to later tests.
    KtSetNearestEulerMethod(0);
    KaUnlockedBodyMap map = MapOf({{4, 1}, {5, 0}, {6, 2}});
    KaFrame frame = FrameOf({0, 0});
    KaSolveBodyDofs(
        Euler(0.3f, 2.0f, 0.4f, {1, 2, 3}), KtPoint(), frame, {&map, nullptr}, nullptr, kKaPlainSolveOptions);
    KtSetNearestEulerMethod(method);
    // The angles (0.3, 2.0, 0.4) and (0.3 + pi, pi - 2.0, 0.4 + pi) give the same rotation. The
    // second has a Y angle of about 1.14, within a quarter turn of the fixed ry at 0, and its X
    // and Z angles are the ones expected.
    ExpectValues(frame, {0.3f + kPi, 0.4f + kPi});
}

TEST(MotionSolveTest, TwoTranslationsAlongOneAxisTakeTheLaterValue)
{
    // tx, rz, tx, ty, tz: the first three translations are tx, tx and ty.
    KaUnlockedBodyMap map = MapOf({{1, 1}, {6, 2}, {1, 3}, {2, 4}, {3, 5}});
    KaFrame frame = FrameOf({9, 9, 9, 9, 9});
    KtMatrix3 r(1.0f);
    r.rotateZ(kHalfPi);
    KaSolveBodyDofs(r, KtPoint(1, 2, 3), frame, {&map, nullptr}, nullptr, kKaPlainSolveOptions);
    // Turned back by rz, (1, 2, 3) is (2, -1, 3). The tx and ty inside the rotation take 2 and -1,
    // and the outer tx gets the same 2. The tz is the fourth translation: it ends at 0, neither
    // the wanted 3 nor the 9 it began with.
    ExpectValues(frame, {2, kHalfPi, 2, -1, 0});
}

TEST(MotionSolveTest, MissingRotationAxesCountAsFixed)
{
    KaUnlockedBodyMap map = MapOf({{6, 1}, {1, 2}});
    int order[3];
    KaGetBodyRotationOrder(order, map);
    // The axis the map has comes first, and the missing ones follow in ascending order.
    EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int> {3, 1, 2}));
    KaFrame frame = FrameOf({0, 0});
    KtMatrix3 r(1.0f);
    r.rotateZ(0.5f);
    EXPECT_TRUE(KaSolveBodyDofs(r, KtPoint(1, 0, 0), frame, {&map, nullptr}, nullptr, {true, true, 1e-4f, 1e-4f}));
    // Turned back by 0.5, (1, 0, 0) is (cos 0.5, -sin 0.5, 0). There is no ty to take the second
    // part, and the call still returns true.
    ExpectValues(frame, {0.5f, std::cos(0.5f)});
}

TEST(MotionSolveTest, VerificationReportsWhatALockHeld)
{
    KaUnlockedBodyMap map = MapOf({{6, 1}, {4, 2}, {5, 3}, {1, 4}, {2, 5}, {3, 6}});
    KaSysVarLocks locks;
    // Variable 1 drives rz, the one rotation the target needs. The solve can therefore only miss
    // by the full quarter turn, far above the 0.1 tolerance.
    locks.ids.insert(1);
    KaFrame frame = FrameOf(std::vector<float>(6, 0.0f));
    KtMatrix3 r(1.0f);
    r.rotateZ(kHalfPi);
    gMessageList.clear();
    EXPECT_FALSE(KaSolveBodyDofs(r, KtPoint(0, 0, 2), frame, {&map, &locks}, nullptr, {true, true, 0.1f, 0.1f}));
    std::vector<std::string> messages;
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        messages.push_back(m->text().c_str());
    EXPECT_EQ(messages,
        (std::vector<std::string> {"Rotation would be off by 1.5708 radians.\n",
            "Desired angles = 0,0,1.5708\nModified angles = 0,0,1.5708\n"}));
    gMessageList.clear();
    ExpectValues(frame, {0, 0, 0, 0, 0, 2}); // the free variables are set

    // A translation the locks hold.
    locks.ids = {6};
    // The frame still holds the 2 that the first solve gave variable 6, and the new lock keeps it
    // there. That leftover is where the error of 1 comes from, so the two halves must run in this
    // order.
    EXPECT_FALSE(
        KaSolveBodyDofs(KtMatrix3(1.0f), KtPoint(0, 0, 1), frame, {&map, &locks}, nullptr, {true, true, 0.1f, 0.1f}));
    messages.clear();
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        messages.push_back(m->text().c_str());
    EXPECT_EQ(messages,
        (std::vector<std::string> {
            "Desired translation: 0,0,1\nActual translation: 0,0,2", "Translation would be off by 1 inches."}));
    gMessageList.clear();
}

TEST(MotionSolveTest, ChangingCopyingAndApplyingPoses)
{
    KaUnlockedBodyMap map = MapOf({{1, 1}, {2, 2}, {3, 3}, {6, 4}, {5, 5}, {4, 6}});
    KaFrame reference = FrameOf({1, 0, 0, kHalfPi, 0, 0});
    KtMatrix3 quarterX(1.0f);
    quarterX.rotateX(kHalfPi);

    // Mode 1 moves in the parent's axes, other modes in the body's own.
    KaFrame parentAxes = FrameOf(std::vector<float>(6, 0.0f));
    KaChangeBodyCoordSystem(parentAxes, {&map, nullptr}, KtMatrix3(1.0f), KtPoint(1, 0, 0), reference, 1);
    // Along the parent's x axis the move simply adds up: 1 + 1 = 2.
    ExpectValues(parentAxes, {2, 0, 0, kHalfPi, 0, 0});
    KaFrame ownAxes = FrameOf(std::vector<float>(6, 0.0f));
    KaChangeBodyCoordSystem(ownAxes, {&map, nullptr}, KtMatrix3(1.0f), KtPoint(1, 0, 0), reference, 2);
    // The body's own x axis points along the parent's y after the quarter turn, so the same move
    // ends up in ty.
    ExpectValues(ownAxes, {1, 1, 0, kHalfPi, 0, 0});

    KaFrame a = FrameOf({3, 1, 0, 0.5f, 0, 0}), b = FrameOf({1, 1, 0, 0.2f, 0, 0});
    KaFrame copied = FrameOf(std::vector<float>(6, 0.0f));
    EXPECT_TRUE(KaCopyBodyPose(copied, {&map, nullptr}, a, b, 1));
    // The copy is what leads from b to a: 3 - 1 along x, 1 - 1 along y and 0.5 - 0.2 about z.
    ExpectValues(copied, {2, 0, 0, 0.3f, 0, 0});

    KaFrame applied = FrameOf(std::vector<float>(6, 0.0f));
    EXPECT_TRUE(KaApplyBodyPoseDelta(applied, {&map, nullptr}, copied, b, 1));
    ExpectSameCoordSystem(Local(applied, map), Local(a, map));

    // Rotations about two axes only: set axis by axis, and false.
    KaUnlockedBodyMap twoAxes = MapOf({{1, 1}, {6, 2}, {4, 3}});
    KaFrame two = FrameOf({0, 0, 0});
    // False does not mean untouched: each variable still gets its own difference, such as 0.7 -
    // 0.2 = 0.5. The apply below adds the same numbers back, also with false.
    EXPECT_FALSE(KaCopyBodyPose(two, {&twoAxes, nullptr}, FrameOf({1, 0.7f, 0.4f}), FrameOf({0, 0.2f, 0.1f}), 1));
    ExpectValues(two, {1, 0.5f, 0.3f});
    EXPECT_FALSE(KaApplyBodyPoseDelta(two, {&twoAxes, nullptr}, FrameOf({1, 0.5f, 0.3f}), FrameOf({0, 0.2f, 0.1f}), 1));
    ExpectValues(two, {1, 0.7f, 0.4f});
}

TEST(MotionSolveTest, PoseDeltasDownASubtree)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "root", KtCoordSystem());
    model.addBody(2, 1, "child", KtCoordSystem());
    KaLockableMapping mapping;
    mapping.addBodyMap(MapOf({{1, 1}, {2, 2}, {3, 3}, {6, 4}, {5, 5}, {4, 6}}, 1));
    mapping.addBodyMap(MapOf({{1, 7}, {2, 8}, {3, 9}, {6, 10}, {5, 11}, {4, 12}}, 2));
    // Variables 1 and 7 are the tx of the root and of the child. Without recursion the child's 2
    // must not arrive; with it, it must.
    KaFrame delta = FrameOf({1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0});
    KaFrame base = FrameOf(std::vector<float>(12, 0.0f));
    KaFrame only = FrameOf(std::vector<float>(12, 0.0f)), both = only;
    KaApplyBodyPoseDeltaRecursive(only, *model.findBody("root"), mapping, delta, base, 1, false);
    KaApplyBodyPoseDeltaRecursive(both, *model.findBody("root"), mapping, delta, base, 1, true);
    EXPECT_NEAR(only.values[0].value, 1.0f, 1e-6f);
    EXPECT_NEAR(only.values[6].value, 0.0f, 1e-6f);
    EXPECT_NEAR(both.values[6].value, 2.0f, 1e-6f);
}

TEST(MotionSolveTest, KeyFrameFillFollowsTheSpline)
{
    // Translation along x follows the keys' values; rz turns with them.
    KaUnlockedBodyMap map = MapOf({{1, 1}, {2, 2}, {3, 3}, {6, 4}, {5, 5}, {4, 6}});
    // The motion has frames 1 to last, all zero, so a key outside that range would make findFrame
    // return null here. Keeping rz at a tenth of x lets one set of keys check translation and
    // rotation together.
    auto keyed = [](std::vector<std::pair<int, float>> keys, int last) {
        KaMotion m(6, last);
        for (auto [id, x] : keys) {
            m.findFrame(id)->values[0].value = x;
            m.findFrame(id)->values[3].value = x / 10.0f;
        }
        return m;
    };
    auto x = [](const KaMotion& m, int id) { return m.findFrame(id)->values[0].value; };
    auto rz = [](const KaMotion& m, int id) { return m.findFrame(id)->values[3].value; };
    auto list = [](std::vector<int> ids) {
        KtArray<int> a;
        for (int id : ids)
            a.append(id);
        return a;
    };

    KaMotion two = keyed({{1, 0}, {5, 4}}, 6);
    // Two keys leave nothing to bend the curve, so the fill is a straight line, x = id - 1.
    KaFillKeyFramesCatmullRom(two, list({1, 5}), {&map, nullptr});
    for (int id = 1; id <= 5; ++id) {
        EXPECT_NEAR(x(two, id), float(id - 1), 1e-5f) << id;
        EXPECT_NEAR(rz(two, id), float(id - 1) / 10.0f, 1e-5f) << id;
    }
    EXPECT_EQ(x(two, 6), 0.0f) << "after the last key";

    // Three keys: the parabola y = (id - 1)^2 through 1, 3, 5.
    KaMotion three = keyed({{1, 0}, {3, 4}, {5, 16}}, 5);
    KaFillKeyFramesCatmullRom(three, list({1, 3, 5}), {&map, nullptr});
    // A straight line would give 2 and 10 here, so 1 and 9 show that the third key bends both
    // intervals.
    EXPECT_NEAR(x(three, 2), 1.0f, 1e-4f);
    EXPECT_NEAR(x(three, 4), 9.0f, 1e-4f);

    // Four keys 1, 5, 9, 20 with values on two different parabolas: the
    // first interval follows the first, the last the second, the middle
    // blends them.
    auto first = [](float t) { return (t - 1) * (t - 1) / 4; }; // through 1, 5, 9: 0, 4, 16
    auto second = [](float t) { return 4 + (t - 5) * 12.0f / 4; }; // line through 5, 9, 20: 4, 16, 49
    KaMotion four = keyed({{1, first(1)}, {5, first(5)}, {9, first(9)}, {20, second(20)}}, 20);
    // A leftover value between keys has to be overwritten. The missing frame 12 must be skipped
    // without being created, and the ids after it stay as they are.
    four.findFrame(7)->values[0].value = 99.0f;
    four.deleteFrame(12, false);
    KaFillKeyFramesCatmullRom(four, list({1, 5, 9, 20}), {&map, nullptr});
    for (int id : {2, 3, 4})
        EXPECT_NEAR(x(four, id), first(float(id)), 1e-3f) << id;
    for (int id : {10, 15, 19})
        EXPECT_NEAR(x(four, id), second(float(id)), 1e-3f) << id;
    float u = (7.0f - 5.0f) / 4.0f;
    // Frame 7 is halfway between keys 5 and 9, so u is 0.5 and the blend of 9 and 10 is 9.5.
    EXPECT_NEAR(x(four, 7), (1 - u) * first(7) + u * second(7), 1e-3f);
    EXPECT_EQ(four.findFrame(12), nullptr);

    // Keys that are missing or out of order change nothing.
    KaMotion untouched = keyed({{1, 0}, {5, 4}}, 5);
    KaFillKeyFramesCatmullRom(untouched, list({5, 1}), {&map, nullptr});
    KaFillKeyFramesCatmullRom(untouched, list({1, 9}), {&map, nullptr});
    // A fill from 1 to 5 would have put 2 here.
    EXPECT_EQ(x(untouched, 3), 0.0f);
}

} // namespace
