/*
 * Checks transforms and body maps seen through a set of locked system variables: the type
 * reported, the variables left free, and how reducing and writing behave. A wrapper pairs its
 * target with a pointer to the locks, which may be null, so the locals it points at have to
 * outlive it. Variable ids count from 1 into the frame's values, and 0 means unbound.
 */
#include "motion/transform_wrapper.h"

#include "motion/body_map.h"
#include "motion/frame.h"
#include "toolkit/small_values.h"

#include "tests/motion/motion_helpers.h"
#include <gtest/gtest.h>

#include <vector>

namespace {

KaSysVarLocks Locks(std::initializer_list<int> ids, bool enabled = true)
{
    KaSysVarLocks locks;
    locks.ids = ids;
    locks.enabled = enabled;
    return locks;
}

// Pairs ids with coefficients by index, so coefficients needs at least as many entries as ids.
KaCombRotation Comb(std::vector<int> ids, std::vector<float> coefficients, float constant)
{
    KaSysVarComb c;
    for (std::size_t i = 0; i < ids.size(); ++i)
        c.addTerm(ids[i], coefficients[i]);
    return KaCombRotation(YAxis, c.coefficients, c.ids, constant);
}

TEST(TransformWrapperTest, EffectiveTypeAndUnlockedVariables)
{
    KaRotation rotation(XAxis, 2);
    KaTranslation unbound(XAxis, 0);
    KaSysVarLocks locked = Locks({2, 0}), disabled = Locks({2}, false);
    // A simple rotation on a locked variable reports itself as a combination, but the translation
    // on variable 0 keeps its simple type even though the locks list 0. Disabled locks count as no
    // locks.
    struct Case {
        KaUnlockedTransform* t;
        const KaSysVarLocks* locks;
        const char* name;
        bool unlockedVar;
    } cases[] = {
        {&rotation, nullptr, "Rotation", true},
        {&rotation, &disabled, "Rotation", true},
        {&rotation, &locked, "Combination Rotation", false},
        {&unbound, &locked, "Translation", false},
    };
    for (const Case& c : cases) {
        KaTransformWrapper w(c.t, c.locks);
        EXPECT_EQ(w.tag, KaTransformWrapper::kValidTag);
        EXPECT_STREQ(w.typeName(false).c_str(), c.name);
        // Starts at -1 to show that a refused call leaves the argument untouched.
        int id = -1;
        EXPECT_EQ(w.getUnlockedSysVar(id), c.unlockedVar) << c.name;
        EXPECT_EQ(id, c.unlockedVar ? 2 : -1);
    }
    EXPECT_STREQ(KaTransformWrapper(&rotation, &locked).typeName(true).c_str(), "CR");

    // Variable 3 occurs in two terms, and its lock removes both, leaving only 5.
    KaCombRotation comb = Comb({3, 5, 3}, {1, 1, 1}, 0);
    KaSysVarLocks three = Locks({3});
    KaTransformWrapper w(&comb, &three);
    KtDArray<int> ids = w.unlockedSysVarIds();
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int> {5}));
    EXPECT_TRUE(w.usesUnlockedSysVar(5));
    EXPECT_FALSE(w.usesUnlockedSysVar(3));
    EXPECT_FALSE(KaTransformWrapper(&unbound, nullptr).usesUnlockedSysVar(0));
}

TEST(TransformWrapperTest, ReduceFoldsLockedTermsIntoTheConstant)
{
    KaCombRotation comb = Comb({3, 5}, {2, 1}, 0.5f);
    KaSysVarLocks locks = Locks({3});
    // Variable 3 reads 4, so its locked term adds 2 * 4 to the constant 0.5 and gives 8.5.
    // Variable 5 reads 1 and stays a term, so both forms evaluate to 9.5.
    KaFrame f = FrameOf({0, 0, 4, 0, 1});
    KaTransformWrapper w(&comb, &locks);
    KaSysVarComb reduced = KaReduceSysVarComb(w, comb, f);
    EXPECT_EQ(reduced.constant, 8.5f);
    ASSERT_EQ(reduced.termCount(), 1);
    EXPECT_EQ(reduced.ids[0], 5);
    EXPECT_EQ(reduced.coefficients[0], 1.0f);
    EXPECT_EQ(reduced.getValue(f), comb.getValue(f));

    KaCombRotation fromWrapper(w, f);
    EXPECT_TRUE(fromWrapper.KaSysVarComb::equals(reduced));
    EXPECT_EQ(fromWrapper.axis, YAxis);
}

