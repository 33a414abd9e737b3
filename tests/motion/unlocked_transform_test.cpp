/*
 * Checks the simple and combination transforms that turn a frame's values into a move or turn
 * along one axis. Variable ids count from 1, and ids that are 0, negative or beyond the frame
 * contribute nothing. The tests go from reading and writing values, through applying them to a
 * coordinate system, to comparing, cloning, naming and printing.
 */
#include "motion/unlocked_transform.h"

#include "motion/frame.h"
#include "toolkit/coord_system.h"

#include "tests/motion/motion_helpers.h"
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Pairs ids and coefficients by index, so coefficients must be at least as long as ids.
KaCombTranslation Comb(std::vector<int> ids, std::vector<float> coefficients, float constant)
{
    KaSysVarComb c;
    c.constant = constant;
    for (std::size_t i = 0; i < ids.size(); ++i)
        c.addTerm(ids[i], coefficients[i]);
    return KaCombTranslation(XAxis, c.coefficients, c.ids, constant);
}

TEST(UnlockedTransformTest, GetAndSetValueEdgeCases)
{
    // A combination spreads the missing amount over its terms by coefficient / sum of squared
    // coefficients. From {1, 1} with coefficients 1 and 2 the value is 3, so setting 8 leaves 5 to
    // add: 5 * 1 / 5 = 1 and 5 * 2 / 5 = 2, giving {2, 3}. Terms outside the frame stay out of
    // that sum: for ids 1 and 7, (9 - 7) * 2 / 4 = 1 takes 3 to 4. With all coefficients zero
    // nothing changes.
    struct Case {
        const char* what;
        std::shared_ptr<KaUnlockedTransform> t;
        std::vector<float> before;
        float value, set;
        std::vector<float> after;
    } cases[] = {
        {"simple", std::make_shared<KaRotation>(YAxis, 2), {1, 2}, 2, 5, {1, 5}},
        {"simple locked by id 0", std::make_shared<KaTranslation>(XAxis), {1, 2}, 0, 5, {1, 2}},
        {"comb without terms", std::make_shared<KaCombTranslation>(Comb({}, {}, 1.5f)), {1}, 1.5f, 9, {1}},
        {"comb of zero coefficients", std::make_shared<KaCombTranslation>(Comb({1, 2}, {0, 0}, 0)), {1, 2}, 0, 4,
            {1, 2}},
        {"term beyond the frame", std::make_shared<KaCombTranslation>(Comb({1, 7}, {2, 5}, 1)), {3}, 7, 9, {4}},
        {"coefficients 1 and 2, 5 more", std::make_shared<KaCombTranslation>(Comb({1, 2}, {1, 2}, 0)), {1, 1}, 3, 8,
            {2, 3}},
        {"one variable gets both shares", std::make_shared<KaCombTranslation>(Comb({1, 1}, {1, 1}, 0)), {1}, 2, 4, {3}},
        {"bad ids", std::make_shared<KaCombTranslation>(Comb({0, -3, 1}, {1, 1, 1}, 0)), {2}, 2, 3, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KaFrame f = FrameOf(c.before);
        EXPECT_FLOAT_EQ(c.t->getValue(f), c.value);
        c.t->setValue(f, c.set);
        EXPECT_EQ(ValuesOf(f), c.after);
    }
}

TEST(UnlockedTransformTest, ApplyMultipliesFromTheLeft)
{
    KaFrame f = FrameOf({float(M_PI / 2), 3});
    KtCoordSystem m;
    KaRotation rz(ZAxis, 1);
    rz.apply(f, m);
    KtPoint p;
    m.transformPoint(p, KtPoint(1, 0, 0));
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);

    // The move by 3 along x happens before the quarter turn already in m, so the origin lands at
    // (0, 3, 0); the other order would give (3, 0, 0).
    KaTranslation tx(XAxis, 2);
    tx.apply(f, m);
    KtPoint origin = m.translation();
    EXPECT_NEAR(origin.x, 0, 1e-6);
    EXPECT_NEAR(origin.y, 3, 1e-6) << "the later transform acts first, in the body's frame";

    // Neither call may touch the matrix: variable 0 is unbound, and axis 5 is none of the three,
    // although its variable holds a quarter turn.
    KtCoordSystem unchanged;
    KaTranslation locked(YAxis, 0);
    locked.apply(f, unchanged);
    EXPECT_TRUE(unchanged == KtCoordSystem());
    KaRotation offAxis(KtAxis(5), 1);
    offAxis.apply(f, unchanged);
    EXPECT_TRUE(unchanged == KtCoordSystem());
}

