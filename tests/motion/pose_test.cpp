/*
 * Checks where points of a body land once a frame's values are applied, through a mapping, to a
 * chain of bodies. ChainTest builds a chain of three bodies with its mapping and a frame, then
 * sends points through the posed, rest and scaled routines and compares them with positions worked
 * by hand. PoseTest works mainly on single body maps, and LoadedAnimTest on the placement, frame
 * rate and sharing of a loaded animation. Dofs 1 to 3 move along x, y and z, dofs 4 to 6 turn
 * about them, and variables count from 1.
 */
#include "motion/pose.h"

#include "model/model.h"
#include "motion/loaded_anim.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "tests/motion/motion_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A quarter turn carries one axis onto another, so expected points can be worked out without
// sines.
const float kHalfPi = float(M_PI / 2);

KtPoint Transformed(const KtCoordSystem& m, const KtPoint& p)
{
    KtPoint out;
    m.transformPoint(out, p);
    return out;
}

// The tolerance takes up float rounding: the cosine of a quarter turn held in a float is not
// exactly 0.
void ExpectNear(const KtPoint& a, const KtPoint& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
}

KtCoordSystem Translation(float x, float y, float z)
{
    KtCoordSystem t;
    t.setTranslation(KtPoint(x, y, z));
    return t;
}

// A body chain seen only through the body interface, for uniform scales.
class ChainBody : public KaGenericBody {
public:
    // The parent is only pointed to, so it must outlive this body; the tests declare the chain
    // from the root down.
    ChainBody(int id, ChainBody* parent, const KtCoordSystem& t, float scale)
        : mId(id)
        , mParent(parent)
        , mTransform(t)
        , mScale(scale)
    {
    }
    const KtStr* name() const override { return &mName; }
    // The root has no parent and reports -1 as its parent's id.
    int parentId() const override { return mParent ? mParent->id() : -1; }
    int id() const override { return mId; }
    KaGenericBody* parent() const override { return mParent; }
    // No children are reported even for a body that others name as parent, so the chain can be
    // walked only upwards, through parent().
    int numChildren() const override { return 0; }
    KaGenericBody* child(int) const override { return nullptr; }
    void getTransform(KtCoordSystem& out) const override { out = mTransform; }
    float scale() const override { return mScale; }

private:
    int mId;
    ChainBody* mParent;
    KtCoordSystem mTransform;
    float mScale;
    KtStr mName;
};

// Body 1 at (1,0,0) turning about z by variable 1; body 2 at (0,2,0)
// moving along x by variable 2 and then turning about x by variable 3;
// body 3 at (0,0,3) turning about y by variable 4.
class ChainTest : public ::testing::Test {
protected:
    // Each transform is an offset from the parent named by the second argument, so at rest the
    // foot lies at the sum of the three offsets.
    void SetUp() override
    {
        model.addReferenceBody();
        model.addBody(1, 0, "hip", Translation(1, 0, 0));
        model.addBody(2, 1, "knee", Translation(0, 2, 0));
        model.addBody(3, 2, "foot", Translation(0, 0, 3));
        add(1, {{6, 1}});
        add(2, {{1, 2}, {4, 3}});
        add(3, {{5, 4}});
        // The hip turns a quarter about z, the knee moves 0.5 along x and turns a quarter about x,
        // and the foot turns a quarter about y.
        frame = FrameOf({kHalfPi, 0.5f, kHalfPi, kHalfPi});
    }
    // Each pair is a dof and the variable that drives it. The body id is set on the map itself,
    // since addBodyMap gets no other word of which body it is for.
    void add(int id, std::vector<std::pair<int, int>> transforms)
    {
        KaUnlockedBodyMap map;
        map.bodyId = id;
        for (auto [dof, var] : transforms)
            map.appendSimple(dof, var);
        mapping.addBodyMap(map);
    }
    KaModel model;
    KaLockableMapping mapping;
    KaFrame frame;
};