TEST(TransformWrapperTest, SetValueChangesOnlyUnlockedVariables)
{
    KaRotation simple(ZAxis, 1);
    KaTranslation unbound(ZAxis, 0);
    KaCombRotation comb = Comb({1, 2}, {1, 2}, 0);
    KaSysVarLocks none = Locks({}), lockOne = Locks({1}), off = Locks({1, 2}, false);
    // From {1, 1} the free combination is worth 1 + 2 * 1 = 3 and must gain 6. Each variable moves
    // by 6 * coefficient / (1 + 4), so by 1.2 and 2.4. With variable 1 locked, variable 2 carries
    // it all: (9 - 1) / 2 = 4.
    struct Case {
        const char* what;
        KaUnlockedTransform* t;
        const KaSysVarLocks* locks;
        std::vector<float> after;
    } cases[] = {
        {"free simple", &simple, &none, {9, 1}},
        {"locked simple", &simple, &lockOne, {1, 1}},
        {"unbound simple", &unbound, &lockOne, {1, 1}},
        {"free combination", &comb, &none, {2.2f, 3.4f}},
        {"combination with one lock", &comb, &lockOne, {1, 4}},
        {"disabled locks", &comb, &off, {2.2f, 3.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KaFrame f = FrameOf({1, 1});
        KaTransformWrapper(c.t, c.locks).setValue(f, 9);
        std::vector<float> got = ValuesOf(f);
        ASSERT_EQ(got.size(), c.after.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], c.after[i]);
    }
}

TEST(TransformWrapperTest, BodyMapWrappers)
{
    KaUnlockedBodyMap map;
    map.appendSimple(1, 1);
    map.appendSimple(4, 2);
    map.appendComb(5, KtArray<int>(2, 3), KtArray<float>(2, 1.0f), 0);
    map.appendSimple(6, 4);
    // Locking 2 takes out the dof 4 rotation, and locking 3 the combination, whose two terms both
    // use 3. Left are variable 1 on a translation and variable 4 on a rotation.
    KaSysVarLocks locks = Locks({2, 3});
    KaReadOnlyBodyMapWrapper w {&map, &locks};
    KtArray<int> all, rotations, translations;
    w.appendUnlockedSysVarIds(all);
    w.appendUnlockedRotationSysVarIds(rotations);
    w.appendUnlockedTranslationSysVarIds(translations);
    EXPECT_EQ(std::vector<int>(all.begin(), all.end()), (std::vector<int> {1, 4}));
    EXPECT_EQ(std::vector<int>(rotations.begin(), rotations.end()), (std::vector<int> {4}));
    EXPECT_EQ(std::vector<int>(translations.begin(), translations.end()), (std::vector<int> {1}));

    KaSysVarLocks empty = Locks({}), a = Locks({1, 2}), aOff = Locks({1, 2}, false), b = Locks({1, 3});
    KaReadOnlyBodyMapWrapper bare {&map, nullptr};
    // Holds the address of l, so a wrapper made from a temporary is good only within the same full
    // expression, as with Locks({2, 1}) below.
    auto with = [&](const KaSysVarLocks& l) { return KaReadOnlyBodyMapWrapper {&map, &l}; };
    // Null locks equal an empty list, and the order of ids does not matter, but the enabled flag
    // does.
    EXPECT_TRUE(KaCompareBodyMapLocks(bare, with(empty)));
    EXPECT_FALSE(KaCompareBodyMapLocks(bare, with(a)));
    EXPECT_TRUE(KaCompareBodyMapLocks(with(a), with(Locks({2, 1}))));
    EXPECT_FALSE(KaCompareBodyMapLocks(with(a), with(aOff)));
    EXPECT_FALSE(KaCompareBodyMapLocks(with(a), with(b)));

    KtWrapperPtr<KaWritableBodyMapWrapper> handle;
    EXPECT_TRUE(handle.isNull());
    KaSysVarLocks writableLocks = Locks({});
    KtWrapperPtr<KaWritableBodyMapWrapper> writable(KaWritableBodyMapWrapper {&map, &writableLocks});
    EXPECT_FALSE(writable.isNull());
    EXPECT_TRUE(KaCompareBodyMapLocks(*writable, bare));
}

} // namespace