TEST(UnlockedTransformTest, ApplyTableForEveryDof)
{
    // A quarter turn counterclockwise seen from the positive axis; a move of 2.
    struct Case {
        int dof;
        float amount;
        KtPoint point, placed;
    } cases[] = {
        {1, 2, KtPoint(1, 1, 1), KtPoint(3, 1, 1)},
        {2, 2, KtPoint(1, 1, 1), KtPoint(1, 3, 1)},
        {3, -2, KtPoint(1, 1, 1), KtPoint(1, 1, -1)},
        {4, float(M_PI / 2), KtPoint(0, 1, 0), KtPoint(0, 0, 1)},
        {5, float(M_PI / 2), KtPoint(0, 0, 1), KtPoint(1, 0, 0)},
        {6, float(M_PI / 2), KtPoint(1, 0, 0), KtPoint(0, 1, 0)},
        {6, 0, KtPoint(1, 2, 3), KtPoint(1, 2, 3)},
    };
    for (const Case& c : cases) {
        // Variable 2 feeds the simple transform and variable 1 the combination, so one frame
        // serves both. For an amount of 2, variable 1 becomes 2 * 1.5 = 3, and 0.5 + 0.5 * 3 = 2.
        KaFrame f = FrameOf({0, c.amount});
        std::unique_ptr<KaUnlockedTransform> simple(KaNewSimpleTransform(c.dof, 2));
        // 0.5 + 0.5 * variable 1 reaches the same amount.
        f.values[0].value = 2 * (c.amount - 0.5f);
        std::unique_ptr<KaUnlockedTransform> comb(
            KaNewCombTransform(c.dof, KtArray<int>(1, 1), KtArray<float>(1, 0.5f), 0.5f));
        for (const KaUnlockedTransform* t : {simple.get(), comb.get()}) {
            SCOPED_TRACE(testing::Message() << "dof " << c.dof << (t->isCombination() ? " comb" : " simple"));
            ASSERT_FLOAT_EQ(t->getValue(f), c.amount);
            KtCoordSystem m;
            t->apply(f, m);
            KtPoint p;
            m.transformPoint(p, c.point);
            EXPECT_NEAR(p.x, c.placed.x, 1e-6);
            EXPECT_NEAR(p.y, c.placed.y, 1e-6);
            EXPECT_NEAR(p.z, c.placed.z, 1e-6);
        }
    }
}

TEST(UnlockedTransformTest, EqualityCloneAndIds)
{
    KaTranslation t(XAxis, 3);
    KaRotation r(XAxis, 3);
    EXPECT_FALSE(t.equals(r));
    EXPECT_TRUE(t.equals(KaTranslation(XAxis, 3)));
    EXPECT_FALSE(t.equals(KaTranslation(XAxis, 4)));
    KaCombTranslation a = Comb({1, 2}, {1, 2}, 0), b = Comb({1, 2}, {1, 3}, 0);
    EXPECT_FALSE(a.equals(b));
    EXPECT_TRUE(a.equals(Comb({1, 2}, {1, 2}, 0)));

    std::unique_ptr<KaUnlockedTransform> copy(a.clone());
    EXPECT_TRUE(copy->equals(a));
    // The clone has its own terms, so changing them in one combination cannot reach the other.
    EXPECT_NE(copy->getSysVarComb(), a.getSysVarComb());
    KtDArray<int> copyIds = copy->sysVarIds();
    std::vector<int> ids(copyIds.begin(), copyIds.end());
    EXPECT_EQ(ids, (std::vector<int> {1, 2}));

    KaTranslation locked(ZAxis);
    EXPECT_EQ(locked.sysVarIds().count(), 0);
    EXPECT_FALSE(locked.usesSysVar(0));
    EXPECT_TRUE(t.usesSysVar(3));
    locked.setSysVar(4);
    EXPECT_TRUE(locked.usesSysVar(4));
    // A combination does not take on a single variable this way, unlike the simple transform
    // above.
    a.setSysVar(9);
    EXPECT_FALSE(a.usesSysVar(9));

    KaSysVarComb terms = *a.getSysVarComb();
    terms.addTerm(5, 4);
    terms.addTerm(6, 5);
    // Positions refer to the list before removal: from ids {1, 2, 5, 6}, positions 0 and 2 take
    // out 1 and 5. Removing one after the other in rising order would take out 6 instead of 5.
    KtArray<int> positions(2, 0);
    positions[1] = 2;
    terms.removeTerms(positions);
    EXPECT_EQ(std::vector<int>(terms.ids.begin(), terms.ids.end()), (std::vector<int> {2, 6}));
    EXPECT_EQ(std::vector<float>(terms.coefficients.begin(), terms.coefficients.end()), (std::vector<float> {2, 5}));
    terms.removeTerm(0);
    EXPECT_EQ(terms.termCount(), 1);
}

