/*
 * Checks carrying motion from one body or model to another: pairing variables between two
 * mappings, changing a body's motion over a range of frames, retargeting a whole motion by body
 * name, and converting between mappings of one model. Each test builds small models, maps and
 * motions, runs one of these, and compares the resulting frames and the exact messages. Messages
 * collect in a global list, which the fixture empties around each test and which the loops over
 * cases clear after each pass.
 */
#include "motion/motion_transfer.h"

#include "model/body.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/error_mark.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "tests/motion/motion_helpers.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Dofs = std::vector<std::pair<int, int>>; // (DOF code, variable)

// Pairs are listed outermost transformation first. Variable 0 leaves the DOF in the map with
// nothing to drive it, which the pairing by position reports as not having that DOF.
KaUnlockedBodyMap MapOf(int bodyId, const Dofs& dofs)
{
    KaUnlockedBodyMap map;
    map.bodyId = bodyId;
    for (auto [dof, var] : dofs)
        map.appendSimple(dof, var);
    return map;
}

// A combination of the DOF over (variable, coefficient) terms.
void AddComb(KaUnlockedBodyMap& map, int dof, const std::vector<std::pair<int, float>>& terms)
{
    // The terms are split into two parallel arrays, so entry i of one belongs to entry i of the
    // other. The DOF becomes the sum of coefficient times variable.
    KtArray<int> ids;
    KtArray<float> coefficients;
    for (auto [id, c] : terms) {
        ids.append(id);
        coefficients.append(c);
    }
    map.appendComb(dof, ids, coefficients, 0.0f);
}

KtCoordSystem At(float x, float y, float z)
{
    KtCoordSystem t;
    t.setTranslation(KtPoint(x, y, z));
    return t;
}

// Bodies under body 0: (id, parent id, name).
void AddBodies(KaModel& model, const std::vector<std::tuple<int, int, const char*>>& bodies)
{
    // The reference body is body 0, the parent of the first body in each list, so it has to be
    // there before the others are added. The list must name parents before children for the same
    // reason.
    model.addReferenceBody();
    for (auto [id, parent, name] : bodies)
        model.addBody(id, parent, name, At(float(id), 0, 0));
}

// One inner list is one frame, with variable 1 first. Ids run on from firstId without gaps, which
// lets a test place the motion at 10 to 14, for instance.
KaMotion MotionOf(const std::vector<std::vector<float>>& frames, int firstId = 1)
{
    KaMotion m;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        KaFrame f = FrameOf(frames[i]);
        f.id = firstId + int(i);
        m.appendFrame(f);
    }
    return m;
}

// Reads from the top of the list, where the general message comes before the one that gives its
// cause. The prefix keeps a warning apart from an error with the same text.
std::vector<std::string> Messages()
{
    std::vector<std::string> texts;
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        texts.push_back(std::string(m->isWarning() ? "W: " : "") + m->text().c_str());
    return texts;
}

// Clearing before the test keeps out what other tests left behind, and clearing after it keeps
// this one's expected errors from reaching them.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
};

TEST_F(TransferTest, HierarchiesThatDifferAreRefused)
{
    KaModel source, destination;
    // The names differ throughout, and the messages do not complain of that. What stops the
    // transfer is the count of children, 2 against 3. The mappings are empty, yet no message
    // mentions them.
    AddBodies(source, {{1, 0, "hip"}, {2, 1, "l"}, {3, 1, "r"}});
    AddBodies(destination, {{1, 0, "pelvis"}, {2, 1, "a"}, {3, 1, "b"}, {4, 1, "c"}});
    KaLockableMapping mapping;
    KaMapping sourceMapping;
    KaMotion motion(1, 3), sourceMotion(1, 3);
    KaChangeBodyMotion(*destination.body(1), mapping, motion, *source.body(1), sourceMapping, sourceMotion, 1, 3, 1,
        true, nullptr, 1, nullptr);
    EXPECT_EQ(Messages(),
        (std::vector<std::string> {
            "Unable to change the motion of body 'pelvis' and descendants.",
            "The number of children (2) of body hip does not match the number of children (3) of "
            "body pelvis.",
        }));
}