// The same points go through the single-body routine and through the table filled from the
// reference body down, so the two must agree. The first case runs (1,0,0), (0,0,-1), (0,0,2),
// (0,-2,0), (0.5,-2,0), (0.5,0,0), (0,0.5,0), (1,0.5,0).
TEST_F(ChainTest, PosedGlobalsMatchTheHandWorkedPositions)
{
    // Worked by hand, a point of the foot at a time: Ry, +3z, Rx, +0.5x,
    // +2y, Rz, +1x.
    struct Case {
        KtPoint footPoint, world;
    } cases[] = {
        {{1, 0, 0}, {1, 0.5f, 0}},
        {{0, 0, 0}, {2, 0.5f, 0}},
        {{0, 1, 0}, {2, 0.5f, 1}},
    };
    KtCoordSystem g;
    KaGetBodyGlobalCoordSystem(g, *model.body(3), mapping, frame);
    KaGlobalCoordSystemTable table;
    table.reset(model.bodies.count());
    table.addPosedSubtree(*model.body(0), mapping.bodyMapTable, frame);
    // The entry is dereferenced in the loop below, so a missing one has to end the test here.
    ASSERT_NE(table.find(3), nullptr);
    for (const Case& c : cases) {
        ExpectNear(Transformed(g, c.footPoint), c.world);
        ExpectNear(Transformed(*table.find(3), c.footPoint), c.world);
    }
    // The rest pose: translations only.
    KaComputeRestGlobalCoordSystem(g, *model.body(3));
    ExpectNear(g.translation(), KtPoint(1, 2, 3));
    table.reset(model.bodies.count());
    table.addRestSubtree(*model.body(0));
    ExpectNear(table.find(3)->translation(), KtPoint(1, 2, 3));
    KtPoint p;
    // The inverse way: the foot rests at (1,2,3), so the world point (1,2,4) is one unit along its
    // own z.
    KaRestWorldToBodyPoint(p, *model.body(3), KtPoint(1, 2, 4));
    ExpectNear(p, KtPoint(0, 0, 1));
}

TEST_F(ChainTest, AScaledBodyScalesItsOwnPointsAndItsChildrensOffsets)
{
    // The (9,9,9) shows up in none of the expected points: the reference body's own transform does
    // not count.
    ChainBody root(0, nullptr, Translation(9, 9, 9), 1.0f);
    ChainBody hip(1, &root, Translation(1, 0, 0), 1.0f);
    ChainBody knee(2, &hip, Translation(0, 2, 0), 2.0f);
    ChainBody foot(3, &knee, Translation(0, 0, 3), 1.0f);
    KtCoordSystem g;
    KaComputeScaledGlobalCoordSystem(g, frame, mapping, foot);
    // Ry, +3z, ×2, Rx, +0.5x, +2y, Rz, +1x.
    ExpectNear(Transformed(g, KtPoint(1, 0, 0)), KtPoint(3, 0.5f, 0));
    // The knee's own scale acts before its turn: (0,1,0) becomes (0,2,0), (0,0,2), (0.5,0,2),
    // (0.5,2,2), (-2,0.5,2) and at last (-1,0.5,2).
    KaComputeScaledGlobalCoordSystem(g, frame, mapping, knee);
    ExpectNear(Transformed(g, KtPoint(0, 1, 0)), KtPoint(-1, 0.5f, 2));
    KtPoint back;
    KaWorldToBodyPoint(back, frame, mapping, foot, KtPoint(3, 0.5f, 0));
    ExpectNear(back, KtPoint(1, 0, 0));
}