TEST(UnlockedTransformTest, CodesAndNames)
{
    KaRotation ry(YAxis, 1);
    KaTranslation tz(ZAxis, 1);
    EXPECT_EQ(ry.getDofCode(), 5);
    EXPECT_EQ(tz.getDofCode(), 3);
    // This index puts rotations before translations, the reverse of the dof codes: the y rotation
    // gets 1 and the z translation 5. A translation with an unknown axis gets 3.
    EXPECT_EQ(ry.getRotationFirstIndex(), 1);
    EXPECT_EQ(tz.getRotationFirstIndex(), 5);
    EXPECT_EQ(KaTranslation(KtAxis(7)).getRotationFirstIndex(), 3);
    EXPECT_STREQ(ry.axisName(false).c_str(), "YAxis");
    EXPECT_STREQ(ry.axisName(true).c_str(), "Y");
    EXPECT_STREQ(KaRotation(KtAxis(7), 1).axisName(false).c_str(), "Axis");

    EXPECT_STREQ(KaTransformTypeName(3, true).c_str(), "CR");
    EXPECT_STREQ(KaTransformTypeName(1, false).c_str(), "Combination Translation");
    EXPECT_TRUE(KaTransformTypeName(4, false).isNull());
    // Names match in either case, and an unknown one gives -1.
    EXPECT_EQ(KaDofFromName("RY"), 5);
    EXPECT_EQ(KaDofFromName("l"), -1);
    EXPECT_EQ(KaDofFromName("tx"), 1);
    EXPECT_TRUE(KaDofName(7).isNull());
    EXPECT_STREQ(KaDofName(6).c_str(), "rz");

    for (int dof = 0; dof <= 7; ++dof) {
        std::unique_ptr<KaUnlockedTransform> s(KaNewSimpleTransform(dof, 2));
        std::unique_ptr<KaUnlockedTransform> c(KaNewCombTransform(dof, KtArray<int>(), KtArray<float>(), 0));
        if (dof < 1 || dof > 6) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(c, nullptr);
            // Both pointers are null here, so the checks below must not run.
            continue;
        }
        EXPECT_EQ(s->getDofCode(), dof);
        EXPECT_EQ(c->getDofCode(), dof);
        EXPECT_TRUE(s->isSimple());
        EXPECT_TRUE(c->isCombination());
    }
}

TEST(UnlockedTransformTest, Print)
{
    std::ostringstream simple;
    KaRotation(ZAxis, 12).print(simple);
    EXPECT_EQ(simple.str(), "Rotation  ZAxis  12");
    std::ostringstream comb;
    // The constructor takes coefficients before ids, while KaNewCombTransform takes ids first. The
    // constant 1 does not appear in the expected text.
    KaCombRotation(XAxis, KtArray<float>(2, 0.5f), KtArray<int>(2, 3), 1).print(comb);
    EXPECT_EQ(comb.str(), "CombRotation  XAxis  \n  System Variables:\n  3\n  3\n  Coefficients:\n  0.5\n  0.5");
}

} // namespace