TEST_F(TransferTest, PairingVariablesByUse)
{
    KaModel model;
    AddBodies(model, {{1, 0, "a"}, {2, 1, "b"}});
    // A list of selected DOFs counts codes from 0 while a body map counts from 1, so 3 here
    // selects the DOF that the maps call 4.
    KtArray<int> rx;
    rx.append(3);
    // The pairs say which destination variables stand in for each source variable; one source
    // variable may have several. A false result means the uses left the choice open, while true
    // with no pairs means that nothing corresponds.
    struct Case {
        const char* what;
        std::vector<KaUnlockedBodyMap> destination;
        bool ok;
        std::vector<std::pair<int, std::vector<int>>> pairs;
    } cases[] = {
        {"simple to simple", {MapOf(1, {{4, 10}}), MapOf(2, {{4, 20}})}, true, {{1, {10, 20}}}},
        {"a different coefficient finds nothing", {MapOf(1, {}), MapOf(2, {})}, true, {}},
        {"one use decides the ambiguous other", {MapOf(1, {}), MapOf(2, {{4, 10}})}, true, {{1, {10}}}},
        {"nothing decides", {MapOf(1, {}), MapOf(2, {{4, 12}})}, false, {}},
    };
    // The source uses variable 1 with a coefficient of 1. A destination use with 0.5 is not the
    // same use, so no pair is made, but that is no failure.
    AddComb(cases[1].destination[0], 4, {{10, 0.5f}});
    // Body 1 alone would allow 10 or 11 for source variable 1. In this case body 2 uses 10 by
    // itself, which settles it.
    AddComb(cases[2].destination[0], 4, {{10, 1.0f}, {11, 1.0f}});
    // Here body 2 uses 12, which is neither 10 nor 11, so the ambiguity remains and the call
    // returns false.
    AddComb(cases[3].destination[0], 4, {{10, 1.0f}, {11, 1.0f}});
    // The source drives rx of both bodies with variable 1.
    KaMapping source;
    source.addBodyMap(MapOf(1, {{4, 1}}));
    source.addBodyMap(MapOf(2, {{4, 1}}));
    for (Case& c : cases) {
        KaLockableMapping destination;
        for (const KaUnlockedBodyMap& map : c.destination)
            destination.addBodyMap(map);
        KtDArray<int> sourceVars;
        KtDArray<KtDArray<int>> destinationVars;
        // The flag after the source mapping takes in the child bodies. The cases rely on it, since
        // the use in body 2 is what adds to, or settles, the use in body 1.
        EXPECT_EQ(KaPairVariablesByUse(
                      sourceVars, destinationVars, *model.body(1), destination, *model.body(1), source, true, rx),
            c.ok)
            << c.what;
        if (!c.ok)
            continue;
        std::vector<std::pair<int, std::vector<int>>> pairs;
        // The two results are parallel: entry k of the second holds the destinations for source
        // variable k of the first. They are turned into standard containers so that a mismatch can
        // be compared and printed as a whole.
        for (int k = 0; k < sourceVars.count(); ++k)
            pairs.emplace_back(sourceVars[k], std::vector<int>(destinationVars[k].begin(), destinationVars[k].end()));
        EXPECT_EQ(pairs, c.pairs) << c.what;
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TransferTest, ChangingABodysMotionOverARange)
{
    KaModel model;
    AddBodies(model, {{1, 0, "a"}});
    KaMapping source;
    source.addBodyMap(MapOf(1, {{1, 1}, {4, 2}}));
    KaMotion sourceMotion = MotionOf({{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}, {5, 0.5f}});
    KtArray<int> all;
    for (int code = 0; code < 6; ++code)
        all.append(code);

    // Variables: source frame 2 lands on 11; 10 and 14 stay.
    KaLockableMapping byVariable;
    // The destination has the same two DOFs with their variables swapped, so a plain copy of the
    // values by position would fail the test.
    byVariable.addBodyMap(MapOf(1, {{1, 2}, {4, 1}}));
    KaMotion motion = MotionOf({{9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}}, 10);
    KaChangeBodyMotion(
        *model.body(1), byVariable, motion, *model.body(1), source, sourceMotion, 11, 13, 2, false, nullptr, 1, &all);
    EXPECT_TRUE(Messages().empty()) << testing::PrintToString(Messages());
    std::vector<std::vector<float>> got;
    for (int i = 0; i < motion.frameCount(); ++i)
        got.push_back(ValuesOf(*motion.frame(i)));
    // Source frame 2 is {2, 0.2}. Its rx of 0.2 goes to variable 1 and its tx of 2 to variable 2,
    // giving {0.2, 2} at id 11. The nines at both ends show that the range was kept.
    EXPECT_EQ(got, (std::vector<std::vector<float>> {{9, 9}, {0.2f, 2}, {0.3f, 3}, {0.4f, 4}, {9, 9}}));

    // Nothing pairs but all six are selected: whole poses are solved
    // through the coefficients.
    KaLockableMapping halved;
    KaUnlockedBodyMap map = MapOf(1, {});
    // With coefficients of 2 and 0.5 neither use matches the source's coefficient of 1, so pairing
    // has nothing to offer.
    AddComb(map, 1, {{1, 2.0f}});
    AddComb(map, 4, {{2, 0.5f}});
    halved.addBodyMap(map);
    KaMotion posed = MotionOf({{0, 0}, {0, 0}});
    KaChangeBodyMotion(
        *model.body(1), halved, posed, *model.body(1), source, sourceMotion, 1, 2, 1, false, nullptr, 1, &all);
    EXPECT_TRUE(Messages().empty()) << testing::PrintToString(Messages());
    // Source frame 2 has tx 2 and rx 0.2. The variables must make up for the coefficients: 2 / 2.0
    // = 1 and 0.2 / 0.5 = 0.4.
    EXPECT_NEAR(posed.frame(1)->values[0].value, 1.0f, 1e-5f);
    EXPECT_NEAR(posed.frame(1)->values[1].value, 0.4f, 1e-5f);

    // On a reference motion the source pose goes on as a delta.
    KaLockableMapping plain;
    plain.addBodyMap(MapOf(1, {{1, 1}, {4, 2}}));
    KaMotion reference = MotionOf({{5, 0}, {6, 0}});
    KaMotion layered = MotionOf({{0, 0}, {0, 0}});
    KaChangeBodyMotion(
        *model.body(1), plain, layered, *model.body(1), source, sourceMotion, 1, 2, 1, false, &reference, 1, nullptr);
    // The source's tx of 1 and 2 is added to the reference's 5 and 6, giving 6 and 8. The zeros
    // that the motion held before play no part.
    EXPECT_NEAR(layered.frame(0)->values[0].value, 6.0f, 1e-5f);
    EXPECT_NEAR(layered.frame(1)->values[0].value, 8.0f, 1e-5f);
}

TEST_F(TransferTest, PositionalPairingReportsWhatDiffers)
{
    KaModel model;
    AddBodies(model, {{1, 0, "a"}});
    KaMapping source;
    source.addBodyMap(MapOf(1, {{4, 1}, {1, 2}}));
    KtArray<int> dofs;
    dofs.append(3);
    dofs.append(0);
    // The source has rx on variable 1, then tx on variable 2. The first two cases put another axis
    // in one of those places; the last two keep the order but leave one DOF without a variable.
    // The two order messages differ slightly in wording, so the strings must be matched exactly.
    struct Case {
        Dofs destination;
        const char* message;
    } cases[] = {
        {{{5, 1}, {1, 2}},
            "The transformation order for the source body 'a' and the destination body 'a' do not "
            "match."},
        {{{4, 1}, {2, 2}}, "The transformation order for source body 'a' and destination body 'a' do not match."},
        {{{4, 0}, {1, 2}}, "The destination body 'a' does not have an x rotation."},
        {{{4, 1}, {1, 0}}, "The destination body 'a' does not have an x translation."},
    };
    for (const Case& c : cases) {
        KaLockableMapping destination;
        destination.addBodyMap(MapOf(1, c.destination));
        KtDArray<int> sourceVars;
        KtDArray<KtDArray<int>> destinationVars;
        EXPECT_FALSE(KaPairVariablesByPosition(
            sourceVars, destinationVars, *model.body(1), destination, *model.body(1), source, false, dofs));
        EXPECT_EQ(Messages(), std::vector<std::string> {c.message});
        // Without this, the next case would also find this one's message and fail.
        gMessageList.clear();
    }
    KaLockableMapping none;
    KtDArray<int> sourceVars;
    KtDArray<KtDArray<int>> destinationVars;
    // A body with no map at all gets a message of its own, apart from those for a map that
    // differs.
    EXPECT_FALSE(KaPairVariablesByPosition(
        sourceVars, destinationVars, *model.body(1), none, *model.body(1), source, false, dofs));
    EXPECT_EQ(Messages(),
        std::vector<std::string> {"Destination body 'a' has no transformations, but the source body 'a' does."});
}

TEST_F(TransferTest, RetargetingByNameWithScale)
{
    // Source: hip (moving along x and turning about z) with a knee; the
    // target's bodies lie twice as far apart.
    KaModel source, target;
    source.addReferenceBody();
    source.addBody(1, 0, "hip", At(1, 0, 0));
    source.addBody(2, 1, "knee", At(0, 1, 0));
    target.addReferenceBody();
    target.addBody(1, 0, "hip", At(2, 0, 0));
    target.addBody(2, 1, "knee", At(0, 2, 0));
    KaMapping sourceMapping;
    sourceMapping.addBodyMap(MapOf(1, {{1, 1}, {6, 2}}));
    sourceMapping.addBodyMap(MapOf(2, {{4, 3}}));
    KaLockableMapping targetMapping;
    // Both target bodies have all six DOFs, so any pose can be reached and the strict comparison
    // below is fair. The source needs only three variables for the same two bodies.
    targetMapping.addBodyMap(MapOf(1, {{1, 1}, {2, 2}, {3, 3}, {6, 4}, {5, 5}, {4, 6}}));
    targetMapping.addBodyMap(MapOf(2, {{1, 7}, {2, 8}, {3, 9}, {6, 10}, {5, 11}, {4, 12}}));
    KaMotion sourceMotion = MotionOf({{0, 0, 0}, {0.5f, 0.3f, 0.2f}});
    // A tag on the source frame shows that more than the variable values is carried over.
    sourceMotion.frame(1)->tags.set(KtStr("note"), KtStr("x"));

    KaMotion retargeted;
    KaRetargetMotion(retargeted, source, sourceMapping, sourceMotion, target, targetMapping, 2.0f, false, false,
        {true, true, 1e-3f, 1e-3f}, false);
    ASSERT_TRUE(Messages().empty()) << testing::PrintToString(Messages());
    ASSERT_EQ(retargeted.frameCount(), 2);
    EXPECT_EQ(retargeted.frame(1)->tags.get(KtStr("note")), "x");
    // Every target body reproduces twice its source body's posed global.
    for (int f = 0; f < 2; ++f) {
        for (int id : {1, 2}) {
            KtCoordSystem want, got;
            KaGetBodyGlobalCoordSystem(want, *source.body(id), sourceMapping, *sourceMotion.frame(f));
            KaGetBodyGlobalCoordSystem(got, *target.body(id), targetMapping, *retargeted.frame(f));
            // The scale applies to positions, not to rotations. In the second frame the source hip
            // is at 1 + 0.5 = 1.5 along x, so the target hip has to be at 3, which is its rest
            // position of 2 plus a tx of 1.
            want.setTranslation(want.translation() * 2.0f);
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(got.m[i], want.m[i], 1e-4f) << "frame " << f << " body " << id << " element " << i;
        }
    }
}

TEST_F(TransferTest, RetargetingChecksMissingBodies)
{
    KaModel source, target;
    AddBodies(source, {{1, 0, "hip"}, {2, 1, "tail"}});
    AddBodies(target, {{1, 0, "hip"}});
    KaMapping sourceMapping;
    sourceMapping.addBodyMap(MapOf(1, {{1, 1}}));
    sourceMapping.addBodyMap(MapOf(2, {{1, 2}}));
    KaLockableMapping targetMapping;
    targetMapping.addBodyMap(MapOf(1, {{1, 1}}));
    // Variable 2 drives the tail, the body that the target lacks. It stays at 4 in the first
    // motion and goes from 4 to 5 in the second: a constant offset is not motion, a change between
    // frames is.
    KaMotion still = MotionOf({{0, 4}, {1, 4}}), moving = MotionOf({{0, 4}, {1, 5}});
    struct Case {
        const KaMotion* motion;
        bool ignoreStill, warnings;
        std::vector<std::string> messages;
        int frames;
    } cases[] = {
        {&still, true, false, {}, 2},
        {&moving, true, false, {"Body tail has motion in the source but does not exist in the target."}, 0},
        {&moving, true, true, {"W: Body tail has motion in the source but does not exist in the target."}, 2},
        {&still, false, false, {"Body tail exists in the source but does not exist in the target."}, 0},
    };
    // An error leaves no frames at all, while the same finding as a warning lets both through.
    // With ignoreStill off, the missing body is an error even if it never moves.
    for (const Case& c : cases) {
        KaMotion out;
        KaRetargetMotion(out, source, sourceMapping, *c.motion, target, targetMapping, 1.0f, false, c.ignoreStill,
            kKaPlainSolveOptions, c.warnings);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(out.frameCount(), c.frames);
        gMessageList.clear();
    }
    EXPECT_FALSE(KaBodyHasMotion(2, sourceMapping, still));
    EXPECT_TRUE(KaBodyHasMotion(2, sourceMapping, moving));
    EXPECT_FALSE(KaBodyHasMotion(7, sourceMapping, moving)) << "no body map";
}

TEST_F(TransferTest, RetargetingRestPosesAndStrictness)
{
    KaModel source, target;
    source.addReferenceBody();
    source.addBody(1, 0, "hip", At(1, 0, 0));
    source.addBody(2, 1, "knee", At(0, 1, 0));
    target.addReferenceBody();
    target.addBody(1, 0, "hip", At(1, 0, 0));
    target.addBody(2, 1, "knee", At(0, 3, 0));
    KaMapping sourceMapping;
    sourceMapping.addBodyMap(MapOf(1, {{6, 1}}));
    sourceMapping.addBodyMap(MapOf(2, {{4, 2}}));
    KaLockableMapping targetMapping;
    targetMapping.addBodyMap(MapOf(1, {{6, 1}}));
    targetMapping.addBodyMap(MapOf(2, {{6, 2}}));
    KaMotion sourceMotion = MotionOf({{0, 0}, {0.5f, 0.5f}});

    KaMotion out;
    // The first flag after the scale asks for equal rest positions. The knees rest at y = 1 and y
    // = 3 in global terms, so the whole retargeting is refused before a frame is made. The calls
    // below turn the check off and get past this difference.
    KaRetargetMotion(out, source, sourceMapping, sourceMotion, target, targetMapping, 1.0f, true, false,
        kKaPlainSolveOptions, false);
    EXPECT_EQ(Messages(),
        (std::vector<std::string> {
            "The origin of body knee is not in the same position in the source and target models.",
            "The source body has a global position of [ 1  1  0 ], but the target body has a "
            "global position of [ 1  3  0 ]\n",
        }));
    EXPECT_EQ(out.frameCount(), 0);
    gMessageList.clear();

    // The knee turns about x in the source but only about z in the target.
    KaSolveOptions strict {true, true, 1e-3f, 1e-3f}, lenient {true, false, 1e-3f, 1e-3f};
    KaRetargetMotion(
        out, source, sourceMapping, sourceMotion, target, targetMapping, 1.0f, false, false, strict, false);
    std::vector<std::string> messages = Messages();
    // Stops the test before the indexing below if fewer messages came. More than two are allowed,
    // since only the first two are checked.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Could not convert frame 2");
    EXPECT_EQ(messages[1], "Couldn't accurately set the position of body knee");
    // All variables are 0 in the first frame, so the knee's missing x axis does not matter there.
    // It is the turn of 0.5 in the second frame that fails.
    EXPECT_EQ(out.frameCount(), 1) << "the frames before the failure stay";
    gMessageList.clear();

    KaMotion kept;
    KaRetargetMotion(
        kept, source, sourceMapping, sourceMotion, target, targetMapping, 1.0f, false, false, lenient, false);
    EXPECT_EQ(Messages()[0], "W: Couldn't accurately set the position of body knee");
    EXPECT_EQ(kept.frameCount(), 2);
    EXPECT_NEAR(kept.frame(1)->values[0].value, 0.5f, 1e-5f) << "the hip still follows";
}

TEST_F(TransferTest, ConvertingBetweenMappingsOfOneModel)
{
    KaLockableMapping from, to;
    from.addBodyMap(MapOf(1, {{1, 1}, {4, 2}}));
    from.addBodyMap(MapOf(2, {{1, 3}}));
    // Both bodies of the target mapping share variable 2 for tx, where the source mapping has
    // variables 1 and 3. Two source values therefore meet in one variable.
    to.addBodyMap(MapOf(1, {{1, 2}, {4, 1}}));
    to.addBodyMap(MapOf(2, {{1, 2}}));
    to.numSysVars = 2;
    KaMotion source = MotionOf({{1, 2, 5}});
    source.frame(0)->masterTimecode = 77;
    KaMotion converted;
    KaConvertMotionBetweenMappings(converted, source, from, to);
    ASSERT_EQ(converted.frameCount(), 1);
    // Variable 1 takes the rx of 2, and variable 2 gets (1 + 5) / 2 = 3.
    EXPECT_EQ(ValuesOf(*converted.frame(0)), (std::vector<float> {2, 3})) << "variable 2 averages 1 and 5";
    EXPECT_EQ(converted.frame(0)->masterTimecode.value(), 77);

    KaLockableMapping mismatched;
    // The same two DOFs in the other order do not describe the same transformation, so the
    // conversion refuses the map and adds no frame.
    mismatched.addBodyMap(MapOf(1, {{4, 1}, {1, 2}}));
    KaMotion none;
    KaConvertMotionBetweenMappings(none, source, from, mismatched);
    EXPECT_EQ(none.frameCount(), 0);
    EXPECT_EQ(Messages(),
        (std::vector<std::string> {
            "Unable to convert motion.", "Body mappings are incompatible.", "The body maps for body 1 do not match."}));
}

} // namespace