TEST_F(ChainTest, AFrameShorterThanTheMappingIsNeverReadPast)
{
    // The mapping uses variables up to 4 and a scale channel 9; the frame
    // holds one value. Missing variables count as 0 and are not written.
    mapping.bodyMap(3)->xScaleSysVar = 9;
    KaFrame shortFrame = FrameOf({kHalfPi});
    KtCoordSystem g;
    KaGetBodyGlobalCoordSystem(g, *model.body(3), mapping, shortFrame);
    // Only the hip turns here: the foot's origin goes to (0,0,3), (0,2,3), (-2,0,3) and then
    // (-1,0,3).
    ExpectNear(Transformed(g, KtPoint(0, 0, 0)), KtPoint(-1, 0, 3));
    KtPoint scales;
    KaGetFrameScales(shortFrame, *mapping.bodyMap(3), scales);
    EXPECT_EQ(scales, KtPoint(1, 1, 1));
    // Setting a scale whose channel lies past the end is dropped; the frame does not grow to hold
    // it.
    KaSetFrameScales(shortFrame, *mapping.bodyMap(3), KtPoint(2, 2, 2));
    EXPECT_EQ(shortFrame.sysVarCount(), 1);
    KaFrame empty;
    KaGetBodyLocalCoordSystem(g, empty, mapping.bodyMap(2));
    EXPECT_EQ(g, gIdentityCoordSystem);
}

// In the second case variable 0 stands for no variable, so its three dofs leave the point where it
// was.
TEST(PoseTest, LocalCoordSystems)
{
    struct Case {
        std::vector<std::pair<int, int>> transforms; // dof, variable
        std::vector<float> values;
        KtPoint in, out;
    } cases[] = {
        {{}, {1, 2}, {1, 2, 3}, {1, 2, 3}},
        {{{1, 0}, {4, 0}, {6, 0}}, {1, 2}, {1, 2, 3}, {1, 2, 3}},
        // tz = 2, rx = pi/2: rotated first, then moved.
        {{{3, 1}, {4, 2}}, {2, kHalfPi}, {0, 1, 0}, {0, 0, 3}},
        // Two turns about z both act.
        {{{6, 1}, {6, 2}}, {kHalfPi, kHalfPi}, {1, 0, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        KaUnlockedBodyMap map;
        for (auto [dof, var] : c.transforms)
            map.appendSimple(dof, var);
        KtCoordSystem l;
        KaGetBodyLocalCoordSystem(l, FrameOf(c.values), &map);
        ExpectNear(Transformed(l, c.in), c.out);
        KtMatrix3 r;
        KtPoint t;
        // The rotation is computed by two routines that must agree; t is filled along with r but
        // not compared.
        KaGetBodyLocalRotationAndTranslation(r, t, FrameOf(c.values), &map);
        KtMatrix3 rotationOnly;
        KaGetBodyRotationMatrix(rotationOnly, FrameOf(c.values), &map);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(rotationOnly.m[i], r.m[i], 1e-6);
    }
    KaUnlockedBodyMap twice;
    twice.appendSimple(6, 1);
    twice.appendSimple(6, 2);
    twice.appendSimple(1, 3);
    KtPoint angles;
    KaGetBodyRotationAngles(angles, FrameOf({0.5f, 0.25f, 4}), &twice);
    // Two turns about one axis are not added up: the later one's 0.25 is reported, not 0.75,
    // although the matrix above applies both.
    EXPECT_EQ(angles, KtPoint(0, 0, 0.25f));
    float moves[3];
    KaGetBodyTranslations(FrameOf({0.5f, 0.25f, 4}), &twice, moves);
    EXPECT_EQ(moves[0], 4.0f);
}

// A scale is stored as its difference from 1, so a frame of zeros means unscaled: 0 reads as 1,
// and 2.5 is stored as 1.5.
TEST(PoseTest, ScalesDeltasAndRoots)
{
    KaFrame f = FrameOf({0, 0});
    float s;
    KaGetFrameScale(f, 1, s);
    EXPECT_EQ(s, 1.0f);
    KaSetFrameScale(f, 2, 2.5f);
    EXPECT_EQ(f.values[1].value, 1.5f);

    KaUnlockedBodyMap map;
    map.appendSimple(1, 1);
    map.appendSimple(6, 2);
    KaFrame a = FrameOf({3, 0.7f});
    // The delta from a pose to itself must be exactly no turn and no move in both modes; the
    // comparison leaves no room for rounding.
    for (int mode : {1, 2}) {
        KtMatrix3 r;
        KtPoint t;
        KaGetBodyPoseDelta(r, t, &map, a, a, mode);
        EXPECT_EQ(r, KtMatrix3(1.0f));
        EXPECT_EQ(t, KtPoint(0, 0, 0));
    }

    KaModel model;
    model.addReferenceBody();
    model.body(0)->setTransform(Translation(5, 5, 5));
    KtCoordSystem g;
    KaGetRestGlobalCoordSystem(g, *model.body(0));
    EXPECT_EQ(g, gIdentityCoordSystem);
    KaComputeRestGlobalCoordSystem(g, *model.body(0));
    EXPECT_EQ(g, gIdentityCoordSystem);
}

TEST(LoadedAnimTest, PlacementFramesAndRates)
{
    KaLoadedAnim anim;
    EXPECT_TRUE(anim.isValid());
    anim.translation = KtPoint(1, 2, 3);
    anim.rotation = KtPoint(0, 0, kHalfPi);
    anim.scale = KtPoint(2, 1, 1);
    KtCoordSystem m;
    // The point (1,0,0) is scaled to (2,0,0), turned to (0,2,0) and moved to (1,4,3).
    anim.placementCoordSystem(m);
    // Scaled, then turned about z, then moved.
    ExpectNear(Transformed(m, KtPoint(1, 0, 0)), KtPoint(1, 4, 3));

    // Without a motion, the rate that was set gives way to -1 and there is no next frame.
    anim.frameRate = 24;
    anim.updateFrameRate();
    EXPECT_EQ(anim.frameRate, -1.0f);
    EXPECT_EQ(anim.nextFrameId(1), -1);

    anim.model = new KaModel;
    anim.model->addReferenceBody();
    anim.model->addBody(1, 0, "b", Translation(0, 1, 0));
    anim.setMapping(new KaLockableMapping);
    anim.motion = new KaMotion(1, 3);
    anim.frameRate = 24;
    // A motion without a rate of its own leaves the 24 alone; once it has one, that takes over.
    anim.updateFrameRate();
    EXPECT_EQ(anim.frameRate, 24.0f);
    anim.motion->setFrameRate(30);
    anim.updateFrameRate();
    EXPECT_EQ(anim.frameRate, 30.0f);
    EXPECT_EQ(anim.nextFrameId(1), 2);
    anim.bodyGlobalCoordSystem(m, 1, 2);
    ExpectNear(m.translation(), KtPoint(0, 1, 0));
    // A frame the motion lacks gives the identity, not the rest pose.
    anim.bodyGlobalCoordSystem(m, 1, 99);
    EXPECT_EQ(m, gIdentityCoordSystem);
    // A body id that the model lacks gives the identity as well.
    anim.bodyGlobalCoordSystem(m, 7, 2);
    EXPECT_EQ(m, gIdentityCoordSystem);

    // Copies share the loaded objects; releasing frees them once.
    anim.children.append(anim);
    KaLoadedAnim copy(anim);
    EXPECT_EQ(copy.children.count(), 1);
    KaLoadedAnim& child = *static_cast<KaLoadedAnim*>(copy.children.head()->data);
    EXPECT_EQ(child.model, anim.model);
    // The child holds the same pointers as the copy, so they are cleared first and releaseAll
    // reaches the objects through the copy alone.
    child.model = nullptr;
    child.mapping = nullptr;
    child.motion = nullptr;
    copy.releaseAll();
    EXPECT_EQ(copy.model, nullptr);
    EXPECT_EQ(copy.children.count(), 0);
}

} // namespace