// Target bodies handed over through the body interface give the same target
// as the model; empty, misplaced and missing slots are passed over.
TEST_F(TransferTest, RetargetTargetFromGenericBodies)
{
    KaModel source, target;
    AddBodies(source, {{1, 0, "hip"}, {2, 1, "knee"}});
    AddBodies(target, {{1, 0, "hip"}, {2, 1, "knee"}, {3, 1, "tail"}});
    KaLockableMapping targetMapping;
    targetMapping.addBodyMap(MapOf(2, {{4, 1}}));
    // Must be ignored by both ways of building, because the wrappers go up to body 3 only.
    targetMapping.addBodyMap(MapOf(7, {{4, 2}})); // beyond the bodies

    KaRetargetTarget fromModel;
    fromModel.build(target, source, targetMapping);
    KtArray<const KaGenericBody*> bodies(4, nullptr);
    // The slot number has to be the body's id, as the misplaced knee further down shows. Slot 0
    // holds the reference body, the root of the rest table.
    for (int id = 0; id < 4; ++id)
        bodies[id] = target.body(id);
    KaRetargetTarget generic;
    generic.build(bodies, source, targetMapping);
    ASSERT_EQ(generic.sourceBodies.count(), 4);
    for (int id = 0; id < 4; ++id) {
        EXPECT_EQ(generic.sourceBodies[id], fromModel.sourceBodies[id]) << id;
        EXPECT_EQ(generic.wrappers[id].bodyMap, fromModel.wrappers[id].bodyMap) << id;
        ASSERT_NE(generic.rest.find(id), nullptr) << id;
        // Compared exactly, without a tolerance: both ways must arrive at the very same rest
        // positions.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(generic.rest.find(id)->m[i], fromModel.rest.find(id)->m[i]) << id;
    }
    EXPECT_EQ(generic.sourceBodies[1], source.body(1));
    EXPECT_EQ(generic.sourceBodies[3], nullptr); // no tail in the source
    // The wrapper points at the map and the locks inside targetMapping rather than at copies, so
    // the mapping has to outlive the built target.
    EXPECT_EQ(generic.wrappers[2].bodyMap, targetMapping.bodyMap(2));
    EXPECT_EQ(generic.wrappers[2].locks, &targetMapping.locks);

    // The knee in the hip's slot is not taken for the hip.
    bodies[1] = target.body(2);
    // Building again on the same object replaces the earlier result: slot 1 held the source's hip
    // before and is null now.
    generic.build(bodies, source, targetMapping);
    EXPECT_EQ(generic.sourceBodies[1], nullptr);
    // Without a root there is no rest table.
    bodies[0] = nullptr;
    generic.build(bodies, source, targetMapping);
    EXPECT_EQ(generic.rest.find(1), nullptr);
    KaRetargetTarget none;
    // No slots at all is valid input and gives empty results. Like the misplaced and missing
    // bodies before it, it leaves no message.
    none.build(KtArray<const KaGenericBody*>(), source, targetMapping);
    EXPECT_EQ(none.sourceBodies.count(), 0);
    EXPECT_EQ(none.wrappers.count(), 0);
    EXPECT_TRUE(Messages().empty());
}
